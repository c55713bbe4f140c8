#pragma once

#include <cstddef>
#include <cstdint>

namespace mica {

/// Bytes of PVRTC data a level of `width` x `height` needs (at least 2 x 2 blocks of 8 bytes).
size_t pvrtcDataSize(int width, int height, bool is2bpp);

/**
 * @brief Decompresses one PVRTC level (2 or 4 bits per pixel) into `width` x `height` RGBA8888
 * pixels.
 *
 * The level's blocks are 4x4 (4 bpp) or 8x4 (2 bpp) pixels, stored in twiddled order; the block
 * counts, at least 2 each, must be powers of two.
 * @return false (nothing written) when they are not, or when `length` is below pvrtcDataSize.
 */
bool pvrtcDecompress(const uint8_t* data, size_t length, bool is2bpp, int width, int height, uint8_t* output);

} // namespace mica
