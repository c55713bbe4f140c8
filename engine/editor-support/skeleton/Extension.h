#pragma once

#include <cstddef>

/**
 * @file
 * @brief The skeleton runtime's allocation functions: every block the runtime allocates or frees
 * passes through `_malloc`, `_calloc` and `_free`.
 */

namespace mica {
namespace skeleton {

/// `file` and `line` name the calling place, for diagnostics only.
void* _malloc(std::size_t size, const char* file, int line);
/// count × size bytes, zero-filled; null when the product overflows or memory runs out.
void* _calloc(std::size_t count, std::size_t size, const char* file, int line);
void _free(void* pointer);

/// A zero-filled array of `count` items of type T.
#define SK_CALLOC(T, count) static_cast<T*>(::mica::skeleton::_calloc((count), sizeof(T), __FILE__, __LINE__))
/// An uninitialised array of `count` items of type T.
#define SK_MALLOC(T, count) static_cast<T*>(::mica::skeleton::_malloc(sizeof(T) * (count), __FILE__, __LINE__))
#define SK_FREE(p) ::mica::skeleton::_free((void*)(p))

/// A copy of `text` allocated with the runtime's allocator (null for null).
char* _spUtil_copyString(const char* text);

} // namespace skeleton
} // namespace mica
