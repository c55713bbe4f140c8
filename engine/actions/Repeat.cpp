#include "actions/Repeat.h"

#include "actions/detail/RetainedSlot.h"
#include "actions/detail/ZeroTimeRuns.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actions/ActionInstant.h"
#include "actions/Sequence.h"
#include "core/base/Settings.h"

namespace mica {

unsigned int Repeat::maxTimes()
{
    return static_cast<unsigned int>(std::max(0, Settings::getInstance()->getInt(kMaxTimesSetting, kDefaultMaxTimes)));
}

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
    // An instant action runs as each of its cycles completes: times cycles, times runs.
    m_actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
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
    m_lastCycleDone = false;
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
    FiniteTimeAction* const inner = m_innerAction;
    // After its last cycle the inner action is left alone: restarting it would run it again.
    if (!inner || m_lastCycleDone || detail::ZeroTimeRuns::overran())
        return;
    detail::ZeroTimeRuns::Scope scope;
    // A callback of the inner action may replace it, dropping its last owner while it runs.
    inner->retain();
    advance(inner, time);
    inner->release();
}

void Repeat::advance(FiniteTimeAction* inner, float time)
{
    const float cycle = inner->getDuration() / m_duration;
    if (time < m_nextDt) {
        inner->update(std::fmod(static_cast<float>(m_times) * time, 1.0f));
        return;
    }

    if (time > m_nextDt) {
        while (m_total < m_times) {
            // Cycles that take no time all fall in this one update: they are counted.
            if (!detail::ZeroTimeRuns::take(inner))
                return;
            inner->update(1);
            ++m_total;
            inner->stop();
            // Replaced during its cycle: the new one is not this Repeat's to drive now.
            if (m_innerAction != inner)
                return;
            // The split of the last cycle may round below 1; the count says when it is over.
            if (m_total == m_times) {
                m_lastCycleDone = true;
                return;
            }
            inner->startWithTarget(m_target);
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
        m_lastCycleDone = true;
        inner->update(1);
        if (m_innerAction == inner)
            inner->stop();
    } else {
        // Progress within the current cycle, scaled to the inner action's own 0..1.
        float intoCycle = time - (m_nextDt - cycle);
        inner->update(cycle > 0 ? intoCycle / cycle : 1);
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
    ActionInterval* const inner = m_innerAction;
    // Carry the overshoot into the next cycle, bounded to less than one cycle.
    const float duration = inner->getDuration();
    float diff = inner->getElapsed() - duration;
    if (diff > duration)
        diff = std::fmod(diff, duration);
    inner->retain();
    inner->startWithTarget(m_target);
    inner->step(0);
    // The first step's callbacks may have replaced it.
    if (m_innerAction == inner)
        inner->step(diff);
    inner->release();
}

} // namespace mica
