/*
 * Packs the cipher bytes into 32-bit words, has xxteaDecipher decrypt them in place, then checks
 * the trailing length word before it copies the plaintext out.
 */
#include "scripting/lua-bindings/manual/xxtea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/support/Xxtea.h"

namespace mica {

unsigned char* xxtea_decrypt(const unsigned char* data, std::size_t dataLength, const unsigned char* key,
                             std::size_t keyLength, std::size_t* outLength)
{
    *outLength = 0;
    // Rounds up: 9 bytes make 3 words, and the unfilled bytes of the last one stay zero.
    const std::size_t n = (dataLength + 3) / 4;
    if (!data || n < 2)
        return nullptr;

    std::vector<std::uint32_t> words(n, 0);
    for (std::size_t i = 0; i < dataLength; ++i)
        words[i / 4] |= static_cast<std::uint32_t>(data[i]) << (8 * (i % 4));

    unsigned char keyBytes[16] = {};
    if (key)
        std::memcpy(keyBytes, key, keyLength < 16 ? keyLength : 16);
    std::uint32_t k[4] = {};
    for (int i = 0; i < 16; ++i)
        k[i / 4] |= static_cast<std::uint32_t>(keyBytes[i]) << (8 * (i % 4));

    xxteaDecipher(words.data(), n, k);

    const std::size_t length = words[n - 1];
    // The plaintext must need exactly n - 1 words: n = 3 admits lengths 5 to 8. A wrong key
    // usually yields a length outside that range.
    if (length + 7 < 4 * n || length > 4 * n - 4)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(length + 1));
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(words[i / 4] >> (8 * (i % 4)));
    out[length] = 0;
    *outLength = length;
    return out;
}

} // namespace mica
