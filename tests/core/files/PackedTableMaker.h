/*
 * Writes the byte layouts that the readers under test expect, so that tests can start from valid
 * data and damage chosen bytes.
 */
#pragma once

// Builds inflated packed tables and MCZ-wrapped bundles for tests.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mica::test {

// Lowest byte first, so 5 becomes 05 00 00 00. Going through unsigned keeps the shifts well
// defined for negative values.
inline void appendLE32(std::string& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Lengths leave out the zero byte after each name and each data block. One entry {"a", "b"} takes
// 8 + 12 = 20 bytes.
inline std::string packedTable(const std::vector<std::pair<std::string, std::string>>& entries,
                               const char* signature = "QRVW")
{
    std::string out = signature;
    appendLE32(out, static_cast<std::int32_t>(entries.size()));
    for (const auto& [name, data] : entries) {
        appendLE32(out, static_cast<std::int32_t>(name.size()));
        out += name;
        out += '\0';
        appendLE32(out, static_cast<std::int32_t>(data.size()));
        out += data;
        out += '\0';
    }
    return out;
}

/// Plain "MCZ!" wrapping of `data` (type 0, version 2).
inline std::string mcz(const std::string& data)
{
    // compress() takes this as the room available and overwrites it with the size used, hence the
    // resize.
    uLongf bound = compressBound(data.size());
    std::string z(bound, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &bound, reinterpret_cast<const Bytef*>(data.data()), data.size());
    z.resize(bound);
    std::string out = "MCZ!";
    out += std::string("\0\0\0\2\0\0\0\0", 8);
    const auto n = static_cast<std::uint32_t>(data.size());
    // Highest byte first, the reverse of appendLE32.
    for (int i = 3; i >= 0; --i)
        out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + z;
}

} // namespace mica::test
