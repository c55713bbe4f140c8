/*
 * Hands allocation to the C library and adds an overflow check, zero filling and a string copy
 * that passes null through.
 */
#include "editor-support/skeleton/Extension.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>


namespace mica {
namespace skeleton {

void* _malloc(std::size_t size, const char*, int)
{
    return std::malloc(size);
}

void* _calloc(std::size_t count, std::size_t size, const char* file, int line)
{
    // Dividing the limit avoids the wrapped product; the zero test comes first because dividing by
    // zero is undefined.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    void* block = _malloc(count * size, file, line);
    if (block)
        std::memset(block, 0, count * size);
    return block;
}

void _free(void* pointer)
{
    std::free(pointer);
}

char* _spUtil_copyString(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = SK_MALLOC(char, length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace skeleton
} // namespace mica
