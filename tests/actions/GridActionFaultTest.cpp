/*
 * Checks how grid actions behave when they cannot do their work: a range that is too small, a
 * target that is no grid node, and a grid node without a view. Bad ranges are rejected in create,
 * which returns null. In the other two cases the test calls startWithTarget and update itself,
 * without the action manager, and then looks for a node or grid left as it was.
 */
#include <gtest/gtest.h>

#include "actions/ActionGrid3D.h"
#include "actions/ActionTiledGrid.h"
#include "scene/NodeGrid.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

class GridActionFaultTest : public test::RunningSceneFixture {};

TEST_F(GridActionFaultTest, ShakyEffectsRefuseARangeBelowOne)
{
    for (int range : {0, -1, -100}) {
        SCOPED_TRACE(range);
        EXPECT_EQ(Shaky3D::create(1, Size(2, 2), range, true), nullptr);
        EXPECT_EQ(ShakyTiles3D::create(1, Size(2, 2), range, true), nullptr);
        EXPECT_EQ(ShatteredTiles3D::create(1, Size(2, 2), range, true), nullptr);
    }
    // One is the smallest accepted range, so the refusals above come from the range and not from
    // the other arguments.
    EXPECT_NE(Shaky3D::create(1, Size(2, 2), 1, true), nullptr);
}

// Every grid action, StopGrid and ReuseGrid on a node that is not a grid node: time passes,
// nothing is touched, nothing crashes.
TEST_F(GridActionFaultTest, OnAPlainNodeGridActionsChangeNothing)
{
    Node* node = Node::create();
    node->setPosition(Vec2(5, 6));
    scene->addChild(node);
    const Size size(3, 3);
    FiniteTimeAction* const actions[] = {
        Waves3D::create(1, size, 1, 5),
        FlipX3D::create(1),
        FlipY3D::create(1),
        Lens3D::create(1, size, Vec2(1, 1), 5),
        Ripple3D::create(1, size, Vec2(1, 1), 5, 1, 5),
        Shaky3D::create(1, size, 2, true),
        Liquid::create(1, size, 1, 5),
        Waves::create(1, size, 1, 5, true, true),
        Twirl::create(1, size, Vec2(1, 1), 1, 5),
        PageTurn3D::create(1, size),
        ShakyTiles3D::create(1, size, 2, true),
        ShatteredTiles3D::create(1, size, 2, true),
        ShuffleTiles::create(1, size, 3),
        FadeOutTRTiles::create(1, size),
        FadeOutBLTiles::create(1, size),
        FadeOutUpTiles::create(1, size),
        FadeOutDownTiles::create(1, size),
        TurnOffTiles::create(1, size),
        WavesTiles3D::create(1, size, 1, 5),
        JumpTiles3D::create(1, size, 1, 5),
        SplitRows::create(1, 3),
        SplitCols::create(1, 3),
        StopGrid::create(),
        ReuseGrid::create(2),
    };
    for (FiniteTimeAction* action : actions) {
        // A null action must end the test here, because typeid on a dereferenced null pointer
        // throws. With a real object it yields the dynamic class, so a failure names the action at
        // fault.
        ASSERT_NE(action, nullptr);
        SCOPED_TRACE(typeid(*action).name());
        action->startWithTarget(node);
        action->update(0.5f);
        action->update(1);
        action->stop();
        EXPECT_EQ(node->getPosition(), Vec2(5, 6));
    }
}

TEST_F(GridActionFaultTest, WithoutAWindowAGridNodeKeepsDrawingPlainly)
{
    // No view: no window-sized texture can be made, so no grid is attached.
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    Waves3D* waves = Waves3D::create(1, Size(2, 2), 1, 5);
    waves->startWithTarget(node);
    // The start attached no grid, and the update must get through without one.
    waves->update(0.5f);
    EXPECT_EQ(node->getGrid(), nullptr);
}

} // namespace
} // namespace mica
