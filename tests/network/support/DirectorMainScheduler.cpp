#include "NetworkTestSupport.h"

#include "core/Director.h"

namespace mica::test {

Scheduler* networkMainScheduler() { return Director::getInstance()->getScheduler(); }

} // namespace mica::test
