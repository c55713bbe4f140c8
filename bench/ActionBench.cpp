#include <benchmark/benchmark.h>

#include "actions/ActionManager.h"
#include "actions/MoveBy.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "scene/Node.h"

namespace {

// One frame of the action manager with 10k nodes, each moved by its own MoveBy that never ends
// within the run: progress, stacking read-back and setPosition for every action.
void BM_ActionManagerStep10kMoveBy(benchmark::State& state)
{
    constexpr int kCount = 10000;
    auto* manager = new mica::ActionManager();
    for (int i = 0; i < kCount; ++i) {
        mica::Node* node = mica::Node::create();
        node->setPosition(static_cast<float>(i % 100), static_cast<float>(i / 100));
        manager->addAction(mica::MoveBy::create(1e6f, mica::Vec2(1000, 500)), node, false);
    }
    // The manager now holds every node and action alone.
    mica::PoolManager::getInstance()->getCurrentPool()->clear();

    for (auto _ : state)
        manager->update(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * kCount);
    manager->release();
    mica::Director::getInstance()->purgeDirector();
}
BENCHMARK(BM_ActionManagerStep10kMoveBy)->Unit(benchmark::kMicrosecond);

} // namespace
