#include "physics/PhysicsBody.h"

#include <new>

#include "core/math/MathBase.h"
#include "physics/PhysicsWorld.h"

namespace mica {

PhysicsBody* PhysicsBody::create()
{
    auto* ret = new (std::nothrow) PhysicsBody();
    if (ret)
        ret->autorelease();
    return ret;
}

void PhysicsBody::removeFromWorld()
{
    if (m_world)
        m_world->removeBody(this);
}

void PhysicsBody::setPosition(const Vec2& position)
{
    m_position = position + m_positionOffset;
}

void PhysicsBody::setRotation(float rotation)
{
    m_rotation = rotation;
    m_angle = -MATH_DEG_TO_RAD(rotation + m_rotationOffset);
}

void PhysicsBody::setScale(float scaleX, float scaleY)
{
    m_scaleX = scaleX;
    m_scaleY = scaleY;
}

} // namespace mica
