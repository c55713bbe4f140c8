#include "actions/ActionInterval.h"

#include <algorithm>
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

bool ActionInterval::isDone() const
{
    return m_elapsed >= m_duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_elapsed = 0;
    m_firstTick = true;
}

void ActionInterval::step(float dt)
{
    if (m_firstTick) {
        // The frame that started the action already passed: begin exactly at progress 0.
        m_firstTick = false;
        m_elapsed = 0;
    } else {
        m_elapsed += dt;
    }

    float progress = m_elapsed / std::max(m_duration, FLT_EPSILON);
    progress = std::max(0.0f, std::min(1.0f, progress));
    update(progress);
}

} // namespace mica
