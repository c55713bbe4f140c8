/*
 * Writes and reads PNG files through libpng. Both writers end in writeRGBABands, which asks a
 * callback for up to 32 rows at a time, encodes them into a ".tmp" file and renames that to the
 * target after everything succeeded. writeRGBA merely checks the buffer size and supplies a
 * callback that copies from it. readRGBA uses libpng's simplified API and leaves its outputs alone
 * on failure.
 */
#include "platform/linux/PngWriter.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "core/base/Log.h"

namespace mica {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

constexpr int kBandRows = 32;

} // namespace

bool PngWriter::writeRGBA(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels)
{
    // The signs are tested first, as a negative int would become a huge size_t. The product is
    // taken in size_t so that it does not overflow int.
    if (width <= 0 || height <= 0
        || pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) {
        log("PngWriter: %dx%d does not match %zu bytes of pixels", width, height, pixels.size());
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    return writeRGBABands(path, width, height, [&](int top, int count, uint8_t* out) {
        std::memcpy(out, pixels.data() + static_cast<std::size_t>(top) * stride, static_cast<std::size_t>(count) * stride);
        return true;
    });
}

bool PngWriter::writeRGBABands(const std::string& path, int width, int height, const RowReader& readRows, bool opaque)
{
    if (width <= 0 || height <= 0 || !readRows) {
        log("PngWriter: cannot write a %dx%d image", width, height);
        return false;
    }
    const std::string temp = path + ".tmp";
    FilePtr file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
        log("PngWriter: cannot open %s for writing", temp.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Covers both failures: info is also null when png could not be created.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        log("PngWriter: libpng could not start");
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    // An image 1000 pixels wide and at least 32 rows high needs 32 * 4000 = 128000 bytes here,
    // however tall it is.
    std::vector<uint8_t> band(stride * static_cast<std::size_t>(std::min(height, kBandRows)));
    std::vector<png_bytep> rows(static_cast<std::size_t>(std::min(height, kBandRows)));
    // The row pointers are set once, since each band is read into the same buffer.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = band.data() + i * stride;
    // Changed between setjmp and a possible longjmp, so it must be volatile to have a defined
    // value afterwards.
    volatile bool ok = false;
    // libpng reports errors by longjmp; nothing with a destructor is created past this point.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file.get());
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The rows stay RGBA: libpng drops their fourth byte.
        if (opaque)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        bool read = true;
        for (int top = 0; top < height && read; top += kBandRows) {
            // The last band may be short: a height of 70 gives 32, 32 and 6 rows.
            const int count = std::min(kBandRows, height - top);
            read = readRows(top, count, band.data());
            if (read)
                png_write_rows(png, rows.data(), static_cast<png_uint_32>(count));
        }
        if (read) {
            png_write_end(png, nullptr);
            ok = true;
        }
    }
    // Reached after success, after a reader that stopped and after a libpng error alike; ok tells
    // them apart.
    png_destroy_write_struct(&png, &info);
    // FileCloser drops the result of fclose, so write errors are looked for before closing.
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    file.reset();
    // The rename is tried only when all the data was written; otherwise a file already at the path
    // keeps its contents.
    if (!ok || !flushed || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        log("PngWriter: cannot write %s", path.c_str());
        return false;
    }
    return true;
}

bool PngWriter::readRGBA(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        log("PngWriter: cannot read %s", path.c_str());
        return false;
    }
    // Set after the header is read, which fills in the file's own format. libpng then converts
    // grey or palette images to four bytes per pixel, and PNG_IMAGE_SIZE depends on this value.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        png_image_free(&image);
        log("PngWriter: cannot decode %s", path.c_str());
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels = std::move(buffer);
    return true;
}

} // namespace mica
