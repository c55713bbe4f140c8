/*
 * Turns circles, Bezier curves and cardinal splines into lists of points to be joined by lines.
 * Each builder first checks its segment count against a cap read from the settings, then reserves
 * memory, and returns an empty list if either step fails. After that it samples its curve at even
 * parameter steps, so a list that is not empty holds segments + 1 points.
 */
#include "renderer/detail/CurvePoints.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actions/CardinalSpline.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica::detail {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The callers draw nothing when the points cannot be had, rather than stop the game.
bool reserve(std::vector<Vec2>& points, int count)
{
    try {
        points.reserve(static_cast<std::size_t>(count));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Segment counts below one draw nothing, silently; those past the cap are refused with a line.
bool drawable(int segments, const char* caller) { return segments >= 1 && withinSegmentCap(segments, caller); }

} // namespace

int maxSegments()
{
    // A negative setting becomes 0, which refuses every count above zero. The setting is read
    // again on each call, so a change applies from the next curve.
    return std::max(0, Settings::getInstance()->getInt(kMaxSegmentsSetting, kDefaultMaxSegments));
}

bool withinSegmentCap(long long count, const char* caller)
{
    const int cap = maxSegments();
    if (count <= cap)
        return true;
    log("%s: %lld segments or points are more than %d (setting \"%s\")", caller, count, cap, kMaxSegmentsSetting);
    return false;
}

std::vector<Vec2> circlePoints(const Vec2& center, float radius, float angle, int segments, float scaleX, float scaleY)
{
    std::vector<Vec2> points;
    // The count is checked before it is reserved: a negative one converted to size_t would ask for
    // a huge block.
    if (!drawable(segments, "circle") || !reserve(points, segments + 2))
        return points;
    const float step = kTwoPi / static_cast<float>(segments);
    // The loop includes i == segments to close the outline: 4 segments from angle 0 give points at
    // 0, 90, 180, 270 and 360 degrees.
    for (int i = 0; i <= segments; ++i) {
        const float a = step * static_cast<float>(i) + angle;
        points.emplace_back(center.x + std::cos(a) * radius * scaleX, center.y + std::sin(a) * radius * scaleY);
    }
    return points;
}

std::vector<Vec2> quadBezierPoints(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments)
{
    std::vector<Vec2> points;
    if (!drawable(segments, "quadratic Bezier") || !reserve(points, segments + 1))
        return points;
    const float step = 1.0f / static_cast<float>(segments);
    float t = 0.0f;
    for (int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        points.push_back(origin * (u * u) + control * (2.0f * u * t) + destination * (t * t));
        t += step;
    }
    // Repeated addition lets t drift by rounding, so the end point is added as given instead of
    // being computed at t near 1.
    points.push_back(destination);
    return points;
}

std::vector<Vec2> cubicBezierPoints(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                                    const Vec2& destination, int segments)
{
    std::vector<Vec2> points;
    if (!drawable(segments, "cubic Bezier") || !reserve(points, segments + 1))
        return points;
    const float step = 1.0f / static_cast<float>(segments);
    float t = 0.0f;
    for (int i = 0; i < segments; ++i) {
        const float u = 1.0f - t;
        points.push_back(origin * (u * u * u) + control1 * (3.0f * u * u * t) + control2 * (3.0f * u * t * t) +
                         destination * (t * t * t));
        t += step;
    }
    points.push_back(destination);
    return points;
}

std::vector<Vec2> cardinalSplinePoints(const PointArray* points, float tension, int segments)
{
    std::vector<Vec2> result;
    const ssize_t count = points ? points->count() : 0;
    // Testing for zero points here also keeps the division by count below valid.
    if (count == 0 || !drawable(segments, "cardinal spline") || !reserve(result, segments + 1))
        return result;
    const float deltaT = 1.0f / static_cast<float>(count);
    for (int i = 0; i <= segments; ++i) {
        const float dt = static_cast<float>(i) / static_cast<float>(segments);
        ssize_t p = 0;
        float lt = 1.0f;
        // The last point sits exactly at the end of the last section.
        if (dt == 1.0f) {
            p = count - 1;
        } else {
            // The whole part picks the section and the remainder is the position within it. With 4
            // points and 8 segments, i = 3 gives dt 0.375 and deltaT 0.25, so p is 1 and lt is
            // 0.5.
            p = static_cast<ssize_t>(dt / deltaT);
            lt = (dt - deltaT * static_cast<float>(p)) / deltaT;
        }
        // The four neighbours reach past the list: p - 1 is -1 in the first section and p + 2 is
        // count + 1 in the last, so this relies on getControlPointAtIndex accepting such indexes.
        Vec2 p0 = points->getControlPointAtIndex(p - 1);
        Vec2 p1 = points->getControlPointAtIndex(p);
        Vec2 p2 = points->getControlPointAtIndex(p + 1);
        Vec2 p3 = points->getControlPointAtIndex(p + 2);
        result.push_back(mcCardinalSplineAt(p0, p1, p2, p3, tension, lt));
    }
    return result;
}

} // namespace mica::detail

