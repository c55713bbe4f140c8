#pragma once

#include <chipmunk/chipmunk.h>

#include <unordered_map>
#include <vector>

#include "core/math/Vec2.h"

// The records that hold the library objects. Every library call that adds to or removes from a
// space goes through them; no header outside the physics module includes this one.

namespace mica {

class PhysicsJoint;
class PhysicsShape;

/// One library body with the force and torque the engine keeps on it: the library clears both
/// after every step, while the engine's forces stay until `resetForces`.
class PhysicsBodyInfo {
public:
    PhysicsBodyInfo() = default;
    ~PhysicsBodyInfo();
    PhysicsBodyInfo(const PhysicsBodyInfo&) = delete;
    PhysicsBodyInfo& operator=(const PhysicsBodyInfo&) = delete;

    cpBody* getBody() const { return m_body; }
    /// Takes ownership; installs the velocity update that applies the kept force and the limits,
    /// and the position update that keeps a held body in place.
    void setBody(cpBody* body);

    cpVect m_force{0, 0};
    cpFloat m_torque{0};
    cpFloat m_velocityLimit{INFINITY};
    cpFloat m_angularVelocityLimit{INFINITY};
    /// Off: the space's gravity does not act on the body.
    bool m_gravityEnabled{true};
    /// Where another tree draws the body's node (library position and angle): the steps keep the
    /// body there instead of moving it by its velocity.
    bool m_positionHeld{false};
    bool m_angleHeld{false};
    cpVect m_heldPosition{0, 0};
    cpFloat m_heldAngle{0};

private:
    static void velocityUpdate(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt);
    static void positionUpdate(cpBody* body, cpFloat dt);

    cpBody* m_body{nullptr};
};

/// The library shapes of one engine shape; a process-wide map leads back from a library shape.
class PhysicsShapeInfo {
public:
    explicit PhysicsShapeInfo(PhysicsShape* shape);
    ~PhysicsShapeInfo();
    PhysicsShapeInfo(const PhysicsShapeInfo&) = delete;
    PhysicsShapeInfo& operator=(const PhysicsShapeInfo&) = delete;

    void add(cpShape* shape);
    /// Attaches every library shape to the body, or to the shared static body for null.
    void setBody(cpBody* body);
    cpBody* getBody() const { return m_body; }
    void setGroup(cpGroup group);
    cpGroup getGroup() const { return m_group; }
    PhysicsShape* getShape() const { return m_shape; }
    const std::vector<cpShape*>& getShapes() const { return m_shapes; }

    static PhysicsShapeInfo* find(cpShape* shape);
    static cpBody* getSharedBody();

private:
    static std::unordered_map<cpShape*, PhysicsShapeInfo*>& map();

    std::vector<cpShape*> m_shapes;
    PhysicsShape* m_shape;
    cpBody* m_body;
    cpGroup m_group{CP_NO_GROUP};
};

/// The library constraints of one joint.
class PhysicsJointInfo {
public:
    explicit PhysicsJointInfo(PhysicsJoint* joint) : m_joint(joint) {}
    ~PhysicsJointInfo();
    PhysicsJointInfo(const PhysicsJointInfo&) = delete;
    PhysicsJointInfo& operator=(const PhysicsJointInfo&) = delete;

    void add(cpConstraint* constraint)
    {
        if (constraint)
            m_constraints.push_back(constraint);
    }
    const std::vector<cpConstraint*>& getJoints() const { return m_constraints; }
    PhysicsJoint* getJoint() const { return m_joint; }

private:
    std::vector<cpConstraint*> m_constraints;
    PhysicsJoint* m_joint;
};

/// One library space. The only code that adds to or removes from it.
class PhysicsWorldInfo {
public:
    PhysicsWorldInfo();
    ~PhysicsWorldInfo();
    PhysicsWorldInfo(const PhysicsWorldInfo&) = delete;
    PhysicsWorldInfo& operator=(const PhysicsWorldInfo&) = delete;

    cpSpace* getSpace() const { return m_space; }
    void setGravity(const Vec2& gravity);
    void addBody(PhysicsBodyInfo& body);
    void removeBody(PhysicsBodyInfo& body);
    void addShape(PhysicsShapeInfo& shape);
    void removeShape(PhysicsShapeInfo& shape);
    void addJoint(PhysicsJointInfo& joint);
    void removeJoint(PhysicsJointInfo& joint);
    bool isLocked() const;
    /// One library step; refused while the space is locked (a step from inside a callback) and
    /// for a time that is not a positive finite number.
    void step(float delta);

private:
    cpSpace* m_space{nullptr};
};

} // namespace mica
