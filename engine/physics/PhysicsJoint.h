#pragma once

#include "core/math/Vec2.h"

namespace mica {

class PhysicsBody;
class PhysicsJointInfo;
class PhysicsWorld;

/**
 * @brief Ties two bodies together with one or two library constraints.
 *
 * Not reference counted: `construct` returns a joint the caller owns until it is added to a
 * world; the world, the removal or destruction of either body, and `destroy` delete it. A joint is
 * in both bodies' joint lists from its creation on. Anchors are in body coordinates unless said
 * otherwise; angles and rates are in radians.
 */
class PhysicsJoint {
public:
    PhysicsBody* getBodyA() const { return m_bodyA; }
    PhysicsBody* getBodyB() const { return m_bodyB; }
    PhysicsWorld* getWorld() const { return m_world; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isEnabled() const { return m_enable; }
    /// In a world, the constraints leave or re-enter the space.
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return m_collisionEnable; }
    /// Off: the two bodies do not collide while the joint is in a world.
    void setCollisionEnable(bool enable) { m_collisionEnable = enable; }
    /// Takes the joint out of its world; the joint survives.
    void removeFormWorld();
    /// Deletes the joint (after its world's pending removal when there is one).
    static void destroy(PhysicsJoint* joint);
    void setMaxForce(float force);
    float getMaxForce() const;

    PhysicsJointInfo* getInfo() const { return m_info; }

protected:
    PhysicsJoint() = default;
    virtual ~PhysicsJoint() = 0;
    PhysicsJoint(const PhysicsJoint&) = delete;
    PhysicsJoint& operator=(const PhysicsJoint&) = delete;

    bool init(PhysicsBody* a, PhysicsBody* b);
    /// Wakes both library bodies before a parameter changes.
    void wakeBodies() const;

    PhysicsBody* m_bodyA{nullptr};
    PhysicsBody* m_bodyB{nullptr};
    PhysicsWorld* m_world{nullptr};
    PhysicsJointInfo* m_info{nullptr};
    bool m_enable{true};
    bool m_collisionEnable{true};
    bool m_destoryMark{false};
    int m_tag{0};

    friend class PhysicsBody;
    friend class PhysicsWorld;
};

/// A pivot and a gear: the two bodies move as one. Refused when either body has no node.
class PhysicsJointFixed : public PhysicsJoint {
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
};

/// A pivot through a point in world coordinates.
class PhysicsJointPin : public PhysicsJoint {
public:
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
};

/// Keeps the anchors between min and max apart (by default, up to their present distance).
class PhysicsJointLimit : public PhysicsJoint {
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                        float min, float max);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2, float min, float max);
};

/// Keeps the anchors at the distance they have when it is made.
class PhysicsJointDistance : public PhysicsJoint {
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    float getDistance() const;
    void setDistance(float distance);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
};

/// A damped spring whose rest length is the anchors' present distance.
class PhysicsJointSpring : public PhysicsJoint {
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr1);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2, float stiffness, float damping);
};

/// A groove on body A in which body B's anchor slides.
class PhysicsJointGroove : public PhysicsJoint {
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& grooveA);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& grooveB);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB, const Vec2& anchr2);
};

/// A damped rotary spring whose rest angle is the bodies' present relative rotation.
class PhysicsJointRotarySpring : public PhysicsJoint {
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
};

/// Keeps the relative angle between min and max.
class PhysicsJointRotaryLimit : public PhysicsJoint {
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, float min, float max);
};

class PhysicsJointRatchet : public PhysicsJoint {
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
};

class PhysicsJointGear : public PhysicsJoint {
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
};

class PhysicsJointMotor : public PhysicsJoint {
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    float getRate() const;
    void setRate(float rate);

protected:
    bool init(PhysicsBody* a, PhysicsBody* b, float rate);
};

} // namespace mica
