/*
 * Assembles model bytes in memory, so that tests can state valid and damaged input in a line. The
 * writer only appends to one string and returns itself for chaining; the file builder runs on it,
 * and a last helper copies the result into the type the loaders take. Numbers are copied as they
 * lie in memory, so the output is little-endian only on a little-endian host.
 */
#pragma once

// Builds ".c3b" bytes for the reader tests: little-endian fields, strings as u32 length + bytes,
// and a whole file from sections whose offsets are filled in.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Data.h"
#include "core/math/Mat4.h"

namespace mica::test {

class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v)
    {
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return raw(&v, 2); }
    ByteWriter& u32(std::uint32_t v) { return raw(&v, 4); }
    ByteWriter& f32(float v) { return raw(&v, 4); }
    ByteWriter& floats(const std::vector<float>& v)
    {
        for (float f : v)
            f32(f);
        return *this;
    }
    ByteWriter& str(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        m_bytes += s;
        return *this;
    }
    ByteWriter& mat4(const Mat4& m = Mat4()) { return raw(m.m, 64); }
    ByteWriter& bytes(const std::string& b)
    {
        m_bytes += b;
        return *this;
    }
    ByteWriter& raw(const void* p, size_t n)
    {
        m_bytes.append(static_cast<const char*>(p), n);
        return *this;
    }

    // Refers into the writer, so a result taken from a temporary has to be copied within the same
    // expression.
    const std::string& data() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

struct C3bSection {
    std::string id;
    std::uint32_t type;
    std::string body;
};

/// Header, reference table and the section bodies in order.
inline std::string c3bFile(std::uint8_t major, std::uint8_t minor, const std::vector<C3bSection>& sections)
{
    // Offsets count from the start of the file, so the table has to be measured before it is
    // written. The fixed part is 4 + 2 + 4 = 10 bytes; a section named "mat" adds 4 + 3 + 8 = 15.
    size_t offset = 10;
    for (const C3bSection& s : sections)
        offset += 4 + s.id.size() + 8;
    ByteWriter w;
    // The explicit length keeps the zero byte, which a plain literal would lose.
    w.bytes(std::string("C3B\0", 4)).u8(major).u8(minor).u32(static_cast<std::uint32_t>(sections.size()));
    for (const C3bSection& s : sections) {
        w.str(s.id).u32(s.type).u32(static_cast<std::uint32_t>(offset));
        offset += s.body.size();
    }
    for (const C3bSection& s : sections)
        w.bytes(s.body);
    return w.data();
}

inline Data toData(const std::string& bytes)
{
    Data data;
    data.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
    return data;
}

} // namespace mica::test
