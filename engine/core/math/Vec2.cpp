/*
 * Implements the Vec2 operations too long for the header, along with its shared constants. They
 * work on plain values and keep no state.
 */
#include "core/math/Vec2.h"

#include "core/math/MathBase.h"

namespace mica {

const Vec2 Vec2::ZERO(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_TOP_LEFT(0.0f, 1.0f);

void Vec2::normalize()
{
    float n = x * x + y * y;
    // Already unit length: keep it bit for bit.
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    if (n < MATH_TOLERANCE)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
}

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    v.normalize();
    return v;
}

// The tolerance is absolute, so for components of 2 and above it amounts to exact equality.
bool Vec2::equals(const Vec2& v) const
{
    return std::fabs(x - v.x) < FLT_EPSILON && std::fabs(y - v.y) < FLT_EPSILON;
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx = x - pivot.x;
    const float dy = y - pivot.y;
    return Vec2(pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c);
}

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S,
                           float* T)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y))
        return false;
    // The cross product of AB and CD, zero when they are parallel. For A (0, 0), B (4, 0), C (2,
    // -1), D (2, 1) it is 8, and S and T both come out as 0.5, the point (2, 0).
    const float denom = (D.y - C.y) * (B.x - A.x) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f)
        return false;
    if (S)
        *S = ((D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x)) / denom;
    if (T)
        *T = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / denom;
    return true;
}

} // namespace mica
