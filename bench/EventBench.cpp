#include <benchmark/benchmark.h>

#include <vector>

#include "RunningScene.h"
#include "core/base/PoolManager.h"
#include "core/event/EventCustom.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace {

using namespace mica;


void BM_TouchDispatchToSceneGraphListeners(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    long began = 0;
    for (int i = 0; i < count; ++i) {
        Node* node = Node::create();
        // A few layers of local Z, as a real scene has.
        bench.scene->addChild(node, i % 5 - 2);
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [&began](Touch*, Event*) {
            ++began;
            return false;
        };
        bench.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    }
    Touch touch;
    touch.setTouchInfo(0, 10, 10);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});

    for (auto _ : state)
        bench.dispatcher->dispatchEvent(&event);
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(began);
}
BENCHMARK(BM_TouchDispatchToSceneGraphListeners)->Arg(1000);

// The same, with the order invalidated before every touch (a node moved in Z each frame).
void BM_TouchDispatchAfterResort(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    Node* moving = nullptr;
    for (int i = 0; i < count; ++i) {
        Node* node = Node::create();
        bench.scene->addChild(node);
        moving = node;
        auto* listener = EventListenerTouchOneByOne::create();
        listener->onTouchBegan = [](Touch*, Event*) { return false; };
        bench.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    }
    Touch touch;
    touch.setTouchInfo(0, 10, 10);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});

    float z = 0;
    for (auto _ : state) {
        moving->setGlobalZOrder(z = (z == 0 ? 1.0f : 0.0f));
        bench.dispatcher->dispatchEvent(&event);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TouchDispatchAfterResort)->Arg(1000);

void BM_CustomEventToFixedListeners(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    long calls = 0;
    for (int i = 0; i < count; ++i)
        bench.dispatcher->addCustomEventListener("bench_event", [&calls](EventCustom*) { ++calls; });

    for (auto _ : state)
        bench.dispatcher->dispatchCustomEvent("bench_event");
    state.SetItemsProcessed(state.iterations() * count);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_CustomEventToFixedListeners)->Arg(100);

} // namespace
