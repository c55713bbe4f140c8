#include "core/frame/DisplayLinkDirector.h"

#include "core/base/PoolManager.h"
#include "platform/linux/Application.h"
#include "platform/linux/FrameDriver.h"

namespace mica {

void DisplayLinkDirector::startAnimation()
{
    m_lastUpdate = Clock::now();
    m_invalid = false;
    // The application object owns the display link; without one the driver is set directly.
    if (Application* app = Application::getInstance())
        app->setAnimationInterval(m_animationInterval);
    else
        FrameDriver::getInstance()->setAnimationInterval(m_animationInterval);
    setNextDeltaTimeZero(true);
}

void DisplayLinkDirector::stopAnimation() { m_invalid = true; }

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    m_animationInterval = interval;
    if (!m_invalid) {
        stopAnimation();
        startAnimation();
    }
}

void DisplayLinkDirector::mainLoop()
{
    if (m_purgeDirectorInNextLoop) {
        m_purgeDirectorInNextLoop = false;
        purgeDirector();
    } else if (!m_invalid) {
        drawScene();
        // Also after a skipped frame: what the frame autoreleased goes now.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace mica
