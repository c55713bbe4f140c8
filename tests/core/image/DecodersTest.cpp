/*
 * Feeds small hand-built blocks and files to the S3TC, ATITC, ETC1, PVRTC and TGA decoders and
 * compares chosen pixels with values worked out by hand. Helper functions pack end points and
 * indices into little-endian blocks, and tables of cases pair such input with the expected output.
 * Where it matters, the output buffer is filled beforehand with a value the case does not expect,
 * so that bytes the decoder left alone show up. Sizes, strides and refused input are checked as
 * well as colours.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/image/ATITCDecoder.h"
#include "core/image/ETC1Decoder.h"
#include "core/image/ImageFixtures.h"
#include "core/image/PVRTCDecoder.h"
#include "core/image/S3TCDecoder.h"
#include "core/image/TGAlib.h"

namespace mica {
namespace {

using test::appendLE16;
using test::appendLE32;
using test::Bytes;

// The channels are ints so that a failed comparison prints numbers; unsigned char would be printed
// as characters.
struct RGBA {
    int r, g, b, a;
    bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Must stay in the same namespace as RGBA, since that is how GoogleTest finds it when it prints a
// mismatch.
std::ostream& operator<<(std::ostream& out, const RGBA& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Expects four bytes a pixel and rows without padding; the width is in pixels. For width 6, pixel
// (3, 7) starts at byte (7 * 6 + 3) * 4 = 180. Nothing checks the bounds.
RGBA pixelAt(const Bytes& rgba, int width, int x, int y)
{
    const unsigned char* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Eight bytes: two 16-bit end points, then two index bits a pixel with the first pixel in the
// lowest bits. The order of the end points matters, because DXT1 picks its palette by comparing
// them.
Bytes colourBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    Bytes block;
    appendLE16(block, c0);
    appendLE16(block, c1);
    appendLE32(block, indices);
    return block;
}

// Writes the low half first, so bit 0 of the argument ends up in the first byte of the stream. The
// cases can then write end points and indices as one number.
Bytes alphaBlock(uint64_t bits)
{
    Bytes block;
    appendLE32(block, static_cast<uint32_t>(bits));
    appendLE32(block, static_cast<uint32_t>(bits >> 32));
    return block;
}

// Index of pixel x in every row: 0, 1, 2, 3.
constexpr uint32_t kIndexByColumn = 0xE4E4E4E4;
// 5-6-5 end points (20, 8, 3) and (19, 8, 4), whose thirds fall just below a whole level.
constexpr uint16_t kRoundingC0 = (20 << 11) | (8 << 5) | 3;
// Widening repeats the top bits at the bottom: 20 becomes 160 + 5 = 165 and 19 becomes 152 + 4 =
// 156. The first constant is the larger number, so this order gives DXT1 its four-colour palette.
constexpr uint16_t kRoundingC1 = (19 << 11) | (8 << 5) | 4;

// With c0 > c1, DXT1 has two thirds between its end points: red and blue give (2 * 255 + 0) / 3 =
// 170 and 85. Otherwise index 2 is the plain average, 255 / 2 = 127, and index 3 is transparent
// black. Equal end points count as "otherwise".
TEST(S3TCDecoderTest, PalettesAndAlphaFollowTheBlockMode)
{
    struct Case {
        const char* name;
        S3TCDecodeFlag flag;
        Bytes block;
        // Only the first of the four rows is compared.
        std::array<RGBA, 4> firstRow;
    } cases[] = {
        {"DXT1 four colours", S3TCDecodeFlag::DXT1, colourBlock(0xF800, 0x001F, kIndexByColumn),
         {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        // End points (165, 32, 24) and (156, 32, 33): the thirds are (2a + b) / 3 rounded to nearest.
        {"DXT1 thirds round to nearest", S3TCDecodeFlag::DXT1, colourBlock(kRoundingC0, kRoundingC1, kIndexByColumn),
         {{{165, 32, 24, 255}, {156, 32, 33, 255}, {162, 32, 27, 255}, {159, 32, 30, 255}}}},
        {"DXT5 colours use thirds whatever the end point order", S3TCDecodeFlag::DXT5,
         [] {
             // Both alpha end points are 255 and all indices are 0, which makes the block opaque.
             Bytes b = alphaBlock(0xFFFF);
             // The smaller end point comes first. DXT1 would now average and give black for index
             // 3, whereas DXT5 must still produce 159 and 162 in red.
             Bytes c = colourBlock(kRoundingC1, kRoundingC0, kIndexByColumn);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{156, 32, 33, 255}, {165, 32, 24, 255}, {159, 32, 30, 255}, {162, 32, 27, 255}}}},
        {"DXT1 three colours and transparent black", S3TCDecodeFlag::DXT1, colourBlock(0x001F, 0xF800, kIndexByColumn),
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}}},
        {"DXT1 equal colours use three", S3TCDecodeFlag::DXT1, colourBlock(0x07E0, 0x07E0, kIndexByColumn),
         {{{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}}},
        {"DXT3 explicit alpha nibbles", S3TCDecodeFlag::DXT3,
         [] {
             // Each nibble is repeated to fill a byte: 0x8 becomes 0x88 = 136 and 0x3 becomes 0x33
             // = 51.
             Bytes b = alphaBlock(0x0000000000003F80ull); // pixels 0..3: 0x0, 0x8, 0xF, 0x3
             Bytes c = colourBlock(0xFFFF, 0x0000, 0);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{255, 255, 255, 0}, {255, 255, 255, 136}, {255, 255, 255, 255}, {255, 255, 255, 51}}}},
        {"DXT5 equal end points", S3TCDecodeFlag::DXT5,
         [] {
             // a0 = a1 = 128, indices 0..7 spread over the first row and beyond.
             Bytes b = alphaBlock(0x8080ull | (0xFAC688ull << 16));
             // The compared pixels have alpha indices 0 to 3. These pick the end points and steps
             // between them, so all four must be exactly 128. Indices 6 and 7, which mean 0 and
             // 255 here, fall into the second row.
             Bytes c = colourBlock(0x0000, 0x0000, 0);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{0, 0, 0, 128}, {0, 0, 0, 128}, {0, 0, 0, 128}, {0, 0, 0, 128}}}},
        {"DXT5 six-step palette ends in 0 and 255", S3TCDecodeFlag::DXT5,
         [] {
             // a0 = 10 < a1 = 200; first row indices 6, 7, 2, 0.
             const uint64_t indices = 6u | (7u << 3) | (2u << 6) | (0u << 9);
             // The shift by 16 skips the two end point bytes. Because a0 < a1 there are only four
             // steps in between, and index 2 gives (4 * 10 + 200) / 5 = 48.
             Bytes b = alphaBlock(10u | (200u << 8) | (indices << 16));
             Bytes c = colourBlock(0x0000, 0x0000, 0);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 48}, {0, 0, 0, 10}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xEE is 238, a value no case expects, so a pixel that was not written fails the
        // comparison.
        Bytes out(4 * 4 * 4, 0xEE);
        s3tc_decode(c.block.data(), out.data(), 4, 4, c.flag);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(out, 4, x, 0), c.firstRow[static_cast<size_t>(x)]) << "x = " << x;
    }
}

TEST(S3TCDecoderTest, WholeBlocksOnlyAndRowsFollowTheStoredBlocks)
{
    // 6 x 8: two stored blocks per row, of which only the first is whole.
    Bytes stream;
    // Red, green, blue and white, in the order the blocks are stored.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (uint16_t c : colours) {
        // With equal end points and index 0, every pixel of the block has the one colour, fully
        // opaque.
        Bytes block = colourBlock(c, c, 0);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    // Zeros here, because the columns of the partial blocks are expected to keep what the buffer
    // held.
    Bytes out(6 * 8 * 4, 0);
    s3tc_decode(stream.data(), out.data(), 6, 8, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(pixelAt(out, 6, 0, 0), (RGBA{255, 0, 0, 255}));
    // Blue is the third block. Counting only the whole blocks, 6 / 4 = 1 a row, would start the
    // second row at the green one.
    EXPECT_EQ(pixelAt(out, 6, 3, 7), (RGBA{0, 0, 255, 255})) << "the second row starts at the third block";
    EXPECT_EQ(pixelAt(out, 6, 4, 0), (RGBA{0, 0, 0, 0})) << "partial blocks are not written";
    EXPECT_EQ(pixelAt(out, 6, 5, 7), (RGBA{0, 0, 0, 0}));

    Bytes tiny(2 * 2 * 4, 0);
    s3tc_decode(stream.data(), tiny.data(), 2, 2, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(tiny, Bytes(16, 0)) << "a 2 x 2 level stays transparent black";
}

// The top bit of colour 0 chooses the palette. When it is clear, indices 1 and 2 lie a third and
// two thirds of the way to colour 1: 123, 82, 41, 0. When it is set, index 1 is 123 - 132 / 4 =
// 90, and indices 2 and 3 are the two colours themselves. The lowest field of a colour comes out
// as red.
TEST(ATITCDecoderTest, ColourModesAndAlpha)
{
    // Colour 0 holds 15 in its lowest field (123 once widened), colour 1 holds 16 there (132).
    struct Case {
        const char* name;
        ATITCDecodeFlag flag;
        Bytes block;
        std::array<RGBA, 4> firstRow;
    } cases[] = {
        {"interpolated colours", ATITCDecodeFlag::ATC_RGB, colourBlock(0x000F, 0x0000, kIndexByColumn),
         {{{123, 0, 0, 255}, {82, 0, 0, 255}, {41, 0, 0, 255}, {0, 0, 0, 255}}}},
        {"mode bit: black, c0 - c1/4, c0, c1", ATITCDecodeFlag::ATC_RGB, colourBlock(0x800F, 0x0010, kIndexByColumn),
         {{{0, 0, 0, 255}, {90, 0, 0, 255}, {123, 0, 0, 255}, {132, 0, 0, 255}}}},
        {"explicit alpha", ATITCDecodeFlag::ATC_EXPLICIT_ALPHA,
         [] {
             // The lowest nibble belongs to the first pixel, so alpha alternates between 0 and 255
             // along the row.
             Bytes b = alphaBlock(0xF0F0);
             Bytes c = colourBlock(0x000F, 0x000F, 0);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{123, 0, 0, 0}, {123, 0, 0, 255}, {123, 0, 0, 0}, {123, 0, 0, 255}}}},
        {"interpolated alpha", ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA,
         [] {
             // Indices start at bit 16 and take three bits each, so bit 19 gives pixel 1 index 1,
             // which is the second end point, 0. The other pixels stay at index 0 and get 255.
             Bytes b = alphaBlock(255u | (0u << 8) | (uint64_t{1} << 19));
             Bytes c = colourBlock(0x000F, 0x000F, 0);
             b.insert(b.end(), c.begin(), c.end());
             return b;
         }(),
         {{{123, 0, 0, 255}, {123, 0, 0, 0}, {123, 0, 0, 255}, {123, 0, 0, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(4 * 4 * 4, 0xEE);
        atitc_decode(c.block.data(), out.data(), 4, 4, c.flag);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(out, 4, x, 0), c.firstRow[static_cast<size_t>(x)]) << "x = " << x;
    }
}

// Individual mode: left half (255, 136, 0), right half (0, 136, 255), modifier +2 everywhere.
const Bytes kEtcIndividual = {0xF0, 0x88, 0x0F, 0x00, 0, 0, 0, 0};
// Differential, flipped: top half (255, 132, 0) - 183, bottom half (247, 132, 24) - 8.
const Bytes kEtcDifferential = {0xFF, 0x80, 0x03, 0xE3, 0xFF, 0xFF, 0xFF, 0xFF};

// In the differential block the second base colour is the first plus small signed steps: red 31 -
// 1 = 30 widens to 247, blue 0 + 3 to 24. Results are clamped to a byte, so the top half becomes
// 255 - 183 = 72, then 132 - 183 and 0 - 183, both 0. In the individual block 255 + 2 stays 255.
TEST(ETC1DecoderTest, BlocksOfBothModes)
{
    struct Case {
        const char* name;
        Bytes block;
        // Opposite corners lie in different halves whether the block is split side by side or top
        // and bottom, so both base colours are checked.
        std::array<unsigned char, 3> topLeft, bottomRight;
    } cases[] = {
        {"individual, side by side", kEtcIndividual, {255, 138, 2}, {2, 138, 255}},
        {"differential, flipped, clamped", kEtcDifferential, {72, 0, 0}, {239, 124, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[4 * 4 * 3];
        etc1_decode_block(c.block.data(), out);
        EXPECT_EQ(0, std::memcmp(out, c.topLeft.data(), 3));
        // Rows are 12 bytes long, so this is the pixel at (3, 3), the last of the block.
        EXPECT_EQ(0, std::memcmp(out + 3 * 12 + 3 * 3, c.bottomRight.data(), 3));
    }
}

TEST(ETC1DecoderTest, ImagesClipBlocksAndRefuseOtherPixelSizes)
{
    // 5 x 3: two blocks wide, one high; the second block is clipped to one column.
    Bytes blocks = kEtcIndividual;
    // At 5 pixels wide a row of blocks holds two of them, 8 bytes each, stored one after the
    // other.
    blocks.insert(blocks.end(), kEtcDifferential.begin(), kEtcDifferential.end());
    Bytes rgb(5 * 3 * 3, 0xEE);
    // Three bytes a pixel and a stride of 5 * 3 = 15, without padding. The buffer ends with the
    // third row, so the fourth row of each block must be dropped.
    ASSERT_EQ(etc1_decode_image(blocks.data(), rgb.data(), 5, 3, 3, 15), 0);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[4 * 3], 72) << "column 4 comes from the second block";

    Bytes rgb565(4 * 4 * 2, 0);
    ASSERT_EQ(etc1_decode_image(kEtcIndividual.data(), rgb565.data(), 4, 4, 2, 8), 0);
    // The low byte comes first. The pixel (255, 138, 2) is cut down to 5, 6 and 5 bits, which
    // gives 31, 34 and 0.
    const unsigned word = rgb565[0] | (rgb565[1] << 8);
    EXPECT_EQ(word, (31u << 11) | ((138u >> 2) << 5) | (2u >> 3));

    Bytes untouched(64, 0xEE);
    // Only 2 and 3 bytes a pixel are supported. With 4 the call must fail before it writes
    // anything.
    EXPECT_EQ(etc1_decode_image(kEtcIndividual.data(), untouched.data(), 4, 4, 4, 16), -1);
    EXPECT_EQ(untouched, Bytes(64, 0xEE));
}

// Header numbers are big-endian, so the bytes changed here are the low ones: 7 is the format, 9
// the padded width and 11 the padded height. A padded size may exceed the real one by at most 3,
// which 8 for a width of 4 breaks, and may not be below it, as 4 for a height of 8 is.
TEST(ETC1DecoderTest, PkmHeaderChecks)
{
    struct Case {
        const char* name;
        Bytes header;
        bool valid;
    } cases[] = {
        {"plain", test::makePkm(5, 3, {}), true},
        {"wrong magic", [] { Bytes h = test::makePkm(4, 4, {}); h[5] = '1'; return h; }(), false},
        {"format not 0", [] { Bytes h = test::makePkm(4, 4, {}); h[7] = 1; return h; }(), false},
        {"padded width 4 more", [] { Bytes h = test::makePkm(4, 4, {}); h[9] = 8; return h; }(), false},
        {"padded height below height", [] { Bytes h = test::makePkm(4, 8, {}); h[11] = 4; return h; }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(etc1_pkm_is_valid(c.header.data()), c.valid);
    }
    // The getters return the real size and not the one padded to whole blocks.
    const Bytes header = test::makePkm(5, 3, {});
    EXPECT_EQ(etc1_pkm_get_width(header.data()), 5u);
    EXPECT_EQ(etc1_pkm_get_height(header.data()), 3u);
}

// Places blocks in twiddled order (y bit lowest) for a square texture of `blocks` x `blocks`.
size_t twiddledIndex(size_t x, size_t y)
{
    size_t index = 0;
    // Bit n of y goes to bit 2n and bit n of x to bit 2n + 1. For x = 2, y = 3 this gives 8 + (1 +
    // 4) = 13. Coordinates must be below 65536.
    for (int bit = 0; bit < 16; ++bit) {
        index |= ((y >> bit) & 1u) << (2 * bit);
        index |= ((x >> bit) & 1u) << (2 * bit + 1);
    }
    return index;
}

// The modulation word comes first. In the colour word the low half is colour A and the high half
// colour B; bit 0 of the word is the mode switch and not part of a colour.
Bytes pvrtcBlock(uint32_t modulation, uint32_t colours)
{
    Bytes block;
    appendLE32(block, modulation);
    appendLE32(block, colours);
    return block;
}

TEST(PVRTCDecoderTest, BlockColoursSitAtBlockCentresInTwiddledOrder)
{
    // 16 x 16 at 4 bpp: 4 x 4 blocks, each with colour A = B = red r5 = bx * 8 + by.
    Bytes data(16 * 8, 0);
    for (size_t by = 0; by < 4; ++by)
        for (size_t bx = 0; bx < 4; ++bx) {
            // Unique for each block and at most 3 * 8 + 3 = 27, so it fits the five bits of red. A
            // block put in the wrong place therefore shows as a wrong shade.
            const uint32_t red = static_cast<uint32_t>(bx * 8 + by);
            // 0x8000 marks the colour as opaque. The lowest bit stays clear, which keeps the block
            // in standard mode.
            const uint32_t half = 0x8000u | (red << 10);
            Bytes block = pvrtcBlock(0, half | (half << 16));
            std::copy(block.begin(), block.end(), data.begin() + static_cast<long>(twiddledIndex(bx, by) * 8));
        }
    Bytes out(16 * 16 * 4, 0);
    ASSERT_TRUE(pvrtcDecompress(data.data(), data.size(), false, 16, 16, out.data()));
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const int red = bx * 8 + by;
            // Colours are blended between neighbouring blocks, except at pixel (2, 2) of a block,
            // where its own colour has the full weight. Block (2, 1) has red 17, widened to 136 +
            // 4 = 140.
            EXPECT_EQ(pixelAt(out, 16, bx * 4 + 2, by * 4 + 2), (RGBA{(red << 3) | (red >> 2), 0, 0, 255}))
                << "block " << bx << ", " << by;
        }
}

// 3/8 of 255 is 95.6 and 5/8 is 159.4, hence 96 and 159. Setting bit 0 of the colour word turns on
// punch-through: values 1 and 2 both mean half, 128, and value 2 also clears alpha.
TEST(PVRTCDecoderTest, ModulationWeightsAndPunchThrough)
{
    // Colour A opaque black, colour B opaque white; the first row's values are 0, 1, 2, 3.
    struct Case {
        const char* name;
        uint32_t colours;
        std::array<RGBA, 4> firstRow;
    } cases[] = {
        {"standard weights 0, 3/8, 5/8, 1", 0xFFFF8000u,
         {{{0, 0, 0, 255}, {96, 96, 96, 255}, {159, 159, 159, 255}, {255, 255, 255, 255}}}},
        {"punch-through mode", 0xFFFF8001u,
         {{{0, 0, 0, 255}, {128, 128, 128, 255}, {128, 128, 128, 0}, {255, 255, 255, 255}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        // Four identical blocks make up the 8 x 8 image, so blending between neighbours changes
        // nothing and only the modulation is visible.
        for (int i = 0; i < 4; ++i) {
            Bytes block = pvrtcBlock(0xE4E4E4E4u, c.colours);
            data.insert(data.end(), block.begin(), block.end());
        }
        Bytes out(8 * 8 * 4, 0);
        ASSERT_TRUE(pvrtcDecompress(data.data(), data.size(), false, 8, 8, out.data()));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(out, 8, x, 0), c.firstRow[static_cast<size_t>(x)]) << "x = " << x;
    }
}

TEST(PVRTCDecoderTest, TwoBitModeAndSizeChecks)
{
    // 2 bpp direct mode: every bit set picks colour B everywhere.
    Bytes data;
    // At 2 bpp a block covers 8 x 4 pixels, so 16 x 8 again needs 2 x 2 blocks.
    for (int i = 0; i < 4; ++i) {
        Bytes block = pvrtcBlock(0xFFFFFFFFu, 0xFFFF8000u);
        data.insert(data.end(), block.begin(), block.end());
    }
    Bytes out(16 * 8 * 4, 0);
    ASSERT_TRUE(pvrtcDecompress(data.data(), data.size(), true, 16, 8, out.data()));
    EXPECT_EQ(pixelAt(out, 16, 0, 0), (RGBA{255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(out, 16, 15, 7), (RGBA{255, 255, 255, 255}));

    // A 1 x 1 level still takes 2 x 2 blocks; short data and non-power-of-two block counts fail.
    EXPECT_EQ(pvrtcDataSize(1, 1, false), 32u);
    EXPECT_EQ(pvrtcDataSize(1, 1, true), 32u);
    Bytes one(4, 0);
    EXPECT_TRUE(pvrtcDecompress(data.data(), 32, false, 1, 1, one.data()));
    // One byte short of the minimum is refused, even though a single pixel is wanted.
    EXPECT_FALSE(pvrtcDecompress(data.data(), 31, false, 1, 1, one.data()));
    Bytes wide(12 * 8 * 4, 0);
    // The stated size is ample for 3 x 2 blocks, 48 bytes, so the refusal can only come from the
    // width of three blocks.
    EXPECT_FALSE(pvrtcDecompress(data.data(), 1024, false, 12, 8, wide.data()));
}

TEST(TGAReaderTest, StatusesAndPixelOrder)
{
    // A file stored top-down holds its bottom row last. The result starts with the bottom row in
    // either case, so there the pixel 7, 8, 9 comes first.
    const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 2 x 2, rows bottom first
    // In run-length data the top bit of a packet marks a run and the other seven bits hold the
    // count minus one: 0x81 repeats one pixel twice, 0x00 copies one, 0xFF repeats 128 times.
    // Eight bytes of 0xFF at 8 bits a pixel are four such runs, 512 pixels, too few for a width of
    // 600.
    struct Case {
        const char* name;
        Bytes file;
        int status;
        Bytes pixels; // expected when the status is 0
    } cases[] = {
        {"24-bit swaps blue and red", test::makeTga(2, 2, 2, 24, bgr), TGA_OK, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"top-down rows come bottom first", test::makeTga(2, 2, 2, 24, bgr, true), TGA_OK,
         {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"image-ID field is skipped", test::makeTga(2, 2, 2, 24, bgr, false, "made by hand"), TGA_OK,
         {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"grey", test::makeTga(3, 2, 1, 8, {1, 2}), TGA_OK, {1, 2}},
        {"run-length packets", test::makeTga(10, 3, 1, 24, {0x81, 1, 2, 3, 0x00, 4, 5, 6}), TGA_OK,
         {3, 2, 1, 3, 2, 1, 6, 5, 4}},
        {"run longer than the image stops at its end", test::makeTga(10, 2, 1, 8, {0xFF, 7}), TGA_OK, {7, 7}},
        {"run-length data that ends early", test::makeTga(10, 3, 1, 8, {0x01, 9}), TGA_ERROR_READING_FILE, {}},
        {"raw packet cut short", test::makeTga(10, 3, 1, 24, {0x02, 1, 2, 3, 4, 5, 6}), TGA_ERROR_READING_FILE, {}},
        {"run-length header alone", test::makeTga(10, 8192, 8192, 32, {}), TGA_ERROR_READING_FILE, {}},
        {"more pixels than the packets can hold", test::makeTga(10, 600, 1, 8, Bytes(8, 0xFF)), TGA_ERROR_READING_FILE, {}},
        {"colour-mapped", test::makeTga(1, 2, 2, 8, {0, 0, 0, 0}), TGA_ERROR_INDEXED_COLOR, {}},
        {"other type", test::makeTga(9, 2, 2, 8, {0, 0, 0, 0}), TGA_ERROR_COMPRESSED_FILE, {}},
        {"255 bits a pixel", test::makeTga(10, 9728, 4608, 255, {0xFF, 1}), TGA_ERROR_COMPRESSED_FILE, {}},
        {"one byte short", test::makeTga(2, 2, 2, 24, Bytes(bgr.begin(), bgr.end() - 1)), TGA_ERROR_READING_FILE, {}},
        {"header cut", Bytes(17, 0), TGA_ERROR_MEMORY, {}},
        {"larger than allowed", test::makeTga(2, 20000, 1, 8, {}), TGA_ERROR_MEMORY, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sImageTGA* tga = tgaLoadBuffer(c.file.data(), static_cast<long>(c.file.size()));
        // Broken files yield an object too, with the reason in its status. Only a null buffer
        // gives null.
        ASSERT_NE(tga, nullptr);
        EXPECT_EQ(tga->status, c.status);
        if (c.status == TGA_OK) {
            // Rows are already put in order while loading, so nothing is left for the caller to
            // flip.
            EXPECT_EQ(tga->flipped, 0);
            EXPECT_EQ(Bytes(tga->imageData, tga->imageData + c.pixels.size()), c.pixels);
        }
        // Needed after failures as well, since the object exists in both cases.
        tgaDestroy(tga);
    }
    EXPECT_EQ(tgaLoadBuffer(nullptr, 10), nullptr);
}

} // namespace
} // namespace mica
