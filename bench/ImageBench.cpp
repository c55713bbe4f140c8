/*
 * Measures how fast compressed images are turned into pixels: a PNG through the engine's image
 * class and through libpng alone, and S3TC, ATITC, ETC1 and PVRTC blocks through the engine's
 * software decoders. Input is generated in memory from fixed seeds, so runs decode the same bytes
 * and touch no files. The two PNG cases share one file that is built on first use. The block cases
 * hand a decoder lambda to one shared template that owns the buffers and the timing loop. Rates
 * are given in decoded bytes, not compressed ones.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <png.h>

#include "core/image/ATITCDecoder.h"
#include "core/image/ETC1Decoder.h"
#include "core/image/Image.h"
#include "core/image/PVRTCDecoder.h"
#include "core/image/S3TCDecoder.h"

namespace {

constexpr int kPngSide = 2048;
// A power of two and a multiple of 4, so the encoded sizes below divide into whole 4x4 blocks with
// no rounding.
constexpr int kBlockSide = 1024;

std::vector<unsigned char> noise(size_t size, uint32_t seed)
{
    std::vector<unsigned char> out(size);
    uint32_t x = seed;
    for (auto& b : out) {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on. The top byte is
        // taken because the low bits of such a sequence repeat with short periods. Seed 7 gives
        // 1025555898 first, so the first byte is 61.
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return out;
}

// A photo-like RGBA PNG: smooth gradients with some noise and partial alpha.
const std::vector<unsigned char>& pngFile()
{
    // Built once, on the first call, and kept until exit. Callers fetch it before their timing
    // loop so that the encoding is not measured.
    static const std::vector<unsigned char> file = [] {
        std::vector<unsigned char> pixels(static_cast<size_t>(kPngSide) * kPngSide * 4);
        const std::vector<unsigned char> grain = noise(pixels.size(), 7);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const size_t pixel = i / 4;
            const size_t x = pixel % kPngSide;
            const size_t y = pixel / kPngSide;
            const size_t channel = i % 4;
            const unsigned base = channel == 3 ? static_cast<unsigned>(128 + (x ^ y) % 128)
                                               : static_cast<unsigned>((x * (channel + 1) + y) / 16);
            // The cast keeps the low 8 bits, so sums past 255 wrap. At x = y = 2047 the blue base
            // is 8188 / 16 = 511, stored as 255 with no grain and as 0 with a grain of 1.
            pixels[i] = static_cast<unsigned char>(base + (grain[i] & 7));
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kPngSide;
        image.height = kPngSide;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // With a null buffer libpng only reports the size needed; the second call fills the buffer
        // and sets size to the bytes written.
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::vector<unsigned char> out(size);
        png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return file;
}

void BM_ImagePngDecodeAndPremultiply(benchmark::State& state)
{
    const auto& file = pngFile();
    for (auto _ : state) {
        mica::Image* image = new mica::Image;
        const bool ok = image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()));
        benchmark::DoNotOptimize(ok);
        image->release();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPngSide) * kPngSide * 4);
}
BENCHMARK(BM_ImagePngDecodeAndPremultiply)->Unit(benchmark::kMillisecond);

// libpng alone on the same file: the floor the decoder above is measured against.
void BM_LibpngReadOnly(benchmark::State& state)
{
    const auto& file = pngFile();
    std::vector<unsigned char> pixels(static_cast<size_t>(kPngSide) * kPngSide * 4);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set after the header is read, because begin_read overwrites format with the file's own.
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_LibpngReadOnly)->Unit(benchmark::kMillisecond);

// Counts decoded bytes: RGBA8888, or RGB888 for ETC1.
template <typename Decode>
void runBlockDecoder(benchmark::State& state, size_t encodedSize, Decode decode, int bytesPerPixel = 4)
{
    const std::vector<unsigned char> encoded = noise(encodedSize, 11);
    // Always room for 4 bytes a pixel; bytesPerPixel changes only the reported rate, and ETC1
    // leaves the last quarter untouched.
    std::vector<unsigned char> decoded(static_cast<size_t>(kBlockSide) * kBlockSide * 4);
    for (auto _ : state) {
        decode(encoded.data(), decoded.data());
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBlockSide) * kBlockSide * bytesPerPixel);
}

void BM_S3TCDecodeDXT1(benchmark::State& state)
{
    // DXT1 stores a 4x4 block in 8 bytes, half a byte per pixel: 65,536 blocks, 524,288 bytes.
    runBlockDecoder(state, kBlockSide * kBlockSide / 2, [](const unsigned char* in, unsigned char* out) {
        mica::s3tc_decode(in, out, kBlockSide, kBlockSide, mica::S3TCDecodeFlag::DXT1);
    });
}
BENCHMARK(BM_S3TCDecodeDXT1)->Unit(benchmark::kMillisecond);

void BM_S3TCDecodeDXT5(benchmark::State& state)
{
    runBlockDecoder(state, kBlockSide * kBlockSide, [](const unsigned char* in, unsigned char* out) {
        mica::s3tc_decode(in, out, kBlockSide, kBlockSide, mica::S3TCDecodeFlag::DXT5);
    });
}
BENCHMARK(BM_S3TCDecodeDXT5)->Unit(benchmark::kMillisecond);

void BM_ATITCDecodeInterpolatedAlpha(benchmark::State& state)
{
    runBlockDecoder(state, kBlockSide * kBlockSide, [](const unsigned char* in, unsigned char* out) {
        mica::atitc_decode(in, out, kBlockSide, kBlockSide, mica::ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    });
}
BENCHMARK(BM_ATITCDecodeInterpolatedAlpha)->Unit(benchmark::kMillisecond);

void BM_ETC1Decode(benchmark::State& state)
{
    runBlockDecoder(
        state, kBlockSide * kBlockSide / 2,
        [](const unsigned char* in, unsigned char* out) {
            // 3 bytes per pixel and a row stride of 3,072 bytes, with no padding between rows.
            mica::etc1_decode_image(in, out, kBlockSide, kBlockSide, 3, kBlockSide * 3);
        },
        3);
}
BENCHMARK(BM_ETC1Decode)->Unit(benchmark::kMillisecond);

void BM_PVRTCDecode4bpp(benchmark::State& state)
{
    // The flag here must match the one given to pvrtcDecompress, since the size follows from it.
    const size_t size = mica::pvrtcDataSize(kBlockSide, kBlockSide, false);
    runBlockDecoder(state, size, [size](const unsigned char* in, unsigned char* out) {
        mica::pvrtcDecompress(in, size, false, kBlockSide, kBlockSide, out);
    });
}
BENCHMARK(BM_PVRTCDecode4bpp)->Unit(benchmark::kMillisecond);

void BM_PVRTCDecode2bpp(benchmark::State& state)
{
    const size_t size = mica::pvrtcDataSize(kBlockSide, kBlockSide, true);
    runBlockDecoder(state, size, [size](const unsigned char* in, unsigned char* out) {
        mica::pvrtcDecompress(in, size, true, kBlockSide, kBlockSide, out);
    });
}
BENCHMARK(BM_PVRTCDecode2bpp)->Unit(benchmark::kMillisecond);

} // namespace
