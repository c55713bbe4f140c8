/*
 * Expands PVRTC data on the CPU into RGBA pixels. It first unpacks each block's modulation word
 * into one blend weight per pixel, then fills in the weights that 2 bpp blocks leave out, and last
 * blends the colours of the four nearest blocks and mixes the two results by that weight. The work
 * arrays cover the whole block grid, because blocks borrow from neighbours across the edges, while
 * the output holds just `width` x `height` pixels.
 */
#include "core/image/PVRTCDecoder.h"

#include <vector>

#include "core/image/BlockDecoding.h"

namespace mica {

namespace {

struct Colour {
    int r, g, b, a;
};

// The expand helpers repeat the top bits in the freed low bits, so both ends of the range are
// kept: 0 stays 0 and 31 becomes 248 | 7 = 255.
int expand5To8(int v) { return (v << 3) | (v >> 2); }
int expand4To5(int v) { return (v << 1) | (v >> 3); }
int expand3To5(int v) { return (v << 2) | (v >> 1); }
int expand4To8(int v) { return (v << 4) | v; }

// Colour A: 5-5-4 when opaque, 3-4-4-3 (alpha first) otherwise; its lowest bit is the block's
// modulation mode and is not part of the colour.
Colour colourA(uint32_t half)
{
    if (half & 0x8000)
        return {expand5To8((half >> 10) & 0x1F), expand5To8((half >> 5) & 0x1F),
                expand5To8(expand4To5((half >> 1) & 0xF)), 255};
    // Translucent alpha has 3 bits and gets a zero low bit, so its largest value is 7 << 1 = 14,
    // which expands to 238, not 255.
    return {expand5To8(expand4To5((half >> 8) & 0xF)), expand5To8(expand4To5((half >> 4) & 0xF)),
            expand5To8(expand3To5((half >> 1) & 0x7)), expand4To8(((half >> 12) & 7) << 1)};
}

// Colour B: 5-5-5 when opaque, 3-4-4-4 otherwise.
Colour colourB(uint32_t half)
{
    if (half & 0x8000)
        return {expand5To8((half >> 10) & 0x1F), expand5To8((half >> 5) & 0x1F), expand5To8(half & 0x1F), 255};
    return {expand5To8(expand4To5((half >> 8) & 0xF)), expand5To8(expand4To5((half >> 4) & 0xF)),
            expand5To8(expand4To5(half & 0xF)), expand4To8(((half >> 12) & 7) << 1)};
}

bool isPowerOfTwo(size_t v) { return v && !(v & (v - 1)); }

// Blocks are laid out in Morton order with the y bit lowest; the larger dimension's extra bits
// follow above the interleaved ones.
size_t twiddle(size_t blocksWide, size_t blocksHigh, size_t x, size_t y)
{
    // In a grid 8 blocks wide and 4 high, x = 5 and y = 2 interleave their low two bits to 6, and
    // the leftover x bit adds 1 << 4, giving block 22. Both counts must be powers of two, or an
    // index could run past the last block.
    const size_t minDimension = blocksWide < blocksHigh ? blocksWide : blocksHigh;
    size_t result = 0;
    size_t bit = 1;
    int shift = 0;
    while (bit < minDimension) {
        if (y & bit)
            result |= (size_t{1} << (2 * shift));
        if (x & bit)
            result |= (size_t{1} << (2 * shift + 1));
        bit <<= 1;
        ++shift;
    }
    const size_t rest = (blocksWide < blocksHigh ? y : x) >> shift;
    return result | (rest << (2 * shift));
}

struct Block {
    uint32_t modulation;
    uint32_t colours;
};

} // namespace

size_t pvrtcDataSize(int width, int height, bool is2bpp)
{
    const size_t blockWidth = is2bpp ? 8 : 4;
    size_t wide = (static_cast<size_t>(width > 0 ? width : 1) + blockWidth - 1) / blockWidth;
    size_t high = (static_cast<size_t>(height > 0 ? height : 1) + 3) / 4;
    if (wide < 2)
        wide = 2;
    if (high < 2)
        high = 2;
    return wide * high * 8;
}

bool pvrtcDecompress(const uint8_t* data, size_t length, bool is2bpp, int width, int height, uint8_t* output)
{
    if (width <= 0 || height <= 0)
        return false;
    const int blockWidth = is2bpp ? 8 : 4;
    // With the other side at 1, its minimum of two blocks applies, so the size is count * 2 * 8
    // and dividing by 16 gives back the block count, minimum included.
    const size_t blocksWide = pvrtcDataSize(width, 1, is2bpp) / 16;
    const size_t blocksHigh = pvrtcDataSize(1, height, is2bpp) / 16;
    if (!isPowerOfTwo(blocksWide) || !isPowerOfTwo(blocksHigh) || length < blocksWide * blocksHigh * 8)
        return false;

    const int fullWidth = static_cast<int>(blocksWide) * blockWidth;
    const int fullHeight = static_cast<int>(blocksHigh) * 4;
    auto blockAt = [&](int bx, int by) {
        const uint8_t* p = data + twiddle(blocksWide, blocksHigh, static_cast<size_t>(bx), static_cast<size_t>(by)) * 8;
        return Block{detail::readLE32(p), detail::readLE32(p + 4)};
    };

    // Modulation weights (0..8) of every pixel; pixels that 2 bpp blocks interpolate are filled in
    // a second pass, once every stored value is known.
    const size_t pixelCount = static_cast<size_t>(fullWidth) * static_cast<size_t>(fullHeight);
    std::vector<uint8_t> weight(pixelCount, 0);
    std::vector<uint8_t> punchThrough(pixelCount, 0);
    // 0: stored; 1: average of four neighbours; 2: left and right; 3: above and below.
    std::vector<uint8_t> fill(pixelCount, 0);
    // Weights count eighths of colour B: 0 is pure A and 8 is pure B.
    static constexpr uint8_t kStandard[4] = {0, 3, 5, 8};

    for (int by = 0; by < static_cast<int>(blocksHigh); ++by) {
        for (int bx = 0; bx < static_cast<int>(blocksWide); ++bx) {
            const Block block = blockAt(bx, by);
            const bool modeFlag = block.colours & 1;
            uint32_t bits = block.modulation;
            int interpolation = 1;
            if (is2bpp && modeFlag) {
                // The first stored value's low bit picks the interpolation; when set, the value at
                // bit 20 chooses horizontal or vertical. Flag bits read as the bit above them.
                if (bits & 1) {
                    interpolation = (bits & (1u << 20)) ? 3 : 2;
                    // Bit 20 is the low bit of the value stored for x = 4, y = 2. It becomes a
                    // copy of bit 21, so that value reads as 0 or 3 and weighs 0 or 8. The
                    // direction has to be taken from it before this line overwrites it.
                    bits = (bits & ~(1u << 20)) | (((bits >> 21) & 1) << 20);
                }
                // The first pixel's value loses its low bit to the flag in the same way, whichever
                // interpolation was picked.
                bits = (bits & ~1u) | ((bits >> 1) & 1);
            }
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < blockWidth; ++x) {
                    const size_t at = static_cast<size_t>(by * 4 + y) * static_cast<size_t>(fullWidth) +
                                      static_cast<size_t>(bx * blockWidth + x);
                    if (!is2bpp) {
                        const uint32_t v = (bits >> (2 * (y * 4 + x))) & 3;
                        if (modeFlag) {
                            // Both middle values weigh 4, an even mix; value 2 also makes the last
                            // pass clear the pixel's alpha.
                            weight[at] = v == 0 ? 0 : (v == 3 ? 8 : 4);
                            punchThrough[at] = v == 2;
                        } else {
                            weight[at] = kStandard[v];
                        }
                    } else if (!modeFlag) {
                        weight[at] = ((bits >> (y * 8 + x)) & 1) ? 8 : 0;
                    } else if (((x + y) & 1) == 0) {
                        // Pixels with an even x + y are stored, four to a row at 2 bits each: x =
                        // 5, y = 1 reads bits 12 and 13.
                        weight[at] = kStandard[(bits >> (2 * (y * 4 + x / 2))) & 3];
                    } else {
                        fill[at] = static_cast<uint8_t>(interpolation);
                    }
                }
            }
        }
    }
    if (is2bpp) {
        auto at = [&](int x, int y) {
            // Adding the full size first keeps x - 1 and y - 1 from going negative, so the left
            // edge reads from the right one.
            x = (x + fullWidth) % fullWidth;
            y = (y + fullHeight) % fullHeight;
            return weight[static_cast<size_t>(y) * static_cast<size_t>(fullWidth) + static_cast<size_t>(x)];
        };
        for (int y = 0; y < fullHeight; ++y) {
            for (int x = 0; x < fullWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(fullWidth) + static_cast<size_t>(x);
                // Neighbours of an interpolated pixel are always stored ones (checkerboard).
                switch (fill[i]) {
                case 1:
                    // Results can go straight into `weight`, since no interpolated pixel is read
                    // for another. The + 2 rounds to nearest: weights 8, 8, 0 and 5 give 23 / 4 =
                    // 5.
                    weight[i] = static_cast<uint8_t>((at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) / 4);
                    break;
                case 2: weight[i] = static_cast<uint8_t>((at(x - 1, y) + at(x + 1, y) + 1) / 2); break;
                case 3: weight[i] = static_cast<uint8_t>((at(x, y - 1) + at(x, y + 1) + 1) / 2); break;
                default: break;
                }
            }
        }
    }

    // Colours A and B of each block sit at the block's centre and are blended bilinearly between
    // the four nearest blocks, wrapping around the texture.
    std::vector<Colour> colours(blocksWide * blocksHigh * 2);
    // Colours are decoded once per block and kept in plain row order, A then B, so the pixel loop
    // needs no twiddling.
    for (int by = 0; by < static_cast<int>(blocksHigh); ++by)
        for (int bx = 0; bx < static_cast<int>(blocksWide); ++bx) {
            const Block block = blockAt(bx, by);
            const size_t i = (static_cast<size_t>(by) * blocksWide + static_cast<size_t>(bx)) * 2;
            colours[i] = colourA(block.colours & 0xFFFF);
            colours[i + 1] = colourB(block.colours >> 16);
        }

    const int halfWidth = blockWidth / 2;
    // The corner weights add up to blockWidth * 4 and the modulation weights to 8, so this divisor
    // is 128 for 4 bpp and 256 for 2 bpp.
    const int totalWeight = blockWidth * 4 * 8;
    for (int y = 0; y < height; ++y) {
        // The offset of 2 puts a block's own colours at its third row. At y = 0 this gives
        // fullHeight - 2, so fy is 2 and the pixel takes half from the last block row and half
        // from the first.
        const int py = y - 2 + fullHeight;
        const int by0 = (py / 4) % static_cast<int>(blocksHigh);
        const int by1 = (by0 + 1) % static_cast<int>(blocksHigh);
        const int fy = py % 4;
        for (int x = 0; x < width; ++x) {
            const int px = x - halfWidth + fullWidth;
            const int bx0 = (px / blockWidth) % static_cast<int>(blocksWide);
            const int bx1 = (bx0 + 1) % static_cast<int>(blocksWide);
            const int fx = px % blockWidth;
            const int w[4] = {(blockWidth - fx) * (4 - fy), fx * (4 - fy), (blockWidth - fx) * fy, fx * fy};
            const size_t corner[4] = {static_cast<size_t>(by0) * blocksWide + static_cast<size_t>(bx0),
                                      static_cast<size_t>(by0) * blocksWide + static_cast<size_t>(bx1),
                                      static_cast<size_t>(by1) * blocksWide + static_cast<size_t>(bx0),
                                      static_cast<size_t>(by1) * blocksWide + static_cast<size_t>(bx1)};
            int a[4] = {0, 0, 0, 0};
            int b[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const Colour& ca = colours[corner[k] * 2];
                const Colour& cb = colours[corner[k] * 2 + 1];
                a[0] += ca.r * w[k];
                a[1] += ca.g * w[k];
                a[2] += ca.b * w[k];
                a[3] += ca.a * w[k];
                b[0] += cb.r * w[k];
                b[1] += cb.g * w[k];
                b[2] += cb.b * w[k];
                b[3] += cb.a * w[k];
            }
            // Weights are stored in rows of the padded block width, while the output is packed to
            // `width`; one stride for both would skew padded levels.
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(fullWidth) + static_cast<size_t>(x);
            const int m = weight[i];
            uint8_t* out = output + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = static_cast<uint8_t>((a[c] * (8 - m) + b[c] * m + totalWeight / 2) / totalWeight);
            if (punchThrough[i])
                out[3] = 0;
        }
    }
    return true;
}

} // namespace mica
