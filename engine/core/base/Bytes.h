#pragma once

#include <cstdint>
#include <string>

namespace mica {

/// A little-endian 32-bit word at `p` (the caller checks that four bytes are there).
inline std::uint32_t readLE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

/// The value of one hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

/// Hexadecimal text (digits in either case, an even number of them, nothing else) to bytes.
/// False, with `bytes` untouched, for any other text.
bool hexToBytes(const std::string& text, std::string& bytes);

} // namespace mica
