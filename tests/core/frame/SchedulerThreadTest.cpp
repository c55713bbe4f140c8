// Also built on its own under ThreadSanitizer (see tests/CMakeLists.txt): keep it free of the
// shared test support library, which pulls in the whole engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/frame/Scheduler.h"

namespace mica {
namespace {

TEST(SchedulerThreadTest, FunctionsQueuedFromFourThreadsRunOnTheMainThreadInQueueOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    auto* scheduler = new Scheduler();
    const std::thread::id mainThread = std::this_thread::get_id();

    // Written only by the queued functions, that is on the main thread: no lock of its own.
    std::vector<std::vector<int>> ran(kThreads);
    int offMainThread = 0;
    std::atomic<bool> go{false};
    std::atomic<int> finishedThreads{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                scheduler->performFunctionInMainThread([&, t, i] {
                    if (std::this_thread::get_id() != mainThread)
                        ++offMainThread;
                    ran[t].push_back(i);
                });
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            finishedThreads.fetch_add(1);
        });
    }

    go.store(true);
    // Frames run while the workers queue; one more frame after they finished drains the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool lastFrame = false;
    while (!lastFrame && std::chrono::steady_clock::now() < deadline) {
        lastFrame = finishedThreads.load() == kThreads;
        scheduler->update(1.0f / 60.0f);
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(offMainThread, 0);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(ran[t].size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(ran[t][static_cast<size_t>(i)], i);
    }
    scheduler->release();
}

} // namespace
} // namespace mica
