#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mica::experimental {

/**
 * @brief The decode workers of the newer audio engine: six to start with, one more whenever a task
 * arrives while all are busy; the pool never shrinks. Tasks run outside the lock.
 */
class AudioEngineThreadPool {
public:
    explicit AudioEngineThreadPool(int workers = 6);
    ~AudioEngineThreadPool();
    AudioEngineThreadPool(const AudioEngineThreadPool&) = delete;
    AudioEngineThreadPool& operator=(const AudioEngineThreadPool&) = delete;

    void addTask(const std::function<void()>& task);
    /// Stops and joins every worker; running tasks finish, tasks no worker took are dropped.
    void destroy();
    int workerCount();

private:
    void threadFunc(int index);

    bool m_running{true};
    std::vector<std::thread> m_workers;
    std::vector<std::function<void()>> m_taskSlots;
    std::vector<bool> m_busy;
    std::mutex m_taskMutex;
    std::condition_variable m_taskCondition;
};

} // namespace mica::experimental
