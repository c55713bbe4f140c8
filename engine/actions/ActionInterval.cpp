/*
 * Sets up and rewinds the clock of a timed action; init and start both rearm the first tick, whose
 * delta the next step then throws away.
 */
#include "actions/ActionInterval.h"

#include <cfloat>

namespace mica {

bool ActionInterval::initWithDuration(float d)
{
    m_duration = d;
    if (m_duration == 0)
        m_duration = FLT_EPSILON;
    m_elapsed = 0;
    m_firstTick = true;
    return true;
}

void ActionInterval::setAmplitudeRate(float /*amp*/) {}

float ActionInterval::getAmplitudeRate()
{
    return 0;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_elapsed = 0;
    m_firstTick = true;
}

} // namespace mica
