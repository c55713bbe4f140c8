#include "actions/CardinalSpline.h"

#include <algorithm>
#include <new>

#include "actions/detail/RetainedSlot.h"
#include "scene/Node.h"

namespace mica {

// ---------------------------------------------------------------------------------------------
// PointArray

PointArray* PointArray::create(ssize_t capacity)
{
    auto* ret = new (std::nothrow) PointArray();
    return autoreleaseIfInit(ret, ret && ret->initWithCapacity(capacity));
}

bool PointArray::initWithCapacity(ssize_t /*capacity*/)
{
    if (!m_controlPoints)
        m_controlPoints = new (std::nothrow) std::vector<Vec2*>();
    return m_controlPoints != nullptr;
}

PointArray::~PointArray()
{
    setControlPoints(nullptr);
}

void PointArray::setControlPoints(std::vector<Vec2*>* controlPoints)
{
    if (controlPoints == m_controlPoints)
        return;
    if (m_controlPoints) {
        for (Vec2* point : *m_controlPoints)
            delete point;
        delete m_controlPoints;
    }
    m_controlPoints = controlPoints;
}

void PointArray::addControlPoint(Vec2 controlPoint)
{
    if (!m_controlPoints)
        m_controlPoints = new std::vector<Vec2*>();
    m_controlPoints->push_back(new Vec2(controlPoint));
}

void PointArray::insertControlPoint(Vec2& controlPoint, ssize_t index)
{
    if (!m_controlPoints)
        m_controlPoints = new std::vector<Vec2*>();
    index = std::clamp<ssize_t>(index, 0, count());
    m_controlPoints->insert(m_controlPoints->begin() + index, new Vec2(controlPoint));
}

void PointArray::replaceControlPoint(Vec2& controlPoint, ssize_t index)
{
    if (index < 0 || index >= count())
        return;
    *(*m_controlPoints)[static_cast<size_t>(index)] = controlPoint;
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index) const
{
    const ssize_t n = count();
    if (n == 0)
        return Vec2();
    index = std::clamp<ssize_t>(index, 0, n - 1);
    return *(*m_controlPoints)[static_cast<size_t>(index)];
}

void PointArray::removeControlPointAtIndex(ssize_t index)
{
    if (index < 0 || index >= count())
        return;
    auto it = m_controlPoints->begin() + index;
    delete *it;
    m_controlPoints->erase(it);
}

ssize_t PointArray::count() const
{
    return m_controlPoints ? static_cast<ssize_t>(m_controlPoints->size()) : 0;
}

PointArray* PointArray::reverse() const
{
    PointArray* ret = create(count());
    if (!ret)
        return nullptr;
    for (ssize_t i = count() - 1; i >= 0; --i)
        ret->addControlPoint(*(*m_controlPoints)[static_cast<size_t>(i)]);
    return ret;
}

PointArray* PointArray::clone() const
{
    PointArray* ret = create(count());
    if (!ret)
        return nullptr;
    for (ssize_t i = 0; i < count(); ++i)
        ret->addControlPoint(*(*m_controlPoints)[static_cast<size_t>(i)]);
    return ret;
}

// ---------------------------------------------------------------------------------------------
// Spline point

Vec2 mcCardinalSplineAt(Vec2& p0, Vec2& p1, Vec2& p2, Vec2& p3, float tension, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1 - tension) / 2;

    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);

    const float x = p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4;
    const float y = p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4;
    return Vec2(x, y);
}

// ---------------------------------------------------------------------------------------------
// CardinalSplineTo

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension)
{
    auto* ret = new (std::nothrow) CardinalSplineTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, points, tension));
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension)
{
    // A spline needs a segment: with fewer than two points there is no path to follow.
    if (!points || points->count() < 2)
        return false;
    ActionInterval::initWithDuration(duration);
    detail::replaceRetained(m_points, points);
    m_tension = tension;
    return true;
}

CardinalSplineTo::~CardinalSplineTo()
{
    if (m_points)
        m_points->release();
}

CardinalSplineTo* CardinalSplineTo::clone() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->clone(), m_tension);
}

CardinalSplineTo* CardinalSplineTo::reverse() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->reverse(), m_tension);
}

void CardinalSplineTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    const ssize_t n = m_points ? m_points->count() : 0;
    m_deltaT = n >= 2 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    if (target)
        m_previousPosition = target->getPosition();
    m_accumulatedDiff = Vec2();
}

void CardinalSplineTo::update(float time)
{
    // The array may have lost points since the start: without a segment the node stays put.
    if (!m_target || m_deltaT <= 0 || m_points->count() < 2)
        return;

    ssize_t p;
    float lt;
    if (time == 1) {
        p = m_points->count() - 1;
        lt = 1;
    } else {
        p = static_cast<ssize_t>(time / m_deltaT);
        lt = (time - m_deltaT * static_cast<float>(p)) / m_deltaT;
    }

    Vec2 pp0 = m_points->getControlPointAtIndex(p - 1);
    Vec2 pp1 = m_points->getControlPointAtIndex(p + 0);
    Vec2 pp2 = m_points->getControlPointAtIndex(p + 1);
    Vec2 pp3 = m_points->getControlPointAtIndex(p + 2);
    Vec2 newPosition = mcCardinalSplineAt(pp0, pp1, pp2, pp3, m_tension, lt);

    // Another action moved the node since the last frame: keep that displacement.
    const Vec2 diff = m_target->getPosition() - m_previousPosition;
    if (diff.x != 0 || diff.y != 0)
        m_accumulatedDiff += diff;
    newPosition += m_accumulatedDiff;

    updatePosition(newPosition);
}

void CardinalSplineTo::updatePosition(Vec2& newPosition)
{
    // Scripts can call this on an action that has not started: there is nothing to move.
    if (!m_target)
        return;
    m_target->setPosition(newPosition);
    m_previousPosition = newPosition;
}

// ---------------------------------------------------------------------------------------------
// CardinalSplineBy

namespace {

// The points of a relative path travelled backwards: (0, 0), a, b becomes (0, 0), a − b, −b.
PointArray* relativeReversal(const PointArray* points)
{
    PointArray* copy = points->clone();
    if (!copy)
        return nullptr;

    // Differences between consecutive points.
    Vec2 p = copy->getControlPointAtIndex(0);
    for (ssize_t i = 1; i < copy->count(); ++i) {
        Vec2 current = copy->getControlPointAtIndex(i);
        Vec2 diff = current - p;
        copy->replaceControlPoint(diff, i);
        p = current;
    }

    PointArray* r = copy->reverse();
    if (!r)
        return nullptr;

    // Turn the reversed differences back into positions from the new start.
    p = r->getControlPointAtIndex(r->count() - 1);
    r->removeControlPointAtIndex(r->count() - 1);
    p = -p;
    r->insertControlPoint(p, 0);
    for (ssize_t i = 1; i < r->count(); ++i) {
        Vec2 current = -r->getControlPointAtIndex(i);
        Vec2 absolute = current + p;
        r->replaceControlPoint(absolute, i);
        p = absolute;
    }
    return r;
}

} // namespace

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension)
{
    auto* ret = new (std::nothrow) CardinalSplineBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, points, tension));
}

CardinalSplineBy* CardinalSplineBy::clone() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->clone(), m_tension);
}

CardinalSplineBy* CardinalSplineBy::reverse() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, relativeReversal(m_points), m_tension);
}

void CardinalSplineBy::startWithTarget(Node* target)
{
    CardinalSplineTo::startWithTarget(target);
    if (target)
        m_startPosition = target->getPosition();
}

void CardinalSplineBy::updatePosition(Vec2& newPosition)
{
    if (!m_target)
        return;
    const Vec2 p = newPosition + m_startPosition;
    m_target->setPosition(p);
    m_previousPosition = p;
}

// ---------------------------------------------------------------------------------------------
// Catmull-Rom

CatmullRomTo* CatmullRomTo::create(float dt, PointArray* points)
{
    auto* ret = new (std::nothrow) CatmullRomTo();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(dt, points));
}

bool CatmullRomTo::initWithDuration(float dt, PointArray* points)
{
    return CardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

CatmullRomTo* CatmullRomTo::clone() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->clone());
}

CatmullRomTo* CatmullRomTo::reverse() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->reverse());
}

CatmullRomBy* CatmullRomBy::create(float dt, PointArray* points)
{
    auto* ret = new (std::nothrow) CatmullRomBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(dt, points));
}

bool CatmullRomBy::initWithDuration(float dt, PointArray* points)
{
    return CardinalSplineTo::initWithDuration(dt, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::clone() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, m_points->clone());
}

CatmullRomBy* CatmullRomBy::reverse() const
{
    // Made without points ("new" before a successful init): nothing to copy.
    if (!m_points)
        return nullptr;
    return create(m_duration, relativeReversal(m_points));
}

} // namespace mica
