/*
 * Checks quaternion constants, normalisation and slerp, whose fast approximation is held to three
 * standards: exact end points, unit length, and closeness to a trigonometric reference. axisAngle
 * builds the inputs, referenceSlerp the expected values, and lengthOf measures the drift from unit
 * length. Since q and −q describe the same rotation, the comparison with the reference lines up
 * the signs first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/Quaternion.h"

namespace mica {
namespace {

float lengthOf(const Quaternion& q)
{
    return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
}

// The axis must have length 1, or the result is not a unit quaternion. The half angle goes into
// the sine and cosine.
Quaternion axisAngle(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle / 2);
    return Quaternion(ax * s, ay * s, az * s, std::cos(angle / 2));
}

// Textbook spherical interpolation, for comparison with the fast approximation.
Quaternion referenceSlerp(const Quaternion& a, Quaternion b, float t)
{
    double cosTheta = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A negative dot product means the long way round. Negating b keeps its rotation but selects
    // the shorter arc.
    if (cosTheta < 0) {
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
        cosTheta = -cosTheta;
    }
    // Rounding can lift the dot product slightly above 1, where acos gives NaN. The inputs must
    // still differ, because the weights below divide by sin(theta).
    const double theta = std::acos(std::min(1.0, cosTheta));
    const double wa = std::sin((1 - t) * theta) / std::sin(theta);
    const double wb = std::sin(t * theta) / std::sin(theta);
    return Quaternion(static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y),
                      static_cast<float>(wa * a.z + wb * b.z), static_cast<float>(wa * a.w + wb * b.w));
}

TEST(QuaternionTest, DefaultsAndConstants)
{
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_TRUE(Quaternion::ZERO.isZero());
    EXPECT_FALSE(Quaternion().isZero());
    EXPECT_EQ(Quaternion::identity(), Quaternion(0, 0, 0, 1));
    // identity() returns a reference to one shared object, so the address stays the same between
    // calls.
    EXPECT_EQ(&Quaternion::identity(), &Quaternion::identity());
    const float arr[4] = {1, 2, 3, 4};
    EXPECT_EQ(Quaternion(arr), Quaternion(1, 2, 3, 4));
}

TEST(QuaternionTest, NormalizeUsesTheLargerEpsilon)
{
    Quaternion small(5e-7f, 0, 0, 0);
    small.normalize();
    EXPECT_EQ(small, Quaternion(5e-7f, 0, 0, 0)) << "length below 1e-6 stays as it is";

    Quaternion zero = Quaternion::ZERO;
    zero.normalize();
    EXPECT_TRUE(zero.isZero());

    Quaternion q(0, 0, 3, 4);
    q.normalize();
    EXPECT_FLOAT_EQ(q.z, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);
}

TEST(QuaternionTest, SlerpEndPointsAreExact)
{
    const Quaternion a = axisAngle(0, 0, 1, 0.3f);
    const Quaternion b = axisAngle(1, 0, 0, 1.1f);
    Quaternion r;
    Quaternion::slerp(a, b, 0.0f, &r);
    // Exact equality: at t = 0 and t = 1 the input itself must come out, not an approximation of
    // it. The same goes for two equal inputs.
    EXPECT_EQ(r, a);
    Quaternion::slerp(a, b, 1.0f, &r);
    EXPECT_EQ(r, b);
    Quaternion::slerp(a, a, 0.4f, &r);
    EXPECT_EQ(r, a);

    // The destination may be an input.
    Quaternion inPlace = a;
    Quaternion::slerp(inPlace, b, 1.0f, &inPlace);
    EXPECT_EQ(inPlace, b);
}

struct SlerpCase {
    const char* name;
    Quaternion a, b;
    float t;
};

TEST(QuaternionTest, SlerpApproximatesSphericalInterpolationWithUnitLength)
{
    // In the last case b is negated, so its dot product with a is −cos 0.5, about −0.88. The
    // result must still lie halfway between 0.2 and 1.2, a turn of 0.7 about z.
    const SlerpCase cases[] = {
        {"halfway, small angle", axisAngle(0, 0, 1, 0.1f), axisAngle(0, 0, 1, 0.5f), 0.5f},
        {"halfway, wide angle", axisAngle(0, 0, 1, 0.0f), axisAngle(0, 1, 0, 2.5f), 0.5f},
        {"quarter", axisAngle(1, 0, 0, 0.2f), axisAngle(0, 1, 0, 1.0f), 0.25f},
        {"three quarters", axisAngle(1, 0, 0, 0.2f), axisAngle(0, 1, 0, 1.0f), 0.75f},
        {"opposite hemisphere", axisAngle(0, 0, 1, 0.2f),
         Quaternion(-axisAngle(0, 0, 1, 1.2f).x, -axisAngle(0, 0, 1, 1.2f).y,
                    -axisAngle(0, 0, 1, 1.2f).z, -axisAngle(0, 0, 1, 1.2f).w), 0.5f},
    };
    for (const auto& c : cases) {
        Quaternion r;
        Quaternion::slerp(c.a, c.b, c.t, &r);
        // Length is held far tighter than the components below: the approximation may be slightly
        // off along the arc, but not off the unit sphere.
        EXPECT_NEAR(lengthOf(r), 1.0f, 1e-5f) << c.name;
        Quaternion expected = referenceSlerp(c.a, c.b, c.t);
        // Compare as rotations: q and −q are the same.
        const float sign = (r.x * expected.x + r.y * expected.y + r.z * expected.z +
                            r.w * expected.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(r.x * sign, expected.x, 2e-3f) << c.name;
        EXPECT_NEAR(r.y * sign, expected.y, 2e-3f) << c.name;
        EXPECT_NEAR(r.z * sign, expected.z, 2e-3f) << c.name;
        EXPECT_NEAR(r.w * sign, expected.w, 2e-3f) << c.name;

        float x, y, z, w;
        // The overload with separate floats must agree exactly with the Quaternion one.
        Quaternion::slerp(c.a.x, c.a.y, c.a.z, c.a.w, c.b.x, c.b.y, c.b.z, c.b.w, c.t, &x, &y, &z, &w);
        EXPECT_EQ(Quaternion(x, y, z, w), r) << c.name;
    }
}

} // namespace
} // namespace mica
