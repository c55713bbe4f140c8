#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/GoldenImage.h"

namespace mica::test {

/// Copies the project's own game (src/, res/ and its config.json) into a resource folder.
inline void copyDemoGame(const std::filesystem::path& resources)
{
    namespace fs = std::filesystem;
    const fs::path project = fs::path(MICA_TESTS_SOURCE_DIR).parent_path();
    fs::remove_all(resources / "src");
    fs::remove_all(resources / "res");
    fs::create_directories(resources);
    fs::copy(project / "src", resources / "src", fs::copy_options::recursive);
    fs::copy(project / "res", resources / "res", fs::copy_options::recursive);
    fs::copy_file(project / "config.json", resources / "config.json", fs::copy_options::overwrite_existing);
}

/// The RGBA frame at half its size, each pixel the rounded mean of a 2 x 2 block: small goldens,
/// and single-pixel rasterisation differences between CPUs averaged down.
inline std::vector<uint8_t> halfSize(const std::vector<uint8_t>& pixels, int width, int height)
{
    const int w = width / 2, h = height / 2;
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += pixels[((static_cast<std::size_t>(2 * y + dy) * width) + 2 * x + dx) * 4 + c];
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return out;
}

/// Channels may stray by 10 (the software rasteriser's filtering and blending round differently
/// on other CPUs); at most 0.2 % of the pixels may differ more, fewer than a small sprite covers.
constexpr GoldenTolerance kDemoTolerance{10, 0.002};

} // namespace mica::test
