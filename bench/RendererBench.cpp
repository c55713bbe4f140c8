#include <benchmark/benchmark.h>

#include <initializer_list>
#include <vector>

#include "BenchView.h"
#include "core/frame/Director.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"

namespace {

// One frame's queue work for 10k custom commands spread over three orders and ten groups: the
// queues are reused frame after frame, so the steady state allocates nothing.
void BM_RendererQueueSortAndWalk10k(benchmark::State& state)
{
    mica::Renderer renderer;
    renderer.initGLView();
    std::vector<mica::CustomCommand> commands(10000);
    long executed = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        commands[i].init(static_cast<float>(static_cast<int>(i % 7) - 3));
        commands[i].func = [&executed] { ++executed; };
    }
    std::vector<mica::GroupCommand*> groups;
    for (int g = 0; g < 10; ++g)
        groups.push_back(new mica::GroupCommand(renderer.getGroupCommandManager()));
    for (auto _ : state) {
        std::size_t next = 0;
        for (auto* group : groups) {
            renderer.addCommand(group);
            renderer.pushGroup(group->getRenderQueueID());
            for (int i = 0; i < 500; ++i)
                renderer.addCommand(&commands[next++]);
            renderer.popGroup();
        }
        while (next < commands.size())
            renderer.addCommand(&commands[next++]);
        renderer.render();
    }
    for (auto* group : groups)
        delete group;
    benchmark::DoNotOptimize(executed);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(commands.size()));
}
BENCHMARK(BM_RendererQueueSortAndWalk10k);

// Every clipping node, render texture and node grid re-initialises its group command each frame,
// which gives its queue id back and takes a free one: one frame's worth for N live groups. The
// cost per init stays the same from 250 to 4,000 groups (the free ids are a stack). Instructions:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*initGroups*'
//     ./mica_bench --benchmark_filter=BM_GroupCommandInit/4000 --benchmark_min_time=0
// and divide the collected instructions by N (one frame is measured).
[[gnu::noinline]] void initGroups(std::vector<mica::GroupCommand*>& groups)
{
    for (auto* group : groups)
        group->init(0);
    benchmark::ClobberMemory();
}

void BM_GroupCommandInit(benchmark::State& state)
{
    mica::Renderer renderer;
    std::vector<mica::GroupCommand*> groups;
    for (int64_t g = 0; g < state.range(0); ++g)
        groups.push_back(new mica::GroupCommand(renderer.getGroupCommandManager()));
    for (auto _ : state)
        initGroups(groups);
    for (auto* group : groups)
        delete group;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GroupCommandInit)->Arg(250)->Arg(4000);

// What the pass benchmarks draw with and into, held until their end: a 4 x 4 sprite and 16 x 16
// canvases.
mica::Sprite* heldBrush()
{
    auto* brush = mica::Sprite::create();
    brush->retain();
    brush->setTextureRect(mica::Rect(0, 0, 4, 4));
    return brush;
}

mica::RenderTexture* heldCanvas()
{
    auto* canvas = mica::RenderTexture::create(16, 16);
    canvas->retain();
    return canvas;
}

// Lets go of what a pass benchmark held, puts the time scale back and ends the Director with its
// last frame.
void endPasses(mica::Director* director, std::initializer_list<mica::Ref*> held)
{
    for (mica::Ref* ref : held)
        ref->release();
    director->getScheduler()->setTimeScale(1.0f);
    director->end();
    director->mainLoop();
}

// A render texture begun N times before its N ends (each pass draws one sprite), then the frame
// after: every pass costs the same at 1,000 as at 10,000, and the frame keeps no queue of them.
// Instructions:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*nestedPasses*'
//     ./mica_bench --benchmark_filter=BM_NestedRenderTexturePasses/10000 --benchmark_min_time=0
// and divide the collected instructions by N (one round is measured).
[[gnu::noinline]] void nestedPasses(mica::Director* director, mica::RenderTexture* canvas, mica::Node* brush, int64_t passes)
{
    for (int64_t i = 0; i < passes; ++i) {
        canvas->begin();
        brush->visit();
    }
    for (int64_t i = 0; i < passes; ++i)
        canvas->end();
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_NestedRenderTexturePasses(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    director->runWithScene(mica::Scene::create());
    auto* canvas = heldCanvas();
    auto* brush = heldBrush();
    mica::bench::FixedFrameStep step;
    // The first frames after the scene starts are skipped as having no time in them.
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        canvas->begin();
        brush->visit();
        canvas->end();
        director->mainLoop();
    }
    std::size_t queues = 0;
    for (auto _ : state) {
        step.beforeFrame(director);
        nestedPasses(director, canvas, brush, state.range(0));
        queues = director->getRenderer()->getRenderQueueCount();
    }
    state.counters["queues_after_frame"] = static_cast<double>(queues);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    endPasses(director, {brush, canvas});
}
BENCHMARK(BM_NestedRenderTexturePasses)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two layered canvases begun in turn N / 2 times each, then every pass of the first ended before
// those of the second: the passes close out of the order they opened.
[[gnu::noinline]] void interleavedPasses(mica::Director* director, mica::RenderTexture* first,
                                         mica::RenderTexture* second, mica::Node* brush, int64_t passes)
{
    for (int64_t i = 0; i < passes; ++i) {
        (i % 2 == 0 ? first : second)->begin();
        brush->visit();
    }
    for (int64_t i = 0; i < passes; ++i)
        (i < passes / 2 ? first : second)->end();
    director->mainLoop();
    benchmark::ClobberMemory();
}

void BM_InterleavedRenderTexturePassesEndedOutOfOrder(benchmark::State& state)
{
    mica::bench::BenchView setup;
    mica::Director* director = setup.start(state);
    if (!director)
        return;
    director->runWithScene(mica::Scene::create());
    auto* first = heldCanvas();
    auto* second = heldCanvas();
    auto* brush = heldBrush();
    mica::bench::FixedFrameStep step;
    for (int warmUp = 0; warmUp < 3; ++warmUp) {
        step.beforeFrame(director);
        interleavedPasses(director, first, second, brush, 2);
    }
    for (auto _ : state) {
        step.beforeFrame(director);
        interleavedPasses(director, first, second, brush, state.range(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    endPasses(director, {brush, second, first});
}
BENCHMARK(BM_InterleavedRenderTexturePassesEndedOutOfOrder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
