#pragma once

#include <string>
#include <vector>

#include "scene/Node.h"

namespace mica {

class BaseLight;
class Camera;
class EventCustom;
class EventDispatcher;
class EventListenerCustom;
class PhysicsWorld;
class Renderer;

/// The number of existing scenes that own a physics world; node setters skip physics while 0.
extern int g_physicsSceneCount;

/**
 * @brief The root node of a screen; the Director runs one scene at a time. A scene owns a default
 * camera and renders its tree once per camera that entered it, the default camera last.
 */
class Scene : public Node {
public:
    static Scene* create();
    /// A scene of that size, without `init`.
    static Scene* createWithSize(const Size& size);
    /// A scene that owns a physics world and steps it every frame; null when the world cannot be made.
    static Scene* createWithPhysics();
    bool initWithPhysics();

    std::string getDescription() const override;
    bool init() override;
    using Node::addChild;
    /// Adds the child as any node does, then enters its bodies into the scene's world.
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    /// The node's update, then one update of the physics world while its auto step is on.
    void update(float delta) override;

    /// One visit and one `Renderer::render` per camera, user cameras in the order they entered,
    /// the default camera's pass last.
    void render(Renderer* renderer);

    Camera* getDefaultCamera() const { return m_defaultCamera; }
    /// The cameras that entered the scene, in order (not retained).
    const std::vector<Camera*>& getCameras() const { return m_cameras; }
    /// The lights that entered the scene, in order (not retained).
    const std::vector<BaseLight*>& getLights() const { return m_lights; }
    std::vector<BaseLight*>& getLights() { return m_lights; }

    /// The scene's physics world, or null.
    PhysicsWorld* getPhysicsWorld() const { return m_physicsWorld; }
    /// Enters the physics bodies of the node and its descendants into the scene's world.
    void addChildToPhysicsWorld(Node* child);

protected:
    Scene();
    ~Scene() override;

    void onProjectionChanged(EventCustom* event);

    std::vector<Camera*> m_cameras;
    std::vector<Camera*> m_renderedCameras; // render's copy of m_cameras, kept for its storage
    Camera* m_defaultCamera{nullptr};
    EventDispatcher* m_eventDispatcher{nullptr};
    EventListenerCustom* m_event{nullptr};
    std::vector<BaseLight*> m_lights;
    PhysicsWorld* m_physicsWorld{nullptr};

    friend class Camera;
};

} // namespace mica
