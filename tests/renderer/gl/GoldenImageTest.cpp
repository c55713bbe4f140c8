#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/PngWriter.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

constexpr const char* kGolden = "renderer/gl/goldens/coloured_quads.png";

std::vector<uint8_t> loadGolden(int& width, int& height)
{
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(PngWriter::readRGBA(std::string(MICA_TESTS_SOURCE_DIR) + "/" + kGolden, width, height, pixels));
    return pixels;
}

// These frames are made up to test the comparison: they are no frames of the engine's to dump
// under the goldens' names, where the frame comparison of two builds would list them.
class GoldenImageTest : public testing::Test {
protected:
    void SetUp() override { unsetenv(test::kFrameDumpVariable); }
};

TEST_F(GoldenImageTest, ToleranceDecidesAndFailuresLeaveTheirImages)
{
    int width = 0, height = 0;
    std::vector<uint8_t> frame = loadGolden(width, height);
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(width * height * 4));
    EXPECT_TRUE(test::matchesGolden(kGolden, width, height, frame));

    // Every channel of one pixel off by 2 is within the default tolerance; by 3 it is not.
    frame[0] = static_cast<uint8_t>(frame[0] + (frame[0] > 127 ? -2 : 2));
    EXPECT_TRUE(test::matchesGolden(kGolden, width, height, frame));
    frame[4] = static_cast<uint8_t>(frame[4] + (frame[4] > 127 ? -3 : 3));
    EXPECT_TRUE(test::matchesGolden(kGolden, width, height, frame, {2, 1.0 / (width * height)}))
        << "one differing pixel is within a share of one pixel";

    const std::string actual = test::goldenOutputDirectory() + "/renderer_gl_goldens_coloured_quads.actual.png";
    const std::string diff = test::goldenOutputDirectory() + "/renderer_gl_goldens_coloured_quads.diff.png";
    std::filesystem::remove(actual);
    std::filesystem::remove(diff);
    const ::testing::AssertionResult result = test::matchesGolden(kGolden, width, height, frame);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("1 of 4096 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find(actual), std::string::npos) << message;
    EXPECT_NE(message.find(diff), std::string::npos) << message;

    int w = 0, h = 0;
    std::vector<uint8_t> written;
    ASSERT_TRUE(PngWriter::readRGBA(actual, w, h, written));
    EXPECT_EQ(written, frame);
    ASSERT_TRUE(PngWriter::readRGBA(diff, w, h, written));
    EXPECT_EQ((std::vector<uint8_t>(written.begin() + 4, written.begin() + 8)), (std::vector<uint8_t>{255, 0, 0, 255}))
        << "the differing pixel is red in the difference image";
}

TEST_F(GoldenImageTest, MissingGoldenOrWrongSizeFails)
{
    // Another golden than the test above: a failure writes the actual image beside it, and the
    // test above reads that file back while this one may run in parallel.
    constexpr const char* kOther = "renderer/gl/goldens/lit_mesh.png";
    const std::vector<uint8_t> frame(4 * 4 * 4, 0);
    EXPECT_FALSE(test::matchesGolden("renderer/gl/goldens/does_not_exist.png", 4, 4, frame));
    EXPECT_FALSE(test::matchesGolden(kOther, 4, 4, frame));
    EXPECT_FALSE(test::matchesGolden(kOther, 4, 5, frame)) << "the buffer does not match the size";
}

} // namespace
} // namespace mica
