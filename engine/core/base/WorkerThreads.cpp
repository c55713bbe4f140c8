#include "core/base/WorkerThreads.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/Log.h"

namespace mica {
namespace {

struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct Workers {
    std::mutex mutex;
    std::list<Worker> list;
    bool stopped{false};
};

// Never destroyed: a static destructor must not meet a thread that still runs.
Workers& workers()
{
    static auto* instance = new Workers();
    return *instance;
}

std::atomic<bool> g_stopRequested{false};
// Workers whose job ended and that nobody joined yet: the frame's test of whether to look.
std::atomic<int> g_awaitingJoin{0};

/// Joins the workers that finished; the caller holds the mutex.
void reapFinished(Workers& all)
{
    for (auto it = all.list.begin(); it != all.list.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = all.list.erase(it);
            g_awaitingJoin.fetch_sub(1);
        } else {
            ++it;
        }
    }
}

} // namespace

bool WorkerThreads::start(const char* what, std::function<void()> job)
{
    Workers& all = workers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    if (all.stopped) {
        log("WorkerThreads: the engine is shut down, %s not started", what);
        return false;
    }
    reapFinished(all);
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        all.list.push_back({std::thread([job = std::move(job), done] {
                                job();
                                done->store(true);
                                g_awaitingJoin.fetch_add(1);
                            }),
                            done});
    } catch (const std::system_error& error) {
        log("WorkerThreads: cannot start a thread for %s: %s", what, error.what());
        return false;
    }
    return true;
}

bool WorkerThreads::stopRequested() { return g_stopRequested.load(); }

void WorkerThreads::stopAll()
{
    Workers& all = workers();
    std::list<Worker> joining;
    int unfinished = 0;
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.stopped = true;
        // Counted before they are asked: the jobs still under way at the shutdown.
        for (const Worker& worker : all.list)
            unfinished += worker.done->load() ? 0 : 1;
        g_stopRequested.store(true);
        joining.swap(all.list);
    }
    // Outside the lock: a job may still ask whether to stop, or (refused) to start another.
    for (Worker& worker : joining)
        worker.thread.join();
    // Each joined worker counted itself as it ended; the join waited for that.
    for (const Worker& worker : joining)
        g_awaitingJoin.fetch_sub(worker.done->load() ? 1 : 0);
    if (unfinished > 0)
        log("WorkerThreads: %d job%s still running at shutdown, stopped and joined", unfinished,
            unfinished == 1 ? "" : "s");
}

void WorkerThreads::joinFinished()
{
    if (g_awaitingJoin.load() == 0)
        return;
    Workers& all = workers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    reapFinished(all);
}

int WorkerThreads::running()
{
    Workers& all = workers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return static_cast<int>(all.list.size());
}

int WorkerThreads::awaitingJoin() { return g_awaitingJoin.load(); }

void WorkerThreads::resetForTesting()
{
    stopAll();
    Workers& all = workers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.stopped = false;
    g_stopRequested.store(false);
}

} // namespace mica
