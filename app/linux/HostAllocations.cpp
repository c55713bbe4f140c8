// The Linux hosts count the process's heap allocation calls for the frame statistics (--stats):
// malloc, calloc and realloc are wrapped around glibc's own, which every other library, and every
// `new`, reaches through them. Linked into the host programs only. A sanitizer brings its own
// allocator, which must stay in place: its builds count nothing.
#include <cstddef>

#include "core/base/AllocationCounter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MICA_HOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MICA_HOST_SANITIZED 1
#endif
#endif

#ifndef MICA_HOST_SANITIZED

extern "C" {

void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* pointer, std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept
{
    mica::AllocationCounter::add();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    mica::AllocationCounter::add();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) noexcept
{
    mica::AllocationCounter::add();
    return __libc_realloc(pointer, size);
}

} // extern "C"

namespace {

struct CountingOn {
    CountingOn() { mica::AllocationCounter::setCounting(true); }
} s_countingOn;

} // namespace

#endif
