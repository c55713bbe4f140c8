#include "core/frame/ProcessExit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace mica {
namespace {

// One lock-free word, so a signal handler may set it: the flag above the code's 32 bits, so every
// int is a code (a code plus one would lose -1 to "nothing asked").
constexpr unsigned long long kRequested = 1ULL << 32;
std::atomic<unsigned long long> g_exitRequest{0};
static_assert(std::atomic<unsigned long long>::is_always_lock_free);

std::function<void()>& orderedShutdown()
{
    static std::function<void()> shutdown;
    return shutdown;
}

} // namespace

void requestExit(int code)
{
    unsigned long long none = 0;
    g_exitRequest.compare_exchange_strong(none, kRequested | static_cast<std::uint32_t>(code));
}

bool isExitRequested() { return (g_exitRequest.load() & kRequested) != 0; }

int requestedExitCode()
{
    const unsigned long long request = g_exitRequest.load();
    return (request & kRequested) == 0 ? 0 : static_cast<int>(static_cast<std::uint32_t>(request));
}

void clearExitRequest() { g_exitRequest.store(0); }

void setOrderedShutdown(std::function<void()> shutdown) { orderedShutdown() = std::move(shutdown); }

bool g_endingInOrder = false;

bool isEndingInOrder() { return g_endingInOrder; }

void endProcessInOrder()
{
    requestExit(EXIT_FAILURE);
    // A failure during the shutdown itself ends here again: it runs once.
    static bool shuttingDown = false;
    g_endingInOrder = true;
    if (!shuttingDown) {
        shuttingDown = true;
        if (const std::function<void()> shutdown = orderedShutdown())
            shutdown();
    }
    // The one way out that does not go back to the frame loop: the process ends here, as the
    // failure would have ended it, but with the code asked for and after the shutdown.
    std::exit(requestedExitCode() & 0xFF);
}

} // namespace mica
