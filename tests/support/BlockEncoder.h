#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A small S3TC and ATC encoder, written from the formats' definitions rather than from the
// engine's decoders, so that decoded images can be checked against what the blocks store.
namespace mica::test {

enum class BlockKind { DXT1, DXT3, DXT5, AtcRgb, AtcExplicitAlpha, AtcInterpolatedAlpha };

namespace detail {

inline int quantize(int value, int maxCode) { return (value * maxCode + 127) / 255; }
inline int rescale(int code, int maxCode) { return (code * 255 + maxCode / 2) / maxCode; }
inline bool hasAlphaBlock(BlockKind kind) { return kind != BlockKind::DXT1 && kind != BlockKind::AtcRgb; }
inline bool isAtc(BlockKind kind)
{
    return kind == BlockKind::AtcRgb || kind == BlockKind::AtcExplicitAlpha || kind == BlockKind::AtcInterpolatedAlpha;
}
inline bool explicitAlpha(BlockKind kind) { return kind == BlockKind::DXT3 || kind == BlockKind::AtcExplicitAlpha; }

// ATC stores green in 5 bits in colour 0: both end points keep 5 bits there so they quantize alike.
inline std::array<int, 3> quantizeColour(BlockKind kind, const unsigned char* p)
{
    return {quantize(p[0], 31), isAtc(kind) ? quantize(p[1], 31) : quantize(p[1], 63), quantize(p[2], 31)};
}

inline void putLE16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

inline void putLE32(std::vector<unsigned char>& out, uint32_t v)
{
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}

} // namespace detail

/**
 * What a decoder must give for a source pixel of an image made by encodeBlocks: the colour as the
 * block stores it at full scale (a stored 31 is 255) and the alpha as stored; straight alpha.
 * DXT1 pixels with alpha below 128 are transparent black.
 */
inline std::array<int, 4> storedPixel(BlockKind kind, const unsigned char* p)
{
    if (kind == BlockKind::DXT1 && p[3] < 128)
        return {0, 0, 0, 0};
    const std::array<int, 3> q = detail::quantizeColour(kind, p);
    const int greenMax = detail::isAtc(kind) ? 31 : 63;
    int alpha = 255;
    if (detail::explicitAlpha(kind))
        alpha = detail::quantize(p[3], 15) * 17;
    else if (detail::hasAlphaBlock(kind))
        alpha = p[3];
    return {detail::rescale(q[0], 31), detail::rescale(q[1], greenMax), detail::rescale(q[2], 31), alpha};
}

/**
 * Encodes straight RGBA pixels (rows top first; width and height multiples of 4) into 4x4 blocks,
 * row by row. Each block may hold two colours and two alphas: its first pixel's colour and alpha
 * become end point 0, the first other one end point 1, and every pixel takes the nearer end point.
 */
inline std::vector<unsigned char> encodeBlocks(BlockKind kind, int width, int height,
                                               const std::vector<unsigned char>& rgba)
{
    using detail::putLE16;
    using detail::putLE32;
    std::vector<unsigned char> out;
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < width / 4; ++bx) {
            std::array<const unsigned char*, 16> px{};
            for (int i = 0; i < 16; ++i)
                px[static_cast<size_t>(i)] =
                    rgba.data() + (static_cast<size_t>(by * 4 + i / 4) * static_cast<size_t>(width) +
                                   static_cast<size_t>(bx * 4 + i % 4)) * 4;
            // End points: colours of the visible pixels, alphas of all.
            const unsigned char* first = nullptr;
            const unsigned char* second = nullptr;
            bool transparent = false;
            for (const unsigned char* p : px) {
                if (kind == BlockKind::DXT1 && p[3] < 128) {
                    transparent = true;
                    continue;
                }
                if (!first)
                    first = p;
                else if (!second && !std::equal(p, p + 3, first))
                    second = p;
            }
            if (!first)
                first = px[0];
            if (!second)
                second = first;
            const auto colourIndex = [&](const unsigned char* p) {
                int d0 = 0, d1 = 0;
                for (int c = 0; c < 3; ++c) {
                    d0 += (p[c] - first[c]) * (p[c] - first[c]);
                    d1 += (p[c] - second[c]) * (p[c] - second[c]);
                }
                return d1 < d0 ? 1 : 0;
            };

            if (detail::hasAlphaBlock(kind)) {
                if (detail::explicitAlpha(kind)) {
                    uint64_t bits = 0;
                    for (int i = 0; i < 16; ++i)
                        bits |= static_cast<uint64_t>(detail::quantize(px[static_cast<size_t>(i)][3], 15)) << (4 * i);
                    putLE32(out, static_cast<uint32_t>(bits));
                    putLE32(out, static_cast<uint32_t>(bits >> 32));
                } else {
                    const int a0 = px[0][3];
                    int a1 = a0;
                    for (const unsigned char* p : px)
                        if (p[3] != a0) {
                            a1 = p[3];
                            break;
                        }
                    uint64_t bits = static_cast<uint64_t>(a0) | (static_cast<uint64_t>(a1) << 8);
                    for (int i = 0; i < 16; ++i) {
                        const int a = px[static_cast<size_t>(i)][3];
                        const uint64_t index = std::abs(a - a1) < std::abs(a - a0) ? 1 : 0;
                        bits |= index << (16 + 3 * i);
                    }
                    putLE32(out, static_cast<uint32_t>(bits));
                    putLE32(out, static_cast<uint32_t>(bits >> 32));
                }
            }

            const std::array<int, 3> q0 = detail::quantizeColour(kind, first);
            const std::array<int, 3> q1 = detail::quantizeColour(kind, second);
            uint32_t indices = 0;
            if (detail::isAtc(kind)) {
                // Colour 0 is 5:5:5 under a clear mode bit, colour 1 is 5:6:5, the first channel in
                // the low bits as this engine reads ATC; index 3 is colour 1.
                const uint32_t c0 = static_cast<uint32_t>((q0[2] << 10) | (q0[1] << 5) | q0[0]);
                const uint32_t g1 = static_cast<uint32_t>((q1[1] << 1) | (q1[1] >> 4));
                const uint32_t c1 = static_cast<uint32_t>((q1[2] << 11) | (g1 << 5) | q1[0]);
                for (int i = 0; i < 16; ++i)
                    indices |= static_cast<uint32_t>(colourIndex(px[static_cast<size_t>(i)]) ? 3 : 0) << (2 * i);
                putLE16(out, c0);
                putLE16(out, c1);
                putLE32(out, indices);
                continue;
            }
            uint32_t c0 = static_cast<uint32_t>((q0[0] << 11) | (q0[1] << 5) | q0[2]);
            uint32_t c1 = static_cast<uint32_t>((q1[0] << 11) | (q1[1] << 5) | q1[2]);
            // DXT1 chooses its mode by the order of the end points: c0 > c1 for four opaque
            // colours, c0 <= c1 for three and transparent black at index 3.
            const bool swap = kind == BlockKind::DXT1 && (transparent ? c0 > c1 : c0 < c1);
            if (swap)
                std::swap(c0, c1);
            for (int i = 0; i < 16; ++i) {
                const unsigned char* p = px[static_cast<size_t>(i)];
                uint32_t index;
                if (kind == BlockKind::DXT1 && p[3] < 128)
                    index = 3;
                else
                    index = static_cast<uint32_t>(colourIndex(p) != (swap ? 1 : 0) ? 1 : 0);
                indices |= index << (2 * i);
            }
            putLE16(out, c0);
            putLE16(out, c1);
            putLE32(out, indices);
        }
    }
    return out;
}

} // namespace mica::test
