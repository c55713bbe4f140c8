/*
 * Builds each kind of joint between two boxes and checks its starting values, its bookkeeping and
 * how it behaves in a stepping world. A joint is listed by both bodies as soon as it is
 * constructed, but acts only after the world has been given it; the tests look at those two stages
 * separately. Constructors answer null for values or bodies that the solver cannot handle, and
 * setters keep the old value. Some checks go past the wrapper and read the Chipmunk constraints
 * and space directly.
 */
#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <functional>

#include "core/base/PoolManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsTestFixture.h"

namespace mica {
namespace {

// Two equal boxes 100 apart on the x axis, both in the world. The distance and anchor expectations
// below come from these positions.
class PhysicsJointTest : public test::PhysicsSceneFixture {
public:
    void SetUp() override
    {
        PhysicsSceneFixture::SetUp();
        a = PhysicsBody::createBox(Size(10, 10));
        b = PhysicsBody::createBox(Size(10, 10));
        nodeA = addNode(a, Vec2(100, 100));
        nodeB = addNode(b, Vec2(200, 100));
    }

    PhysicsBody* a{nullptr};
    PhysicsBody* b{nullptr};
    Node* nodeA{nullptr};
    Node* nodeB{nullptr};
};

TEST_F(PhysicsJointTest, LimitAndSpringTakeTheAnchorsPresentDistance)
{
    // No range is given, so the joint takes 0 as its minimum and the distance between the anchors
    // as its maximum: both anchors are the bodies' centres, and 200 - 100 = 100.
    PhysicsJointLimit* limit = PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->getMin(), 0);
    EXPECT_FLOAT_EQ(limit->getMax(), 100);
    // Changing the second anchor must leave the first alone, which is why both are read back here
    // and for the spring.
    limit->setAnchr2(Vec2(1, 2));
    EXPECT_EQ(limit->getAnchr2(), Vec2(1, 2));
    EXPECT_EQ(limit->getAnchr1(), Vec2::ZERO);

    PhysicsJointSpring* spring = PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 0.5f);
    ASSERT_NE(spring, nullptr);
    EXPECT_FLOAT_EQ(spring->getRestLength(), 100);
    EXPECT_FLOAT_EQ(spring->getStiffness(), 10);
    spring->setAnchr2(Vec2(3, 4));
    EXPECT_EQ(spring->getAnchr2(), Vec2(3, 4));
    EXPECT_EQ(spring->getAnchr1(), Vec2::ZERO);

    PhysicsJointDistance* distance = PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    EXPECT_FLOAT_EQ(distance->getDistance(), 100);

    // None of the three joints was added to the world, yet the body lists them all. Destroying
    // each one has to take it off the lists of both bodies, or they would keep dangling pointers.
    EXPECT_EQ(a->getJoints().size(), 3u) << "known to its bodies from its creation on";
    PhysicsJoint::destroy(limit);
    PhysicsJoint::destroy(spring);
    PhysicsJoint::destroy(distance);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
}

TEST_F(PhysicsJointTest, RotarySpringRestsAtThePresentRelativeRotation)
{
    // The rotation has to be set before the spring is made, because the rest angle is taken at
    // construction: 90 degrees is M_PI / 2, about 1.5708 radians.
    nodeB->setRotation(90);
    PhysicsJointRotarySpring* spring = PhysicsJointRotarySpring::construct(a, b, 100, 1);
    ASSERT_NE(spring, nullptr);
    EXPECT_NEAR(spring->getRestAngle(), M_PI / 2, 1e-5);
    world->addJoint(spring);
    // With gravity off the spring is the only thing that could turn the boxes, so any spin would
    // show a wrong rest angle.
    a->setGravityEnable(false);
    b->setGravityEnable(false);
    frames(10);
    EXPECT_NEAR(a->getAngularVelocity(), 0, 1e-4) << "no torque at creation";
}

TEST_F(PhysicsJointTest, FixedJointMovesBothNodesAndTurnsCollisionOff)
{
    // The anchor is neither box's position, so both nodes have to move to it. The boxes then
    // overlap completely, and with collision left on the solver would push them apart against the
    // joint.
    PhysicsJointFixed* fixed = PhysicsJointFixed::construct(a, b, Vec2(150, 120));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(nodeA->getPosition(), Vec2(150, 120));
    EXPECT_EQ(nodeB->getPosition(), Vec2(150, 120));
    EXPECT_FALSE(fixed->isCollisionEnabled());
    EXPECT_TRUE(fixed->isEnabled());
    EXPECT_EQ(fixed->getMaxForce(), INFINITY) << "the library's default";
    fixed->setMaxForce(50);
    // One joint may be made of several library constraints, so the limit has to reach each of
    // them.
    for (cpConstraint* c : fixed->getInfo()->getJoints())
        EXPECT_EQ(cpConstraintGetMaxForce(c), 50);
    world->addJoint(fixed);
    // Gravity is still on, so the boxes fall during these frames; only their positions relative to
    // each other are checked.
    frames(30);
    EXPECT_NEAR(nodeA->getPosition().x, nodeB->getPosition().x, 0.01f) << "the two move as one";
    EXPECT_NEAR(nodeA->getPosition().y, nodeB->getPosition().y, 0.01f);

    // A body without a node cannot be moved to the anchor: refused.
    PhysicsBody* loose = PhysicsBody::createBox(Size(5, 5));
    EXPECT_EQ(PhysicsJointFixed::construct(a, loose, Vec2::ZERO), nullptr);
    // The one joint left is the fixed one made above, so the refusal happened without listing the
    // new joint on either body.
    EXPECT_EQ(a->getJoints().size(), 1u) << "the refused joint left no trace";
    EXPECT_TRUE(loose->getJoints().empty());
}

TEST_F(PhysicsJointTest, EveryKindStartsEnabledWithCollision)
{
    // The order matters: groove, gear and motor are picked out below by their indexes 4, 8 and 9.
    PhysicsJoint* joints[] = {
        PhysicsJointPin::construct(a, b, Vec2(150, 100)),
        PhysicsJointLimit::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 20),
        PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO),
        PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 1, 1),
        PhysicsJointGroove::construct(a, b, Vec2(0, 0), Vec2(50, 0), Vec2::ZERO),
        PhysicsJointRotarySpring::construct(a, b, 1, 1),
        PhysicsJointRotaryLimit::construct(a, b),
        PhysicsJointRatchet::construct(a, b, 0, 1),
        PhysicsJointGear::construct(a, b, 0, 2),
        PhysicsJointMotor::construct(a, b, 1),
    };
    for (PhysicsJoint* joint : joints) {
        ASSERT_NE(joint, nullptr);
        EXPECT_TRUE(joint->isEnabled());
        EXPECT_TRUE(joint->isCollisionEnabled());
        EXPECT_EQ(joint->getMaxForce(), INFINITY);
        world->addJoint(joint);
        world->addJoint(joint); // once only
    }
    // Twenty addJoint calls for ten joints leave ten entries, so a repeated add is ignored.
    EXPECT_EQ(world->getAllJoints().size(), 10u);
    frames(5);

    auto* gear = static_cast<PhysicsJointGear*>(joints[8]);
    // Both setters run on joints that are already in the world and have been stepped, not on fresh
    // ones.
    gear->setRatio(3);
    EXPECT_FLOAT_EQ(gear->getRatio(), 3);
    auto* groove = static_cast<PhysicsJointGroove*>(joints[4]);
    groove->setGrooveB(Vec2(60, 0));
    EXPECT_EQ(groove->getGrooveB(), Vec2(60, 0));

    // Disabled joints leave the space and stay listed.
    cpSpace* space = world->getInfo()->getSpace();
    // Asking the space itself shows whether the constraint is really simulated, which the
    // wrapper's own enabled flag could not prove.
    cpConstraint* motor = joints[9]->getInfo()->getJoints().front();
    EXPECT_TRUE(cpSpaceContainsConstraint(space, motor));
    joints[9]->setEnable(false);
    EXPECT_FALSE(cpSpaceContainsConstraint(space, motor));
    joints[9]->setEnable(true);
    EXPECT_TRUE(cpSpaceContainsConstraint(space, motor));

    // Passing true destroys the joints as well as removing them, so the body's list empties too.
    world->removeAllJoints(true);
    EXPECT_TRUE(a->getJoints().empty());
}

TEST_F(PhysicsJointTest, DestroyingABodyDeletesItsJoints)
{
    PhysicsBody* loose = PhysicsBody::createBox(Size(5, 5));
    loose->retain();
    PhysicsJoint* joint = PhysicsJointPin::construct(b, loose, Vec2::ZERO);
    ASSERT_NE(joint, nullptr);
    // The retain and release cancel out, leaving the pool's reference as the last one; clearing
    // the pool then destroys the body. The joint was never in a world, so the body itself has to
    // delete it and take it off the list of b.
    loose->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(b->getJoints().empty());
}

// Values the library's solver aborts on are refused: a refused joint is not made, a refused
// setting leaves the joint as it was, and the world keeps stepping.
TEST_F(PhysicsJointTest, ValuesTheSolverAbortsOnAreRefused)
{
    struct MadeCase {
        const char* name;
        std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*)> make;
    };
    const MadeCase refusedMade[] = {
        {"gear ratio 0", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointGear::construct(x, y, 0, 0); }},
        {"gear ratio NaN", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointGear::construct(x, y, 0, NAN); }},
        {"motor rate NaN", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointMotor::construct(x, y, NAN); }},
        {"spring stiffness infinite",
         [](PhysicsBody* x, PhysicsBody* y) {
             return PhysicsJointSpring::construct(x, y, Vec2::ZERO, Vec2::ZERO, INFINITY, 1);
         }},
        {"rotary spring stiffness infinite",
         [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointRotarySpring::construct(x, y, INFINITY, 1); }},
    };
    for (const MadeCase& c : refusedMade) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(a, b), nullptr);
        // A refused joint must not stay listed on the body, which would also upset the next case.
        EXPECT_TRUE(a->getJoints().empty());
    }

    // Each case makes a valid joint, applies a bad value and reads it back. The kept value is the
    // one given at construction, or for the maximum force the default of infinity.
    struct SetCase {
        const char* name;
        std::function<PhysicsJoint*(PhysicsBody*, PhysicsBody*)> make;
        std::function<void(PhysicsJoint*)> set;
        std::function<float(PhysicsJoint*)> get;
        float kept;
    };
    const SetCase refusedSet[] = {
        {"negative max force", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointPin::construct(x, y, Vec2(150, 100)); },
         [](PhysicsJoint* j) { j->setMaxForce(-1); }, [](PhysicsJoint* j) { return j->getMaxForce(); }, INFINITY},
        {"gear ratio 0", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointGear::construct(x, y, 0, 2); },
         [](PhysicsJoint* j) { static_cast<PhysicsJointGear*>(j)->setRatio(0); },
         [](PhysicsJoint* j) { return static_cast<PhysicsJointGear*>(j)->getRatio(); }, 2},
        {"gear ratio NaN", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointGear::construct(x, y, 0, 2); },
         [](PhysicsJoint* j) { static_cast<PhysicsJointGear*>(j)->setRatio(NAN); },
         [](PhysicsJoint* j) { return static_cast<PhysicsJointGear*>(j)->getRatio(); }, 2},
        {"motor rate NaN", [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointMotor::construct(x, y, 1); },
         [](PhysicsJoint* j) { static_cast<PhysicsJointMotor*>(j)->setRate(NAN); },
         [](PhysicsJoint* j) { return static_cast<PhysicsJointMotor*>(j)->getRate(); }, 1},
        {"spring stiffness infinite",
         [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointSpring::construct(x, y, Vec2::ZERO, Vec2::ZERO, 5, 1); },
         [](PhysicsJoint* j) { static_cast<PhysicsJointSpring*>(j)->setStiffness(INFINITY); },
         [](PhysicsJoint* j) { return static_cast<PhysicsJointSpring*>(j)->getStiffness(); }, 5},
        {"rotary spring stiffness infinite",
         [](PhysicsBody* x, PhysicsBody* y) { return PhysicsJointRotarySpring::construct(x, y, 5, 1); },
         [](PhysicsJoint* j) { static_cast<PhysicsJointRotarySpring*>(j)->setStiffness(INFINITY); },
         [](PhysicsJoint* j) { return static_cast<PhysicsJointRotarySpring*>(j)->getStiffness(); }, 5},
    };
    for (const SetCase& c : refusedSet) {
        SCOPED_TRACE(c.name);
        PhysicsJoint* joint = c.make(a, b);
        ASSERT_NE(joint, nullptr);
        world->addJoint(joint);
        c.set(joint);
        EXPECT_EQ(c.get(joint), c.kept);
        // Stepping with the joint in the world shows that the bad value did not reach the solver
        // behind the getter's back.
        frames(3);
        // The joint is destroyed so that the next case starts with the same two boxes and no other
        // joint between them.
        world->removeJoint(joint, true);
    }
}

TEST_F(PhysicsJointTest, BodiesThatCannotMoveAreNotJoined)
{
    // Edge bodies are static, so a joint between two of them would have nothing to move.
    PhysicsBody* ground = PhysicsBody::createEdgeBox(Size(5, 5));
    PhysicsBody* wall = PhysicsBody::createEdgeBox(Size(5, 5));
    addNode(ground, Vec2(0, 0));
    addNode(wall, Vec2(50, 0));
    EXPECT_EQ(PhysicsJointPin::construct(ground, wall, Vec2(10, 0)), nullptr) << "two static bodies";

    // These boxes are dynamic, but infinite mass makes them just as immovable, so the check must
    // look at mass as well as at the kind of body.
    b->setMass(PHYSICS_INFINITY);
    a->setMass(PHYSICS_INFINITY);
    EXPECT_EQ(PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO), nullptr) << "two infinite masses";

    // Only b gets a finite mass back while a stays infinite, so the accepted joint has exactly one
    // side that can move.
    b->setMass(1);
    PhysicsJoint* held = PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    ASSERT_NE(held, nullptr) << "one body that moves is enough";
    world->addJoint(held);
    frames(3);
    EXPECT_TRUE(ground->getJoints().empty());
}

} // namespace
} // namespace mica
