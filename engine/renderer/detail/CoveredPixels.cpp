#include "renderer/detail/CoveredPixels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mica::detail {

namespace {

// Rasterisers place vertices on a grid of 1/256 pixel (8 bits below the pixel) before they test
// pixel centres: an edge a hair from a centre is decided where the grid puts it.
constexpr double kSubPixels = 256.0;
// Far off the window the figures are held here: the box still misses the window, and every
// step below stays exact in a long long.
constexpr double kLimit = 1e12;

// Rounding through integer casts: a clip is set every frame, and the library's rounding functions
// are calls on a machine without SSE4.1.
long long floorOf(double value)
{
    const auto truncated = static_cast<long long>(value);
    return static_cast<double>(truncated) > value ? truncated - 1 : truncated;
}

// To the nearest grid step, halfway to even, as the rasteriser's own rounding does.
double snapped(double window)
{
    const double steps = window * kSubPixels;
    long long nearest = floorOf(steps + 0.5);
    if (static_cast<double>(nearest) - steps == 0.5 && (nearest & 1) != 0)
        --nearest;
    return static_cast<double>(nearest) / kSubPixels;
}

// The first pixel whose centre lies at or past `edge`: a centre on a left or bottom edge is
// covered, one on a right or top edge is not (the edge rule GL rasterisers follow).
long long firstCentreFrom(double edge) { return -floorOf(0.5 - edge); }

int toInt(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

} // namespace

bool coveredPixels(const Mat4& toClip, const Rect& rect, const GL::Box& viewport, GL::Box* box)
{
    const float* m = toClip.m;
    const double xs[2] = {rect.getMinX(), rect.getMaxX()};
    const double ys[2] = {rect.getMinY(), rect.getMaxY()};
    double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (const double x : xs) {
        for (const double y : ys) {
            const double w = m[3] * x + m[7] * y + m[15];
            if (!(w > 0))
                return false;
            const double ndcX = (m[0] * x + m[4] * y + m[12]) / w;
            const double ndcY = (m[1] * x + m[5] * y + m[13]) / w;
            const double windowX = (ndcX + 1.0) * 0.5 * viewport.width + viewport.x;
            const double windowY = (ndcY + 1.0) * 0.5 * viewport.height + viewport.y;
            left = std::min(left, windowX);
            right = std::max(right, windowX);
            bottom = std::min(bottom, windowY);
            top = std::max(top, windowY);
        }
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return false;
    // Snapping keeps the order of values: the box's edges are the snapped corners' edges.
    const long long x0 = firstCentreFrom(snapped(std::clamp(left, -kLimit, kLimit)));
    const long long x1 = firstCentreFrom(snapped(std::clamp(right, -kLimit, kLimit)));
    const long long y0 = firstCentreFrom(snapped(std::clamp(bottom, -kLimit, kLimit)));
    const long long y1 = firstCentreFrom(snapped(std::clamp(top, -kLimit, kLimit)));
    *box = {toInt(x0), toInt(y0), toInt(std::max(0LL, x1 - x0)), toInt(std::max(0LL, y1 - y0))};
    return true;
}

GL::Box intersectBoxes(const GL::Box& a, const GL::Box& b)
{
    // In 64 bits: a box far off the window reaches the int range.
    const long long x = std::max(a.x, b.x);
    const long long y = std::max(a.y, b.y);
    const long long right = std::min(1LL * a.x + a.width, 1LL * b.x + b.width);
    const long long top = std::min(1LL * a.y + a.height, 1LL * b.y + b.height);
    return {toInt(x), toInt(y), toInt(std::max(0LL, right - x)), toInt(std::max(0LL, top - y))};
}

} // namespace mica::detail
