/*
 * Checks drawn RGBA frames against a stored PNG or against a second frame, pixel by pixel within a
 * tolerance. Both public comparisons check buffer sizes first, dump the frame if asked, and then
 * share one routine that counts differing pixels and writes images on a failure. Update mode
 * leaves the golden path early, rewriting the PNG instead of comparing. Two environment variables
 * steer this and are read on each comparison, and the dump counter lasts for the whole process.
 */
#include "support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/linux/PngWriter.h"
#include "support/GLTestContext.h"

namespace mica::test {
namespace {

std::string sourcePath(const std::string& goldenPath) { return std::string(MICA_TESTS_SOURCE_DIR) + "/" + goldenPath; }

// Only the exact value "1" counts; "0", "true" or an empty value leaves the goldens alone.
bool updateRequested()
{
    const char* value = std::getenv(kUpdateGoldensVariable);
    return value && std::string(value) == "1";
}

// Writes a compared frame into the dump folder when one is named, whatever the comparison says.
void dumpFrame(const std::string& name, int width, int height, const std::vector<uint8_t>& pixels)
{
    const char* dir = std::getenv(kFrameDumpVariable);
    if (!dir || !*dir)
        return;
    // Lives as long as the process, so a repeated name gets a new file instead of overwriting the
    // earlier frame: "quads.png" drawn three times gives quads.png, quads.2.png and quads.3.png.
    static std::map<std::string, int> drawn;
    std::string stem = name;
    // Only a final ".png" is cut, so "quads.png" and "quads" share one count while
    // "quads.expected" keeps its own.
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0)
        stem.resize(stem.size() - 4);
    const int count = ++drawn[stem];
    const std::filesystem::path path =
        std::filesystem::path(dir) / (stem + (count > 1 ? "." + std::to_string(count) : std::string()) + ".png");
    // The name may hold folders, so the parent is made first. The error_code overload reports
    // failure without throwing, which keeps a dump problem from ending the test.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    // A frame that cannot be written is missing from the comparison, which lists it as such.
    static_cast<void>(PngWriter::writeRGBA(path.string(), width, height, pixels));
}

// "renderer/goldens/quads.png" -> "renderer_goldens_quads"
std::string outputStem(const std::string& goldenPath)
{
    // Turning slashes into underscores keeps the images directly in the output directory, so no
    // subfolders have to be created for them.
    std::string stem = std::filesystem::path(goldenPath).replace_extension().generic_string();
    std::replace(stem.begin(), stem.end(), '/', '_');
    return goldenOutputDirectory() + "/" + stem;
}

// Compares `pixels` with `expected` (same size); on a failure writes the frame and a difference
// image under `stem` and names `reference` in the message.
::testing::AssertionResult compareFrames(const std::string& reference, const std::string& stem, int width, int height,
                                         const std::vector<uint8_t>& expected, const std::vector<uint8_t>& pixels,
                                         GoldenTolerance tolerance)
{
    const std::string actualPath = stem + ".actual.png";
    const std::string diffPath = stem + ".diff.png";
    const std::size_t count = pixels.size() / 4;
    // Most frames match: the difference image is made only for a failure (a second pass).
    const auto deltaAt = [&](std::size_t p) {
        // The pixel's delta is its largest channel difference, alpha included. Channels 10, 20,
        // 30, 255 against 12, 20, 27, 255 give 3, which is over the default tolerance of 2. The
        // casts to int let the subtraction go negative before abs.
        int delta = 0;
        for (std::size_t c = 0; c < 4; ++c)
            delta = std::max(delta, std::abs(int(pixels[p * 4 + c]) - int(expected[p * 4 + c])));
        return delta;
    };
    std::size_t differing = 0;
    int worst = 0;
    int firstX = -1;
    int firstY = -1;
    // Identical buffers skip the scan, leaving `differing` at 0 and so a share of 0, which passes.
    if (pixels != expected) {
        for (std::size_t p = 0; p < count; ++p) {
            const int delta = deltaAt(p);
            if (delta > tolerance.perChannel) {
                // Pixels are visited row by row from the top, so the first hit is the topmost one,
                // leftmost in its row. At width 256, p = 258 is x = 2, y = 1.
                if (differing == 0) {
                    firstX = static_cast<int>(p % static_cast<std::size_t>(width));
                    firstY = static_cast<int>(p / static_cast<std::size_t>(width));
                }
                ++differing;
                worst = std::max(worst, delta);
            }
        }
    }
    // One differing pixel in a 10x10 frame is a share of 0.01: it passes with a limit of 0.01 and
    // fails with the default of 0.
    const double share = static_cast<double>(differing) / static_cast<double>(count);
    if (share <= tolerance.maxDifferingShare)
        return ::testing::AssertionSuccess();

    std::vector<uint8_t> diff(pixels.size());
    for (std::size_t p = 0; p < count; ++p) {
        uint8_t* out = &diff[p * 4];
        if (deltaAt(p) > tolerance.perChannel) {
            out[0] = 255;
            out[1] = 0;
            out[2] = 0;
        } else {
            // Dividing the sum of three channels by 12 gives a quarter of their average, so white
            // (765) becomes 63 and the red marks stand out.
            const auto grey = static_cast<uint8_t>((pixels[p * 4] + pixels[p * 4 + 1] + pixels[p * 4 + 2]) / 12);
            out[0] = out[1] = out[2] = grey;
        }
        // Opaque even where the frame is transparent, so that the marks stay visible.
        out[3] = 255;
    }
    // The difference image is tried only once the actual one is written; if either fails, the
    // message names the folder instead of the files.
    const bool written = PngWriter::writeRGBA(actualPath, width, height, pixels)
                         && PngWriter::writeRGBA(diffPath, width, height, diff);
    std::ostringstream message;
    message << differing << " of " << pixels.size() / 4 << " pixels differ from " << reference << " by more than "
            << tolerance.perChannel << " (allowed share " << tolerance.maxDifferingShare << ", largest difference "
            << worst << ", first at x=" << firstX << " y=" << firstY << " from the top); ";
    if (written)
        message << "actual " << actualPath << ", difference " << diffPath;
    else
        message << "the actual and difference images could not be written to " << goldenOutputDirectory();
    return ::testing::AssertionFailure() << message.str();
}

} // namespace

std::string goldenOutputDirectory()
{
    const std::string dir = MICA_TEST_OUTPUT_DIR;
    // A folder that cannot be made is not reported here; it shows up when writing an image into it
    // fails.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

::testing::AssertionResult matchesGolden(const std::string& goldenPath, int width, int height,
                                         const std::vector<uint8_t>& pixels, GoldenTolerance tolerance)
{
    const std::string golden = sourcePath(goldenPath);
    // Comes before the dump and the update, so a buffer of the wrong length can neither be written
    // out nor replace a golden. The casts make the product in size_t, not int.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u)
        return ::testing::AssertionFailure() << "frame of " << pixels.size() << " bytes is not " << width << "x"
                                             << height << " RGBA";
    dumpFrame(goldenPath, width, height, pixels);
    // Returns before the golden is read, which lets an update create one that does not exist yet.
    // The test passes whatever the frame looks like.
    if (updateRequested()) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path(), ignored);
        if (!PngWriter::writeRGBA(golden, width, height, pixels))
            return ::testing::AssertionFailure() << "cannot rewrite golden " << golden;
        return ::testing::AssertionSuccess() << "golden " << golden << " rewritten";
    }

    const std::string stem = outputStem(goldenPath);
    const std::string actualPath = stem + ".actual.png";
    const std::string diffPath = stem + ".diff.png";

    int goldenWidth = 0;
    int goldenHeight = 0;
    std::vector<uint8_t> expected;
    if (!PngWriter::readRGBA(golden, goldenWidth, goldenHeight, expected)) {
        const bool written = PngWriter::writeRGBA(actualPath, width, height, pixels);
        return ::testing::AssertionFailure() << "no readable golden " << golden << "; frame written to "
                                             << (written ? actualPath : "(nothing: write failed)") << "; run with "
                                             << kUpdateGoldensVariable << "=1 to create it";
    }
    // compareFrames indexes both buffers by the frame's pixel count, so unequal sizes must stop
    // here. There is no difference image in this case, only the actual frame.
    if (goldenWidth != width || goldenHeight != height) {
        const bool written = PngWriter::writeRGBA(actualPath, width, height, pixels);
        return ::testing::AssertionFailure() << "golden " << golden << " is " << goldenWidth << "x" << goldenHeight
                                             << ", frame is " << width << "x" << height << "; frame written to "
                                             << (written ? actualPath : "(nothing: write failed)");
    }

    return compareFrames(golden, stem, width, height, expected, pixels, tolerance);
}

::testing::AssertionResult framesMatch(const std::string& name, int width, int height,
                                       const std::vector<uint8_t>& expected, const std::vector<uint8_t>& pixels,
                                       GoldenTolerance tolerance)
{
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
    // Both buffers must have the full length, since compareFrames reads them with the same
    // indices.
    if (pixels.size() != size || expected.size() != size)
        return ::testing::AssertionFailure() << "frames of " << expected.size() << " and " << pixels.size()
                                             << " bytes are not both " << width << "x" << height << " RGBA";
    dumpFrame(name, width, height, pixels);
    // The suffix gives the expected frame its own file and its own repeat count beside the actual
    // one.
    dumpFrame(name + ".expected", width, height, expected);
    const std::string stem = outputStem(name);
    ::testing::AssertionResult result =
        compareFrames(name + " (expected frame " + stem + ".expected.png)", stem, width, height, expected, pixels, tolerance);
    // The message already names this file, so it is written only after a failed comparison, and a
    // failed write is added to the message.
    if (!result && !PngWriter::writeRGBA(stem + ".expected.png", width, height, expected))
        result << " (the expected frame could not be written)";
    return result;
}

::testing::AssertionResult renderedFrameMatchesGolden(const std::string& goldenPath, int width, int height,
                                                      int frames, const std::function<void()>& drawFrame,
                                                      GoldenTolerance tolerance)
{
    // Must come before the drawing: it makes the context current, creating it on first use.
    HeadlessGLContext& context = glTestContext();
    for (int i = 0; i < frames; ++i)
        drawFrame();
    // Read once after the loop, so only what the last call left in the framebuffer is compared;
    // earlier frames matter through the state they leave behind.
    return matchesGolden(goldenPath, width, height, context.readPixels(0, 0, width, height), tolerance);
}

} // namespace mica::test
