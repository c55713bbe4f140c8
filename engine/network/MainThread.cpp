#include "network/MainThread.h"

#include <atomic>

#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"

namespace mica::network {

namespace {
// Recorded on the main thread each time a network class starts work there: worker threads must
// not ask for the Director, whose first creation is not thread-safe (a worker could see it before
// its Scheduler exists, or create it off the main thread).
std::atomic<Scheduler*> s_mainScheduler{nullptr};
} // namespace

Scheduler* mainThreadScheduler()
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    s_mainScheduler.store(scheduler, std::memory_order_release);
    return scheduler;
}

void performInMainThread(const std::function<void()>& function)
{
    Scheduler* scheduler = s_mainScheduler.load(std::memory_order_acquire);
    if (scheduler == nullptr)
        scheduler = mainThreadScheduler();
    scheduler->performFunctionInMainThread(function);
}

} // namespace mica::network
