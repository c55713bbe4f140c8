/*
 * Checks the physics world by putting bodies into a live scene, stepping it by hand, and comparing
 * what the wrapper reports with computed values and, in places, with Chipmunk's own state. Bodies
 * mostly enter the world through nodes, so adding, moving or removing a node is also what drives
 * the body. Changes made while the world is locked go through duringContact, which lands a box on
 * a floor and runs the given function inside the first begin callback, then steps on so that
 * deferred work is applied. Listeners capture locals of the running test by reference, so they are
 * taken off the dispatcher before those locals go away.
 */
#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "physics/PhysicsTestFixture.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

constexpr float kPi = 3.14159265358979f;

// Adds two things to the scene fixture: a direct look into the Chipmunk space, and a way to run
// code while the world is locked in the middle of a step.
class PhysicsWorldTest : public test::PhysicsSceneFixture {
public:
    // Asks Chipmunk itself rather than the wrapper. A removal made during a step is applied to the
    // space later, so the two answers can differ for a while, and tests of deferred changes need
    // the library's side.
    bool inSpace(PhysicsBody* body) const
    {
        return cpSpaceContainsBody(world->getInfo()->getSpace(), body->getInfo()->getBody());
    }

    /// Runs the function from inside a begin callback of a box landing on a floor.
    void duringContact(const std::function<void(PhysicsContact&)>& inside,
                       const std::function<void()>& beforeSteps = {})
    {
        PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
        // -1 sets every bit of the mask, so no missing bit on this side can keep the begin
        // callback from being called.
        floor->setContactTestBitmask(-1);
        addNode(floor, Vec2::ZERO);
        falling = PhysicsBody::createBox(Size(10, 10));
        falling->setContactTestBitmask(-1);
        // The box is 10 high, so its bottom starts at 5.5 - 5 = 0.5 above the floor's line, near
        // enough for contact to begin within the first three frames.
        addNode(falling, Vec2(0, 5.5f));
        auto* listener = EventListenerPhysicsContact::create();
        int calls = 0;
        listener->onContactBegin = [&](PhysicsContact& contact) {
            // A pair may begin contact more than once, for instance after a shape is swapped or a
            // body is added again. The action must run a single time or a later contact would
            // repeat it.
            if (calls++ == 0)
                inside(contact);
            return true;
        };
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        // Runs once both bodies are in the scene and the listener is registered, so it may use
        // falling, and clearing the autorelease pool there leaves them with owners.
        if (beforeSteps)
            beforeSteps();
        frames(3);
        EXPECT_GE(calls, 1) << "the begin callback ran";
        // The extra frames let changes queued during the locked step be applied, and show that the
        // world still steps afterwards.
        frames(3);
        // The callback refers to calls and inside, which end with this function, so the listener
        // must not outlive it.
        dispatcher->removeEventListener(listener);
    }

    // The box from the latest landing; each call of duringContact replaces it. It is not retained
    // here, so it is valid only while its node or something else holds the body.
    PhysicsBody* falling{nullptr};
};

TEST_F(PhysicsWorldTest, CircleBodyTakesItsShapesMassInsteadOfThePlaceholder)
{
    PhysicsBody* body = PhysicsBody::createCircle(10);
    // Area 100π times the default density 0.1 gives 10π, about 31.4. Adding to the placeholder
    // mass of 1 instead of replacing it would give about 32.4.
    EXPECT_FLOAT_EQ(body->getMass(), 10 * kPi);
    EXPECT_FLOAT_EQ(body->getDensity(), 0.1f);
    EXPECT_FLOAT_EQ(body->getMoment(), body->getFirstShape()->getMoment());
    // The library keeps its own mass for the body, and it is the one the steps use, so it has to
    // match the wrapper's.
    EXPECT_FLOAT_EQ(static_cast<float>(cpBodyGetMass(body->getInfo()->getBody())), 10 * kPi);
}

TEST_F(PhysicsWorldTest, MassAndMomentRules)
{
    PhysicsBody* body = PhysicsBody::create();
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(5, PhysicsMaterial(1, 0, 0));
    PhysicsShapeEdgeSegment* edge = PhysicsShapeEdgeSegment::create(Vec2(0, 0), Vec2(10, 0));
    // The circle alone would weigh 25π. The edge's infinite mass then swallows that, whatever
    // finite shapes the body has.
    body->addShape(circle);
    body->addShape(edge);
    EXPECT_EQ(body->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(body->getMoment(), PHYSICS_INFINITY);
    EXPECT_EQ(cpBodyGetType(body->getInfo()->getBody()), CP_BODY_TYPE_KINEMATIC)
        << "a moving body of infinite mass";
    body->removeShape(edge);
    EXPECT_EQ(body->getMass(), PHYSICS_INFINITY) << "removing an infinite shape leaves it infinite";

    PhysicsBody* finite = PhysicsBody::createCircle(5);
    // With its last shape gone the body falls back to the placeholder values, mass 1 and moment
    // 200.
    finite->removeShape(finite->getFirstShape());
    EXPECT_EQ(finite->getMass(), 1);
    EXPECT_EQ(finite->getMoment(), 200);
    // Zero, negative and NaN values are ignored, so the placeholders survive these four calls.
    finite->setMass(0);
    finite->setMass(-5);
    finite->setMass(NAN);
    finite->setMoment(0);
    EXPECT_EQ(finite->getMass(), 1);
    EXPECT_EQ(finite->getMoment(), 200);
    // Replacing the placeholder gives 3; adding to it would have given 4.
    finite->addMass(3);
    EXPECT_EQ(finite->getMass(), 3) << "the placeholder is replaced, not added to";
}

TEST_F(PhysicsWorldTest, EdgeSegmentPointsAreTheShapesOwn)
{
    PhysicsBody* body = PhysicsBody::create();
    PhysicsShapeEdgeSegment* edge = PhysicsShapeEdgeSegment::create(Vec2(1, 2), Vec2(3, 4));
    body->addShape(edge);
    struct Stage {
        const char* name;
        std::function<void()> run;
    };
    // The stages build on one another: the body made first is then placed, and then stepped, with
    // the same two points expected after each.
    const Stage stages[] = {
        {"made", [] {}},
        {"in a world, not stepped", [&] { addNode(body, Vec2(100, 50)); }},
        {"stepped", [&] { frames(2); }},
    };
    for (const Stage& s : stages) {
        s.run();
        // The points stay in the shape's own coordinates. With the node at (100, 50) this end lies
        // at (101, 52) in the scene, and that must not leak into the getter.
        EXPECT_EQ(edge->getPointA(), Vec2(1, 2)) << s.name;
        EXPECT_EQ(edge->getPointB(), Vec2(3, 4)) << s.name;
    }
}

TEST_F(PhysicsWorldTest, UpdateRateAndSubstepsGatherFramesIntoSteps)
{
    struct Case {
        const char* name;
        int rate;
        int substeps;
        int frames;
        float velocity; // after the frames, from rest
    };
    const float g = -98;
    // At rate 3 the world waits for three frames of 1/60 and then takes one step of their sum,
    // 0.05, which gives -98 × 0.05 = -4.9. With four substeps a frame is split into four steps of
    // 1/240, about -1.63 in total.
    const Case cases[] = {
        {"rate 3, frame 2: no step", 3, 1, 2, 0},
        {"rate 3, frame 3: one step of 0.05", 3, 1, 3, g * 0.05f},
        {"substeps 4: four steps of 1/240", 1, 4, 1, g * 4 / 240},
    };
    for (const Case& c : cases) {
        // Flush the frame time gathered by the previous case.
        world->setSubsteps(1);
        world->setUpdateRate(1);
        // Run before the new body exists, so time left over from the first case's two unspent
        // frames cannot add to its speed.
        frame();
        PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
        Node* node = addNode(body, Vec2(100, 500));
        world->setUpdateRate(c.rate);
        world->setSubsteps(c.substeps);
        frames(c.frames);
        EXPECT_NEAR(body->getVelocity().y, c.velocity, 1e-3) << c.name;
        // Holds in the first case too, where no step was taken and both are still where the node
        // was placed.
        EXPECT_EQ(node->getPosition(), body->getPosition()) << c.name;
        node->removeFromParent();
        frames(3);
    }
    EXPECT_EQ(world->getUpdateRate(), 1) << "two or more substeps set the update rate to 1";

    world->setSpeed(2);
    world->setUpdateRate(2);
    // A single substep leaves the update rate alone, so the 2 set just before is still there to be
    // checked below.
    world->setSubsteps(1);
    // Negative speed, zero rate and zero substeps are refused, and the values set just before stay
    // in force.
    world->setSpeed(-1);
    world->setUpdateRate(0);
    world->setSubsteps(0);
    EXPECT_EQ(world->getSpeed(), 2);
    EXPECT_EQ(world->getUpdateRate(), 2);
    EXPECT_EQ(world->getSubsteps(), 1);
}

// Every substep is a whole library step each frame: past the cap a script would freeze the game.
TEST_F(PhysicsWorldTest, SubstepsPastTheCapAreRefused)
{
    test::LogCapture log;
    world->setSubsteps(PhysicsWorld::kDefaultMaxSubsteps);
    EXPECT_EQ(world->getSubsteps(), PhysicsWorld::kDefaultMaxSubsteps) << "the cap itself is allowed";
    // From one past the cap up to the largest 32-bit int. Each is refused outright, not cut down
    // to some other value, and the count already in force stays.
    for (int steps : {PhysicsWorld::kDefaultMaxSubsteps + 1, 1000000, 100000000, 2147483647}) {
        // Cleared each time so that the message found below comes from this call and not an
        // earlier one.
        log.clear();
        world->setSubsteps(steps);
        EXPECT_EQ(world->getSubsteps(), PhysicsWorld::kDefaultMaxSubsteps) << steps;
        EXPECT_TRUE(log.contains(PhysicsWorld::kMaxSubstepsSetting)) << steps;
    }
    // The setting replaces the default cap. 5 is now refused and 4 accepted, yet the count already
    // in force is not lowered when the cap drops.
    Settings::getInstance()->set(PhysicsWorld::kMaxSubstepsSetting, "4");
    world->setSubsteps(5);
    EXPECT_EQ(world->getSubsteps(), PhysicsWorld::kDefaultMaxSubsteps);
    world->setSubsteps(4);
    EXPECT_EQ(world->getSubsteps(), 4);
    // Settings is a shared instance, so a value left behind could cap the substeps of tests that
    // run later.
    Settings::getInstance()->unset(PhysicsWorld::kMaxSubstepsSetting);
}

TEST_F(PhysicsWorldTest, AFallingBodyIsWhereFixedStepsPutIt)
{
    PhysicsBody* body = PhysicsBody::createCircle(5);
    Node* node = addNode(body, Vec2(200, 1000));
    // The library moves a body by its velocity before gravity changes that velocity: after n
    // steps of dt from rest it has fallen g × dt² × n(n − 1) ÷ 2.
    const double dt = 1.0 / 60;
    int done = 0;
    for (int n : {1, 2, 10, 60}) {
        // n counts steps from the start, so only the difference is run: 1, 1, 8 and then 50
        // frames.
        frames(n - done);
        done = n;
        // For n = 1 the body is still at 1000, for n = 2 it has dropped 98 ÷ 3600, about 0.027,
        // and for n = 60 about 48.18, to 951.82.
        const double expected = 1000 - 98 * dt * dt * n * (n - 1) / 2;
        EXPECT_NEAR(node->getPosition().y, expected, 1e-3) << "after " << n << " steps";
        EXPECT_NEAR(body->getVelocity().y, -98 * dt * n, 1e-3) << "after " << n << " steps";
        EXPECT_EQ(node->getPosition().x, 200);
    }
}

TEST_F(PhysicsWorldTest, BodiesWithGravityDisabledStayAtRest)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setGravityEnable(false);
    Node* node = addNode(body, Vec2(100, 100));
    // Falls under the same world gravity, which proves that gravity was acting while the other
    // body stayed put.
    PhysicsBody* control = PhysicsBody::createBox(Size(10, 10));
    addNode(control, Vec2(300, 100));

    frames(5);
    // Gravity, mass, forces and the dynamic flag are changed in turn with frames in between; none
    // of these may let gravity back in on the body that has it disabled.
    world->setGravity(Vec2(0, -200));
    frames(5);
    body->setMass(50);
    body->resetForces();
    frames(5);
    body->setDynamic(false);
    body->setDynamic(true);
    frames(5);
    EXPECT_EQ(node->getPosition(), Vec2(100, 100));
    // Five frames at -98 and fifteen at -200 take it about 8 units down, to roughly 92.
    EXPECT_LT(control->getPosition().y, 95);

    // Static then dynamic again falls with the world's gravity, not twice it.
    control->setDynamic(false);
    control->setDynamic(true);
    // Starting from zero, one frame shows gravity's share alone: -200 ÷ 60 is about -3.33, and
    // gravity counted twice would show as -6.67.
    control->setVelocity(Vec2::ZERO);
    frame();
    EXPECT_NEAR(control->getVelocity().y, -200.0f / 60, 1e-3);
}

TEST_F(PhysicsWorldTest, AFallingBoxLandsOnAnEdgeAtTheExpectedFrame)
{
    // The last argument, 1, thickens the edge, so its top lies at y = 1 rather than 0.
    PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0), PHYSICSBODY_MATERIAL_DEFAULT, 1);
    floor->setContactTestBitmask(-1);
    addNode(floor, Vec2(0, 0));
    PhysicsBody* box = PhysicsBody::createBox(Size(20, 20), PhysicsMaterial(0.1f, 0, 0.5f));
    box->setContactTestBitmask(-1);
    Node* node = addNode(box, Vec2(0, 100));

    int landedAt = -1;
    int frameNumber = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        // Keeps the first landing; a later begin must not overwrite the frame number.
        if (landedAt < 0)
            landedAt = frameNumber;
        return true;
    };
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    // The loop uses the variable the callback captured, so a contact during frame() records the
    // frame being run, counted from 1.
    for (frameNumber = 1; frameNumber <= 150; ++frameNumber)
        frame();
    // From rest, step n leaves the box 98 × n(n − 1) ÷ 2 × (1/60)² lower: its bottom (89 above the
    // edge's top at 1) reaches it at step 82, when the overlap is found.
    EXPECT_GE(landedAt, 80);
    EXPECT_LE(landedAt, 82);
    // 11 is the edge's top at 1 plus half the box's height of 20. The tolerance leaves room for
    // the small overlap a solver allows in a resting contact.
    EXPECT_NEAR(node->getPosition().y, 11, 0.5f) << "resting on the edge";
    EXPECT_NEAR(node->getPosition().x, 0, 0.01f);
}

TEST_F(PhysicsWorldTest, RemovalAndAdditionWhileLockedCancelOut)
{
    duringContact([this](PhysicsContact&) {
        ASSERT_TRUE(world->isLocked());
        // Both requests are made while the step holds the world locked. Taken together they change
        // nothing, so the space, the body's world pointer and the body list must all still agree
        // afterwards.
        world->removeBody(falling);
        world->addBody(falling);
    });
    EXPECT_TRUE(inSpace(falling));
    EXPECT_EQ(falling->getWorld(), world);
    EXPECT_TRUE(world->getAllBodies().contains(falling));

    // A second landing with a new floor and box, so falling now names another body than in the
    // checks above.
    duringContact([this](PhysicsContact&) { falling->removeFromWorld(); });
    EXPECT_FALSE(inSpace(falling)) << "applied at the next update";
    EXPECT_EQ(falling->getWorld(), nullptr);
}

// A game moving a node to another scene from a contact callback (a level exit, a portal): the body
// joins the other world once the first lets it go, and is met and found there.
TEST_F(PhysicsWorldTest, ABodyMovedToAnotherSceneWhileLockedJoinsThatWorld)
{
    Scene* other = Scene::createWithPhysics();
    // This scene is never given to the Director, so the test has to hold it itself.
    other->retain();
    PhysicsWorld* otherWorld = other->getPhysicsWorld();
    // Keeps this world from being stepped on its own, so the body stays exactly where the callback
    // puts it.
    otherWorld->setAutoStep(false);
    duringContact([&](PhysicsContact&) {
        Node* node = falling->getNode();
        // Leaving the old parent drops that parent's reference. Without this hold the node, and
        // the body with it, could be destroyed before the new scene takes it.
        node->retain();
        node->removeFromParent();
        other->addChild(node);
        // Set after the node has changed scenes but while the first world is still locked, so the
        // body must keep this placement until it has joined the second space.
        node->setPosition(200, 200);
        node->release();
    });
    EXPECT_FALSE(inSpace(falling)) << "left the first world";
    EXPECT_EQ(falling->getWorld(), otherWorld);
    EXPECT_TRUE(cpSpaceContainsBody(otherWorld->getInfo()->getSpace(), falling->getInfo()->getBody()));
    EXPECT_EQ(otherWorld->getShape(Vec2(200, 200)), falling->getFirstShape()) << "found where it was put";
    EXPECT_EQ(world->getShape(Vec2(200, 200)), nullptr);
    other->removeAllChildren();
    other->release();
}

// Everything the library would abort on is stopped before it: each case must leave the process
// running and the world stepping.
TEST_F(PhysicsWorldTest, NothingTheLibraryAbortsOnReachesIt)
{
    // The function gets the fixture as an argument, so it reads the falling of the current landing
    // when it runs and the table needs no captures.
    struct Case {
        const char* name;
        std::function<void(PhysicsWorldTest&, PhysicsContact&)> inside;
    };
    const Case cases[] = {
        {"NaN position", [](PhysicsWorldTest& t, PhysicsContact&) { t.falling->getNode()->setPosition(NAN, 0); }},
        {"infinite force", [](PhysicsWorldTest& t, PhysicsContact&) { t.falling->applyForce(Vec2(INFINITY, 0)); }},
        {"NaN impulse and velocity",
         [](PhysicsWorldTest& t, PhysicsContact&) {
             t.falling->applyImpulse(Vec2(NAN, 0));
             t.falling->setVelocity(Vec2(0, NAN));
             t.falling->applyTorque(INFINITY);
         }},
        {"step from a callback", [](PhysicsWorldTest& t, PhysicsContact&) { t.world->update(1.0f / 60, true); }},
        {"add a body while locked",
         [](PhysicsWorldTest& t, PhysicsContact&) { t.addNode(PhysicsBody::createCircle(3), Vec2(50, 50)); }},
        {"add and remove shapes while locked",
         [](PhysicsWorldTest& t, PhysicsContact&) {
             // Adding before removing means the body is never left without a shape, and the space
             // has to deal with both changes inside one step.
             t.falling->addShape(PhysicsShapeCircle::create(4, PhysicsMaterial(1, 0, 0)));
             t.falling->removeShape(t.falling->getFirstShape());
         }},
        {"static and back while locked",
         [](PhysicsWorldTest& t, PhysicsContact&) {
             t.falling->setDynamic(false);
             t.falling->getNode()->setPosition(30, 30);
         }},
        {"infinite mass while locked",
         [](PhysicsWorldTest& t, PhysicsContact&) { t.falling->setMass(PHYSICS_INFINITY); }},
        {"resting while locked", [](PhysicsWorldTest& t, PhysicsContact&) { t.falling->setResting(true); }},
        {"NaN gravity", [](PhysicsWorldTest& t, PhysicsContact&) { t.world->setGravity(Vec2(NAN, 0)); }},
        {"remove the node", [](PhysicsWorldTest& t, PhysicsContact&) { t.falling->getNode()->removeFromParent(); }},
        {"remove the body, then one of its shapes",
         [](PhysicsWorldTest& t, PhysicsContact&) {
             // The removal of the body is still waiting when its shape goes, so the shape has to
             // leave a space that the body has not left yet.
             t.falling->removeFromWorld();
             t.falling->removeShape(t.falling->getFirstShape());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The landing itself checks that the callback ran, so a case cannot pass by never being
        // tried.
        duringContact([&](PhysicsContact& contact) { c.inside(*this, contact); });
        frames(5);
        EXPECT_FALSE(world->isLocked());
        // Clears by scene children and not through falling, because some cases have already
        // detached or destroyed that body. What is left would get in the way of the next landing.
        removeBodyNodes();
        frames(2);
    }

    PhysicsBody* loose = PhysicsBody::createBox(Size(5, 5));
    loose->setResting(true);
    EXPECT_FALSE(loose->isResting()) << "a body in no world cannot sleep";
    PhysicsBody* ground = PhysicsBody::createEdgeBox(Size(5, 5));
    addNode(ground, Vec2(10, 10));
    ground->setResting(true);
    EXPECT_FALSE(ground->isResting()) << "a static body cannot sleep";
    PhysicsBody* awake = PhysicsBody::createBox(Size(5, 5));
    addNode(awake, Vec2(100, 300));
    awake->setResting(true);
    EXPECT_TRUE(awake->isResting());
    // The position is taken while asleep, and three frames of gravity must not change it.
    const Vec2 p = awake->getPosition();
    frames(3);
    EXPECT_EQ(awake->getPosition(), p);
    awake->setResting(false);
    // One frame would not do: a body moves by its old velocity before gravity is added, so from
    // rest it first moves in the second step.
    frames(3);
    EXPECT_LT(awake->getPosition().y, p.y);
}

TEST_F(PhysicsWorldTest, ABodyRemovedDuringAStepTakesItsShapesOutOfTheSpace)
{
    // Removed during a step; one of its shapes is removed before the next update.
    PhysicsBody* leaving = nullptr;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        // The pointer doubles as a flag: it is null until the first contact, so the removal
        // happens once.
        if (!leaving) {
            leaving = falling;
            // The test goes on using the body after it has left the world, so it takes a reference
            // of its own, given back at the end.
            leaving->retain();
            leaving->removeFromWorld();
        }
        return true;
    };
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
    floor->setContactTestBitmask(-1);
    addNode(floor, Vec2::ZERO);
    falling = PhysicsBody::createBox(Size(10, 10));
    falling->setContactTestBitmask(-1);
    addNode(falling, Vec2(0, 5.5f));
    // Stops right after the step in which the removal was asked for, so the request is still
    // waiting when the shape is examined. duringContact would step on and apply it, which is why
    // the landing is built by hand here.
    for (int i = 0; i < 5 && !leaving; ++i)
        frame();
    ASSERT_NE(leaving, nullptr);
    PhysicsShape* shape = leaving->getFirstShape();
    // Removing the shape drops the body's hold on it, and its library shape is looked up once more
    // after that.
    shape->retain();
    cpShape* libraryShape = shape->getInfo()->getShapes().front();
    EXPECT_TRUE(cpSpaceContainsShape(world->getInfo()->getSpace(), libraryShape)) << "still in the space";
    leaving->removeShape(shape);
    // No update has run since the line above, so the shape must have left the space at once, ahead
    // of its body.
    EXPECT_FALSE(cpSpaceContainsShape(world->getInfo()->getSpace(), libraryShape));
    frames(2);
    EXPECT_FALSE(inSpace(leaving));
    dispatcher->removeEventListener(listener);
    shape->release();
    leaving->release();
}

TEST_F(PhysicsWorldTest, AJointedBodyDestroyedDuringAStepOutlivesTheStep)
{
    // A body in no world, jointed to one in the world: the joint is in the space.
    PhysicsBody* loose = nullptr;
    PhysicsJoint* joint = nullptr;
    // This drops the last reference to a body whose joint the running step is using, so its
    // destruction must not pull the body or joint out from under that step.
    duringContact([&](PhysicsContact&) { loose->release(); },
                  [&] {
                      loose = PhysicsBody::createBox(Size(5, 5));
                      loose->retain();
                      // Drops the pool's reference and leaves the one retain above, so the release
                      // in the callback really is the last. The floor, the box and the listener
                      // have other owners by now.
                      PoolManager::getInstance()->getCurrentPool()->clear();
                      joint = PhysicsJointPin::construct(falling, loose, Vec2(0, 5));
                      ASSERT_NE(joint, nullptr);
                      world->addJoint(joint);
                  });
    EXPECT_TRUE(falling->getJoints().empty()) << "the joint went with the body";
    EXPECT_TRUE(world->getAllJoints().empty());
}

TEST_F(PhysicsWorldTest, QueriesFindShapesAndStopAtTheFirstFalse)
{
    PhysicsBody* left = PhysicsBody::createBox(Size(20, 20));
    PhysicsBody* right = PhysicsBody::createBox(Size(20, 20));
    left->setGravityEnable(false);
    right->setGravityEnable(false);
    addNode(left, Vec2(100, 100));
    addNode(right, Vec2(200, 100));
    frame();

    std::vector<PhysicsShape*> hits;
    std::vector<float> fractions;
    auto collect = [&](PhysicsWorld&, const PhysicsRayCastInfo& info, void* data) {
        hits.push_back(info.shape);
        fractions.push_back(info.fraction);
        EXPECT_EQ(data, &hits);
        EXPECT_EQ(info.contact, info.start + (info.end - info.start) * info.fraction);
        return true;
    };
    // The ray runs 300 units along y = 100 and enters the 20-wide boxes at x = 90 and x = 190, at
    // fractions 0.3 and about 0.633. The address of hits is passed only to see it handed back
    // unchanged.
    world->rayCast(collect, Vec2(0, 100), Vec2(300, 100), &hits);
    ASSERT_EQ(hits.size(), 2u);
    // Accepts the two fractions in either order, as the hits are not relied on to come nearest
    // first.
    for (float f : fractions)
        EXPECT_TRUE(std::fabs(f - 90.0f / 300) < 1e-3f || std::fabs(f - 190.0f / 300) < 1e-3f) << f;

    int calls = 0;
    // The comma counts the hit and then returns false, which must end the query although a second
    // box lies on the ray.
    world->rayCast([&](PhysicsWorld&, const PhysicsRayCastInfo&, void*) { return ++calls, false; }, Vec2(0, 100),
                   Vec2(300, 100), nullptr);
    EXPECT_EQ(calls, 1);

    std::vector<PhysicsShape*> inRect;
    // The rectangle spans x 180 to 190 and y 80 to 90, so it meets the right box just at its
    // corner (190, 90), and touching counts. The left box ends at x = 110.
    world->queryRect([&](PhysicsWorld&, PhysicsShape& s, void*) { return inRect.push_back(&s), true; },
                     Rect(180, 80, 10, 10), nullptr);
    ASSERT_EQ(inRect.size(), 1u);
    EXPECT_EQ(inRect[0], right->getFirstShape());

    calls = 0;
    world->queryPoint([&](PhysicsWorld&, PhysicsShape&, void*) { return ++calls, false; }, Vec2(100, 100), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(world->getShape(Vec2(200, 100)), right->getFirstShape());
    // x = 150 lies in the gap between the boxes, which ends at 110 on one side and 190 on the
    // other.
    EXPECT_EQ(world->getShape(Vec2(150, 100)), nullptr);
    EXPECT_TRUE(world->getShapes(Vec2(150, 100)).empty());
    EXPECT_EQ(world->getShapes(Vec2(105, 95)).size(), 1u);

    // A query run from inside another keeps the outer one going.
    int outer = 0;
    // The inner query stops itself by returning false. If the two shared that stop state, the
    // outer ray would end after one box instead of two.
    world->rayCast(
        [&](PhysicsWorld& w, const PhysicsRayCastInfo&, void*) {
            ++outer;
            w.queryPoint([](PhysicsWorld&, PhysicsShape&, void*) { return false; }, Vec2(100, 100), nullptr);
            return true;
        },
        Vec2(0, 100), Vec2(300, 100), nullptr);
    EXPECT_EQ(outer, 2);
}

TEST_F(PhysicsWorldTest, LimitsAndDampingSlowTheBody)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setGravityEnable(false);
    addNode(body, Vec2(100, 100));
    body->setVelocityLimit(50);
    // Strong enough to carry the body past 50 in these frames, so the speed that is read is the
    // limit's doing.
    body->applyForce(Vec2(100000, 0));
    frames(3);
    EXPECT_NEAR(body->getVelocity().x, 50, 1e-3);
    body->resetForces();
    frames(2);
    EXPECT_NEAR(body->getVelocity().x, 50, 1e-3) << "forces were reset";

    body->setLinearDamping(2);
    // The damping factor is 1 - 2 × 0.6 = -0.2. Unclamped it would send the body backwards at 10
    // instead of stopping it.
    frame(0.6f);
    EXPECT_EQ(body->getVelocity(), Vec2::ZERO) << "the factor is clamped at 0";
}

// A game's own step with a time that is no time at all (a broken accumulator): the library does
// not step, and neither does anything else.
TEST_F(PhysicsWorldTest, AHandStepOfNoFiniteTimeLeavesEveryBodyAsItWas)
{
    world->setAutoStep(false);
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setGravityEnable(false);
    addNode(body, Vec2(100, 100));
    // Damping is on so that the test also catches a world that skips the library's step but still
    // scales velocities by a factor made from a bad time.
    body->setLinearDamping(2);
    body->setAngularDamping(2);
    const float times[] = {NAN, INFINITY, -INFINITY};
    for (const float dt : times) {
        SCOPED_TRACE(dt);
        // Set afresh for each time, so one failing value does not spoil the checks of the next.
        body->setVelocity(Vec2(30, 0));
        body->setAngularVelocity(1);
        world->step(dt);
        EXPECT_EQ(body->getVelocity(), Vec2(30, 0));
        EXPECT_FLOAT_EQ(body->getAngularVelocity(), 1);
        EXPECT_EQ(body->getPosition(), Vec2(100, 100));
    }
    world->step(1.0f / 60);
    EXPECT_GT(body->getPosition().x, 100) << "a step of time still moves it";
    // The factor for this step is 1 - 2 ÷ 60, which takes 30 to 29.
    EXPECT_LT(body->getVelocity().x, 30) << "and damps it";
}

TEST_F(PhysicsWorldTest, NestedNodesAreSynchronisedThroughTheirParents)
{
    Node* parent = Node::create();
    parent->setPosition(100, 100);
    parent->setRotation(30);
    scene->addChild(parent);
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setGravityEnable(false);
    Node* child = Node::create();
    child->setPhysicsBody(body);
    child->setPosition(10, 0);
    child->setRotation(10);
    parent->addChild(child);

    // Rotations add up along the tree, 30 + 10, and the body has them before any step is run.
    EXPECT_FLOAT_EQ(body->getRotation(), 40);
    // The expected place goes through the parent's turn: x is 100 + 10 × cos 30°, about 108.66,
    // and not simply 110.
    const Vec2 inScene = scene->convertToNodeSpace(parent->convertToWorldSpace(Vec2(10, 0)));
    EXPECT_NEAR(body->getPosition().x, inScene.x, 1e-3);
    EXPECT_NEAR(body->getPosition().y, inScene.y, 1e-3);
    frame();
    // After a step the body's placement is written back to the node, which means undoing the
    // parent's transform. The child must get its local (10, 0) back, not scene coordinates.
    EXPECT_NEAR(child->getPosition().x, 10, 1e-3);
    EXPECT_NEAR(child->getPosition().y, 0, 1e-3);
    EXPECT_NEAR(child->getRotation(), 10, 1e-3);

    // Moving the parent, which has no body of its own, carries the child's body along at once.
    parent->setPosition(Vec2(150, 100));
    const Vec2 moved = scene->convertToNodeSpace(parent->convertToWorldSpace(Vec2(10, 0)));
    EXPECT_NEAR(body->getPosition().x, moved.x, 1e-3);
    EXPECT_NEAR(body->getPosition().y, moved.y, 1e-3);
}

// A turned enemy with a hit box on a child node, added straight to a scene on each road a game
// takes: its bodies are where its nodes are, at once and after the world's steps, and the steps
// leave the nodes where the game put them.
TEST_F(PhysicsWorldTest, ATreeAddedStraightToASceneHasItsBodiesWhereItsNodes)
{
    enum class Road { Running, NotRunning, FromAContactCallback, AddedAgain, MovedFromAnotherScene };
    const std::pair<Road, const char*> roads[] = {
        {Road::Running, "into the running scene"},
        {Road::NotRunning, "into a physics scene not yet running"},
        {Road::FromAContactCallback, "spawned from a contact callback during a step"},
        {Road::AddedAgain, "removed from the scene and added again"},
        {Road::MovedFromAnotherScene, "moved from another physics scene"},
    };
    // Each road ends with the same tree at the same place, so the same checks fit them all.
    for (const auto& [road, name] : roads) {
        SCOPED_TRACE(name);
        Scene* into = scene;
        Scene* other = Scene::createWithPhysics();
        ASSERT_NE(other, nullptr);
        other->retain();
        other->getPhysicsWorld()->setGravity(Vec2::ZERO);
        // Reset on every pass, because the contact road below turns gravity back on in this shared
        // world.
        world->setGravity(Vec2::ZERO);
        if (road == Road::NotRunning)
            into = other;

        Node* enemy = Node::create();
        enemy->setRotation(30);
        Node* hitBox = Node::create();
        PhysicsBody* body = PhysicsBody::createBox(Size(8, 8));
        body->setDynamic(false);
        hitBox->setPhysicsBody(body);
        hitBox->setPosition(10, 0);
        hitBox->setRotation(10);
        enemy->addChild(hitBox);
        // On some roads the tree is without a parent for a while, and this reference keeps it
        // alive until the release at the end of the pass.
        enemy->retain();

        const Vec2 at(100, 80);
        EventListenerPhysicsContact* listener = nullptr;
        if (road == Road::FromAContactCallback) {
            world->setGravity(Vec2(0, -98));
            PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
            floor->setContactTestBitmask(-1);
            addNode(floor, Vec2::ZERO);
            PhysicsBody* box = PhysicsBody::createBox(Size(10, 10));
            box->setContactTestBitmask(-1);
            // The box starts with its bottom at 3, a drop that fits well within the 60 frames
            // allowed below.
            addNode(box, Vec2(0, 8));
            listener = EventListenerPhysicsContact::create();
            listener->onContactBegin = [enemy, into, at](PhysicsContact&) {
                // The tree has a parent once it is spawned, so later contacts do not add it a
                // second time.
                if (enemy->getParent() == nullptr) {
                    enemy->setPosition(at);
                    into->addChild(enemy);
                }
                return true;
            };
            dispatcher->addEventListenerWithFixedPriority(listener, 1);
            // Ends with the frame that spawned the tree, so the first check sees it before another
            // step could correct its placement.
            for (int i = 0; i < 60 && enemy->getParent() == nullptr; ++i)
                frame();
            ASSERT_EQ(enemy->getParent(), into);
        } else {
            if (road == Road::AddedAgain) {
                // A first place far from the final one: if the body kept anything of it, the
                // checks at (100, 80) would fail.
                enemy->setPosition(300, 300);
                into->addChild(enemy);
                frame();
                enemy->removeFromParentAndCleanup(false);
            } else if (road == Road::MovedFromAnotherScene) {
                other->addChild(enemy);
                enemy->setPosition(300, 300);
                enemy->removeFromParentAndCleanup(false);
            }
            enemy->setPosition(at);
            into->addChild(enemy);
        }
        PhysicsWorld* intoWorld = into->getPhysicsWorld();
        EXPECT_EQ(body->getWorld(), intoWorld);
        const auto expectPlaced = [&](const char* when) {
            SCOPED_TRACE(when);
            // (10, 0) is the hit box's place inside the turned enemy, so the body is compared with
            // where the node tree says it is.
            const Vec2 inScene = into->convertToNodeSpace(enemy->convertToWorldSpace(Vec2(10, 0)));
            EXPECT_NEAR(body->getPosition().x, inScene.x, 1e-3);
            EXPECT_NEAR(body->getPosition().y, inScene.y, 1e-3);
            EXPECT_NEAR(body->getRotation(), 40, 1e-3);
            // The steps also write from bodies to nodes, so the nodes are checked for having been
            // left where they were put.
            EXPECT_NEAR(enemy->getPositionX(), at.x, 1e-3);
            EXPECT_NEAR(enemy->getPositionY(), at.y, 1e-3);
            EXPECT_NEAR(hitBox->getPositionX(), 10, 1e-3);
            EXPECT_NEAR(hitBox->getPositionY(), 0, 1e-3);
        };
        expectPlaced("added");
        // Updates the world the tree is in. frame() would step the fixture's world, which is the
        // wrong one for the scene that is not running.
        for (int i = 0; i < 3; ++i)
            intoWorld->update(1.0f / 60, false);
        expectPlaced("after three steps");

        if (listener)
            dispatcher->removeEventListener(listener);
        enemy->removeFromParent();
        enemy->release();
        // Takes away the floor and box of the contact road, which would otherwise still be there
        // for the next road.
        removeBodyNodes();
        other->release();
    }
}

TEST_F(PhysicsWorldTest, OffsetsKeepTheReportedPlacement)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    addNode(body, Vec2(50, 60));
    const Vec2 before = body->local2World(Vec2::ZERO);
    // The offset shifts the body in the world but is taken out again by getPosition, so the
    // reported place stays (50, 60) while local2World moves by (3, 4).
    body->setPositionOffset(Vec2(3, 4));
    EXPECT_EQ(body->getPosition(), Vec2(50, 60));
    EXPECT_EQ(body->local2World(Vec2::ZERO), before + Vec2(3, 4));

    body->setRotationOffset(0.5f);
    EXPECT_EQ(body->getRotationOffset(), 0) << "0.5 degrees or less does nothing";
    body->setRotationOffset(10);
    EXPECT_EQ(body->getRotationOffset(), 10);
    // The 10 degrees of offset are left out of the reported rotation in the same way.
    EXPECT_NEAR(body->getRotation(), 0, 1e-4);
}

TEST_F(PhysicsWorldTest, RemovingABodyDestroysItsJointsButRemovingAllDoesNot)
{
    PhysicsBody* a = PhysicsBody::createBox(Size(10, 10));
    PhysicsBody* b = PhysicsBody::createBox(Size(10, 10));
    PhysicsBody* c = PhysicsBody::createBox(Size(10, 10));
    addNode(a, Vec2(0, 100));
    addNode(b, Vec2(50, 100));
    addNode(c, Vec2(100, 100));
    PhysicsJoint* ab = PhysicsJointPin::construct(a, b, Vec2(25, 100));
    PhysicsJoint* bc = PhysicsJointPin::construct(b, c, Vec2(75, 100));
    world->addJoint(ab);
    world->addJoint(bc);
    // Destroys the joint to b and takes it off b's list as well, which leaves b with the joint to
    // c alone.
    world->removeBody(a);
    EXPECT_EQ(world->getAllJoints().size(), 1u);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_EQ(b->getJoints().size(), 1u);

    // Unlike removing a single body, this keeps the remaining joint, both on the bodies and in the
    // world's list.
    world->removeAllBodies();
    EXPECT_EQ(b->getJoints().size(), 1u) << "the joints stay with the bodies";
    EXPECT_EQ(world->getAllJoints().size(), 1u);
}

TEST_F(PhysicsWorldTest, DestroyingAPhysicsSceneLowersTheCount)
{
    // The fixture's own scene may already be counted, so the test compares with the count at its
    // start rather than with zero.
    const int before = g_physicsSceneCount;
    {
        Scene* other = Scene::createWithPhysics();
        EXPECT_EQ(g_physicsSceneCount, before + 1);
        Node* node = Node::create();
        node->setPhysicsBody(PhysicsBody::createCircle(3));
        other->addChild(node);
        EXPECT_EQ(node->getPhysicsBody()->getWorld(), other->getPhysicsWorld());
        // Nothing else holds the new scene, so clearing the pool destroys it together with its
        // node and body. None of the pointers in this block may be used after it.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    EXPECT_EQ(g_physicsSceneCount, before);
}

TEST_F(PhysicsWorldTest, ABodyDeepInATreeFollowsItsAncestorsHoweverItGotThere)
{
    // root > mid > leaf, the leaf carrying a body, reached by each way a body and a subtree come
    // and go; then the root moves and turns, and the body must follow. A subtree that left takes
    // its body out of the root's moves.
    struct Tree {
        Node* root;
        Node* mid;
        Node* leaf;
        Node* other; // a second root in the scene
    };
    // Puts just the second root into the scene; each case decides when the first joins. Untouched,
    // the offsets put the leaf at 100 + 20 + 5 = 125 by 100 + 10 + 5 = 115.
    auto tree = [this] {
        Tree t{Node::create(), Node::create(), Node::create(), Node::create()};
        t.root->setPosition(100, 100);
        t.mid->setPosition(20, 10);
        t.leaf->setPosition(5, 5);
        t.other->setPosition(300, 300);
        scene->addChild(t.other);
        return t;
    };
    // Joins from the bottom up, so nothing is in the scene until the last line brings in the whole
    // tree at once.
    auto assemble = [this](const Tree& t) {
        t.mid->addChild(t.leaf);
        t.root->addChild(t.mid);
        scene->addChild(t.root);
    };
    struct Case {
        const char* name;
        std::function<void(const Tree&, PhysicsBody*)> build;
    };
    const Case cases[] = {
        {"body set before the tree is added",
         [&](const Tree& t, PhysicsBody* body) {
             t.leaf->setPhysicsBody(body);
             assemble(t);
         }},
        {"body set on a leaf already in the scene",
         [&](const Tree& t, PhysicsBody* body) {
             assemble(t);
             t.leaf->setPhysicsBody(body);
         }},
        {"subtree moved over from another root",
         [&](const Tree& t, PhysicsBody* body) {
             t.mid->addChild(t.leaf);
             t.other->addChild(t.mid);
             t.leaf->setPhysicsBody(body);
             // Holds the subtree while it has no parent, as removal from the first root drops that
             // root's reference.
             t.mid->retain();
             t.mid->removeFromParent();
             t.root->addChild(t.mid);
             t.mid->release();
             scene->addChild(t.root);
         }},
        {"body taken over from a node elsewhere",
         [&](const Tree& t, PhysicsBody* body) {
             t.other->setPhysicsBody(body);
             assemble(t);
             // The body still belongs to the other root's node here, so setting it on the leaf
             // must also end that node's hold over its placement.
             t.leaf->setPhysicsBody(body);
         }},
        {"body cleared and set again",
         [&](const Tree& t, PhysicsBody* body) {
             assemble(t);
             t.leaf->setPhysicsBody(body);
             t.leaf->setPhysicsBody(nullptr);
             t.leaf->setPhysicsBody(body);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree t = tree();
        PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
        c.build(t, body);
        ASSERT_EQ(t.leaf->getPhysicsBody(), body);
        // No frame is run between this move and the checks, so the body has to follow at once, to
        // (185, 155).
        t.root->setPosition(160, 140);
        const Vec2 placed = t.mid->convertToWorldSpace(t.leaf->getPosition());
        EXPECT_NEAR(body->getPosition().x, placed.x, 1e-3f);
        EXPECT_NEAR(body->getPosition().y, placed.y, 1e-3f);
        t.root->setRotation(30);
        EXPECT_NEAR(body->getRotation(), 30.0f, 1e-3f);

        // Moved out to the other root: the first root's moves leave it be, the other's carry it.
        t.mid->retain();
        t.mid->removeFromParent();
        t.other->addChild(t.mid);
        t.mid->release();
        // Compared exactly and not within a tolerance: moving a root the body no longer hangs
        // under must not write to it.
        const Vec2 before = body->getPosition();
        t.root->setPosition(0, 0);
        EXPECT_EQ(body->getPosition(), before);
        // Now the second root carries the subtree, which puts the leaf at x = 310 + 20 + 5 = 335.
        t.other->setPosition(310, 300);
        EXPECT_NEAR(body->getPosition().x, t.mid->convertToWorldSpace(t.leaf->getPosition()).x, 1e-3f);
        t.root->removeFromParent();
        t.other->removeFromParent();
    }
}

} // namespace
} // namespace mica
