/*
 * Drives a progress timer's percentage in a straight line between two values. ProgressTo reads its
 * start from the target when it is started, while ProgressFromTo is given both ends. Both write
 * through setPercentageOf, which checks the node's type at every update.
 */
#include "actions/ActionProgressTimer.h"

#include <new>

#include "scene/ProgressTimer.h"

namespace mica {
namespace {

void setPercentageOf(Node* target, float percentage)
{
    // The cast also turns a null target into null, so an action without one sets nothing.
    if (auto* timer = dynamic_cast<ProgressTimer*>(target))
        timer->setPercentage(percentage);
}

} // namespace

ProgressTo* ProgressTo::create(float duration, float percent)
{
    auto* ret = new (std::nothrow) ProgressTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, percent));
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    m_to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const { return create(m_duration, m_to); }

ProgressTo* ProgressTo::reverse() const { return nullptr; }

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (auto* timer = dynamic_cast<ProgressTimer*>(target))
        m_from = timer->getPercentage();
}

// A timer found at 20 and heading for 80 stands at 35 when progress is 0.25. Progress is not
// clamped here, so an ease that overshoots goes past the end value.
void ProgressTo::update(float time) { setPercentageOf(m_target, m_from + (m_to - m_from) * time); }

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* ret = new (std::nothrow) ProgressFromTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, fromPercentage, toPercentage));
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    if (!ActionInterval::initWithDuration(duration))
        return false;
    m_from = fromPercentage;
    m_to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const { return create(m_duration, m_from, m_to); }

// Swapping the ends plays the same move backwards over the same duration.
ProgressFromTo* ProgressFromTo::reverse() const { return create(m_duration, m_to, m_from); }

void ProgressFromTo::startWithTarget(Node* target) { ActionInterval::startWithTarget(target); }

void ProgressFromTo::update(float time) { setPercentageOf(m_target, m_from + (m_to - m_from) * time); }

} // namespace mica
