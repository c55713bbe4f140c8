#include <gtest/gtest.h>

#include <vector>

#include "core/base/Clock.h"
#include "platform/linux/AccelerometerDispatcher.h"
#include "platform/linux/Screen.h"

namespace mica {
namespace {

TEST(AccelerometerDispatcherTest, RemapByOrientation)
{
    struct Case {
        const char* name;
        InterfaceOrientation orientation;
        double x, y;
    };
    const Case cases[] = {
        {"portrait", InterfaceOrientation::Portrait, 0.1, 0.2},
        {"upside down", InterfaceOrientation::PortraitUpsideDown, -0.1, -0.2},
        {"landscape right", InterfaceOrientation::LandscapeRight, -0.2, 0.1},
        {"landscape left", InterfaceOrientation::LandscapeLeft, 0.2, -0.1},
        {"unknown", InterfaceOrientation::Unknown, 0.1, 0.2},
    };
    for (const auto& c : cases) {
        const auto out = AccelerometerDispatcher::remap({0.1, 0.2, 0.3, 5.0}, c.orientation);
        EXPECT_DOUBLE_EQ(out.x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(out.y, c.y) << c.name;
        EXPECT_DOUBLE_EQ(out.z, 0.3) << c.name;
        EXPECT_DOUBLE_EQ(out.timestamp, 5.0) << c.name;
    }
}

class AccelerometerDeliveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        Clock::setManual(true);
        Screen::setOrientation(InterfaceOrientation::LandscapeRight);
        m_dispatcher = AccelerometerDispatcher::getInstance();
        m_dispatcher->setSink([this](const AccelerometerSample& s) { m_received.push_back(s); });
    }
    void TearDown() override
    {
        AccelerometerDispatcher::destroyInstance();
        Screen::setOrientation(InterfaceOrientation::Portrait);
    }

    AccelerometerDispatcher* m_dispatcher{nullptr};
    std::vector<AccelerometerSample> m_received;
};

TEST_F(AccelerometerDeliveryTest, DeliversNewestSampleAtTheInterval)
{
    m_dispatcher->setAccelerometerInterval(0.1f);
    m_dispatcher->injectSample({0.1, 0.2, 0.3, 1.0});
    m_dispatcher->update();
    EXPECT_TRUE(m_received.empty()) << "nothing flows before the accelerometer is enabled";

    m_dispatcher->setAccelerometerEnabled(true);
    m_dispatcher->update();
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_DOUBLE_EQ(m_received[0].x, -0.2);
    EXPECT_DOUBLE_EQ(m_received[0].y, 0.1);
    EXPECT_DOUBLE_EQ(m_dispatcher->getAcceleration().x, 0.1) << "stored before the remap";

    m_dispatcher->injectSample({0.5, 0.0, 0.0, 2.0});
    Clock::advanceSeconds(0.05);
    m_dispatcher->update();
    EXPECT_EQ(m_received.size(), 1u) << "within the interval";
    Clock::advanceSeconds(0.05);
    m_dispatcher->update();
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_DOUBLE_EQ(m_received[1].y, 0.5);
    EXPECT_DOUBLE_EQ(m_received[1].timestamp, 2.0);

    m_dispatcher->setAccelerometerEnabled(false);
    Clock::advanceSeconds(1.0);
    m_dispatcher->update();
    EXPECT_EQ(m_received.size(), 2u);
}

TEST_F(AccelerometerDeliveryTest, NoReadingNoEvent)
{
    m_dispatcher->setAccelerometerEnabled(true);
    m_dispatcher->update();
    EXPECT_TRUE(m_received.empty());
}

} // namespace
} // namespace mica

#include "core/event/Acceleration.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/frame/Director.h"

namespace mica {
namespace {

TEST(AccelerometerEventTest, ReachesAccelerationListenersRemapped)
{
    Clock::setManual(true);
    Screen::setOrientation(InterfaceOrientation::LandscapeLeft);
    std::vector<Acceleration> heard;
    auto* listener = EventListenerAcceleration::create(
        [&heard](Acceleration* acc, Event*) { heard.push_back(*acc); });
    auto* events = Director::getInstance()->getEventDispatcher();
    const bool wasEnabled = events->isEnabled();
    events->setEnabled(true);
    events->addEventListenerWithFixedPriority(listener, 1);

    auto* dispatcher = AccelerometerDispatcher::getInstance();
    dispatcher->setAccelerometerEnabled(true);
    dispatcher->injectSample({0.1, 0.2, 0.3, 4.0});
    dispatcher->update();

    events->removeEventListener(listener);
    events->setEnabled(wasEnabled);
    AccelerometerDispatcher::destroyInstance();
    Screen::setOrientation(InterfaceOrientation::Portrait);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_DOUBLE_EQ(heard[0].x, 0.2);
    EXPECT_DOUBLE_EQ(heard[0].y, -0.1);
    EXPECT_DOUBLE_EQ(heard[0].z, 0.3);
    EXPECT_DOUBLE_EQ(heard[0].timestamp, 4.0);
}

} // namespace
} // namespace mica
