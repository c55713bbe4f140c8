#pragma once

#include <cstddef>
#include <cstdint>

// Pieces shared by the S3TC and ATC block decoders.
namespace mica::detail {

uint32_t packPixel(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t alpha);
uint16_t readLE16(const uint8_t* p);
uint32_t readLE32(const uint8_t* p);
uint64_t readLE64(const uint8_t* p);
/// A 5-bit channel widened to 8 bits with its top bits repeated below, so 31 becomes 255.
uint32_t expand5(uint32_t v);
/// The colour two thirds of the way from `b` to `a`, rounded to nearest: (2a + b) / 3.
uint32_t twoThirds(uint32_t a, uint32_t b);

/// Alpha palette of an interpolated (DXT5-style) alpha block.
void interpolatedAlphaPalette(uint64_t alpha, uint32_t palette[8]);

/// Writes 4x4 pixels from a 4-entry colour palette and 2-bit indices, adding explicit 4-bit or
/// interpolated 3-bit alpha from `alpha`.
void writeBlockPixels(const uint32_t palette[4], uint32_t indices, uint32_t* out, unsigned int stride,
                      uint64_t alpha, bool interpolatedAlpha);

/// Walks ceil(width / 4) blocks per row and decodes the whole ones with
/// `decodeBlock(&cursor, out, stride, alpha)`.
template <typename BlockFunction>
void decodeBlockStream(const uint8_t* encoded, uint8_t* decoded, int width, int height, bool hasAlphaBlock,
                       BlockFunction decodeBlock)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t blocksWide = static_cast<size_t>(width + 3) / 4;
    const int wholeWide = width / 4;
    const int wholeHigh = height / 4;
    const size_t blockBytes = hasAlphaBlock ? 16 : 8;
    auto* pixels = reinterpret_cast<uint32_t*>(decoded);
    for (int by = 0; by < wholeHigh; ++by) {
        // Each row holds every stored block, the partial one at the end included, so the next
        // row starts at the right place even when the width is not a multiple of 4.
        const uint8_t* cursor = encoded + static_cast<size_t>(by) * blocksWide * blockBytes;
        for (int bx = 0; bx < wholeWide; ++bx) {
            uint64_t alpha = 0;
            if (hasAlphaBlock) {
                alpha = readLE64(cursor);
                cursor += 8;
            }
            uint32_t* out = pixels + static_cast<size_t>(by) * 4 * static_cast<size_t>(width) + static_cast<size_t>(bx) * 4;
            decodeBlock(&cursor, out, static_cast<unsigned int>(width), alpha);
        }
    }
}

} // namespace mica::detail
