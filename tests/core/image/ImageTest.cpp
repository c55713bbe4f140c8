/*
 * Tests Image by decoding files built in memory and comparing file type, pixel format, size,
 * premultiplied flag and pixels with known values. A table of fixtures, built once on first use,
 * feeds the decoding, wrapping, scrambling, truncation, size-limit and saving tests, and
 * expectPixels does the comparison for them. Further tests build or patch their own files for PNG
 * variants, level chains, lying headers and block compression. Settings and the PVR premultiplied
 * switch are shared by the whole process, so a test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "core/base/Settings.h"
#include "core/image/ImageFixtures.h"
#include "core/image/Image.h"
#include "support/BlockEncoder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using test::Bytes;
using PF = PixelFormat;

// ---- Fixtures --------------------------------------------------------------------------------

// Opaque pixels that differ in every channel, 4 x 4.
Bytes rgbaPattern(int w = 4, int h = 4)
{
    // Alpha 255 keeps the bytes the same whether or not a decoder premultiplies. At larger sizes
    // the values wrap: x = 5 gives 300, stored as 44.
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.insert(out.end(), {static_cast<unsigned char>(x * 60), static_cast<unsigned char>(y * 60),
                                   static_cast<unsigned char>(40 + x * 10), 255});
    return out;
}

// Expects whole RGBA pixels; a length that is no multiple of 4 would read past the end.
Bytes dropAlpha(const Bytes& rgba)
{
    Bytes out;
    for (size_t i = 0; i < rgba.size(); i += 4)
        out.insert(out.end(), rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 3);
    return out;
}

Bytes repeat(const Bytes& pixel, int count)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// Widens bytes to the one-value-per-sample form that makePng takes.
std::vector<unsigned> samplesOf(const Bytes& bytes) { return std::vector<unsigned>(bytes.begin(), bytes.end()); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(uint32_t v)
{
    Bytes out;
    test::appendLE32(out, v);
    return out;
}

// Single-colour S3TC/ATC blocks.
Bytes colourBlock(uint16_t c) { return concat({{static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                                                static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8)},
                                               le32(0)}); }
// Eight bytes hold sixteen 4-bit alphas. Multiplying by 17 doubles the nibble: 8 gives 0x88, which
// also is the decoded alpha, 136. The nibble must not exceed 15.
Bytes explicitAlpha(unsigned nibble) { return repeat({static_cast<unsigned char>(nibble * 17)}, 8); }
// Two equal endpoints and 48 zero index bits, so all sixteen pixels select the first endpoint,
// `a`.
Bytes interpolatedAlpha(unsigned char a) { return concat({{a, a}, Bytes(6, 0)}); }

// ETC1 block: left half (255, 138, 2), right half (2, 138, 255).
const Bytes kEtcBlock = {0xF0, 0x88, 0x0F, 0x00, 0, 0, 0, 0};
// The block's 4-bit colours widen to (255, 136, 0) and (0, 136, 255). Its zero table and index
// bits add 2 to each channel, and 257 is clamped to 255, which gives the values below. Each half
// is two pixels wide.
Bytes etcPixels()
{
    const Bytes row = {255, 138, 2, 255, 138, 2, 2, 138, 255, 2, 138, 255};
    return repeat(row, 4);
}

// Builds a PVR 3 pixel format: channel letters in the low four bytes, their bit counts in the high
// four. The cast to uint8_t comes before widening, so a negative char cannot set the upper bits.
constexpr uint64_t pvr3Layout(char a, char b, char c, char d, uint8_t wa, uint8_t wb, uint8_t wc, uint8_t wd)
{
    return static_cast<uint64_t>(static_cast<uint8_t>(a)) | (static_cast<uint64_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint64_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint64_t>(static_cast<uint8_t>(d)) << 24) | (static_cast<uint64_t>(wa) << 32) |
           (static_cast<uint64_t>(wb) << 40) | (static_cast<uint64_t>(wc) << 48) | (static_cast<uint64_t>(wd) << 56);
}

// Comes out as 0x0808080861626772.
constexpr uint64_t kPvr3RGBA8888 = pvr3Layout('r', 'g', 'b', 'a', 8, 8, 8, 8);
// The unused fourth channel has letter 0 and width 0.
constexpr uint64_t kPvr3RGB565 = pvr3Layout('r', 'g', 'b', 0, 5, 6, 5, 0);

// One row of the shared table: a complete file and what Image must report after decoding it.
struct Fixture {
    const char* name;
    Bytes file;
    Image::Format type;
    PF format;
    int width, height;
    Bytes expected; // the first bytes of the pixel data
    // Largest difference allowed per byte: 0 where decoding is exact, a few steps for JPEG and
    // lossy WebP.
    int tolerance;
    bool premultiplied;
    // When false, the truncation test still decodes the cut files but accepts either result.
    bool truncationFails = true;
};

// The static is built on the first call, so the encoders run once and references to rows stay
// valid. Several tests use row 0 as an RGBA PNG with a half-transparent pixel, so that row must
// stay first.
const std::vector<Fixture>& fixtures()
{
    static const std::vector<Fixture> all = [] {
        const Bytes pattern = rgbaPattern();
        const Bytes half = {200, 100, 50, 128};
        Bytes withAlpha = pattern;
        // Offset 4 is the second pixel; the others stay opaque.
        std::copy(half.begin(), half.end(), withAlpha.begin() + 4);
        Bytes premultiplied = pattern;
        // {200, 100, 50} at alpha 128. The expected bytes fit channel * (alpha + 1) >> 8: 200 *
        // 129 >> 8 is 100, 100 * 129 >> 8 is 50 and 50 * 129 >> 8 is 25. At tolerance 0, another
        // rounding may miss some rows below.
        const Bytes halfPremultiplied = {100, 50, 25, 128};
        std::copy(halfPremultiplied.begin(), halfPremultiplied.end(), premultiplied.begin() + 4);
        const Bytes rgb565 = repeat({0x1F, 0xF8}, 16); // red, little-endian words
        // Two rows of two BGR pixels, bottom row first. The decoded image therefore starts with
        // the second row, its channels swapped: 9, 8, 7.
        const Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

        // Some expected values worked out: ATC colour 0x000F has 15 in its low five bits, widened
        // to 15 << 3 | 15 >> 2 = 123; at alpha 136 that becomes 123 * 137 >> 8 = 65, at alpha 64
        // it becomes 31. TGA packet 0x83 repeats one pixel 0x83 - 0x80 + 1 = 4 times. The 16-bit
        // TGA word 0xFC00 is alpha 1 and red 31; with alpha moved to the lowest bit it is 0xF801,
        // stored as 01 F8.
        std::vector<Fixture> f = {
            {"PNG RGBA", test::makePng(4, 4, samplesOf(withAlpha)), Image::Format::PNG, PF::RGBA8888, 4, 4,
             premultiplied, 0, true},
            {"PNG RGB", test::makePng(4, 4, samplesOf(dropAlpha(pattern)), test::pngOptions(2, 8)), Image::Format::PNG, PF::RGB888, 4,
             4, dropAlpha(pattern), 0, false},
            {"JPEG baseline", test::makeJpeg(8, 8, 3, repeat({200, 60, 30}, 64)), Image::Format::JPG, PF::RGB888, 8, 8,
             repeat({200, 60, 30}, 64), 4, false},
            {"JPEG progressive", test::makeJpeg(8, 8, 3, repeat({20, 160, 90}, 64), true), Image::Format::JPG,
             PF::RGB888, 8, 8, repeat({20, 160, 90}, 64), 4, false},
            {"JPEG grey", test::makeJpeg(8, 8, 1, repeat({77}, 64)), Image::Format::JPG, PF::I8, 8, 8, repeat({77}, 64),
             2, false},
            {"TIFF LZW", test::makeTiff(4, 4, pattern, COMPRESSION_LZW), Image::Format::TIFF, PF::RGBA8888, 4, 4,
             pattern, 0, true},
            {"TIFF Deflate", test::makeTiff(4, 4, pattern, COMPRESSION_ADOBE_DEFLATE), Image::Format::TIFF,
             PF::RGBA8888, 4, 4, pattern, 0, true},
            {"TIFF PackBits", test::makeTiff(4, 4, pattern, COMPRESSION_PACKBITS), Image::Format::TIFF, PF::RGBA8888,
             4, 4, pattern, 0, true},
            {"WebP lossless", test::makeWebp(4, 4, withAlpha, true), Image::Format::WEBP, PF::RGBA8888, 4, 4,
             premultiplied, 0, true},
            {"WebP lossy", test::makeWebp(8, 8, repeat({90, 180, 40, 255}, 64), false), Image::Format::WEBP,
             PF::RGBA8888, 8, 8, repeat({90, 180, 40, 255}, 64), 6, true},
            {"PVR 2 RGBA8888", test::makePvr2(4, 4, 0x12, pattern), Image::Format::PVR, PF::RGBA8888, 4, 4, pattern, 0,
             false},
            {"PVR 2 PVRTC 4 bpp decoded", test::makePvr2(8, 8, 0x19, repeat({0x00, 0x00, 0x00, 0x00, 0x00, 0xFC, 0x00, 0xFC}, 4)),
             Image::Format::PVR, PF::RGBA8888, 8, 8, repeat({255, 0, 0, 255}, 64), 0, false},
            {"PVR 3 RGB565", test::makePvr3(4, 4, kPvr3RGB565, 1, rgb565), Image::Format::PVR, PF::RGB565, 4, 4, rgb565,
             0, true},
            {"PVR 3 ETC1 decoded", test::makePvr3(4, 4, 6, 1, kEtcBlock), Image::Format::PVR, PF::RGB888, 4, 4,
             etcPixels(), 0, true},
            {"PKM", test::makePkm(4, 4, kEtcBlock), Image::Format::ETC, PF::RGB888, 4, 4, etcPixels(), 0, true},
            {"DDS DXT1", test::makeDds(4, 4, 1, "DXT1", colourBlock(0xF800)), Image::Format::S3TC, PF::RGBA8888, 4, 4,
             repeat({255, 0, 0, 255}, 16), 0, true},
            {"DDS DXT3", test::makeDds(4, 4, 1, "DXT3", concat({explicitAlpha(8), colourBlock(0x07E0)})),
             Image::Format::S3TC, PF::RGBA8888, 4, 4, repeat({0, 136, 0, 136}, 16), 0, true},
            {"DDS DXT5", test::makeDds(4, 4, 1, "DXT5", concat({interpolatedAlpha(64), colourBlock(0x001F)})),
             Image::Format::S3TC, PF::RGBA8888, 4, 4, repeat({0, 0, 64, 64}, 16), 0, true},
            {"KTX ATC RGB", test::makeKtx(4, 4, 0x8C92, {colourBlock(0x000F)}), Image::Format::ATITC, PF::RGBA8888, 4,
             4, repeat({123, 0, 0, 255}, 16), 0, true},
            {"KTX ATC explicit alpha", test::makeKtx(4, 4, 0x8C93, {concat({explicitAlpha(8), colourBlock(0x000F)})}),
             Image::Format::ATITC, PF::RGBA8888, 4, 4, repeat({65, 0, 0, 136}, 16), 0, true},
            {"KTX ATC interpolated alpha",
             test::makeKtx(4, 4, 0x87EE, {concat({interpolatedAlpha(64), colourBlock(0x000F)})}, Bytes(8, 'k')),
             Image::Format::ATITC, PF::RGBA8888, 4, 4, repeat({31, 0, 0, 64}, 16), 0, true},
            {"TGA 24-bit with an image-ID field", test::makeTga(2, 2, 2, 24, bgr, false, "id"), Image::Format::TGA,
             PF::RGB888, 2, 2, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}, 0, false},
            {"TGA 32-bit top-down", test::makeTga(2, 1, 2, 32, {1, 2, 3, 4, 5, 6, 7, 8}, true),
             Image::Format::TGA, PF::RGBA8888, 1, 2, {3, 2, 1, 4, 7, 6, 5, 8}, 0, false},
            {"TGA 32-bit run-length", test::makeTga(10, 2, 2, 32, {0x83, 10, 20, 30, 40}), Image::Format::TGA,
             PF::RGBA8888, 2, 2, repeat({30, 20, 10, 40}, 4), 0, false},
            {"TGA 16-bit", test::makeTga(2, 2, 1, 16, {0x00, 0xFC, 0x1F, 0x00}, false, "", 1), Image::Format::TGA,
             PF::RGB5A1, 2, 1, {0x01, 0xF8, 0x3E, 0x00}, 0, false},
            {"TGA grey", test::makeTga(3, 2, 1, 8, {9, 99}), Image::Format::TGA, PF::I8, 2, 1, {9, 99}, 0, false},
        };
        return f;
    }();
    return all;
}

// ASSERT_GE leaves this helper but not the calling test, so a caller carries on after a failure
// here.
void expectPixels(const Image& image, const Fixture& f)
{
    EXPECT_EQ(image.getFileType(), f.type);
    EXPECT_EQ(image.getRenderFormat(), f.format);
    EXPECT_EQ(image.getWidth(), f.width);
    EXPECT_EQ(image.getHeight(), f.height);
    EXPECT_EQ(image.hasPremultipliedAlpha(), f.premultiplied);
    // Guards the loop against reading past the pixel data. More data than `expected` is accepted,
    // as a file may hold further levels.
    ASSERT_GE(image.getDataLen(), static_cast<ssize_t>(f.expected.size()));
    for (size_t i = 0; i < f.expected.size(); ++i) {
        const int got = image.getData()[i];
        // Reports the first wrong byte and stops, so one broken decoder does not flood the log.
        if (std::abs(got - f.expected[i]) > f.tolerance) {
            ADD_FAILURE() << "byte " << i << " is " << got << ", expected " << int(f.expected[i]);
            return;
        }
    }
}

// ---- Decoding --------------------------------------------------------------------------------

TEST(ImageTest, EachFormatDecodesItsFixtureToKnownPixels)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // An empty file means that the fixture's encoder failed, not the decoder under test.
        ASSERT_FALSE(f.file.empty());
        Image image;
        // Fatal, because expectPixels would otherwise inspect an image that was not decoded.
        ASSERT_TRUE(image.initWithImageData(f.file.data(), static_cast<ssize_t>(f.file.size())));
        expectPixels(image, f);
    }
}

TEST(ImageTest, WrappedFilesDecodeLikeThePlainOnes)
{
    for (const Fixture& f : fixtures()) {
        // The pair's first member serves as the label in the failure trace; both wrappings must
        // unpack to the same pixels.
        for (const auto& [wrapping, file] : {std::pair{"gzip", test::gzipWrap(f.file)}, std::pair{"MCZ", test::mczWrap(f.file)}}) {
            SCOPED_TRACE(std::string(f.name) + " in " + wrapping);
            Image image;
            ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
            expectPixels(image, f);
        }
    }
    // Without its last 6 bytes the gzip stream still has all its compressed data but lacks most of
    // the 8-byte trailer, and must be refused all the same.
    const Bytes cut = test::gzipWrap(fixtures()[0].file);
    Image image;
    EXPECT_FALSE(image.initWithImageData(cut.data(), static_cast<ssize_t>(cut.size() - 6)));
}

TEST(ImageTest, ScrambledFilesAreUnscrambledWithTheConfiguredByte)
{
    // Up to the unset at the end this test uses EXPECT rather than ASSERT: an early return would
    // leave the setting in force for later tests.
    Settings::getInstance()->set("image.scramble_byte", "0x5A");
    const Fixture& png = fixtures()[0];
    // The eight-byte signature, followed by the image.
    Bytes scrambled = {0x01, 0x05, 'P', 'W', 'Z', '_', '!', 0x00};
    scrambled.insert(scrambled.end(), png.file.begin(), png.file.end());
    // Scrambles the first 16 bytes of the PNG and leaves the signature and the rest as they are.
    // XOR undoes itself, so the decoder applies the same byte.
    for (size_t i = 8; i < 24; ++i)
        scrambled[i] ^= 0x5A;

    test::TempDir dir;
    const std::string path = (dir.path() / "scrambled.png").string();
    {
        // The inner scope closes the stream, so the file is complete on disk before it is loaded.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(scrambled.data()), static_cast<std::streamsize>(scrambled.size()));
    }
    Image fromFile;
    EXPECT_TRUE(fromFile.initWithImageFile(path));
    expectPixels(fromFile, png);
    EXPECT_EQ(fromFile.getFilePath(), path);
    Image fromLoaderThread;
    // The loader-thread entry point must give the same result as the plain one.
    EXPECT_TRUE(fromLoaderThread.initWithImageFileThreadSafe(path));
    expectPixels(fromLoaderThread, png);

    // Without the signature the same bytes are taken as they are, and are no image.
    Image plain;
    // The first byte is now 0x89 ^ 0x5A = 0xD3, so the PNG signature no longer matches.
    EXPECT_FALSE(plain.initWithImageData(scrambled.data() + 8, static_cast<ssize_t>(scrambled.size() - 8)));
    Settings::getInstance()->unset("image.scramble_byte");
}

TEST(ImageTest, EveryTruncationFailsCleanly)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        // Runs through all lengths from 0 to one byte short of the whole file, which is why the
        // fixtures are kept tiny.
        for (size_t length = 0; length < f.file.size(); ++length) {
            // A copy of exactly `length` bytes, so that ASan sees any read past it.
            const Bytes cut(f.file.begin(), f.file.begin() + static_cast<long>(length));
            Image image;
            // Length 0 goes in with a null pointer, which covers that pairing as well.
            const bool ok = image.initWithImageData(cut.empty() ? nullptr : cut.data(), static_cast<ssize_t>(length));
            if (f.truncationFails) {
                EXPECT_FALSE(ok) << "cut to " << length << " bytes";
            }
        }
    }
}

TEST(ImageTest, TiffWhoseRasterCannotBeReadFails)
{
    // Point the one strip past the end of the file; the directory itself stays readable.
    Bytes file = test::makeTiff(4, 4, rgbaPattern(), COMPRESSION_NONE);
    ASSERT_GT(file.size(), 8u);
    // Bytes 4 to 7 of a TIFF header hold the offset of the directory. Reading them low byte first
    // assumes a little-endian host, as libtiff writes in the host's order.
    const size_t directory = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<size_t>(file[7]) << 24);
    ASSERT_LT(directory + 2, file.size());
    // The directory is a 16-bit entry count followed by 12-byte entries.
    const size_t entries = file[directory] | (file[directory + 1] << 8);
    bool patched = false;
    for (size_t i = 0; i < entries; ++i) {
        // In an entry the tag is at 0, the type at 2, the count at 4 and the value at 8.
        unsigned char* entry = file.data() + directory + 2 + i * 12;
        if ((entry[0] | (entry[1] << 8)) == TIFFTAG_STRIPOFFSETS) {
            // The offset becomes 0x00FFFF00, or 0xFF00 if the entry is 16 bits wide; both lie far
            // beyond a 4 x 4 image's file.
            entry[8] = 0x00;
            entry[9] = 0xFF;
            entry[10] = 0xFF;
            entry[11] = 0x00;
            patched = true;
        }
    }
    // Shows that the tag was found; an untouched file would decode and blame the wrong thing.
    ASSERT_TRUE(patched);
    Image image;
    EXPECT_FALSE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
}

TEST(ImageTest, TooSmallOrUnknownDataFails)
{
    // A complete PNG signature with nothing after it.
    const Bytes eightPngBytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes fourJpegBytes = {0xFF, 0xD8, 0xFF, 0xE0};
    // At 19 bytes this is longer than a TGA header, and TGA has no signature at its start, so
    // length alone cannot rule it out.
    const Bytes text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', ' ', 'a', 't', ' ', 'a', 'l', 'l'};
    for (const Bytes& bytes : {eightPngBytes, fourJpegBytes, text}) {
        Image image;
        EXPECT_FALSE(image.initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size())));
    }
    Image image;
    // Null with a positive length, then a valid pointer with length 0: either one has to fail
    // without being read.
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
    EXPECT_FALSE(image.initWithImageData(text.data(), 0));
}

TEST(ImageTest, ImagesLargerThanTheSettingsAllowAreRefused)
{
    // Headers that claim a huge image over a few bytes: refused before anything is allocated.
    const Bytes tiny(64, 0);
    // The sizes are picked to break careless arithmetic: 0x10000 * 0x10000 is 0 in 32 bits, and so
    // is the PVR 2 product. For PKM, 65532 is the largest multiple of 4 that its 16-bit fields can
    // hold. The PNG is no liar but a whole 20000 x 1 image that is too wide.
    struct Case {
        const char* name;
        Bytes file;
    } liars[] = {
        {"PVR 2", test::makePvr2(0x40000000, 0x40000000, 0x12, tiny)},
        {"PVR 3", test::makePvr3(0x7FFFFFFF, 2, kPvr3RGBA8888, 1, tiny)},
        {"PKM", test::makePkm(65532, 65532, tiny)},
        {"DDS", test::makeDds(0x7FFFFFFF, 0x7FFFFFFF, 1, "DXT5", tiny)},
        {"KTX", test::makeKtx(0x10000, 0x10000, 0x8C92, {tiny})},
        {"TGA", test::makeTga(2, 65535, 65535, 32, tiny)},
        {"PNG", test::makePng(20000, 1, std::vector<unsigned>(20000 * 4, 0))},
    };
    for (const auto& c : liars) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the lines searched below belong to this file.
        test::LogCapture log;
        Image image;
        EXPECT_FALSE(image.initWithImageData(c.file.data(), static_cast<ssize_t>(c.file.size())));
        // Refusal alone proves little, since these files are also too short; the log line shows
        // that the size check was the reason.
        bool reported = false;
        for (const auto& line : log.lines())
            reported = reported || line.find("larger than allowed") != std::string::npos;
        EXPECT_TRUE(reported);
    }

    // The limits are settings: with 2 pixels per side every fixture is refused.
    Settings::getInstance()->set("image.max_side", "2");
    for (const Fixture& f : fixtures()) {
        // Fixtures of at most 2 x 2, such as the small TGA files, are within the limit and would
        // still decode.
        if (f.width <= 2 && f.height <= 2)
            continue;
        SCOPED_TRACE(f.name);
        Image image;
        EXPECT_FALSE(image.initWithImageData(f.file.data(), static_cast<ssize_t>(f.file.size())));
    }
    Settings::getInstance()->unset("image.max_side");
    // Row 0 has 4 * 4 = 16 pixels, one more than allowed.
    Settings::getInstance()->set("image.max_pixels", "15");
    Image sixteenPixels;
    EXPECT_FALSE(sixteenPixels.initWithImageData(fixtures()[0].file.data(), static_cast<ssize_t>(fixtures()[0].file.size())));
    Settings::getInstance()->unset("image.max_pixels");
}

TEST(ImageTest, EveryPngColourTypeAndDepth)
{
    // All cases are one row high. Low grey depths scale to the full range: times 255 for 1 bit, 85
    // for 2 bits (2 gives 170) and 17 for 4 bits (3 gives 51). 16-bit samples keep their high
    // byte, 0x1234 giving 0x12. A pixel equal to the transparency key gets alpha 0, and in RGBA
    // its colour becomes 0 too. Grey with alpha is expected straight, not premultiplied. A palette
    // entry without its own alpha is opaque.
    struct Case {
        const char* name;
        int width;
        std::vector<unsigned> samples;
        test::PngOptions options;
        PF format;
        Bytes expected;
        bool premultiplied;
    } cases[] = {
        {"grey 1-bit", 4, {0, 1, 1, 0}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 1), PF::I8, {0, 255, 255, 0}, false},
        {"grey 2-bit", 4, {0, 1, 2, 3}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 2), PF::I8, {0, 85, 170, 255}, false},
        {"grey 4-bit", 2, {3, 15}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 4), PF::I8, {51, 255}, false},
        {"grey 16-bit", 2, {0x1234, 0xFF00}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 16), PF::I8, {0x12, 0xFF}, false},
        {"grey with a transparency key", 2, {7, 9}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 8, {}, {0, 7}), PF::AI88,
         {7, 0, 9, 255}, false},
        {"grey with alpha 16-bit", 1, {0x8000, 0x4000}, test::pngOptions(PNG_COLOR_TYPE_GRAY_ALPHA, 16), PF::AI88, {0x80, 0x40}, false},
        {"RGB 16-bit", 1, {0x1100, 0x2200, 0x3300}, test::pngOptions(PNG_COLOR_TYPE_RGB, 16), PF::RGB888, {0x11, 0x22, 0x33}, false},
        {"RGB with a transparency key", 2, {1, 2, 3, 4, 5, 6},
         test::pngOptions(PNG_COLOR_TYPE_RGB, 8, {}, {0, 1, 0, 2, 0, 3}), PF::RGBA8888, {0, 0, 0, 0, 4, 5, 6, 255}, true},
        {"RGBA 16-bit", 1, {0xC800, 0x6400, 0x3200, 0x8000}, test::pngOptions(PNG_COLOR_TYPE_RGB_ALPHA, 16), PF::RGBA8888,
         {100, 50, 25, 128}, true},
        {"palette 8-bit", 2, {1, 0}, test::pngOptions(PNG_COLOR_TYPE_PALETTE, 8, {10, 20, 30, 40, 50, 60}), PF::RGB888,
         {40, 50, 60, 10, 20, 30}, false},
        {"palette 4-bit with transparency", 2, {0, 1},
         test::pngOptions(PNG_COLOR_TYPE_PALETTE, 4, {200, 100, 50, 10, 20, 30}, {128}), PF::RGBA8888,
         {100, 50, 25, 128, 10, 20, 30, 255}, true},
        {"palette 1-bit", 3, {1, 0, 1}, test::pngOptions(PNG_COLOR_TYPE_PALETTE, 1, {0, 0, 0, 9, 8, 7}), PF::RGB888,
         {9, 8, 7, 0, 0, 0, 9, 8, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = test::makePng(c.width, 1, c.samples, c.options);
        ASSERT_FALSE(file.empty());
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image.getRenderFormat(), c.format);
        EXPECT_EQ(image.hasPremultipliedAlpha(), c.premultiplied);
        // Compares the whole buffer, so row padding would fail too: three RGB pixels must be
        // exactly 9 bytes.
        EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), c.expected);
    }
}

TEST(ImageTest, InterlacedPngDecodesLikeThePlainOne)
{
    // 8 x 8 is the size of one Adam7 tile, so all seven passes contain pixels.
    const Bytes pattern = rgbaPattern(8, 8);
    test::PngOptions interlaced;
    interlaced.interlaced = true;
    const Bytes file = test::makePng(8, 8, samplesOf(pattern), interlaced);
    Image image;
    ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), pattern);
}

// ---- Containers ------------------------------------------------------------------------------

TEST(ImageTest, PvrLevelChainsAndFlags)
{
    // Levels of 4 x 2, 2 x 1 and 1 x 1 RGBA pixels: 32 + 8 + 4 = 44 bytes.
    const Bytes chain = concat({rgbaPattern(4, 2), repeat({1, 2, 3, 4}, 2), {5, 6, 7, 8}});
    {
        SCOPED_TRACE("version 2 chain down to 1 x 1");
        // The header's level count stays 0 here; the 44 data bytes are what give three levels.
        const Bytes file = test::makePvr2(4, 2, 0x12, chain);
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(image.getNumberOfMipmaps(), 3);
        EXPECT_EQ(image.getMipmaps()[1].len, 8);
        EXPECT_EQ(image.getMipmaps()[2].len, 4);
        EXPECT_EQ(image.getMipmaps()[2].address[0], 5);
        EXPECT_FALSE(image.hasPremultipliedAlpha());
    }
    {
        SCOPED_TRACE("version 2 premultiplied flag is process-wide");
        // A static switch, set back at the end of the block because it applies to all version 2
        // files decoded later.
        Image::setPVRImagesHavePremultipliedAlpha(true);
        const Bytes file = test::makePvr2(4, 2, 0x12, chain);
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_TRUE(image.hasPremultipliedAlpha());
        Image::setPVRImagesHavePremultipliedAlpha(false);
    }
    {
        SCOPED_TRACE("version 3 chain after metadata");
        const Bytes file = test::makePvr3(4, 2, kPvr3RGBA8888, 3, chain, 0x02, Bytes(12, 'm'));
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image.getNumberOfMipmaps(), 3);
        // Red of the second pixel, 1 * 60. It is right only if the 12 metadata bytes were skipped.
        EXPECT_EQ(image.getMipmaps()[0].address[4], 60);
        EXPECT_TRUE(image.hasPremultipliedAlpha());
    }
    {
        SCOPED_TRACE("PVRTC levels decoded one by one");
        const Bytes block = {0, 0, 0, 0, 0x00, 0xFC, 0x00, 0xFC};
        // PVRTC stores at least 2 x 2 blocks per level, so both the 8 x 8 and the 4 x 4 level take
        // four blocks, eight in all.
        const Bytes file = test::makePvr3(8, 8, 3, 2, repeat(block, 8));
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(image.getNumberOfMipmaps(), 2);
        EXPECT_EQ(image.getRenderFormat(), PF::RGBA8888);
        EXPECT_EQ(image.getMipmaps()[1].len, 4 * 4 * 4);
        EXPECT_EQ(image.getData(), image.getMipmaps()[0].address);
        // Here the data length covers the first level alone, 256 bytes, without the second.
        EXPECT_EQ(image.getDataLen(), 8 * 8 * 4);
    }

    // Each file breaks one rule. The level-cut case has 63 of the 64 bytes that a 4 x 4 RGBA level
    // needs.
    struct Case {
        const char* name;
        Bytes file;
    } refused[] = {
        {"BGRA8888 without driver support", test::makePvr2(2, 2, 0x1A, Bytes(16, 0))},
        {"unknown version 2 code", test::makePvr2(2, 2, 0x40, Bytes(16, 0))},
        {"version 3 DXT5", test::makePvr3(4, 4, 11, 1, Bytes(16, 0))},
        {"version 3 metadata past the end", test::makePvr3(2, 2, kPvr3RGBA8888, 1, Bytes(16, 0), 0, Bytes(0))},
        {"version 3 without levels", test::makePvr3(2, 2, kPvr3RGBA8888, 0, Bytes(16, 0))},
        {"version 2 data length past the end", test::makePvr2(2, 2, 0x12, Bytes(16, 0))},
        {"version 3 level cut", test::makePvr3(4, 4, kPvr3RGBA8888, 1, Bytes(63, 0))},
    };
    // Patch the lying fields the builders cannot express.
    Bytes& metadata = refused[3].file;
    // Raises the metadata size at offset 48 to 0xFFFF, with 16 bytes left in the file. The index 3
    // above depends on the order of the array.
    metadata[48] = 0xFF;
    metadata[49] = 0xFF;
    Bytes& length = refused[5].file;
    // The data length at offset 20 now claims 17 bytes where 16 follow.
    length[20] = 17;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_FALSE(image.initWithImageData(c.file.data(), static_cast<ssize_t>(c.file.size())));
    }
}

TEST(ImageTest, DdsAndKtxLevels)
{
    {
        SCOPED_TRACE("DDS with a level count of 0 has one level");
        const Bytes file = test::makeDds(4, 4, 0, "DXT1", colourBlock(0xF800));
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        EXPECT_EQ(image.getNumberOfMipmaps(), 1);
    }
    {
        SCOPED_TRACE("DDS chain: levels below 4 x 4 stay transparent black");
        // A level smaller than a block still takes a whole 8-byte block, so the chain needs three.
        const Bytes file = test::makeDds(4, 4, 3, "DXT1", repeat(colourBlock(0xF800), 3));
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(image.getNumberOfMipmaps(), 3);
        // Unlike the PVRTC case above, the length spans the whole chain: 16, 4 and 1 pixels make
        // 84 bytes.
        EXPECT_EQ(image.getDataLen(), (16 + 4 + 1) * 4);
        EXPECT_EQ(image.getMipmaps()[1].len, 16);
        EXPECT_EQ(Bytes(image.getMipmaps()[1].address, image.getMipmaps()[1].address + 16), Bytes(16, 0));
    }
    {
        SCOPED_TRACE("KTX levels each after their size");
        // Four blocks for 8 x 8 and one for 4 x 4, in a different colour so that the levels can be
        // told apart.
        const Bytes file = test::makeKtx(8, 8, 0x8C92, {repeat(colourBlock(0x000F), 4), colourBlock(0x0010)});
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(image.getNumberOfMipmaps(), 2);
        // 0x10 is 16 in five bits, widened to 16 << 3 | 16 >> 2 = 132.
        EXPECT_EQ(image.getMipmaps()[1].address[0], 132);
    }
    // In the missing-level case the four blocks fill the 8 x 8 level, and nothing is left for the
    // second.
    struct Case {
        const char* name;
        Bytes file;
    } refused[] = {
        {"DDS of another kind", test::makeDds(4, 4, 1, "ATI2", Bytes(16, 0))},
        {"DDS level missing", test::makeDds(8, 8, 2, "DXT1", repeat(colourBlock(0xF800), 4))},
        {"KTX of another internal format", test::makeKtx(4, 4, 0x8D64, {Bytes(8, 0)})},
        {"KTX key/value data past the end", test::makeKtx(4, 4, 0x8C92, {Bytes(8, 0)})},
        {"KTX without size", test::makeKtx(0, 0, 0x8C92, {})},
    };
    // Byte 62 is the third byte of the key/value size at offset 60, which now claims 0x100000
    // bytes.
    refused[3].file[62] = 0x10;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_FALSE(image.initWithImageData(c.file.data(), static_cast<ssize_t>(c.file.size())));
    }
}

TEST(ImageTest, TgaDataThatEndsEarlyIsRefusedWithOneLine)
{
    // The first case asks for 8192 * 8192 * 4 bytes, 256 MiB, on the strength of an 18-byte file.
    const Bytes cases[] = {
        test::makeTga(10, 8192, 8192, 32, {}),                   // a run-length header alone
        test::makeTga(10, 4, 1, 24, {0x81, 1, 2, 3}),              // packets for half the pixels
        test::makeTga(2, 2, 2, 32, Bytes(15, 7)),                  // raw pixels one byte short
    };
    for (const Bytes& file : cases) {
        test::LogCapture log;
        Image image;
        EXPECT_FALSE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("ends before the"), std::string::npos) << log.lines()[0];
    }
}

// Two colours and two alphas in each 4 x 4 block, in a checker; straight alpha. Each block's first
// pixel is a colour whose green ATC's colour 0 widens to full scale (it reads a sixth bit from the
// neighbouring field).
Bytes twoToneBlocks(test::BlockKind kind)
{
    struct Pair {
        Bytes a, b;
    };
    // DXT1 has one bit of alpha, so the partial alphas become 255 there. Elsewhere 102 and 51 are
    // 6 * 17 and 3 * 17, which 4-bit alpha stores exactly.
    const bool punchThrough = kind == test::BlockKind::DXT1;
    const Pair pairs[4] = {
        {{255, 255, 255, 255}, {0, 0, 0, 255}},
        {{0, 0, 255, 255}, {255, 0, 0, static_cast<unsigned char>(punchThrough ? 255 : 102)}},
        {{255, 255, 0, 255}, {200, 40, 90, static_cast<unsigned char>(punchThrough ? 255 : 51)}},
        {{255, 255, 255, 255}, {255, 128, 0, 0}},
    };
    Bytes out;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Picks the pair by block: pixel (5, 2) gives 0 * 2 + 1, the second one.
            const Pair& pair = pairs[(y / 4) * 2 + x / 4];
            // Block corners have an even x + y, so each block starts with colour `a`, as the
            // comment above requires.
            const Bytes& p = (x + y) % 2 ? pair.b : pair.a;
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

TEST(ImageTest, CompressedImagesDecodeToTheirStoredColoursPremultiplied)
{
    using test::BlockKind;
    // A null fourCC selects the KTX builder and its internal format; otherwise the blocks go into
    // a DDS file.
    struct Case {
        const char* name;
        BlockKind kind;
        const char* fourCC;     // DDS, or null for KTX
        uint32_t internalFormat;
    } cases[] = {
        {"DXT1 with transparent pixels", BlockKind::DXT1, "DXT1", 0},
        {"DXT3", BlockKind::DXT3, "DXT3", 0},
        {"DXT5", BlockKind::DXT5, "DXT5", 0},
        {"ATC RGB", BlockKind::AtcRgb, nullptr, 0x8C92},
        {"ATC explicit alpha", BlockKind::AtcExplicitAlpha, nullptr, 0x8C93},
        {"ATC interpolated alpha", BlockKind::AtcInterpolatedAlpha, nullptr, 0x87EE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = twoToneBlocks(c.kind);
        const Bytes blocks = test::encodeBlocks(c.kind, 8, 8, source);
        const Bytes file = c.fourCC ? test::makeDds(8, 8, 1, c.fourCC, blocks) : test::makeKtx(8, 8, c.internalFormat, {blocks});
        Image image;
        ASSERT_TRUE(image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        ASSERT_EQ(image.getRenderFormat(), PF::RGBA8888);
        EXPECT_TRUE(image.hasPremultipliedAlpha());
        ASSERT_EQ(image.getDataLen(), 8 * 8 * 4);
        int wrong = 0;
        // Gives up after four wrong pixels to keep the output short.
        for (size_t i = 0; i < 64 && wrong < 4; ++i) {
            // The expected value starts from storedPixel for this kind, not from the source pixel,
            // because the block formats hold colours at reduced precision.
            const auto stored = test::storedPixel(c.kind, source.data() + i * 4);
            const unsigned char* got = image.getData() + i * 4;
            for (int ch = 0; ch < 4; ++ch) {
                // Premultiplies with rounding and leaves alpha alone: 200 at alpha 51 gives (10200
                // + 127) / 255 = 40. The margin of 2 below absorbs other ways of rounding.
                const int expected = ch == 3 ? stored[3] : (stored[static_cast<size_t>(ch)] * stored[3] + 127) / 255;
                if (std::abs(got[ch] - expected) > 2) {
                    ADD_FAILURE() << "pixel " << i << " channel " << ch << " is " << int(got[ch]) << ", expected "
                                  << expected;
                    ++wrong;
                    // Moves on to the next pixel, so a pixel counts once however many channels are
                    // off.
                    break;
                }
            }
        }
    }
}

// ---- Raw data and saving ---------------------------------------------------------------------

TEST(ImageTest, RawDataIsCopiedWhenItIsAllThere)
{
    const Bytes pattern = rgbaPattern();
    Image image;
    // 4 x 4 pixels of four 8-bit channels need 64 bytes, exactly what the pattern has.
    ASSERT_TRUE(image.initWithRawData(pattern.data(), static_cast<ssize_t>(pattern.size()), 4, 4, 8, true));
    EXPECT_EQ(image.getRenderFormat(), PF::RGBA8888);
    EXPECT_TRUE(image.hasPremultipliedAlpha());
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), pattern);
    // The image must hold its own copy, so the caller may release the source afterwards.
    EXPECT_NE(image.getData(), pattern.data());

    Image empty;
    // A zero width is refused even though there is data enough.
    EXPECT_FALSE(empty.initWithRawData(pattern.data(), static_cast<ssize_t>(pattern.size()), 0, 4, 8));
    Image shortData;
    // 63 bytes, one short of what 4 x 4 needs.
    EXPECT_FALSE(shortData.initWithRawData(pattern.data(), static_cast<ssize_t>(pattern.size()) - 1, 4, 4, 8));
}

// A file that cannot be opened gives an empty result, hence the size checks before callers index
// into it.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageTest, SavingChoosesPngOrJpegAndReportsTheWrite)
{
    test::TempDir dir;
    const Fixture& rgba = fixtures()[0]; // premultiplied on decode
    Image source;
    ASSERT_TRUE(source.initWithImageData(rgba.file.data(), static_cast<ssize_t>(rgba.file.size())));

    {
        SCOPED_TRACE("PNG in capital letters keeps alpha, straight again");
        const std::string path = (dir.path() / "OUT.PNG").string();
        // The second argument asks for the alpha channel to be dropped; false keeps it.
        ASSERT_TRUE(source.saveToFile(path, false));
        const Bytes file = readFile(path);
        ASSERT_GT(file.size(), 26u);
        // The colour type is byte 25 of a PNG: 8 of signature, 8 of chunk length and name, 4 each
        // of width and height, and 1 of bit depth come before it.
        EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB_ALPHA);
        Image back;
        ASSERT_TRUE(back.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        // Saving has to undo the premultiplying and decoding to repeat it, with no byte changed.
        // That takes care with rounding: 50 at alpha 128 is about 99.6 when made straight.
        expectPixels(back, rgba);
    }
    {
        SCOPED_TRACE("PNG without alpha");
        const std::string path = (dir.path() / "rgb.png").string();
        ASSERT_TRUE(source.saveToFile(path, true));
        const Bytes file = readFile(path);
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB);
    }
    {
        SCOPED_TRACE("anything else is a JPEG");
        // Only the end of the name counts, so ".jpeg" in the middle has no say.
        const std::string path = (dir.path() / "photo.jpeg.out").string();
        ASSERT_TRUE(source.saveToFile(path));
        const Bytes file = readFile(path);
        ASSERT_GT(file.size(), 2u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);
        Image back;
        ASSERT_TRUE(back.initWithImageData(file.data(), static_cast<ssize_t>(file.size())));
        // JPEG has no alpha, so the RGBA source comes back as RGB. Pixels are not compared, since
        // the encoding is lossy.
        EXPECT_EQ(back.getRenderFormat(), PF::RGB888);
        EXPECT_EQ(back.getWidth(), 4);
    }
    // The directory does not exist, so the file cannot be created and the call must report that.
    EXPECT_FALSE(source.saveToFile((dir.path() / "missing" / "x.png").string()));

    const Bytes grey = test::makePng(2, 1, {1, 2}, test::pngOptions(PNG_COLOR_TYPE_GRAY, 8));
    Image greyImage;
    ASSERT_TRUE(greyImage.initWithImageData(grey.data(), static_cast<ssize_t>(grey.size())));
    // The folder is writable and the name asks for PNG, so the refusal comes from the grey pixel
    // format.
    EXPECT_FALSE(greyImage.saveToFile((dir.path() / "grey.png").string()));
}

} // namespace
} // namespace mica
