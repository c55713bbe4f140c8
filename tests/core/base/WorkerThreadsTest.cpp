#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/WorkerThreads.h"

namespace mica {
namespace {

class WorkerThreadsTest : public testing::Test {
protected:
    void SetUp() override
    {
        WorkerThreads::resetForTesting();
        m_sink = addLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override
    {
        removeLogSink(m_sink);
        WorkerThreads::resetForTesting();
    }

    std::vector<std::string> logged;

private:
    int m_sink = 0;
};

// A job still waiting when the engine shuts down hears of it, and stopAll returns only once it
// has ended: nothing runs after it.
TEST_F(WorkerThreadsTest, StopAllAsksAndJoinsEveryJob)
{
    std::mutex mutex;
    std::condition_variable started;
    int waiting = 0;
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(WorkerThreads::start("a waiting job", [&] {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                ++waiting;
            }
            started.notify_all();
            while (!WorkerThreads::stopRequested())
                std::this_thread::yield();
            ++ended;
        }));
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return waiting == 3; });
    }
    EXPECT_FALSE(WorkerThreads::stopRequested());
    EXPECT_GE(WorkerThreads::running(), 3);
    WorkerThreads::stopAll();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_TRUE(WorkerThreads::stopRequested());
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("3 jobs still running at shutdown, stopped and joined"), std::string::npos)
        << logged.back();
}

// A job that ended waits for the next frame's join, not for the next start.
TEST_F(WorkerThreadsTest, JoinFinishedJoinsEndedJobsOnly)
{
    // Shared: a failed assertion leaves the job to the tear-down's stopAll.
    auto release = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(WorkerThreads::start("a held job", [release] {
        while (!release->load() && !WorkerThreads::stopRequested())
            std::this_thread::yield();
    }));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WorkerThreads::start("a short job", [] {}));
    // A start joins what ended before it; the last short job waits for the frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (WorkerThreads::running() - WorkerThreads::awaitingJoin() > 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    EXPECT_GE(WorkerThreads::awaitingJoin(), 1) << "nothing joins before the frame asks";
    EXPECT_EQ(WorkerThreads::running(), 1 + WorkerThreads::awaitingJoin());
    WorkerThreads::joinFinished();
    EXPECT_EQ(WorkerThreads::running(), 1);
    EXPECT_EQ(WorkerThreads::awaitingJoin(), 0);

    release->store(true);
    while (WorkerThreads::awaitingJoin() < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    WorkerThreads::joinFinished();
    EXPECT_EQ(WorkerThreads::running(), 0);
    EXPECT_EQ(WorkerThreads::awaitingJoin(), 0);
}

// After the shutdown nothing starts: the caller hears so and reports its own failure.
TEST_F(WorkerThreadsTest, NothingStartsAfterTheShutdown)
{
    WorkerThreads::stopAll();
    bool ran = false;
    EXPECT_FALSE(WorkerThreads::start("a late request", [&] { ran = true; }));
    EXPECT_FALSE(ran);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("the engine is shut down, a late request not started"), std::string::npos)
        << logged.back();
}

} // namespace
} // namespace mica
