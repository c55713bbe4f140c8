/*
 * Walks a cursor through a borrowed byte buffer and copies values out of it. The reads are bounded
 * by what lies between the cursor and the end, while seek may put the cursor outside the buffer,
 * where reads then yield nothing. Call init first, as without bytes both read and seek fail.
 */
#include "3d/BundleReader.h"

#include <cstring>

namespace mica {

void BundleReader::init(const char* bytes, std::int64_t length)
{
    m_bytes = bytes;
    m_byteCount = length < 0 ? 0 : length;
    m_cursor = 0;
}

std::int64_t BundleReader::remaining() const
{
    if (m_cursor < 0 || m_cursor >= m_byteCount)
        return 0;
    return m_byteCount - m_cursor;
}

bool BundleReader::fits(std::uint64_t count, std::int64_t size) const
{
    if (size <= 0)
        return false;
    const auto left = static_cast<std::uint64_t>(remaining());
    // Rounds up to count a partial last element, as read does: 10 bytes left hold three 4-byte
    // elements.
    const auto elements = (left + static_cast<std::uint64_t>(size) - 1) / static_cast<std::uint64_t>(size);
    return count <= elements;
}

std::int64_t BundleReader::read(void* ptr, std::int64_t size, std::int64_t count)
{
    // A cursor sought before the start reads nothing either.
    if (!m_bytes || m_cursor < 0 || m_cursor >= m_byteCount || size <= 0 || count <= 0)
        return 0;
    const std::int64_t left = m_byteCount - m_cursor;
    // Dividing avoids overflow in size * count. With 10 bytes left and size 4, a count of 2 copies
    // 8 bytes; a count of 3 copies all 10 below and returns 3.
    if (count <= left / size) {
        std::memcpy(ptr, m_bytes + m_cursor, static_cast<size_t>(size * count));
        m_cursor += size * count;
        return count;
    }
    std::memcpy(ptr, m_bytes + m_cursor, static_cast<size_t>(left));
    m_cursor = m_byteCount;
    return left / size + (left % size != 0 ? 1 : 0);
}

bool BundleReader::seek(std::int64_t offset, int origin)
{
    if (!m_bytes)
        return false;
    switch (origin) {
    case 0: m_cursor = offset; return true;
    case 1: m_cursor += offset; return true;
    case 2: m_cursor = m_byteCount + offset; return true;
    default: return false;
    }
}

std::string BundleReader::readString()
{
    std::uint32_t length = 0;
    if (read(&length, 4, 1) != 1)
        return std::string();
    if (length == 0 || static_cast<std::int64_t>(length) > remaining())
        return std::string();
    std::string text(m_bytes + m_cursor, length);
    m_cursor += length;
    return text;
}

bool BundleReader::readMatrix(float* m)
{
    return read(m, 4, 16) == 16;
}

} // namespace mica
