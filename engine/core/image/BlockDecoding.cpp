/*
 * Shared steps of 4x4 block decoding: little-endian reads, widening and blending of colour
 * channels, and the final lookup that turns a palette and packed indices into pixels.
 */
#include "core/image/BlockDecoding.h"

namespace mica {

namespace detail {

// Channels are not masked: a value above 255 would spill into the next one.
uint32_t packPixel(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t alpha)
{
    return c0 | (c1 << 8) | (c2 << 16) | (alpha << 24);
}

uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// Rounds to the nearest value: 255 and 0 give 170, 0 and 255 give 85.
uint32_t twoThirds(uint32_t a, uint32_t b) { return (2 * a + b + 1) / 3; }

uint16_t readLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t readLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t readLE64(const uint8_t* p)
{
    return static_cast<uint64_t>(readLE32(p)) | (static_cast<uint64_t>(readLE32(p + 4)) << 32);
}

void interpolatedAlphaPalette(uint64_t alpha, uint32_t palette[8])
{
    const uint32_t a0 = alpha & 0xFF;
    const uint32_t a1 = (alpha >> 8) & 0xFF;
    palette[0] = a0;
    palette[1] = a1;
    // The order of the end values picks the mode: 210 and 0 give 180, 150 and so on down to 30,
    // while 0 and 100 give 20, 40, 60, 80, then the fixed 0 and 255.
    if (a0 >= a1) {
        for (uint32_t i = 1; i <= 6; ++i)
            palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i <= 4; ++i)
            palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

void writeBlockPixels(const uint32_t palette[4], uint32_t indices, uint32_t* out, unsigned int stride,
                      uint64_t alpha, bool interpolatedAlpha)
{
    uint32_t alphaPalette[8] = {};
    if (interpolatedAlpha)
        interpolatedAlphaPalette(alpha, alphaPalette);
    for (unsigned int y = 0; y < 4; ++y) {
        for (unsigned int x = 0; x < 4; ++x) {
            // Pixels run row by row from the lowest bits. Interpolated alpha indices start above
            // the two end values, at bit 16, so pixel 15 uses bits 61 to 63.
            const unsigned int i = y * 4 + x;
            const uint32_t colour = palette[(indices >> (2 * i)) & 3];
            uint32_t a;
            if (interpolatedAlpha)
                a = alphaPalette[(alpha >> (16 + 3 * i)) & 7];
            else
                a = ((alpha >> (4 * i)) & 0xF) * 17;
            // `stride` counts pixels, not bytes. The sum cannot overflow as long as the palette's
            // alpha or `a` is 0.
            out[y * stride + x] = colour + (a << 24);
        }
    }
}

} // namespace detail

} // namespace mica
