#pragma once

#include <vector>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "physics/PhysicsShape.h"

namespace mica {

class Node;
class PhysicsBodyInfo;
class PhysicsJoint;
class PhysicsWorld;

/// density 0.1, restitution 0.5, friction 0.5.
extern const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT;

/**
 * @brief One rigid body of the simulation, carried by one node.
 *
 * The node and the world's body list retain it. The body sums its shapes' areas, masses and
 * moments (a new body carries the placeholders mass 1 and moment 200 until a shape brings real
 * ones), and after every simulation step writes its position and rotation back into its node.
 * Values that the library cannot take (NaN or infinite positions, velocities, forces) are ignored.
 */
class PhysicsBody : public Ref {
public:
    static PhysicsBody* create();
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createPolygon(const Vec2* points, int count,
                                      const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1, const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1);

    // Shapes. Inside a world whose space is stepping or querying (a contact callback), shape
    // changes wait until the space is free again.
    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return m_shapes; }
    PhysicsShape* getFirstShape() const { return m_shapes.empty() ? nullptr : m_shapes.at(0); }
    PhysicsShape* getShape(int tag) const;

    // Motion. Forces stay on the body until `resetForces`.
    virtual void applyForce(const Vec2& force);
    virtual void applyForce(const Vec2& force, const Vec2& offset);
    virtual void resetForces();
    virtual void applyImpulse(const Vec2& impulse);
    virtual void applyImpulse(const Vec2& impulse, const Vec2& offset);
    virtual void applyTorque(float torque);
    virtual void setVelocity(const Vec2& velocity);
    virtual Vec2 getVelocity();
    virtual void setAngularVelocity(float velocity);
    virtual Vec2 getVelocityAtLocalPoint(const Vec2& point);
    virtual Vec2 getVelocityAtWorldPoint(const Vec2& point);
    virtual float getAngularVelocity();
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit();
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit();

    void setLinearDamping(float damping);
    float getLinearDamping() const { return m_linearDamping; }
    void setAngularDamping(float damping);
    float getAngularDamping() const { return m_angularDamping; }

    // Mass and moment.
    float getMass() const { return m_mass; }
    void setMass(float mass);
    void addMass(float mass);
    float getMoment() const { return m_moment; }
    void setMoment(float moment);
    void addMoment(float moment);
    float getArea() const { return m_area; }
    float getDensity() const { return m_density; }

    // Flags.
    void setDynamic(bool dynamic);
    bool isDynamic() const { return m_dynamic; }
    void setGravityEnable(bool enable);
    bool isGravityEnabled() const { return m_gravityEnabled; }
    void setRotationEnable(bool enable);
    bool isRotationEnabled() const { return m_rotationEnabled; }
    void setEnable(bool enable);
    bool isEnabled() const { return m_enabled; }
    bool isResting() const;
    /// Puts the body to sleep or wakes it; nothing for a body that cannot sleep (not dynamic, not
    /// in a world, or inside a step).
    void setResting(bool rest);

    // Filtering, stored on the shapes.
    void setCategoryBitmask(int bitmask);
    void setContactTestBitmask(int bitmask);
    void setCollisionBitmask(int bitmask);
    int getCategoryBitmask() const;
    int getContactTestBitmask() const;
    int getCollisionBitmask() const;
    void setGroup(int group);
    int getGroup() const;

    // Placement.
    Vec2 getPosition() const;
    float getRotation() const;
    void setPositionOffset(const Vec2& position);
    const Vec2& getPositionOffset() const { return m_positionOffset; }
    void setRotationOffset(float rotation);
    float getRotationOffset() const { return m_rotationOffset; }
    Vec2 local2World(const Vec2& point);
    Vec2 world2Local(const Vec2& point);

    // Membership.
    Node* getNode() const { return m_node; }
    PhysicsWorld* getWorld() const { return m_world; }
    const std::vector<PhysicsJoint*>& getJoints() const { return m_joints; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    void removeFromWorld();

    /// Writes the simulated placement into the node after a step.
    void update(float delta);

    bool isPositionResetting() const { return m_positionResetTag; }
    bool isRotationResetting() const { return m_rotationResetTag; }

    PhysicsBodyInfo* getInfo() const { return m_info; }

protected:
    PhysicsBody() = default;
    ~PhysicsBody() override;

    bool init();

    // Called by the node.
    virtual void setPosition(const Vec2& position);
    virtual void setRotation(float rotation);
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    void setNode(Node* node) { m_node = node; }
    /**
     * For a body whose node another tree draws (a bone's display): that tree, not the world,
     * places it. Its velocity is the move from where it was at the world's last steps, over the
     * time the next steps take; the steps leave it at its place and velocity, so that neither
     * gravity nor contacts build up a motion its node never makes.
     */
    void placeAsDrawn(const Vec2& position);
    void turnAsDrawn(float rotation);
    /// Called by the world before it steps: the pose's move since the last steps took `time`
    /// seconds (none: the steps pass on no move), of which these steps take `share` (at most 1);
    /// `freshFrame` for the first steps of a frame.
    void beginDrawnSteps(float time, float share, bool freshFrame);
    /// After an offset changes: a body held where it is drawn is held at its new place.
    void keepHeldPlace();
    /// No longer placed where its node is drawn: moves from its next place, if it is placed again.
    void forgetDrawnPlace();
    bool isPlacedAsDrawn() const { return m_drawnPositionKnown || m_drawnRotationKnown; }

    void removeJoint(PhysicsJoint* joint);
    void updateMass(float oldMass, float newMass);
    /// Brings the library body's kind, mass and moment in line with the engine's: static when
    /// not dynamic, kinematic while the mass is infinite, else dynamic. Waits for the end of the
    /// step when the space is locked.
    void updateLibraryMass();
    /// A static body's shapes are indexed where they were: moving it re-indexes them.
    void reindexIfStatic() { reindexShapes(false); }
    /// Re-indexes the shapes where the body is now; a moving body's only when `moving` is set
    /// (the world's steps re-index those themselves).
    void reindexShapes(bool moving);

    Node* m_node{nullptr};
    std::vector<PhysicsJoint*> m_joints;
    Vector<PhysicsShape*> m_shapes;
    PhysicsWorld* m_world{nullptr};
    // The world whose space still holds the body after a removal during a step.
    PhysicsWorld* m_leavingWorld{nullptr};
    PhysicsBodyInfo* m_info{nullptr};
    bool m_dynamic{true};
    bool m_enabled{true};
    bool m_rotationEnabled{true};
    bool m_gravityEnabled{true};
    bool m_massDefault{true};
    bool m_momentDefault{true};
    float m_mass{1};
    float m_area{0};
    float m_density{0};
    float m_moment{200};
    bool m_isDamping{false};
    float m_linearDamping{0};
    float m_angularDamping{0};
    int m_tag{0};
    bool m_positionResetTag{false};
    bool m_rotationResetTag{false};
    Vec2 m_positionOffset;
    float m_rotationOffset{0};
    // Where the tree drawing the node last placed the body while it is in a world, how far of
    // its move the steps have passed on, where it was drawn at the last steps, and the move
    // between over the time those steps took.
    bool m_drawnPositionKnown{false};
    bool m_drawnRotationKnown{false};
    Vec2 m_drawnPosition;
    float m_drawnRotation{0};
    Vec2 m_positionMotionFrom;
    float m_rotationMotionFrom{0};
    Vec2 m_positionAtLastSteps;
    float m_rotationAtLastSteps{0};
    Vec2 m_drawnVelocity;
    float m_drawnAngularVelocity{0};

    friend class Node;
    friend class PhysicsWorld;
    friend class PhysicsShape;
    friend class PhysicsJoint;
};

} // namespace mica
