/*
 * Writes small RGBA images as PNG files in the temporary folder, reads them back and compares the
 * bytes. It covers whole-buffer writes, writes that fetch rows in bands through a callback, opaque
 * writes, and refused input with its log messages. Output goes to a ".tmp" path beside the target,
 * and the tests check that neither a success nor a failed read leaves it behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/LogCapture.h"
#include "platform/linux/PngWriter.h"

namespace mica {
namespace {

std::string tempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("mica_png_") + name)).string();
}

TEST(PngWriterTest, RoundTripsPixelsWithRowOrder)
{
    const int w = 3, h = 2;
    std::vector<uint8_t> pixels(w * h * 4);
    // The bytes differ from one another, so swapped rows or channels would show. Alpha varies too
    // (the first pixel's is 21) and must come back unchanged.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    const std::string path = tempPath("roundtrip.png");
    ASSERT_TRUE(PngWriter::writeRGBA(path, w, h, pixels));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    int rw = 0, rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(PngWriter::readRGBA(path, rw, rh, back));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, pixels);
    std::remove(path.c_str());
}

TEST(PngWriterTest, RowsFetchedInBandsMakeTheWholeImage)
{
    // 70 rows: bands of 32, 32 and 6, each asked for once and in order.
    const int w = 5, h = 70;
    std::vector<uint8_t> pixels(w * h * 4);
    // i * 13 alone repeats every 256 bytes; the added i / 251 breaks the repetition, so a band
    // copied from the wrong place is noticed.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13 + i / 251);
    const std::string path = tempPath("bands.png");
    std::vector<std::pair<int, int>> asked;
    ASSERT_TRUE(PngWriter::writeRGBABands(path, w, h, [&](int top, int count, uint8_t* out) {
        asked.emplace_back(top, count);
        // A band starts top rows into the image: for top = 32 that is 32 * 5 * 4 = byte 640. out
        // receives just the band's own rows.
        std::copy_n(pixels.begin() + top * w * 4, count * w * 4, out);
        return true;
    }));
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 32}, {32, 32}, {64, 6}}));
    int rw = 0, rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(PngWriter::readRGBA(path, rw, rh, back));
    EXPECT_EQ(back, pixels);

    // A reader that fails half way leaves neither the file nor its temporary.
    std::remove(path.c_str());
    test::LogCapture log;
    // The first band succeeds and the second, at top = 32, fails, so the writer has already begun
    // when it must give up and clean up.
    EXPECT_FALSE(PngWriter::writeRGBABands(path, w, h, [&](int top, int, uint8_t*) { return top == 0; }));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PngWriter: cannot write " + path + "\n"});
}

// Written opaque (a frame as the screen shows it), whatever alpha the rows hold.
TEST(PngWriterTest, AnOpaqueWriteKeepsTheColoursAndDropsTheAlpha)
{
    // Forty rows need two bands, so the opaque flag is tested beyond the first. The source alpha
    // of 155 has to read back as 255.
    const int w = 3, h = 40;
    std::vector<uint8_t> pixels(w * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 155 : i * 7);
    const std::string path = tempPath("opaque.png");
    ASSERT_TRUE(PngWriter::writeRGBABands(
        path, w, h,
        [&](int top, int count, uint8_t* out) {
            std::copy_n(pixels.begin() + top * w * 4, count * w * 4, out);
            return true;
        },
        true));
    int rw = 0, rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(PngWriter::readRGBA(path, rw, rh, back));
    ASSERT_EQ(back.size(), pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(back[i], i % 4 == 3 ? 255 : pixels[i]) << "byte " << i;
    std::remove(path.c_str());
}

TEST(PngWriterTest, RefusesBadInput)
{
    test::LogCapture log;
    const std::string path = tempPath("bad.png");
    // 2 by 2 pixels need 16 bytes, so 15 are refused before any file is created.
    EXPECT_FALSE(PngWriter::writeRGBA(path, 2, 2, std::vector<uint8_t>(15)));
    EXPECT_FALSE(PngWriter::writeRGBA(path, 0, 2, {}));
    EXPECT_FALSE(PngWriter::writeRGBA("/nonexistent-folder/x.png", 1, 1, std::vector<uint8_t>(4)));
    EXPECT_FALSE(std::filesystem::exists(path));
    const auto lines = log.lines();
    // Each of the three refusals logs one line. The last names the ".tmp" path because that is the
    // file opened first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PngWriter: 2x2 does not match 15 bytes of pixels\n");
    EXPECT_EQ(lines[2], "PngWriter: cannot open /nonexistent-folder/x.png.tmp for writing\n");

    int w = 0, h = 0;
    std::vector<uint8_t> back;
    const std::string notPng = tempPath("notpng.png");
    FILE* f = std::fopen(notPng.c_str(), "wb");
    std::fputs("not a png", f);
    std::fclose(f);
    EXPECT_FALSE(PngWriter::readRGBA(notPng, w, h, back));
    std::remove(notPng.c_str());
}

} // namespace
} // namespace mica
