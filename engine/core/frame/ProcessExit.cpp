#include "core/frame/ProcessExit.h"

#include <atomic>

namespace mica {
namespace {

// The code plus one, 0 while nothing was asked: one lock-free word, so a signal handler may set it.
std::atomic<long long> g_exitRequest{0};
static_assert(std::atomic<long long>::is_always_lock_free);

} // namespace

void requestExit(int code)
{
    long long none = 0;
    g_exitRequest.compare_exchange_strong(none, static_cast<long long>(code) + 1);
}

bool isExitRequested() { return g_exitRequest.load() != 0; }

int requestedExitCode()
{
    const long long request = g_exitRequest.load();
    return request == 0 ? 0 : static_cast<int>(request - 1);
}

void clearExitRequest() { g_exitRequest.store(0); }

} // namespace mica
