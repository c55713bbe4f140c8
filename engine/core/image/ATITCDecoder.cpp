/*
 * Decodes ATC-compressed images block by block. `atitc_decode` hands the stream to the shared
 * block walker with a callback that decodes one block. `atitc_decode_block` reads two 16-bit
 * colours and sixteen 2-bit indices, builds a palette of four and lets `writeBlockPixels` look up
 * the pixels. Alpha comes from the palette for ATC_RGB and from the alpha block for the other
 * variants, so `hasSeparateAlpha` has to agree with the flag.
 */
#include "core/image/ATITCDecoder.h"

#include "core/image/BlockDecoding.h"

namespace mica {

void atitc_decode_block(const uint8_t** blockData, uint32_t* decodeBlockData, unsigned int stride,
                        bool hasSeparateAlpha, uint64_t alpha, ATITCDecodeFlag decodeFlag)
{
    const uint8_t* p = *blockData;
    const uint32_t c0 = detail::readLE16(p);
    const uint32_t c1 = detail::readLE16(p + 2);
    const uint32_t indices = detail::readLE32(p + 4);
    *blockData += 8;

    // With separate alpha the palette's top byte stays 0, because `writeBlockPixels` adds the
    // block's alpha to it.
    const uint32_t baseAlpha = hasSeparateAlpha ? 0 : 255;
    // Colour 0 is 5-5-5 under a mode bit, colour 1 is 5-6-5.
    const uint32_t x0 = detail::expand5(c0 & 0x1F);
    const uint32_t y0 = (((c0 >> 4) & 0x3F) << 2) | ((c0 >> 8) & 3);
    const uint32_t z0 = detail::expand5((c0 >> 10) & 0x1F);
    const uint32_t g6 = (c1 >> 5) & 0x3F;
    const uint32_t x1 = detail::expand5(c1 & 0x1F);
    // Repeating the top bits at the bottom makes 63 become 255 while 0 stays 0.
    const uint32_t y1 = (g6 << 2) | (g6 >> 4);
    const uint32_t z1 = detail::expand5((c1 >> 11) & 0x1F);

    const uint32_t colour0 = detail::packPixel(x0, y0, z0, 0);
    const uint32_t colour1 = detail::packPixel(x1, y1, z1, 0);
    const uint32_t base = baseAlpha << 24;
    uint32_t palette[4];
    // Bit 15 selects the palette. With middle channels of 200 and 100, entry 1 gets 200 - 25 =
    // 175.
    if (c0 & 0x8000) {
        // Black, colour 0 minus a quarter of colour 1, colour 0, colour 1.
        const uint32_t outer = ((colour0 & 0xFF00FF) - ((colour1 & 0xFF00FF) >> 2)) & 0xFF00FE;
        const uint32_t middle = ((colour0 & 0xFF00) - ((colour1 & 0xFF00) >> 2)) & 0xFF00;
        palette[0] = base;
        palette[1] = outer + middle + base;
        palette[2] = colour0 + base;
        palette[3] = colour1 + base;
    } else {
        // Even steps from colour 0 to colour 1: channels 255 and 0 give 255, 170, 85, 0.
        palette[0] = colour0 + base;
        palette[1] = detail::packPixel(detail::twoThirds(x0, x1), detail::twoThirds(y0, y1),
                                       detail::twoThirds(z0, z1), baseAlpha);
        palette[2] = detail::packPixel(detail::twoThirds(x1, x0), detail::twoThirds(y1, y0),
                                       detail::twoThirds(z1, z0), baseAlpha);
        palette[3] = colour1 + base;
    }
    // ATC_RGB pixels already have alpha 255 from the palette; adding more would overflow the byte.
    const uint64_t alphaBits = decodeFlag == ATITCDecodeFlag::ATC_RGB ? 0 : alpha;
    detail::writeBlockPixels(palette, indices, decodeBlockData, stride, alphaBits,
                             decodeFlag == ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
}

void atitc_decode(const uint8_t* encodeData, uint8_t* decodeData, int pixelsWidth, int pixelsHeight,
                  ATITCDecodeFlag decodeFlag)
{
    const bool hasAlphaBlock = decodeFlag != ATITCDecodeFlag::ATC_RGB;
    detail::decodeBlockStream(encodeData, decodeData, pixelsWidth, pixelsHeight, hasAlphaBlock,
                              [&](const uint8_t** cursor, uint32_t* out, unsigned int stride, uint64_t alpha) {
                                  atitc_decode_block(cursor, out, stride, hasAlphaBlock, alpha, decodeFlag);
                              });
}

} // namespace mica
