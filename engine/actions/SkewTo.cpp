/*
 * Drives a node's two skew angles from start values plus a delta scaled by progress. Starting must
 * come before updating, because the start reads the node's current skew and fixes the deltas that
 * every update uses. The absolute action and the relative one share that update and differ only in
 * how the deltas are set at the start.
 */
#include "actions/SkewTo.h"

#include <cmath>
#include <new>

#include "scene/Node.h"

namespace mica {

namespace {

// Removes or adds one turn at most, so the result lies within ±180 only for a delta within ±540.
// From -20 to 170 the delta is 190, which becomes -170.
float shortWay(float delta)
{
    if (delta > 180)
        delta -= 360;
    if (delta < -180)
        delta += 360;
    return delta;
}

} // namespace

SkewTo* SkewTo::create(float t, float sx, float sy)
{
    auto* ret = new (std::nothrow) SkewTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, sx, sy));
}

bool SkewTo::initWithDuration(float t, float sx, float sy)
{
    ActionInterval::initWithDuration(t);
    m_endSkewX = sx;
    m_endSkewY = sy;
    return true;
}

SkewTo* SkewTo::clone() const
{
    return create(m_duration, m_endSkewX, m_endSkewY);
}

SkewTo* SkewTo::reverse() const
{
    return nullptr;
}

void SkewTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (!target)
        return;
    // The skew repeats every half turn along X; Y is reduced within a whole turn.
    m_startSkewX = std::fmod(target->getSkewX(), 180.0f);
    m_startSkewY = std::fmod(target->getSkewY(), 360.0f);
    m_deltaX = shortWay(m_endSkewX - m_startSkewX);
    m_deltaY = shortWay(m_endSkewY - m_startSkewY);
}

void SkewTo::update(float time)
{
    if (!m_target)
        return;
    m_target->setSkewX(m_startSkewX + m_deltaX * time);
    m_target->setSkewY(m_startSkewY + m_deltaY * time);
}

SkewBy* SkewBy::create(float t, float deltaSkewX, float deltaSkewY)
{
    auto* ret = new (std::nothrow) SkewBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, deltaSkewX, deltaSkewY));
}

bool SkewBy::initWithDuration(float t, float deltaSkewX, float deltaSkewY)
{
    SkewTo::initWithDuration(t, deltaSkewX, deltaSkewY);
    m_skewX = deltaSkewX;
    m_skewY = deltaSkewY;
    return true;
}

SkewBy* SkewBy::clone() const
{
    // Built from the amounts kept apart, since the end fields are overwritten at each start.
    return create(m_duration, m_skewX, m_skewY);
}

SkewBy* SkewBy::reverse() const
{
    return create(m_duration, -m_skewX, -m_skewY);
}

void SkewBy::startWithTarget(Node* target)
{
    SkewTo::startWithTarget(target);
    if (!target)
        return;
    // Replaces the short-way deltas of the base start with the full amounts, so a skew by 270
    // covers 270 and not -90.
    m_deltaX = m_skewX;
    m_deltaY = m_skewY;
    m_endSkewX = m_startSkewX + m_deltaX;
    m_endSkewY = m_startSkewY + m_deltaY;
}

} // namespace mica
