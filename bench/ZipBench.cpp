/*
 * Measures how fast in-memory inflation runs on an 8 MiB payload, once from a gzip stream and once
 * from a zlib stream behind an MCZ header. Each benchmark builds and compresses its input before
 * the timed loop, so the loop covers inflating and freeing the output. Throughput is counted in
 * inflated bytes, not packed ones.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "core/support/ZipUtils.h"

namespace {

constexpr std::size_t kPayloadSize = 8 * 1024 * 1024;

// Texture-like bytes: runs and noise, so that inflation does real work.
std::vector<unsigned char> makePayload()
{
    std::vector<unsigned char> data(kPayloadSize);
    std::uint32_t x = 1;
    for (std::size_t i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // The first 64 of every 192 bytes repeat one value; the other 128 take the top four bits
        // of x, so 0 to 15. The fixed seed gives the same payload on each run.
        data[i] = (i / 64) % 3 == 0 ? static_cast<unsigned char>(i / 4096) : static_cast<unsigned char>(x >> 28);
    }
    return data;
}

std::vector<unsigned char> deflateWith(const std::vector<unsigned char>& input, int windowBits)
{
    z_stream s{};
    // In zlib's numbering 15 is a 32 KiB window with a zlib wrapper; adding 16, as in 31, selects
    // a gzip wrapper.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> out(deflateBound(&s, input.size()));
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

void BM_GzipInflate8MB(benchmark::State& state)
{
    const auto packed = deflateWith(makePayload(), 31);
    for (auto _ : state) {
        unsigned char* out = nullptr;
        const long n = mica::ZipUtils::inflateMemory(packed.data(), static_cast<long>(packed.size()), &out);
        benchmark::DoNotOptimize(n);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_GzipInflate8MB)->Unit(benchmark::kMillisecond);

void BM_MCZInflate8MB(benchmark::State& state)
{
    const auto payload = makePayload();
    const auto z = deflateWith(payload, 15);
    std::vector<unsigned char> mcz = {'M', 'C', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
    // The inflated size goes in big-endian: 8388608 becomes 00 80 00 00 and completes a 16-byte
    // header.
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        mcz.push_back(static_cast<unsigned char>(size >> shift));
    mcz.insert(mcz.end(), z.begin(), z.end());
    for (auto _ : state) {
        unsigned char* out = nullptr;
        const int n = mica::ZipUtils::inflateMCZBuffer(mcz.data(), static_cast<long>(mcz.size()), &out);
        benchmark::DoNotOptimize(n);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayloadSize));
}
BENCHMARK(BM_MCZInflate8MB)->Unit(benchmark::kMillisecond);

} // namespace
