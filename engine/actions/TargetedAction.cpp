/*
 * Forwards start, stop and progress to an inner action, but starts it on a node of its own
 * choosing. The wrapper takes over the inner action's duration, so progress passes through
 * unscaled.
 */
#include "actions/TargetedAction.h"

#include <new>

#include "scene/Node.h"

namespace mica {

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    if (!action)
        return nullptr;
    auto* ret = new (std::nothrow) TargetedAction();
    if (ret && ret->initWithTarget(target, action)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    // The action is used without a null check here; create does that check.
    initWithDuration(action->getDuration());
    setForcedTarget(target);
    // Retained before the old one is released, so a second init with the same action cannot free
    // it in between.
    action->retain();
    if (m_action)
        m_action->release();
    m_action = action;
    return true;
}

TargetedAction::~TargetedAction()
{
    if (m_forcedTarget)
        m_forcedTarget->release();
    if (m_action)
        m_action->release();
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    if (m_forcedTarget == forcedTarget)
        return;
    // The same order as for the action: take the new reference, then drop the old. The inner
    // action receives this node only in startWithTarget, so a change is passed on at the next
    // start.
    if (forcedTarget)
        forcedTarget->retain();
    if (m_forcedTarget)
        m_forcedTarget->release();
    m_forcedTarget = forcedTarget;
}

TargetedAction* TargetedAction::clone() const
{
    return create(m_forcedTarget, m_action->clone());
}

TargetedAction* TargetedAction::reverse() const
{
    // A null reverse is turned into a null result by create.
    return create(m_forcedTarget, m_action->reverse());
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_action->startWithTarget(m_forcedTarget);
}

void TargetedAction::stop()
{
    m_action->stop();
}

void TargetedAction::update(float time)
{
    m_action->update(time);
}

} // namespace mica
