// Removal in the orders that once searched a list from its far end or shifted the rest of it:
// children removed oldest first or in a shuffled order, children removed by tag oldest first,
// touch listeners removed newest first once a touch has sorted them (the newest node is offered
// first), custom listeners removed oldest first or shuffled, and a layer of listening nodes torn
// down before any touch. The cost per item should not grow with the number of items.
//
// Instructions per item, with callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*removeAllMeasured*'
//     ./mica_bench --benchmark_filter='^BM_RemoveChildShuffled/50000$' --benchmark_min_time=0
// (one benchmark per run, one iteration) and divide the collected instructions by the items. Last
// measured at 1k / 10k / 50k: children oldest first or shuffled 531 at every count, by tag 579;
// touch listeners 980 / 1,171 / 1,168; custom listeners oldest first or shuffled 390-396; the
// layer 2,875 / 3,371 / 3,399.
//
// Rows of a list view against the same rows of a plain layout (BM_RemoveRow/count/container/
// order/road): container 0 a layout, 1 a list view; order 0 the front row each time, 1 the back
// one, 2 the middle one, 3 the rows in a shuffled order (roads 0 to 2; road 0 then looks the
// row's index up with getIndex first); road 0 by index (the list's removeItem; a layout's row by item),
// 1 by item (removeChild), 2 the row's own removeFromParent, 3 (a list only) by index with the
// count read from getItems() before each removal. A layout's rows are removed in the order the
// game holds them, without reading its children in between. A list's row should cost about what
// a layout's child does, at any count; figures in docs/performance.md.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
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
#include "widgets/Layout.h"
#include "widgets/ListView.h"

namespace {

using namespace mica;


Node* addListeningNode(EventDispatcher* dispatcher, Node* parent)
{
    Node* node = Node::create();
    parent->addChild(node);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) { return false; };
    dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    return node;
}

// Kept out of line so that callgrind can collect these calls alone.
__attribute__((noinline)) void removeAllMeasuredChildren(Node* parent, const std::vector<Node*>& children)
{
    for (Node* child : children)
        parent->removeChild(child);
}

__attribute__((noinline)) void removeAllMeasuredByTag(Node* parent, int count)
{
    for (int tag = 0; tag < count; ++tag)
        parent->removeChildByTag(tag);
}

__attribute__((noinline)) void removeAllMeasuredListeners(EventDispatcher* dispatcher,
                                                          const std::vector<EventListener*>& listeners)
{
    for (EventListener* listener : listeners)
        dispatcher->removeEventListener(listener);
}

__attribute__((noinline)) void removeAllMeasuredLayer(Node* layer)
{
    layer->removeFromParent();
}

void BM_RemoveChildOldestFirst(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Node* parent = Node::create();
        bench.scene->addChild(parent);
        std::vector<Node*> children;
        children.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            children.push_back(Node::create());
            parent->addChild(children.back());
        }
        state.ResumeTiming();
        removeAllMeasuredChildren(parent, children);
        state.PauseTiming();
        parent->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveChildOldestFirst)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Children tagged in the order they were added, removed by tag in that order: each search starts
// behind the holes the earlier removals left.
void BM_RemoveChildByTagOldestFirst(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Node* parent = Node::create();
        bench.scene->addChild(parent);
        for (int i = 0; i < count; ++i)
            parent->addChild(Node::create(), 0, i);
        state.ResumeTiming();
        removeAllMeasuredByTag(parent, count);
        state.PauseTiming();
        parent->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveChildByTagOldestFirst)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

template <typename T>
void shuffleItems(std::vector<T>& items)
{
    std::mt19937 random(7);
    std::shuffle(items.begin(), items.end(), random);
}

void BM_RemoveChildShuffled(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Node* parent = Node::create();
        bench.scene->addChild(parent);
        std::vector<Node*> children;
        children.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            children.push_back(Node::create());
            parent->addChild(children.back());
        }
        shuffleItems(children);
        state.ResumeTiming();
        removeAllMeasuredChildren(parent, children);
        state.PauseTiming();
        parent->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveChildShuffled)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_RemoveTouchListenersAgainstSortedOrder(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    Touch touch;
    touch.setTouchInfo(0, 10, 10);
    EventTouch event;
    event.setEventCode(EventTouch::EventCode::BEGAN);
    event.setTouches({&touch});
    for (auto _ : state) {
        state.PauseTiming();
        Node* layer = Node::create();
        bench.scene->addChild(layer);
        std::vector<EventListener*> listeners;
        listeners.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* listener = EventListenerTouchOneByOne::create();
            listener->onTouchBegan = [](Touch*, Event*) { return false; };
            Node* node = Node::create();
            layer->addChild(node);
            bench.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
            listeners.push_back(listener);
        }
        // The touch sorts them: the newest node first.
        bench.dispatcher->dispatchEvent(&event);
        std::vector<EventListener*> newestFirst(listeners.rbegin(), listeners.rend());
        state.ResumeTiming();
        removeAllMeasuredListeners(bench.dispatcher, newestFirst);
        state.PauseTiming();
        layer->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveTouchListenersAgainstSortedOrder)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

// Adds count custom listeners, then measures removing them all, in added order or shuffled.
void removeCustomListeners(benchmark::State& state, bool shuffled)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<EventListener*> listeners;
        listeners.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            listeners.push_back(bench.dispatcher->addCustomEventListener("bench_removal", [](EventCustom*) {}));
        if (shuffled)
            shuffleItems(listeners);
        state.ResumeTiming();
        removeAllMeasuredListeners(bench.dispatcher, listeners);
        state.PauseTiming();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RemoveCustomListenersOldestFirst(benchmark::State& state) { removeCustomListeners(state, false); }
BENCHMARK(BM_RemoveCustomListenersOldestFirst)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_RemoveCustomListenersShuffled(benchmark::State& state) { removeCustomListeners(state, true); }
BENCHMARK(BM_RemoveCustomListenersShuffled)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_RemoveListeningLayerBeforeAnyTouch(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Node* layer = Node::create();
        bench.scene->addChild(layer);
        for (int i = 0; i < count; ++i)
            addListeningNode(bench.dispatcher, layer);
        // Only the scene holds the layer and only the layer its nodes: removing it frees them all.
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
        removeAllMeasuredLayer(layer);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveListeningLayerBeforeAnyTouch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The row a game takes at each step of one order: the front one, the back one or the middle one
// of those left. Worked out before the measure, as a game knows its own rows.
std::vector<Node*> rowsInRemovalOrder(std::vector<Node*> rows, int order)
{
    std::vector<Node*> sequence;
    sequence.reserve(rows.size());
    if (order == 0) {
        sequence = rows;
    } else if (order == 1) {
        sequence.assign(rows.rbegin(), rows.rend());
    } else if (order == 3) {
        sequence = rows;
        shuffleItems(sequence);
    } else {
        for (ssize_t count = static_cast<ssize_t>(rows.size()); count > 0; --count) {
            sequence.push_back(rows[static_cast<size_t>(count / 2)]);
            rows.erase(rows.begin() + count / 2);
        }
    }
    return sequence;
}

// Kept out of line so that callgrind can collect these calls alone. A layout's rows are removed in
// the order the game knows them by (no read of the children between removals, which would close
// the holes each time); a list's by the list's own index, as a game empties one.
__attribute__((noinline)) void removeAllMeasuredRows(mica::ui::Layout* container, bool list, int order, int road,
                                                     const std::vector<Node*>& sequence)
{
    // The rows a game holds, in its own order: the same calls on either container.
    if (!list || order == 3) {
        for (Node* row : sequence) {
            // A swiped row of an inbox: the list's index of the row, then removeItem.
            if (list && road == 0)
                static_cast<mica::ui::ListView*>(container)->removeItem(
                    static_cast<mica::ui::ListView*>(container)->getIndex(static_cast<mica::ui::Widget*>(row)));
            else if (road == 2)
                row->removeFromParent();
            else
                container->removeChild(row);
        }
        return;
    }
    auto* asList = static_cast<mica::ui::ListView*>(container);
    // Road 3: by index, the count read from the list's items each time.
    for (ssize_t left = asList->getItems().size();; --left) {
        const ssize_t count = road == 3 ? asList->getItems().size() : left;
        if (count == 0)
            return;
        const ssize_t index = order == 0 ? 0 : order == 1 ? count - 1 : count / 2;
        Node* row = asList->getItem(index);
        if (road == 0 || road == 3)
            asList->removeItem(index);
        else if (road == 2)
            row->removeFromParent();
        else
            container->removeChild(row);
    }
}

void BM_RemoveRow(benchmark::State& state)
{
    bench::RunningScene bench;
    const int count = static_cast<int>(state.range(0));
    const bool list = state.range(1) == 1;
    const int order = static_cast<int>(state.range(2));
    const int road = static_cast<int>(state.range(3));
    for (auto _ : state) {
        state.PauseTiming();
        ui::Layout* container = list ? ui::ListView::create() : ui::Layout::create();
        container->setContentSize(Size(200, 300));
        bench.scene->addChild(container);
        std::vector<Node*> rows;
        rows.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            ui::Widget* row = ui::Widget::create();
            row->ignoreContentAdaptWithSize(false);
            row->setContentSize(Size(100, 50));
            if (list)
                static_cast<ui::ListView*>(container)->pushBackCustomItem(row);
            else
                container->addChild(row);
            rows.push_back(row);
        }
        container->doLayout();
        const std::vector<Node*> sequence =
            list && order != 3 ? std::vector<Node*>() : rowsInRemovalOrder(rows, order);
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
        removeAllMeasuredRows(container, list, order, road, sequence);
        state.PauseTiming();
        container->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RemoveRow)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRow)->ArgsProduct({{10000, 100000}, {0, 1}, {3}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

} // namespace
