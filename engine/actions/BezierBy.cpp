/*
 * Moves a node along a cubic Bézier curve by evaluating each axis on its own and adding the result
 * to a start position. Starting records where the node is, and each update first takes in whatever
 * else moved it. The absolute variant turns its curve into a relative one at each start, then
 * relies on the same update.
 */
#include "actions/BezierBy.h"

#include <new>

#include "scene/Node.h"

namespace mica {

namespace {

float bezierAt(float a, float b, float c, float d, float t)
{
    float u = 1 - t;
    return u * u * u * a + 3 * t * u * u * b + 3 * t * t * u * c + t * t * t * d;
}

} // namespace

BezierBy* BezierBy::create(float t, const _ccBezierConfig& c)
{
    auto* ret = new (std::nothrow) BezierBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, c));
}

bool BezierBy::initWithDuration(float t, const _ccBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    m_config = c;
    return true;
}

BezierBy* BezierBy::clone() const
{
    return create(m_duration, m_config);
}

BezierBy* BezierBy::reverse() const
{
    _ccBezierConfig r;
    r.endPosition = -m_config.endPosition;
    // The way back begins at the old end, so the control points swap and are measured from there:
    // end (100, 0) and second control (80, 50) give a first control of (−20, 50).
    r.controlPoint_1 = m_config.controlPoint_2 - m_config.endPosition;
    r.controlPoint_2 = m_config.controlPoint_1 - m_config.endPosition;
    return create(m_duration, r);
}

void BezierBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target)
        m_previousPosition = m_startPosition = target->getPosition();
}

void BezierBy::update(float time)
{
    if (!m_target)
        return;
    const _ccBezierConfig& c = m_config;
    float x = bezierAt(0, c.controlPoint_1.x, c.controlPoint_2.x, c.endPosition.x, time);
    float y = bezierAt(0, c.controlPoint_1.y, c.controlPoint_2.y, c.endPosition.y, time);

    // A difference from the last position set here came from elsewhere, such as another move.
    // Shifting the start by it keeps that movement instead of overwriting it.
    m_startPosition += m_target->getPosition() - m_previousPosition;
    Vec2 position = m_startPosition + Vec2(x, y);
    m_target->setPosition(position);
    m_previousPosition = position;
}

BezierTo* BezierTo::create(float t, const _ccBezierConfig& c)
{
    auto* ret = new (std::nothrow) BezierTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(t, c));
}

bool BezierTo::initWithDuration(float t, const _ccBezierConfig& c)
{
    ActionInterval::initWithDuration(t);
    m_toConfig = c;
    return true;
}

BezierTo* BezierTo::clone() const
{
    return create(m_duration, m_toConfig);
}

BezierTo* BezierTo::reverse() const
{
    return nullptr;
}

void BezierTo::startWithTarget(Node* target)
{
    BezierBy::startWithTarget(target);
    if (!target)
        return;
    // Needs the start position recorded by the base call above. m_toConfig stays absolute, so a
    // restart from another place still reaches the same end.
    m_config.controlPoint_1 = m_toConfig.controlPoint_1 - m_startPosition;
    m_config.controlPoint_2 = m_toConfig.controlPoint_2 - m_startPosition;
    m_config.endPosition = m_toConfig.endPosition - m_startPosition;
}

} // namespace mica
