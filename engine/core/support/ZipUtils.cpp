#include "core/support/ZipUtils.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <zlib.h>

#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica {

namespace {

constexpr long kMCZHeaderSize = 16;
constexpr int kDefaultMCZMaxLength = 512 * 1024 * 1024;
// Deflate never expands more than about 1032:1; a header claiming more cannot be honest.
constexpr long kMaxDeflateRatio = 1032;

constexpr const char* kKeySetting = "zip.mcz_key";
constexpr const char* kMaxLengthSetting = "zip.mcz_max_length";
// The four 32-bit key parts as 32 hex digits; all zero is the key the resources are built with.
constexpr const char* kDefaultKey = "00000000000000000000000000000000";

constexpr int kKeyStreamWords = 1024;
constexpr int kSecureWords = 512;
constexpr int kWordDistance = 64;

using Key = std::array<std::uint32_t, 4>;

std::uint32_t readBigEndian16(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}

std::uint32_t readBigEndian32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// XXTEA encipherment of n > 1 words in place.
void xxteaEncipher(std::uint32_t* v, int n, const Key& key)
{
    constexpr std::uint32_t kDelta = 0x9E3779B9u;
    int rounds = 6 + 52 / n;
    std::uint32_t sum = 0;
    std::uint32_t z = v[n - 1];
    std::uint32_t y = 0;
    do {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        int p = 0;
        for (; p < n - 1; ++p) {
            y = v[p + 1];
            v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            z = v[p];
        }
        y = v[0];
        v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        z = v[n - 1];
    } while (--rounds);
}

bool parseKey(const std::string& text, Key& key)
{
    if (text.size() != 32)
        return false;
    for (int part = 0; part < 4; ++part) {
        std::uint32_t value = 0;
        for (int i = 0; i < 8; ++i) {
            const char c = text[static_cast<std::size_t>(part * 8 + i)];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
            value = (value << 4) | digit;
        }
        key[static_cast<std::size_t>(part)] = value;
    }
    return true;
}

// The key stream is computed once per key; the lock also covers the loader thread's first use.
struct KeyStream {
    std::mutex mutex;
    bool computed = false;
    Key key{};
    std::uint32_t words[kKeyStreamWords] = {};
};

KeyStream& keyStream()
{
    static KeyStream stream;
    return stream;
}

void decipherMCZp(unsigned char* buffer, long length)
{
    Key key{};
    const std::string keyText = Settings::getInstance()->getString(kKeySetting, kDefaultKey);
    if (!parseKey(keyText, key)) {
        log("ZipUtils: setting '%s' is not 32 hex digits, using the default key", kKeySetting);
        parseKey(kDefaultKey, key);
    }

    KeyStream& stream = keyStream();
    std::lock_guard<std::mutex> lock(stream.mutex);
    if (!stream.computed || stream.key != key) {
        std::memset(stream.words, 0, sizeof(stream.words));
        xxteaEncipher(stream.words, kKeyStreamWords, key);
        stream.key = key;
        stream.computed = true;
    }

    // Words from byte 12 on, the header's length field included, read little-endian.
    unsigned char* base = buffer + 12;
    const long wordCount = (length - 12) / 4;
    auto xorWord = [base](long index, std::uint32_t k) {
        unsigned char* p = base + index * 4;
        std::uint32_t w = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        w ^= k;
        p[0] = static_cast<unsigned char>(w);
        p[1] = static_cast<unsigned char>(w >> 8);
        p[2] = static_cast<unsigned char>(w >> 16);
        p[3] = static_cast<unsigned char>(w >> 24);
    };
    int k = 0;
    long i = 0;
    for (; i < wordCount && i < kSecureWords; ++i) {
        xorWord(i, stream.words[k]);
        k = (k + 1) % kKeyStreamWords;
    }
    for (; i < wordCount; i += kWordDistance) {
        xorWord(i, stream.words[k]);
        k = (k + 1) % kKeyStreamWords;
    }
}

} // namespace

int ZipUtils::inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out, long* outLength,
                                    long outLengthHint)
{
    long bufferSize = outLengthHint;
    *out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 1)));
    if (!*out)
        return Z_MEM_ERROR;
    if (bufferSize < 1)
        bufferSize = 1;
    if (inLength < 0 || static_cast<unsigned long>(inLength) > UINT_MAX)
        return Z_DATA_ERROR;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = *out;
    stream.avail_out = static_cast<uInt>(bufferSize > UINT_MAX ? UINT_MAX : bufferSize);

    // 32 + 15: a 32 KiB window with the zlib or gzip header detected automatically.
    int err = inflateInit2(&stream, 32 + MAX_WBITS);
    if (err != Z_OK)
        return err;

    for (;;) {
        err = inflate(&stream, Z_NO_FLUSH);
        if (err == Z_STREAM_END) {
            *outLength = static_cast<long>(stream.total_out);
            inflateEnd(&stream);
            return Z_OK;
        }
        if (err == Z_NEED_DICT)
            err = Z_DATA_ERROR;
        if (err != Z_OK) {
            // Data and memory errors, and input that ends before the stream does.
            inflateEnd(&stream);
            return err;
        }
        if (stream.avail_out != 0)
            continue;

        const long used = static_cast<long>(stream.total_out);
        const long grown = bufferSize * 2;
        auto* bigger = static_cast<unsigned char*>(std::realloc(*out, static_cast<std::size_t>(grown)));
        if (!bigger) {
            inflateEnd(&stream);
            return Z_MEM_ERROR;
        }
        *out = bigger;
        stream.next_out = bigger + used;
        const long room = grown - used;
        stream.avail_out = static_cast<uInt>(room > UINT_MAX ? UINT_MAX : room);
        bufferSize = grown;
    }
}

long ZipUtils::inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out, long outLengthHint)
{
    long outLength = 0;
    const int err = inflateMemoryWithHint(in, inLength, out, &outLength, outLengthHint);
    if (err != Z_OK) {
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return outLength;
}

long ZipUtils::inflateMemory(const unsigned char* in, long inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

bool ZipUtils::isMCZBuffer(const unsigned char* buffer, long length)
{
    if (!buffer || length < kMCZHeaderSize)
        return false;
    return buffer[0] == 'M' && buffer[1] == 'C' && buffer[2] == 'Z' && (buffer[3] == '!' || buffer[3] == 'p');
}

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, long length)
{
    if (!buffer || length < 2)
        return false;
    return buffer[0] == 0x1F && buffer[1] == 0x8B;
}

int ZipUtils::inflateMCZBuffer(unsigned char* buffer, long length, unsigned char** out)
{
    *out = nullptr;
    if (!isMCZBuffer(buffer, length))
        return -1;

    const std::uint32_t compressionType = readBigEndian16(buffer + 4);
    const std::uint32_t version = readBigEndian16(buffer + 6);
    if (buffer[3] == '!') {
        if (compressionType != 0 || version > 2)
            return -1;
    } else {
        if (compressionType != 0 || version != 0)
            return -1;
        decipherMCZp(buffer, length);
    }

    const std::uint32_t declared = readBigEndian32(buffer + 12);
    const long compressedLength = length - kMCZHeaderSize;
    int maxLength = Settings::getInstance()->getInt(kMaxLengthSetting, kDefaultMCZMaxLength);
    if (maxLength < 0)
        maxLength = 0;
    if (declared > static_cast<std::uint32_t>(maxLength)) {
        log("ZipUtils: MCZ length %u is above the limit of %d bytes", declared, maxLength);
        return -1;
    }
    if (static_cast<long>(declared) > compressedLength * kMaxDeflateRatio) {
        log("ZipUtils: MCZ length %u cannot come from %ld compressed bytes", declared, compressedLength);
        return -1;
    }

    auto* result = static_cast<unsigned char*>(std::malloc(declared ? static_cast<std::size_t>(declared) : 1));
    if (!result)
        return -1;
    uLongf destLength = declared;
    const int err = uncompress(result, &destLength, buffer + kMCZHeaderSize, static_cast<uLong>(compressedLength));
    // A stream that inflates short would leave unset bytes in the result: refuse it.
    if (err != Z_OK || destLength != declared) {
        std::free(result);
        return -1;
    }
    *out = result;
    return static_cast<int>(declared);
}

} // namespace mica
