#pragma once

#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"

namespace mica {

/**
 * @brief A 4×4 float matrix stored column-major: row r, column c at m[c·4 + r]; the translation
 * of an affine matrix at m[12], m[13], m[14].
 *
 * Vectors are column vectors transformed as M × v. The in-place `multiply`, `translate`,
 * `rotate`, `rotateZ` and `scale` multiply on the right (this = this × other). A new matrix is the
 * identity. Every static `create...` and every operation writing a destination reads its inputs
 * first, so the destination may alias an input.
 */
class Mat4 {
public:
    float m[16]{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr Mat4() = default;
    /// Elements given row by row (m11, m12, m13, m14, m21, ...), stored transposed.
    Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
         float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    /// Copies 16 floats already in column-major order.
    explicit Mat4(const float* mat);

    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    void set(const float* mat);
    void set(const Mat4& mat);
    void setIdentity();
    void setZero();
    bool isIdentity() const;

    static void createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up,
                             Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                             float targetPositionX, float targetPositionY, float targetPositionZ,
                             float upX, float upY, float upZ, Mat4* dst);
    /// Field of view in degrees; a field of view of 0 or 180 degrees leaves dst untouched.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane,
                                  float zFarPlane, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNearPlane, float zFarPlane, Mat4* dst);
    /// The quaternion is used as given, not normalised.
    static void createRotation(const Quaternion& q, Mat4* dst);
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    static void createScale(const Vec3& scale, Mat4* dst);
    static void createScale(float xScale, float yScale, float zScale, Mat4* dst);
    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation,
                                  Mat4* dst);

    /// this = this × mat.
    void multiply(const Mat4& mat);
    /// dst = m1 × m2.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);
    /// Every element times the scalar.
    void multiply(float scalar);

    /// this = this × T(x, y, z).
    void translate(float x, float y, float z);
    void translate(const Vec3& t);
    /// this = this × R(q).
    void rotate(const Quaternion& q);
    /// this = this × Rz(angle).
    void rotateZ(float angle);
    /// this = this × S(s.x, s.y, s.z).
    void scale(const Vec3& s);
    void scale(float xScale, float yScale, float zScale);
    void scale(float value);

    void transpose();
    Mat4 getTransposed() const;
    float determinant() const;

    /// Inverts in place. Returns false and leaves the matrix unchanged when it is not invertible.
    bool inverse();
    /// An inverted copy, or an unchanged copy when not invertible.
    Mat4 getInversed() const;

    /**
     * @brief Splits an affine matrix into scale, rotation and translation; any output may be null.
     *
     * Returns false when a basis column has zero length and a rotation was asked for; the
     * translation and scale are written then, the rotation is not. A mirrored matrix gets a
     * negative z scale.
     */
    bool decompose(Vec3* scale, Quaternion* rotation, Vec3* translation) const;
    bool getRotation(Quaternion* rotation) const;
    void getScale(Vec3* scale) const;
    void getTranslation(Vec3* translation) const;

    /// M × v, all four components.
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;
    /// The x, y, z of M × (x, y, z, w): w = 1 transforms a point, w = 0 a direction.
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    /// A direction (w = 0): the translation is not applied.
    void transformVector(Vec3* vector) const;
    void transformVector(const Vec3& vector, Vec3* dst) const;
    /// A point (w = 1): the translation is applied.
    void transformPoint(Vec3* point) const;
    void transformPoint(const Vec3& point, Vec3* dst) const;

    Mat4 operator*(const Mat4& mat) const;
    Mat4& operator*=(const Mat4& mat);
    Vec3 operator*(const Vec3& v) const;
    Vec4 operator*(const Vec4& v) const;
    bool operator==(const Mat4& mat) const;
    bool operator!=(const Mat4& mat) const { return !(*this == mat); }

    static const Mat4 IDENTITY;
};

} // namespace mica
