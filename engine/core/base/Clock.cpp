/*
 * Reads time from the steady clock or, in manual mode, from a stored tick count that moves only on
 * request.
 */
#include "core/base/Clock.h"

#include <atomic>

namespace mica {
namespace {
std::atomic<bool> g_manual{false};
std::atomic<Clock::duration::rep> g_manualTicks{0};
} // namespace

Clock::time_point Clock::now()
{
    if (g_manual.load(std::memory_order_acquire))
        return time_point(duration(g_manualTicks.load(std::memory_order_acquire)));
    return std::chrono::steady_clock::now();
}

double Clock::seconds()
{
    return std::chrono::duration<double>(now().time_since_epoch()).count();
}

void Clock::setManual(bool manual)
{
    // Seeded with real time so that time does not jump at the switch; a repeated call keeps the
    // manual time.
    if (manual && !g_manual.load())
        g_manualTicks.store(std::chrono::steady_clock::now().time_since_epoch().count());
    // Published after the ticks, so a reader that sees manual mode also sees the seed.
    g_manual.store(manual, std::memory_order_release);
}

bool Clock::isManual() { return g_manual.load(); }

void Clock::setTime(time_point t) { g_manualTicks.store(t.time_since_epoch().count()); }

void Clock::advance(duration d) { g_manualTicks.fetch_add(d.count()); }

void Clock::advanceSeconds(double s)
{
    // The cast truncates toward zero, dropping fractions of a tick.
    advance(std::chrono::duration_cast<duration>(std::chrono::duration<double>(s)));
}

} // namespace mica
