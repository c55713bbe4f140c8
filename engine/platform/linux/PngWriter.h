#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mica {

/**
 * @brief Writes RGBA8 pixels (rows top first) to a PNG file with libpng. Used to capture the frames
 * the host presents.
 *
 * The file is written to a temporary name beside the target and renamed into place, so a reader
 * never sees a half-written image. Returns false (and one log line) when the size does not match
 * the buffer or the file cannot be written.
 */
class PngWriter {
public:
    [[nodiscard]] static bool writeRGBA(const std::string& path, int width, int height,
                                        const std::vector<uint8_t>& pixels);

    /// Fills `count` rows from row `top` (rows top first) into `out`; false stops the write.
    using RowReader = std::function<bool(int top, int count, uint8_t* out)>;
    /// The same, the rows fetched a band at a time: a frame is written without a copy of it whole.
    /// `opaque` writes the picture as a screen shows it: RGB, whatever alpha the rows hold.
    [[nodiscard]] static bool writeRGBABands(const std::string& path, int width, int height, const RowReader& readRows,
                                             bool opaque = false);

    /// Reads a PNG back as RGBA8 (test and tool helper); false when it is not a readable PNG.
    [[nodiscard]] static bool readRGBA(const std::string& path, int& width, int& height,
                                       std::vector<uint8_t>& pixels);
};

} // namespace mica
