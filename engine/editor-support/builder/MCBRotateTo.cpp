/*
 * Turns one angle of a node linearly from its value at the start to a fixed destination.
 * AbsoluteRotation does the arithmetic, and the three kinds only say which angle is read and
 * written. The start angle is read in startWithTarget, so that has to run before update for the
 * steps to be right.
 */
#include "editor-support/builder/MCBRotateTo.h"

#include <new>

#include "scene/Node.h"

namespace builder {

namespace {

template <class T>
T* initRotation(T* ret, float duration, float angle)
{
    // The test of ret covers a failed nothrow allocation; initWithDuration itself reports success
    // every time.
    return mica::autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, angle));
}

} // namespace

bool detail::AbsoluteRotation::initWithDuration(float duration, float angle)
{
    ActionInterval::initWithDuration(duration);
    m_dstAngle = angle;
    return true;
}

void detail::AbsoluteRotation::startWithTarget(mica::Node* target)
{
    ActionInterval::startWithTarget(target);
    if (target == nullptr)
        return;
    m_startAngle = readAngle(target);
    // A node at 30 with a destination of 90 gets a difference of 60, so update(0.5) writes 60 and
    // update(1) writes 90.
    m_diffAngle = m_dstAngle - m_startAngle;
}

void detail::AbsoluteRotation::update(float time)
{
    if (m_target)
        writeAngle(m_target, m_startAngle + m_diffAngle * time);
}

MCBRotateTo* MCBRotateTo::create(float duration, float angle)
{
    return initRotation(new (std::nothrow) MCBRotateTo(), duration, angle);
}

MCBRotateTo* MCBRotateTo::clone() const
{
    // Only duration and destination are copied: a clone reads its own start angle when it is
    // started on a node.
    return create(m_duration, m_dstAngle);
}

MCBRotateTo* MCBRotateTo::reverse() const
{
    return nullptr;
}

float MCBRotateTo::readAngle(mica::Node* node) const
{
    return node->getRotation();
}

void MCBRotateTo::writeAngle(mica::Node* node, float angle) const
{
    node->setRotation(angle);
}

MCBRotateXTo* MCBRotateXTo::create(float duration, float angle)
{
    return initRotation(new (std::nothrow) MCBRotateXTo(), duration, angle);
}

MCBRotateXTo* MCBRotateXTo::clone() const
{
    return create(m_duration, m_dstAngle);
}

MCBRotateXTo* MCBRotateXTo::reverse() const
{
    return nullptr;
}

float MCBRotateXTo::readAngle(mica::Node* node) const
{
    return node->getRotationSkewX();
}

void MCBRotateXTo::writeAngle(mica::Node* node, float angle) const
{
    node->setRotationSkewX(angle);
}

MCBRotateYTo* MCBRotateYTo::create(float duration, float angle)
{
    return initRotation(new (std::nothrow) MCBRotateYTo(), duration, angle);
}

MCBRotateYTo* MCBRotateYTo::clone() const
{
    return create(m_duration, m_dstAngle);
}

MCBRotateYTo* MCBRotateYTo::reverse() const
{
    return nullptr;
}

float MCBRotateYTo::readAngle(mica::Node* node) const
{
    return node->getRotationSkewY();
}

void MCBRotateYTo::writeAngle(mica::Node* node, float angle) const
{
    node->setRotationSkewY(angle);
}

} // namespace builder
