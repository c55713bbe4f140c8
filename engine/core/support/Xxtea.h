#pragma once

#include <cstddef>
#include <cstdint>

namespace mica {

/**
 * The XXTEA block cipher (corrected block TEA): n >= 2 words enciphered or deciphered in place
 * under a 128-bit key of four words, delta 0x9E3779B9, 6 + 52 / n cycles. Fewer than two words
 * are left as they are.
 */
void xxteaEncipher(std::uint32_t* v, std::size_t n, const std::uint32_t key[4]);
void xxteaDecipher(std::uint32_t* v, std::size_t n, const std::uint32_t key[4]);

} // namespace mica
