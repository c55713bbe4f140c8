/*
 * Measures one scheduler tick under a fixed load: targets are registered once, outside the timed
 * loop, which then only advances the scheduler by 1/60 s.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/frame/Scheduler.h"

namespace {

class Ticker : public mica::Ref {
public:
    void update(float dt) { m_sum += dt; }
    void tick(float dt) { m_sum += dt; }
    float sum() const { return m_sum; }

private:
    float m_sum = 0.0f;
};

// One frame with 10k per-frame updates (spread over the three priority lists) and 10k interval
// timers of 10k other targets.
void BM_SchedulerFrame10kUpdates10kTimers(benchmark::State& state)
{
    constexpr int kCount = 10000;
    // Sized once, since the scheduler is given element addresses: neither vector may grow while it
    // is in use.
    std::vector<Ticker> updated(kCount);
    std::vector<Ticker> timed(kCount);
    auto* scheduler = new mica::Scheduler();
    for (int i = 0; i < kCount; ++i) {
        // i = 10 gives -4, i = 11 gives 2 and i = 12 gives 0; in total 1,000 negative, 1,000
        // positive and 8,000 zero.
        int priority = i % 10 == 0 ? -(i % 7) - 1 : i % 10 == 1 ? (i % 5) + 1 : 0;
        scheduler->scheduleUpdate(&updated[static_cast<size_t>(i)], priority, false);
        // Intervals run from 0 to 3 steps of 1/60 s, so the timers don't all share one period.
        scheduler->schedule(static_cast<mica::SEL_SCHEDULE>(&Ticker::tick), &timed[static_cast<size_t>(i)],
                            (i % 4) / 60.0f, false);
    }
    for (auto _ : state)
        scheduler->update(1.0f / 60.0f);
    benchmark::DoNotOptimize(updated.front().sum() + timed.front().sum());
    // Counts registered callbacks, two per index, not the timers that actually fired.
    state.SetItemsProcessed(state.iterations() * 2 * kCount);
    scheduler->release();
}
BENCHMARK(BM_SchedulerFrame10kUpdates10kTimers)->Unit(benchmark::kMicrosecond);

} // namespace
