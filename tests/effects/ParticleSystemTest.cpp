/*
 * Checks the emitter logic that does not depend on drawing: when particles are born, how they
 * move, when they die and when the system stops or leaves its parent. RecordingParticleSystem
 * stands in for a drawing subclass and keeps what each update would have drawn in `written`, so
 * positions can be checked without a renderer. Tests set up a quiet system, add particles or set
 * an emission rate, overwrite particle fields where exact values matter, and then step update() by
 * hand. One test goes through the scheduler of the running scene instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/base/PoolManager.h"
#include "core/frame/Scheduler.h"
#include "effects/ParticleSystem.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using test::RecordingParticleSystem;

class ParticleSystemTest : public test::RunningSceneFixture {
protected:
    // A system that emits nothing by itself, particles living 10 s with no variance.
    RecordingParticleSystem* quietSystem(int total = 10)
    {
        RecordingParticleSystem* system = RecordingParticleSystem::create(total);
        system->setLife(10);
        // -1 means no end, so emission stays active however long a test steps the system.
        system->setDuration(-1);
        system->setPositionType(ParticleSystem::PositionType::EMITTER);
        return system;
    }
};

TEST_F(ParticleSystemTest, EmissionAccumulatorReleasesOneParticlePerPeriodAfterTheFirst)
{
    RecordingParticleSystem* system = quietSystem();
    system->setEmissionRate(4);
    // At rate 4 the period is 0.25 s, and a birth needs the accumulator to be strictly greater
    // than that. Frame 0 brings it to exactly 0.25 and releases nothing; frame 1 makes 0.5,
    // releases one and leaves 0.25, and so on.
    const int expected[] = {0, 1, 2, 3, 4};
    for (int frame = 0; frame < 5; ++frame) {
        system->update(0.25f);
        EXPECT_EQ(system->getParticleCount(), expected[frame]) << "frame " << frame;
    }
}

TEST_F(ParticleSystemTest, FullSystemDoesNotStoreEmissionForLater)
{
    RecordingParticleSystem* system = quietSystem(3);
    system->setEmissionRate(4);
    // The accumulator reaches 1.0 and pays 0.25 for each of three births. The store is then full
    // and 0.25 stays behind.
    system->update(1.0f); // three periods and a quarter left over when it fills
    ASSERT_EQ(system->getParticleCount(), 3);
    system->getParticles()[0].timeToLive = 0.5f;
    system->getParticles()[1].timeToLive = 0.5f;
    system->update(1.0f); // full at the start: nothing accumulates; two die
    EXPECT_EQ(system->getParticleCount(), 1);
    // 0.25 + 0.01 just passes the period, so one is born. Had the full second been stored as well,
    // both free places would be filled and the count would be 3.
    system->update(0.01f); // the leftover quarter releases one, not a burst of the full frame
    EXPECT_EQ(system->getParticleCount(), 2);
}

// A step that is not finite leaves the emitter as it was: the next sane steps emit, age and stop
// it as they do a fresh one.
TEST_F(ParticleSystemTest, StepsThatAreNotFiniteLeaveNoLastingState)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // A NaN added to the elapsed time or the accumulator would stay there, and comparisons with it
    // are false: nothing would be born again and the duration would never end. An infinity would
    // end emission at once.
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        RecordingParticleSystem* fresh = quietSystem();
        RecordingParticleSystem* hit = quietSystem();
        for (RecordingParticleSystem* system : {fresh, hit}) {
            system->setEmissionRate(4);
            system->setDuration(2);
        }
        // Both systems get one good step of 0.25 s; the bad one in between must count for nothing,
        // so from here on they have to match frame by frame.
        hit->update(0.25f);
        hit->update(bad);
        fresh->update(0.25f);
        // 12 more steps bring the time to 3.25 s, past the duration of 2 s but well within the
        // particle life of 10 s. Both the stop and the surviving particles can therefore be seen.
        for (int frame = 0; frame < 12; ++frame) {
            fresh->update(0.25f);
            hit->update(0.25f);
            EXPECT_EQ(hit->getParticleCount(), fresh->getParticleCount()) << "frame " << frame;
            EXPECT_EQ(hit->isActive(), fresh->isActive()) << "frame " << frame;
        }
        EXPECT_FALSE(hit->isActive()) << "the duration still ends emission";
        EXPECT_GT(hit->getParticleCount(), 0);
    }
}

TEST_F(ParticleSystemTest, DurationAndRate)
{
    struct Case {
        const char* name;
        float rate;
        float duration;
        int frames;
        bool activeAfter;
        float elapsedAfter;
    };
    // With rate 0 the time stands still, so ten seconds do not use up a duration of 0.5. With
    // duration 0 the elapsed time reads 0 even though the step was 1 s.
    const Case cases[] = {
        {"rate 0 never advances the elapsed time", 0, 0.5f, 10, true, 0},
        {"duration -1 emits forever", 10, -1, 10, true, 10},
        {"duration 0 stops after the first update", 10, 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At most 100 births are due in 10 s, so the store of 1000 never fills and cannot affect
        // emission.
        RecordingParticleSystem* system = quietSystem(1000);
        system->setEmissionRate(c.rate);
        system->setDuration(c.duration);
        for (int i = 0; i < c.frames; ++i)
            system->update(1.0f);
        EXPECT_EQ(system->isActive(), c.activeAfter);
        EXPECT_FLOAT_EQ(system->getElapsed(), c.elapsedAfter);
    }
    // Duration 0 keeps the particles of the update that stopped it.
    RecordingParticleSystem* system = quietSystem(100);
    // The period of 0.125 is exact in binary, so the strict comparison at the eighth birth is not
    // blurred by rounding: seven births leave exactly 0.125.
    system->setEmissionRate(8);
    system->setDuration(0);
    system->update(1.0f); // 1 s holds eight periods; the last one is not strictly exceeded
    EXPECT_FALSE(system->isActive());
    EXPECT_EQ(system->getParticleCount(), 7);
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 7);
}

TEST_F(ParticleSystemTest, OneStepOfEachModeMatchesTheWorkedExamples)
{
    constexpr float kPi = 3.14159265f;
    struct Case {
        const char* name;
        ParticleSystem::EmitterMode mode;
        int flip;
        float dt;
        Vec2 expectedPosition;
        Vec2 expectedDirection; // gravity mode
        float expectedAngle;    // radius mode
        float expectedRadius;
    };
    // Gravity: at (10, 0) the radial pull is (2, 0), the tangential (0, 3), gravity (0, -1), in
    // sum (2, 2). Half a second gives the direction (1, 1) and a move of (0.5, 0.5). Flipping
    // reverses the move on both axes but not the direction. Radius: the angle becomes pi / 2 and
    // the radius 10 - 2 = 8, placing the particle at (-cos, -sin) * 8 = (0, -8); here flipping
    // changes y alone.
    const Case cases[] = {
        {"gravity", ParticleSystem::EmitterMode::GRAVITY, 1, 0.5f, {10.5f, 0.5f}, {1, 1}, 0, 0},
        {"gravity flipped", ParticleSystem::EmitterMode::GRAVITY, -1, 0.5f, {9.5f, -0.5f}, {1, 1}, 0, 0},
        {"radius", ParticleSystem::EmitterMode::RADIUS, 1, 1, {0, -8}, {0, 0}, kPi / 2, 8},
        {"radius flipped", ParticleSystem::EmitterMode::RADIUS, -1, 1, {0, 8}, {0, 0}, kPi / 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParticleSystem* system = quietSystem();
        system->setEmitterMode(c.mode);
        system->setGravity(Vec2(0, -1));
        system->setYCoordFlipped(c.flip);
        ASSERT_TRUE(system->addParticle());
        // The fields are overwritten after the birth, so the step starts from known numbers
        // whatever the emitter gave the particle.
        sParticle& p = system->getParticles()[0];
        p.position = Vec2(10, 0);
        p.direction = Vec2(0, 0);
        p.radialAccel = 2;
        p.tangentialAccel = 3;
        p.angle = 0;
        p.angularSpeed = kPi / 2;
        p.radius = 10;
        p.deltaRadius = -2;
        system->update(c.dt);
        ASSERT_EQ(system->written.size(), 1u);
        EXPECT_NEAR(p.position.x, c.expectedPosition.x, 1e-5);
        EXPECT_NEAR(p.position.y, c.expectedPosition.y, 1e-5);
        EXPECT_NEAR(system->written[0].position.x, c.expectedPosition.x, 1e-5);
        EXPECT_NEAR(system->written[0].position.y, c.expectedPosition.y, 1e-5);
        if (c.mode == ParticleSystem::EmitterMode::GRAVITY) {
            EXPECT_NEAR(p.direction.x, c.expectedDirection.x, 1e-6);
            EXPECT_NEAR(p.direction.y, c.expectedDirection.y, 1e-6);
        } else {
            EXPECT_NEAR(p.angle, c.expectedAngle, 1e-6);
            EXPECT_NEAR(p.radius, c.expectedRadius, 1e-6);
        }
    }
}

TEST_F(ParticleSystemTest, BirthDrawsOneRandomValuePerVarianceInOrder)
{
    // end size -1 skips its draw; end radius -1 still draws.
    struct Case {
        const char* name;
        ParticleSystem::EmitterMode mode;
        float endSize;
        float endRadius;
        int draws;
    };
    // In the radius rows the one extra draw comes from the end size, since the end radius draws
    // whether it is -1 or 3. Seeded effects, such as the golden fire image, depend on these
    // counts.
    const Case cases[] = {
        {"gravity, constant size", ParticleSystem::EmitterMode::GRAVITY, -1, 0, 18},
        {"gravity, changing size", ParticleSystem::EmitterMode::GRAVITY, 5, 0, 19},
        {"radius, constant radius", ParticleSystem::EmitterMode::RADIUS, -1, -1, 18},
        {"radius, changing radius", ParticleSystem::EmitterMode::RADIUS, 5, 3, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingParticleSystem* system = quietSystem();
        system->setEmitterMode(c.mode);
        system->setEndSize(c.endSize);
        system->setEndRadius(c.endRadius);
        std::srand(1234);
        ASSERT_TRUE(system->addParticle());
        // The next number after the birth marks how far the sequence has moved. Replaying the seed
        // and discarding the expected number of draws must arrive at the same value.
        const int next = std::rand();
        std::srand(1234);
        for (int i = 0; i < c.draws; ++i)
            std::rand();
        EXPECT_EQ(std::rand(), next);
    }
}

TEST_F(ParticleSystemTest, BirthWithoutVariancesTakesTheBaseValues)
{
    RecordingParticleSystem* system = quietSystem();
    system->setLife(2);
    system->setStartColor(Color4F(1, 0.5f, 0, 1));
    system->setEndColor(Color4F(0, 0.5f, 1, 0));
    system->setStartSize(10);
    system->setEndSize(30);
    system->setStartSpin(0);
    system->setEndSpin(90);
    system->setAngle(90);
    system->setSpeed(10);
    system->setSourcePosition(Vec2(3, 4));
    ASSERT_TRUE(system->addParticle());
    const sParticle& p = system->getParticles()[0];
    EXPECT_FLOAT_EQ(p.timeToLive, 2);
    EXPECT_EQ(p.position, Vec2(3, 4));
    // Rates of change are (end - start) / life, with a life of 2: red (0 - 1) / 2 = -0.5, size (30
    // - 10) / 2 = 10, rotation 90 / 2 = 45.
    EXPECT_FLOAT_EQ(p.deltaColor.r, -0.5f);
    EXPECT_FLOAT_EQ(p.deltaColor.b, 0.5f);
    EXPECT_FLOAT_EQ(p.deltaColor.a, -0.5f);
    EXPECT_FLOAT_EQ(p.size, 10);
    EXPECT_FLOAT_EQ(p.deltaSize, 10);
    EXPECT_FLOAT_EQ(p.deltaRotation, 45);
    // An angle of 90 degrees points straight up, so all of the speed of 10 goes into y.
    EXPECT_NEAR(p.direction.x, 0, 1e-5);
    EXPECT_NEAR(p.direction.y, 10, 1e-5);

    // The flag acts at birth, so a second particle is needed to see it. Launch angles run
    // counterclockwise and rotations clockwise, hence -90 for an angle of 90.
    system->setRotationIsDir(true);
    ASSERT_TRUE(system->addParticle());
    EXPECT_NEAR(system->getParticles()[1].rotation, -90, 1e-3) << "launch direction overrides the start spin";
}

TEST_F(ParticleSystemTest, DeadParticlesAreReplacedByTheLastLiveOne)
{
    RecordingParticleSystem* system = quietSystem();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(system->addParticle());
    sParticle* p = system->getParticles();
    // With a step of 1 s only the second particle dies. The x position serves as a label for
    // following which record ends up where.
    const float lives[] = {5, 0.5f, 5, 6};
    for (int i = 0; i < 4; ++i) {
        p[i].timeToLive = lives[i];
        p[i].position = Vec2(static_cast<float>(i), 0);
    }
    system->update(1.0f);
    ASSERT_EQ(system->getParticleCount(), 3);
    EXPECT_EQ(system->getQuadsWritten(), 3);
    // The last one moved into the dead one's place and was stepped there.
    EXPECT_EQ(p[0].position.x, 0);
    // Filling the gap with the last record keeps live particles contiguous without shifting the
    // rest, but it changes their order: 0, 3, 2. The moved record must still be stepped in this
    // same update, or it would miss a frame.
    EXPECT_EQ(p[1].position.x, 3);
    EXPECT_EQ(p[2].position.x, 2);
    ASSERT_EQ(system->written.size(), 3u);
    EXPECT_EQ(system->postSteps, 1);
}

TEST_F(ParticleSystemTest, ParticlesWithoutLifeAreNeverDrawn)
{
    RecordingParticleSystem* system = quietSystem();
    system->setLife(0);
    ASSERT_TRUE(system->addParticle());
    EXPECT_EQ(system->getParticles()[0].timeToLive, 0);
    // A step of zero takes nothing off the life, so the particle is tested at exactly 0 and has to
    // count as dead.
    system->updateWithNoTime();
    EXPECT_EQ(system->getParticleCount(), 0);
    EXPECT_TRUE(system->written.empty());

    // A reset clears every live particle on the next update.
    system->setLife(10);
    ASSERT_TRUE(system->addParticle());
    ASSERT_TRUE(system->addParticle());
    system->resetSystem();
    system->updateWithNoTime();
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, PositionTypesDecideWhetherParticlesFollowTheEmitter)
{
    struct Case {
        const char* name;
        ParticleSystem::PositionType type;
        Vec2 expected; // draw position after emitter and parent moved
    };
    // The emitter sits at (10, 0) in a parent at (100, 0); after the birth the emitter moves by
    // (5, 0) and the parent by (0, 7).
    const Case cases[] = {
        {"world: stays where it was born in the world", ParticleSystem::PositionType::WORLD, {-5, -7}},
        {"parent: moves with the parent, not the emitter", ParticleSystem::PositionType::PARENT, {-5, 0}},
        {"emitter: moves with the emitter", ParticleSystem::PositionType::EMITTER, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* parent = Node::create();
        parent->setPosition(100, 0);
        RecordingParticleSystem* system = quietSystem();
        parent->addChild(system);
        system->setPosition(10, 0);
        system->setPositionType(c.type);
        // The birth records where the emitter is, so parent, position and type must all be set
        // before it and the moves must come after.
        ASSERT_TRUE(system->addParticle());
        system->setPosition(15, 0);
        parent->setPosition(100, 7);
        system->updateWithNoTime();
        ASSERT_EQ(system->written.size(), 1u);
        EXPECT_NEAR(system->written[0].position.x, c.expected.x, 1e-4);
        EXPECT_NEAR(system->written[0].position.y, c.expected.y, 1e-4);
    }
}

TEST_F(ParticleSystemTest, AutoRemoveTakesTheSystemOutWhenItsLastParticleDies)
{
    Node* parent = Node::create();
    RecordingParticleSystem* idle = quietSystem();
    RecordingParticleSystem* finishing = quietSystem();
    parent->addChild(idle);
    parent->addChild(finishing);
    idle->setAutoRemoveOnFinish(true);
    finishing->setAutoRemoveOnFinish(true);
    ASSERT_TRUE(finishing->addParticle());
    ASSERT_TRUE(finishing->addParticle());
    finishing->getParticles()[0].timeToLive = 0.5f;
    finishing->update(1.0f);
    EXPECT_EQ(finishing->getParent(), parent) << "one particle still lives";
    // The second particle has 9 s left after the first step, so 10 s end it, and the removal
    // happens within that update.
    finishing->update(10.0f);
    EXPECT_EQ(finishing->getParent(), nullptr);
    // Removal follows from a last particle dying, not from a count of zero; otherwise a system
    // would vanish before its first birth.
    idle->update(10.0f);
    EXPECT_EQ(idle->getParent(), parent) << "a system that never had a particle stays";
}

TEST_F(ParticleSystemTest, TotalParticlesStayWithinTheStore)
{
    RecordingParticleSystem* system = quietSystem(5);
    system->setTotalParticles(3);
    EXPECT_EQ(system->getTotalParticles(), 3);
    // Above the allocated records the count is clamped: emitting must not write past the store.
    system->setTotalParticles(50);
    EXPECT_EQ(system->getTotalParticles(), 5);
    system->setEmissionRate(1000);
    system->update(1.0f);
    EXPECT_EQ(system->getParticleCount(), 5);

    // A total lowered below the live count: no birth may land beyond the store.
    system->setTotalParticles(3);
    EXPECT_FALSE(system->addParticle());
    EXPECT_EQ(system->getParticleCount(), 5);

    // With no records at all, neither emission nor a direct birth may touch the store.
    RecordingParticleSystem* empty = quietSystem(0);
    empty->setEmissionRate(10);
    empty->update(1.0f);
    EXPECT_EQ(empty->getParticleCount(), 0);
    EXPECT_FALSE(empty->addParticle());
}

TEST_F(ParticleSystemTest, UpdatesRunAfterTheDefaultPriorityWhileTheSystemIsOnStage)
{
    RecordingParticleSystem* system = quietSystem();
    system->setEmissionRate(1000);
    // Entering the running scene registers the update, so the scheduler reaches the system without
    // a direct call to update().
    scene->addChild(system);
    director->getScheduler()->update(0.1f);
    EXPECT_GT(system->getParticleCount(), 0);
    const int count = system->getParticleCount();
    system->onExit();
    director->getScheduler()->update(0.1f);
    EXPECT_EQ(system->getParticleCount(), count);
    // The node is still a child of the running scene, so it is put back into the entered state
    // that the scene expects of it.
    system->onEnter();
}

} // namespace
} // namespace mica
