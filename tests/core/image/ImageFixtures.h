#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Tiny image files made in memory, for the decoders' tests, fuzz seeds and benchmarks.
namespace mica::test {

using Bytes = std::vector<unsigned char>;

struct PngOptions {
    int colorType = 6;          // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    Bytes palette;              // RGB triples for colour type 3
    Bytes transparency;         // tRNS: palette alphas, or a grey/RGB key as 16-bit big-endian samples
};

inline PngOptions pngOptions(int colorType, int bitDepth, Bytes palette = {}, Bytes transparency = {})
{
    PngOptions options;
    options.colorType = colorType;
    options.bitDepth = bitDepth;
    options.palette = std::move(palette);
    options.transparency = std::move(transparency);
    return options;
}

/// A PNG of `samples` (one value per sample, row after row, at the PNG's bit depth).
Bytes makePng(int width, int height, const std::vector<unsigned>& samples, const PngOptions& options = {});

/// A JPEG of 8-bit RGB (3 components) or grey (1) pixels.
Bytes makeJpeg(int width, int height, int components, const Bytes& pixels, bool progressive = false,
               int quality = 95);

/// A TIFF of RGBA pixels with the given libtiff compression (COMPRESSION_*).
Bytes makeTiff(int width, int height, const Bytes& rgba, int compression);

/// A WebP of RGBA pixels, lossless or lossy.
Bytes makeWebp(int width, int height, const Bytes& rgba, bool lossless);

/// gzip and "MCZ!" wrappings of any bytes.
Bytes gzipWrap(const Bytes& data);
Bytes mczWrap(const Bytes& data);

void appendLE16(Bytes& out, uint32_t v);
void appendLE32(Bytes& out, uint32_t v);
void appendBE16(Bytes& out, uint32_t v);

/// A PVR version 2 file: header and the given texture data.
Bytes makePvr2(int width, int height, uint32_t code, const Bytes& data, int mipmaps = 0);
/// A PVR version 3 file with `metadata` bytes of metadata.
Bytes makePvr3(int width, int height, uint64_t pixelFormat, int mipmaps, const Bytes& data, uint32_t flags = 0,
               const Bytes& metadata = {});
/// A PKM file around ETC1 blocks.
Bytes makePkm(int width, int height, const Bytes& blocks);
/// A DDS file with the four-character code and the blocks of every level.
Bytes makeDds(int width, int height, int mipmaps, const char* fourCC, const Bytes& blocks);
/// A KTX file; each level's data is written after its 4-byte size.
Bytes makeKtx(int width, int height, uint32_t internalFormat, const std::vector<Bytes>& levels,
              const Bytes& keyValue = {});
/// A TGA file: 18-byte header, image-ID field, then `pixels` as given.
Bytes makeTga(int type, int width, int height, int depth, const Bytes& pixels, bool topDown = false,
              const std::string& imageId = {}, unsigned char descriptorAlphaBits = 0);

} // namespace mica::test
