#include "core/Director.h"
#include "core/Scheduler.h"
#include "network/CurlSupport.h"

namespace mica::network {

void performInMainThread(const std::function<void()>& function)
{
    Director::getInstance()->getScheduler()->performFunctionInMainThread(function);
}

} // namespace mica::network
