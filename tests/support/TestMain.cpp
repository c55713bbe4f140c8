// Test main shared by every suite: the autorelease pool exists for the whole run and is drained
// after each test, as the frame loop would, so objects autoreleased by one test never leak into
// the next. The settings are read once before any test, so that what their reading logs (a missing
// file) lands in no test's log capture.
#include <gtest/gtest.h>

#include "core/base/Clock.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"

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

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    mica::Settings::getInstance();
    testing::UnitTest::GetInstance()->listeners().Append(new PoolDrainer);
    return RUN_ALL_TESTS();
}
