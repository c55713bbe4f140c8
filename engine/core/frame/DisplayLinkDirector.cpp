#include "core/frame/DisplayLinkDirector.h"

#include "core/base/Log.h"
#include "core/base/PoolManager.h"
#include "core/frame/ProcessExit.h"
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
    // Asked for from inside a frame (a script's update or draw handler): the scheduler and the
    // renderer still walk what a purge or a nested frame would free. The purge waits for the next
    // pass; only an end in order, which never returns to the frame, purges at once.
    if (m_inFrame && !isEndingInOrder()) {
        if (!m_purgeDirectorInNextLoop)
            log("Director: a frame asked for inside a frame is skipped");
        return;
    }
    // From an exit handler while the Director ends: the purge under way is the only pass left.
    if (m_purging && !isEndingInOrder())
        return;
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
