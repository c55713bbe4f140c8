// Operations that a frame may repeat many times, at counts from 1k to 20k: the time per item
// should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerCustom.h"
#include "core/files/PreferenceStore.h"
#include "scene/Node.h"

namespace {

using namespace mica;

#define MICA_COUNTS ->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)

// Removing every child of a node, newest first.
void BM_NodeRemoveChildNewestFirst(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    Node* parent = Node::create();
    parent->retain();
    std::vector<Node*> children;
    for (auto _ : state) {
        state.PauseTiming();
        children.clear();
        for (int i = 0; i < count; ++i) {
            Node* child = Node::create();
            parent->addChild(child);
            children.push_back(child);
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        state.ResumeTiming();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            parent->removeChild(*it, true);
    }
    parent->release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_NodeRemoveChildNewestFirst) MICA_COUNTS;

// Adding count listeners of one id, then removing them again, outside any dispatch.
void BM_EventListenerAddRemove(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    EventDispatcher dispatcher;
    dispatcher.setEnabled(true);
    std::vector<EventListenerCustom*> listeners;
    for (int i = 0; i < count; ++i) {
        auto* listener = EventListenerCustom::create("bench", [](EventCustom*) {});
        listener->retain();
        listeners.push_back(listener);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    int priority = 1;
    for (auto _ : state) {
        for (auto* listener : listeners)
            dispatcher.addEventListenerWithFixedPriority(listener, priority++);
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
            dispatcher.removeEventListener(*it);
    }
    for (auto* listener : listeners)
        listener->release();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EventListenerAddRemove) MICA_COUNTS;

class Plain : public Ref {};

// One frame's autoreleases and the pool's clear.
void BM_AutoreleasePoolClear(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    auto* pool = PoolManager::getInstance()->getCurrentPool();
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            (new Plain)->autorelease();
        pool->clear();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AutoreleasePoolClear) MICA_COUNTS;

// A game storing values every frame: count sets over 100 keys of a store with a file.
void BM_PreferenceStoreSets(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    std::string folder = (std::filesystem::temp_directory_path() / "mica-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        PreferenceStore store(folder + "/UserDefault.json");
        for (auto _ : state) {
            for (int i = 0; i < count; ++i)
                store.setDouble("score" + std::to_string(i % 100), i);
        }
    }
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PreferenceStoreSets) MICA_COUNTS;

// One changed value written into a store of about 1 MB: the writer's cost per write, the file
// unchanged since its last write (the case of a game alone on its folder).
void BM_PreferenceStoreWriteOneMegabyte(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "mica-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        PreferenceStore store(folder + "/UserDefault.json");
        for (int i = 0; i < 10000; ++i)
            store.setString("level" + std::to_string(i), std::string(90, 'x'));
        store.synchronize();
        int frame = 0;
        for (auto _ : state) {
            store.setDouble("frame", ++frame);
            store.synchronize();
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PreferenceStoreWriteOneMegabyte)->Unit(benchmark::kMillisecond);

// A game storing a value each frame while a 10 MB store is written back to back: the time of one
// set, which must not follow the writes.
void BM_PreferenceStoreSetDuringWrites(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "mica-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        PreferenceStore store(folder + "/UserDefault.json");
        for (int i = 0; i < 100000; ++i)
            store.setString("level" + std::to_string(i), std::string(90, 'x'));
        std::atomic<bool> done{false};
        std::thread writer([&] {
            while (!done)
                store.synchronize();
        });
        int frame = 0;
        for (auto _ : state)
            store.setDouble("frame", ++frame);
        done = true;
        writer.join();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PreferenceStoreSetDuringWrites)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace
