/*
 * Turns frame deltas into firings: an optional first delay, then at most one firing per update
 * once the interval has passed, however long the frame was.
 */
#include "core/frame/Timer.h"

namespace mica {

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    m_elapsed = -1.0f;
    m_interval = seconds;
    m_delay = delay;
    m_useDelay = delay > 0.0f;
    m_repeat = repeat;
    m_runForever = repeat == kRepeatForever;
}

void Timer::update(float delta)
{
    if (m_elapsed == -1.0f) {
        // The frame that scheduled the timer only starts its clock.
        m_elapsed = 0.0f;
        m_timesExecuted = 0;
        return;
    }

    if (m_runForever && !m_useDelay) {
        m_elapsed += delta;
        if (m_elapsed >= m_interval) {
            // Fires before the reset because `trigger` may read the accumulated time.
            trigger();
            m_elapsed = 0.0f;
        }
        return;
    }

    m_elapsed += delta;
    if (m_useDelay) {
        if (m_elapsed >= m_delay) {
            trigger();
            // Time beyond the delay counts towards the next interval: 2.25 s with a delay of 2
            // leaves 0.25.
            m_elapsed -= m_delay;
            m_timesExecuted += 1;
            m_useDelay = false;
        }
    } else if (m_elapsed >= m_interval) {
        trigger();
        m_elapsed = 0.0f;
        m_timesExecuted += 1;
    }

    // A repeat of 2 cancels after the third firing.
    if (!m_runForever && m_timesExecuted > m_repeat)
        cancel();
}

} // namespace mica
