#include "scene/Scene.h"

#include <new>

#include "core/base/StringFormat.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"

namespace mica {

int g_physicsSceneCount = 0;

namespace {

// Depth first, a node before its children.
void addBodiesToWorld(Node* node, PhysicsWorld* world)
{
    if (PhysicsBody* body = node->getPhysicsBody())
        world->addBody(body);
    for (Node* child : node->getChildren())
        addBodiesToWorld(child, world);
}

} // namespace

Scene* Scene::create()
{
    auto* ret = new (std::nothrow) Scene();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool Scene::init()
{
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", m_tag);
}

void Scene::addChildToPhysicsWorld(Node* child)
{
    if (m_physicsWorld && child)
        addBodiesToWorld(child, m_physicsWorld);
}

} // namespace mica
