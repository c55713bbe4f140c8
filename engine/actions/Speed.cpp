#include "actions/Speed.h"

#include "actions/detail/RetainedSlot.h"

#include <new>

#include "actions/ActionInterval.h"

namespace mica {

Speed* Speed::create(ActionInterval* action, float speed)
{
    auto* ret = new (std::nothrow) Speed();
    if (ret && ret->initWithAction(action, speed)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    setInnerAction(action);
    m_speed = speed;
    return true;
}

Speed::~Speed()
{
    if (m_innerAction)
        m_innerAction->release();
}

void Speed::setInnerAction(ActionInterval* action)
{
    detail::replaceRetained(m_innerAction, action);
}

Speed* Speed::clone() const
{
    return Speed::create(m_innerAction ? m_innerAction->clone() : nullptr, m_speed);
}

Speed* Speed::reverse() const
{
    ActionInterval* reversed = m_innerAction ? m_innerAction->reverse() : nullptr;
    return reversed ? Speed::create(reversed, m_speed) : nullptr;
}

bool Speed::isDone() const
{
    // Without an inner action there is nothing to wait for: the manager drops it after one frame.
    return m_innerAction == nullptr || m_innerAction->isDone();
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    if (m_innerAction)
        m_innerAction->startWithTarget(target);
}

void Speed::stop()
{
    if (m_innerAction)
        m_innerAction->stop();
    Action::stop();
}

void Speed::step(float dt)
{
    ActionInterval* const inner = m_innerAction;
    if (!inner)
        return;
    // A callback of the inner action may replace it, dropping its last owner while it runs.
    inner->retain();
    inner->step(dt * m_speed);
    inner->release();
}

} // namespace mica
