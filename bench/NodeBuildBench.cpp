// Building wide trees: N children added to one parent that cascades its colour and opacity, as the
// layout readers and widgets set up every node. Adding a child should cost the same however many
// children the parent already has.
//
// Instructions per added child, with callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*addAllMeasured*'
//     ./mica_bench --benchmark_filter='^BM_AddChildrenCascading/10000$' --benchmark_min_time=0
// (one benchmark per run, one iteration) and divide the collected instructions by the children.
#include <benchmark/benchmark.h>

#include <vector>

#include "RunningScene.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"

namespace {

using namespace mica;

// Kept out of line so that callgrind can collect these calls alone.
__attribute__((noinline)) void addAllMeasuredChildren(Node* parent, const std::vector<Node*>& children)
{
    for (Node* child : children)
        parent->addChild(child);
}

void BM_AddChildrenCascading(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Node* parent = Node::create();
        parent->setColor(Color3B(200, 180, 160));
        parent->setOpacity(200);
        parent->setCascadeColorEnabled(true);
        parent->setCascadeOpacityEnabled(true);
        bench.scene->addChild(parent);
        std::vector<Node*> children;
        children.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            children.push_back(Node::create());
        state.ResumeTiming();
        addAllMeasuredChildren(parent, children);
        state.PauseTiming();
        parent->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddChildrenCascading)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
