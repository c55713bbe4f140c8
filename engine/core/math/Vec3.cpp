/*
 * Carries out the vector operations that the header leaves undefined, in place on this or into a
 * destination that may also be an operand.
 */
#include "core/math/Vec3.h"

#include "core/math/MathBase.h"
#include "core/math/MathUtil.h"

namespace mica {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);

void Vec3::subtract(const Vec3& a, const Vec3& b, Vec3* dst)
{
    dst->x = a.x - b.x;
    dst->y = a.y - b.y;
    dst->z = a.z - b.z;
}

void Vec3::cross(const Vec3& v)
{
    cross(*this, v, this);
}

void Vec3::cross(const Vec3& a, const Vec3& b, Vec3* dst)
{
    // Passes x as the start of a three-float array, so x, y and z must stay adjacent and in this
    // order.
    MathUtil::crossVec3(&a.x, &b.x, &dst->x);
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    // Already unit length: keep it bit for bit.
    if (n == 1.0f)
        return;
    // For (3, 0, 4) the squared sum 25 gives length 5, and scaling by 0.2 yields (0.6, 0, 0.8).
    n = std::sqrt(n);
    if (n < MATH_TOLERANCE)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

Vec3 Vec3::getNormalized() const
{
    Vec3 v(*this);
    v.normalize();
    return v;
}

} // namespace mica
