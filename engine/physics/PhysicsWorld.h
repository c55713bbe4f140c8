#pragma once

#include "core/base/Vector.h"

namespace mica {

class PhysicsBody;
class Scene;

/**
 * @brief The physics world of a scene, which owns it (not reference counted).
 *
 * The world retains its bodies and records itself in each of them.
 */
class PhysicsWorld {
public:
    /// The world of the scene; null when it cannot be made.
    static PhysicsWorld* construct(Scene& scene);
    virtual ~PhysicsWorld();

    /// Moves the body here from any previous world; nothing when it is already here.
    void addBody(PhysicsBody* body);
    void removeBody(PhysicsBody* body);
    const Vector<PhysicsBody*>& getAllBodies() const { return m_bodies; }

    /// Steps the simulation by the delta time.
    void update(float delta, bool userCall = false);
    bool isAutoStep() const { return m_autoStep; }
    void setAutoStep(bool autoStep) { m_autoStep = autoStep; }
    Scene& getScene() const { return *m_scene; }

protected:
    explicit PhysicsWorld(Scene& scene) : m_scene(&scene) {}

    Scene* m_scene;
    Vector<PhysicsBody*> m_bodies;
    bool m_autoStep{true};
};

} // namespace mica
