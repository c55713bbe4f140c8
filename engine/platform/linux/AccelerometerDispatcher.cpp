/*
 * Passes accelerometer readings from whatever thread produces them to the engine's event system,
 * at a limited rate. injectSample stores the newest reading under a mutex, and update, called
 * repeatedly, copies it out once the interval has passed. The reading then goes through
 * accelerometer, which turns its axes to match the screen and hands it to the sink, by default an
 * acceleration event sent through the Director.
 */
#include "platform/linux/AccelerometerDispatcher.h"

#include "core/base/Clock.h"
#include "core/event/EventAcceleration.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"

namespace mica {
namespace {

AccelerometerDispatcher* g_instance = nullptr;

void dispatchToDirector(const AccelerometerSample& sample);

} // namespace

AccelerometerDispatcher* AccelerometerDispatcher::getInstance()
{
    if (!g_instance)
        g_instance = new AccelerometerDispatcher();
    return g_instance;
}

void AccelerometerDispatcher::destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

AccelerometerDispatcher::AccelerometerDispatcher() : m_sink(dispatchToDirector) {}

void AccelerometerDispatcher::setAccelerometerEnabled(bool enabled)
{
    // Only a change from off to on clears the flag, so the first update afterwards need not wait
    // out the interval.
    if (enabled && !m_enabled)
        m_delivered = false;
    m_enabled = enabled;
}

void AccelerometerDispatcher::setAccelerometerInterval(float seconds)
{
    // Negative values and NaN fail the comparison and become 0, which means no waiting between
    // deliveries.
    m_interval = seconds > 0.0f ? seconds : 0.0f;
}

void AccelerometerDispatcher::injectSample(const AccelerometerSample& sample)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // Overwrites any earlier reading, so a burst between two updates leaves just the last one.
    m_pending = sample;
}

void AccelerometerDispatcher::update()
{
    if (!m_enabled)
        return;
    const double now = Clock::seconds();
    // The interval is a float: allow for its rounding so that a reading is not held a whole
    // extra pass of the loop.
    if (m_delivered && now - m_lastDelivery + 1e-6 < static_cast<double>(m_interval))
        return;
    AccelerometerSample sample;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (!m_pending)
            return;
        // Copied so the lock is released before the sink runs; a listener may then call
        // injectSample without deadlock.
        sample = *m_pending;
    }
    m_lastDelivery = now;
    m_delivered = true;
    accelerometer(sample);
}

void AccelerometerDispatcher::accelerometer(const AccelerometerSample& sample)
{
    // Keeps the unrotated reading; only the sink gets remapped axes.
    m_acceleration = sample;
    if (m_sink)
        m_sink(remap(sample, Screen::orientation()));
}

AccelerometerSample AccelerometerDispatcher::remap(const AccelerometerSample& s, InterfaceOrientation orientation)
{
    AccelerometerSample out = s;
    switch (orientation) {
    case InterfaceOrientation::PortraitUpsideDown:
        // A half turn: both axes flip (swapping them as well would mirror the reading).
        out.x = -s.x;
        out.y = -s.y;
        break;
    case InterfaceOrientation::LandscapeRight:
        // A quarter turn: (1, 0) becomes (0, 1) here and (0, -1) in LandscapeLeft; z is unchanged.
        out.x = -s.y;
        out.y = s.x;
        break;
    case InterfaceOrientation::LandscapeLeft:
        out.x = s.y;
        out.y = -s.x;
        break;
    default:
        break;
    }
    return out;
}

namespace {

void dispatchToDirector(const AccelerometerSample& sample)
{
    Acceleration acceleration;
    acceleration.x = sample.x;
    acceleration.y = sample.y;
    acceleration.z = sample.z;
    acceleration.timestamp = sample.timestamp;
    // Lives on the stack, so listeners must not keep its address after dispatch.
    EventAcceleration event(acceleration);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

} // namespace

} // namespace mica
