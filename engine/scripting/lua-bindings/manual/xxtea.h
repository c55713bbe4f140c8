#pragma once

#include <cstddef>

namespace mica {

/**
 * @brief Decrypts one XXTEA block (little-endian words, delta 0x9E3779B9) whose last word holds the
 * plaintext length. The key is used as exactly 16 bytes (zero-padded or cut).
 *
 * Returns a malloc'ed buffer holding the plaintext and a zero byte after it (the caller frees it),
 * or null with outLength 0 when the block is invalid: fewer than two words, or a length word that
 * does not fit the block.
 */
unsigned char* xxtea_decrypt(const unsigned char* data, std::size_t dataLength, const unsigned char* key,
                             std::size_t keyLength, std::size_t* outLength);

} // namespace mica
