#pragma once

#include <climits>
#include <cmath>

namespace mica {

/**
 * @brief Guards for floats that come from scripts or files on their way into a range or an int.
 * A clamp written as two comparisons lets NaN through, and a float outside the int range cast to
 * int is undefined behaviour; these give a defined value for every input.
 */

/// `value` held to [low, high]; NaN gives `low`.
inline float clampFloat(float value, float low, float high)
{
    if (!(value >= low))
        return low;
    if (value > high)
        return high;
    return value;
}

/// Truncated toward zero and held to the int range: NaN gives 0, an infinity or a value past the
/// range the nearest end of it.
inline int saturatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

/// Truncated toward zero and held to [0, UINT_MAX]: NaN and negative values give 0.
inline unsigned int saturatedUnsigned(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(UINT_MAX))
        return UINT_MAX;
    return static_cast<unsigned int>(value);
}

} // namespace mica
