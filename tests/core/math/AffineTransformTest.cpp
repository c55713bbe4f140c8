/*
 * Checks 2D affine transforms against hand-worked numbers: mapping points, concatenation,
 * inversion, rectangle bounds and conversion to and from a 16-element GL matrix. A transform {a,
 * b, c, d, tx, ty} takes (x, y) to (a·x + c·y + tx, b·x + d·y + ty). Results that pass through
 * sin, cos or a division are compared with a tolerance, the others exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/AffineTransform.h"

namespace mica {
namespace {

const float kPi = static_cast<float>(M_PI);

// A tolerance of 0 demands equal fields.
void expectNear(const AffineTransform& a, const AffineTransform& b, float tolerance)
{
    EXPECT_NEAR(a.a, b.a, tolerance);
    EXPECT_NEAR(a.b, b.b, tolerance);
    EXPECT_NEAR(a.c, b.c, tolerance);
    EXPECT_NEAR(a.d, b.d, tolerance);
    EXPECT_NEAR(a.tx, b.tx, tolerance);
    EXPECT_NEAR(a.ty, b.ty, tolerance);
}

TEST(AffineTransformTest, ApplyToPointUsesDoublePrecision)
{
    const AffineTransform t{2, 0, 0, 3, 1, 1};
    EXPECT_EQ(__MCPointApplyAffineTransform(Vec2(1, 1), t), Vec2(3, 4));

    // In float, 1e8 + 1 rounds back to 1e8 and the result would be 0.
    const AffineTransform cancel{1, 0, 1, 1, -1e8f, 0};
    EXPECT_EQ(__MCPointApplyAffineTransform(Vec2(1e8f, 1), cancel).x, 1.0f);
}

TEST(AffineTransformTest, ConcatTranslateRotateAndInvert)
{
    const AffineTransform t{2, 0.5f, -1, 3, 4, 5};
    expectNear(AffineTransformConcat(t, AffineTransform::IDENTITY), t, 0);
    expectNear(AffineTransformConcat(AffineTransform::IDENTITY, t), t, 0);

    // t1 then t2: scale by 2, then move by (10, 0).
    const AffineTransform scale{2, 0, 0, 2, 0, 0};
    const AffineTransform move{1, 0, 0, 1, 10, 0};
    // (1, 1) scales to (2, 2), then moves to (12, 2); the other order would give (22, 2).
    EXPECT_EQ(__MCPointApplyAffineTransform(Vec2(1, 1), AffineTransformConcat(scale, move)), Vec2(12, 2));

    // The translation is applied before t.
    EXPECT_EQ(__MCPointApplyAffineTransform(Vec2(0, 0), AffineTransformTranslate(scale, 1, 0)), Vec2(2, 0));

    const AffineTransform r = AffineTransformRotate(AffineTransform::IDENTITY, kPi / 2);
    const Vec2 p = __MCPointApplyAffineTransform(Vec2(1, 0), r);
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);

    // The determinant of t is 2·3 − 0.5·(−1) = 6.5, so it has an inverse.
    expectNear(AffineTransformConcat(t, AffineTransformInvert(t)), AffineTransform::IDENTITY, 1e-5f);
}

TEST(AffineTransformTest, InvertOfSingularTransformYieldsNonFiniteValues)
{
    // The determinant is 1·4 − 2·2 = 0. The inverse comes back without a status, so a caller can
    // notice the failure only by testing the values.
    const AffineTransform singular{1, 2, 2, 4, 1, 1};
    const AffineTransform inv = AffineTransformInvert(singular);
    EXPECT_FALSE(std::isfinite(inv.a));
    EXPECT_FALSE(std::isfinite(inv.tx));
}

TEST(AffineTransformTest, RectBoundsOfTransformedCorners)
{
    const Rect r(0, 0, 10, 4);
    // The turn sends (x, y) to (−y, x), so x spans −4 to 0 and y spans 0 to 10.
    const Rect rotated = RectApplyAffineTransform(r, AffineTransformRotate(AffineTransform::IDENTITY, kPi / 2));
    EXPECT_NEAR(rotated.size.width, 4, 1e-5f);
    EXPECT_NEAR(rotated.size.height, 10, 1e-5f);
    EXPECT_NEAR(rotated.origin.x, -4, 1e-5f);
    EXPECT_NEAR(rotated.origin.y, 0, 1e-5f);

    Mat4 m;
    m.translate(1, 2, 0);
    m.rotateZ(kPi / 2);
    const Rect viaMat = RectApplyTransform(r, m);
    EXPECT_NEAR(viaMat.origin.x, -3, 1e-5f);
    EXPECT_NEAR(viaMat.origin.y, 2, 1e-5f);
    EXPECT_NEAR(viaMat.size.width, 4, 1e-5f);
    EXPECT_NEAR(viaMat.size.height, 10, 1e-5f);

    const Vec2 moved = PointApplyTransform(Vec2(1, 0), m);
    EXPECT_NEAR(moved.x, 1, 1e-6f);
    EXPECT_NEAR(moved.y, 3, 1e-6f);
}

TEST(AffineTransformTest, GLMatrixRoundTrip)
{
    const AffineTransform t{2, 0.5f, -1, 3, 4, 5};
    float m[16];
    // A filler value exposes any element that CGAffineToGL fails to write.
    for (float& f : m)
        f = 7;
    CGAffineToGL(t, m);
    const float expected[16] = {2, 0.5f, 0, 0, -1, 3, 0, 0, 0, 0, 1, 0, 4, 5, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << "element " << i;

    AffineTransform back{};
    GLToCGAffine(m, &back);
    expectNear(back, t, 0);

    Mat4 a, b;
    a.translate(1, 0, 0);
    b.scale(Vec3(2, 2, 2));
    // Here the right-hand factor acts first on a point, while AffineTransformConcat applies its
    // first argument first.
    EXPECT_EQ(TransformConcat(a, b), a * b);
}

} // namespace
} // namespace mica
