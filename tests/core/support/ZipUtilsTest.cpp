#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/support/ZipUtils.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes patterned(std::size_t size)
{
    Bytes data(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Small alphabet: compressible but not trivially.
        data[i] = static_cast<unsigned char>('a' + ((x >> 16) % 8));
    }
    return data;
}

// windowBits 15 gives a zlib stream, 31 a gzip stream.
Bytes deflateBytes(const Bytes& input, int windowBits)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, input.size()) + 32);
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

void putBigEndian16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

void putBigEndian32(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

Bytes makeMCZ(const Bytes& payload, char kind = '!', std::uint32_t type = 0, std::uint32_t version = 2)
{
    Bytes mcz(16);
    mcz[0] = 'M';
    mcz[1] = 'C';
    mcz[2] = 'Z';
    mcz[3] = static_cast<unsigned char>(kind);
    putBigEndian16(mcz, 4, type);
    putBigEndian16(mcz, 6, version);
    putBigEndian32(mcz, 12, static_cast<std::uint32_t>(payload.size()));
    const Bytes z = deflateBytes(payload, 15);
    mcz.insert(mcz.end(), z.begin(), z.end());
    return mcz;
}

// The published XXTEA block cipher, enciphering n > 1 words in place.
void xxtea(std::uint32_t* v, int n, const std::uint32_t key[4])
{
    std::uint32_t sum = 0, z = v[n - 1], y;
    for (int rounds = 6 + 52 / n; rounds > 0; --rounds) {
        sum += 0x9E3779B9u;
        const std::uint32_t e = (sum >> 2) & 3;
        for (int p = 0; p < n; ++p) {
            y = v[(p + 1) % n];
            v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            z = v[p];
        }
    }
}

// Turns a "MCZ!" buffer into "MCZp" enciphered under the given key parts.
Bytes encipher(Bytes mcz, const std::uint32_t key[4])
{
    std::vector<std::uint32_t> stream(1024, 0);
    xxtea(stream.data(), 1024, key);
    mcz[3] = 'p';
    putBigEndian16(mcz, 6, 0);
    const std::size_t words = (mcz.size() - 12) / 4;
    std::size_t k = 0;
    auto apply = [&](std::size_t w) {
        unsigned char* p = &mcz[12 + w * 4];
        const std::uint32_t ks = stream[k++ % 1024];
        for (int b = 0; b < 4; ++b)
            p[b] ^= static_cast<unsigned char>(ks >> (8 * b));
    };
    std::size_t w = 0;
    for (; w < words && w < 512; ++w)
        apply(w);
    for (; w < words; w += 64)
        apply(w);
    return mcz;
}

class ZipUtilsTest : public testing::Test {
protected:
    void TearDown() override { Settings::destroyInstance(); }
};

TEST_F(ZipUtilsTest, InflatesZlibAndGzipBeyondTheHint)
{
    const Bytes payload = patterned(600 * 1024);
    for (int windowBits : {15, 31}) {
        SCOPED_TRACE(windowBits == 15 ? "zlib" : "gzip");
        const Bytes packed = deflateBytes(payload, windowBits);
        unsigned char* out = nullptr;
        const long length = ZipUtils::inflateMemory(packed.data(), static_cast<long>(packed.size()), &out);
        ASSERT_EQ(length, static_cast<long>(payload.size()));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Bytes(out, out + length), payload);
        std::free(out);
    }
}

TEST_F(ZipUtilsTest, FiveArgumentFormReportsStatusAndKeepsBuffer)
{
    const Bytes payload = patterned(1000);
    const Bytes packed = deflateBytes(payload, 31);
    unsigned char* out = nullptr;
    long length = 0;
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(packed.data(), static_cast<long>(packed.size()), &out, &length, 16), Z_OK);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(Bytes(out, out + length), payload);
    std::free(out);

    const Bytes garbage = {0x1F, 0x8B, 0x99, 0x00, 0x01};
    out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(garbage.data(), static_cast<long>(garbage.size()), &out, &length, 16),
              Z_DATA_ERROR);
    EXPECT_NE(out, nullptr) << "the buffer stays the caller's";
    std::free(out);
}

TEST_F(ZipUtilsTest, BadStreamsFailWithNullOutput)
{
    const Bytes packed = deflateBytes(patterned(100000), 31);
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"gzip cut short", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2))},
        {"gzip header only", Bytes(packed.begin(), packed.begin() + 10)},
        {"not compressed", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(ZipUtils::inflateMemoryWithHint(c.input.data(), static_cast<long>(c.input.size()), &out, 64), 0);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(ZipUtilsTest, InflatedOutputIsCappedBySetting)
{
    Settings::getInstance()->set("zip.inflate_max_length", "4096");
    const struct {
        const char* name;
        std::size_t size;
        long hint;
        bool accepted;
    } cases[] = {
        {"below the limit", 4095, 16, true},
        {"exactly the limit", 4096, 16, true},
        {"exactly the limit, large hint", 4096, 1 << 20, true},
        {"one byte past", 4097, 16, false},
        {"far past, large hint", 1 << 20, 1 << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload(c.size, 'x');
        const Bytes packed = deflateBytes(payload, 31);
        test::LogCapture capture;
        unsigned char* out = nullptr;
        const long length = ZipUtils::inflateMemoryWithHint(packed.data(), static_cast<long>(packed.size()), &out, c.hint);
        if (c.accepted) {
            EXPECT_EQ(length, static_cast<long>(c.size));
            EXPECT_TRUE(capture.lines().empty());
        } else {
            EXPECT_EQ(length, 0);
            EXPECT_EQ(out, nullptr);
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_EQ(capture.lines()[0],
                      "ZipUtils: inflated data passes the limit of 4096 bytes ('zip.inflate_max_length'), refused\n");
        }
        std::free(out);
    }
}

TEST_F(ZipUtilsTest, RecognisesFormats)
{
    const Bytes mcz = makeMCZ(patterned(10));
    const struct {
        const char* name;
        Bytes bytes;
        bool mcz;
        bool gzip;
    } cases[] = {
        {"MCZ!", mcz, true, false},
        {"MCZp", Bytes{'M', 'C', 'Z', 'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, false},
        {"MCZ short", Bytes(mcz.begin(), mcz.begin() + 15), false, false},
        {"MCZ?", Bytes{'M', 'C', 'Z', '?', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},
        {"gzip", Bytes{0x1F, 0x8B}, false, true},
        {"gzip one byte", Bytes{0x1F}, false, false},
        {"zlib", Bytes{0x78, 0x9C}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipUtils::isMCZBuffer(c.bytes.data(), static_cast<long>(c.bytes.size())), c.mcz);
        EXPECT_EQ(ZipUtils::isGZipBuffer(c.bytes.data(), static_cast<long>(c.bytes.size())), c.gzip);
    }
}

TEST_F(ZipUtilsTest, MCZHeaderRules)
{
    const Bytes payload = patterned(5000);
    const std::uint32_t zeroKey[4] = {0, 0, 0, 0};
    const Bytes mczp = encipher(makeMCZ(payload), zeroKey);
    Bytes mczpVersion1 = mczp;
    putBigEndian16(mczpVersion1, 6, 1);
    Bytes mczpType1 = mczp;
    putBigEndian16(mczpType1, 4, 1);

    const struct {
        const char* name;
        Bytes bytes;
        bool accepted;
    } cases[] = {
        {"MCZ! version 0", makeMCZ(payload, '!', 0, 0), true},
        {"MCZ! version 2", makeMCZ(payload, '!', 0, 2), true},
        {"MCZ! version 3", makeMCZ(payload, '!', 0, 3), false},
        {"MCZ! compression type 1", makeMCZ(payload, '!', 1, 0), false},
        {"MCZp version 0", mczp, true},
        {"MCZp version 1", mczpVersion1, false},
        {"MCZp compression type 1", mczpType1, false},
        {"other signature", makeMCZ(payload, 'x'), false},
        {"header only", Bytes(mczp.begin(), mczp.begin() + 15), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = c.bytes;
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        const int length = ZipUtils::inflateMCZBuffer(input.data(), static_cast<long>(input.size()), &out);
        if (c.accepted) {
            ASSERT_EQ(length, static_cast<int>(payload.size()));
            EXPECT_EQ(Bytes(out, out + length), payload);
            std::free(out);
        } else {
            EXPECT_EQ(length, -1);
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST_F(ZipUtilsTest, MCZpLongBufferUsesSparseWords)
{
    // Past 512 words only every 64th word is enciphered; a long incompressible payload reaches there.
    Bytes payload(40000);
    std::uint32_t x = 7;
    for (auto& b : payload) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    const std::uint32_t zeroKey[4] = {0, 0, 0, 0};
    Bytes mczp = encipher(makeMCZ(payload), zeroKey);
    ASSERT_GT(mczp.size(), 12u + 4u * 1100u);
    unsigned char* out = nullptr;
    ASSERT_EQ(ZipUtils::inflateMCZBuffer(mczp.data(), static_cast<long>(mczp.size()), &out),
              static_cast<int>(payload.size()));
    EXPECT_EQ(Bytes(out, out + payload.size()), payload);
    std::free(out);
}

TEST_F(ZipUtilsTest, MCZpKeyComesFromSetting)
{
    const Bytes payload = patterned(3000);
    const std::uint32_t key[4] = {0x01234567u, 0x89ABCDEFu, 0x0BADF00Du, 0xDEADBEEFu};
    const Bytes mczp = encipher(makeMCZ(payload), key);

    Bytes withDefaultKey = mczp;
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMCZBuffer(withDefaultKey.data(), static_cast<long>(withDefaultKey.size()), &out), -1);

    Settings::getInstance()->set("zip.mcz_key", "0123456789abcdef0BADF00DDEADBEEF");
    Bytes withKey = mczp;
    ASSERT_EQ(ZipUtils::inflateMCZBuffer(withKey.data(), static_cast<long>(withKey.size()), &out),
              static_cast<int>(payload.size()));
    EXPECT_EQ(Bytes(out, out + payload.size()), payload);
    std::free(out);
}

TEST_F(ZipUtilsTest, MCZLengthMustMatchTheStream)
{
    const Bytes payload = patterned(4000);
    test::LogCapture capture;

    const struct {
        const char* name;
        std::uint32_t declared;
        const char* message;
    } cases[] = {
        {"inflates short", 4001, "ZipUtils: MCZ data inflates to 4000 bytes, not its declared 4001, refused\n"},
        {"inflates long", 3999, "ZipUtils: MCZ data inflates past its declared length of 3999 bytes, refused\n"},
        {"above the default limit", 0x7FFFFFFFu, "ZipUtils: MCZ length 2147483647 is above the limit of 536870912 bytes\n"},
        {"beyond any deflate ratio", 100000000u, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        Bytes mcz = makeMCZ(payload);
        putBigEndian32(mcz, 12, c.declared);
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(ZipUtils::inflateMCZBuffer(mcz.data(), static_cast<long>(mcz.size()), &out), -1);
        EXPECT_EQ(out, nullptr);
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u) << "every refusal says why";
        if (c.message) {
            EXPECT_EQ(lines[0], c.message);
        }
    }

    Settings::getInstance()->set("zip.mcz_max_length", "3000");
    Bytes mcz = makeMCZ(payload);
    unsigned char* out = nullptr;
    capture.clear();
    EXPECT_EQ(ZipUtils::inflateMCZBuffer(mcz.data(), static_cast<long>(mcz.size()), &out), -1);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ZipUtils: MCZ length 4000 is above the limit of 3000 bytes\n");
}

TEST_F(ZipUtilsTest, EmptyMCZPayload)
{
    Bytes mcz = makeMCZ(Bytes{});
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMCZBuffer(mcz.data(), static_cast<long>(mcz.size()), &out), 0);
    EXPECT_NE(out, nullptr);
    std::free(out);
}

} // namespace
} // namespace mica
