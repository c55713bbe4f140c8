// The thread test's main thread, without the Director: network results go to a bare Scheduler
// that the test steps itself.
#include <gtest/gtest.h>

#include "core/base/WorkerThreads.h"
#include "core/frame/Scheduler.h"
#include "network/MainThread.h"
#include "support/NetworkTestSupport.h"

namespace {
mica::Scheduler* scheduler()
{
    static mica::Scheduler* instance = new mica::Scheduler();
    return instance;
}

// The host's shutdown joins the request threads before main returns; this program has no host.
class JoinWorkersAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override { mica::WorkerThreads::stopAll(); }
};
const auto* const kJoinWorkers = ::testing::AddGlobalTestEnvironment(new JoinWorkersAtTheEnd());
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
