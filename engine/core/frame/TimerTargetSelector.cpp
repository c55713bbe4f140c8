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
    if (m_target && m_selector)
        (m_target->*m_selector)(m_elapsed);
}

void TimerTargetSelector::cancel()
{
    if (m_scheduler)
        m_scheduler->unschedule(m_selector, m_target);
}

} // namespace mica
