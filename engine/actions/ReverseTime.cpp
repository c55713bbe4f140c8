/*
 * Drives a private copy of another action with its progress flipped. Creation clones the action
 * and initialisation retains the clone; start, stop and update are then forwarded to it.
 */
#include "actions/ReverseTime.h"

#include <new>

namespace mica {

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    FiniteTimeAction* copy = action ? action->clone() : nullptr;
    if (!copy)
        return nullptr;
    auto* ret = new (std::nothrow) ReverseTime();
    if (ret && ret->initWithAction(copy)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    if (!action)
        return false;
    initWithDuration(action->getDuration());
    // Retained before the old action is released, so passing the action already held cannot
    // destroy it in between.
    action->retain();
    if (m_other)
        m_other->release();
    m_other = action;
    return true;
}

ReverseTime::~ReverseTime()
{
    if (m_other)
        m_other->release();
}

ReverseTime* ReverseTime::clone() const
{
    auto* ret = new (std::nothrow) ReverseTime();
    // If the inner action cannot be cloned, initialisation refuses the null and the new object is
    // deleted below.
    if (ret && ret->initWithAction(m_other->clone())) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

ActionInterval* ReverseTime::reverse() const
{
    // The cast doubles as the type test: the return type needs an interval action, and other kinds
    // fall through to cloning this wrapper.
    if (dynamic_cast<ActionInterval*>(m_other))
        return static_cast<ActionInterval*>(m_other->clone());
    return clone();
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_other->startWithTarget(target);
}

void ReverseTime::stop()
{
    m_other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float time)
{
    // Time 0.25 drives the inner action at 0.75, so it begins at its end state and finishes at its
    // beginning.
    m_other->update(1 - time);
}

} // namespace mica
