#pragma once

#include <cmath>

namespace mica {

/**
 * @brief A 2D point, offset or direction in points: two floats, no heap, no virtual operation.
 */
class Vec2 {
public:
    float x{0.0f};
    float y{0.0f};

    constexpr Vec2() = default;
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

    void set(float xx, float yy) { x = xx; y = yy; }
    void setPoint(float xx, float yy) { x = xx; y = yy; }

    void add(const Vec2& v) { x += v.x; y += v.y; }
    void subtract(const Vec2& v) { x -= v.x; y -= v.y; }
    void scale(float s) { x *= s; y *= s; }
    void negate() { x = -x; y = -y; }

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    /// The z of the 3D cross product of (x, y, 0) and (v.x, v.y, 0).
    float cross(const Vec2& v) const { return x * v.y - y * v.x; }
    float length() const { return std::sqrt(x * x + y * y); }
    float lengthSquared() const { return x * x + y * y; }
    float distance(const Vec2& v) const { return (*this - v).length(); }
    float distanceSquared(const Vec2& v) const { return (*this - v).lengthSquared(); }
    /// Angle of the vector against the x axis, in radians.
    float getAngle() const { return std::atan2(y, x); }

    /// Unit length in place; a vector of exact length 1 or of length below the math tolerance is
    /// left unchanged.
    void normalize();
    Vec2 getNormalized() const;

    /// True when both components differ by strictly less than FLT_EPSILON.
    bool equals(const Vec2& v) const;
    bool isZero() const { return x == 0.0f && y == 0.0f; }

    /// This point rotated counter-clockwise about the pivot by the angle (radians).
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    /// (−y, x): this vector turned by 90 degrees counter-clockwise.
    Vec2 getPerp() const { return Vec2(-y, x); }
    Vec2 getMidpoint(const Vec2& other) const { return Vec2((x + other.x) * 0.5f, (y + other.y) * 0.5f); }
    Vec2 lerp(const Vec2& other, float alpha) const { return *this * (1.0f - alpha) + other * alpha; }

    /**
     * @brief Intersection of the infinite lines AB and CD.
     *
     * Returns false, writing neither S nor T, when A = B, C = D or the lines are parallel.
     * Otherwise S and T (each optional) receive the hit's parameter along AB and along CD,
     * not limited to [0, 1].
     */
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v) { add(v); return *this; }
    Vec2& operator-=(const Vec2& v) { subtract(v); return *this; }
    Vec2& operator*=(float s) { scale(s); return *this; }
    Vec2& operator/=(float s) { x /= s; y /= s; return *this; }
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return !(*this == v); }
    /// Lexicographic order, so points can key ordered containers.
    bool operator<(const Vec2& v) const { return x < v.x || (x == v.x && y < v.y); }

    static const Vec2 ZERO;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_TOP_LEFT;
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }

} // namespace mica
