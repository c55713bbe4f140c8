#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Ref.h"

namespace mica {

/**
 * @brief A cursor over the bytes of a binary model file. Does not own the bytes: they must outlive
 * the reader or be replaced with `init` before the next read.
 *
 * A read that runs into the end copies what remains and counts a trailing partial element as read.
 */
class BundleReader : public Ref {
public:
    BundleReader() = default;
    ~BundleReader() override = default;

    void init(const char* bytes, std::int64_t length);

    /// Copies up to `count` elements of `size` bytes; returns the elements copied, a partial last
    /// one included. Nothing is copied with no bytes or the cursor at or past the end.
    std::int64_t read(void* ptr, std::int64_t size, std::int64_t count);
    /// Origin 0 from the start, 1 from the cursor, 2 from the end; the cursor is not clamped.
    bool seek(std::int64_t offset, int origin);
    /// A u32 length and that many bytes; "" when the length cannot be read or exceeds the bytes left.
    std::string readString();
    /// 16 floats in storage order.
    bool readMatrix(float* m);

    std::int64_t tell() const { return m_cursor; }
    std::int64_t length() const { return m_byteCount; }
    /// Bytes between the cursor and the end (0 past the end).
    std::int64_t remaining() const;
    /// Whether `count` elements of `size` bytes can come from the bytes left, the last one partial.
    bool fits(std::uint64_t count, std::int64_t size) const;

    /// One value of fixed size; true only when it was read whole or in part.
    template <typename T>
    bool read(T* value)
    {
        return read(value, sizeof(T), 1) == 1;
    }

    /// A u32 count and that many elements. A count the remaining bytes cannot hold is refused
    /// before anything is allocated.
    template <typename T>
    bool readArray(std::uint32_t* count, std::vector<T>* values)
    {
        if (!read(count))
            return false;
        if (*count == 0)
            return true;
        if (!fits(*count, sizeof(T)))
            return false;
        values->assign(*count, T{});
        return read(values->data(), sizeof(T), *count) == static_cast<std::int64_t>(*count);
    }

private:
    const char* m_bytes{nullptr};
    std::int64_t m_byteCount{0};
    std::int64_t m_cursor{0};
};

} // namespace mica
