/*
 * Turns a node by a relative angle, in a 2D form with separate x and y angles or a 3D form with
 * three. Initialisation fixes the form in a flag, and the start reads the matching kind of angle
 * from the node. Each update hands that start, the delta and the progress to the shared rotation
 * helper, so the start must come first.
 */
#include "actions/RotateBy.h"

#include <new>

#include "actions/detail/Rotation.h"

namespace mica {

RotateBy* RotateBy::create(float duration, float deltaAngle)
{
    // One angle serves as both x and y, so the two turn together.
    return create(duration, deltaAngle, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY)
{
    auto* ret = new (std::nothrow) RotateBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, deltaAngleX, deltaAngleY));
}

RotateBy* RotateBy::create(float duration, const Vec3& deltaAngle3D)
{
    auto* ret = new (std::nothrow) RotateBy();
    return autoreleaseIfInit(ret, ret && ret->initWithDuration(duration, deltaAngle3D));
}

bool RotateBy::initWithDuration(float duration, float deltaAngleX, float deltaAngleY)
{
    ActionInterval::initWithDuration(duration);
    // The 2D form keeps its angles in x and y of the same vector the 3D form uses; z stays unused
    // at 0.
    m_deltaAngle = Vec3(deltaAngleX, deltaAngleY, 0);
    m_is3D = false;
    return true;
}

bool RotateBy::initWithDuration(float duration, const Vec3& deltaAngle3D)
{
    ActionInterval::initWithDuration(duration);
    m_deltaAngle = deltaAngle3D;
    m_is3D = true;
    return true;
}

RotateBy* RotateBy::clone() const
{
    // The flag picks the overload, because each one sets the flag of its copy. Going through the
    // vector form for a 2D action would turn the copy into a 3D one.
    return m_is3D ? create(m_duration, m_deltaAngle) : create(m_duration, m_deltaAngle.x, m_deltaAngle.y);
}

RotateBy* RotateBy::reverse() const
{
    return m_is3D ? create(m_duration, -m_deltaAngle) : create(m_duration, -m_deltaAngle.x, -m_deltaAngle.y);
}

void RotateBy::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read again at every start, so a repeated run continues from the angle the previous one
    // reached.
    if (target)
        m_startAngle = detail::startAngle(target, m_is3D);
}

void RotateBy::update(float time)
{
    if (m_target)
        detail::applyRotation(m_target, m_is3D, m_startAngle, m_deltaAngle, time);
}

} // namespace mica
