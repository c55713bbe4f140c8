/*
 * Implements tolerant comparison and hit tests for sizes and rectangles; the tests assume
 * non-negative sizes, since a negative width puts getMaxX below getMinX and no point is then
 * inside.
 */
#include "core/math/Geometry.h"

#include <cfloat>
#include <cmath>

namespace mica {

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

bool Size::equals(const Size& target) const
{
    // The tolerance is absolute: from 2 upwards neighbouring floats lie further apart than
    // FLT_EPSILON, so only identical values match.
    return std::fabs(width - target.width) < FLT_EPSILON &&
           std::fabs(height - target.height) < FLT_EPSILON;
}

void Rect::setRect(float x, float y, float width, float height)
{
    origin.x = x;
    origin.y = y;
    size.width = width;
    size.height = height;
}

bool Rect::equals(const Rect& rect) const
{
    return origin.equals(rect.origin) && size.equals(rect.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() &&
           point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& rect) const
{
    // Looks for a gap on either axis; without one the rectangles meet.
    return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX() ||
             getMaxY() < rect.getMinY() || rect.getMaxY() < getMinY());
}

} // namespace mica
