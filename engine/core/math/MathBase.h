#pragma once

#include <cfloat>

namespace mica {

/// Below this a length or a determinant counts as zero.
constexpr float MATH_TOLERANCE = 2e-37f;
/// Threshold of the quaternion and projection checks.
constexpr float MATH_EPSILON = 1e-6f;
/// Tolerance of the `equals` comparisons of points, sizes and rectangles.
constexpr float MATH_FLOAT_SMALL = FLT_EPSILON;

constexpr float MATH_PIOVER2 = 1.57079632679489661923f;

} // namespace mica

/// Degrees to radians with the engine's fixed factor (the projection code relies on it).
#define MATH_DEG_TO_RAD(x) ((x) * 0.017453292f)
#define MATH_RAD_TO_DEG(x) ((x) * 57.29577951f)
