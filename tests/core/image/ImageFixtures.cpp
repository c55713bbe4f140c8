/*
 * Builds small image files as byte vectors; the functions share no state and hand their result
 * back by value or append to the caller's vector. PNG, JPEG, TIFF and WebP go through their
 * libraries, while PVR, PKM, DDS, KTX and TGA headers are laid down by hand, field by field or at
 * fixed offsets. The hand-built ones copy the payload as given and do not compare it with the
 * header, so a caller can make files whose sizes contradict their data. Two wrappers put any bytes
 * inside a gzip stream or an "MCZ!" container.
 */
#include "core/image/ImageFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include "support/TempDir.h"

namespace mica::test {

namespace {

// libpng calls this many times for one file, so it appends; the I/O pointer is the `out` vector
// registered in makePng.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing to flush in a vector, but passing null instead would make libpng use its stdio flush on
// a pointer that is no FILE.
void pngFlush(png_structp) {}

// Samples per pixel. A palette pixel counts as one sample because it stores an index, not a
// colour.
int channelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    default: return 4;
    }
}

} // namespace

Bytes makePng(int width, int height, const std::vector<unsigned>& samples, const PngOptions& options)
{
    // Pack the samples into PNG rows by hand: bit depths below 8 share bytes, 16 is big-endian.
    const int channels = channelsOf(options.colorType);
    const size_t rowBits = static_cast<size_t>(width) * channels * options.bitDepth;
    // Rounded up to whole bytes: three 1-bit pixels are 3 bits, and (3 + 7) / 8 gives 1 byte.
    const size_t rowBytes = (rowBits + 7) / 8;
    // The rows must start at zero, since depths below 8 are ORed into them.
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * channels; ++i) {
            // Not range-checked: `samples` must hold width * height * channels values.
            const unsigned v = samples[static_cast<size_t>(y * width * channels + i)];
            Bytes& row = rows[static_cast<size_t>(y)];
            if (options.bitDepth == 16) {
                row[static_cast<size_t>(i) * 2] = static_cast<unsigned char>(v >> 8);
                row[static_cast<size_t>(i) * 2 + 1] = static_cast<unsigned char>(v);
            } else if (options.bitDepth == 8) {
                row[static_cast<size_t>(i)] = static_cast<unsigned char>(v);
            } else {
                // The leftmost sample takes the high bits. At depth 4, sample 0 shifts by 4 and
                // sample 1 by 0, so 3 and 15 become 0x3F. A value wider than the depth would spill
                // into its neighbour.
                const size_t bit = static_cast<size_t>(i) * options.bitDepth;
                const int shift = 8 - options.bitDepth - static_cast<int>(bit % 8);
                row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (v << shift));
            }
        }
    }

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The vectors are filled before setjmp, so a jump back on error does not skip their
    // destructors.
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    std::vector<png_color> palette;
    // An incomplete triple at the end is dropped: 7 bytes give two entries.
    for (size_t i = 0; i + 2 < options.palette.size(); i += 3)
        palette.push_back({options.palette[i], options.palette[i + 1], options.palette[i + 2]});
    // The first pass returns 0. A libpng error later jumps back here with another value and takes
    // the else branch.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, pngWrite, pngFlush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), options.bitDepth,
                     options.colorType, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!palette.empty())
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // tRNS has two forms: for a palette, one alpha per entry, where entries past the end of
        // the list stay opaque; otherwise one colour key that makes matching pixels transparent.
        if (!options.transparency.empty()) {
            if (options.colorType == PNG_COLOR_TYPE_PALETTE) {
                png_set_tRNS(png, info, options.transparency.data(), static_cast<int>(options.transparency.size()),
                             nullptr);
            } else {
                png_color_16 key{};
                auto sample = [&](size_t i) {
                    // {0, 7} gives (0 << 8) | 7 = 7. An RGB key needs six bytes, as sample(2)
                    // reads bytes 4 and 5.
                    return static_cast<png_uint_16>((options.transparency[i * 2] << 8) | options.transparency[i * 2 + 1]);
                };
                if (options.colorType == PNG_COLOR_TYPE_GRAY) {
                    key.gray = sample(0);
                } else {
                    key.red = sample(0);
                    key.green = sample(1);
                    key.blue = sample(2);
                }
                png_set_tRNS(png, info, nullptr, 0, &key);
            }
        }
        // Writes the header chunks set so far, so palette and transparency have to be in `info` by
        // now.
        png_write_info(png, info);
        // Takes full rows even for Adam7, because png_write_image runs the interlace passes
        // itself.
        png_write_image(png, pointers.data());
        png_write_end(png, info);
    } else {
        // Drops the partly written file, so failure shows as an empty result.
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// `pixels` must hold width * height * components bytes. The standard libjpeg error manager ends
// the process on a fatal error, so there is no failure value to check.
Bytes makeJpeg(int width, int height, int components, const Bytes& pixels, bool progressive, int quality)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // With null and 0, jpeg_mem_dest allocates and grows the buffer itself; releasing it is left
    // to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    // Has to be set before jpeg_set_defaults, which chooses the file's colour space from it.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Comes after the defaults, which would otherwise overwrite the quantisation tables chosen
    // here.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which serves as the loop counter.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // `buffer` and `size` are final only after jpeg_finish_compress, and jpeg_destroy_compress
    // leaves the buffer alone.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// Writes to a path in a temporary directory and reads the file back. The result is empty if
// libtiff cannot open the path.
Bytes makeTiff(int width, int height, const Bytes& rgba, int compression)
{
    TempDir dir("mica-tiff");
    const std::string path = (dir.path() / "fixture.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    // RGB accounts for three of the four samples; this declares the fourth as straight alpha.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // One strip for the whole image, so its offset sits directly in the directory entry, where a
    // test can patch it.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tif, const_cast<unsigned char*>(rgba.data()) + static_cast<size_t>(y) * width * 4,
                          static_cast<uint32_t>(y), 0);
    // Closing writes the directory, so it must come before the file is read.
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes makeWebp(int width, int height, const Bytes& rgba, bool lossless)
{
    uint8_t* output = nullptr;
    // The stride is in bytes, hence width * 4. On failure libwebp returns 0 and the result is
    // empty.
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                                 : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

Bytes gzipWrap(const Bytes& data)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that one deflate call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A 16-byte header, with the unpacked length big-endian at offset 12, then a zlib stream.
Bytes mczWrap(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes compressed(size);
    // `size` goes in as the capacity and comes back as the length used, hence the resize.
    compress(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()));
    compressed.resize(size);
    Bytes out = {'M', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
    const auto n = static_cast<uint32_t>(data.size());
    out.insert(out.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                           static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

// Bits above 16 are dropped: 0x12345 appends 0x45, 0x23.
void appendLE16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void appendLE32(Bytes& out, uint32_t v)
{
    appendLE16(out, v & 0xFFFF);
    appendLE16(out, v >> 16);
}

void appendBE16(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// Thirteen 32-bit words make the 52 bytes announced in the first one. Height precedes width, and
// the data length lands at offset 20.
Bytes makePvr2(int width, int height, uint32_t code, const Bytes& data, int mipmaps)
{
    Bytes out;
    appendLE32(out, 52);
    appendLE32(out, static_cast<uint32_t>(height));
    appendLE32(out, static_cast<uint32_t>(width));
    appendLE32(out, static_cast<uint32_t>(mipmaps));
    appendLE32(out, code);
    appendLE32(out, static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 5; ++i)
        appendLE32(out, 0); // bits per pixel and the four masks
    out.insert(out.end(), {'P', 'V', 'R', '!'});
    appendLE32(out, 1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Also a 52-byte header; the metadata size is its last word, at offset 48, and the texture data
// starts after the metadata.
Bytes makePvr3(int width, int height, uint64_t pixelFormat, int mipmaps, const Bytes& data, uint32_t flags,
               const Bytes& metadata)
{
    Bytes out;
    appendLE32(out, 0x03525650);
    appendLE32(out, flags);
    // Low half first, which equals one little-endian 64-bit field.
    appendLE32(out, static_cast<uint32_t>(pixelFormat));
    appendLE32(out, static_cast<uint32_t>(pixelFormat >> 32));
    appendLE32(out, 0); // colour space
    appendLE32(out, 0); // channel type
    appendLE32(out, static_cast<uint32_t>(height));
    appendLE32(out, static_cast<uint32_t>(width));
    appendLE32(out, 1); // depth
    appendLE32(out, 1); // surfaces
    appendLE32(out, 1); // faces
    appendLE32(out, static_cast<uint32_t>(mipmaps));
    appendLE32(out, static_cast<uint32_t>(metadata.size()));
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes makePkm(int width, int height, const Bytes& blocks)
{
    Bytes out = {'P', 'K', 'M', ' ', '1', '0', 0, 0};
    // The size rounded up to whole 4 x 4 blocks comes first, then the real one: a width of 5 is
    // stored as 8 and 5.
    appendBE16(out, static_cast<uint32_t>((width + 3) & ~3));
    appendBE16(out, static_cast<uint32_t>((height + 3) & ~3));
    appendBE16(out, static_cast<uint32_t>(width));
    appendBE16(out, static_cast<uint32_t>(height));
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

Bytes makeDds(int width, int height, int mipmaps, const char* fourCC, const Bytes& blocks)
{
    Bytes out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    // Overwrites four bytes in place, as most of the 128-byte header stays zero.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put(4, 124);
    put(12, static_cast<uint32_t>(height));
    put(16, static_cast<uint32_t>(width));
    put(28, static_cast<uint32_t>(mipmaps));
    std::memcpy(out.data() + 84, fourCC, 4);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// The 12-byte identifier and thirteen words put the key/value data at offset 64, with its size at
// offset 60.
Bytes makeKtx(int width, int height, uint32_t internalFormat, const std::vector<Bytes>& levels, const Bytes& keyValue)
{
    Bytes out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    // Stored as 01 02 03 04, from which a reader learns the file's byte order.
    appendLE32(out, 0x04030201);
    appendLE32(out, 0);              // type
    appendLE32(out, 1);              // type size
    appendLE32(out, 0);              // format
    appendLE32(out, internalFormat);
    appendLE32(out, 0);              // base internal format
    appendLE32(out, static_cast<uint32_t>(width));
    appendLE32(out, static_cast<uint32_t>(height));
    appendLE32(out, 0);              // depth
    appendLE32(out, 0);              // array elements
    appendLE32(out, 1);              // faces
    appendLE32(out, static_cast<uint32_t>(levels.size()));
    appendLE32(out, static_cast<uint32_t>(keyValue.size()));
    out.insert(out.end(), keyValue.begin(), keyValue.end());
    for (const Bytes& level : levels) {
        // No padding follows a level, so sizes should be multiples of 4, as whole blocks are.
        appendLE32(out, static_cast<uint32_t>(level.size()));
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

Bytes makeTga(int type, int width, int height, int depth, const Bytes& pixels, bool topDown,
              const std::string& imageId, unsigned char descriptorAlphaBits)
{
    Bytes out(18, 0);
    // A one-byte length, so an ID can have at most 255 characters.
    out[0] = static_cast<unsigned char>(imageId.size());
    out[2] = static_cast<unsigned char>(type);
    out[12] = static_cast<unsigned char>(width);
    out[13] = static_cast<unsigned char>(width >> 8);
    out[14] = static_cast<unsigned char>(height);
    out[15] = static_cast<unsigned char>(height >> 8);
    out[16] = static_cast<unsigned char>(depth);
    // Bit 0x20 says the first row is the top one; without it rows run from the bottom up. The low
    // bits carry the alpha depth.
    out[17] = static_cast<unsigned char>((topDown ? 0x20 : 0) | descriptorAlphaBits);
    out.insert(out.end(), imageId.begin(), imageId.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

} // namespace mica::test
