#include "core/base/AllocationCounter.h"

namespace mica {

// Constant-initialised: allocations made before any constructor runs are counted too.
std::atomic<uint64_t> AllocationCounter::s_count{0};
std::atomic<bool> AllocationCounter::s_counting{false};

} // namespace mica
