#pragma once

#include "core/base/Ref.h"
#include "core/math/Vec2.h"

namespace mica {

class Node;
class PhysicsWorld;

/**
 * @brief The simulated body that a node carries.
 *
 * The node retains its body; the body does not retain its node. While the body writes the
 * simulated position or rotation back into its node it raises a reset flag, so that the node
 * does not push the same value back.
 */
class PhysicsBody : public Ref {
public:
    static PhysicsBody* create();

    Node* getNode() const { return m_node; }
    void setNode(Node* node) { m_node = node; }
    /// The world the body belongs to, or null.
    PhysicsWorld* getWorld() const { return m_world; }
    void setWorld(PhysicsWorld* world) { m_world = world; }
    /// The world, when there is one, removes the body.
    void removeFromWorld();

    /// Places the body at the position plus the position offset.
    void setPosition(const Vec2& position);
    const Vec2& getPosition() const { return m_position; }
    /// Degrees, clockwise like node rotations; the body's angle turns the other way, in radians.
    void setRotation(float rotation);
    float getRotation() const { return m_rotation; }
    float getAngle() const { return m_angle; }
    void setScale(float scaleX, float scaleY);
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }
    void setPositionOffset(const Vec2& offset) { m_positionOffset = offset; }
    const Vec2& getPositionOffset() const { return m_positionOffset; }
    void setRotationOffset(float offset) { m_rotationOffset = offset; }
    float getRotationOffset() const { return m_rotationOffset; }

    bool isPositionResetting() const { return m_positionResetTag; }
    bool isRotationResetting() const { return m_rotationResetTag; }

protected:
    PhysicsBody() = default;

    Node* m_node{nullptr};
    PhysicsWorld* m_world{nullptr};
    Vec2 m_position;
    Vec2 m_positionOffset;
    float m_rotation{0};
    float m_rotationOffset{0};
    float m_angle{0};
    float m_scaleX{1};
    float m_scaleY{1};
    bool m_positionResetTag{false};
    bool m_rotationResetTag{false};
};

} // namespace mica
