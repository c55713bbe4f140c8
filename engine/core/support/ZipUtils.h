#pragma once

namespace mica {

/**
 * @brief Stateless decompression helpers over zlib: zlib/gzip inflation into a growing buffer,
 * recognition of MCZ and gzip data, and inflation of MCZ files ("MCZ!" plain, "MCZp" enciphered).
 *
 * Buffers handed back are allocated with malloc; the caller frees them.
 */
class ZipUtils {
public:
    /// Default starting size of the inflation buffer (256 KiB).
    static constexpr long kDefaultInflateHint = 256 * 1024;

    /**
     * @brief Inflates a zlib or gzip stream into a buffer that starts at `outLengthHint` bytes and
     * doubles while it is full. Output past the setting "zip.inflate_max_length" (256 MiB by
     * default) is refused with a log line, as Z_MEM_ERROR.
     * @return the zlib status, 0 on success. The buffer goes to `*out` at once and stays the
     * caller's even on failure; `*outLength` is set to the inflated length on success.
     */
    static int inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out,
                                     long* outLength, long outLengthHint);

    /// The inflated length, or 0 with `*out` null on failure.
    static long inflateMemoryWithHint(const unsigned char* in, long inLength, unsigned char** out,
                                      long outLengthHint);

    /// inflateMemoryWithHint with a hint of kDefaultInflateHint.
    static long inflateMemory(const unsigned char* in, long inLength, unsigned char** out);

    /// inflateMemory that also refuses output past `maxLength` bytes (the setting still applies).
    static long inflateMemoryWithLimit(const unsigned char* in, long inLength, unsigned char** out, long maxLength);

    /// At least 16 bytes starting with "MCZ!" or "MCZp".
    static bool isMCZBuffer(const unsigned char* buffer, long length);

    /// At least 2 bytes starting with 0x1F 0x8B.
    static bool isGZipBuffer(const unsigned char* buffer, long length);

    /**
     * @brief Inflates an MCZ buffer. A "MCZp" buffer is deciphered in place, so the caller's bytes
     * change.
     * @return the uncompressed length from the header, or -1 when the header is refused, the
     * declared length is larger than the setting "zip.mcz_max_length" allows or than the data can
     * hold, or the stream does not inflate to exactly the declared length.
     */
    static int inflateMCZBuffer(unsigned char* buffer, long length, unsigned char** out);

private:
    static int inflateCapped(const unsigned char* in, long inLength, unsigned char** out, long* outLength,
                             long outLengthHint, long maxLength);
};

} // namespace mica
