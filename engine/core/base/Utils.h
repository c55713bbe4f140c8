#pragma once

namespace mica {

/// The smallest power of two not below x; 0 gives 0.
int mcNextPOT(int x);

namespace utils {

/**
 * @brief Decimal text to double keeping at most seven digits after the decimal point.
 *
 * Anything past the seventh decimal, an exponent included, is dropped; at most 255 characters are
 * read. Text that is not a number reads as the C library's atof reads it; null gives 0.
 */
double atof(const char* text);

/// Seconds since the epoch with microsecond resolution (wall clock).
double gettime();

} // namespace utils
} // namespace mica
