/*
 * Steps a box resting on a static edge segment and checks which contact moments reach a listener
 * and whether the box stays up. The fixture's listener writes each moment into a shared log and
 * keeps the data of the latest begin, so tests set masks, groups, joints or answers first, step
 * the world, then read the log and the box's height. Further tests remove bodies from inside
 * callbacks, destroy a whole physics scene, and ask the filtered listeners directly which shape
 * pairs they accept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsTestFixture.h"

namespace mica {
namespace {

// A box placed just touching a floor segment.
class PhysicsContactTest : public test::PhysicsSceneFixture {
public:
    void SetUp() override
    {
        PhysicsSceneFixture::SetUp();
        floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
        addNode(floor, Vec2::ZERO);
        box = PhysicsBody::createBox(Size(10, 10));
        // With a half height of 5 the box's lower edge starts at y 0.5, close enough to the
        // segment at y 0 to touch it within the first steps.
        boxNode = addNode(box, Vec2(0, 5.5f));
        listener = EventListenerPhysicsContact::create();
        listener->onContactBegin = [this](PhysicsContact& c) {
            log.push_back("begin");
            // The data is copied by value because the tests read it after the callback has
            // returned.
            lastBeginData = *c.getContactData();
            lastA = c.getShapeA();
            return beginAnswer;
        };
        listener->onContactPreSolve = [this](PhysicsContact& c, PhysicsContactPreSolve&) {
            // Only back-to-back repeats are dropped. Steps that alternate pre-solve and post-solve
            // still add an entry for each, so the log grows as begin, pre, post, pre, post.
            if (log.empty() || log.back() != "pre")
                log.push_back("pre");
            // Latches true at a pre-solve whose previous data has as many points as begin
            // reported; missing previous data is passed over.
            if (c.getPreContactData() && !firstPreHadPrevious)
                firstPreHadPrevious = c.getPreContactData()->count == lastBeginData.count;
            return true;
        };
        listener->onContactPostSolve = [this](PhysicsContact&, const PhysicsContactPostSolve&) {
            if (log.empty() || log.back() != "post")
                log.push_back("post");
        };
        listener->onContactSeparate = [this](PhysicsContact&) { log.push_back("separate"); };
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }

    void TearDown() override
    {
        // The callbacks capture this fixture, so the listener has to go while the dispatcher is
        // still usable, before the base class tears down.
        dispatcher->removeEventListener(listener);
        PhysicsSceneFixture::TearDown();
    }

    void reportBoth()
    {
        // -1 sets every bit, so the test masks match any category. Both bodies need it: the table
        // below expects no callbacks when only the box has a mask.
        floor->setContactTestBitmask(-1);
        box->setContactTestBitmask(-1);
    }

    // A held box stays near its starting height of 5.5, so a centre below -20 can only mean that
    // it passed the floor.
    bool fellThrough() const { return box->getPosition().y < -20; }

    PhysicsBody* floor{nullptr};
    PhysicsBody* box{nullptr};
    Node* boxNode{nullptr};
    EventListenerPhysicsContact* listener{nullptr};
    std::vector<std::string> log;
    bool beginAnswer{true};
    bool firstPreHadPrevious{false};
    PhysicsContactData lastBeginData;
    PhysicsShape* lastA{nullptr};
};

TEST_F(PhysicsContactTest, TheContactRules)
{
    // Colliding and dispatching are separate expectations, since a pair may be reported without
    // being held apart, and the reverse.
    struct Case {
        const char* name;
        std::function<void(PhysicsContactTest&)> setUp;
        bool collides;
        bool dispatched;
    };
    const Case cases[] = {
        {"default masks collide and dispatch nothing", [](PhysicsContactTest&) {}, true, false},
        {"a test mask on one shape only", [](PhysicsContactTest& t) { t.box->setContactTestBitmask(-1); }, true,
         false},
        {"test masks on both", [](PhysicsContactTest& t) { t.reportBoth(); }, true, true},
        {"collision masks that exclude each other",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             // The box is in category 1 and the floor collides only with category 2; 1 & 2 is 0,
             // so the box falls through. The test masks still match, so the callbacks come.
             t.box->setCategoryBitmask(1);
             t.floor->setCollisionBitmask(2);
         },
         false, true},
        {"group 3 overrides the collision masks",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             t.box->setCategoryBitmask(1);
             t.floor->setCollisionBitmask(2);
             // The masks are the ones that let the box fall in the case above; the shared positive
             // group alone makes the pair collide again.
             t.box->setGroup(3);
             t.floor->setGroup(3);
         },
         true, true},
        {"group -3 never collides nor reaches the callbacks",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             // A shared negative group wins over the full test masks too, so even begin stays
             // silent.
             t.box->setGroup(-3);
             t.floor->setGroup(-3);
         },
         false, false},
        {"a joint with collision off, in the world",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             PhysicsJoint* joint = PhysicsJointMotor::construct(t.floor, t.box, 0);
             joint->setCollisionEnable(false);
             // Once the joint is in the world, switching its collision off silences the callbacks
             // as well as the collision.
             t.world->addJoint(joint);
         },
         false, false},
        {"a joint with collision off, out of the world",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             PhysicsJoint* joint = PhysicsJointMotor::construct(t.floor, t.box, 0);
             // The same joint without addJoint: its collision setting has no effect until the
             // joint is in the world.
             joint->setCollisionEnable(false);
         },
         true, true},
        {"a begin callback that answers false",
         [](PhysicsContactTest& t) {
             t.reportBoth();
             // Begin is logged before the answer is returned, so the contact counts as dispatched
             // although the box then falls.
             t.beginAnswer = false;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(*this);
        frames(90);
        EXPECT_EQ(!fellThrough(), c.collides);
        EXPECT_EQ(!log.empty(), c.dispatched);
        if (c.dispatched) {
            EXPECT_EQ(log.front(), "begin");
        }
        // Back to a fresh pair.
        world->removeAllJoints(true);
        removeBodyNodes();
        // This step runs before the log is cleared, so whatever the old pair still reports on its
        // way out is not counted for the next case.
        frame();
        log.clear();
        beginAnswer = true;
        // New bodies bring back default masks and groups, which the setters of the previous case
        // would otherwise leave behind.
        floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
        addNode(floor, Vec2::ZERO);
        box = PhysicsBody::createBox(Size(10, 10));
        boxNode = addNode(box, Vec2(0, 5.5f));
    }
}

TEST_F(PhysicsContactTest, TheLastListenerReachedDecides)
{
    reportBoth();
    beginAnswer = false;
    // Reached after the fixture's listener, with no begin callback of its own: it answers true.
    auto* later = EventListenerPhysicsContact::create();
    later->onContactSeparate = [](PhysicsContact&) {};
    // Priority 2 comes after the fixture's 1. The fixture's listener answers false and this one
    // counts as true, so the box must stay on the floor.
    dispatcher->addEventListenerWithFixedPriority(later, 2);
    frames(60);
    EXPECT_FALSE(fellThrough());
    dispatcher->removeEventListener(later);
}

TEST_F(PhysicsContactTest, MomentsArriveInOrderAndSeparateOnce)
{
    reportBoth();
    frames(10);
    // An assertion that stops the test here keeps the three index reads below within the log.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "begin");
    EXPECT_EQ(log[1], "pre");
    EXPECT_EQ(log[2], "post");
    EXPECT_TRUE(firstPreHadPrevious) << "the first pre-solve sees the begin data as previous";

    // At most four points; the library's normal points from shape A towards shape B.
    EXPECT_GE(lastBeginData.count, 1);
    EXPECT_LE(lastBeginData.count, PhysicsContactData::POINT_MAX);
    // With the floor as shape A the normal points up to the box, so y is 1; with the box as shape
    // A it points down, so y is -1. The order of the shapes is not fixed by the test.
    const float expectedY = lastA == floor->getFirstShape() ? 1.0f : -1.0f;
    EXPECT_NEAR(lastBeginData.normal.y, expectedY, 1e-4);
    EXPECT_NEAR(lastBeginData.normal.x, 0, 1e-4);
    // The tolerance allows y from 0.4 to 1.6 when the floor is shape A, and from -0.1 to 1.1 when
    // the box is.
    for (int i = 0; i < lastBeginData.count; ++i)
        EXPECT_NEAR(lastBeginData.points[i].y, lastA == floor->getFirstShape() ? 1.0f : 0.5f, 0.6f);

    box->setVelocity(Vec2(0, 300));
    // Without gravity the box keeps rising and cannot land again, so exactly one separate may
    // follow and nothing may come after it.
    box->setGravityEnable(false);
    frames(10);
    EXPECT_EQ(std::count(log.begin(), log.end(), "separate"), 1);
    EXPECT_EQ(log.back(), "separate");
}

TEST_F(PhysicsContactTest, RemovingBodiesFromInsideCallbacksIsSafe)
{
    reportBoth();
    // Replaces the fixture's handler, so begin is no longer logged. Removing the node takes the
    // box out of the world in the middle of a step, which must still produce one separate.
    listener->onContactBegin = [this](PhysicsContact&) {
        boxNode->removeFromParent();
        return true;
    };
    listener->onContactSeparate = [this](PhysicsContact& c) {
        log.push_back("separate");
        EXPECT_NE(c.getShapeA(), nullptr);
        floor->removeFromWorld();
    };
    frames(5);
    EXPECT_EQ(box->getWorld(), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "separate"), 1);
    EXPECT_EQ(log.back(), "separate");
    EXPECT_EQ(floor->getWorld(), nullptr);
    // Steps the world again after both bodies have left, so anything left over from the removed
    // contact would be touched here.
    frames(2);
}

TEST_F(PhysicsContactTest, DestroyingAWorldTellsItsSceneNothing)
{
    Scene* other = Scene::createWithPhysics();
    PhysicsBody* ground = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
    // The fixture's own floor and box keep their default masks and report nothing, so every log
    // entry comes from this second pair.
    PhysicsBody* crate = PhysicsBody::createBox(Size(10, 10));
    ground->setContactTestBitmask(-1);
    crate->setContactTestBitmask(-1);
    for (auto [body, y] : {std::pair{ground, 0.0f}, std::pair{crate, 5.5f}}) {
        Node* node = Node::create();
        node->setPhysicsBody(body);
        node->setPosition(0, y);
        other->addChild(node);
    }
    // This scene is not the running one, so its world is stepped by hand.
    for (int i = 0; i < 5; ++i)
        other->getPhysicsWorld()->update(1.0f / 60);
    ASSERT_FALSE(log.empty());
    log.clear();
    // Clearing the pool drops the last reference to the scene while its two bodies are still in
    // contact.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(log.empty()) << "no separate callback from a scene being destroyed";
}

TEST_F(PhysicsContactTest, FilteredListenersTestTheirPair)
{
    PhysicsShape* boxShape = box->getFirstShape();
    PhysicsShape* floorShape = floor->getFirstShape();
    PhysicsBody* stranger = PhysicsBody::createCircle(2);
    boxShape->setGroup(7);

    auto* bodies = EventListenerPhysicsContactWithBodies::create(floor, box);
    auto* shapes = EventListenerPhysicsContactWithShapes::create(boxShape, floorShape);
    auto* group = EventListenerPhysicsContactWithGroup::create(7);
    EXPECT_TRUE(bodies->hitTest(boxShape, floorShape));
    EXPECT_TRUE(bodies->hitTest(floorShape, boxShape));
    EXPECT_FALSE(bodies->hitTest(boxShape, stranger->getFirstShape()));
    EXPECT_TRUE(shapes->hitTest(floorShape, boxShape));
    EXPECT_FALSE(shapes->hitTest(floorShape, stranger->getFirstShape()));
    // One shape in group 7 is enough for a match: the box is in it and the floor is not. The next
    // pair has neither and fails.
    EXPECT_TRUE(group->hitTest(floorShape, boxShape));
    EXPECT_FALSE(group->hitTest(floorShape, stranger->getFirstShape()));

    // A listener without any callback is not available; a single one, even just separate, makes it
    // so. The clone must carry over both the callback and the pair of bodies.
    EXPECT_FALSE(bodies->checkAvailable());
    bodies->onContactSeparate = [](PhysicsContact&) {};
    EXPECT_TRUE(bodies->checkAvailable());
    EventListenerPhysicsContactWithBodies* copy = bodies->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->checkAvailable());
    EXPECT_TRUE(copy->hitTest(boxShape, floorShape));
}

} // namespace
} // namespace mica
