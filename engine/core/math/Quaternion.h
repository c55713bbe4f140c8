#pragma once

namespace mica {

class Mat4;

/**
 * @brief A rotation as a quaternion; `w` is the scalar part. A new one is the identity (0, 0, 0, 1).
 */
class Quaternion {
public:
    float x{0.0f};
    float y{0.0f};
    float z{0.0f};
    float w{1.0f};

    constexpr Quaternion() = default;
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    /// Copies four floats x, y, z, w.
    explicit Quaternion(const float* array) { set(array); }

    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    void set(const float* array) { x = array[0]; y = array[1]; z = array[2]; w = array[3]; }

    /// All four components exactly 0.
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }

    /// Unit length in place; unchanged at exact length 1 or below length 1e-6.
    void normalize();

    /// The rotation part of the matrix (`Mat4::getRotation`) into dst.
    static void createFromRotationMatrix(const Mat4& m, Quaternion* dst);

    /**
     * @brief Fast approximate spherical interpolation between q1 and q2 (t in [0, 1]).
     *
     * Exact at t = 0 and t = 1; also corrects small length errors of the inputs.
     */
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    static void slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z,
                      float q2w, float t, float* dstx, float* dsty, float* dstz, float* dstw);

    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    /// One shared identity, created on first use.
    static const Quaternion& identity();
    static const Quaternion ZERO;
};

} // namespace mica
