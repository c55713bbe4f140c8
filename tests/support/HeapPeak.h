#pragma once

#include <atomic>
#include <cstddef>

#include "support/AllocatedBytes.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MICA_TEST_HEAP_HOOKS 1
#endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MICA_TEST_HEAP_HOOKS 1
#endif
#ifdef MICA_TEST_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace mica::test {

/// The most heap held at once, above what was held when it was made, while it lives. Sanitised
/// builds count every allocation and free through the allocator's hooks (every thread); other
/// builds see only what is still held when asked.
class HeapPeak {
public:
    /// Whether the peak between two moments is seen, not only what is held at the end.
    static bool available()
    {
#ifdef MICA_TEST_HEAP_HOOKS
        return true;
#else
        return false;
#endif
    }

    HeapPeak()
    {
        install();
#ifdef MICA_TEST_ASAN
        // From what the allocator holds now: frees of blocks made before the hooks keep it true.
        s_live.store(static_cast<long long>(allocatedBytes()), std::memory_order_relaxed);
#endif
        m_start = live();
        s_peak.store(m_start, std::memory_order_relaxed);
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    /// Bytes at the peak so far, above the start.
    std::size_t bytes() const
    {
        long long peak = s_peak.load(std::memory_order_relaxed);
        if (const long long now = live(); now > peak)
            peak = now;
        return peak > m_start ? static_cast<std::size_t>(peak - m_start) : 0;
    }

private:
    static void install()
    {
#ifdef MICA_TEST_HEAP_HOOKS
        // Hooks cannot be removed, and only a few may be installed: once per process.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        (void)installed;
#endif
    }
    static long long live()
    {
#ifdef MICA_TEST_HEAP_HOOKS
        return s_live.load(std::memory_order_relaxed);
#else
        const struct mallinfo2 info = mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
    }
#ifdef MICA_TEST_HEAP_HOOKS
    static void onMalloc(const volatile void*, std::size_t size)
    {
        const long long now = s_live.fetch_add(static_cast<long long>(size), std::memory_order_relaxed) +
                              static_cast<long long>(size);
        long long peak = s_peak.load(std::memory_order_relaxed);
        while (now > peak && !s_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    static void onFree(const volatile void* pointer)
    {
        if (pointer)
            s_live.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(pointer))),
                             std::memory_order_relaxed);
    }
#endif

    static inline std::atomic<long long> s_live{0};
    static inline std::atomic<long long> s_peak{0};
    long long m_start{0};
};

} // namespace mica::test
