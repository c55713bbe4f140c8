/*
 * Runs a Chipmunk space for one scene: it steps the space, syncs the bodies after each step, and
 * turns library collisions and queries into contact events and calls of the game's functions. The
 * world's lists and the `m_world` pointers change at once, while the space itself cannot change
 * when locked, so such changes wait in queues that the next `update` empties before it steps. A
 * contact is made when two shapes begin to touch, travels in the arbiter's user data and is
 * deleted when they separate. Time comes either from automatic updates or from steps by hand,
 * which `passFrame` tells how long the frame is.
 */
#include "physics/PhysicsWorld.h"

#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/Settings.h"
#include "core/event/EventDispatcher.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "scene/Scene.h"

namespace mica {

// The kinds are single bits to be combined: 1 | 2 asks for shapes and joints, and 7 is 1 + 2 + 4.
const int PhysicsWorld::DEBUGDRAW_NONE = 0;
const int PhysicsWorld::DEBUGDRAW_SHAPE = 1;
const int PhysicsWorld::DEBUGDRAW_JOINT = 2;
const int PhysicsWorld::DEBUGDRAW_CONTACT = 4;
const int PhysicsWorld::DEBUGDRAW_ALL = 7;

namespace {

// How far frames' times added up may miss a step's time from rounding alone.
constexpr float kHandTimeRounding = 1e-4f;

// Each query keeps its own "continue" flag, so a query run from inside another one's function
// does not end the outer one.
struct RayCastCallbackInfo {
    PhysicsWorld* world;
    // Points at the parameter of the query method; both live on its stack, so the info must not
    // outlast the library call.
    const PhysicsRayCastCallbackFunc* func;
    Vec2 p1;
    Vec2 p2;
    void* data;
    bool continues{true};
};

// Serves rectangle and point queries alike through the alias below, which holds only as long as
// both function types are the same.
struct RectQueryCallbackInfo {
    PhysicsWorld* world;
    const PhysicsQueryRectCallbackFunc* func;
    void* data;
    bool continues{true};
};

using PointQueryCallbackInfo = RectQueryCallbackInfo;

// `remove` moves the kept values forward in their order and `erase` cuts the rest off. A value
// that is absent leaves the vector as it was.
template <typename T>
void eraseAll(std::vector<T>& v, const T& value)
{
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}

template <typename T>
bool containsValue(const std::vector<T>& v, const T& value)
{
    return std::find(v.begin(), v.end(), value) != v.end();
}

} // namespace

/// The library's collision handler and query callbacks.
class PhysicsWorldCallback {
public:
    static cpBool collisionBeginCallbackFunc(cpArbiter* arb, cpSpace* /*space*/, cpDataPointer data)
    {
        auto* world = static_cast<PhysicsWorld*>(data);
        CP_ARBITER_GET_SHAPES(arb, a, b);
        PhysicsShapeInfo* infoA = PhysicsShapeInfo::find(a);
        PhysicsShapeInfo* infoB = PhysicsShapeInfo::find(b);
        PhysicsContact* contact =
            PhysicsContact::construct(infoA ? infoA->getShape() : nullptr, infoB ? infoB->getShape() : nullptr);
        // Refuses the collision and leaves the arbiter without a contact; this is why the later
        // callbacks check their user data for null.
        if (contact == nullptr)
            return cpFalse;
        // Stored before the world decides: the library reports the separation even of a pair
        // refused at begin, and the contact is deleted there.
        cpArbiterSetUserData(arb, contact);
        contact->m_contactInfo = arb;
        return world->collisionBeginCallback(*contact);
    }

    static cpBool collisionPreSolveCallbackFunc(cpArbiter* arb, cpSpace* /*space*/, cpDataPointer data)
    {
        auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
        if (contact == nullptr)
            return cpFalse;
        return static_cast<PhysicsWorld*>(data)->collisionPreSolveCallback(*contact);
    }

    static void collisionPostSolveCallbackFunc(cpArbiter* arb, cpSpace* /*space*/, cpDataPointer data)
    {
        if (auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb)))
            static_cast<PhysicsWorld*>(data)->collisionPostSolveCallback(*contact);
    }

    static void collisionSeparateCallbackFunc(cpArbiter* arb, cpSpace* /*space*/, cpDataPointer data)
    {
        auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
        if (contact == nullptr)
            return;
        auto* world = static_cast<PhysicsWorld*>(data);
        // A world being destroyed removes its shapes: its scene must not hear of it.
        if (!world->m_destroying)
            world->collisionSeparateCallback(*contact);
        // The library may keep the arbiter and use it again when the shapes touch anew, so it must
        // not hold the address of a deleted contact.
        cpArbiterSetUserData(arb, nullptr);
        delete contact;
    }

    static void rayCastCallbackFunc(cpShape* shape, cpVect /*point*/, cpVect normal, cpFloat alpha, void* data)
    {
        auto* info = static_cast<RayCastCallbackInfo*>(data);
        // The library offers no way to end a query early. Once the function has returned false,
        // the remaining shapes are still visited but passed over here.
        if (!info->continues)
            return;
        PhysicsShapeInfo* shapeInfo = PhysicsShapeInfo::find(shape);
        if (shapeInfo == nullptr)
            return;
        PhysicsRayCastInfo callbackInfo;
        callbackInfo.shape = shapeInfo->getShape();
        callbackInfo.start = info->p1;
        callbackInfo.end = info->p2;
        // `alpha` is the fraction of the way from start to end: from (0, 0) to (10, 0) with 0.25,
        // the contact is at (2.5, 0).
        callbackInfo.contact = info->p1 + (info->p2 - info->p1) * static_cast<float>(alpha);
        callbackInfo.normal = PhysicsHelper::cpv2point(normal);
        callbackInfo.fraction = static_cast<float>(alpha);
        callbackInfo.data = nullptr;
        info->continues = (*info->func)(*info->world, callbackInfo, info->data);
    }

    static void queryRectCallbackFunc(cpShape* shape, void* data)
    {
        auto* info = static_cast<RectQueryCallbackInfo*>(data);
        if (!info->continues)
            return;
        PhysicsShapeInfo* shapeInfo = PhysicsShapeInfo::find(shape);
        if (shapeInfo == nullptr)
            return;
        info->continues = (*info->func)(*info->world, *shapeInfo->getShape(), info->data);
    }

    static void queryPointFunc(cpShape* shape, cpVect /*point*/, cpFloat /*distance*/, cpVect /*gradient*/, void* data)
    {
        auto* info = static_cast<PointQueryCallbackInfo*>(data);
        if (!info->continues)
            return;
        PhysicsShapeInfo* shapeInfo = PhysicsShapeInfo::find(shape);
        if (shapeInfo == nullptr)
            return;
        info->continues = (*info->func)(*info->world, *shapeInfo->getShape(), info->data);
    }

    static void getShapesAtPointFunc(cpShape* shape, cpVect /*point*/, cpFloat /*distance*/, cpVect /*gradient*/,
                                     void* data)
    {
        // There is no flag to stop at: every shape found that has an info is collected.
        if (PhysicsShapeInfo* shapeInfo = PhysicsShapeInfo::find(shape))
            static_cast<Vector<PhysicsShape*>*>(data)->pushBack(shapeInfo->getShape());
    }
};

// ---------------------------------------------------------------------------------------------
// Creation

PhysicsWorld* PhysicsWorld::construct(Scene& scene)
{
    auto* world = new (std::nothrow) PhysicsWorld();
    if (world && world->init(scene))
        return world;
    // Reached with null when the allocation failed, which `delete` accepts, or with a world whose
    // `init` failed.
    delete world;
    return nullptr;
}

bool PhysicsWorld::init(Scene& scene)
{
    m_info = new (std::nothrow) PhysicsWorldInfo();
    if (m_info == nullptr || m_info->getSpace() == nullptr)
        return false;
    m_scene = &scene;
    m_info->setGravity(m_gravity);
    // The default handler takes all pairs that have no handler of their own collision types.
    // Groups and masks are therefore weighed in `collisionBeginCallback`, and `userData` is how
    // the static callbacks get back to this world.
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(m_info->getSpace());
    handler->beginFunc = &PhysicsWorldCallback::collisionBeginCallbackFunc;
    handler->preSolveFunc = &PhysicsWorldCallback::collisionPreSolveCallbackFunc;
    handler->postSolveFunc = &PhysicsWorldCallback::collisionPostSolveCallbackFunc;
    handler->separateFunc = &PhysicsWorldCallback::collisionSeparateCallbackFunc;
    handler->userData = this;
    return true;
}

PhysicsWorld::~PhysicsWorld()
{
    // Not reference counted: a script that was given the world must not keep its address.
    ScriptEngineManager::removeScriptObjectByAddress(this);
    if (m_info) {
        // Must be set before any shape leaves the space: the separate callback then still deletes
        // its contacts but sends no events.
        m_destroying = true;
        // Pending work first, so that nothing waits in the queues once the world is gone.
        applyShapeOperations();
        updateJoints();
        updateBodies();
        // Joints go before bodies, since `removeAllBodies` does not touch joints and destroying a
        // joint still has to unlink it from its two bodies.
        removeAllJoints(true);
        removeAllBodies();
        updateJoints();
        updateBodies();
    }
    setDebugDrawMask(DEBUGDRAW_NONE);
    m_delayAddBodies.clear();
    m_delayRemoveBodies.clear();
    delete m_info;
}

// ---------------------------------------------------------------------------------------------
// Settings

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    // A value that is not finite would spread through the velocities into every moving body's
    // position.
    if (!PhysicsHelper::isFinite(gravity))
        return;
    // Bodies with gravity disabled are kept out of gravity by their velocity update.
    m_gravity = gravity;
    m_info->setGravity(gravity);
}

void PhysicsWorld::setSpeed(float speed)
{
    // 0 is allowed and makes automatic steps of no time; NaN fails the comparison. Steps by hand
    // do not use the speed.
    if (speed >= 0.0f && std::isfinite(speed))
        m_speed = speed;
}

void PhysicsWorld::setUpdateRate(int rate)
{
    // With a rate of 3, `update` steps at every third automatic call, with the time of all three.
    if (rate >= 1)
        m_updateRate = rate;
}

int PhysicsWorld::maxSubsteps()
{
    // A setting below 1 counts as 1, so that one substep can always be asked for.
    return std::max(1, Settings::getInstance()->getInt(kMaxSubstepsSetting, kDefaultMaxSubsteps));
}

void PhysicsWorld::setSubsteps(int steps)
{
    if (steps < 1)
        return;
    if (steps > maxSubsteps()) {
        log("PhysicsWorld: %d substeps are more than %d (setting \"%s\")", steps, maxSubsteps(), kMaxSubstepsSetting);
        return;
    }
    m_substeps = steps;
    // Several substeps per update and several updates per step work against each other, so
    // choosing the first resets the second. A later `setUpdateRate` may raise the rate again.
    if (steps >= 2)
        m_updateRate = 1;
}

bool PhysicsWorld::isLocked() const
{
    return m_info->isLocked();
}

// ---------------------------------------------------------------------------------------------
// Bodies

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (body == nullptr || body->getWorld() == this)
        return;
    if (body->getWorld())
        body->removeFromWorld();
    // Only the library's part may wait here. The list and `m_world` change at once, so `getWorld`
    // names this world even while the body is still queued.
    addBodyOrDelay(body);
    m_bodies.pushBack(body);
    body->m_world = this;
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (body == nullptr || body->getWorld() != this)
        return;
    // Back in a world, a body placed where its node is drawn moves from its next place.
    body->forgetDrawnPlace();
    // A body takes its joints with it: each one leaves the world, is unlinked from the body at its
    // other end and is then destroyed.
    const std::vector<PhysicsJoint*> joints = body->m_joints;
    for (PhysicsJoint* joint : joints) {
        // Passing false keeps `destroyJoint` out of it, which would change this body's own joint
        // list too; that list is cleared as a whole below.
        removeJoint(joint, false);
        PhysicsBody* other = joint->getBodyA() == body ? joint->getBodyB() : joint->getBodyA();
        if (other)
            other->removeJoint(joint);
        // A joint whose removal is still queued must stay alive until `updateJoints` has taken it
        // out of the space; the mark has it deleted there.
        if (containsValue(m_delayRemoveJoints, joint))
            joint->m_destoryMark = true;
        else
            delete joint;
    }
    body->m_joints.clear();

    // The list may hold the last reference.
    body->retain();
    removeBodyOrDelay(body);
    body->m_world = nullptr;
    m_bodies.eraseObject(body);
    body->release();
}

void PhysicsWorld::removeBody(int tag)
{
    // Removes the first body with the tag; others that share it stay.
    if (PhysicsBody* body = getBody(tag))
        removeBody(body);
}

void PhysicsWorld::removeAllBodies()
{
    // Unlike `removeBody`, this leaves the bodies' joints alone. A caller that wants them gone
    // removes them first, as the destructor does.
    const Vector<PhysicsBody*> bodies = m_bodies;
    for (PhysicsBody* body : bodies) {
        removeBodyOrDelay(body);
        body->m_world = nullptr;
    }
    m_bodies.clear();
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    for (PhysicsBody* body : m_bodies) {
        if (body->getTag() == tag)
            return body;
    }
    return nullptr;
}

void PhysicsWorld::addBodyOrDelay(PhysicsBody* body)
{
    // A body waiting to leave is still in the space, so dropping the removal is enough. Removed
    // and added again within one contact event, it never leaves the space.
    if (m_delayRemoveBodies.contains(body)) {
        m_delayRemoveBodies.eraseObject(body);
        body->m_leavingWorld = nullptr;
        return;
    }
    if (!m_info->isLocked()) {
        doAddBody(body);
        return;
    }
    if (!m_delayAddBodies.contains(body)) {
        m_delayAddBodies.pushBack(body);
        m_delayDirty = true;
    }
}

void PhysicsWorld::removeBodyOrDelay(PhysicsBody* body)
{
    // The body has not reached the space yet, so forgetting the addition completes the removal.
    // Together with the same check in `addBodyOrDelay`, this keeps a body out of both queues at
    // once.
    if (m_delayAddBodies.contains(body)) {
        m_delayAddBodies.eraseObject(body);
        return;
    }
    if (!m_info->isLocked()) {
        doRemoveBody(body);
        return;
    }
    if (!m_delayRemoveBodies.contains(body)) {
        m_delayRemoveBodies.pushBack(body);
        // Records that this world's space still holds the body, although the callers set `m_world`
        // to null right afterwards.
        body->m_leavingWorld = this;
        m_delayDirty = true;
    }
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    // A disabled body stays in `m_bodies` but does not enter the space, nor do its shapes.
    if (!body->isEnabled())
        return;
    // Every library body goes into the space, static ones too: the library moves a body between
    // its static and moving sets only while the body is in the space.
    m_info->addBody(*body->m_info);
    for (PhysicsShape* shape : body->getShapes())
        addShape(shape);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    body->m_leavingWorld = nullptr;
    // Taking out a shape ends its contacts, so separate events can reach game code from here and
    // queue or change things.
    for (PhysicsShape* shape : body->getShapes())
        removeShape(shape);
    m_info->removeBody(*body->m_info);
    // Given to another world while this one was locked, the body could not join that world's
    // space while still in this one: it joins it now.
    if (PhysicsWorld* next = body->m_world; next != nullptr && next != this)
        next->addBodyOrDelay(body);
}

void PhysicsWorld::updateBodies()
{
    if (m_info->isLocked())
        return;
    // The queue is copied and emptied before the walk, so that work queued meanwhile is neither
    // lost nor walked into; the loop in `update` picks it up.
    const Vector<PhysicsBody*> additions = m_delayAddBodies;
    m_delayAddBodies.clear();
    for (PhysicsBody* body : additions)
        doAddBody(body);
    const Vector<PhysicsBody*> removals = m_delayRemoveBodies;
    m_delayRemoveBodies.clear();
    for (PhysicsBody* body : removals)
        doRemoveBody(body);
}

// ---------------------------------------------------------------------------------------------
// Shapes

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    if (shape)
        m_info->addShape(*shape->getInfo());
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (shape)
        m_info->removeShape(*shape->getInfo());
}

void PhysicsWorld::delayShapeOperation(PhysicsBody* body, PhysicsShape* shape, bool add, bool massAndMoment)
{
    // The game may let go of the body or the shape before the operation runs.
    // `applyShapeOperations` gives these references back.
    body->retain();
    shape->retain();
    m_delayShapeOperations.push_back({body, shape, add, massAndMoment});
    auto apply = [](cpSpace*, void* key, void*) { static_cast<PhysicsWorld*>(key)->applyShapeOperations(); };
    // The library runs this once the space is unlocked and keeps one callback per key. With the
    // world as the key, ten operations in one step lead to a single call that applies them all.
    cpSpaceAddPostStepCallback(m_info->getSpace(), apply, this, nullptr);
}

void PhysicsWorld::applyShapeOperations()
{
    if (m_info->isLocked())
        return;
    // Taken over before the walk, since an operation may queue another one. They run in the order
    // asked for, so a shape added and then removed ends up removed.
    const std::vector<ShapeOperation> operations = std::move(m_delayShapeOperations);
    m_delayShapeOperations.clear();
    for (const ShapeOperation& op : operations) {
        if (op.add)
            op.body->addShape(op.shape, op.massAndMoment);
        else
            op.body->removeShape(op.shape, op.massAndMoment);
        // Released only after the operation, as this may be the last reference.
        op.shape->release();
        op.body->release();
    }
}

// ---------------------------------------------------------------------------------------------
// Joints

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (joint == nullptr || joint->getWorld() == this)
        return;
    if (joint->getWorld())
        joint->removeFormWorld();
    addJointOrDelay(joint);
    // The list holds plain pointers without a reference count: a joint lives until `destroyJoint`,
    // `removeBody` or `updateJoints` deletes it.
    m_joints.push_back(joint);
    joint->m_world = this;
}

void PhysicsWorld::destroyJoint(PhysicsJoint* joint)
{
    if (joint->getBodyA())
        joint->getBodyA()->removeJoint(joint);
    if (joint->getBodyB())
        joint->getBodyB()->removeJoint(joint);
    // `updateJoints` still has to read a queued joint, so deleting it now would leave a dangling
    // pointer in the queue.
    if (containsValue(m_delayRemoveJoints, joint))
        joint->m_destoryMark = true;
    else
        delete joint;
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (joint == nullptr || joint->getWorld() != this)
        return;
    removeJointOrDelay(joint);
    eraseAll(m_joints, joint);
    // Without `destroy`, the joint lives on outside the world and its bodies still list it, so it
    // can be added again.
    joint->m_world = nullptr;
    if (destroy)
        destroyJoint(joint);
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    const std::vector<PhysicsJoint*> joints = m_joints;
    for (PhysicsJoint* joint : joints) {
        removeJointOrDelay(joint);
        joint->m_world = nullptr;
        if (destroy)
            destroyJoint(joint);
    }
    m_joints.clear();
}

void PhysicsWorld::addJointOrDelay(PhysicsJoint* joint)
{
    // As with bodies, a joint waiting to leave is still in the space, and cancelling the removal
    // brings it back.
    auto it = std::find(m_delayRemoveJoints.begin(), m_delayRemoveJoints.end(), joint);
    if (it != m_delayRemoveJoints.end()) {
        m_delayRemoveJoints.erase(it);
        return;
    }
    if (!m_info->isLocked()) {
        doAddJoint(joint);
        return;
    }
    if (!containsValue(m_delayAddJoints, joint)) {
        m_delayAddJoints.push_back(joint);
        m_delayDirty = true;
    }
}

void PhysicsWorld::removeJointOrDelay(PhysicsJoint* joint)
{
    // Once its addition is dropped, the joint is in no queue, so `destroyJoint` may delete it
    // right away.
    auto it = std::find(m_delayAddJoints.begin(), m_delayAddJoints.end(), joint);
    if (it != m_delayAddJoints.end()) {
        m_delayAddJoints.erase(it);
        return;
    }
    if (!m_info->isLocked()) {
        doRemoveJoint(joint);
        return;
    }
    if (!containsValue(m_delayRemoveJoints, joint)) {
        m_delayRemoveJoints.push_back(joint);
        m_delayDirty = true;
    }
}

void PhysicsWorld::doAddJoint(PhysicsJoint* joint)
{
    // A disabled joint stays in `m_joints` without acting in the space. `collisionBeginCallback`
    // goes by that list, so it still finds the joint.
    if (joint && joint->m_info && joint->isEnabled())
        m_info->addJoint(*joint->m_info);
}

void PhysicsWorld::doRemoveJoint(PhysicsJoint* joint)
{
    if (joint && joint->m_info)
        m_info->removeJoint(*joint->m_info);
}

void PhysicsWorld::updateJoints()
{
    if (m_info->isLocked())
        return;
    // Both queues are copied and cleared first, as in `updateBodies`. Marked joints are deleted
    // only after they have left the space.
    const std::vector<PhysicsJoint*> additions = m_delayAddJoints;
    m_delayAddJoints.clear();
    for (PhysicsJoint* joint : additions)
        doAddJoint(joint);
    const std::vector<PhysicsJoint*> removals = m_delayRemoveJoints;
    m_delayRemoveJoints.clear();
    for (PhysicsJoint* joint : removals) {
        doRemoveJoint(joint);
        if (joint->m_destoryMark)
            delete joint;
    }
    // Library bodies of bodies destroyed during a step, kept while their joints were in the space.
    for (PhysicsBodyInfo* info : m_delayFreeBodies)
        delete info;
    m_delayFreeBodies.clear();
}

// ---------------------------------------------------------------------------------------------
// Stepping

void PhysicsWorld::update(float delta, bool userCall)
{
    // A step asked for from inside a step or a query would re-enter the library. A game's step
    // of no finite time steps nothing: the bodies' sync would damp them by it.
    if (m_info->isLocked() || (userCall && !std::isfinite(delta)))
        return;

    applyShapeOperations();
    // Applying changes can cause new ones, for example through separate events when shapes leave,
    // so this repeats until all four queues are empty.
    while (m_delayDirty) {
        updateJoints();
        updateBodies();
        m_delayDirty = !(m_delayAddBodies.empty() && m_delayRemoveBodies.empty() && m_delayAddJoints.empty() &&
                         m_delayRemoveJoints.empty());
    }

    // The body list may change through the nodes that bodies move: walk a copy.
    auto stepAndSync = [this](float dt) {
        m_info->step(dt);
        const Vector<PhysicsBody*> bodies = m_bodies;
        for (PhysicsBody* body : bodies)
            body->update(dt);
    };

    // Bodies placed where another tree draws their nodes move as they were placed since.
    auto beginDrawnSteps = [this](float time, float share, bool freshFrame) {
        for (PhysicsBody* body : m_bodies)
            if (body->isPlacedAsDrawn())
                body->beginDrawnSteps(time, share, freshFrame);
    };

    if (userCall) {
        // Steps by hand take the frame's time one share after another: a pose's move of the
        // frame goes at the same pace whether the game steps the frame once or in parts. Without
        // a frame's time (the scene not running), each step passes on all moved since the last.
        const bool freshFrame = !m_handStepped;
        // Stays set until the next `passFrame`, so only the first step by hand in a frame counts
        // as a fresh one.
        m_handStepped = true;
        if (!(delta > 0)) {
            beginDrawnSteps(delta, 1, freshFrame);
        } else if (m_handTimeLeft > delta) {
            // The share is relative to the time still left, not to the whole frame. A frame of
            // 0.75 stepped by 0.25 gives shares of 1/3 and 1/2, and then 1 in the branch below,
            // which are equal parts of the move.
            beginDrawnSteps(m_handTimeLeft, delta / m_handTimeLeft, freshFrame);
            m_handTimeLeft -= delta;
        } else {
            beginDrawnSteps(delta, 1, freshFrame);
            m_handTimeLeft = 0;
        }
        // `passFrame` uses this to tell how long frames may wait for the next step, so a step of
        // no time must not overwrite it.
        if (delta > 0)
            m_lastHandStep = delta;
        stepAndSync(delta);
    } else {
        m_updateTime += delta;
        if (++m_updateRateCount >= m_updateRate) {
            if (m_substeps >= 1) {
                // Announced once for the whole time, before the substeps divide it.
                beginDrawnSteps(m_updateTime * m_speed, 1, true);
                // With a rate of 2 and frames of 0.25, the time is 0.5; at speed 2 with 4
                // substeps, each one takes 0.5 * 2 / 4 = 0.25.
                const float dt = m_updateTime * m_speed / static_cast<float>(m_substeps);
                for (int i = 0; i < m_substeps; ++i)
                    stepAndSync(dt);
            }
            m_updateRateCount = 0;
            m_updateTime = 0;
        }
    }

    // Runs in updates that only gathered time as well, not just after a step.
    if (m_debugDrawMask != DEBUGDRAW_NONE)
        debugDraw();
}

void PhysicsWorld::step(float delta)
{
    // While the world steps itself, a call by hand does nothing; otherwise the time would pass
    // twice.
    if (!m_autoStep)
        update(delta, true);
}

void PhysicsWorld::passFrame(float delta)
{
    if (!(delta > 0) || !std::isfinite(delta))
        return;
    // Example with a last step of 0.5 and frames of 0.25: the frame after the step sets the time
    // left to 0.25, the next one without a step raises it to 0.5 and waits. A third would make
    // 0.75, more than the step, so the gathered moves are dropped and the time starts again at
    // 0.25.
    if (!m_handStepped) {
        // A game whose fixed step is longer than its frame steps every second or third frame:
        // the frames up to one such step wait for it, with what poses moved in them.
        if (m_handTimeLeft + delta <= m_lastHandStep * (1 + kHandTimeRounding)) {
            m_handTimeLeft += delta;
            return;
        }
        // Otherwise a frame the game did not step its world in: what poses moved then is no
        // move of the world's time, as in a world at speed 0.
        for (PhysicsBody* body : m_bodies)
            if (body->isPlacedAsDrawn())
                body->beginDrawnSteps(0, 0, true);
    }
    m_handStepped = false;
    // Time left over from the former frame is not carried along.
    m_handTimeLeft = delta;
}

// ---------------------------------------------------------------------------------------------
// Queries

void PhysicsWorld::rayCast(PhysicsRayCastCallbackFunc func, const Vec2& point1, const Vec2& point2, void* data)
{
    if (!func || !PhysicsHelper::isFinite(point1) || !PhysicsHelper::isFinite(point2))
        return;
    RayCastCallbackInfo info{this, &func, point1, point2, data};
    // The space is locked during the query, so bodies or joints that `func` adds or removes wait
    // in the queues. The radius of 0 makes the ray a thin line.
    cpSpaceSegmentQuery(m_info->getSpace(), PhysicsHelper::point2cpv(point1), PhysicsHelper::point2cpv(point2), 0,
                        CP_SHAPE_FILTER_ALL, &PhysicsWorldCallback::rayCastCallbackFunc, &info);
}

void PhysicsWorld::queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data)
{
    if (!func)
        return;
    const cpBB bb = cpBBNew(rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                            rect.origin.y + rect.size.height);
    // Checked after the addition, because a finite origin and size can still overflow together.
    // The library compares bounding boxes, so a shape can be reported whose outline does not touch
    // the rectangle.
    if (!std::isfinite(bb.l) || !std::isfinite(bb.b) || !std::isfinite(bb.r) || !std::isfinite(bb.t))
        return;
    RectQueryCallbackInfo info{this, &func, data};
    cpSpaceBBQuery(m_info->getSpace(), bb, CP_SHAPE_FILTER_ALL, &PhysicsWorldCallback::queryRectCallbackFunc, &info);
}

void PhysicsWorld::queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data)
{
    if (!func || !PhysicsHelper::isFinite(point))
        return;
    PointQueryCallbackInfo info{this, &func, data};
    // The greatest distance of 0 leaves only shapes that contain the point, as distances are
    // negative inside a shape.
    cpSpacePointQuery(m_info->getSpace(), PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL,
                      &PhysicsWorldCallback::queryPointFunc, &info);
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const
{
    Vector<PhysicsShape*> shapes;
    if (PhysicsHelper::isFinite(point))
        cpSpacePointQuery(m_info->getSpace(), PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL,
                          &PhysicsWorldCallback::getShapesAtPointFunc, &shapes);
    return shapes;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const
{
    if (!PhysicsHelper::isFinite(point))
        return nullptr;
    // The smallest distance wins: where shapes overlap, this is the one in which the point lies
    // deepest.
    cpShape* shape =
        cpSpacePointQueryNearest(m_info->getSpace(), PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL, nullptr);
    PhysicsShapeInfo* info = shape ? PhysicsShapeInfo::find(shape) : nullptr;
    return info ? info->getShape() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Contacts

void PhysicsWorld::dispatchContact(PhysicsContact& contact)
{
    // Listeners run inside the library's step or a removal. During a step the space is locked, and
    // what they add or remove waits for the next update.
    contact.m_world = this;
    if (EventDispatcher* dispatcher = m_scene->getEventDispatcher())
        dispatcher->dispatchEvent(&contact);
}

bool PhysicsWorld::collisionBeginCallback(PhysicsContact& contact)
{
    PhysicsShape* shapeA = contact.getShapeA();
    PhysicsShape* shapeB = contact.getShapeB();
    PhysicsBody* bodyA = shapeA->getBody();
    PhysicsBody* bodyB = shapeB->getBody();

    if (bodyA) {
        const std::vector<PhysicsJoint*> joints = bodyA->getJoints();
        for (PhysicsJoint* joint : joints) {
            // Bodies tied by a joint with collision turned off pass through each other without an
            // event, but only while the joint is in this world. Searching one body's joints is
            // enough, since a joint is listed by both.
            if (!containsValue(m_joints, joint) || joint->isCollisionEnabled())
                continue;
            PhysicsBody* other = joint->getBodyA() == bodyA ? joint->getBodyB() : joint->getBodyA();
            if (other == bodyB) {
                contact.m_notificationEnable = false;
                return false;
            }
        }
    }

    // Both directions must match. Category 1 with test mask 2 against category 2 with test mask 1
    // is reported; with the default test mask of 0 on either side, nothing is.
    if ((shapeA->getCategoryBitmask() & shapeB->getContactTestBitmask()) == 0 ||
        (shapeA->getContactTestBitmask() & shapeB->getCategoryBitmask()) == 0)
        contact.m_notificationEnable = false;

    bool collides;
    // A shared group other than 0 overrides the masks: positive collides, negative does not.
    // Otherwise each shape's category must be in the other's collision mask.
    if (shapeA->getGroup() != 0 && shapeA->getGroup() == shapeB->getGroup())
        collides = shapeA->getGroup() > 0;
    else
        collides = (shapeA->getCategoryBitmask() & shapeB->getCollisionBitmask()) != 0 &&
                   (shapeB->getCategoryBitmask() & shapeA->getCollisionBitmask()) != 0;

    // Reporting does not depend on colliding: a pair that passes through each other can still send
    // its events.
    if (contact.m_notificationEnable) {
        contact.m_eventCode = PhysicsContact::EventCode::BEGIN;
        dispatchContact(contact);
    }

    if (collides) {
        // The listener's answer counts for this event alone. Setting it back to true keeps a
        // refusal from carrying over into the next one; for a pair that does not collide, the
        // answer is not read.
        const bool result = contact.m_result;
        contact.m_result = true;
        return result;
    }
    return false;
}

bool PhysicsWorld::collisionPreSolveCallback(PhysicsContact& contact)
{
    // An unreported pair goes on colliding: the library would let an ignored pair pass through
    // each other from the next step on.
    if (!contact.m_notificationEnable)
        return true;
    contact.m_eventCode = PhysicsContact::EventCode::PRESOLVE;
    dispatchContact(contact);
    const bool result = contact.m_result;
    contact.m_result = true;
    return result;
}

void PhysicsWorld::collisionPostSolveCallback(PhysicsContact& contact)
{
    if (!contact.m_notificationEnable)
        return;
    // The collision has been solved by now, so the listener's answer is not read.
    contact.m_eventCode = PhysicsContact::EventCode::POSTSOLVE;
    dispatchContact(contact);
}

void PhysicsWorld::collisionSeparateCallback(PhysicsContact& contact)
{
    // A pair silenced at begin stays silent to its end. For the others, the contact is deleted
    // right after this event, so listeners must not keep its address.
    if (!contact.m_notificationEnable)
        return;
    contact.m_eventCode = PhysicsContact::EventCode::SEPARATE;
    dispatchContact(contact);
}

// ---------------------------------------------------------------------------------------------
// Debug drawing

void PhysicsWorld::setDebugDrawMask(int mask)
{
    // Frees the drawer; `debugDraw` builds a new one when a mask is set again. Changing between
    // other masks keeps it.
    if (mask == DEBUGDRAW_NONE) {
        delete m_debugDraw;
        m_debugDraw = nullptr;
    }
    m_debugDrawMask = mask;
}

void PhysicsWorld::debugDraw()
{
    if (m_debugDraw == nullptr)
        m_debugDraw = PhysicsDebugDraw::construct(*this);
    // Without bodies the last drawing stays on screen.
    if (m_debugDraw == nullptr || m_bodies.empty() || !m_debugDraw->begin())
        return;
    if (m_debugDrawMask & DEBUGDRAW_SHAPE) {
        for (PhysicsBody* body : m_bodies) {
            // Disabled bodies are not in the space, so their shapes are not drawn either.
            if (!body->isEnabled())
                continue;
            for (PhysicsShape* shape : body->getShapes())
                m_debugDraw->drawShape(*shape);
        }
    }
    if (m_debugDrawMask & DEBUGDRAW_JOINT) {
        for (PhysicsJoint* joint : m_joints)
            m_debugDraw->drawJoint(*joint);
    }
    m_debugDraw->end();
}

} // namespace mica
