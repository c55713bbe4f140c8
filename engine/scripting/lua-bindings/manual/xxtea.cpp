#include "scripting/lua-bindings/manual/xxtea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mica {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

void decryptBlock(std::uint32_t* v, std::size_t n, const std::uint32_t k[4])
{
    if (n < 2)
        return;
    const std::uint32_t rounds = 6 + static_cast<std::uint32_t>(52 / n);
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v[0];
    std::uint32_t z = 0;
    auto mx = [&](std::size_t p, std::uint32_t e) {
        return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    };
    while (sum != 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(p, e);
        }
        z = v[n - 1];
        y = v[0] -= mx(0, e);
        sum -= kDelta;
    }
}

} // namespace

unsigned char* xxtea_decrypt(const unsigned char* data, std::size_t dataLength, const unsigned char* key,
                             std::size_t keyLength, std::size_t* outLength)
{
    *outLength = 0;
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

    decryptBlock(words.data(), n, k);

    const std::size_t length = words[n - 1];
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
