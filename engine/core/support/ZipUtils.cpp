/*
 * Turns packed bytes into malloc buffers in two ways. zlib and gzip streams, whose inflated size
 * is not known beforehand, go through inflateCapped, which grows its buffer up to the smaller of a
 * setting and the caller's limit; the public variants differ in hint, limit and who frees the
 * buffer after a failure. MCZ data declares its size, so inflateMCZBuffer checks the header,
 * deciphers the MCZp form in place, bounds the declared length and inflates once into a buffer of
 * exactly that size. The key stream for MCZp is kept between calls behind a mutex.
 */
#include "core/support/ZipUtils.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <zlib.h>

#include "core/base/Log.h"
#include "core/base/Bytes.h"
#include "core/base/Settings.h"
#include "core/support/Xxtea.h"

namespace mica {

namespace {

// Within the header the tag is at byte 0, the compression type at 4, the version at 6 and the
// declared length at 12, all numbers big-endian. The zlib stream follows at byte 16.
constexpr long kMCZHeaderSize = 16;
constexpr int kDefaultMCZMaxLength = 512 * 1024 * 1024;
// Deflate never expands more than about 1032:1; a header claiming more cannot be honest.
constexpr long kMaxDeflateRatio = 1032;

constexpr const char* kKeySetting = "zip.mcz_key";
constexpr const char* kMaxLengthSetting = "zip.mcz_max_length";
constexpr const char* kInflateMaxLengthSetting = "zip.inflate_max_length";
constexpr int kDefaultInflateMaxLength = 256 * 1024 * 1024;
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

// On failure key is left as it was, so the caller has to supply another one.
bool parseKey(const std::string& text, Key& key)
{
    std::string bytes;
    if (text.size() != 32 || !hexToBytes(text, bytes))
        return false;
    // Each key part is eight hex digits, most significant first.
    for (std::size_t part = 0; part < 4; ++part)
        key[part] = readBigEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + part * 4);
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
    // Constructed on the first call; the language makes that initialisation happen once even when
    // threads race to it.
    static KeyStream stream;
    return stream;
}

// XORs the key stream over the buffer, which makes the operation its own inverse: a second pass
// over the same bytes would encipher them again. The tag still reads MCZp afterwards, so the
// caller must not hand the same buffer in twice. The length must be at least 16, which isMCZBuffer
// has checked.
void decipherMCZp(unsigned char* buffer, long length)
{
    Key key{};
    const std::string keyText = Settings::getInstance()->getString(kKeySetting, kDefaultKey);
    if (!parseKey(keyText, key)) {
        log("ZipUtils: setting '%s' is not 32 hex digits, using the default key", kKeySetting);
        parseKey(kDefaultKey, key);
    }

    KeyStream& stream = keyStream();
    // Held to the end of the function, not just while computing, so that another thread with a
    // different key cannot replace the words while they are being used below.
    std::lock_guard<std::mutex> lock(stream.mutex);
    if (!stream.computed || stream.key != key) {
        // xxteaEncipher works in place, so the words must be zero again before each computation;
        // otherwise the new stream would depend on the previous key.
        std::memset(stream.words, 0, sizeof(stream.words));
        xxteaEncipher(stream.words, kKeyStreamWords, key.data());
        stream.key = key;
        stream.computed = true;
    }

    // Words from byte 12 on, the header's length field included, read little-endian.
    unsigned char* base = buffer + 12;
    // One to three bytes past the last whole word stay as they are: a length of 31 gives 19 / 4 =
    // 4 words and leaves the last 3 bytes alone.
    const long wordCount = (length - 12) / 4;
    auto xorWord = [base](long index, std::uint32_t k) {
        unsigned char* p = base + index * 4;
        const std::uint32_t w = readLE32(p) ^ k;
        // Stored byte by byte, so neither the alignment of the buffer nor the byte order of the
        // host matters.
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
    // Past the first 512 words just one word in 64 is enciphered. k advances per enciphered word,
    // not per position. For 1024 words this loop touches 512, 576 and so on to 960, eight words,
    // using stream words 512 to 519.
    for (; i < wordCount; i += kWordDistance) {
        xorWord(i, stream.words[k]);
        k = (k + 1) % kKeyStreamWords;
    }
}

} // namespace

int ZipUtils::inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out, long* outLength,
                                    long outLengthHint)
{
    // LONG_MAX adds no limit of its own, which leaves the setting as the effective one.
    return inflateCapped(in, inLength, out, outLength, outLengthHint, LONG_MAX);
}

int ZipUtils::inflateCapped(const unsigned char* in, long inLength, unsigned char** out, long* outLength,
                            long outLengthHint, long maxLength)
{
    const int setting = Settings::getInstance()->getInt(kInflateMaxLengthSetting, kDefaultInflateMaxLength);
    // A zero or negative setting becomes a limit of 0, under which just an empty stream inflates.
    const long settingLimit = setting > 0 ? static_cast<long>(setting) : 0L;
    // A setting of 100 with maxLength 40 gives a limit of 40, and the buffer may then grow to 41
    // bytes.
    const long limit = std::min(settingLimit, maxLength < 0 ? 0L : maxLength);
    // One byte of room past the limit tells a stream that reaches it from one that passes it.
    long bufferSize = outLengthHint < 1 ? 1 : (outLengthHint > limit + 1 ? limit + 1 : outLengthHint);
    *out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bufferSize)));
    if (!*out) {
        log("ZipUtils: no memory for %ld inflated bytes", bufferSize);
        return Z_MEM_ERROR;
    }
    // avail_in is an unsigned int, so a longer input would be cut by the cast. The buffer is
    // already in *out here and is the caller's to free.
    if (inLength < 0 || static_cast<unsigned long>(inLength) > UINT_MAX)
        return Z_DATA_ERROR;

    z_stream stream{};
    // zlib declares next_in without const by default, but inflate does not write to the input.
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
        if (err == Z_STREAM_END && static_cast<long>(stream.total_out) <= limit) {
            *outLength = static_cast<long>(stream.total_out);
            inflateEnd(&stream);
            return Z_OK;
        }
        if (err == Z_NEED_DICT)
            err = Z_DATA_ERROR;
        if (err != Z_OK && err != Z_STREAM_END) {
            // Data and memory errors, and input that ends before the stream does.
            inflateEnd(&stream);
            return err;
        }
        // Z_OK with output room left means that the input is used up. The next inflate call can
        // make no progress, returns Z_BUF_ERROR and leaves through the error branch above.
        if (stream.avail_out != 0)
            continue;

        const long used = static_cast<long>(stream.total_out);
        // Reached with a full buffer, either because more output is pending or because the stream
        // ended on the one byte beyond the limit.
        if (used > limit) {
            if (limit == settingLimit)
                log("ZipUtils: inflated data passes the limit of %ld bytes ('%s'), refused", limit,
                    kInflateMaxLengthSetting);
            else
                log("ZipUtils: inflated data passes the limit of %ld bytes, refused", limit);
            inflateEnd(&stream);
            return Z_MEM_ERROR;
        }
        // Compares with half the ceiling rather than doubling first, so the product cannot pass
        // it. With a limit of 1000 a buffer of 256 grows to 512 and then to 1001.
        const long grown = bufferSize > (limit + 1) / 2 ? limit + 1 : bufferSize * 2;
        // Kept apart from *out until checked: when realloc fails the old block stays valid, and
        // the caller still has to free it through *out.
        auto* bigger = static_cast<unsigned char*>(std::realloc(*out, static_cast<std::size_t>(grown)));
        if (!bigger) {
            log("ZipUtils: no memory for %ld inflated bytes", grown);
            inflateEnd(&stream);
            return Z_MEM_ERROR;
        }
        *out = bigger;
        // realloc may have moved the block, so the write position is rebuilt from the byte count.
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
        // The status-returning form leaves its buffer with the caller on failure, so it is
        // released here; free accepts the null left by a failed first allocation. A valid but
        // empty stream also returns 0, but with *out set.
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

long ZipUtils::inflateMemoryWithLimit(const unsigned char* in, long inLength, unsigned char** out, long maxLength)
{
    long outLength = 0;
    // A small maxLength also keeps the first allocation small. With maxLength 1000 and a larger
    // setting, the buffer starts at 1000 bytes; a stream of 1001 fills it, gets one more byte of
    // room, fills that too and is refused.
    const long hint = std::min(kDefaultInflateHint, maxLength < 1 ? 1L : maxLength);
    const int err = inflateCapped(in, inLength, out, &outLength, hint, maxLength);
    if (err != Z_OK) {
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return outLength;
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

    // Type and version lie before byte 12 and are never enciphered, so a header can be refused
    // before the buffer is modified.
    const std::uint32_t compressionType = readBigEndian16(buffer + 4);
    const std::uint32_t version = readBigEndian16(buffer + 6);
    if (buffer[3] == '!') {
        if (compressionType != 0 || version > 2) {
            log("ZipUtils: MCZ compression type %u or version %u is not supported", compressionType, version);
            return -1;
        }
    } else {
        if (compressionType != 0 || version != 0) {
            log("ZipUtils: MCZp compression type %u or version %u is not supported", compressionType, version);
            return -1;
        }
        // Must run before the declared length is read, since byte 12 is the first enciphered one.
        decipherMCZp(buffer, length);
    }

    const std::uint32_t declared = readBigEndian32(buffer + 12);
    const long compressedLength = length - kMCZHeaderSize;
    int maxLength = Settings::getInstance()->getInt(kMaxLengthSetting, kDefaultMCZMaxLength);
    if (maxLength < 0)
        maxLength = 0;
    // Passing this test also means that declared fits in an int, which the return value relies on.
    // A negative setting has become 0 and admits just a declared length of 0.
    if (declared > static_cast<std::uint32_t>(maxLength)) {
        log("ZipUtils: MCZ length %u is above the limit of %d bytes", declared, maxLength);
        return -1;
    }
    // For example, 100 compressed bytes can justify at most 103200. This stops a tiny file from
    // causing a huge allocation.
    if (static_cast<long>(declared) > compressedLength * kMaxDeflateRatio) {
        log("ZipUtils: MCZ length %u cannot come from %ld compressed bytes", declared, compressedLength);
        return -1;
    }

    // malloc(0) may return null, which would be mistaken for lack of memory, so an empty result
    // still gets one byte.
    auto* result = static_cast<unsigned char*>(std::malloc(declared ? static_cast<std::size_t>(declared) : 1));
    if (!result) {
        log("ZipUtils: no memory for the %u bytes of MCZ data", declared);
        return -1;
    }
    // Goes in as the room available and comes back as the number of bytes written.
    uLongf destLength = declared;
    const int err = uncompress(result, &destLength, buffer + kMCZHeaderSize, static_cast<uLong>(compressedLength));
    // A stream that inflates short would leave unset bytes in the result: refuse it.
    if (err != Z_OK || destLength != declared) {
        if (err == Z_BUF_ERROR && destLength == declared)
            log("ZipUtils: MCZ data inflates past its declared length of %u bytes, refused", declared);
        else if (err == Z_OK)
            log("ZipUtils: MCZ data inflates to %lu bytes, not its declared %u, refused",
                static_cast<unsigned long>(destLength), declared);
        else
            log("ZipUtils: MCZ data does not inflate (zlib error %d), refused", err);
        std::free(result);
        return -1;
    }
    *out = result;
    return static_cast<int>(declared);
}

} // namespace mica
