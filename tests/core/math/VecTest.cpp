/*
 * Checks Vec2 and Vec3 at the points where float arithmetic or shared storage can go wrong:
 * lengths that underflow, comparison at the epsilon, line intersection without a solution, and
 * cross products written over an operand. Tables hold the cases for normalisation and
 * intersection; the rest use small vectors with results that can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace mica {
namespace {

struct Normalize2Case {
    const char* name;
    Vec2 in;
    Vec2 expected;
};

TEST(Vec2Test, NormalizeTable)
{
    // Squaring 1e-38 gives 0 in float, so that vector is left as it is. Squaring 1e-18 gives
    // 1e-36, which is still representable, so the vector is scaled to length 1.
    const Normalize2Case cases[] = {
        {"zero stays zero", Vec2(0, 0), Vec2(0, 0)},
        {"unit stays", Vec2(0, -1), Vec2(0, -1)},
        {"3-4-5", Vec2(3, 4), Vec2(0.6f, 0.8f)},
        {"squared length underflows: below tolerance", Vec2(1e-38f, 0), Vec2(1e-38f, 0)},
        {"tiny but above tolerance", Vec2(1e-18f, 0), Vec2(1, 0)},
    };
    for (const auto& c : cases) {
        Vec2 v = c.in;
        v.normalize();
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.name;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.name;
        const Vec2 copy = c.in.getNormalized();
        EXPECT_EQ(copy, v) << c.name;
    }
}

TEST(Vec2Test, NormalizeKeepsExactUnitLengthBitForBit)
{
    // Squared length rounds to exactly 1 in float, but 1/sqrt would still perturb the bits.
    Vec2 v(0.6f, 0.8f);
    const float n = v.x * v.x + v.y * v.y;
    // The check has a meaning only where the sum rounds to exactly 1, which depends on how the
    // platform evaluates it.
    if (n != 1.0f)
        GTEST_SKIP() << "platform rounding differs";
    const Vec2 before = v;
    v.normalize();
    EXPECT_EQ(std::memcmp(&v, &before, sizeof(v)), 0);
}

TEST(Vec2Test, EqualsIsStrictlyWithinFloatEpsilon)
{
    EXPECT_TRUE(Vec2(1, 2).equals(Vec2(1, 2)));
    EXPECT_TRUE(Vec2(0, 0).equals(Vec2(FLT_EPSILON / 2, -FLT_EPSILON / 2)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(FLT_EPSILON, 0)));
    EXPECT_FALSE(Vec2(0, 0).equals(Vec2(0, -FLT_EPSILON)));
}

TEST(Vec2Test, RotateByAngleIsCounterClockwiseAboutPivot)
{
    // Relative to the pivot the point is (1, 0); a quarter turn makes it (0, 1), and adding the
    // pivot back gives (1, 2).
    const Vec2 r = Vec2(2, 1).rotateByAngle(Vec2(1, 1), static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.y, 2.0f, 1e-6f);
    const Vec2 self(2, 1);
    (void)self.rotateByAngle(Vec2::ZERO, 1.0f);
    EXPECT_EQ(self, Vec2(2, 1));
}

// s and t are the positions of the crossing along AB and CD, where 0 is the first point and 1 the
// second.
struct LineCase {
    const char* name;
    Vec2 a, b, c, d;
    bool hit;
    float s, t;
};

TEST(Vec2Test, IsLineIntersectTable)
{
    // The lines count as endless. In the last case they meet at (3, 0), which is a + 3·(b − a) and
    // c − 1·(d − c), so a caller interested in segments must also check that s and t lie between 0
    // and 1.
    const LineCase cases[] = {
        {"A equals B", Vec2(1, 1), Vec2(1, 1), Vec2(0, 0), Vec2(1, 0), false, 0, 0},
        {"C equals D", Vec2(0, 0), Vec2(1, 0), Vec2(2, 2), Vec2(2, 2), false, 0, 0},
        {"parallel", Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(1, 1), false, 0, 0},
        {"overlapping", Vec2(0, 0), Vec2(1, 0), Vec2(2, 0), Vec2(3, 0), false, 0, 0},
        {"cross inside", Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1), true, 0.5f, 0.5f},
        {"cross outside both", Vec2(0, 0), Vec2(1, 0), Vec2(3, 1), Vec2(3, 2), true, 3.0f, -1.0f},
    };
    for (const auto& c : cases) {
        // Marker values show that s and t stay untouched when there is no single crossing point.
        float s = 99.0f, t = 99.0f;
        EXPECT_EQ(Vec2::isLineIntersect(c.a, c.b, c.c, c.d, &s, &t), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(s, c.s) << c.name;
            EXPECT_FLOAT_EQ(t, c.t) << c.name;
        } else {
            EXPECT_EQ(s, 99.0f) << c.name;
            EXPECT_EQ(t, 99.0f) << c.name;
        }
    }
    // Both output pointers may be left out.
    EXPECT_TRUE(Vec2::isLineIntersect(Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1)));
}

TEST(Vec2Test, Constants)
{
    EXPECT_EQ(Vec2::ZERO, Vec2(0, 0));
    EXPECT_EQ(Vec2::ANCHOR_BOTTOM_LEFT, Vec2(0, 0));
    EXPECT_EQ(Vec2::ANCHOR_MIDDLE, Vec2(0.5f, 0.5f));
    EXPECT_EQ(Vec2::ANCHOR_TOP_LEFT, Vec2(0, 1));
}

TEST(Vec3Test, CrossAllowsDestinationAliasingAnInput)
{
    const Vec3 x(1, 0, 0), y(0, 1, 0);
    Vec3 a = x;
    Vec3::cross(a, y, &a);
    EXPECT_EQ(a, Vec3(0, 0, 1));
    Vec3 b = y;
    Vec3::cross(x, b, &b);
    EXPECT_EQ(b, Vec3(0, 0, 1));
    Vec3 c = y;
    // The member form computes this × argument, and y × x is −z.
    c.cross(x);
    EXPECT_EQ(c, Vec3(0, 0, -1));
}

TEST(Vec3Test, NormalizeAndArithmetic)
{
    Vec3 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vec3::ZERO);
    Vec3 v(0, 3, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    Vec3 d;
    Vec3::subtract(Vec3(5, 5, 5), Vec3(1, 2, 3), &d);
    EXPECT_EQ(d, Vec3(4, 3, 2));
    EXPECT_FLOAT_EQ(Vec3::dot(Vec3(1, 2, 3), Vec3(4, 5, 6)), 32.0f);
    const float arr[3] = {7, 8, 9};
    Vec3 s;
    s.set(arr);
    EXPECT_EQ(s, Vec3(7, 8, 9));
    EXPECT_EQ(Vec3::ONE, Vec3(1, 1, 1));
}

} // namespace
} // namespace mica
