/*
 * Runs Follow on a layer inside a running scene, ticks the scheduler by a sixtieth of a second and
 * reads back the layer's position or its count of running actions. The scene holds the layer and
 * the layer holds the hero, so shifting the layer moves the hero on the screen. The expected
 * positions depend on the 480 by 320 design resolution chosen in SetUp.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/Follow.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

class FollowTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        test::RunningSceneFixture::SetUp();
        director->onDesignResolutionChanged(Size(480, 320));
        layer = Node::create();
        hero = Node::create();
        layer->addChild(hero);
        scene->addChild(layer);
    }
    void frame() { director->getScheduler()->update(1.0f / 60); }

    Node* layer{nullptr};
    Node* hero{nullptr};
};

TEST_F(FollowTest, KeepsTheFollowedNodeCentredWithinTheWorld)
{
    struct Case {
        const char* name;
        Rect world;
        Vec2 hero;
        Vec2 layer;
    };
    // Half the screen is (240, 160), and the layer goes to that minus the hero. For the hero at
    // (1990, 990) this gives (-1750, -830), limited to 480 - 2000 = -1520 and 320 - 1000 = -680. A
    // world 200 wide is placed at (480 - 200) / 2 = 140 instead.
    const std::vector<Case> cases = {
        {"no limits", Rect::ZERO, Vec2(1000, -50), Vec2(240 - 1000, 160 + 50)},
        {"inside the limits", Rect(0, 0, 2000, 1000), Vec2(1000, 500), Vec2(-760, -340)},
        {"clamped at the left and bottom edges", Rect(0, 0, 2000, 1000), Vec2(10, 10), Vec2(0, 0)},
        {"clamped at the right and top edges", Rect(0, 0, 2000, 1000), Vec2(1990, 990), Vec2(-1520, -680)},
        {"world narrower than the screen is centred", Rect(0, 0, 200, 1000), Vec2(150, 500), Vec2(140, -340)},
    };
    for (const Case& c : cases) {
        // The layer is shared by the cases, so an earlier Follow would still be moving it.
        layer->stopAllActions();
        layer->setPosition(Vec2::ZERO);
        hero->setPosition(c.hero);
        Follow* follow = Follow::create(hero, c.world);
        EXPECT_EQ(follow->isBoundarySet(), !c.world.equals(Rect::ZERO)) << c.name;
        layer->runAction(follow);
        frame();
        EXPECT_EQ(layer->getPosition(), c.layer) << c.name;
    }
}

TEST_F(FollowTest, WorldTheSizeOfTheScreenNeverMoves)
{
    layer->setPosition(5, 5);
    hero->setPosition(400, 300);
    layer->runAction(Follow::create(hero, Rect(0, 0, 480, 320)));
    frame();
    EXPECT_EQ(layer->getPosition(), Vec2(5, 5));
}

TEST_F(FollowTest, EndsWhenTheFollowedNodeLeavesTheStage)
{
    Node* other = Node::create();
    scene->addChild(other);
    Follow* follow = Follow::create(other);
    layer->runAction(follow);
    frame();
    EXPECT_FALSE(follow->isDone());
    EXPECT_EQ(layer->getNumberOfRunningActions(), 1);
    other->removeFromParent();
    frame();
    EXPECT_EQ(layer->getNumberOfRunningActions(), 0);

    // With no node to follow, the action is done before it starts.
    Follow* empty = Follow::create(nullptr);
    EXPECT_TRUE(empty->isDone());
    layer->runAction(empty);
    frame();
    EXPECT_EQ(layer->getNumberOfRunningActions(), 0);

    Follow* copy = Follow::create(hero, Rect(0, 0, 10, 10))->clone();
    EXPECT_EQ(copy->getFollowedNode(), hero);
    EXPECT_TRUE(copy->isBoundarySet());
}

} // namespace
} // namespace mica
