#pragma once

#include <atomic>
#include <cstddef>

#include "support/AllocatedBytes.h"

namespace mica::test {

/// The most heap held at once, above what was held when it was made, while it lives. Counted
/// through the sanitizer's allocator hooks (every thread), so only sanitised builds measure it.
class HeapPeak {
public:
    static bool available()
    {
#ifdef MICA_TEST_ASAN
        return true;
#else
        return false;
#endif
    }

    HeapPeak()
    {
        install();
        s_live.store(static_cast<long long>(allocatedBytes()), std::memory_order_relaxed);
        m_start = s_live.load(std::memory_order_relaxed);
        s_peak.store(m_start, std::memory_order_relaxed);
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    /// Bytes at the peak so far, above the start.
    std::size_t bytes() const
    {
        const long long peak = s_peak.load(std::memory_order_relaxed) - m_start;
        return peak > 0 ? static_cast<std::size_t>(peak) : 0;
    }

private:
    static void install()
    {
#ifdef MICA_TEST_ASAN
        // Hooks cannot be removed, and only a few may be installed: once per process.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        (void)installed;
#endif
    }
#ifdef MICA_TEST_ASAN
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
