// A game asking for a scene change through a new transition on every frame (a game-over check
// that makes its scene at each ask), 600 asks at 960x640 while every transition asked stays held,
// as a script's boxes do until the collector reaches them: the resident memory and the heap in use
// above the first ask's, and how many asked scenes were shown.
//   ./mica_bench --benchmark_filter=BM_TransitionAskedEveryFrame
// Wanted: at most 150 MB of resident memory above the first ask's. Last measured: see
// docs/performance.md ("A scene change asked on every frame").
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchView.h"
#include "scene/Layer.h"
#include "scene/Scene.h"
#include "scene/Transition.h"
#include "scene/TransitionPageTurn.h"
#include "scene/TransitionProgress.h"

namespace {

std::size_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

mica::TransitionScene* makeTransition(int kind, float duration, mica::Scene* scene)
{
    switch (kind) {
    case 0:
        return mica::TransitionFade::create(duration, scene);
    case 1:
        return mica::TransitionCrossFade::create(duration, scene);
    case 2:
        return mica::TransitionTurnOffTiles::create(duration, scene);
    case 3:
        return mica::TransitionSlideInL::create(duration, scene);
    case 4:
        return mica::TransitionSplitCols::create(duration, scene);
    case 5:
        return mica::TransitionPageTurn::create(duration, scene, false);
    case 6:
        return mica::TransitionFadeTR::create(duration, scene);
    case 7:
        return mica::TransitionProgressRadialCCW::create(duration, scene);
    case 8:
        return mica::TransitionShrinkGrow::create(duration, scene);
    case 9:
        return mica::TransitionMoveInL::create(duration, scene);
    case 10:
        return mica::TransitionProgressHorizontal::create(duration, scene);
    default:
        return mica::TransitionFade::create(duration, scene, mica::Color3B::WHITE);
    }
}

// Arg: 0 fade, 1 cross-fade, 2 turn-off tiles, 3 slide, 4 split columns, 5 page turn, 6 fade tiles,
// 7 radial progress, 8 shrink-grow, 9 move-in, 10 bar progress, 11 fade through white.
void BM_TransitionAskedEveryFrame(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    constexpr int kAsks = 600;
    const int kind = static_cast<int>(state.range(0));
    director->runWithScene(mica::Scene::create());
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        director->mainLoop();
    }
    double residentMB = 0;
    double heapMB = 0;
    int shown = 0;
    for (auto _ : state) {
        std::vector<mica::TransitionScene*> held;
        std::size_t residentAtFirst = 0;
        std::size_t heapAtFirst = 0;
        std::size_t residentMost = 0;
        std::size_t heapMost = 0;
        shown = 0;
        for (int ask = 0; ask < kAsks; ++ask) {
            mica::Scene* over = mica::Scene::create();
            over->addChild(mica::LayerColor::create(mica::Color4B(0, 0, 255, 255)));
            over->setonEnterTransitionDidFinishCallback([&shown] { ++shown; });
            mica::TransitionScene* t = makeTransition(kind, 1.0f, over);
            t->retain();
            held.push_back(t);
            director->replaceScene(t);
            step.beforeFrame(director);
            director->mainLoop();
            if (ask == 0) {
                residentAtFirst = residentBytes();
                heapAtFirst = heapInUse();
            }
            residentMost = std::max(residentMost, residentBytes());
            heapMost = std::max(heapMost, heapInUse());
        }
        residentMB = static_cast<double>(residentMost - std::min(residentMost, residentAtFirst)) / (1 << 20);
        heapMB = static_cast<double>(heapMost - std::min(heapMost, heapAtFirst)) / (1 << 20);
        for (auto* t : held)
            t->release();
        director->replaceScene(mica::Scene::create());
        step.beforeFrame(director);
        director->mainLoop();
    }
    state.counters["resident_MB_above_first_ask"] = residentMB;
    state.counters["heap_MB_above_first_ask"] = heapMB;
    state.counters["scenes_shown"] = shown;
    director->getScheduler()->setTimeScale(1.0f);
    director->end();
    director->mainLoop();
}
BENCHMARK(BM_TransitionAskedEveryFrame)->DenseRange(0, 11)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
