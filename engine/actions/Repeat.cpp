#include "actions/Repeat.h"

#include "actions/detail/RetainedSlot.h"

#include <cmath>
#include <new>

#include "actions/ActionInstant.h"
#include "actions/Sequence.h"

namespace mica {

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    if (!action)
        return nullptr;
    auto* ret = new (std::nothrow) Repeat();
    if (ret && ret->initWithAction(action, times)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    initWithDuration(action->getDuration() * static_cast<float>(times));
    m_createdTimes = times;
    m_times = times;
    action->retain();
    if (m_innerAction)
        m_innerAction->release();
    m_innerAction = action;
    m_actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    // An instant action runs as each cycle completes, so the last cycle adds no run.
    if (m_actionInstant && m_times > 0)
        --m_times;
    m_total = 0;
    return true;
}

Repeat::~Repeat()
{
    if (m_innerAction)
        m_innerAction->release();
}

void Repeat::setInnerAction(FiniteTimeAction* action)
{
    detail::replaceRetained(m_innerAction, action);
}

Repeat* Repeat::clone() const
{
    return m_innerAction ? create(m_innerAction->clone(), m_createdTimes) : nullptr;
}

Repeat* Repeat::reverse() const
{
    return m_innerAction ? create(m_innerAction->reverse(), m_createdTimes) : nullptr;
}

bool Repeat::isDone() const
{
    return m_total == m_times;
}

void Repeat::startWithTarget(Node* target)
{
    m_total = 0;
    m_nextDt = m_innerAction ? m_innerAction->getDuration() / m_duration : 1;
    ActionInterval::startWithTarget(target);
    if (m_innerAction)
        m_innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    if (m_innerAction)
        m_innerAction->stop();
    ActionInterval::stop();
}

void Repeat::update(float time)
{
    if (!m_innerAction)
        return;

    const float cycle = m_innerAction->getDuration() / m_duration;
    if (time < m_nextDt) {
        m_innerAction->update(std::fmod(static_cast<float>(m_times) * time, 1.0f));
        return;
    }

    if (time > m_nextDt) {
        while (m_total < m_times) {
            m_innerAction->update(1);
            ++m_total;
            m_innerAction->stop();
            m_innerAction->startWithTarget(m_target);
            m_nextDt = cycle * static_cast<float>(m_total + 1);
            if (!(m_nextDt < time))
                break;
        }
    }

    if (time >= 1 && m_total < m_times)
        ++m_total;

    // An instant action is never set back or updated here: it ran as its cycle completed.
    if (m_actionInstant)
        return;

    if (m_total == m_times) {
        m_innerAction->update(1);
        m_innerAction->stop();
    } else {
        // Progress within the current cycle, scaled to the inner action's own 0..1.
        float intoCycle = time - (m_nextDt - cycle);
        m_innerAction->update(cycle > 0 ? intoCycle / cycle : 1);
    }
}

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    if (!action)
        return nullptr;
    auto* ret = new (std::nothrow) RepeatForever();
    if (ret && ret->initWithAction(action)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    setInnerAction(action);
    return true;
}

RepeatForever::~RepeatForever()
{
    if (m_innerAction)
        m_innerAction->release();
}

void RepeatForever::setInnerAction(ActionInterval* action)
{
    detail::replaceRetained(m_innerAction, action);
    m_innerSequence = dynamic_cast<Sequence*>(m_innerAction);
}

RepeatForever* RepeatForever::clone() const
{
    return m_innerAction ? create(m_innerAction->clone()) : nullptr;
}

RepeatForever* RepeatForever::reverse() const
{
    return m_innerAction ? create(m_innerAction->reverse()) : nullptr;
}

bool RepeatForever::isDone() const
{
    return false;
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (m_innerAction)
        m_innerAction->startWithTarget(target);
}

void RepeatForever::restartInnerAction()
{
    // Carry the overshoot into the next cycle, bounded to less than one cycle.
    const float duration = m_innerAction->getDuration();
    float diff = m_innerAction->getElapsed() - duration;
    if (diff > duration)
        diff = std::fmod(diff, duration);
    m_innerAction->startWithTarget(m_target);
    m_innerAction->step(0);
    m_innerAction->step(diff);
}

} // namespace mica
