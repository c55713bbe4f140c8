#pragma once

#include <cstdint>

namespace mica {

/// Largest image side and pixel count decoders accept, unless the settings "image.max_side" and
/// "image.max_pixels" say otherwise.
constexpr int kDefaultImageMaxSide = 16384;
constexpr int kDefaultImageMaxPixels = 1 << 26;

/**
 * @brief Whether a decoder may allocate pixels for an image of `width` x `height`. Refusals log
 * one line naming `what`. Called before anything is allocated, so a lying header costs nothing.
 */
bool isImageSizeAllowed(uint64_t width, uint64_t height, const char* what);

/**
 * @brief The most bytes an encoded image file of the largest allowed size can take: its pixels
 * stored raw at the widest depth (16-bit RGBA) plus a byte per pixel for row filters and block
 * framing, and 1 MiB for headers and metadata. Bounds image files that arrive compressed before
 * they are inflated.
 */
long maxEncodedImageLength();

} // namespace mica
