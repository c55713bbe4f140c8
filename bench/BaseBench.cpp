/*
 * Measures creating 10,000 small reference-counted objects, handing each to the current
 * autorelease pool and then clearing that pool, which is part of the timed work.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"

namespace {

class Plain : public mica::Ref {};

void BM_AutoreleaseCycle10k(benchmark::State& state)
{
    auto* pool = mica::PoolManager::getInstance()->getCurrentPool();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i)
            (new Plain)->autorelease();
        pool->clear();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AutoreleaseCycle10k);

} // namespace
