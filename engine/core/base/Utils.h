#pragma once

#include <string>
#include <vector>

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

/// The smallest power of two not below x; 0 gives 0.
int mcNextPOT(int x);

namespace utils {

/**
 * @brief Decimal text to double keeping at most seven digits after the decimal point.
 *
 * Decimals past the seventh are dropped, an exponent after them is kept ("1.23456789e2" reads as
 * 123.45678); at most 255 characters are read. Text that is not a number reads as the C library's atof reads it; null gives 0.
 */
double atof(const char* text);

/// Seconds since the epoch with microsecond resolution (wall clock).
double gettime();

} // namespace utils

/**
 * @brief Takes the text between the first "{" and the first "}" and splits it at ",".
 * @return true only for exactly two non-empty pieces, which go to `parts`; otherwise `parts` is
 * left empty.
 */
bool splitWithForm(const std::string& text, std::vector<std::string>& parts);

/// "{x,y}" as a point; malformed text gives the zero point.
Vec2 PointFromString(const std::string& text);

/// "{w,h}" as a size; malformed text gives the zero size.
Size SizeFromString(const std::string& text);

/// "{{x,y},{w,h}}" as a rectangle; malformed text gives the zero rectangle.
Rect RectFromString(const std::string& text);

} // namespace mica
