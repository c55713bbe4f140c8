/*
 * Checks how a requested animation interval in seconds becomes a number of 60 Hz refreshes, and
 * that ticking fires a frame on just those refreshes. The tests call tick by hand, one call per
 * refresh, so counts are exact without waiting; only the last one measures real time. The driver
 * and the Director are shared singletons, so the fixture replaces the first before each test and
 * purges the second afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/base/Clock.h"
#include "core/frame/Director.h"
#include "core/frame/DisplayLinkDirector.h"
#include "platform/linux/Application.h"
#include "platform/linux/FrameDriver.h"
#include "scene/Scene.h"

namespace mica {
namespace {

class FrameDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        FrameDriver::destroyInstance();
        driver = FrameDriver::getInstance();
    }
    void TearDown() override
    {
        FrameDriver::destroyInstance();
        Director* director = Director::getInstance();
        // The end call only asks for the purge, which the following mainLoop call carries out, so
        // their order matters.
        director->end();
        director->mainLoop();
    }
    FrameDriver* driver = nullptr;
};

TEST_F(FrameDriverTest, FrameIntervalIsTheAnimationIntervalInRefreshes)
{
    struct Case {
        double seconds;
        int interval;
    };
    // Seconds times 60, rounded down and held to at least 1: 0.025 gives 1.5 and so 1, 0.25 gives
    // 15, and 0.001, zero and negative values end at 1.
    const Case cases[] = {{0.025, 1}, {0.25, 15}, {1.0 / 60, 1}, {0.5, 30}, {0.001, 1}, {0.0, 1}, {-1.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        driver->setAnimationInterval(c.seconds);
        EXPECT_EQ(driver->getInterval(), c.interval);
        EXPECT_TRUE(driver->isMainLoopRunning());
    }
}

TEST_F(FrameDriverTest, FiresOnEveryIntervalthRefreshOnlyWhileRunning)
{
    EXPECT_FALSE(driver->tick()) << "nothing fires before the loop starts";
    driver->setInterval(3);
    driver->startMainLoop();
    std::string fired;
    for (int refresh = 0; refresh < 9; ++refresh)
        fired += driver->tick() ? 'x' : '.';
    // The first tick after starting fires at once, so with an interval of 3 refreshes 0, 3 and 6
    // fire.
    EXPECT_EQ(fired, "x..x..x..");
    EXPECT_EQ(driver->getFrameCount(), 3u);
    driver->stopMainLoop();
    // Three ticks span a whole interval, so a loop still running would fire in one of them.
    EXPECT_FALSE(driver->tick());
    EXPECT_FALSE(driver->tick());
    EXPECT_FALSE(driver->tick());
}

TEST_F(FrameDriverTest, FramesRunTheDirectorsMainLoop)
{
    Clock::setManual(true);
    Director* director = Director::getInstance();
    director->runWithScene(Scene::create());
    director->setAnimationInterval(0.05); // 3 refreshes
    EXPECT_EQ(driver->getInterval(), 3);
    for (int refresh = 0; refresh < 6; ++refresh) {
        Clock::advanceSeconds(1.0 / 60);
        driver->tick();
    }
    // Two frames fired; the first after starting has no time and draws nothing.
    EXPECT_EQ(driver->getFrameCount(), 2u);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_NE(director->getRunningScene(), nullptr);
}

/// Records the intervals the Director hands to the application object.
class IntervalRecorder : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void setAnimationInterval(double seconds) override
    {
        intervals.push_back(seconds);
        // Without this forwarding the value would be recorded but would not become the driver's
        // interval.
        Application::setAnimationInterval(seconds);
    }
    std::vector<double> intervals;
};

TEST_F(FrameDriverTest, StartingTheAnimationGoesThroughTheApplication)
{
    IntervalRecorder app;
    auto* director = static_cast<DisplayLinkDirector*>(Director::getInstance());
    director->setAnimationInterval(0.05);
    director->stopAnimation();
    director->startAnimation();
    // Setting the interval, stopping and restarting hand over exactly two values between them.
    EXPECT_EQ(app.intervals, (std::vector<double>{0.05, 0.05}));
    EXPECT_EQ(driver->getInterval(), 3);
    EXPECT_TRUE(driver->isMainLoopRunning());
    EXPECT_FALSE(director->isAnimationStopped());
}

TEST_F(FrameDriverTest, RealTimeRefreshesKeepTheirRhythm)
{
    driver->setRealTime(true);
    driver->setInterval(1);
    const auto start = std::chrono::steady_clock::now();
    for (int refresh = 0; refresh < 4; ++refresh)
        driver->tick();
    // Three full refresh periods lie between the first refresh and the fourth.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(3 * 16666));
}

} // namespace
} // namespace mica
