/*
 * Wraps a Chipmunk body as the engine's rigid body: the engine's mass, flags, shapes, joints and
 * offsets live here, and the library body sits in m_info. Changes of mass, moment, dynamic and
 * rotation flags meet in updateLibraryMass, which picks the library's body type from them. While a
 * step has the space locked, shape changes are queued with the world, and type changes and
 * reindexing wait in post-step callbacks. For a node drawn by another tree, placeAsDrawn and
 * turnAsDrawn record the drawn place, beginDrawnSteps turns it into velocities, and update puts a
 * dynamic body back there. For other nodes, update carries the body's place to the node.
 */
#include "physics/PhysicsBody.h"

#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "physics/PhysicsHelper.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "scene/Node.h"
#include "scene/Scene.h"

namespace mica {

const PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);

namespace {

// Both factors are negative because engine angles and library angles grow in opposite directions:
// a library angle of pi/2 reads as -90 degrees. Use the pair together, or a rotation set and read
// back changes sign.
constexpr double kRadiansToDegrees = -57.29577951308232;
constexpr double kDegreesToRadians = -0.017453292519943295;

// A body outside a space counts as unlocked, so its changes apply at once.
bool isSpaceLocked(cpBody* body)
{
    cpSpace* space = cpBodyGetSpace(body);
    return space != nullptr && cpSpaceIsLocked(space);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

PhysicsBody::~PhysicsBody()
{
    // Walks a copy, so that taking the joints apart cannot disturb the loop through m_joints.
    const std::vector<PhysicsJoint*> joints = m_joints;
    PhysicsWorld* lockedWorld = nullptr;
    for (PhysicsJoint* joint : joints) {
        PhysicsWorld* world = joint->getWorld();
        if (world && world->isLocked()) {
            // The space solves the joint until the step ends: the joint leaves it then, and this
            // body's library body, which the joint still names, is freed after it.
            if (joint->m_bodyA == this)
                joint->m_bodyA = nullptr;
            if (joint->m_bodyB == this)
                joint->m_bodyB = nullptr;
            world->removeJoint(joint, true);
            lockedWorld = world;
            continue;
        }
        // Outside a step the joint goes at once: first out of its world, then out of the other
        // body's list, and only then freed, so that the other body is not left with a dangling
        // pointer. A joint with this body at both ends has no other list to clean.
        joint->removeFormWorld();
        PhysicsBody* other = joint->getBodyA() == this ? joint->getBodyB() : joint->getBodyA();
        if (other && other != this)
            other->removeJoint(joint);
        delete joint;
    }
    m_joints.clear();
    // Shapes kept alive elsewhere must not hang on the freed library body.
    for (PhysicsShape* shape : m_shapes) {
        shape->m_body = nullptr;
        shape->m_info->setBody(nullptr);
    }
    m_shapes.clear();
    // One joint in a locked world is enough to hand m_info over for later freeing.
    if (lockedWorld)
        lockedWorld->m_delayFreeBodies.push_back(m_info);
    else
        delete m_info;
}

bool PhysicsBody::init()
{
    // Allocation failure is reported by returning false. If only the library body fails, m_info
    // stays with this object and its destructor frees it.
    m_info = new (std::nothrow) PhysicsBodyInfo();
    if (m_info == nullptr)
        return false;
    // Made with the placeholders the library accepts; the engine's values follow.
    cpBody* body = cpBodyNew(1, 200);
    if (body == nullptr)
        return false;
    m_info->setBody(body);
    // Replaces the 1 and 200 passed to cpBodyNew with m_mass and m_moment, which the create
    // functions have set by now.
    updateLibraryMass();
    return true;
}

PhysicsBody* PhysicsBody::create()
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsBody(), [](PhysicsBody* b) { return b->init(); });
}

PhysicsBody* PhysicsBody::create(float mass)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsBody(), [&](PhysicsBody* b) {
        // Set before init, because init copies the mass to the library. Zero, negative and NaN
        // masses fail the comparison and leave the default in place.
        if (mass > 0) {
            b->m_mass = mass;
            b->m_massDefault = false;
        }
        return b->init();
    });
}

PhysicsBody* PhysicsBody::create(float mass, float moment)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsBody(), [&](PhysicsBody* b) {
        if (mass > 0) {
            b->m_mass = mass;
            b->m_massDefault = false;
        }
        // Checked apart from the mass, so a refused mass does not discard a usable moment, nor the
        // other way round.
        if (moment > 0) {
            b->m_moment = moment;
            b->m_momentDefault = false;
        }
        return b->init();
    });
}

namespace {

// Shared end of the shape factories. The shape goes in first with its mass and moment, then an
// edge body is made static. A null shape gives a body without shapes, and the static step is
// skipped with it.
PhysicsBody* withShape(PhysicsShape* shape, bool edge)
{
    PhysicsBody* body = PhysicsBody::create();
    if (body && shape) {
        body->addShape(shape, true);
        if (edge)
            body->setDynamic(false);
    }
    return body;
}

} // namespace

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return withShape(PhysicsShapeCircle::create(radius, material, offset), false);
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return withShape(PhysicsShapeBox::create(size, material, offset), false);
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                        const Vec2& offset)
{
    return withShape(PhysicsShapePolygon::create(points, count, material, offset), false);
}

PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    return withShape(PhysicsShapeEdgeSegment::create(a, b, material, border), true);
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Vec2& offset)
{
    return withShape(PhysicsShapeEdgeBox::create(size, material, border, offset), true);
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                            float border)
{
    return withShape(PhysicsShapeEdgePolygon::create(points, count, material, border), true);
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material,
                                          float border)
{
    return withShape(PhysicsShapeEdgeChain::create(points, count, material, border), true);
}

// ---------------------------------------------------------------------------------------------
// Shapes

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (shape == nullptr)
        return nullptr;
    // A shape already here is returned untouched, so its mass is not counted twice.
    if (m_shapes.contains(shape))
        return shape;
    // Moving a shape touches both the world it enters and the one it leaves, so a step running in
    // either one delays the move. The shape is returned at once but joins m_shapes only when the
    // delayed operation runs.
    PhysicsBody* previous = shape->getBody();
    PhysicsWorld* lockedWorld = (m_world && m_world->isLocked()) ? m_world
                                : (previous && previous->m_world && previous->m_world->isLocked()) ? previous->m_world
                                                                                                  : nullptr;
    if (lockedWorld) {
        lockedWorld->delayShapeOperation(this, shape, true, addMassAndMoment);
        return shape;
    }

    // The shape may be held only by the body it leaves.
    shape->retain();
    shape->setBody(this);
    // The area is added before the mass because addMass divides by m_area: with the area now 50, a
    // first shape of mass 5 on a default-mass body gives mass 5 and density 0.1.
    if (addMassAndMoment) {
        m_area += shape->getArea();
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    // A disabled body only lists the shape and does not put it into the world here.
    if (m_world && m_enabled)
        m_world->addShape(shape);
    m_shapes.pushBack(shape);
    shape->release();
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (shape == nullptr || !m_shapes.contains(shape))
        return;
    // Removed from a world during a step, the body's shapes stay in its space until the next
    // update: they leave it through that world.
    PhysicsWorld* world = m_world ? m_world : m_leavingWorld;
    if (world && world->isLocked()) {
        world->delayShapeOperation(this, shape, false, reduceMassAndMoment);
        return;
    }
    if (!m_world && m_leavingWorld)
        m_leavingWorld->removeShape(shape);
    // The same order as in addShape: the area must already be reduced when addMass works out the
    // density.
    if (reduceMassAndMoment) {
        m_area -= shape->getArea();
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    if (m_world)
        m_world->removeShape(shape);
    // The links back to this body are cleared before the erase, which may drop the last reference
    // to the shape.
    shape->m_body = nullptr;
    shape->m_info->setBody(nullptr);
    m_shapes.eraseObject(shape);
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment)
{
    // Takes out one shape at most, the first with this tag, even when several share it.
    if (PhysicsShape* shape = getShape(tag))
        removeShape(shape, reduceMassAndMoment);
}

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment)
{
    // Works on a copy because removeShape erases from m_shapes, which would invalidate the loop's
    // iterators. During a step each removal is merely queued.
    const Vector<PhysicsShape*> shapes = m_shapes;
    for (PhysicsShape* shape : shapes)
        removeShape(shape, reduceMassAndMoment);
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    // Searches in list order, so the earliest listed shape wins when tags repeat.
    for (PhysicsShape* shape : m_shapes) {
        if (shape->getTag() == tag)
            return shape;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Mass and moment

void PhysicsBody::addMass(float mass)
{
    // Minus infinity arrives when a shape of infinite mass is removed with its mass. It is
    // ignored, so the body stays infinite until setMass gives it a finite value.
    if (std::isnan(mass) || mass == -PHYSICS_INFINITY)
        return;
    const float old = m_mass;
    if (mass == PHYSICS_INFINITY) {
        m_mass = PHYSICS_INFINITY;
        m_density = PHYSICS_INFINITY;
        m_massDefault = false;
    } else {
        // The default mass is a placeholder, not a quantity to add to: adding 5 to a default body
        // gives 5, not 6. Taking the 5 away again leaves 0, which a dynamic library body cannot
        // use, so the placeholder 1 returns and is marked as default.
        if (m_massDefault) {
            m_mass = 0;
            m_massDefault = false;
        }
        if (m_mass + mass > 0) {
            m_mass += mass;
        } else {
            m_mass = 1;
            m_massDefault = true;
        }
        // Without area there is nothing to divide by, and the density is 0.
        m_density = m_area > 0 ? m_mass / m_area : 0;
    }
    // A static body only remembers the new mass; setDynamic hands it to the library later.
    if (m_dynamic)
        updateMass(old, m_mass);
}

void PhysicsBody::addMoment(float moment)
{
    // As with the mass, removing a shape of infinite moment does not change the body's moment.
    if (std::isnan(moment) || moment == -PHYSICS_INFINITY)
        return;
    if (moment == PHYSICS_INFINITY) {
        m_moment = PHYSICS_INFINITY;
        // Once infinite, the moment ignores finite additions; setMoment can make it finite again.
        m_momentDefault = false;
    } else if (m_moment != PHYSICS_INFINITY) {
        // The placeholder here is 200: adding 30 to a default moment gives 30, and removing those
        // 30 brings back 200.
        if (m_momentDefault) {
            m_moment = 0;
            m_momentDefault = false;
        }
        if (m_moment + moment > 0) {
            m_moment += moment;
        } else {
            m_moment = 200;
            m_momentDefault = true;
        }
    }
    // With rotation off the library holds an infinite moment, and a static body takes none, so the
    // value is just stored until setRotationEnable or setDynamic passes it on.
    if (m_rotationEnabled && m_dynamic)
        updateLibraryMass();
}

void PhysicsBody::setMass(float mass)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(mass > 0))
        return;
    const float old = m_mass;
    m_mass = mass;
    m_massDefault = false;
    m_density = mass == PHYSICS_INFINITY ? PHYSICS_INFINITY : (m_area > 0 ? mass / m_area : 0);
    if (m_dynamic)
        updateMass(old, mass);
}

void PhysicsBody::setMoment(float moment)
{
    // The library aborts on a moment that is not positive.
    if (!(moment > 0))
        return;
    m_moment = moment;
    m_momentDefault = false;
    if (m_rotationEnabled && m_dynamic)
        updateLibraryMass();
}

void PhysicsBody::updateMass(float /*oldMass*/, float /*newMass*/)
{
    // Gravity is kept off a body with gravity disabled by its velocity update, so no cancelling
    // force has to follow the mass.
    updateLibraryMass();
}

// Brings the library body in line with the flags, mass and moment. Not dynamic means static;
// dynamic with infinite mass means kinematic, which moves by its velocity and is not pushed by
// forces or contacts; the rest is dynamic.
void PhysicsBody::updateLibraryMass()
{
    cpBody* body = m_info->getBody();
    const cpBodyType wanted = !m_dynamic                     ? CP_BODY_TYPE_STATIC
                              : m_mass == PHYSICS_INFINITY   ? CP_BODY_TYPE_KINEMATIC
                                                             : CP_BODY_TYPE_DYNAMIC;
    if (cpBodyGetType(body) != wanted) {
        // The library refuses a type change while its space is locked, so the whole update is put
        // off. The callback reads the fields when it runs, so several changes within one step end
        // in the latest state.
        if (isSpaceLocked(body)) {
            auto apply = [](cpSpace*, void* key, void*) {
                auto* self = static_cast<PhysicsBody*>(key);
                self->updateLibraryMass();
                self->release();
            };
            // The library keeps one callback per key and returns false for a repeat. Retaining
            // only on true pairs each retain with the single release in the callback, and keeps
            // this object alive until then.
            if (cpSpaceAddPostStepCallback(cpBodyGetSpace(body), apply, this, nullptr))
                retain();
            return;
        }
        // The type must be set before the mass: on turning a body dynamic the library resets its
        // mass and moment.
        cpBodySetType(body, wanted);
    }
    // The library accepts a mass for dynamic bodies only. An infinite moment is what stops
    // rotation, while m_moment keeps the real value for when rotation is enabled again.
    if (wanted == CP_BODY_TYPE_DYNAMIC) {
        cpBodySetMass(body, m_mass);
        cpBodySetMoment(body, m_rotationEnabled ? static_cast<double>(m_moment) : INFINITY);
    }
}

// Refreshes the shapes' places in the space's index. Without moving set, only static bodies are
// handled, since the library refreshes moving ones in each step but static ones on request only.
void PhysicsBody::reindexShapes(bool moving)
{
    cpBody* body = m_info->getBody();
    cpSpace* space = cpBodyGetSpace(body);
    if (space == nullptr || (!moving && cpBodyGetType(body) != CP_BODY_TYPE_STATIC))
        return;
    if (cpSpaceIsLocked(space)) {
        auto applyBody = [](cpSpace* s, void* /*key*/, void* data) {
            auto* self = static_cast<PhysicsBody*>(data);
            cpBody* b = self->m_info->getBody();
            // The body may have left the space or joined another between the request and the end
            // of the step; then this space has nothing to refresh.
            if (cpBodyGetSpace(b) == s)
                cpSpaceReindexShapesForBody(s, b);
            self->release();
        };
        // The key is m_info because updateLibraryMass already uses this object as its key, and two
        // requests under one key would lose the second.
        if (cpSpaceAddPostStepCallback(space, applyBody, m_info, this))
            retain();
        return;
    }
    cpSpaceReindexShapesForBody(space, body);
}

// ---------------------------------------------------------------------------------------------
// Motion

void PhysicsBody::applyForce(const Vec2& force)
{
    applyForce(force, Vec2::ZERO);
}

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    if (!m_dynamic || m_mass == PHYSICS_INFINITY || !PhysicsHelper::isFinite(force) || !PhysicsHelper::isFinite(offset))
        return;
    // Forces add up in m_info until resetForces clears them. The offset runs from the body's
    // position along world axes and adds a torque: offset (2, 0) with force (0, 3) adds 2 * 3 - 0
    // * 0 = 6.
    m_info->m_force = cpvadd(m_info->m_force, PhysicsHelper::point2cpv(force));
    m_info->m_torque += cpvcross(PhysicsHelper::point2cpv(offset), PhysicsHelper::point2cpv(force));
    // Writing to m_info does not wake a sleeping body, so it is woken here.
    cpBodyActivate(m_info->getBody());
}

void PhysicsBody::resetForces()
{
    m_info->m_force = cpvzero;
    m_info->m_torque = 0;
}

void PhysicsBody::applyImpulse(const Vec2& impulse)
{
    applyImpulse(impulse, Vec2::ZERO);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    if (!PhysicsHelper::isFinite(impulse) || !PhysicsHelper::isFinite(offset))
        return;
    cpBody* body = m_info->getBody();
    // The library wants a world point, so the offset is added to the body's position without being
    // turned by its angle.
    cpBodyApplyImpulseAtWorldPoint(body, PhysicsHelper::point2cpv(impulse),
                                   cpvadd(cpBodyGetPosition(body), PhysicsHelper::point2cpv(offset)));
}

void PhysicsBody::applyTorque(float torque)
{
    if (!std::isfinite(torque))
        return;
    cpBodyActivate(m_info->getBody());
    // Replaces the torque instead of adding to it, including what applyForce gathered from its
    // offsets.
    m_info->m_torque = torque;
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    // A static body refuses velocities from callers. beginDrawnSteps goes straight to the library
    // body and so is not held back by this check.
    if (!m_dynamic || !PhysicsHelper::isFinite(velocity))
        return;
    cpBodySetVelocity(m_info->getBody(), PhysicsHelper::point2cpv(velocity));
}

Vec2 PhysicsBody::getVelocity()
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocity(m_info->getBody()));
}

// Takes the library's own unit, radians per second, with the library's sign; unlike setRotation it
// converts nothing.
void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!m_dynamic || !std::isfinite(velocity))
        return;
    cpBodySetAngularVelocity(m_info->getBody(), velocity);
}

float PhysicsBody::getAngularVelocity()
{
    return PhysicsHelper::cpfloat2float(cpBodyGetAngularVelocity(m_info->getBody()));
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocityAtLocalPoint(m_info->getBody(), PhysicsHelper::point2cpv(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocityAtWorldPoint(m_info->getBody(), PhysicsHelper::point2cpv(point)));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    // Only NaN is refused; an infinite limit is accepted.
    if (std::isnan(limit))
        return;
    cpBodyActivate(m_info->getBody());
    m_info->m_velocityLimit = limit;
}

float PhysicsBody::getVelocityLimit()
{
    return PhysicsHelper::cpfloat2float(m_info->m_velocityLimit);
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    if (std::isnan(limit))
        return;
    cpBodyActivate(m_info->getBody());
    m_info->m_angularVelocityLimit = limit;
}

float PhysicsBody::getAngularVelocityLimit()
{
    return PhysicsHelper::cpfloat2float(m_info->m_angularVelocityLimit);
}

void PhysicsBody::setLinearDamping(float damping)
{
    if (std::isnan(damping))
        return;
    m_linearDamping = damping;
    // Remembers whether either damping is in use, so that update can skip the work when both are
    // 0.
    m_isDamping = m_linearDamping != 0 || m_angularDamping != 0;
}

void PhysicsBody::setAngularDamping(float damping)
{
    if (std::isnan(damping))
        return;
    m_angularDamping = damping;
    m_isDamping = m_linearDamping != 0 || m_angularDamping != 0;
}

// ---------------------------------------------------------------------------------------------
// Flags

void PhysicsBody::setDynamic(bool dynamic)
{
    if (dynamic == m_dynamic)
        return;
    m_dynamic = dynamic;
    // Forces gathered so far are dropped, or they would act again once the body is made dynamic
    // later.
    if (!dynamic)
        resetForces();
    // The library moves the body and its shapes between its static and moving sets.
    updateLibraryMass();
}

void PhysicsBody::setGravityEnable(bool enable)
{
    if (enable == m_gravityEnabled)
        return;
    m_gravityEnabled = enable;
    // The flag is kept twice: the velocity update works from the copy in m_info. The body is then
    // woken, since a sleeping one would not start to fall.
    m_info->m_gravityEnabled = enable;
    cpBodyActivate(m_info->getBody());
}

void PhysicsBody::setRotationEnable(bool enable)
{
    if (enable == m_rotationEnabled)
        return;
    m_rotationEnabled = enable;
    updateLibraryMass();
}

void PhysicsBody::setEnable(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    // Without a world only the flag changes; addShape consults it once there is one.
    if (m_world) {
        if (enable)
            m_world->addBodyOrDelay(this);
        else
            m_world->removeBodyOrDelay(this);
    }
}

bool PhysicsBody::isResting() const
{
    return cpBodyIsSleeping(m_info->getBody());
}

void PhysicsBody::setResting(bool rest)
{
    // Asking for rest is a request: when a condition below does not hold, for instance during a
    // step, the body simply stays awake.
    cpBody* body = m_info->getBody();
    const bool sleeping = cpBodyIsSleeping(body);
    if (rest && !sleeping) {
        // The library aborts when asked to put to sleep a body that cannot sleep.
        cpSpace* space = cpBodyGetSpace(body);
        if (space && !cpSpaceIsLocked(space) && cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC &&
            cpSpaceGetSleepTimeThreshold(space) < INFINITY)
            cpBodySleep(body);
    } else if (!rest && sleeping) {
        cpBodyActivate(body);
    }
}

// ---------------------------------------------------------------------------------------------
// Filtering

void PhysicsBody::setCategoryBitmask(int bitmask)
{
    // Reaches the shapes present now; one added later keeps its own mask. The same holds for the
    // other filter setters.
    for (PhysicsShape* shape : m_shapes)
        shape->setCategoryBitmask(bitmask);
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::setCollisionBitmask(int bitmask)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setCollisionBitmask(bitmask);
}

int PhysicsBody::getCategoryBitmask() const
{
    // The first shape speaks for the whole body. With no shapes the answer is -1, every bit set,
    // while the contact test mask below answers 0, no bit set.
    return m_shapes.empty() ? -1 : m_shapes.at(0)->getCategoryBitmask();
}

int PhysicsBody::getContactTestBitmask() const
{
    return m_shapes.empty() ? 0 : m_shapes.at(0)->getContactTestBitmask();
}

int PhysicsBody::getCollisionBitmask() const
{
    return m_shapes.empty() ? -1 : m_shapes.at(0)->getCollisionBitmask();
}

void PhysicsBody::setGroup(int group)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setGroup(group);
}

int PhysicsBody::getGroup() const
{
    return m_shapes.empty() ? 0 : m_shapes.at(0)->getGroup();
}

// ---------------------------------------------------------------------------------------------
// Placement

Vec2 PhysicsBody::getPosition() const
{
    return PhysicsHelper::cpv2point(cpBodyGetPosition(m_info->getBody())) - m_positionOffset;
}

float PhysicsBody::getRotation() const
{
    // A library angle of pi/2 with an offset of 10 reads as -90 - 10 = -100 degrees;
    // setRotation(-100) adds the 10 back and arrives at pi/2 again.
    return static_cast<float>(cpBodyGetAngle(m_info->getBody()) * kRadiansToDegrees) - m_rotationOffset;
}

void PhysicsBody::setPosition(const Vec2& position)
{
    // The sum is checked rather than the argument, so an overflow or a bad offset is caught too.
    const Vec2 p = position + m_positionOffset;
    if (!PhysicsHelper::isFinite(p))
        return;
    cpBodySetPosition(m_info->getBody(), PhysicsHelper::point2cpv(p));
    reindexIfStatic();
}

void PhysicsBody::setRotation(float rotation)
{
    const float sum = rotation + m_rotationOffset;
    if (!std::isfinite(sum))
        return;
    cpBodySetAngle(m_info->getBody(), static_cast<float>(sum * kDegreesToRadians));
    reindexIfStatic();
}

void PhysicsBody::placeAsDrawn(const Vec2& position)
{
    if (!PhysicsHelper::isFinite(position))
        return;
    // A first place moves nothing: the move is measured from there.
    if (m_world == nullptr || !m_drawnPositionKnown)
        m_positionMotionFrom = m_positionAtLastSteps = position;
    // Outside a world the place is not kept as known, so the first placement after joining one
    // again counts as a start and yields no velocity.
    m_drawnPositionKnown = m_world != nullptr;
    m_drawnPosition = position;
    setPosition(position);
    m_info->m_positionHeld = m_drawnPositionKnown;
    // Read back from the library after setPosition, so it includes the offset: drawn at (10, 0)
    // with offset (2, 0), the held place is (12, 0).
    m_info->m_heldPosition = cpBodyGetPosition(m_info->getBody());
    // Placed after the world's step (the game moved what carries it): queries before the next
    // step find it where it is drawn, not where the step left its shapes.
    if (cpBodyGetType(m_info->getBody()) != CP_BODY_TYPE_STATIC)
        reindexShapes(true);
}

void PhysicsBody::turnAsDrawn(float rotation)
{
    if (!std::isfinite(rotation))
        return;
    // Works as placeAsDrawn does for the position: a first angle sets the starting point and is
    // not a turn.
    if (m_world == nullptr || !m_drawnRotationKnown)
        m_rotationMotionFrom = m_rotationAtLastSteps = rotation;
    m_drawnRotationKnown = m_world != nullptr;
    m_drawnRotation = rotation;
    setRotation(rotation);
    m_info->m_angleHeld = m_drawnRotationKnown;
    // The held angle is in library radians, with the offset in it and the sign turned, while
    // m_drawnRotation stays in engine degrees.
    m_info->m_heldAngle = cpBodyGetAngle(m_info->getBody());
    if (cpBodyGetType(m_info->getBody()) != CP_BODY_TYPE_STATIC)
        reindexShapes(true);
}

void PhysicsBody::beginDrawnSteps(float time, float share, bool freshFrame)
{
    // Steps of no time (a world at speed 0): what the pose moved meanwhile is not a move the next
    // step may pass on to what it meets.
    if (!(time > 0)) {
        // Both starting points are moved up to the drawn place, so the time without steps leaves
        // no move behind. NaN also ends here.
        m_positionMotionFrom = m_positionAtLastSteps = m_drawnPosition;
        m_rotationMotionFrom = m_rotationAtLastSteps = m_drawnRotation;
        return;
    }
    // The places given since the last steps are the pose's move over `time`, of which these
    // steps take `share`, leaving the rest to the next steps of the frame. A new frame's steps
    // start from the place of the last ones: what the last frame's steps left is not added to
    // this frame's move.
    // Set in the library even on a static body: the world does not move it, but its contacts
    // meet it moving as it is drawn.
    const float perSecond = 1 / time;
    if (m_drawnPositionKnown) {
        if (freshFrame)
            m_positionMotionFrom = m_positionAtLastSteps;
        // Example: a move of 12 over a time of 0.5 gives velocity 24. With a share of 0.25 the
        // starting point advances by 3, and the remaining 9 over 0.375 gives 24 again, so the
        // speed stays even across the frame's steps.
        const Vec2 move = m_drawnPosition - m_positionMotionFrom;
        m_drawnVelocity = move * perSecond;
        m_positionMotionFrom = share < 1 ? m_positionMotionFrom + move * share : m_drawnPosition;
        // Keeps the full drawn place, not the shared-out one; the next fresh frame starts from
        // here and so drops any remainder.
        m_positionAtLastSteps = m_drawnPosition;
        // A very short time can overflow the division; the library then keeps its previous
        // velocity.
        if (PhysicsHelper::isFinite(m_drawnVelocity))
            cpBodySetVelocity(m_info->getBody(), PhysicsHelper::point2cpv(m_drawnVelocity));
    }
    if (m_drawnRotationKnown) {
        if (freshFrame)
            m_rotationMotionFrom = m_rotationAtLastSteps;
        // Takes the shorter way round: from 350 to 10 degrees is a turn of 20, not -340. The
        // starting angle may therefore run past 360 without harm.
        const float turn = std::remainder(m_drawnRotation - m_rotationMotionFrom, 360.0f);
        m_drawnAngularVelocity = static_cast<float>(turn * kDegreesToRadians * perSecond);
        m_rotationMotionFrom = share < 1 ? m_rotationMotionFrom + turn * share : m_drawnRotation;
        m_rotationAtLastSteps = m_drawnRotation;
        if (std::isfinite(m_drawnAngularVelocity))
            cpBodySetAngularVelocity(m_info->getBody(), m_drawnAngularVelocity);
    }
}

void PhysicsBody::forgetDrawnPlace()
{
    if (!m_drawnPositionKnown && !m_drawnRotationKnown)
        return;
    // Clearing these makes the next placement a first one again, so no velocity is derived from an
    // outdated place.
    m_drawnPositionKnown = false;
    m_drawnRotationKnown = false;
    m_info->m_positionHeld = false;
    m_info->m_angleHeld = false;
    // A static body keeps no motion of the pose that placed it.
    if (!m_dynamic) {
        cpBodySetVelocity(m_info->getBody(), cpvzero);
        cpBodySetAngularVelocity(m_info->getBody(), 0);
    }
}

void PhysicsBody::setScale(float scale)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setScale(scale);
}

void PhysicsBody::setScale(float scaleX, float scaleY)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setScale(scaleX, scaleY);
}

void PhysicsBody::setScaleX(float scaleX)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setScaleX(scaleX);
}

void PhysicsBody::setScaleY(float scaleY)
{
    for (PhysicsShape* shape : m_shapes)
        shape->setScaleY(scaleY);
}

void PhysicsBody::setPositionOffset(const Vec2& position)
{
    if (position.equals(m_positionOffset) || !PhysicsHelper::isFinite(position))
        return;
    // Read with the old offset and set again with the new one, so the reported position stays and
    // the library body shifts: library 10 with offset 2 reads 8, and a new offset of 5 moves the
    // library body to 13.
    const Vec2 p = getPosition();
    m_positionOffset = position;
    setPosition(p);
    keepHeldPlace();
}

void PhysicsBody::setRotationOffset(float rotation)
{
    // Changes of half a degree or less are ignored, and so is NaN.
    if (!(std::fabs(m_rotationOffset - rotation) > 0.5f))
        return;
    const float r = getRotation();
    m_rotationOffset = rotation;
    setRotation(r);
    keepHeldPlace();
}

void PhysicsBody::keepHeldPlace()
{
    // Held where it is drawn: placed there again with the new offset, the steps hold it and
    // queries find it there from now on; the pose has not moved, so neither does its velocity.
    if (m_info->m_positionHeld)
        placeAsDrawn(m_drawnPosition);
    if (m_info->m_angleHeld)
        turnAsDrawn(m_drawnRotation);
}

// Converts with the library body's own position and angle; the engine's offsets are not taken out.
Vec2 PhysicsBody::local2World(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyLocalToWorld(m_info->getBody(), PhysicsHelper::point2cpv(point)));
}

Vec2 PhysicsBody::world2Local(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyWorldToLocal(m_info->getBody(), PhysicsHelper::point2cpv(point)));
}

// ---------------------------------------------------------------------------------------------
// Membership

void PhysicsBody::removeFromWorld()
{
    if (m_world)
        m_world->removeBody(this);
}

void PhysicsBody::removeJoint(PhysicsJoint* joint)
{
    // Only forgets the pointer and frees nothing; a joint not in the list is ignored.
    auto it = std::find(m_joints.begin(), m_joints.end(), joint);
    if (it != m_joints.end())
        m_joints.erase(it);
}

void PhysicsBody::update(float delta)
{
    if (m_node == nullptr)
        return;

    // The flag is read before shape->update, which may clear it. A static body must then be
    // reindexed, as the library would not notice the new size by itself.
    bool rescaled = false;
    for (PhysicsShape* shape : m_shapes) {
        rescaled = rescaled || shape->m_dirty;
        shape->update(delta);
    }
    if (rescaled)
        reindexIfStatic();

    // A node drawn by another tree (under an armature's bone) is placed by that tree: its body
    // follows it and never moves it. A node right under the scene is not (the common case).
    Node* parent = m_node->getParent();
    Scene* scene = m_world ? &m_world->getScene() : nullptr;
    if ((parent != nullptr && parent == scene) || !m_node->isDrawnOutsideItsTree()) {
        Vec2 position = getPosition();
        // The body's position is in scene space, while a node's is relative to its parent.
        // Directly under the scene the two agree and the conversion is skipped.
        if (parent != nullptr && scene != nullptr && parent != scene)
            position = parent->convertToNodeSpace(scene->convertToWorldSpace(position));
        float rotation = getRotation();
        // Turns the world rotation into one relative to the parent by taking out each ancestor
        // below the scene: body 90, parent 30 and grandparent 10 leave 50 for the node.
        for (Node* p = parent; p != nullptr && p != scene; p = p->getParent())
            rotation -= p->getRotation();

        // The tags are up only while the body writes to its node, marking these two calls as
        // coming from the body itself; they must be down again before anyone else moves the node.
        m_positionResetTag = true;
        m_rotationResetTag = true;
        m_node->setPosition(position);
        m_node->setRotation(rotation);
        m_positionResetTag = false;
        m_rotationResetTag = false;
        forgetDrawnPlace();
    } else {
        // Back where its node is drawn, moving as the pose moves it.
        if (m_dynamic) {
            // Contacts may have pushed the body during the steps, so place and velocity are both
            // restored, each only if the pose has supplied it.
            if (m_drawnPositionKnown) {
                setPosition(m_drawnPosition);
                setVelocity(m_drawnVelocity);
            }
            if (m_drawnRotationKnown) {
                setRotation(m_drawnRotation);
                setAngularVelocity(m_drawnAngularVelocity);
            }
        }
        // Damping is left out here, since the pose dictates this body's velocity.
        return;
    }

    cpBody* body = m_info->getBody();
    // Sleeping bodies are skipped because setting a velocity would wake them.
    if (m_isDamping && m_dynamic && !cpBodyIsSleeping(body)) {
        // The factor is kept between 0 and 1: damping 2 with delta 0.1 leaves 0.8 of the speed,
        // damping 20 would give -1 and stops the body instead of reversing it, and a negative
        // damping cannot speed it up.
        const double linear = std::min(std::max(1 - m_linearDamping * delta, 0.0f), 1.0f);
        const double angular = std::min(std::max(1 - m_angularDamping * delta, 0.0f), 1.0f);
        cpBodySetVelocity(body, cpvmult(cpBodyGetVelocity(body), linear));
        cpBodySetAngularVelocity(body, cpBodyGetAngularVelocity(body) * angular);
    }
}

} // namespace mica
