#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/PoolManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/DrawNode.h"
#include "scene/Scene.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

// What a draw node holds in its triangle array, by colour: the vertex count and their bounds.
struct Drawn {
    int count{0};
    Vec2 min{1e9f, 1e9f};
    Vec2 max{-1e9f, -1e9f};
};
using ColourKey = std::tuple<int, int, int, int>;

ColourKey keyOf(const Color4F& c)
{
    const Color4B b(c);
    return {b.r, b.g, b.b, b.a};
}

std::map<ColourKey, Drawn> recorded(const DrawNode& node)
{
    std::map<ColourKey, Drawn> out;
    const DrawNodeVertex* v = node.getTriangleVertices();
    for (int i = 0; i < node.getTriangleVertexCount(); ++i) {
        Drawn& d = out[{v[i].colors.r, v[i].colors.g, v[i].colors.b, v[i].colors.a}];
        ++d.count;
        d.min = Vec2(std::min(d.min.x, v[i].vertices.x), std::min(d.min.y, v[i].vertices.y));
        d.max = Vec2(std::max(d.max.x, v[i].vertices.x), std::max(d.max.y, v[i].vertices.y));
    }
    return out;
}

const ColourKey kFill = keyOf(PhysicsDebugDraw::kShapeFillColor);
const ColourKey kOutline = keyOf(PhysicsDebugDraw::kShapeOutlineColor);
const ColourKey kLine = keyOf(PhysicsDebugDraw::kJointLineColor);
const ColourKey kDot = keyOf(PhysicsDebugDraw::kJointDotColor);

// What one colour of a case must show: its vertex count and, for a non-empty one, its bounds.
struct Expected {
    ColourKey colour;
    int count;
    Vec2 min;
    Vec2 max;
};

class PhysicsDebugDrawTest : public test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        physicsScene = Scene::createWithPhysics();
        ASSERT_NE(physicsScene, nullptr);
        world = physicsScene->getPhysicsWorld();
        world->setGravity(Vec2::ZERO);
    }

    Node* addNode(PhysicsBody* body, const Vec2& position, float rotation = 0)
    {
        Node* node = Node::create();
        node->setPhysicsBody(body);
        node->setPosition(position);
        node->setRotation(rotation);
        physicsScene->addChild(node);
        return node;
    }

    void frame() { world->update(1.0f / 60, false); }

    /// The scene's draw nodes (the drawer's, when it exists).
    std::vector<DrawNode*> drawNodes() const
    {
        std::vector<DrawNode*> out;
        for (Node* child : physicsScene->getChildren()) {
            if (auto* node = dynamic_cast<DrawNode*>(child))
                out.push_back(node);
        }
        return out;
    }
    DrawNode* drawNode() const
    {
        const std::vector<DrawNode*> nodes = drawNodes();
        EXPECT_EQ(nodes.size(), 1u);
        return nodes.empty() ? nullptr : nodes.front();
    }

    void expectDrawn(const std::string& name, const std::vector<Expected>& expected)
    {
        SCOPED_TRACE(name);
        DrawNode* node = drawNode();
        ASSERT_NE(node, nullptr);
        std::map<ColourKey, Drawn> drawn = recorded(*node);
        int total = 0;
        for (const Expected& e : expected) {
            const Drawn& d = drawn[e.colour];
            total += e.count;
            EXPECT_EQ(d.count, e.count) << "colour " << std::get<0>(e.colour) << "," << std::get<1>(e.colour) << ","
                                        << std::get<2>(e.colour) << "," << std::get<3>(e.colour);
            if (e.count == 0 || d.count == 0)
                continue;
            EXPECT_NEAR(d.min.x, e.min.x, 0.01f);
            EXPECT_NEAR(d.min.y, e.min.y, 0.01f);
            EXPECT_NEAR(d.max.x, e.max.x, 0.01f);
            EXPECT_NEAR(d.max.y, e.max.y, 0.01f);
        }
        EXPECT_EQ(node->getTriangleVertexCount(), total) << "nothing drawn in another colour";
        EXPECT_EQ(node->getLineVertexCount() + node->getPointVertexCount(), 0);
    }

    Scene* physicsScene{nullptr};
    PhysicsWorld* world{nullptr};
};

// A polygon of n points: 3(n - 2) fill vertices and an outline band of 6n; a segment 18; a dot 6.
TEST_F(PhysicsDebugDrawTest, EachShapeKindIsDrawnWherePlaced)
{
    const Vec2 diamond[4] = {Vec2(-10, 0), Vec2(0, -10), Vec2(10, 0), Vec2(0, 10)};
    const Vec2 chain[3] = {Vec2(0, 0), Vec2(20, 0), Vec2(20, 20)};
    // A polygon's outline band is mitred: at a corner of the twelve-point circle it reaches 1 / cos 15° out.
    const float miter12 = 1.0f / std::cos(static_cast<float>(M_PI) / 12);
    struct Case {
        std::string name;
        std::function<void()> build;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"box", [&] { addNode(PhysicsBody::createBox(Size(20, 10)), Vec2(30, 40)); },
         {{kFill, 6, Vec2(20, 35), Vec2(40, 45)}, {kOutline, 24, Vec2(19, 34), Vec2(41, 46)}}},
        {"box turned a quarter", [&] { addNode(PhysicsBody::createBox(Size(20, 10)), Vec2(30, 40), 90); },
         {{kFill, 6, Vec2(25, 30), Vec2(35, 50)}, {kOutline, 24, Vec2(24, 29), Vec2(36, 51)}}},
        {"polygon", [&] { addNode(PhysicsBody::createPolygon(diamond, 4), Vec2(50, 50)); },
         {{kFill, 6, Vec2(40, 40), Vec2(60, 60)}, {kOutline, 24, Vec2(40 - std::sqrt(2.0f), 40 - std::sqrt(2.0f)),
                                                   Vec2(60 + std::sqrt(2.0f), 60 + std::sqrt(2.0f))}}},
        // Twelve points from angle 0: the bounds are the centre plus or minus the radius. The
        // offset is added unturned although the body is turned.
        {"circle with an offset on a turned body",
         [&] { addNode(PhysicsBody::createCircle(10, PHYSICSBODY_MATERIAL_DEFAULT, Vec2(5, 0)), Vec2(50, 50), 90); },
         {{kFill, 30, Vec2(45, 40), Vec2(65, 60)},
          {kOutline, 72, Vec2(45 - miter12, 40 - miter12), Vec2(65 + miter12, 60 + miter12)}}},
        {"edge segment of border 2",
         [&] { addNode(PhysicsBody::createEdgeSegment(Vec2(0, 0), Vec2(40, 0), PHYSICSBODY_MATERIAL_DEFAULT, 2), Vec2(10, 60)); },
         {{kOutline, 18, Vec2(8, 58), Vec2(52, 62)}}},
        {"edge chain of border 0 drawn 1 thick",
         [&] { addNode(PhysicsBody::createEdgeChain(chain, 3, PHYSICSBODY_MATERIAL_DEFAULT, 0), Vec2(10, 10)); },
         {{kOutline, 36, Vec2(9, 9), Vec2(31, 31)}}},
        // The closing segment runs diagonally: its square caps reach the radius times √2 out.
        {"edge polygon", [&] { addNode(PhysicsBody::createEdgePolygon(chain, 3), Vec2(10, 10)); },
         {{kOutline, 54, Vec2(10 - std::sqrt(2.0f), 10 - std::sqrt(2.0f)), Vec2(30 + std::sqrt(2.0f), 30 + std::sqrt(2.0f))}}},
        {"edge box", [&] { addNode(PhysicsBody::createEdgeBox(Size(20, 10)), Vec2(30, 40)); },
         {{kOutline, 72, Vec2(19, 34), Vec2(41, 46)}}},
        {"disabled body",
         [&] {
             Node* on = addNode(PhysicsBody::createBox(Size(20, 10)), Vec2(30, 40));
             addNode(PhysicsBody::createBox(Size(4, 4)), Vec2(5, 5))->getPhysicsBody()->setEnable(false);
             (void)on;
         },
         {{kFill, 6, Vec2(20, 35), Vec2(40, 45)}, {kOutline, 24, Vec2(19, 34), Vec2(41, 46)}}},
    };
    for (const Case& c : cases) {
        physicsScene = Scene::createWithPhysics();
        world = physicsScene->getPhysicsWorld();
        world->setGravity(Vec2::ZERO);
        world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
        c.build();
        frame();
        expectDrawn(c.name, c.expected);
    }
}

TEST_F(PhysicsDebugDrawTest, JointsShowTheirAnchorsAndDistanceLines)
{
    struct Case {
        std::string name;
        std::function<PhysicsJoint*(PhysicsBody* a, PhysicsBody* b)> make;
        std::vector<Expected> expected;
    };
    // Body A at (20, 30), body B at (60, 30); the anchors are 2 above each body's centre.
    const Vec2 up(0, 2);
    const std::vector<Expected> distanceLine = {{kLine, 18, Vec2(19, 31), Vec2(61, 33)},
                                                {kDot, 12, Vec2(18, 30), Vec2(62, 34)}};
    const std::vector<Case> cases = {
        {"spring", [&](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointSpring::construct(a, b, up, up, 10, 1); },
         distanceLine},
        {"limit", [&](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointLimit::construct(a, b, up, up); },
         distanceLine},
        {"distance", [&](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointDistance::construct(a, b, up, up); },
         distanceLine},
        {"pin: two dots at the pivot",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointPin::construct(a, b, Vec2(40, 30)); },
         {{kLine, 0, {}, {}}, {kDot, 12, Vec2(38, 28), Vec2(42, 32)}}},
        {"fixed: its pivot dots only",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointFixed::construct(a, b, Vec2(40, 30)); },
         {{kLine, 0, {}, {}}, {kDot, 12, Vec2(38, 28), Vec2(42, 32)}}},
        {"groove: the groove on A, a dot on B",
         [](PhysicsBody* a, PhysicsBody* b) {
             return PhysicsJointGroove::construct(a, b, Vec2(0, -10), Vec2(0, 10), Vec2(0, 0));
         },
         {{kLine, 18, Vec2(19, 19), Vec2(21, 41)}, {kDot, 6, Vec2(58, 28), Vec2(62, 32)}}},
        {"gear: nothing", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointGear::construct(a, b, 0, 1); }, {}},
        {"rotary spring: nothing",
         [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointRotarySpring::construct(a, b, 10, 1); }, {}},
        {"motor: nothing", [](PhysicsBody* a, PhysicsBody* b) { return PhysicsJointMotor::construct(a, b, 0); }, {}},
    };
    for (const Case& c : cases) {
        physicsScene = Scene::createWithPhysics();
        world = physicsScene->getPhysicsWorld();
        world->setGravity(Vec2::ZERO);
        world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_JOINT);
        PhysicsBody* a = PhysicsBody::createCircle(1);
        PhysicsBody* b = PhysicsBody::createCircle(1);
        addNode(a, Vec2(20, 30));
        addNode(b, Vec2(60, 30));
        PhysicsJoint* joint = c.make(a, b);
        ASSERT_NE(joint, nullptr) << c.name;
        world->addJoint(joint);
        frame();
        expectDrawn(c.name, c.expected);
    }
}

TEST_F(PhysicsDebugDrawTest, TheMaskChoosesWhatIsDrawnAndEachFrameStartsAfresh)
{
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    EXPECT_TRUE(drawNodes().empty()) << "made at the first frame drawn";
    PhysicsBody* a = PhysicsBody::createBox(Size(4, 4));
    PhysicsBody* b = PhysicsBody::createBox(Size(4, 4));
    Node* nodeA = addNode(a, Vec2(20, 30));
    Node* nodeB = addNode(b, Vec2(60, 30));
    world->addJoint(PhysicsJointSpring::construct(a, b, Vec2::ZERO, Vec2::ZERO, 10, 1));
    frame();
    expectDrawn("shapes only", {{kFill, 12, Vec2(18, 28), Vec2(62, 32)}, {kOutline, 48, Vec2(17, 27), Vec2(63, 33)}});
    frame();
    expectDrawn("redrawn, not added to", {{kFill, 12, Vec2(18, 28), Vec2(62, 32)}, {kOutline, 48, Vec2(17, 27), Vec2(63, 33)}});

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_JOINT | PhysicsWorld::DEBUGDRAW_CONTACT);
    frame();
    expectDrawn("joints only", {{kLine, 18, Vec2(19, 29), Vec2(61, 31)}, {kDot, 12, Vec2(18, 28), Vec2(62, 32)}});

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    frame();
    DrawNode* node = drawNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getTriangleVertexCount(), 12 + 48 + 18 + 12);

    // The last body gone: the drawing stays as it was.
    nodeA->removeFromParent();
    nodeB->removeFromParent();
    ASSERT_TRUE(world->getAllBodies().empty());
    frame();
    EXPECT_EQ(node->getTriangleVertexCount(), 12 + 48 + 18 + 12);

    // Mask 0 takes the node out of the scene; a new mask makes a new one at the next frame.
    node->retain();
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_EQ(node->getParent(), nullptr);
    node->release();
    EXPECT_TRUE(drawNodes().empty());
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    addNode(PhysicsBody::createBox(Size(4, 4)), Vec2(10, 10));
    frame();
    ASSERT_EQ(drawNodes().size(), 1u);
}

// A script that empties the scene also removes the drawer's node; the next frames must not draw
// into a freed node, and destroying the world afterwards must not touch it either.
TEST_F(PhysicsDebugDrawTest, EmptyingTheSceneLeavesTheDrawerSafe)
{
    physicsScene->retain();
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    addNode(PhysicsBody::createBox(Size(4, 4)), Vec2(10, 10));
    frame();
    ASSERT_EQ(drawNodes().size(), 1u);
    physicsScene->removeAllChildren();
    PoolManager::getInstance()->getCurrentPool()->clear();
    addNode(PhysicsBody::createBox(Size(4, 4)), Vec2(10, 10));
    frame();
    frame();
    EXPECT_TRUE(drawNodes().empty());
    // The scene and its world go now (the fixture's leak check sees the node freed).
    physicsScene->release();
}

TEST_F(PhysicsDebugDrawTest, StackOfBoxesWithASpringAfterSixtyFixedSteps)
{
    world->setGravity(Vec2(0, -98));
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    addNode(PhysicsBody::createEdgeSegment(Vec2(-30, 0), Vec2(30, 0)), Vec2(32, 4));
    PhysicsBody* top = nullptr;
    for (int i = 0; i < 3; ++i) {
        top = PhysicsBody::createBox(Size(12, 12), PhysicsMaterial(1, 0, 0.8f));
        addNode(top, Vec2(24, 11.5f + 13 * static_cast<float>(i)));
    }
    PhysicsBody* hook = PhysicsBody::create();
    hook->setDynamic(false);
    addNode(hook, Vec2(48, 58));
    world->addJoint(PhysicsJointSpring::construct(top, hook, Vec2(6, 6), Vec2::ZERO, 40, 2));
    for (int i = 0; i < 60; ++i)
        frame();

    const auto draw = [&] {
        clearFrame();
        renderNode(physicsScene);
    };
    // Antialiased edges of the dots and bands may move a little with the libm of the machine.
    EXPECT_TRUE(test::renderedFrameMatchesGolden("physics/gl/goldens/debug_draw_stack.png", kViewSize, kViewSize, 1,
                                                 draw, {3, 0.02}));
}

} // namespace
} // namespace mica
