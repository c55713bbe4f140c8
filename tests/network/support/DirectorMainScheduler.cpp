/*
 * Lets the test pump drive the Scheduler that network::mainThreadScheduler() returns.
 */
#include "NetworkTestSupport.h"

#include "network/MainThread.h"

namespace mica::test {

Scheduler* networkMainScheduler() { return network::mainThreadScheduler(); }

} // namespace mica::test
