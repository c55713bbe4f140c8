#include "physics/PhysicsWorld.h"

#include <new>

#include "physics/PhysicsBody.h"

namespace mica {

PhysicsWorld* PhysicsWorld::construct(Scene& scene)
{
    return new (std::nothrow) PhysicsWorld(scene);
}

PhysicsWorld::~PhysicsWorld()
{
    for (PhysicsBody* body : m_bodies)
        body->setWorld(nullptr);
}

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (body == nullptr || body->getWorld() == this)
        return;
    if (body->getWorld())
        body->getWorld()->removeBody(body);
    m_bodies.pushBack(body);
    body->setWorld(this);
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (body == nullptr || body->getWorld() != this)
        return;
    body->setWorld(nullptr);
    m_bodies.eraseObject(body);
}

void PhysicsWorld::update(float /*delta*/, bool /*userCall*/) {}

} // namespace mica
