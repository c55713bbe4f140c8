#pragma once

#include "core/frame/Timer.h"

namespace mica {

/**
 * @brief Timer that calls a member function on a target object.
 *
 * The target is not retained: whoever schedules it must unschedule before the target dies
 * (nodes do so in `cleanup`).
 */
class TimerTargetSelector : public Timer {
public:
    TimerTargetSelector() = default;

    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return m_selector; }
    Ref* getTarget() const { return m_target; }

    /// Calls the selector with the accumulated time, not the frame's delta.
    void trigger() override;
    void cancel() override;

private:
    Ref* m_target{nullptr};
    SEL_SCHEDULE m_selector{nullptr};
};

} // namespace mica
