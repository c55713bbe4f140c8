/*
 * Drives the spline actions by hand, calling startWithTarget and then update with chosen progress
 * values, and compares the node's position with points worked out in advance. The first test
 * covers PointArray, the list of control points these actions take. The To actions read the points
 * as absolute positions, the By actions as offsets from where the node stood at the start, which
 * is why their reverses differ.
 */
#include <gtest/gtest.h>

#include <vector>

#include "actions/CardinalSpline.h"
#include "actions/MoveBy.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// The 10 passed to create adds no points, so an empty list yields an array with count 0.
PointArray* points(std::initializer_list<Vec2> list)
{
    PointArray* array = PointArray::create(10);
    for (const Vec2& p : list)
        array->addControlPoint(p);
    return array;
}

std::vector<Vec2> contents(const PointArray* array)
{
    std::vector<Vec2> out;
    for (ssize_t i = 0; i < array->count(); ++i)
        out.push_back(array->getControlPointAtIndex(i));
    return out;
}

// The tolerance absorbs float rounding in the spline arithmetic.
void expectAt(const Node* node, const Vec2& expected)
{
    EXPECT_NEAR(node->getPosition().x, expected.x, 1e-3f);
    EXPECT_NEAR(node->getPosition().y, expected.y, 1e-3f);
}

class SplineActionTest : public test::RunningSceneFixture {
protected:
    Node* runningNode(const Vec2& at = Vec2())
    {
        Node* node = Node::create();
        node->setPosition(at);
        scene->addChild(node);
        return node;
    }
};

TEST_F(SplineActionTest, PointArrayEditsAndClampedReads)
{
    PointArray* array = PointArray::create(10);
    EXPECT_EQ(array->count(), 0);
    EXPECT_EQ(array->getControlPointAtIndex(0), Vec2()) << "an empty array reads as the origin";

    array->addControlPoint(Vec2(1, 1));
    array->addControlPoint(Vec2(3, 3));
    Vec2 middle(2, 2);
    array->insertControlPoint(middle, 1);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{{1, 1}, {2, 2}, {3, 3}}));
    // Reads clamp an index to the nearest end, whereas replace and remove ignore one outside the
    // array.
    EXPECT_EQ(array->getControlPointAtIndex(-5), Vec2(1, 1));
    EXPECT_EQ(array->getControlPointAtIndex(99), Vec2(3, 3));

    Vec2 replacement(9, 9);
    array->replaceControlPoint(replacement, 2);
    array->replaceControlPoint(replacement, 3);  // outside: ignored
    array->replaceControlPoint(replacement, -1); // outside: ignored
    array->removeControlPointAtIndex(7);         // outside: ignored
    array->removeControlPointAtIndex(0);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{{2, 2}, {9, 9}}));
    array->insertControlPoint(replacement, 50); // clamped to the end
    EXPECT_EQ(contents(array), (std::vector<Vec2>{{2, 2}, {9, 9}, {9, 9}}));

    PointArray* reversed = array->reverse();
    EXPECT_EQ(contents(reversed), (std::vector<Vec2>{{9, 9}, {9, 9}, {2, 2}}));
    PointArray* copy = array->clone();
    Vec2 changed(0, 0);
    copy->replaceControlPoint(changed, 0);
    EXPECT_EQ(array->getControlPointAtIndex(0), Vec2(2, 2)) << "a clone holds its own points";

    // The array takes over the vector and the heap points in it, so the test deletes neither.
    auto* taken = new std::vector<Vec2*>{new Vec2(5, 5)};
    array->setControlPoints(taken);
    EXPECT_EQ(contents(array), (std::vector<Vec2>{{5, 5}}));
}

TEST_F(SplineActionTest, CatmullRomPassesThroughItsControlPoints)
{
    // The start position lies off the curve, so update(0) must move the node to the first point.
    Node* node = runningNode(Vec2(7, 7));
    CatmullRomTo* spline = CatmullRomTo::create(2, points({{0, 0}, {100, 0}, {100, 100}}));
    ASSERT_NE(spline, nullptr);
    spline->startWithTarget(node);
    // Three points make two segments of equal time, so the middle one is reached at 0.5.
    const struct {
        float t;
        Vec2 at;
    } cases[] = {{0.0f, {0, 0}}, {0.5f, {100, 0}}, {1.0f, {100, 100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        spline->update(c.t);
        expectAt(node, c.at);
    }
    // Between the points the curve leaves the straight line (tension below 1).
    spline->update(0.25f);
    EXPECT_GT(node->getPosition().x, 0.0f);
    // The tangent at (100, 0) already leans towards (100, 100), so the curve must arrive there
    // rising, which takes it below y = 0 first.
    EXPECT_LT(node->getPosition().y, 0.0f) << "it swings out before turning up";
}

TEST_F(SplineActionTest, ByIsRelativeToTheStartAndItsReverseRetracesThePath)
{
    Node* node = runningNode(Vec2(50, 50));
    CardinalSplineBy* by = CardinalSplineBy::create(1, points({{0, 0}, {20, 10}, {40, 0}}), 0.2f);
    ASSERT_NE(by, nullptr);
    by->startWithTarget(node);
    by->update(0);
    expectAt(node, Vec2(50, 50));
    by->update(0.5f);
    expectAt(node, Vec2(70, 60));
    by->update(1);
    expectAt(node, Vec2(90, 50));

    // (0, 0), a, b reverses to (0, 0), a − b, −b.
    CardinalSplineBy* back = by->reverse();
    ASSERT_NE(back, nullptr);
    // With a = (20, 10) and b = (40, 0), a − b is (-20, 10) and −b is (-40, 0). Started from (90,
    // 50), the middle offset leads back through (70, 60).
    EXPECT_EQ(contents(back->getPoints()), (std::vector<Vec2>{{0, 0}, {-20, 10}, {-40, 0}}));
    back->startWithTarget(node);
    back->update(0.5f);
    expectAt(node, Vec2(70, 60));
    back->update(1);
    expectAt(node, Vec2(50, 50));

    CatmullRomBy* rom = CatmullRomBy::create(1, points({{0, 0}, {20, 10}, {40, 0}}));
    CatmullRomBy* romBack = rom->reverse();
    ASSERT_NE(romBack, nullptr);
    EXPECT_EQ(contents(romBack->getPoints()), (std::vector<Vec2>{{0, 0}, {-20, 10}, {-40, 0}}));
    CatmullRomTo* to = CatmullRomTo::create(1, points({{0, 0}, {20, 10}}));
    // A To action reverses by listing the same points backwards, since they do not depend on the
    // start.
    EXPECT_EQ(contents(to->reverse()->getPoints()), (std::vector<Vec2>{{20, 10}, {0, 0}}));
    EXPECT_EQ(contents(to->clone()->getPoints()), (std::vector<Vec2>{{0, 0}, {20, 10}}));
}

TEST_F(SplineActionTest, AnotherMoverShiftsThePathForTheRestOfTheAction)
{
    Node* node = runningNode();
    CatmullRomTo* spline = CatmullRomTo::create(2, points({{0, 0}, {100, 0}, {100, 100}}));
    spline->startWithTarget(node);
    spline->update(0.2f);
    // The spline has to notice that the node is not where its last update left it and carry the
    // difference of (10, 0) into the rest of the path: (100, 0) becomes (110, 0). The update
    // before the move gives it a position to compare with.
    node->setPosition(node->getPosition() + Vec2(10, 0)); // another action's move
    spline->update(0.5f);
    expectAt(node, Vec2(110, 0));
    spline->update(1);
    expectAt(node, Vec2(110, 100));
}

TEST_F(SplineActionTest, FewerThanTwoPointsFailCleanly)
{
    EXPECT_EQ(CardinalSplineTo::create(1, nullptr, 0), nullptr);
    EXPECT_EQ(CardinalSplineTo::create(1, points({}), 0), nullptr);
    EXPECT_EQ(CatmullRomTo::create(1, points({{5, 5}})), nullptr);
    EXPECT_EQ(CatmullRomBy::create(1, points({{5, 5}})), nullptr);
    EXPECT_EQ(CardinalSplineBy::create(1, points({{5, 5}}), 0.5f), nullptr);

    // An array that loses its points after creation leaves the node where it stands.
    Node* node = runningNode(Vec2(3, 4));
    PointArray* array = points({{0, 0}, {10, 10}});
    CatmullRomTo* spline = CatmullRomTo::create(1, array);
    ASSERT_NE(spline, nullptr);
    // The action works on this same array, not a copy. The higher index goes first: after removing
    // 0, index 1 would be out of range and ignored, leaving one point behind.
    array->removeControlPointAtIndex(1);
    array->removeControlPointAtIndex(0);
    spline->startWithTarget(node);
    spline->update(0.5f);
    spline->update(1);
    expectAt(node, Vec2(3, 4));
}

} // namespace
} // namespace mica
