/*
 * Moves a node along parabolic hops, recomputing its position from a stored start at each update.
 * The start call records where the node is, and updates then depend on that record. JumpTo reuses
 * the JumpBy motion and differs in deriving its delta from an end position when it starts.
 */
#include "actions/JumpBy.h"

#include <cmath>
#include <new>

#include "scene/Node.h"

namespace mica {

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* ret = new (std::nothrow) JumpBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, position, height, jumps));
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    ActionInterval::initWithDuration(duration);
    // Zero jumps is accepted and gives a straight slide without an arc. A negative count leaves
    // the earlier values in place, yet initialisation still succeeds.
    if (jumps >= 0) {
        m_delta = position;
        m_height = height;
        m_jumps = jumps;
    }
    return true;
}

JumpBy* JumpBy::clone() const
{
    return create(m_duration, m_delta, m_height, m_jumps);
}

JumpBy* JumpBy::reverse() const
{
    return create(m_duration, -m_delta, m_height, m_jumps);
}

void JumpBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Both positions begin equal, so the first update sees no outside movement to carry forward.
    if (target)
        m_previousPosition = m_startPosition = target->getPosition();
}

void JumpBy::update(float time)
{
    if (!m_target)
        return;
    // Progress within the current hop. With 2 jumps, time 0.25 gives 0.5, the top of the first
    // hop, where 4 * 0.5 * 0.5 = 1 yields the full height. At time 1 a whole jump count leaves 0,
    // so the node lands exactly on the delta.
    float frac = std::fmod(time * static_cast<float>(m_jumps), 1.0f);
    float y = m_height * 4 * frac * (1 - frac) + m_delta.y * time;
    float x = m_delta.x * time;

    // Shifts the start by whatever else moved the node since the last update; without this,
    // setting the position below would undo that movement.
    m_startPosition += m_target->getPosition() - m_previousPosition;
    Vec2 position = m_startPosition + Vec2(x, y);
    m_target->setPosition(position);
    m_previousPosition = position;
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps)
{
    auto* ret = new (std::nothrow) JumpTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, position, height, jumps));
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps)
{
    ActionInterval::initWithDuration(duration);
    if (jumps >= 0) {
        m_endPosition = position;
        m_height = height;
        m_jumps = jumps;
    }
    return true;
}

JumpTo* JumpTo::clone() const
{
    // Passes the end position, not the delta, so the copy measures its own path from wherever its
    // target stands.
    return create(m_duration, m_endPosition, m_height, m_jumps);
}

JumpTo* JumpTo::reverse() const
{
    return nullptr;
}

void JumpTo::startWithTarget(Node* target)
{
    JumpBy::startWithTarget(target);
    // Must follow the base start, which records the start position used here. From x 30 to an end
    // of 100 the delta is 70.
    if (target)
        m_delta = m_endPosition - m_startPosition;
}

} // namespace mica
