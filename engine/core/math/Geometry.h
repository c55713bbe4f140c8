#pragma once

#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief A width and a height in points.
 */
class Size {
public:
    float width{0.0f};
    float height{0.0f};

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    /// A size from a vector's x and y.
    explicit constexpr Size(const Vec2& point) : width(point.x), height(point.y) {}

    void setSize(float w, float h) { width = w; height = h; }

    Size operator+(const Size& right) const { return Size(width + right.width, height + right.height); }
    Size operator-(const Size& right) const { return Size(width - right.width, height - right.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }
    Size operator/(float a) const { return Size(width / a, height / a); }
    /// Exact comparison; `equals` is the tolerant one.
    bool operator==(const Size& s) const { return width == s.width && height == s.height; }
    bool operator!=(const Size& s) const { return !(*this == s); }

    /// True when both dimensions differ by strictly less than FLT_EPSILON.
    bool equals(const Size& target) const;

    static const Size ZERO;
};

/**
 * @brief An axis-aligned rectangle: x from origin.x to origin.x + width, y from origin.y to
 * origin.y + height (y grows upwards in node space).
 */
class Rect {
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height)
        : origin(x, y), size(width, height) {}
    constexpr Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}

    void setRect(float x, float y, float width, float height);

    float getMinX() const { return origin.x; }
    float getMidX() const { return origin.x + size.width * 0.5f; }
    float getMaxX() const { return origin.x + size.width; }
    float getMinY() const { return origin.y; }
    float getMidY() const { return origin.y + size.height * 0.5f; }
    float getMaxY() const { return origin.y + size.height; }

    /// Origins equal by `Vec2::equals`, sizes within FLT_EPSILON.
    bool equals(const Rect& rect) const;
    /// Points on the border are inside.
    bool containsPoint(const Vec2& point) const;
    /// Rectangles that only touch along an edge intersect.
    bool intersectsRect(const Rect& rect) const;

    bool operator==(const Rect& r) const { return origin == r.origin && size == r.size; }
    bool operator!=(const Rect& r) const { return !(*this == r); }

    static const Rect ZERO;
};

} // namespace mica
