/*
 * Exercises pixel conversion and the per-format size table of Texture2D on plain byte buffers. The
 * first test sends small buffers through convertDataToFormat and compares the reported format, the
 * bytes and, when nothing was converted, the returned pointer. That pointer decides ownership, so
 * the loop frees only converted buffers. The second test checks bits per pixel and a few entries
 * of the format map.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/Texture2D.h"

namespace mica {
namespace {

using Bytes = std::vector<unsigned char>;
using PF = Texture2D::PixelFormat;

// Splits a 16-bit pixel low byte first: 0xFC08 becomes {0x08, 0xFC}, the order a little-endian
// machine stores a short in.
Bytes word(unsigned v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }

TEST(Texture2DConversionTest, EveryHandledPairAndTheOnesLeftAlone)
{
    // In RGB565 the channels 255, 128 and 64 shrink to 31, 32 and 8, which pack to 0xFC08; in
    // RGBA4444 each keeps its top four bits, giving 0xF84C. Grey is weighted, not averaged:
    // 0.299*255 + 0.587*128 + 0.114*64 is about 158.7, expected as 159.
    const Bytes rgba = {255, 128, 64, 200};
    const Bytes rgb = {255, 128, 64};
    const Bytes grey = {200};
    // Alpha 100 has its top bit clear, so AI88 to RGB5A1 expects 0xCE72, where the opaque I8
    // source of the same grey expects 0xCE73.
    const Bytes greyAlpha = {200, 100};
    struct Case {
        const char* name;
        Bytes input;
        // For a pair that is left alone, `produced` equals `from` rather than `to`, and `output`
        // repeats the input.
        PF from, to, produced;
        Bytes output;
    } cases[] = {
        {"RGBA8888 to RGB888", rgba, PF::RGBA8888, PF::RGB888, PF::RGB888, {255, 128, 64}},
        {"RGBA8888 to RGB565", rgba, PF::RGBA8888, PF::RGB565, PF::RGB565, word(0xFC08)},
        {"RGBA8888 to A8", rgba, PF::RGBA8888, PF::A8, PF::A8, {200}},
        {"RGBA8888 to I8", rgba, PF::RGBA8888, PF::I8, PF::I8, {159}},
        {"RGBA8888 to AI88", rgba, PF::RGBA8888, PF::AI88, PF::AI88, {159, 200}},
        {"RGBA8888 to RGBA4444", rgba, PF::RGBA8888, PF::RGBA4444, PF::RGBA4444, word(0xF84C)},
        {"RGBA8888 to RGB5A1", rgba, PF::RGBA8888, PF::RGB5A1, PF::RGB5A1, word(0xFC11)},
        {"RGBA8888 to BGRA8888 is left alone", rgba, PF::RGBA8888, PF::BGRA8888, PF::RGBA8888, rgba},
        {"RGB888 to RGBA8888", rgb, PF::RGB888, PF::RGBA8888, PF::RGBA8888, {255, 128, 64, 255}},
        {"RGB888 to RGB565", rgb, PF::RGB888, PF::RGB565, PF::RGB565, word(0xFC08)},
        {"RGB888 to I8, pure red", {255, 0, 0}, PF::RGB888, PF::I8, PF::I8, {76}},
        {"RGB888 to AI88", rgb, PF::RGB888, PF::AI88, PF::AI88, {159, 255}},
        {"RGB888 to RGBA4444", rgb, PF::RGB888, PF::RGBA4444, PF::RGBA4444, word(0xF84F)},
        {"RGB888 to RGB5A1", rgb, PF::RGB888, PF::RGB5A1, PF::RGB5A1, word(0xFC11)},
        {"RGB888 to A8 is left alone", rgb, PF::RGB888, PF::A8, PF::RGB888, rgb},
        {"I8 to RGBA8888", grey, PF::I8, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 255}},
        {"I8 to RGB888", grey, PF::I8, PF::RGB888, PF::RGB888, {200, 200, 200}},
        {"I8 to RGB565", grey, PF::I8, PF::RGB565, PF::RGB565, word(0xCE59)},
        {"I8 to AI88", grey, PF::I8, PF::AI88, PF::AI88, {200, 255}},
        {"I8 to RGBA4444", grey, PF::I8, PF::RGBA4444, PF::RGBA4444, word(0xCCCF)},
        {"I8 to RGB5A1", grey, PF::I8, PF::RGB5A1, PF::RGB5A1, word(0xCE73)},
        {"I8 to A8 is left alone", grey, PF::I8, PF::A8, PF::I8, grey},
        {"AI88 to RGBA8888", greyAlpha, PF::AI88, PF::RGBA8888, PF::RGBA8888, {200, 200, 200, 100}},
        {"AI88 to RGB888", greyAlpha, PF::AI88, PF::RGB888, PF::RGB888, {200, 200, 200}},
        {"AI88 to RGB565", greyAlpha, PF::AI88, PF::RGB565, PF::RGB565, word(0xCE59)},
        {"AI88 to A8", greyAlpha, PF::AI88, PF::A8, PF::A8, {100}},
        {"AI88 to I8", greyAlpha, PF::AI88, PF::I8, PF::I8, {200}},
        {"AI88 to RGBA4444", greyAlpha, PF::AI88, PF::RGBA4444, PF::RGBA4444, word(0xCCC6)},
        {"AI88 to RGB5A1", greyAlpha, PF::AI88, PF::RGB5A1, PF::RGB5A1, word(0xCE72)},
        {"AUTO keeps the data", rgba, PF::RGBA8888, PF::AUTO, PF::RGBA8888, rgba},
        {"the same format keeps the data", rgb, PF::RGB888, PF::RGB888, PF::RGB888, rgb},
        {"other sources are not converted", word(0x1234), PF::RGB565, PF::RGBA8888, PF::RGB565, word(0x1234)},
        {"only whole pixels", {1, 2, 3, 4, 5, 6}, PF::RGBA8888, PF::A8, PF::A8, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* out = nullptr;
        size_t outLength = 0;
        const PF produced = Texture2D::convertDataToFormat(c.input.data(), c.input.size(), c.from, c.to, &out, &outLength);
        EXPECT_EQ(produced, c.produced);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + outLength), c.output);
        // An unconverted result aliases the vector's storage and must not be freed here; a
        // converted one is a heap buffer the caller owns.
        if (produced == c.from)
            EXPECT_EQ(out, c.input.data()) << "nothing converted: the input itself comes back";
        else
            std::free(out);
    }
}

TEST(Texture2DConversionTest, FormatTable)
{
    struct Case {
        PF format;
        unsigned bpp;
    } cases[] = {
        {PF::BGRA8888, 32}, {PF::RGBA8888, 32}, {PF::RGB888, 24}, {PF::RGB565, 16}, {PF::A8, 8},
        {PF::I8, 8},        {PF::AI88, 16},     {PF::RGBA4444, 16}, {PF::RGB5A1, 16}, {PF::PVRTC4, 4},
        {PF::PVRTC4A, 4},   {PF::PVRTC2, 2},    {PF::PVRTC2A, 2}, {PF::AUTO, 0},    {PF::NONE, 0},
        {PF::ETC, 0},       {PF::S3TC_DXT5, 0}, {PF::ATC_RGB, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(c.format), c.bpp) << static_cast<int>(c.format);
    // Matches the thirteen rows above with a nonzero size, so a format added to the map must
    // change this count too.
    EXPECT_EQ(Texture2D::getPixelFormatInfoMap().size(), 13u);
    // A8 is expected to have this flag off, although its one byte carries alpha in the conversions
    // above.
    EXPECT_FALSE(Texture2D::getPixelFormatInfoMap().at(PF::A8).alpha);
    EXPECT_TRUE(Texture2D::getPixelFormatInfoMap().at(PF::PVRTC2A).compressed);
    EXPECT_EQ(Texture2D::getPixelFormatInfoMap().at(PF::BGRA8888).internalFormat, 0x80E1u);
}

} // namespace
} // namespace mica
