#pragma once

#include <vector>

#include "core/math/Vec2.h"

namespace mica {

class PointArray;

namespace detail {

// The points that the draw node and the immediate drawing functions join with lines. Each
// returns an empty list when there is nothing to draw: fewer than one segment, no control
// points, or no memory for the points.

/// Points i = 0 … segments of the ellipse, the last equal to the first.
std::vector<Vec2> circlePoints(const Vec2& center, float radius, float angle, int segments, float scaleX,
                               float scaleY);
/// segments + 1 points, t stepped by 1/segments, the destination last.
std::vector<Vec2> quadBezierPoints(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments);
std::vector<Vec2> cubicBezierPoints(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                                    const Vec2& destination, int segments);
/// segments + 1 points of the cardinal spline through the control points.
std::vector<Vec2> cardinalSplinePoints(const PointArray* points, float tension, int segments);

} // namespace detail
} // namespace mica
