/*
 * Builds, combines, inverts, splits and applies 4×4 transforms held as sixteen column-major
 * floats. The create functions fill a caller's matrix, while translate, rotate, rotateZ and scale
 * build such a matrix in a local and pass it to the in-place multiply. Products, transposes and
 * vector transforms end in MathUtil, whose routines read their inputs before writing; that is what
 * lets a matrix or vector be its own destination. The inverse and decompose paths can fail and
 * report it through their bool result.
 */
#include "core/math/Mat4.h"

#include <cmath>
#include <cstring>

#include "core/math/MathBase.h"
#include "core/math/MathUtil.h"

namespace mica {

// The default constructor is constexpr, so this is initialised at compile time, and static
// initialisers in other source files can rely on it through setIdentity whatever their order.
const Mat4 Mat4::IDENTITY{};

Mat4::Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
           float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    set(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
}

Mat4::Mat4(const float* mat)
{
    set(mat);
}

void Mat4::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
               float m24, float m31, float m32, float m33, float m34, float m41, float m42,
               float m43, float m44)
{
    // Each line fills one stored column, so the arguments of one row end up four slots apart: m12
    // goes to m[4], and the translation arguments m14, m24, m34 go to m[12], m[13], m[14].
    m[0] = m11; m[1] = m21; m[2] = m31;  m[3] = m41;
    m[4] = m12; m[5] = m22; m[6] = m32;  m[7] = m42;
    m[8] = m13; m[9] = m23; m[10] = m33; m[11] = m43;
    m[12] = m14; m[13] = m24; m[14] = m34; m[15] = m44;
}

// Reads exactly 16 floats from the pointer, so the source must hold that many and must not be
// null. No transposing happens here, unlike the overload that takes sixteen separate values.
void Mat4::set(const float* mat)
{
    std::memcpy(m, mat, sizeof(m));
}

void Mat4::set(const Mat4& mat)
{
    std::memcpy(m, mat.m, sizeof(m));
}

void Mat4::setIdentity()
{
    std::memcpy(m, IDENTITY.m, sizeof(m));
}

void Mat4::setZero()
{
    std::memset(m, 0, sizeof(m));
}

// The comparison is exact, so a matrix that has drifted by rounding, such as a rotation multiplied
// by its inverse, may not count as the identity.
bool Mat4::isIdentity() const
{
    return *this == IDENTITY;
}

void Mat4::createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up,
                        Mat4* dst)
{
    createLookAt(eyePosition.x, eyePosition.y, eyePosition.z, targetPosition.x, targetPosition.y,
                 targetPosition.z, up.x, up.y, up.z, dst);
}

// Builds a world-to-view matrix from three perpendicular unit axes. The up vector need not be
// perpendicular to the line of sight, but it must not be parallel to it: the cross product giving
// the x axis would then be zero.
void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                        float targetPositionX, float targetPositionY, float targetPositionZ,
                        float upX, float upY, float upZ, Mat4* dst)
{
    const Vec3 eye(eyePositionX, eyePositionY, eyePositionZ);
    Vec3 upv(upX, upY, upZ);
    upv.normalize();

    // The z axis points from the target back to the eye, so the view looks along negative z. With
    // the eye at (0, 0, 5), the target at the origin and up (0, 1, 0), z is (0, 0, 1) and x is (1,
    // 0, 0).
    Vec3 zaxis;
    Vec3::subtract(eye, Vec3(targetPositionX, targetPositionY, targetPositionZ), &zaxis);
    zaxis.normalize();

    Vec3 xaxis;
    Vec3::cross(upv, zaxis, &xaxis);
    xaxis.normalize();

    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    float* d = dst->m;
    // The axes are written as rows, the transpose of a matrix that has them as columns. For a pure
    // rotation the transpose is the inverse, which is what turns world directions into view
    // directions.
    d[0] = xaxis.x; d[1] = yaxis.x; d[2] = zaxis.x;  d[3] = 0.0f;
    d[4] = xaxis.y; d[5] = yaxis.y; d[6] = zaxis.y;  d[7] = 0.0f;
    d[8] = xaxis.z; d[9] = yaxis.z; d[10] = zaxis.z; d[11] = 0.0f;
    // Moves the eye to the view origin: the dot products express its position in the new axes. In
    // the example with the eye at (0, 0, 5), m[14] is -5, so the world origin lands 5 units in
    // front at z = -5.
    d[12] = -Vec3::dot(xaxis, eye);
    d[13] = -Vec3::dot(yaxis, eye);
    d[14] = -Vec3::dot(zaxis, eye);
    d[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                             float zFarPlane, Mat4* dst)
{
    const float theta = MATH_DEG_TO_RAD(fieldOfView) * 0.5f;
    // 0 or 180 degrees: the tangent is 0 or infinite, so there is no projection to build.
    if (std::fabs(std::fmod(theta, MATH_PIOVER2)) < MATH_EPSILON)
        return;
    // Cotangent of half the vertical angle. At 90 degrees it is 1, so a point as high as it is far
    // away lands on the top edge.
    const float f = 1.0f / std::tan(theta);
    const float factor = 1.0f / (zFarPlane - zNearPlane);

    dst->setZero();
    // Only x is divided by the aspect ratio, so the field of view is the vertical one and the
    // horizontal extent follows from width over height.
    dst->m[0] = f / aspectRatio;
    dst->m[5] = f;
    // Together with m[14] this maps view z = -near to -1 and z = -far to 1 after the division by
    // w. With near 1 and far 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1, and z = -3 gives
    // 3 / 3.
    dst->m[10] = -(zNearPlane + zFarPlane) * factor;
    // Sets the output w to -z, the distance in front of the viewer, so the later division by w
    // shrinks distant points. m[15] stays 0 for the same reason.
    dst->m[11] = -1.0f;
    dst->m[14] = -2.0f * zFarPlane * zNearPlane * factor;
}

// Maps the given box to [-1, 1] on each axis by a scale and an offset, keeping w at 1 so there is
// no perspective. With left 0 and right 800, m[0] is 0.0025 and m[12] is -1, so x = 0 gives -1 and
// x = 800 gives 1. Opposite bounds must differ, as their differences are divisors.
void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top,
                                       float zNearPlane, float zFarPlane, Mat4* dst)
{
    dst->setZero();
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

// Expands a unit quaternion into its rotation matrix. A quarter turn about z, about (0, 0, 0.7071,
// 0.7071), gives zz2 = wz2 = 1, so the first column becomes (0, 1, 0) and x turns into y. A
// quaternion of another length gives columns that are not a pure rotation.
void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    const float x2 = q.x + q.x;
    const float y2 = q.y + q.y;
    const float z2 = q.z + q.z;

    const float xx2 = q.x * x2, yy2 = q.y * y2, zz2 = q.z * z2;
    const float xy2 = q.x * y2, xz2 = q.x * z2, yz2 = q.y * z2;
    const float wx2 = q.w * x2, wy2 = q.w * y2, wz2 = q.w * z2;

    float* d = dst->m;
    d[0] = 1.0f - yy2 - zz2; d[1] = xy2 + wz2;        d[2] = xz2 - wy2;         d[3] = 0.0f;
    d[4] = xy2 - wz2;        d[5] = 1.0f - xx2 - zz2; d[6] = yz2 + wx2;         d[7] = 0.0f;
    d[8] = xz2 + wy2;        d[9] = yz2 - wx2;        d[10] = 1.0f - xx2 - yy2; d[11] = 0.0f;
    d[12] = 0.0f;            d[13] = 0.0f;            d[14] = 0.0f;             d[15] = 1.0f;
}

// The angle is in radians, and a positive one turns y towards z.
void Mat4::createRotationX(float angle, Mat4* dst)
{
    dst->setIdentity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[5] = c;
    dst->m[6] = s;
    dst->m[9] = -s;
    dst->m[10] = c;
}

// The signs sit opposite to those of the X and Z versions because a positive angle here turns z
// towards x.
void Mat4::createRotationY(float angle, Mat4* dst)
{
    dst->setIdentity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[2] = -s;
    dst->m[8] = s;
    dst->m[10] = c;
}

// A positive angle turns x towards y: at a quarter turn the first column becomes (0, 1, 0).
void Mat4::createRotationZ(float angle, Mat4* dst)
{
    dst->setIdentity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

void Mat4::createScale(const Vec3& scale, Mat4* dst)
{
    createScale(scale.x, scale.y, scale.z, dst);
}

void Mat4::createScale(float xScale, float yScale, float zScale, Mat4* dst)
{
    dst->setIdentity();
    dst->m[0] = xScale;
    dst->m[5] = yScale;
    dst->m[10] = zScale;
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst)
{
    dst->setIdentity();
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

// Passing m as both operand and destination works because MathUtil builds the product in a
// temporary.
void Mat4::multiply(const Mat4& mat)
{
    MathUtil::multiplyMatrix(m, mat.m, m);
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    MathUtil::multiplyMatrix(m1.m, m2.m, dst->m);
}

// Scales all sixteen elements, m[15] included, so this is not a geometric scale: after a division
// by w a point comes out where it did before. Use scale to resize.
void Mat4::multiply(float scalar)
{
    MathUtil::multiplyMatrix(m, scalar, m);
}

// Multiplying on the right applies the new translation to a vector before what the matrix already
// holds. On a matrix that scales by 2, translate(3, 0, 0) therefore moves the result by 6.
void Mat4::translate(float x, float y, float z)
{
    Mat4 t;
    createTranslation(x, y, z, &t);
    multiply(t);
}

void Mat4::translate(const Vec3& t)
{
    translate(t.x, t.y, t.z);
}

void Mat4::rotate(const Quaternion& q)
{
    Mat4 r;
    createRotation(q, &r);
    multiply(r);
}

void Mat4::rotateZ(float angle)
{
    Mat4 r;
    createRotationZ(angle, &r);
    multiply(r);
}

void Mat4::scale(const Vec3& s)
{
    scale(s.x, s.y, s.z);
}

void Mat4::scale(float xScale, float yScale, float zScale)
{
    Mat4 s;
    createScale(xScale, yScale, zScale, &s);
    multiply(s);
}

void Mat4::scale(float value)
{
    scale(value, value, value);
}

void Mat4::transpose()
{
    MathUtil::transposeMatrix(m, m);
}

Mat4 Mat4::getTransposed() const
{
    Mat4 t(*this);
    t.transpose();
    return t;
}

// Expands along column pairs: a0 to a5 are the 2×2 minors of the first two columns, b0 to b5 those
// of the last two, and each is paired with the minor of the remaining rows.
float Mat4::determinant() const
{
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];
    return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
}

// Divides the adjugate by the determinant, using the same minors as determinant().
bool Mat4::inverse()
{
    const float a0 = m[0] * m[5] - m[1] * m[4];
    const float a1 = m[0] * m[6] - m[2] * m[4];
    const float a2 = m[0] * m[7] - m[3] * m[4];
    const float a3 = m[1] * m[6] - m[2] * m[5];
    const float a4 = m[1] * m[7] - m[3] * m[5];
    const float a5 = m[2] * m[7] - m[3] * m[6];
    const float b0 = m[8] * m[13] - m[9] * m[12];
    const float b1 = m[8] * m[14] - m[10] * m[12];
    const float b2 = m[8] * m[15] - m[11] * m[12];
    const float b3 = m[9] * m[14] - m[10] * m[13];
    const float b4 = m[9] * m[15] - m[11] * m[13];
    const float b5 = m[10] * m[15] - m[11] * m[14];

    const float det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // The threshold is tiny, so it rejects only practically singular matrices: a uniform scale of
    // 0.001 has determinant 1e-9 and passes. It also keeps 1 / det within float range.
    if (std::fabs(det) <= MATH_TOLERANCE)
        return false;

    // Collected apart from m, because every cofactor still needs the original elements.
    float inv[16];
    inv[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inv[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inv[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inv[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;
    inv[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inv[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inv[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inv[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;
    inv[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inv[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inv[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inv[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;
    inv[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inv[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inv[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inv[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    MathUtil::multiplyMatrix(inv, 1.0f / det, m);
    return true;
}

// The copy carries no sign of failure; a caller that must know has to call inverse itself and test
// its result.
Mat4 Mat4::getInversed() const
{
    Mat4 mat(*this);
    (void)mat.inverse();
    return mat;
}

bool Mat4::decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const
{
    if (translation)
        translation->set(m[12], m[13], m[14]);
    // A request for the translation alone ends here, before any lengths or the determinant are
    // worked out.
    if (!scale && !rotation)
        return true;

    Vec3 xaxis(m[0], m[1], m[2]);
    Vec3 yaxis(m[4], m[5], m[6]);
    Vec3 zaxis(m[8], m[9], m[10]);
    const float scaleX = xaxis.length();
    const float scaleY = yaxis.length();
    float scaleZ = zaxis.length();
    // Lengths are never negative, so a mirror shows only in the determinant's sign. It is always
    // put on z, whichever axis was mirrored: diag(-1, 1, 1) yields scale (1, 1, -1) and a half
    // turn about y.
    if (determinant() < 0.0f)
        scaleZ = -scaleZ;

    if (scale)
        scale->set(scaleX, scaleY, scaleZ);
    if (!rotation)
        return true;

    // The lengths are divisors below, so this test must come first.
    if (scaleX < MATH_TOLERANCE || scaleY < MATH_TOLERANCE || std::fabs(scaleZ) < MATH_TOLERANCE)
        return false;

    // Leaves unit columns. Dividing by a negative scaleZ also flips the z column, which turns a
    // mirrored basis into a proper rotation that a quaternion can express.
    xaxis.scale(1.0f / scaleX);
    yaxis.scale(1.0f / scaleY);
    zaxis.scale(1.0f / scaleZ);

    // For a pure rotation this equals 4w². The identity gives 4, so s is 0.25 and w is 1.
    const float trace = xaxis.x + yaxis.y + zaxis.z + 1.0f;
    if (trace > MATH_EPSILON) {
        const float s = 0.5f / std::sqrt(trace);
        rotation->w = 0.25f / s;
        rotation->x = (yaxis.z - zaxis.y) * s;
        rotation->y = (zaxis.x - xaxis.z) * s;
        rotation->z = (xaxis.y - yaxis.x) * s;
    } else if (xaxis.x > yaxis.y && xaxis.x > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + xaxis.x - yaxis.y - zaxis.z);
        rotation->w = (yaxis.z - zaxis.y) * s;
        rotation->x = 0.25f / s;
        rotation->y = (yaxis.x + xaxis.y) * s;
        rotation->z = (zaxis.x + xaxis.z) * s;
    } else if (yaxis.y > zaxis.z) {
        const float s = 0.5f / std::sqrt(1.0f + yaxis.y - xaxis.x - zaxis.z);
        rotation->w = (zaxis.x - xaxis.z) * s;
        rotation->x = (yaxis.x + xaxis.y) * s;
        rotation->y = 0.25f / s;
        rotation->z = (zaxis.y + yaxis.z) * s;
    } else {
        const float s = 0.5f / std::sqrt(1.0f + zaxis.z - xaxis.x - yaxis.y);
        rotation->w = (xaxis.y - yaxis.x) * s;
        rotation->x = (zaxis.x + xaxis.z) * s;
        rotation->y = (zaxis.y + yaxis.z) * s;
        rotation->z = 0.25f / s;
    }
    return true;
}

// On false the quaternion keeps its previous value.
bool Mat4::getRotation(Quaternion* rotation) const
{
    return decompose(nullptr, rotation, nullptr);
}

void Mat4::getScale(Vec3* scale) const
{
    decompose(scale, nullptr, nullptr);
}

void Mat4::getTranslation(Vec3* translation) const
{
    decompose(nullptr, nullptr, translation);
}

void Mat4::transformVector(Vec4* vector) const
{
    transformVector(*vector, vector);
}

// Passes the address of x, so it relies on the four components lying next to each other as floats.
void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    MathUtil::transformVec4(m, &vector.x, &dst->x);
}

// Uses the overload that writes three floats, so nothing is stored past the end of the Vec3. The
// resulting w is dropped, without a division by it.
void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    MathUtil::transformVec4(m, x, y, z, w, &dst->x);
}

void Mat4::transformVector(Vec3* vector) const
{
    transformVector(vector->x, vector->y, vector->z, 0.0f, vector);
}

void Mat4::transformVector(const Vec3& vector, Vec3* dst) const
{
    transformVector(vector.x, vector.y, vector.z, 0.0f, dst);
}

void Mat4::transformPoint(Vec3* point) const
{
    transformVector(point->x, point->y, point->z, 1.0f, point);
}

void Mat4::transformPoint(const Vec3& point, Vec3* dst) const
{
    transformVector(point.x, point.y, point.z, 1.0f, dst);
}

Mat4 Mat4::operator*(const Mat4& mat) const
{
    Mat4 result(*this);
    result.multiply(mat);
    return result;
}

Mat4& Mat4::operator*=(const Mat4& mat)
{
    multiply(mat);
    return *this;
}

// Treats the vector as a direction, so the translation is ignored; use transformPoint for
// positions.
Vec3 Mat4::operator*(const Vec3& v) const
{
    Vec3 result;
    transformVector(v, &result);
    return result;
}

Vec4 Mat4::operator*(const Vec4& v) const
{
    Vec4 result;
    transformVector(v, &result);
    return result;
}

// Exact comparison without tolerance. A matrix containing NaN is not equal even to itself.
bool Mat4::operator==(const Mat4& mat) const
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != mat.m[i])
            return false;
    return true;
}

} // namespace mica
