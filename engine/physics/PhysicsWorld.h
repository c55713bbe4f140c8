#pragma once

#include <functional>
#include <vector>

#include "core/base/Vector.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

class PhysicsBody;
class PhysicsBodyInfo;
class PhysicsContact;
class PhysicsDebugDraw;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorld;
class PhysicsWorldInfo;
class Scene;

/// One shape hit by a ray cast.
struct PhysicsRayCastInfo {
    PhysicsShape* shape{nullptr};
    Vec2 start;
    Vec2 end;
    Vec2 contact;
    Vec2 normal;
    float fraction{0};
    void* data{nullptr};
};

/// Returns false to stop receiving further shapes of the query.
using PhysicsRayCastCallbackFunc = std::function<bool(PhysicsWorld& world, const PhysicsRayCastInfo& info, void* data)>;
using PhysicsQueryRectCallbackFunc = std::function<bool(PhysicsWorld& world, PhysicsShape& shape, void* data)>;
using PhysicsQueryPointCallbackFunc = PhysicsQueryRectCallbackFunc;

/**
 * @brief The 2D rigid-body simulation of one scene, which owns it (not reference counted).
 *
 * The world retains its bodies and lists its joints. Bodies and joints added or removed while the
 * space is locked (inside a step, a contact callback or a query) wait in queues applied at the
 * next update; shape changes of its bodies wait until the space is free again. Frame times are
 * gathered into fixed steps by the update rate and divided into substeps.
 */
class PhysicsWorld {
public:
    static const int DEBUGDRAW_NONE;
    static const int DEBUGDRAW_SHAPE;
    static const int DEBUGDRAW_JOINT;
    static const int DEBUGDRAW_CONTACT;
    static const int DEBUGDRAW_ALL;

    /// The world of the scene; null when it cannot be made.
    static PhysicsWorld* construct(Scene& scene);
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    virtual void addJoint(PhysicsJoint* joint);
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    const std::vector<PhysicsJoint*>& getAllJoints() const { return m_joints; }

    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    /// Moves the body here from any previous world; nothing when it is already here.
    virtual void addBody(PhysicsBody* body);
    const Vector<PhysicsBody*>& getAllBodies() const { return m_bodies; }
    PhysicsBody* getBody(int tag) const;

    void rayCast(PhysicsRayCastCallbackFunc func, const Vec2& point1, const Vec2& point2, void* data);
    void queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data);
    void queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data);
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;

    Scene& getScene() const { return *m_scene; }
    const Vec2& getGravity() const { return m_gravity; }
    void setGravity(const Vec2& gravity);
    float getSpeed() const { return m_speed; }
    /// Negative speeds are ignored.
    void setSpeed(float speed);
    int getUpdateRate() const { return m_updateRate; }
    /// Frames gathered into one simulation update; below 1 is ignored.
    void setUpdateRate(int rate);
    int getSubsteps() const { return m_substeps; }
    /// Library steps per simulation update; 2 or more also sets the update rate to 1. Past
    /// `maxSubsteps()` (the setting "physics.max_substeps", default 100) refused with a log line:
    /// every substep costs a whole library step each frame.
    void setSubsteps(int steps);
    static constexpr int kDefaultMaxSubsteps = 100;
    static constexpr const char* kMaxSubstepsSetting = "physics.max_substeps";
    static int maxSubsteps();
    bool isAutoStep() const { return m_autoStep; }
    void setAutoStep(bool autoStep) { m_autoStep = autoStep; }
    /// Steps by hand while auto step is off.
    void step(float delta);
    int getDebugDrawMask() const { return m_debugDrawMask; }
    void setDebugDrawMask(int mask);

    /// Steps the simulation; the scene calls it every frame with `userCall` false. Refused while
    /// the space is locked (a step asked for from inside a contact callback).
    virtual void update(float delta, bool userCall = false);

    /// Whether the space is stepping or running a query.
    bool isLocked() const;
    PhysicsWorldInfo* getInfo() const { return m_info; }

protected:
    PhysicsWorld() = default;
    bool init(Scene& scene);

    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);
    virtual void debugDraw();

    virtual bool collisionBeginCallback(PhysicsContact& contact);
    virtual bool collisionPreSolveCallback(PhysicsContact& contact);
    virtual void collisionPostSolveCallback(PhysicsContact& contact);
    virtual void collisionSeparateCallback(PhysicsContact& contact);

    virtual void doAddBody(PhysicsBody* body);
    virtual void doRemoveBody(PhysicsBody* body);
    virtual void doAddJoint(PhysicsJoint* joint);
    virtual void doRemoveJoint(PhysicsJoint* joint);
    virtual void addBodyOrDelay(PhysicsBody* body);
    virtual void removeBodyOrDelay(PhysicsBody* body);
    virtual void addJointOrDelay(PhysicsJoint* joint);
    virtual void removeJointOrDelay(PhysicsJoint* joint);
    virtual void updateBodies();
    virtual void updateJoints();

    /// A shape added to or removed from a body while the space is locked.
    void delayShapeOperation(PhysicsBody* body, PhysicsShape* shape, bool add, bool massAndMoment);
    void applyShapeOperations();
    /// Takes the joint out of both bodies' lists and deletes it, or marks it while its removal waits.
    void destroyJoint(PhysicsJoint* joint);
    void dispatchContact(PhysicsContact& contact);
    /// A frame of `delta` seconds passed while auto step is off (the scene calls it each frame):
    /// the time the game's own steps spread the poses' moves of the frame over.
    void passFrame(float delta);

    Vec2 m_gravity{0, -98};
    float m_speed{1};
    int m_updateRate{1};
    int m_updateRateCount{0};
    float m_updateTime{0};
    int m_substeps{1};
    PhysicsWorldInfo* m_info{nullptr};
    Vector<PhysicsBody*> m_bodies;
    std::vector<PhysicsJoint*> m_joints;
    Scene* m_scene{nullptr};
    bool m_delayDirty{false};
    bool m_autoStep{true};
    // Steps by hand: the frame's time they have not taken yet, whether any ran since the
    // frame began, and the time of the last one.
    float m_handTimeLeft{0};
    float m_lastHandStep{0};
    bool m_handStepped{true};
    bool m_destroying{false};
    PhysicsDebugDraw* m_debugDraw{nullptr};
    int m_debugDrawMask{0};
    Vector<PhysicsBody*> m_delayAddBodies;
    Vector<PhysicsBody*> m_delayRemoveBodies;
    std::vector<PhysicsJoint*> m_delayAddJoints;
    std::vector<PhysicsJoint*> m_delayRemoveJoints;

    struct ShapeOperation {
        PhysicsBody* body;
        PhysicsShape* shape;
        bool add;
        bool massAndMoment;
    };
    std::vector<ShapeOperation> m_delayShapeOperations;
    std::vector<PhysicsBodyInfo*> m_delayFreeBodies;

    friend class PhysicsBody;
    friend class Scene;
    friend class PhysicsJoint;
    friend class PhysicsWorldCallback;
    friend class PhysicsDebugDraw;
};

} // namespace mica
