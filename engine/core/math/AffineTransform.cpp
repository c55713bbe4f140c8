/*
 * Applies, combines and inverts 2D affine transforms, and converts them to and from 16-float
 * column-major matrices. Rectangles are transformed corner by corner and then enclosed in an
 * upright box. The combining functions return new values and leave their arguments unchanged, and
 * their argument order decides which transform acts first.
 */
#include "core/math/AffineTransform.h"

#include <algorithm>
#include <cmath>

namespace mica {

const AffineTransform AffineTransform::IDENTITY{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

Vec2 __MCPointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    const double x = point.x;
    const double y = point.y;
    return Vec2(static_cast<float>(static_cast<double>(t.a) * x + static_cast<double>(t.c) * y + t.tx),
                static_cast<float>(static_cast<double>(t.b) * x + static_cast<double>(t.d) * y + t.ty));
}

Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform)
{
    Vec3 v;
    // The fourth component 1 makes the matrix's translation count; with 0 the point would only be
    // rotated and scaled.
    transform.transformVector(point.x, point.y, 0.0f, 1.0f, &v);
    return Vec2(v.x, v.y);
}

namespace {

Rect boundingBox(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3)
{
    const float minX = std::min({p0.x, p1.x, p2.x, p3.x});
    const float maxX = std::max({p0.x, p1.x, p2.x, p3.x});
    const float minY = std::min({p0.y, p1.y, p2.y, p3.y});
    const float maxY = std::max({p0.y, p1.y, p2.y, p3.y});
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

// All four corners are needed because rotation can make any of them extreme: the rectangle (0, 0,
// 2, 1) turned by 90 degrees gives origin (-1, 0) and size 1 by 2.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform)
{
    const float minX = rect.getMinX(), maxX = rect.getMaxX();
    const float minY = rect.getMinY(), maxY = rect.getMaxY();
    return boundingBox(__MCPointApplyAffineTransform(Vec2(minX, minY), anAffineTransform),
                       __MCPointApplyAffineTransform(Vec2(maxX, minY), anAffineTransform),
                       __MCPointApplyAffineTransform(Vec2(minX, maxY), anAffineTransform),
                       __MCPointApplyAffineTransform(Vec2(maxX, maxY), anAffineTransform));
}

Rect RectApplyTransform(const Rect& rect, const Mat4& transform)
{
    const float minX = rect.getMinX(), maxX = rect.getMaxX();
    const float minY = rect.getMinY(), maxY = rect.getMaxY();
    return boundingBox(PointApplyTransform(Vec2(minX, minY), transform),
                       PointApplyTransform(Vec2(maxX, minY), transform),
                       PointApplyTransform(Vec2(minX, maxY), transform),
                       PointApplyTransform(Vec2(maxX, maxY), transform));
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty)
{
    // The offset passes through t's linear part: with a = 2, moving by 3 adds 6 to tx.
    return {t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty};
}

AffineTransform AffineTransformRotate(const AffineTransform& aTransform, float anAngle)
{
    const float co = std::cos(anAngle);
    const float si = std::sin(anAngle);
    const AffineTransform& t = aTransform;
    // The rotation, in radians, acts before t, so t's translation stays as it is. From the
    // identity this gives {co, si, -si, co, 0, 0}.
    return {co * t.a + si * t.c, co * t.b + si * t.d, co * t.c - si * t.a, co * t.d - si * t.b,
            t.tx, t.ty};
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    // t1's translation is carried through t2. Scaling by 2 and then moving by 3 takes x = 1 to 5;
    // the opposite order takes it to 8.
    return {t1.a * t2.a + t1.b * t2.c,
            t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx,
            t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

Mat4 TransformConcat(const Mat4& t1, const Mat4& t2)
{
    Mat4 result(t1);
    // In a matrix product applied to a point the right factor acts first, so t2 precedes t1, the
    // reverse of AffineTransformConcat.
    result.multiply(t2);
    return result;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    // k is one over the determinant. For a = d = 2, tx = 6 it is 0.25, giving a = 0.5 and tx = -3,
    // which takes 8 back to 1.
    const float k = 1.0f / (t.a * t.d - t.b * t.c);
    return {k * t.d, -k * t.b, -k * t.c, k * t.a, k * (t.c * t.ty - t.d * t.tx),
            k * (t.b * t.tx - t.a * t.ty)};
}

void CGAffineToGL(const AffineTransform& t, float* m)
{
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0f;
    m[0] = t.a;
    m[1] = t.b;
    m[4] = t.c;
    m[5] = t.d;
    m[12] = t.tx;
    m[13] = t.ty;
    // Elements 10 and 15 pass z and w through unchanged; the translation sits in the fourth
    // column, at 12 and 13.
    m[10] = 1.0f;
    m[15] = 1.0f;
}

void GLToCGAffine(const float* m, AffineTransform* t)
{
    t->a = m[0];
    t->b = m[1];
    t->c = m[4];
    t->d = m[5];
    t->tx = m[12];
    t->ty = m[13];
}

} // namespace mica
