/*
 * Implements an owning byte buffer in which pointer and size change together: copying duplicates
 * the bytes, while moving hands them over and leaves the source empty.
 */
#include "core/base/Data.h"

#include <cstdlib>
#include <cstring>

namespace mica {

const Data Data::Null;

Data::Data(const Data& other)
{
    copy(other.m_bytes, other.m_size);
}

Data::Data(Data&& other) noexcept : m_bytes(other.m_bytes), m_size(other.m_size)
{
    other.m_bytes = nullptr;
    other.m_size = 0;
}

Data& Data::operator=(Data&& other) noexcept
{
    // Moving onto itself would otherwise free the very bytes it is about to take.
    if (this != &other) {
        clear();
        m_bytes = other.m_bytes;
        m_size = other.m_size;
        other.m_bytes = nullptr;
        other.m_size = 0;
    }
    return *this;
}

Data::~Data()
{
    clear();
}

void Data::copy(const unsigned char* bytes, std::int64_t size)
{
    /* Allocate before freeing so that copying from our own bytes stays valid */
    unsigned char* fresh = nullptr;
    if (bytes && size > 0) {
        fresh = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
        // If malloc fails, the old bytes are still freed and the Data ends up empty.
        if (fresh)
            std::memcpy(fresh, bytes, static_cast<std::size_t>(size));
    }
    clear();
    if (fresh) {
        m_bytes = fresh;
        m_size = size;
    }
}

void Data::fastSet(unsigned char* bytes, std::int64_t size)
{
    // Passing the pointer already held changes just the size; freeing it here would leave m_bytes
    // dangling.
    if (bytes != m_bytes)
        std::free(m_bytes);
    m_bytes = bytes;
    m_size = bytes ? size : 0;
}

void Data::clear()
{
    std::free(m_bytes);
    m_bytes = nullptr;
    m_size = 0;
}

} // namespace mica
