// The decoders and encoders that go through the image libraries (PNG, JPEG, TIFF, WebP).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "core/base/AtomicFile.h"
#include "core/base/Log.h"
#include "core/image/Image.h"
#include "core/image/ImageLimits.h"

namespace mica {


namespace {

// ---- PNG ------------------------------------------------------------------------------------

struct PngSource {
    const unsigned char* data;
    size_t size;
    // Never passes `size`, since the callback moves it only after checking the request, so `size -
    // offset` cannot wrap.
    size_t offset;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Comparing with what is left avoids an overflow that adding `length` to the offset could
    // cause. With size 100 and offset 90, a request for 20 exceeds the remaining 10, and png_error
    // jumps back to decodePng without returning.
    if (length > source->size - source->offset)
        png_error(png, "pngReaderCallback failed");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Lives in the caller's frame, so both buffers can still be found and freed after libpng has
// jumped out of decodePng. The caller frees `rows` in every case and `pixels` only on failure.
struct PngResult {
    unsigned char* pixels = nullptr;
    size_t length = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colorType = 0;
    png_bytep* rows = nullptr;
};

// No object with a destructor lives in this frame: libpng leaves it by longjmp on errors.
bool decodePng(png_structp png, png_infop info, PngSource* source, PngResult* result)
{
    // Any libpng error raised below resumes here with a nonzero value. The false return leaves all
    // cleanup to initWithPngData, which owns the structs and the result.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, source, pngReadCallback);
    png_read_info(png, info);

    result->width = png_get_image_width(png, info);
    result->height = png_get_image_height(png, info);
    // The dimensions are known from the header alone, so an oversized image is refused before its
    // pixel buffer is requested.
    if (!isImageSizeAllowed(result->width, result->height, "PNG image"))
        return false;
    const png_byte bitDepth = png_get_bit_depth(png, info);
    const png_byte colorType = png_get_color_type(png, info);
    // The transforms from here on reduce every PNG variant to 8-bit grey, grey with alpha, RGB or
    // RGBA, the four layouts initWithPngData can name.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // A transparency chunk becomes a real alpha channel, so a palette image that has one comes out
    // as RGBA instead of RGB.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    // Makes png_read_image run every pass of an interlaced file; without it the rows would hold
    // only part of the picture.
    png_set_interlace_handling(png);
    // Must follow all the transforms and precede the queries below, which then describe the
    // converted output. A palette image 100 pixels wide with transparency now reports RGBA and 400
    // bytes per row.
    png_read_update_info(png, info);

    result->colorType = png_get_color_type(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    result->length = rowBytes * result->height;
    // malloc(0) may return null, which the check below would take for a lack of memory, so at
    // least one byte is requested.
    result->pixels = static_cast<unsigned char*>(std::malloc(result->length ? result->length : 1));
    result->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * result->height));
    if (!result->pixels || !result->rows)
        return false;
    // png_read_image wants one pointer per row; they all point into the single block, with no
    // padding between rows.
    for (png_uint_32 y = 0; y < result->height; ++y)
        result->rows[y] = result->pixels + y * rowBytes;
    png_read_image(png, result->rows);
    // Reads the chunks after the pixels, so damage found there also fails the decode.
    png_read_end(png, nullptr);
    return true;
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegErrors {
    // Has to stay the first member: the callbacks get only a pointer to the manager and cast it
    // back to JpegErrors.
    jpeg_error_mgr manager;
    jmp_buf jump;
    // Set by jpegEmitMessage and polled by decodeJpeg, because a warning, unlike an error, does
    // not leave the decoder.
    bool truncated;
};

// Replaces the library's default handler, which ends the process. It must not return to libjpeg,
// so it logs and jumps to the setjmp in decodeJpeg or encodeJpeg, whichever is running.
void jpegErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    log("Image: JPEG: %s", message);
    longjmp(errors->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    // The library pads a cut file with an end marker and carries on; the pixels it makes up
    // are not the image's, so the decode fails instead.
    if (level < 0) {
        // Negative levels are warnings; trace messages, at 0 and above, are dropped. Warnings
        // other than the early end of data are only counted, so slightly damaged files still load.
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        if (cinfo->err->msg_code == JWRN_JPEG_EOF)
            errors->truncated = true;
        ++cinfo->err->num_warnings;
    }
}

struct JpegResult {
    unsigned char* pixels = nullptr;
    size_t length = 0;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;
};

bool decodeJpeg(jpeg_decompress_struct* cinfo, JpegErrors* errors, const unsigned char* data, size_t size,
                JpegResult* result)
{
    // Armed before jpeg_create_decompress because that call can already fail through
    // jpegErrorExit. The caller must have set `cinfo->err` by then.
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(cinfo);
    // The library reads straight from `data` without copying it, so the bytes must stay valid
    // until decoding ends.
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    if (!isImageSizeAllowed(cinfo->image_width, cinfo->image_height, "JPEG image"))
        return false;
    // Grey files stay at one byte per pixel and all others are requested as RGB. A colour space
    // the library cannot convert to RGB ends in jpegErrorExit when decompression starts.
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(cinfo);

    // The output fields are valid only after jpeg_start_decompress. A row 100 pixels wide then
    // takes 100 bytes for grey or 300 for RGB.
    result->width = cinfo->output_width;
    result->height = cinfo->output_height;
    result->components = cinfo->output_components;
    const size_t rowBytes = static_cast<size_t>(result->width) * static_cast<size_t>(result->components);
    result->length = rowBytes * result->height;
    result->pixels = static_cast<unsigned char*>(std::malloc(result->length ? result->length : 1));
    if (!result->pixels)
        return false;
    // jpeg_read_scanlines advances `output_scanline` itself, which both ends the loop and selects
    // the next row.
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = result->pixels + static_cast<size_t>(cinfo->output_scanline) * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (errors->truncated)
            return false;
    }
    // Finishing reads on to the end marker and can run out of data there, so the flag is tested
    // once more: a file lacking only that marker is refused too.
    jpeg_finish_decompress(cinfo);
    return !errors->truncated;
}

// ---- TIFF -----------------------------------------------------------------------------------

struct TiffSource {
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

// Serves a request completely or not at all: with 10 bytes left, a read of 20 returns 0 and leaves
// the offset alone.
tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (size < 0 || static_cast<toff_t>(size) > source->size - source->offset)
        return 0;
    std::memcpy(buffer, source->data + source->offset, static_cast<size_t>(size));
    source->offset += static_cast<toff_t>(size);
    return size;
}

// TIFFClientOpen requires a write callback even for reading; this one accepts nothing.
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    toff_t target;
    switch (whence) {
    case SEEK_SET: target = offset; break;
    // Unsigned wrap-around still gives the right result for a step back inside the data: offset 50
    // with -10 gives 40, while -60 wraps to a huge value and is refused below.
    case SEEK_CUR: target = source->offset + offset; break;
    case SEEK_END: target = source->size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    // toff_t is unsigned: a negative offset wraps far past the end and is refused with the rest.
    if (target > source->size)
        return static_cast<toff_t>(-1);
    // The target may equal `size` but not exceed it, which keeps the subtraction in tiffRead from
    // wrapping.
    source->offset = target;
    return target;
}

// Nothing to release: the source sits on the stack of initWithTiffData and its bytes belong to the
// caller.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
// Returning 0 reports that mapping is unavailable, so the library fetches everything through
// tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// ---- Writing --------------------------------------------------------------------------------

// A malloc buffer that libpng's write callback grows; no destructor, so longjmp may cross it.
struct ByteSink {
    unsigned char* bytes;
    size_t size;
    size_t capacity;
};

void pngWriteCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    if (sink->size + length > sink->capacity) {
        // Doubling keeps the number of reallocations low. With 8 bytes held in a capacity of 4096,
        // a write of 10000 tries 8192 and settles on 16384.
        size_t capacity = sink->capacity ? sink->capacity * 2 : 4096;
        while (capacity < sink->size + length)
            capacity *= 2;
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // alive; `sink->bytes` still refers to it and saveImageToPNG frees it.
        auto* grown = static_cast<unsigned char*>(std::realloc(sink->bytes, capacity));
        if (!grown)
            png_error(png, "out of memory");
        sink->bytes = grown;
        sink->capacity = capacity;
    }
    std::memcpy(sink->bytes + sink->size, data, length);
    sink->size += length;
}

// Has nothing to flush, but must exist: given null, libpng would use its own flush, which treats
// the I/O pointer as a FILE.
void pngFlushCallback(png_structp) {}

// Expects rows of 8-bit samples, 4 bytes per pixel when `alpha` is set and 3 otherwise. Errors,
// including a failed growth of the sink, come back through the setjmp as false.
bool encodePng(png_structp png, png_infop info, ByteSink* sink, png_bytep* rows, png_uint_32 width,
               png_uint_32 height, bool alpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, sink, pngWriteCallback, pngFlushCallback);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

bool encodeJpeg(jpeg_compress_struct* cinfo, JpegErrors* errors, const unsigned char* rgb, JDIMENSION width,
                JDIMENSION height, unsigned char** out, unsigned long* outSize)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = width;
    cinfo->image_height = height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs `in_color_space` to be set already, and must come before jpeg_set_quality because it
    // resets the quantisation tables to the default quality.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 100, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        // The cast only satisfies the library's non-const row type; the compressor does not write
        // to its input rows.
        JSAMPROW row = const_cast<unsigned char*>(rgb) + static_cast<size_t>(cinfo->next_scanline) * rowBytes;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    // Flushes the remaining data and stores the final buffer and length in `out` and `outSize`.
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace

bool Image::initWithPngData(const unsigned char* data, ssize_t dataLen)
{
    static const unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (dataLen < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // `info` is null when either creation failed, so this one test covers both.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource source{data, static_cast<size_t>(dataLen), 0};
    PngResult result;
    const bool ok = decodePng(png, info, &source, &result);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(result.rows);
    if (!ok) {
        std::free(result.pixels);
        return false;
    }
    m_width = static_cast<int>(result.width);
    m_height = static_cast<int>(result.height);
    // The image takes over the malloc block from here; it is freed above only when decoding
    // failed.
    m_data = result.pixels;
    m_dataLen = static_cast<int64_t>(result.length);
    // After the transforms in decodePng only these three types and RGBA remain, so the default
    // case means RGBA.
    switch (result.colorType) {
    case PNG_COLOR_TYPE_GRAY: m_renderFormat = PixelFormat::I8; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: m_renderFormat = PixelFormat::AI88; break;
    case PNG_COLOR_TYPE_RGB: m_renderFormat = PixelFormat::RGB888; break;
    default: m_renderFormat = PixelFormat::RGBA8888; break;
    }
    // Grey with alpha keeps its straight alpha. The flag starts out true in the class, so it has
    // to be cleared for every format that is not premultiplied here.
    if (m_renderFormat == PixelFormat::RGBA8888)
        premultiplyAlpha();
    else
        m_hasPremultipliedAlpha = false;
    return true;
}

bool Image::initWithJpgData(const unsigned char* data, ssize_t dataLen)
{
    // Zeroed so that jpeg_destroy_decompress is harmless even if creating the decompressor failed.
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    // jpeg_std_error fills in every hook, so the two replacements must be assigned after it.
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegEmitMessage;
    JpegResult result;
    const bool ok = decodeJpeg(&cinfo, &errors, data, static_cast<size_t>(dataLen), &result);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        std::free(result.pixels);
        return false;
    }
    m_width = static_cast<int>(result.width);
    m_height = static_cast<int>(result.height);
    m_data = result.pixels;
    m_dataLen = static_cast<int64_t>(result.length);
    m_renderFormat = result.components == 1 ? PixelFormat::I8 : PixelFormat::RGB888;
    m_hasPremultipliedAlpha = false;
    return true;
}

bool Image::initWithTiffData(const unsigned char* data, ssize_t dataLen)
{
    TiffSource source{data, static_cast<toff_t>(dataLen), 0};
    // The name is used only in the library's messages; all access goes through the callbacks.
    // `source` has to outlive `tif`, up to TIFFClose.
    TIFF* tif = TIFFClientOpen("file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                               tiffMap, tiffUnmap);
    if (!tif)
        return false;
    // TIFFGetField leaves its target untouched when a tag is absent, so a file without dimensions
    // keeps 0 and is refused below.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    bool ok = false;
    if (width > 0 && height > 0 && isImageSizeAllowed(width, height, "TIFF image")) {
        const size_t length = static_cast<size_t>(width) * height * 4;
        auto* pixels = static_cast<unsigned char*>(std::malloc(length));
        // Top-left orientation puts the first row at the top, like the other decoders. The final 0
        // tells the library not to stop at the first decoding error.
        if (pixels &&
            TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(pixels), ORIENTATION_TOPLEFT, 0)) {
            m_data = pixels;
            m_dataLen = static_cast<int64_t>(length);
            m_width = static_cast<int>(width);
            m_height = static_cast<int>(height);
            m_renderFormat = PixelFormat::RGBA8888;
            // The library's RGBA raster carries premultiplied alpha.
            m_hasPremultipliedAlpha = true;
            ok = true;
        } else {
            std::free(pixels);
        }
    }
    TIFFClose(tif);
    return ok;
}

bool Image::initWithWebpData(const unsigned char* data, ssize_t dataLen)
{
    WebPBitstreamFeatures features;
    // Reads only the header, which gives the dimensions needed to check and size the buffer before
    // decoding.
    if (WebPGetFeatures(data, static_cast<size_t>(dataLen), &features) != VP8_STATUS_OK)
        return false;
    if (features.width <= 0 || features.height <= 0 ||
        !isImageSizeAllowed(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), "WebP image"))
        return false;
    const size_t stride = static_cast<size_t>(features.width) * 4;
    const size_t length = stride * static_cast<size_t>(features.height);
    auto* pixels = static_cast<unsigned char*>(std::malloc(length));
    if (!pixels)
        return false;
    // Decodes into our own buffer, so the pixels come from malloc as with the other decoders. A
    // null return means failure and leaves the buffer ours to free.
    if (!WebPDecodeRGBAInto(data, static_cast<size_t>(dataLen), pixels, length, static_cast<int>(stride))) {
        std::free(pixels);
        return false;
    }
    // The members are filled in first because premultiplyAlpha takes no arguments and has only
    // them to work from.
    m_data = pixels;
    m_dataLen = static_cast<int64_t>(length);
    m_width = features.width;
    m_height = features.height;
    m_renderFormat = PixelFormat::RGBA8888;
    // The library hands out straight alpha; textures of this image blend as premultiplied.
    premultiplyAlpha();
    return true;
}

bool Image::saveImageToPNG(const std::string& filePath, bool isToRGB)
{
    const bool alpha = hasAlpha() && !isToRGB;
    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    const size_t sourceStep = static_cast<size_t>(getBitPerPixel() / 8);
    const size_t outStep = alpha ? 4 : 3;
    // Guards the loop below, which reads `sourceStep` bytes for each pixel, against a buffer
    // shorter than the dimensions claim.
    if (static_cast<size_t>(m_dataLen) < pixels * sourceStep)
        return false;
    // PNG stores straight alpha: premultiplied pixels are divided back out; dropping alpha
    // keeps every fourth byte out.
    auto* converted = static_cast<unsigned char*>(std::malloc(pixels * outStep));
    auto* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(m_height)));
    bool ok = converted && rows;
    if (ok) {
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned char* in = m_data + i * sourceStep;
            unsigned char* out = converted + i * outStep;
            // Alpha 0 would divide by zero and alpha 255 would change nothing, so both are copied
            // as they are.
            if (alpha && m_hasPremultipliedAlpha && in[3] != 0 && in[3] != 255) {
                for (int c = 0; c < 3; ++c) {
                    // Adding half the alpha rounds to nearest: colour 64 at alpha 128 gives (16320
                    // + 64) / 128 = 128. A colour above its alpha, such as 200 at 100, gives 510
                    // and is capped at 255.
                    const unsigned v = (in[c] * 255u + in[3] / 2u) / in[3];
                    out[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
                }
            } else {
                std::memcpy(out, in, 3);
            }
            if (alpha)
                out[3] = in[3];
        }
        for (int y = 0; y < m_height; ++y)
            rows[y] = converted + static_cast<size_t>(y) * static_cast<size_t>(m_width) * outStep;
    }
    ByteSink sink{nullptr, 0, 0};
    if (ok) {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        ok = info && encodePng(png, info, &sink, rows, static_cast<png_uint_32>(m_width),
                               static_cast<png_uint_32>(m_height), alpha);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    if (ok) {
        // The PNG is complete in memory before the file is touched, so a failed encode leaves an
        // existing file as it was.
        ok = writeFileAtomically(filePath, sink.bytes, sink.size);
        if (!ok)
            log("Image: cannot write %s", filePath.c_str());
    }
    std::free(sink.bytes);
    std::free(rows);
    std::free(converted);
    return ok;
}

bool Image::saveImageToJPG(const std::string& filePath)
{
    const size_t pixels = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    const size_t sourceStep = static_cast<size_t>(getBitPerPixel() / 8);
    if (static_cast<size_t>(m_dataLen) < pixels * sourceStep)
        return false;
    // Three-byte pixels are encoded straight from the image. Four-byte pixels need a packed copy
    // without alpha, and the comparison with `m_data` at the end decides whether there is a copy
    // to free.
    unsigned char* rgb = m_data;
    if (sourceStep == 4) {
        rgb = static_cast<unsigned char*>(std::malloc(pixels * 3));
        if (!rgb)
            return false;
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(rgb + i * 3, m_data + i * 4, 3);
    }
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    // Only the fatal handler is replaced; the truncation flag matters to decoding alone.
    errors.manager.error_exit = jpegErrorExit;
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    bool ok = encodeJpeg(&cinfo, &errors, rgb, static_cast<JDIMENSION>(m_width), static_cast<JDIMENSION>(m_height),
                         &encoded, &encodedSize);
    jpeg_destroy_compress(&cinfo);
    if (ok) {
        ok = writeFileAtomically(filePath, encoded, encodedSize);
        if (!ok)
            log("Image: cannot write %s", filePath.c_str());
    }
    std::free(encoded);
    if (rgb != m_data)
        std::free(rgb);
    return ok;
}

} // namespace mica
