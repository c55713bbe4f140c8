/*
 * Decodes ETC1 blocks in software and reads the fields of a PKM header. The image decoder walks
 * the blocks row by row, has the block decoder expand 8 bytes into a 48-byte RGB scratch buffer,
 * then copies or packs the part that lies inside the image. Input length is not passed in, so the
 * caller must first make sure that 8 bytes per block are present. Nothing is kept between calls.
 */
#include "core/image/ETC1Decoder.h"

#include <cstring>

namespace mica {

namespace {

// The row comes from a half-block's 3-bit table number, the column from the pixel's 2-bit index:
// its low bit picks the larger step, its high bit the negative one. Index 3 in row 0 gives -8.
constexpr int kModifierTable[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

uint32_t expand4(uint32_t v) { return (v << 4) | v; }
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t readBE16(const uint8_t* p) { return (static_cast<uint32_t>(p[0]) << 8) | p[1]; }

// Sign-extends a 3-bit delta.
int delta3(uint32_t v) { return static_cast<int>(v & 3) - static_cast<int>(v & 4); }

} // namespace

void etc1_decode_block(const uint8_t* block, uint8_t* output)
{
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (static_cast<uint32_t>(block[1]) << 16) |
                          (static_cast<uint32_t>(block[2]) << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
                         (static_cast<uint32_t>(block[6]) << 8) | block[7];

    int base[2][3];
    if (high & 2) {
        // Differential: a 5-bit colour and a 3-bit signed delta per channel.
        for (int c = 0; c < 3; ++c) {
            // Shifts of 24, 16 and 8 bring the red, green and blue byte to the bottom; the bits
            // above it are masked off below.
            const uint32_t field = high >> (24 - 8 * c);
            const uint32_t five = (field >> 3) & 0x1F;
            // Deltas run from -4 to 3: the bits 101 give 1 - 4 = -3.
            const int second = static_cast<int>(five) + delta3(field & 7);
            base[0][c] = static_cast<int>(expand5(five));
            // The mask keeps an out-of-range sum within 5 bits by wrapping it, so 31 + 1 becomes
            // 0.
            base[1][c] = static_cast<int>(expand5(static_cast<uint32_t>(second) & 0x1F));
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            const uint32_t field = high >> (24 - 8 * c);
            base[0][c] = static_cast<int>(expand4((field >> 4) & 0xF));
            base[1][c] = static_cast<int>(expand4(field & 0xF));
        }
    }
    const int table[2] = {static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7)};
    const bool flip = high & 1;

    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Pixels are numbered down the columns, so x = 1, y = 2 is bit 6; its high index bit
            // lies 16 places further up.
            const int bit = x * 4 + y;
            const int index = static_cast<int>((((low >> (16 + bit)) & 1) << 1) | ((low >> bit) & 1));
            // Flipped blocks split into top and bottom halves, others into left and right.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int modifier = kModifierTable[table[sub]][index];
            uint8_t* out = output + y * 12 + x * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = clampByte(base[sub][c] + modifier);
        }
    }
}

int etc1_decode_image(const uint8_t* input, uint8_t* output, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride)
{
    if (pixelSize != 2 && pixelSize != 3)
        return -1;
    uint8_t block[4 * 4 * 3];
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by) {
        for (uint32_t bx = 0; bx < blocksWide; ++bx) {
            etc1_decode_block(input, block);
            input += 8;
            const uint32_t x0 = bx * 4;
            const uint32_t y0 = by * 4;
            // Clips the last block of a row: at width 10, block 2 starts at x = 8 and keeps 2
            // columns.
            const uint32_t w = width - x0 < 4 ? width - x0 : 4;
            const uint32_t h = height - y0 < 4 ? height - y0 : 4;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* q = block + y * 12;
                uint8_t* p = output + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * pixelSize;
                if (pixelSize == 3) {
                    std::memcpy(p, q, static_cast<size_t>(w) * 3);
                } else {
                    for (uint32_t x = 0; x < w; ++x, q += 3, p += 2) {
                        // Pure red (255, 0, 0) becomes 0xF800, stored as the bytes 00 F8.
                        const uint32_t word = ((q[0] >> 3) << 11) | ((q[1] >> 2) << 5) | (q[2] >> 3);
                        p[0] = static_cast<uint8_t>(word);
                        p[1] = static_cast<uint8_t>(word >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

bool etc1_pkm_is_valid(const uint8_t* header)
{
    if (std::memcmp(header, "PKM 10", 6) != 0)
        return false;
    const uint32_t format = readBE16(header + 6);
    const uint32_t paddedWidth = readBE16(header + 8);
    const uint32_t paddedHeight = readBE16(header + 10);
    const uint32_t width = readBE16(header + 12);
    const uint32_t height = readBE16(header + 14);
    // The >= tests come first because the unsigned subtractions would wrap if a padded size were
    // the smaller one.
    return format == 0 && paddedWidth >= width && paddedWidth - width < 4 && paddedHeight >= height &&
           paddedHeight - height < 4;
}

uint32_t etc1_pkm_get_width(const uint8_t* header) { return readBE16(header + 12); }

uint32_t etc1_pkm_get_height(const uint8_t* header) { return readBE16(header + 14); }

} // namespace mica
