#pragma once

#include <functional>

#include "core/event/EventCustom.h"
#include "core/event/EventListenerCustom.h"
#include "core/math/Vec2.h"

namespace mica {

class PhysicsBody;
class PhysicsShape;
class PhysicsWorld;

/// The name of the custom event that carries contacts.
extern const char* const PHYSICSCONTACT_EVENT_NAME;

/// Up to four contact points and the normal of a touching pair.
struct PhysicsContactData {
    static constexpr int POINT_MAX = 4;
    Vec2 points[POINT_MAX];
    int count{0};
    Vec2 normal;
};

/**
 * @brief One touch between two shapes, from its first step to the step they part.
 *
 * Dispatched as the custom event "PhysicsContactEvent" at each reported moment; the library
 * gives at most two points, each on shape A's surface, and one normal from shape A towards B.
 */
class PhysicsContact : public EventCustom {
public:
    enum class EventCode {
        NONE = 0,
        BEGIN = 1,
        PRESOLVE = 2,
        POSTSOLVE = 3,
        SEPARATE = 4,
    };

    PhysicsShape* getShapeA() const { return m_shapeA; }
    PhysicsShape* getShapeB() const { return m_shapeB; }
    EventCode getEventCode() const { return m_eventCode; }
    /// The latest contact data, null before any was generated.
    const PhysicsContactData* getContactData() const { return m_contactData; }
    /// The data generated before it, or null.
    const PhysicsContactData* getPreContactData() const { return m_preContactData; }
    PhysicsWorld* getWorld() const { return m_world; }

    static PhysicsContact* construct(PhysicsShape* a, PhysicsShape* b);
    ~PhysicsContact() override;

protected:
    PhysicsContact();
    bool init(PhysicsShape* a, PhysicsShape* b);
    void generateContactData();

    PhysicsWorld* m_world{nullptr};
    PhysicsShape* m_shapeA{nullptr};
    PhysicsShape* m_shapeB{nullptr};
    EventCode m_eventCode{EventCode::NONE};
    bool m_notificationEnable{true};
    bool m_result{true};
    void* m_contactInfo{nullptr};
    PhysicsContactData* m_contactData{nullptr};
    PhysicsContactData* m_preContactData{nullptr};

    friend class EventListenerPhysicsContact;
    friend class PhysicsWorld;
    friend class PhysicsWorldCallback;
};

/// Changes the library's handling of one contact before it is solved.
class PhysicsContactPreSolve {
public:
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    /// The library ignores the pair until it separates.
    void ignore();

private:
    explicit PhysicsContactPreSolve(void* contactInfo) : m_contactInfo(contactInfo) {}
    void* m_contactInfo;
    friend class EventListenerPhysicsContact;
};

/// Reads one contact after it was solved.
class PhysicsContactPostSolve {
public:
    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    explicit PhysicsContactPostSolve(void* contactInfo) : m_contactInfo(contactInfo) {}
    void* m_contactInfo;
    friend class EventListenerPhysicsContact;
};

/**
 * @brief Receives contacts. The answer of begin and pre-solve callbacks decides whether the pair
 * collides; the last listener the dispatcher reaches has the final word.
 */
class EventListenerPhysicsContact : public EventListenerCustom {
public:
    static EventListenerPhysicsContact* create();

    bool checkAvailable() override;
    EventListenerPhysicsContact* clone() override;
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    std::function<bool(PhysicsContact& contact)> onContactBegin;
    std::function<bool(PhysicsContact& contact, PhysicsContactPreSolve& solve)> onContactPreSolve;
    std::function<void(PhysicsContact& contact, const PhysicsContactPostSolve& solve)> onContactPostSolve;
    std::function<void(PhysicsContact& contact)> onContactSeparate;

protected:
    EventListenerPhysicsContact() = default;
    bool init();
    void onEvent(EventCustom* event);
    /// Copies the callbacks into a clone.
    void copyCallbacksTo(EventListenerPhysicsContact* other) const;
};

/// Only contacts between the two bodies.
class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithBodies* clone() override;

protected:
    PhysicsBody* m_a{nullptr};
    PhysicsBody* m_b{nullptr};
};

/// Only contacts between the two shapes.
class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithShapes* clone() override;

protected:
    PhysicsShape* m_a{nullptr};
    PhysicsShape* m_b{nullptr};
};

/// Only contacts where either shape is in the group.
class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact {
public:
    static EventListenerPhysicsContactWithGroup* create(int group);
    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithGroup* clone() override;

protected:
    int m_group{0};
};

} // namespace mica
