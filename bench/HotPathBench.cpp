// Operations that a frame may repeat many times, at counts from 1k to 20k: the time per item
// should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// A game storing a burst of values at once (a level's tiles, an import), flushing it to the writer,
// then storing ten values a frame for a second of frames at 60 a second: the time of those later set
// calls, summed over the second (the frames' sleeps not counted), and the longest frame's. They
// must not follow the burst's size while the writer takes and writes it.
void BM_PreferenceStoreSetsAfterABurst(benchmark::State& state)
{
    const auto burst = static_cast<int>(state.range(0));
    constexpr int kFrames = 60;
    constexpr int kSetsPerFrame = 10;
    std::string folder = (std::filesystem::temp_directory_path() / "mica-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    double longestFrame = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string file = folder + "/UserDefault" + std::to_string(++run) + ".json";
        double setSeconds = 0;
        {
            PreferenceStore store(file);
            for (int i = 0; i < burst; ++i)
                store.setDouble("tile" + std::to_string(i), i);
            store.requestWrite();
            for (int frame = 0; frame < kFrames; ++frame) {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kSetsPerFrame; ++i)
                    store.setDouble("score" + std::to_string(i), frame);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                setSeconds += took.count();
                longestFrame = std::max(longestFrame, took.count());
                std::this_thread::sleep_for(std::chrono::microseconds(16667));
            }
        }
        std::filesystem::remove(file);
        state.SetIterationTime(setSeconds);
    }
    std::filesystem::remove_all(folder);
    state.counters["longest_frame_ms"] = longestFrame * 1000.0;
}
BENCHMARK(BM_PreferenceStoreSetsAfterABurst)
    ->Arg(80)
    ->Arg(40000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
