/*
 * Provides a plain four-float value whose arithmetic treats w like the other three components,
 * with no division by w anywhere.
 */
#pragma once

namespace mica {

/**
 * @brief Four floats: a homogeneous point or direction, or a colour entry of the mesh command.
 */
class Vec4 {
public:
    float x{0.0f};
    float y{0.0f};
    float z{0.0f};
    float w{0.0f};

    constexpr Vec4() = default;
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    /// Copies four floats.
    explicit Vec4(const float* array) { set(array); }

    void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
    // Reads array[0] to array[3] without a check, so the pointer must lead to at least four
    // floats.
    void set(const float* array) { x = array[0]; y = array[1]; z = array[2]; w = array[3]; }

    float dot(const Vec4& v) const { return x * v.x + y * v.y + z * v.z + w * v.w; }

    Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4 operator-() const { return Vec4(-x, -y, -z, -w); }
    Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    // Exact comparison with no tolerance: results that differ in the last bit are unequal, and a
    // NaN component makes a vector unequal even to itself.
    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }
};

} // namespace mica
