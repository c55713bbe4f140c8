/*
 * Normalises quaternions, reads them from matrices and blends between two of them. The matrix
 * conversion is left to Mat4, and the Quaternion slerp forwards to the component version, which
 * replaces trigonometric calls with a polynomial and so expects inputs of about unit length.
 */
#include "core/math/Quaternion.h"

#include <cmath>

#include "core/math/Mat4.h"
#include "core/math/MathBase.h"

namespace mica {

const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

void Quaternion::normalize()
{
    float n = x * x + y * y + z * z + w * w;
    if (n == 1.0f)
        return;
    n = std::sqrt(n);
    // Avoids dividing by almost zero, so a zero quaternion stays zero.
    if (n < MATH_EPSILON)
        return;
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
    w *= n;
}

// The success flag is not passed on: when a basis column has zero length, dst keeps its earlier
// value.
void Quaternion::createFromRotationMatrix(const Mat4& m, Quaternion* dst)
{
    m.getRotation(dst);
}

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    slerp(q1.x, q1.y, q1.z, q1.w, q2.x, q2.y, q2.z, q2.w, t, &dst->x, &dst->y, &dst->z, &dst->w);
}

namespace {

// The polynomial series of the approximation, evaluated for sqNotU and for sqU alike.
float slerpSeries(float sq, float vers)
{
    const float r2 = 0.0000440917108f * vers;
    float r = -0.00158730159f + (sq - 16.0f) * r2;
    r = 0.0333333333f + r * (sq - 9.0f) * vers;
    r = -0.333333333f + r * (sq - 4.0f) * vers;
    return 1.0f + r * (sq - 1.0f) * vers;
}

} // namespace

void Quaternion::slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z,
                       float q2w, float t, float* dstx, float* dsty, float* dstz, float* dstw)
{
    // Written only at the end: the destination may be one of the inputs' fields.
    if (t == 0.0f) {
        *dstx = q1x; *dsty = q1y; *dstz = q1z; *dstw = q1w;
        return;
    }
    if (t == 1.0f) {
        *dstx = q2x; *dsty = q2y; *dstz = q2z; *dstw = q2w;
        return;
    }
    if (q1x == q2x && q1y == q2y && q1z == q2z && q1w == q2w) {
        *dstx = q1x; *dsty = q1y; *dstz = q1z; *dstw = q1w;
        return;
    }

    const float cosTheta = q1x * q2x + q1y * q2y + q1z * q2z + q1w * q2w;
    // q and -q are the same rotation. A negative dot product flips the sign of q1, so the blend
    // takes the shorter way round.
    float alpha = cosTheta >= 0.0f ? 1.0f : -1.0f;
    const float halfY = 1.0f + alpha * cosTheta;

    // Splits the blend at the midpoint: f1 weights the midpoint, f2a or f2b the nearer end. For t
    // = 0.25, f1 is 0.5, f2a 0.5 and f2b 0.
    float f2b = t - 0.5f;
    float u = f2b >= 0.0f ? f2b : -f2b;
    float f2a = u - f2b;
    f2b += u;
    u += u;
    float f1 = 1.0f - u;

    // Estimates 1 / sqrt(2 · halfY), the factor that gives q1 + q2 unit length, and refines it
    // with one Newton step. vers is then about 1 - cos of half the angle.
    float h = 1.09f - (0.476537f - 0.0903321f * halfY) * halfY;
    h *= 1.5f - halfY * h * h;
    const float vers = 1.0f - halfY * h;

    const float r1 = slerpSeries(f1 * f1, vers);
    const float r2 = slerpSeries(u * u, vers);

    f1 *= r1 * h;
    f2a *= r2;
    f2b *= r2;
    alpha *= f1 + f2a;
    const float beta = f1 + f2b;

    const float qx = alpha * q1x + beta * q2x;
    const float qy = alpha * q1y + beta * q2y;
    const float qz = alpha * q1z + beta * q2z;
    const float qw = alpha * q1w + beta * q2w;
    // One Newton step towards 1 / length, good only near length 1: a squared length of 1.02 gives
    // 0.99.
    const float k = 1.5f - 0.5f * (qx * qx + qy * qy + qz * qz + qw * qw);
    *dstx = qx * k;
    *dsty = qy * k;
    *dstz = qz * k;
    *dstw = qw * k;
}

} // namespace mica
