// The thread test's main thread, without the Director: network results go to a bare Scheduler
// that the test steps itself.
#include "core/frame/Scheduler.h"
#include "network/MainThread.h"
#include "support/NetworkTestSupport.h"

namespace {
mica::Scheduler* scheduler()
{
    static mica::Scheduler* instance = new mica::Scheduler();
    return instance;
}
} // namespace

namespace mica::network {
Scheduler* mainThreadScheduler() { return scheduler(); }
Scheduler* existingMainThreadScheduler() { return scheduler(); }
bool performInMainThread(const std::function<void()>& function)
{
    scheduler()->performFunctionInMainThread(function);
    return true;
}
} // namespace mica::network

namespace mica::test {
Scheduler* networkMainScheduler() { return scheduler(); }
} // namespace mica::test
