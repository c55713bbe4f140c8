/*
 * Sets up straight moves, either by a fixed delta or to a fixed position. Both kinds share the
 * delta and start position that the inline update in the header reads. MoveTo fills the delta in
 * at each start, so its travel depends on where the node is then.
 */
#include "actions/MoveBy.h"

#include <new>

#include "scene/Node.h"

namespace mica {

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition)
{
    auto* ret = new (std::nothrow) MoveBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, deltaPosition));
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition)
{
    ActionInterval::initWithDuration(duration);
    m_positionDelta = deltaPosition;
    return true;
}

MoveBy* MoveBy::clone() const
{
    return create(m_duration, m_positionDelta);
}

MoveBy* MoveBy::reverse() const
{
    return create(m_duration, -m_positionDelta);
}

void MoveBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Seeding both with the current position makes the first update's carry-forward zero, even
    // when the action is started again elsewhere.
    if (target)
        m_previousPosition = m_startPosition = target->getPosition();
}

MoveTo* MoveTo::create(float duration, const Vec2& position)
{
    auto* ret = new (std::nothrow) MoveTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, position));
}

bool MoveTo::initWithDuration(float duration, const Vec2& position)
{
    ActionInterval::initWithDuration(duration);
    m_endPosition = position;
    return true;
}

MoveTo* MoveTo::clone() const
{
    return create(m_duration, m_endPosition);
}

MoveBy* MoveTo::reverse() const
{
    // Uses the delta measured at the last start, so the result is a relative move. After a run
    // from x 20 to 100 it moves by -80, from wherever its target then is.
    return MoveBy::create(m_duration, -m_positionDelta);
}

void MoveTo::startWithTarget(Node* target)
{
    MoveBy::startWithTarget(target);
    // Replaces the delta of any earlier run, so restarting from x 60 towards 100 travels 40.
    if (target)
        m_positionDelta = m_endPosition - target->getPosition();
}

} // namespace mica
