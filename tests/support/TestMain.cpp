// Test main shared by every suite: the autorelease pool exists for the whole run and is drained
// after each test, as the frame loop would, so objects autoreleased by one test never leak into
// the next.
#include <gtest/gtest.h>

#include "core/base/Clock.h"
#include "core/base/PoolManager.h"

namespace {

class PoolDrainer : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { mica::PoolManager::getInstance(); }
    void OnTestEnd(const testing::TestInfo&) override
    {
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        mica::Clock::setManual(false);
    }
};

} // namespace

// GCC 12's LeakSanitizer tracks the dynamic TLS of libraries loaded at run time (Mesa's driver)
// through __tls_get_addr and can, depending on the process's layout, keep a stale record that its
// exit-time scan reads and crashes on. The test programs do without that tracking; options given
// in ASAN_OPTIONS still apply on top.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new PoolDrainer);
    return RUN_ALL_TESTS();
}
