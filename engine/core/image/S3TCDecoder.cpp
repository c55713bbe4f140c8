/*
 * Decodes S3TC textures to RGBA in software. `s3tc_decode` gives the level to the shared block
 * walker, whose callback runs `s3tc_decode_block` with the alpha it is handed. That function
 * builds a four-entry palette from two 16-bit colours and has the pixels written from it through
 * 2-bit indices.
 */
#include "core/image/S3TCDecoder.h"

#include "core/image/BlockDecoding.h"

namespace mica {


void s3tc_decode_block(const uint8_t** blockData, uint32_t* decodeBlockData, unsigned int stride,
                       bool hasSeparateAlpha, uint64_t alpha, S3TCDecodeFlag decodeFlag)
{
    const uint8_t* p = *blockData;
    const uint32_t c0 = detail::readLE16(p);
    const uint32_t c1 = detail::readLE16(p + 2);
    const uint32_t indices = detail::readLE32(p + 4);
    *blockData += 8;

    // When alpha comes separately, the palette carries none of its own; otherwise its colours
    // start out opaque.
    const uint32_t baseAlpha = hasSeparateAlpha ? 0 : 255;
    uint32_t r[4], g[4], b[4];
    const uint32_t colours[2] = {c0, c1};
    for (int i = 0; i < 2; ++i) {
        const uint32_t g6 = (colours[i] >> 5) & 0x3F;
        r[i] = detail::expand5((colours[i] >> 11) & 0x1F);
        g[i] = (g6 << 2) | (g6 >> 4);
        b[i] = detail::expand5(colours[i] & 0x1F);
    }
    uint32_t palette[4];
    palette[0] = detail::packPixel(r[0], g[0], b[0], baseAlpha);
    palette[1] = detail::packPixel(r[1], g[1], b[1], baseAlpha);
    // The order of the raw 16-bit colours selects the mode. In DXT1, c0 = 0x001F with c1 = 0xF800
    // gives a halfway colour and a fully transparent entry 3, while swapping them gives two
    // in-between colours. Equal values take the first branch too.
    if (decodeFlag == S3TCDecodeFlag::DXT1 && c0 <= c1) {
        palette[2] = detail::packPixel((r[0] + r[1]) >> 1, (g[0] + g[1]) >> 1, (b[0] + b[1]) >> 1, baseAlpha);
        palette[3] = 0;
    } else {
        palette[2] = detail::packPixel(detail::twoThirds(r[0], r[1]), detail::twoThirds(g[0], g[1]),
                                       detail::twoThirds(b[0], b[1]), baseAlpha);
        palette[3] = detail::packPixel(detail::twoThirds(r[1], r[0]), detail::twoThirds(g[1], g[0]),
                                       detail::twoThirds(b[1], b[0]), baseAlpha);
    }
    // For DXT1 whatever the caller passed as `alpha` is dropped.
    const uint64_t alphaBits = decodeFlag == S3TCDecodeFlag::DXT1 ? 0 : alpha;
    detail::writeBlockPixels(palette, indices, decodeBlockData, stride, alphaBits, decodeFlag == S3TCDecodeFlag::DXT5);
}

void s3tc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                 S3TCDecodeFlag decodeFlag)
{
    // One flag drives both the walker and the block decoder, so they agree on whether an alpha
    // block is present.
    const bool hasAlphaBlock = decodeFlag != S3TCDecodeFlag::DXT1;
    detail::decodeBlockStream(encodeData, decodeData, pixelsWidth, pixelsHeight, hasAlphaBlock,
                              [&](const uint8_t** cursor, uint32_t* out, unsigned int stride, uint64_t alpha) {
                                  s3tc_decode_block(cursor, out, stride, hasAlphaBlock, alpha, decodeFlag);
                              });
}

} // namespace mica
