#pragma once

#include <cmath>

namespace mica {

/**
 * @brief A 3D point or direction: three floats, no heap, no virtual operation.
 */
class Vec3 {
public:
    float x{0.0f};
    float y{0.0f};
    float z{0.0f};

    constexpr Vec3() = default;
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    /// Copies three floats.
    explicit Vec3(const float* array) { set(array); }

    void set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; }
    void set(const float* array) { x = array[0]; y = array[1]; z = array[2]; }

    void add(const Vec3& v) { x += v.x; y += v.y; z += v.z; }
    void subtract(const Vec3& v) { x -= v.x; y -= v.y; z -= v.z; }
    /// dst = a − b; dst may be a or b.
    static void subtract(const Vec3& a, const Vec3& b, Vec3* dst);
    void scale(float s) { x *= s; y *= s; z *= s; }
    void negate() { x = -x; y = -y; z = -z; }

    float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
    static float dot(const Vec3& a, const Vec3& b) { return a.dot(b); }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    float lengthSquared() const { return x * x + y * y + z * z; }
    float distance(const Vec3& v) const { return (*this - v).length(); }
    float distanceSquared(const Vec3& v) const { return (*this - v).lengthSquared(); }

    /// this = this × v.
    void cross(const Vec3& v);
    /// dst = a × b; dst may be a or b.
    static void cross(const Vec3& a, const Vec3& b, Vec3* dst);

    /// Unit length in place; a vector of exact length 1 or of length below the math tolerance is
    /// left unchanged.
    void normalize();
    Vec3 getNormalized() const;
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    Vec3 lerp(const Vec3& other, float alpha) const { return *this * (1.0f - alpha) + other * alpha; }

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator+=(const Vec3& v) { add(v); return *this; }
    Vec3& operator-=(const Vec3& v) { subtract(v); return *this; }
    Vec3& operator*=(float s) { scale(s); return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }

    static const Vec3 ZERO;
    static const Vec3 ONE;
};

inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

} // namespace mica
