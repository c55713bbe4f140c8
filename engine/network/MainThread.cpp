#include "network/MainThread.h"

#include "core/frame/Director.h"
#include "core/frame/ProcessExit.h"
#include "core/frame/Scheduler.h"

namespace mica::network {

Scheduler* mainThreadScheduler()
{
    Director* director = Director::getInstance();
    Scheduler* scheduler = director ? director->getScheduler() : nullptr;
    if (scheduler)
        setMainThreadScheduler(scheduler);
    return scheduler;
}

Scheduler* existingMainThreadScheduler() { return getMainThreadScheduler(); }

bool performInMainThread(const std::function<void()>& function)
{
    // Workers never keep a Scheduler pointer of their own: the one posted to may be gone.
    return performInMainThreadIfAlive(function);
}

} // namespace mica::network
