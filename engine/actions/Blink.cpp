/*
 * Switches a node's visibility by where the time falls within equal slices, one per blink;
 * starting saves the visibility and stopping puts it back.
 */
#include "actions/Blink.h"

#include <cmath>
#include <new>

#include "scene/Node.h"

namespace mica {

Blink* Blink::create(float duration, int blinks)
{
    auto* ret = new (std::nothrow) Blink();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, blinks));
}

bool Blink::initWithDuration(float duration, int blinks)
{
    ActionInterval::initWithDuration(duration);
    if (blinks >= 0)
        m_times = blinks;
    return true;
}

Blink* Blink::clone() const
{
    return create(m_duration, m_times);
}

Blink* Blink::reverse() const
{
    return create(m_duration, m_times);
}

void Blink::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        m_originalState = target->isVisible();
}

void Blink::stop()
{
    if (m_target)
        m_target->setVisible(m_originalState);
    ActionInterval::stop();
}

void Blink::update(float time)
{
    // Once the action is done, time 1 could wrap to 0 below and hide the node again.
    if (!m_target || isDone())
        return;
    // No blinks is one endless first half: hidden throughout.
    if (m_times == 0) {
        m_target->setVisible(false);
        return;
    }
    float slice = 1.0f / static_cast<float>(m_times);
    // With 4 blinks a slice is 0.25: time 0.3 leaves 0.05, below 0.125, so hidden; time 0.4 leaves
    // 0.15, so shown.
    float m = std::fmod(time, slice);
    m_target->setVisible(m > slice / 2);
}

} // namespace mica
