#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mica::test {

/**
 * How far a frame may stray from its golden image: a pixel differs when one of its channels is
 * more than `perChannel` away; the comparison fails when more than `maxDifferingShare` of the
 * pixels differ (0 = none may differ).
 */
struct GoldenTolerance {
    int perChannel{2};
    double maxDifferingShare{0.0};
};

/// Environment variable that, set to 1, rewrites the goldens from the frames drawn now.
constexpr const char* kUpdateGoldensVariable = "MICA_UPDATE_GOLDENS";

/// Environment variable naming a folder into which every frame compared here is written, passed or
/// not (golden frames as "<golden path>.png", pairs as "<name>.png" and "<name>.expected.png"; a name
/// drawn again in the same process gets ".2", ".3", ...): tools/frame-compare compares two builds' folders.
constexpr const char* kFrameDumpVariable = "MICA_FRAME_DUMP";

/**
 * Compares RGBA8 pixels (rows top first) with the PNG at `goldenPath` (relative to tests/). On a
 * failure the frame and a difference image (differing pixels red over a dimmed copy of the frame)
 * are written to the build's test output folder, and the message names both files.
 */
::testing::AssertionResult matchesGolden(const std::string& goldenPath, int width, int height,
                                         const std::vector<uint8_t>& pixels, GoldenTolerance tolerance = {});

/**
 * Compares two drawn RGBA8 frames of the same size within the tolerance, as `matchesGolden` does;
 * `name` (a path-like label such as "draw-matrix/sprite-after-label") names the images written on
 * a failure: the expected frame, the actual one and their difference.
 */
::testing::AssertionResult framesMatch(const std::string& name, int width, int height,
                                       const std::vector<uint8_t>& expected, const std::vector<uint8_t>& pixels,
                                       GoldenTolerance tolerance = {});

/// Runs `drawFrame` `frames` times with the current GL context, reads back the width x height
/// rectangle at the origin of the current framebuffer and compares it with the golden.
::testing::AssertionResult renderedFrameMatchesGolden(const std::string& goldenPath, int width, int height,
                                                      int frames, const std::function<void()>& drawFrame,
                                                      GoldenTolerance tolerance = {});

/// Where the failed comparisons' images go (created on demand).
std::string goldenOutputDirectory();

} // namespace mica::test
