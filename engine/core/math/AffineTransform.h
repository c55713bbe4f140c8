#pragma once

#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief A 2D affine transform mapping (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
 */
struct AffineTransform {
    float a{1.0f};
    float b{0.0f};
    float c{0.0f};
    float d{1.0f};
    float tx{0.0f};
    float ty{0.0f};

    static const AffineTransform IDENTITY;
};

/// The products and sums are formed in double precision, then rounded to float.
Vec2 __MCPointApplyAffineTransform(const Vec2& point, const AffineTransform& t);

/// The x and y of m × (x, y, 0, 1).
Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform);

/// The axis-aligned bounding box of the rectangle's four transformed corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform);
Rect RectApplyTransform(const Rect& rect, const Mat4& transform);

/// The translation is applied before t.
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
AffineTransform AffineTransformRotate(const AffineTransform& aTransform, float anAngle);
/// t1 followed by t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
/// A copy of m1 multiplied by m2 (m1 × m2).
Mat4 TransformConcat(const Mat4& t1, const Mat4& t2);
/// The determinant is not checked: a singular transform yields non-finite values.
AffineTransform AffineTransformInvert(const AffineTransform& t);

/// Fills 16 floats (column-major) with the 3D form of t.
void CGAffineToGL(const AffineTransform& t, float* m);
/// Reads a, b, c, d, tx, ty from a column-major 4×4 matrix.
void GLToCGAffine(const float* m, AffineTransform* t);

} // namespace mica
