/*
 * Pins down the edge rules of Rect and Size. Borders belong to a rectangle, both for containing a
 * point and for touching another rectangle, while equals accepts only differences strictly below
 * FLT_EPSILON in each component. The table tests attach the case name to each failure, since the
 * assertion sits in a shared loop.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "core/math/Geometry.h"

namespace mica {
namespace {

struct ContainsCase {
    const char* name;
    Vec2 point;
    bool inside;
};

TEST(RectTest, ContainsPointIncludesTheBorder)
{
    const Rect r(0, 0, 10, 10);
    const ContainsCase cases[] = {
        {"centre", Vec2(5, 5), true},
        {"origin corner", Vec2(0, 0), true},
        {"far corner", Vec2(10, 10), true},
        {"right of", Vec2(10.001f, 5), false},
        {"below", Vec2(5, -0.001f), false},
        {"above", Vec2(5, 10.5f), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.containsPoint(c.point), c.inside) << c.name;
}

struct IntersectCase {
    const char* name;
    Rect other;
    bool intersects;
};

TEST(RectTest, IntersectsRectCountsTouchingEdges)
{
    // Both axes span 0 to 10, so a neighbour starting at exactly 10 still touches, and one
    // starting at 10.5 does not.
    const Rect r(0, 0, 10, 10);
    const IntersectCase cases[] = {
        {"overlap", Rect(5, 5, 10, 10), true},
        {"touching right edge", Rect(10, 0, 5, 5), true},
        {"touching top edge", Rect(0, 10, 5, 5), true},
        {"inside", Rect(2, 2, 1, 1), true},
        {"gap to the right", Rect(10.5f, 0, 5, 5), false},
        {"left of", Rect(-6, 0, 5, 5), false},
        {"above", Rect(0, 11, 5, 5), false},
        {"below", Rect(0, -6, 5, 5), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.intersectsRect(c.other), c.intersects) << c.name;
        // The relation is symmetric, so swapping the rectangles must not change the answer.
        EXPECT_EQ(c.other.intersectsRect(r), c.intersects) << c.name << " (swapped)";
    }
}

TEST(RectTest, EqualsAndAccessors)
{
    const Rect r(1, 2, 3, 4);
    EXPECT_EQ(r.getMinX(), 1);
    EXPECT_EQ(r.getMaxX(), 4);
    EXPECT_EQ(r.getMinY(), 2);
    EXPECT_EQ(r.getMaxY(), 6);
    EXPECT_TRUE(r.equals(r));
    // Half an epsilon passes with either sign, in origin and size alike; a full epsilon on the
    // next line already fails.
    EXPECT_TRUE(Rect::ZERO.equals(Rect(FLT_EPSILON / 2, 0, 0, -FLT_EPSILON / 2)));
    EXPECT_FALSE(Rect::ZERO.equals(Rect(0, 0, FLT_EPSILON, 0)));
    // One difference lies in the size and the next in the origin, so a comparison that skipped
    // either part would be caught.
    EXPECT_FALSE(r.equals(Rect(1, 2, 3, 4 + 1e-3f)));
    EXPECT_FALSE(r.equals(Rect(1 + 1e-3f, 2, 3, 4)));

    Rect s;
    EXPECT_TRUE(s.equals(Rect::ZERO));
    s.setRect(5, 6, 7, 8);
    EXPECT_EQ(s, Rect(Vec2(5, 6), Size(7, 8)));
}

TEST(SizeTest, ArithmeticAndEquals)
{
    EXPECT_EQ(Size(1, 2) + Size(3, 4), Size(4, 6));
    EXPECT_EQ(Size(3, 4) - Size(1, 1), Size(2, 3));
    EXPECT_EQ(Size(3, 4) * 2, Size(6, 8));
    EXPECT_TRUE(Size(0, 0).equals(Size(FLT_EPSILON / 2, -FLT_EPSILON / 2)));
    EXPECT_FALSE(Size(0, 0).equals(Size(0, FLT_EPSILON)));
    Size s;
    EXPECT_EQ(s, Size::ZERO);
    s.setSize(2, 3);
    EXPECT_EQ(s, Size(2, 3));
}

} // namespace
} // namespace mica
