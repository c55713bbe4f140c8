/*
 * Scales a node on three axes, either to given values or by given factors. The start captures the
 * current scale and turns the end values into deltas, which update applies in proportion to
 * progress. ScaleBy keeps its factors in the end-scale fields and replaces the deltas after the
 * base start has run.
 */
#include "actions/ScaleTo.h"

#include <new>

#include "scene/Node.h"

namespace mica {

ScaleTo* ScaleTo::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy)
{
    // The two-value form still drives z, taking it to 1 from whatever it was.
    return create(duration, sx, sy, 1);
}

ScaleTo* ScaleTo::create(float duration, float sx, float sy, float sz)
{
    auto* ret = new (std::nothrow) ScaleTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, sx, sy, sz));
}

bool ScaleTo::initWithDuration(float duration, float sx, float sy, float sz)
{
    ActionInterval::initWithDuration(duration);
    m_endScaleX = sx;
    m_endScaleY = sy;
    m_endScaleZ = sz;
    return true;
}

ScaleTo* ScaleTo::clone() const
{
    return create(m_duration, m_endScaleX, m_endScaleY, m_endScaleZ);
}

ScaleTo* ScaleTo::reverse() const
{
    return nullptr;
}

void ScaleTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target)
        return;
    m_startScaleX = target->getScaleX();
    m_startScaleY = target->getScaleY();
    m_startScaleZ = target->getScaleZ();
    m_deltaX = m_endScaleX - m_startScaleX;
    m_deltaY = m_endScaleY - m_startScaleY;
    m_deltaZ = m_endScaleZ - m_startScaleZ;
}

void ScaleTo::update(float time)
{
    if (!m_target)
        return;
    // Computed from the stored start, not the current scale, so scale changes made by others
    // between updates are overwritten.
    m_target->setScaleX(m_startScaleX + m_deltaX * time);
    m_target->setScaleY(m_startScaleY + m_deltaY * time);
    m_target->setScaleZ(m_startScaleZ + m_deltaZ * time);
}

ScaleBy* ScaleBy::create(float duration, float s)
{
    return create(duration, s, s, s);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy)
{
    // A z factor of 1 gives a z delta of zero, so the depth scale stays at its starting value.
    return create(duration, sx, sy, 1);
}

ScaleBy* ScaleBy::create(float duration, float sx, float sy, float sz)
{
    auto* ret = new (std::nothrow) ScaleBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, sx, sy, sz));
}

ScaleBy* ScaleBy::clone() const
{
    return create(m_duration, m_endScaleX, m_endScaleY, m_endScaleZ);
}

ScaleBy* ScaleBy::reverse() const
{
    // Reciprocal factors undo the scaling: a factor of 4 is reversed by 0.25.
    return create(m_duration, 1 / m_endScaleX, 1 / m_endScaleY, 1 / m_endScaleZ);
}

void ScaleBy::startWithTarget(Node* target)
{
    ScaleTo::startWithTarget(target);
    if (!target)
        return;
    // The base start has just treated the factor as a target value, so its deltas must be
    // overwritten. With a start of 2 and a factor of 3 the delta becomes 2 * 3 - 2 = 4, ending at
    // 6.
    m_deltaX = m_startScaleX * m_endScaleX - m_startScaleX;
    m_deltaY = m_startScaleY * m_endScaleY - m_startScaleY;
    m_deltaZ = m_startScaleZ * m_endScaleZ - m_startScaleZ;
}

} // namespace mica
