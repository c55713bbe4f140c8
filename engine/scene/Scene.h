#pragma once

#include <string>

#include "scene/Node.h"

namespace mica {

class PhysicsWorld;

/// The number of existing scenes that own a physics world; node setters skip physics while 0.
extern int g_physicsSceneCount;

/// The root node of a screen; the Director runs one scene at a time.
class Scene : public Node {
public:
    static Scene* create();

    std::string getDescription() const override;
    bool init() override;

    /// The scene's physics world, or null.
    PhysicsWorld* getPhysicsWorld() const { return m_physicsWorld; }
    /// Enters the physics bodies of the node and its descendants into the scene's world.
    void addChildToPhysicsWorld(Node* child);

protected:
    Scene() = default;

    PhysicsWorld* m_physicsWorld{nullptr};
};

} // namespace mica
