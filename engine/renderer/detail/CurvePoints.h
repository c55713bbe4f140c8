#pragma once

#include <vector>

#include "core/math/Vec2.h"

namespace mica {

class PointArray;

namespace detail {

/// Segments of one circle, curve or spline, and points of one polygon, line strip or point list,
/// that one drawing call (of a draw node or the immediate functions) takes.
constexpr const char* kMaxSegmentsSetting = "draw.max_segments";
constexpr int kDefaultMaxSegments = 100000;
int maxSegments();
/// True when `count` is within `maxSegments()`; else false with a log line naming `caller`.
bool withinSegmentCap(long long count, const char* caller);

// The points that the draw node and the immediate drawing functions join with lines. Each
// returns an empty list when there is nothing to draw: fewer than one segment, no control
// points, more segments than `maxSegments()` (with a log line), or no memory for the points.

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
