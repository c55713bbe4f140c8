#pragma once

#include <atomic>
#include <cstdint>

namespace mica {

/**
 * @brief The heap allocation calls of the process (malloc, calloc, realloc, and with them every
 * `new`), for the frame statistics. Only a program that wraps the allocator counts them (the Linux
 * hosts do, see app/linux/HostAllocations.cpp); elsewhere the count stays 0 and `isCounting` is
 * false. Safe from any thread.
 */
class AllocationCounter {
public:
    static uint64_t count() { return s_count.load(std::memory_order_relaxed); }
    static void add() { s_count.fetch_add(1, std::memory_order_relaxed); }
    static bool isCounting() { return s_counting.load(std::memory_order_relaxed); }
    static void setCounting(bool counting) { s_counting.store(counting, std::memory_order_relaxed); }

private:
    static std::atomic<uint64_t> s_count;
    static std::atomic<bool> s_counting;
};

} // namespace mica
