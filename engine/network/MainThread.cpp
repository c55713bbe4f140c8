#include "network/MainThread.h"

#include "core/Director.h"
#include "core/Scheduler.h"

namespace mica::network {

Scheduler* mainThreadScheduler() { return Director::getInstance()->getScheduler(); }

void performInMainThread(const std::function<void()>& function)
{
    mainThreadScheduler()->performFunctionInMainThread(function);
}

} // namespace mica::network
