#include "core/frame/TimerTargetSelector.h"

#include "core/frame/Scheduler.h"

namespace mica {

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, unsigned int repeat, float delay)
{
    m_scheduler = scheduler;
    m_target = target;
    m_selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    if (!m_target || !m_selector)
        return;
    // Held for the call: the selector may send events whose handlers release the target.
    Ref* target = m_target;
    target->retain();
    (target->*m_selector)(m_elapsed);
    target->release();
}

void TimerTargetSelector::cancel()
{
    if (m_scheduler)
        m_scheduler->unschedule(m_selector, m_target);
}

} // namespace mica
