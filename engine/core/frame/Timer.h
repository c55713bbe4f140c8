#pragma once

#include "core/base/Ref.h"

namespace mica {

class Scheduler;

/// A member function of a Ref that takes the elapsed seconds; what interval timers call.
using SEL_SCHEDULE = void (Ref::*)(float);

/// Repeat count meaning "fire until unscheduled": the largest unsigned 32-bit value minus 1.
constexpr unsigned int kRepeatForever = 0xFFFFFFFEu;

/**
 * @brief An interval timer stepped by the Scheduler.
 *
 * The first update after scheduling only starts the clock; the timer then fires every `interval`
 * seconds (or first after `delay`) and, unless it repeats forever, cancels itself after
 * `repeat + 1` firings.
 */
class Timer : public Ref {
public:
    /// Restarts the clock with new settings; a delay above 0 replaces the first interval.
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    /// Advances by `delta` seconds, firing and cancelling as due.
    void update(float delta);

    virtual void trigger() = 0;
    virtual void cancel() = 0;

    float getInterval() const { return m_interval; }
    void setInterval(float interval) { m_interval = interval; }
    /// Seconds accumulated since the last firing; -1 before the first update.
    float getElapsed() const { return m_elapsed; }
    unsigned int getTimesExecuted() const { return m_timesExecuted; }
    unsigned int getRepeat() const { return m_repeat; }
    float getDelay() const { return m_delay; }
    bool isRunForever() const { return m_runForever; }

protected:
    Timer() = default;

    Scheduler* m_scheduler{nullptr};
    float m_elapsed{-1.0f};
    bool m_runForever{false};
    bool m_useDelay{false};
    unsigned int m_timesExecuted{0};
    unsigned int m_repeat{0};
    float m_delay{0.0f};
    float m_interval{0.0f};
};

} // namespace mica
