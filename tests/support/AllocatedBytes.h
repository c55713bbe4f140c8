#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MICA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MICA_TEST_ASAN 1
#endif

#ifdef MICA_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace mica::test {

/// Bytes the process's heap hands out now (the sanitizer's count in a sanitised build).
inline std::size_t allocatedBytes()
{
#ifdef MICA_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace mica::test
