/*
 * Gives each task to one particular worker: worker i sleeps until slot i is filled or the pool
 * stops, and a task goes to the first index whose slot is empty and whose worker is idle. If there
 * is none, the slots, busy flags and threads grow together by one, so an index means the same in
 * all three. One mutex guards them, and is released while a task runs.
 */
#include "audio/linux/AudioEngineThreadPool.h"

namespace mica::experimental {

AudioEngineThreadPool::AudioEngineThreadPool(int workers)
{
    // New threads block on this lock until the loop is done, so none reads the slots while they
    // may still be reallocated.
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_workers.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        m_taskSlots.emplace_back();
        m_busy.push_back(false);
        m_workers.emplace_back(&AudioEngineThreadPool::threadFunc, this, i);
    }
}

AudioEngineThreadPool::~AudioEngineThreadPool() { destroy(); }

void AudioEngineThreadPool::addTask(const std::function<void()>& task)
{
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        if (!m_running)
            return;
        bool placed = false;
        for (std::size_t i = 0; i < m_taskSlots.size(); ++i) {
            // A slot is free only when its worker has finished the task it took from it.
            if (!m_taskSlots[i] && !m_busy[i]) {
                m_taskSlots[i] = task;
                placed = true;
                break;
            }
        }
        // The slot and flag must exist before their thread. With six busy workers, the task lands
        // in slot 6 and the new thread gets index 6.
        if (!placed) {
            m_taskSlots.push_back(task);
            m_busy.push_back(false);
            m_workers.emplace_back(&AudioEngineThreadPool::threadFunc, this, static_cast<int>(m_workers.size()));
        }
    }
    // All workers share one condition, so a single wake-up could reach a worker whose own slot is
    // empty.
    m_taskCondition.notify_all();
}

void AudioEngineThreadPool::threadFunc(int index)
{
    const std::size_t i = static_cast<std::size_t>(index);
    std::unique_lock<std::mutex> lock(m_taskMutex);
    while (true) {
        m_taskCondition.wait(lock, [&] { return !m_running || static_cast<bool>(m_taskSlots[i]); });
        if (!m_running)
            return;
        std::function<void()> task = std::move(m_taskSlots[i]);
        m_taskSlots[i] = nullptr;
        m_busy[i] = true;
        lock.unlock();
        task();
        // Drops what the task captured before the lock is taken again, so those destructors run
        // outside it.
        task = nullptr;
        lock.lock();
        m_busy[i] = false;
    }
}

int AudioEngineThreadPool::workerCount()
{
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return static_cast<int>(m_workers.size());
}

void AudioEngineThreadPool::destroy()
{
    // Joining happens on a local list with the lock released, because a worker needs the lock to
    // finish its loop. A second call finds no threads to join.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_running = false;
        workers.swap(m_workers);
    }
    m_taskCondition.notify_all();
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
    std::lock_guard<std::mutex> lock(m_taskMutex);
    for (auto& slot : m_taskSlots)
        slot = nullptr;
}

} // namespace mica::experimental
