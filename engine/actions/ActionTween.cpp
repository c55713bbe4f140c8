/*
 * Feeds a delegate target with a number that moves linearly between two bounds: starting stores
 * their difference, and each update subtracts the share still to go from the end value.
 */
#include "actions/ActionTween.h"

#include <new>

#include "scene/Node.h"

namespace mica {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    auto* ret = new (std::nothrow) ActionTween();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, key, from, to));
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    m_key = key;
    m_from = from;
    m_to = to;
    return true;
}

ActionTween* ActionTween::clone() const
{
    return create(m_duration, m_key, m_from, m_to);
}

ActionTween* ActionTween::reverse() const
{
    return create(m_duration, m_key, m_to, m_from);
}

void ActionTween::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    m_delta = m_to - m_from;
}

void ActionTween::update(float time)
{
    // Counting back from the end makes time 1 give m_to exactly, since the delta term vanishes.
    // From 10 to 30, time 0.25 gives 30 − 20 × 0.75 = 15.
    if (auto* delegate = dynamic_cast<ActionTweenDelegate*>(getTarget()))
        delegate->updateTweenAction(m_to - m_delta * (1 - time), m_key);
}

} // namespace mica
