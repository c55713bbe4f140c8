/*
 * Enciphers and deciphers an array of words in place, each word being mixed with its two
 * neighbours in a ring. The two functions mirror each other: deciphering runs the same cycles with
 * sum counting down and the words visited from last to first. A change to mx or to the visiting
 * order of one must be matched in the other.
 */
#include "core/support/Xxtea.h"

namespace mica {

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;

inline std::uint32_t mx(std::uint32_t y, std::uint32_t z, std::uint32_t sum, std::size_t p, std::uint32_t e,
                        const std::uint32_t key[4])
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

} // namespace

void xxteaEncipher(std::uint32_t* v, std::size_t n, const std::uint32_t key[4])
{
    if (n < 2)
        return;
    // Short blocks get more cycles: 32 for n = 2, but 6 for n = 1024.
    std::uint32_t rounds = 6 + static_cast<std::uint32_t>(52 / n);
    std::uint32_t sum = 0;
    std::uint32_t z = v[n - 1];
    do {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = 0;
        for (; p < n - 1; ++p) {
            const std::uint32_t y = v[p + 1];
            z = v[p] += mx(y, z, sum, p, e, key);
        }
        const std::uint32_t y = v[0];
        z = v[n - 1] += mx(y, z, sum, p, e, key);
    } while (--rounds);
}

void xxteaDecipher(std::uint32_t* v, std::size_t n, const std::uint32_t key[4])
{
    if (n < 2)
        return;
    const std::uint32_t rounds = 6 + static_cast<std::uint32_t>(52 / n);
    // The value that sum reaches after the last enciphering cycle, with the same 32-bit
    // wraparound; subtracting kDelta once per cycle brings it back to zero.
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v[0];
    while (sum != 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = n - 1;
        for (; p > 0; --p) {
            const std::uint32_t z = v[p - 1];
            y = v[p] -= mx(y, z, sum, p, e, key);
        }
        const std::uint32_t z = v[n - 1];
        y = v[0] -= mx(y, z, sum, 0, e, key);
        sum -= kDelta;
    }
}

} // namespace mica
