#include "physics/PhysicsInfo.h"

#include <chipmunk/chipmunk_structs.h>

#include <fcntl.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "physics/PhysicsHelper.h"

namespace mica {

// ---------------------------------------------------------------------------------------------
// Body

PhysicsBodyInfo::~PhysicsBodyInfo()
{
    if (m_body)
        cpBodyFree(m_body);
}

void PhysicsBodyInfo::setBody(cpBody* body)
{
    m_body = body;
    if (m_body) {
        cpBodySetUserData(m_body, this);
        cpBodySetVelocityUpdateFunc(m_body, &PhysicsBodyInfo::velocityUpdate);
        cpBodySetPositionUpdateFunc(m_body, &PhysicsBodyInfo::positionUpdate);
    }
}

void PhysicsBodyInfo::positionUpdate(cpBody* body, cpFloat dt)
{
    cpBodyUpdatePosition(body, dt);
    // Its velocity is the pose's move, for the bodies it meets; moved by it as well, the body
    // would collide one move ahead of where it is drawn.
    auto* info = static_cast<PhysicsBodyInfo*>(cpBodyGetUserData(body));
    if (info == nullptr)
        return;
    if (info->m_positionHeld)
        cpBodySetPosition(body, info->m_heldPosition);
    if (info->m_angleHeld)
        cpBodySetAngle(body, info->m_heldAngle);
}

void PhysicsBodyInfo::velocityUpdate(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt)
{
    auto* info = static_cast<PhysicsBodyInfo*>(cpBodyGetUserData(body));
    // The library integrates only dynamic bodies and clears their force after every step; the
    // engine's force stays on the body until it is reset.
    if (info == nullptr || cpBodyGetType(body) != CP_BODY_TYPE_DYNAMIC) {
        cpBodyUpdateVelocity(body, gravity, damping, dt);
        return;
    }
    body->f = cpvadd(body->f, info->m_force);
    body->t += info->m_torque;
    cpBodyUpdateVelocity(body, info->m_gravityEnabled ? gravity : cpvzero, damping, dt);

    const cpFloat limit = info->m_velocityLimit;
    if (limit < INFINITY) {
        const cpFloat speed = cpvlength(body->v);
        if (speed > limit && speed > 0)
            body->v = cpvmult(body->v, limit / speed);
    }
    const cpFloat angularLimit = info->m_angularVelocityLimit;
    if (angularLimit < INFINITY)
        body->w = cpfclamp(body->w, -angularLimit, angularLimit);
}

// ---------------------------------------------------------------------------------------------
// Shape

std::unordered_map<cpShape*, PhysicsShapeInfo*>& PhysicsShapeInfo::map()
{
    static std::unordered_map<cpShape*, PhysicsShapeInfo*> s_map;
    return s_map;
}

cpBody* PhysicsShapeInfo::getSharedBody()
{
    // Shapes without a body hang on it; it is never in a space and never freed.
    static cpBody* s_sharedBody = cpBodyNewStatic();
    return s_sharedBody;
}

PhysicsShapeInfo* PhysicsShapeInfo::find(cpShape* shape)
{
    auto it = map().find(shape);
    return it == map().end() ? nullptr : it->second;
}

PhysicsShapeInfo::PhysicsShapeInfo(PhysicsShape* shape) : m_shape(shape), m_body(getSharedBody()) {}

PhysicsShapeInfo::~PhysicsShapeInfo()
{
    for (cpShape* shape : m_shapes) {
        map().erase(shape);
        // A shape still in a space (its body's world went away first) must leave it before it
        // is freed.
        if (cpSpace* space = cpShapeGetSpace(shape); space != nullptr && !cpSpaceIsLocked(space))
            cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
    }
}

void PhysicsShapeInfo::add(cpShape* shape)
{
    if (shape == nullptr)
        return;
    cpShapeFilter filter = cpShapeGetFilter(shape);
    filter.group = m_group;
    cpShapeSetFilter(shape, filter);
    m_shapes.push_back(shape);
    map()[shape] = this;
}

void PhysicsShapeInfo::setBody(cpBody* body)
{
    if (body == nullptr)
        body = getSharedBody();
    if (body == m_body)
        return;
    m_body = body;
    for (cpShape* shape : m_shapes)
        cpShapeSetBody(shape, body);
}

void PhysicsShapeInfo::setGroup(cpGroup group)
{
    m_group = group;
    for (cpShape* shape : m_shapes) {
        cpShapeFilter filter = cpShapeGetFilter(shape);
        filter.group = group;
        cpShapeSetFilter(shape, filter);
    }
}

// ---------------------------------------------------------------------------------------------
// Joint

PhysicsJointInfo::~PhysicsJointInfo()
{
    for (cpConstraint* constraint : m_constraints) {
        if (cpSpace* space = cpConstraintGetSpace(constraint); space != nullptr && !cpSpaceIsLocked(space))
            cpSpaceRemoveConstraint(space, constraint);
        cpConstraintFree(constraint);
    }
}

// ---------------------------------------------------------------------------------------------
// World

namespace {

/// A new space. The library's debug builds print a banner on stdout with the first one, which is
/// the game's log: that one is made with stdout pointed at /dev/null. stdout's lock is held
/// meanwhile, so no other thread's line goes there too.
cpSpace* newSpace()
{
    static bool bannerPassed = false;
    if (bannerPassed)
        return cpSpaceNew();
    bannerPassed = true;
    flockfile(stdout);
    std::fflush(stdout);
    const int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool silenced = saved >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
    cpSpace* space = cpSpaceNew();
    std::fflush(stdout);
    if (silenced)
        dup2(saved, STDOUT_FILENO);
    if (saved >= 0)
        close(saved);
    if (null >= 0)
        close(null);
    funlockfile(stdout);
    return space;
}

} // namespace

PhysicsWorldInfo::PhysicsWorldInfo() : m_space(newSpace())
{
    // The library lets bodies be put to sleep only when sleeping is switched on; a threshold no
    // idle time reaches keeps the automatic sleeping off while allowing `setResting`.
    if (m_space)
        cpSpaceSetSleepTimeThreshold(m_space, DBL_MAX);
}

PhysicsWorldInfo::~PhysicsWorldInfo()
{
    if (m_space)
        cpSpaceFree(m_space);
}

void PhysicsWorldInfo::setGravity(const Vec2& gravity)
{
    cpSpaceSetGravity(m_space, PhysicsHelper::point2cpv(gravity));
}

// The engine queues additions and removals while the space is locked; the guards here keep a
// missed case from reaching the library's abort.

void PhysicsWorldInfo::addBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && cpBodyGetSpace(b) == nullptr)
        cpSpaceAddBody(m_space, b);
}

void PhysicsWorldInfo::removeBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && cpSpaceContainsBody(m_space, b))
        cpSpaceRemoveBody(m_space, b);
}

void PhysicsWorldInfo::addShape(PhysicsShapeInfo& shape)
{
    if (isLocked())
        return;
    for (cpShape* s : shape.getShapes()) {
        if (cpShapeGetSpace(s) == nullptr)
            cpSpaceAddShape(m_space, s);
    }
}

void PhysicsWorldInfo::removeShape(PhysicsShapeInfo& shape)
{
    if (isLocked())
        return;
    for (cpShape* s : shape.getShapes()) {
        if (cpSpaceContainsShape(m_space, s))
            cpSpaceRemoveShape(m_space, s);
    }
}

void PhysicsWorldInfo::addJoint(PhysicsJointInfo& joint)
{
    if (isLocked())
        return;
    for (cpConstraint* c : joint.getJoints()) {
        if (cpConstraintGetSpace(c) == nullptr)
            cpSpaceAddConstraint(m_space, c);
    }
}

void PhysicsWorldInfo::removeJoint(PhysicsJointInfo& joint)
{
    if (isLocked())
        return;
    for (cpConstraint* c : joint.getJoints()) {
        if (cpSpaceContainsConstraint(m_space, c))
            cpSpaceRemoveConstraint(m_space, c);
    }
}

bool PhysicsWorldInfo::isLocked() const
{
    return cpSpaceIsLocked(m_space);
}

void PhysicsWorldInfo::step(float delta)
{
    if (isLocked() || !(delta > 0) || !std::isfinite(delta))
        return;
    cpSpaceStep(m_space, delta);
}

} // namespace mica
