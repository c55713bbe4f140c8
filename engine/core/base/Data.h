#pragma once

#include <cstdint>

namespace mica {

/**
 * @brief An owned byte buffer, as file reads return it.
 *
 * The bytes are allocated with malloc and freed by the Data that holds them. A Data is null when
 * it holds no bytes or a size of 0; failed reads return an empty one.
 */
class Data {
public:
    /// The empty buffer that functions return when they have nothing.
    static const Data Null;

    Data() = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    Data& operator=(Data&& other) noexcept;
    ~Data();

    /// Replaces the held bytes with a copy of `size` bytes; a size below 1 leaves the Data empty.
    void copy(const unsigned char* bytes, std::int64_t size);

    /// Takes ownership of a malloc buffer without copying; a buffer held before is freed.
    void fastSet(unsigned char* bytes, std::int64_t size);

    bool isNull() const { return m_bytes == nullptr || m_size == 0; }
    unsigned char* getBytes() const { return m_bytes; }
    std::int64_t getSize() const { return m_size; }

private:
    void clear();

    unsigned char* m_bytes{nullptr};
    std::int64_t m_size{0};
};

} // namespace mica
