#include "platform/linux/FrameDriver.h"

#include <algorithm>
#include <thread>

#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "platform/linux/GLViewImpl.h"

namespace mica {

namespace {

FrameDriver* s_sharedFrameDriver = nullptr;

constexpr std::chrono::nanoseconds kRefreshPeriod{1000000000 / FrameDriver::kRefreshRate};

} // namespace

FrameDriver* FrameDriver::getInstance()
{
    if (!s_sharedFrameDriver)
        s_sharedFrameDriver = new FrameDriver;
    return s_sharedFrameDriver;
}

void FrameDriver::destroyInstance()
{
    FrameDriver* driver = s_sharedFrameDriver;
    if (!driver)
        return;
    s_sharedFrameDriver = nullptr;
    driver->stopMainLoop();
    if (driver->m_tickDepth > 0)
        driver->m_destroyRequested = true;
    else
        delete driver;
}

void FrameDriver::startMainLoop()
{
    stopMainLoop();
    m_running = true;
    // A new link fires at the first refresh, then every interval-th one.
    m_refreshesSinceFrame = m_interval - 1;
    m_nextRefresh = std::chrono::steady_clock::now();
}

void FrameDriver::stopMainLoop() { m_running = false; }

void FrameDriver::setAnimationInterval(double seconds)
{
    stopMainLoop();
    // Saturated: a script's interval may be NaN or past the int range in refreshes.
    setInterval(saturatedInt(seconds * kRefreshRate));
    startMainLoop();
}

void FrameDriver::setInterval(int interval)
{
    // Below one refresh per frame there is nothing to wait for; 0 would never fire.
    m_interval = interval < 1 ? 1 : interval;
}

bool FrameDriver::tick()
{
    if (m_realTime)
        waitForRefresh();
    if (!m_running)
        return false;
    if (++m_refreshesSinceFrame < m_interval)
        return false;
    m_refreshesSinceFrame = 0;
    ++m_tickDepth;
    doCaller();
    --m_tickDepth;
    if (m_destroyRequested && m_tickDepth == 0) {
        delete this;
        return true;
    }
    ++m_frameCount;
    return true;
}

void FrameDriver::waitForRefresh()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_nextRefresh > now)
        std::this_thread::sleep_until(m_nextRefresh);
    // A late refresh restarts the rhythm instead of running the missed ones back to back.
    m_nextRefresh = std::max(m_nextRefresh, now) + kRefreshPeriod;
}

void FrameDriver::doCaller()
{
    Director* director = Director::getInstance();
    if (auto* view = dynamic_cast<GLViewImpl*>(director->getOpenGLView()))
        view->makeCurrent();
    director->mainLoop();
}

} // namespace mica
