#pragma once

#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/RefLeakCheck.h"

namespace mica::test {

/// A fresh Director running a physics scene; the world is stepped by hand with `frame`.
class PhysicsSceneFixture : public RefLeakCheck {
public:
    void SetUp() override
    {
        Director::getInstance()->purgeDirector();
        RefLeakCheck::SetUp();
        director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::createWithPhysics();
        ASSERT_NE(scene, nullptr);
        director->pushScene(scene);
        director->setNextScene();
        world = scene->getPhysicsWorld();
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        Director::getInstance()->purgeDirector();
        RefLeakCheck::TearDown();
    }

    /// Removes every node that carries a body.
    void removeBodyNodes()
    {
        const Vector<Node*> children = scene->getChildren();
        for (Node* child : children) {
            if (child->getPhysicsBody())
                child->removeFromParent();
        }
    }

    /// One frame of the world's own clock (the scheduler is not involved).
    void frame(float dt = 1.0f / 60) { world->update(dt, false); }
    void frames(int n, float dt = 1.0f / 60)
    {
        for (int i = 0; i < n; ++i)
            frame(dt);
    }

    /// A node carrying the body, placed in the scene.
    Node* addNode(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPhysicsBody(body);
        node->setPosition(position);
        scene->addChild(node);
        return node;
    }

    Director* director{nullptr};
    EventDispatcher* dispatcher{nullptr};
    Scene* scene{nullptr};
    PhysicsWorld* world{nullptr};
};

} // namespace mica::test
