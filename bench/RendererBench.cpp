#include <benchmark/benchmark.h>

#include <vector>

#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"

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

} // namespace
