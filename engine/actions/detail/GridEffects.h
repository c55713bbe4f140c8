#pragma once

#include <cstdlib>

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica::detail {

/// The effects' π, in single precision.
constexpr float kGridPi = 3.1415927f;

/// Runs `point` for every grid point of a w × h grid, x outer and y inner.
template <class F>
void forEachGridPoint(const Size& gridSize, F&& point)
{
    for (int i = 0; i < static_cast<int>(gridSize.width) + 1; ++i) {
        for (int j = 0; j < static_cast<int>(gridSize.height) + 1; ++j)
            point(Vec2(static_cast<float>(i), static_cast<float>(j)));
    }
}

/// Runs `tile` for every cell of a w × h grid, x outer and y inner.
template <class F>
void forEachGridTile(const Size& gridSize, F&& tile)
{
    for (int i = 0; i < static_cast<int>(gridSize.width); ++i) {
        for (int j = 0; j < static_cast<int>(gridSize.height); ++j)
            tile(i, j);
    }
}

/// A shake's draw from the process-wide C random generator: in [−range, range).
inline float shakeOffset(int range)
{
    return static_cast<float>((std::rand() % (range * 2)) - range);
}

} // namespace mica::detail
