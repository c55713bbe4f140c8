/*
 * Builds the engine's two-body joints on Chipmunk constraints and passes their parameters through
 * to them. A static construct allocates a joint and runs the init of its kind, which lets the base
 * init enter the joint in both bodies' lists, then makes the constraint and stores it in m_info.
 * When a step fails, construct deletes the joint and returns null, and the base destructor leaves
 * any list already entered. Afterwards the constraint holds the parameters: getters read the first
 * entry of m_info, and the setters of the kinds wake both bodies before they write to it.
 */
#include "physics/PhysicsJoint.h"

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsWorld.h"
#include "scene/Node.h"

namespace mica {

namespace {

// Neither step is checked for null, so this is for bodies that PhysicsJoint::init has already
// accepted.
cpBody* libraryBody(PhysicsBody* body)
{
    return body->getInfo()->getBody();
}

// Overload for engine vectors. Inside this namespace it hides Chipmunk's own two-argument cpv, so
// a call with separate x and y would need ::cpv here.
cpVect cpv(const Vec2& p)
{
    return PhysicsHelper::point2cpv(p);
}

Vec2 point(const cpVect& v)
{
    return PhysicsHelper::cpv2point(v);
}

// The library aborts on values its solver cannot use: they are refused here.
bool isStiffness(float value)
{
    return std::isfinite(value);
}

// The gear constraint works with the inverse of its ratio, so zero is refused along with NaN and
// the infinities. A negative ratio passes and makes the bodies turn in opposite directions.
bool isGearRatio(float ratio)
{
    return std::isfinite(ratio) && ratio != 0.0f;
}

// A body the solver can move: dynamic, with a finite mass.
bool canMove(PhysicsBody* body)
{
    // Both tests are needed: a dynamic body of infinite mass has an inverse mass of zero and takes
    // no push from a constraint.
    return body->isDynamic() && std::isfinite(body->getMass());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Base

PhysicsJoint::~PhysicsJoint()
{
    // Not reference counted: a script that was given the joint must not keep its address.
    ScriptEngineManager::removeScriptObjectByAddress(this);
    // A joint whose making failed half way is still in its bodies' lists.
    if (m_bodyA)
        m_bodyA->removeJoint(this);
    if (m_bodyB)
        m_bodyB->removeJoint(this);
    // Comes last, so that removeJoint is never handed a joint whose m_info is already gone.
    delete m_info;
}

// Common part of every kind's init. All that can refuse comes before the joint enters a list, so a
// false return leaves both bodies untouched. After true, both body pointers and m_info are set,
// and a kind that fails later relies on the destructor to leave the lists again.
bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    // Between two bodies that cannot move the solver has nothing to solve, and aborts.
    if (!canMove(a) && !canMove(b)) {
        log("PhysicsJoint: neither body can move (static or of infinite mass)");
        return false;
    }
    m_info = new (std::nothrow) PhysicsJointInfo(this);
    if (m_info == nullptr)
        return false;
    // Each pointer is stored together with its list entry, because the destructor detaches from
    // the bodies whose pointer is set.
    m_bodyA = a;
    a->m_joints.push_back(this);
    m_bodyB = b;
    b->m_joints.push_back(this);
    return true;
}

// Outside a world just the flag changes. Inside one, the early return keeps a repeated call from
// adding or removing the joint twice, and the flag is set first so that code reached through the
// world already sees the new state.
void PhysicsJoint::setEnable(bool enable)
{
    if (enable == m_enable)
        return;
    m_enable = enable;
    if (m_world) {
        if (enable)
            m_world->addJointOrDelay(this);
        else
            m_world->removeJointOrDelay(this);
    }
}

// The false asks the world to keep the joint alive, where destroy passes true. Without a world
// nothing happens.
void PhysicsJoint::removeFormWorld()
{
    if (m_world)
        m_world->removeJoint(this, false);
}

// A joint in a world is handed to that world, which may delete it later; otherwise it leaves both
// lists and is deleted on the spot. In both cases the caller must treat the pointer as dead once
// the call returns. Null is accepted.
void PhysicsJoint::destroy(PhysicsJoint* joint)
{
    if (joint == nullptr)
        return;
    if (joint->m_world) {
        joint->m_world->removeJoint(joint, true);
        return;
    }
    if (joint->m_bodyA)
        joint->m_bodyA->removeJoint(joint);
    if (joint->m_bodyB)
        joint->m_bodyB->removeJoint(joint);
    delete joint;
}

// Goes to every constraint, which matters for PhysicsJointFixed with its two. The library insists
// on a limit of at least zero, so negative values and NaN are ignored; infinity is allowed and
// means no limit.
void PhysicsJoint::setMaxForce(float force)
{
    if (std::isnan(force) || force < 0.0f)
        return;
    for (cpConstraint* c : m_info->getJoints())
        cpConstraintSetMaxForce(c, force);
}

// The first constraint can speak for all of them, because setMaxForce writes one value to each and
// new constraints start with the same default.
float PhysicsJoint::getMaxForce() const
{
    return PhysicsHelper::cpfloat2float(cpConstraintGetMaxForce(m_info->getJoints().front()));
}

// The solver skips sleeping bodies, so without this a changed parameter would show no effect until
// something else woke them.
void PhysicsJoint::wakeBodies() const
{
    cpBodyActivate(libraryBody(m_bodyA));
    cpBodyActivate(libraryBody(m_bodyB));
}

namespace {

// Last step of the inits that make a single constraint. The constraint is created while the
// arguments are evaluated, so the base init must have succeeded before the call. Null gives false,
// on which construct deletes the joint; otherwise getJoints().front() is usable from here on.
template <typename T>
bool finish(T* joint, PhysicsJointInfo* info, cpConstraint* constraint)
{
    if (constraint == nullptr)
        return false;
    info->add(constraint);
    (void)joint;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Kinds

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    auto* joint = new (std::nothrow) PhysicsJointFixed();
    if (joint && joint->init(a, b, anchr))
        return joint;
    // Covers both failures, here and in the other kinds: after a failed allocation the pointer is
    // null and delete does nothing, and a half-built joint is detached from its bodies by the
    // destructor.
    delete joint;
    return nullptr;
}

// The pivot holds the two bodies together at a point and the gear ties their angles; either one
// alone would leave some relative motion free. Each constraint goes into m_info as soon as it
// exists, so a failure at the gear does not lose track of the pivot.
bool PhysicsJointFixed::init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    // Both nodes are moved to the anchor: a body without a node cannot follow.
    if (a == nullptr || b == nullptr || a->getNode() == nullptr || b->getNode() == nullptr ||
        !PhysicsHelper::isFinite(anchr) || !PhysicsJoint::init(a, b))
        return false;
    // Must come before the pivot is made: cpPivotJointNew turns the world point into an anchor on
    // each body from where the bodies are at that moment.
    a->getNode()->setPosition(anchr);
    b->getNode()->setPosition(anchr);
    cpConstraint* pivot = cpPivotJointNew(libraryBody(a), libraryBody(b), cpv(anchr));
    if (pivot == nullptr)
        return false;
    m_info->add(pivot);
    // Phase 0 and ratio 1 ask for equal angles, not for the present difference: bodies at 0 and
    // 0.5 radians are turned until they agree.
    cpConstraint* gear = cpGearJointNew(libraryBody(a), libraryBody(b), 0, 1);
    if (gear == nullptr)
        return false;
    m_info->add(gear);
    // Both nodes now sit on the same point, so the shapes are likely to overlap and their contacts
    // would work against the joint.
    m_collisionEnable = false;
    return true;
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    auto* joint = new (std::nothrow) PhysicsJointPin();
    if (joint && joint->init(a, b, anchr))
        return joint;
    delete joint;
    return nullptr;
}

// Unlike the fixed joint this moves no node: the bodies stay where they are and can turn about the
// shared point.
bool PhysicsJointPin::init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    if (!PhysicsHelper::isFinite(anchr) || !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpPivotJointNew(libraryBody(a), libraryBody(b), cpv(anchr)));
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2)
{
    // Tested here already, since the bodies are used below before init gets to check them.
    if (a == nullptr || b == nullptr)
        return nullptr;
    // Each anchor is in its own body's coordinates, so both are brought to world coordinates
    // before they are compared. Anchors at (0, 0) and (3, 4) in the world give a maximum of 5, and
    // the joint starts out like a rope that is just taut.
    const float max = (a->local2World(anchr1) - b->local2World(anchr2)).length();
    return construct(a, b, anchr1, anchr2, 0, max);
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2, float min, float max)
{
    auto* joint = new (std::nothrow) PhysicsJointLimit();
    if (joint && joint->init(a, b, anchr1, anchr2, min, max))
        return joint;
    delete joint;
    return nullptr;
}

bool PhysicsJointLimit::init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2, float min,
                             float max)
{
    if (!PhysicsHelper::isFinite(anchr1) || !PhysicsHelper::isFinite(anchr2) || !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpSlideJointNew(libraryBody(a), libraryBody(b), cpv(anchr1), cpv(anchr2), min, max));
}

Vec2 PhysicsJointLimit::getAnchr1() const
{
    return point(cpSlideJointGetAnchorA(m_info->getJoints().front()));
}

void PhysicsJointLimit::setAnchr1(const Vec2& anchr1)
{
    wakeBodies();
    cpSlideJointSetAnchorA(m_info->getJoints().front(), cpv(anchr1));
}

Vec2 PhysicsJointLimit::getAnchr2() const
{
    return point(cpSlideJointGetAnchorB(m_info->getJoints().front()));
}

void PhysicsJointLimit::setAnchr2(const Vec2& anchr2)
{
    wakeBodies();
    cpSlideJointSetAnchorB(m_info->getJoints().front(), cpv(anchr2));
}

float PhysicsJointLimit::getMin() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMin(m_info->getJoints().front()));
}

void PhysicsJointLimit::setMin(float min)
{
    wakeBodies();
    cpSlideJointSetMin(m_info->getJoints().front(), min);
}

float PhysicsJointLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMax(m_info->getJoints().front()));
}

void PhysicsJointLimit::setMax(float max)
{
    wakeBodies();
    cpSlideJointSetMax(m_info->getJoints().front(), max);
}

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    auto* joint = new (std::nothrow) PhysicsJointDistance();
    if (joint && joint->init(a, b, anchr1, anchr2))
        return joint;
    delete joint;
    return nullptr;
}

// No distance is passed: cpPinJointNew measures the gap between the anchors as the bodies stand
// and keeps it. The bodies should therefore be in place before construct is called.
bool PhysicsJointDistance::init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2)
{
    if (!PhysicsHelper::isFinite(anchr1) || !PhysicsHelper::isFinite(anchr2) || !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpPinJointNew(libraryBody(a), libraryBody(b), cpv(anchr1), cpv(anchr2)));
}

float PhysicsJointDistance::getDistance() const
{
    return PhysicsHelper::cpfloat2float(cpPinJointGetDist(m_info->getJoints().front()));
}

void PhysicsJointDistance::setDistance(float distance)
{
    wakeBodies();
    cpPinJointSetDist(m_info->getJoints().front(), distance);
}

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    auto* joint = new (std::nothrow) PhysicsJointSpring();
    if (joint && joint->init(a, b, anchr1, anchr2, stiffness, damping))
        return joint;
    delete joint;
    return nullptr;
}

bool PhysicsJointSpring::init(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                              float stiffness, float damping)
{
    if (!PhysicsHelper::isFinite(anchr1) || !PhysicsHelper::isFinite(anchr2) || !isStiffness(stiffness)
        || std::isnan(damping) || !PhysicsJoint::init(a, b))
        return false;
    // Taken after the base init, which has ruled out null bodies. The spring starts relaxed:
    // anchors at (0, 0) and (0, 30) in the world give a rest length of 30 and no force at first.
    const float restLength = (a->local2World(anchr1) - b->local2World(anchr2)).length();
    return finish(this, m_info,
                  cpDampedSpringNew(libraryBody(a), libraryBody(b), cpv(anchr1), cpv(anchr2), restLength, stiffness,
                                    damping));
}

Vec2 PhysicsJointSpring::getAnchr1() const
{
    return point(cpDampedSpringGetAnchorA(m_info->getJoints().front()));
}

void PhysicsJointSpring::setAnchr1(const Vec2& anchr1)
{
    wakeBodies();
    cpDampedSpringSetAnchorA(m_info->getJoints().front(), cpv(anchr1));
}

Vec2 PhysicsJointSpring::getAnchr2() const
{
    return point(cpDampedSpringGetAnchorB(m_info->getJoints().front()));
}

void PhysicsJointSpring::setAnchr2(const Vec2& anchr2)
{
    wakeBodies();
    cpDampedSpringSetAnchorB(m_info->getJoints().front(), cpv(anchr2));
}

float PhysicsJointSpring::getRestLength() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetRestLength(m_info->getJoints().front()));
}

void PhysicsJointSpring::setRestLength(float restLength)
{
    wakeBodies();
    cpDampedSpringSetRestLength(m_info->getJoints().front(), restLength);
}

float PhysicsJointSpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetStiffness(m_info->getJoints().front()));
}

// Uses the same test as init. A refused value keeps the old stiffness and does not wake the
// bodies.
void PhysicsJointSpring::setStiffness(float stiffness)
{
    if (!isStiffness(stiffness))
        return;
    wakeBodies();
    cpDampedSpringSetStiffness(m_info->getJoints().front(), stiffness);
}

float PhysicsJointSpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetDamping(m_info->getJoints().front()));
}

void PhysicsJointSpring::setDamping(float damping)
{
    wakeBodies();
    cpDampedSpringSetDamping(m_info->getJoints().front(), damping);
}

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    auto* joint = new (std::nothrow) PhysicsJointGroove();
    if (joint && joint->init(a, b, grooveA, grooveB, anchr2))
        return joint;
    delete joint;
    return nullptr;
}

// Both grooveA and grooveB lie on body a, as the two ends of the groove, in spite of their
// letters; only anchr2 belongs to body b.
bool PhysicsJointGroove::init(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                              const Vec2& anchr2)
{
    if (!PhysicsHelper::isFinite(grooveA) || !PhysicsHelper::isFinite(grooveB) || !PhysicsHelper::isFinite(anchr2) ||
        !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info,
                  cpGrooveJointNew(libraryBody(a), libraryBody(b), cpv(grooveA), cpv(grooveB), cpv(anchr2)));
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return point(cpGrooveJointGetGrooveA(m_info->getJoints().front()));
}

// Moving one end also changes the direction of the groove, which the library works out again
// inside its setter.
void PhysicsJointGroove::setGrooveA(const Vec2& grooveA)
{
    wakeBodies();
    cpGrooveJointSetGrooveA(m_info->getJoints().front(), cpv(grooveA));
}

Vec2 PhysicsJointGroove::getGrooveB() const
{
    return point(cpGrooveJointGetGrooveB(m_info->getJoints().front()));
}

void PhysicsJointGroove::setGrooveB(const Vec2& grooveB)
{
    wakeBodies();
    cpGrooveJointSetGrooveB(m_info->getJoints().front(), cpv(grooveB));
}

Vec2 PhysicsJointGroove::getAnchr2() const
{
    return point(cpGrooveJointGetAnchorB(m_info->getJoints().front()));
}

void PhysicsJointGroove::setAnchr2(const Vec2& anchr2)
{
    wakeBodies();
    // The library's anchor B is the point on the second body. Body a has no anchor to set, as the
    // groove takes its place.
    cpGrooveJointSetAnchorB(m_info->getJoints().front(), cpv(anchr2));
}

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    auto* joint = new (std::nothrow) PhysicsJointRotarySpring();
    if (joint && joint->init(a, b, stiffness, damping))
        return joint;
    delete joint;
    return nullptr;
}

bool PhysicsJointRotarySpring::init(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping)
{
    if (!isStiffness(stiffness) || std::isnan(damping) || !PhysicsJoint::init(a, b))
        return false;
    // The rotations are in degrees and the constraint wants radians: with a at 30 and b at 120 the
    // rest angle is 90 * pi / 180, about 1.571. Swapping the bodies flips the sign.
    const double restAngle = static_cast<double>(b->getRotation() - a->getRotation()) * M_PI / 180.0;
    return finish(this, m_info, cpDampedRotarySpringNew(libraryBody(a), libraryBody(b), restAngle, stiffness, damping));
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetRestAngle(m_info->getJoints().front()));
}

// Takes radians as they are, without the conversion from degrees that init makes.
void PhysicsJointRotarySpring::setRestAngle(float restAngle)
{
    wakeBodies();
    cpDampedRotarySpringSetRestAngle(m_info->getJoints().front(), restAngle);
}

float PhysicsJointRotarySpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetStiffness(m_info->getJoints().front()));
}

void PhysicsJointRotarySpring::setStiffness(float stiffness)
{
    if (!isStiffness(stiffness))
        return;
    wakeBodies();
    cpDampedRotarySpringSetStiffness(m_info->getJoints().front(), stiffness);
}

float PhysicsJointRotarySpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetDamping(m_info->getJoints().front()));
}

void PhysicsJointRotarySpring::setDamping(float damping)
{
    wakeBodies();
    cpDampedRotarySpringSetDamping(m_info->getJoints().front(), damping);
}

// With both limits at 0 the bodies cannot turn against each other. The limits bound the difference
// of the angles, so bodies that start at different angles are brought to the same one.
PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    return construct(a, b, 0, 0);
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    auto* joint = new (std::nothrow) PhysicsJointRotaryLimit();
    if (joint && joint->init(a, b, min, max))
        return joint;
    delete joint;
    return nullptr;
}

// The limits apply to b's angle minus a's: -0.5 and 0.5 let b turn about 29 degrees either way
// from a.
bool PhysicsJointRotaryLimit::init(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    if (!PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpRotaryLimitJointNew(libraryBody(a), libraryBody(b), min, max));
}

float PhysicsJointRotaryLimit::getMin() const
{
    return PhysicsHelper::cpfloat2float(cpRotaryLimitJointGetMin(m_info->getJoints().front()));
}

void PhysicsJointRotaryLimit::setMin(float min)
{
    wakeBodies();
    cpRotaryLimitJointSetMin(m_info->getJoints().front(), min);
}

float PhysicsJointRotaryLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpRotaryLimitJointGetMax(m_info->getJoints().front()));
}

void PhysicsJointRotaryLimit::setMax(float max)
{
    wakeBodies();
    cpRotaryLimitJointSetMax(m_info->getJoints().front(), max);
}

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    auto* joint = new (std::nothrow) PhysicsJointRatchet();
    if (joint && joint->init(a, b, phase, ratchet))
        return joint;
    delete joint;
    return nullptr;
}

// The ratchet value is the angle between two clicks, and phase shifts where the clicks lie. With
// phase 0 and ratchet 0.5, b turns freely one way and falls back at most to the last multiple of
// 0.5 it passed. The sign of ratchet picks the free direction.
bool PhysicsJointRatchet::init(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    if (!PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpRatchetJointNew(libraryBody(a), libraryBody(b), phase, ratchet));
}

// The click reached so far. The solver moves it on as the bodies turn, while phase and ratchet
// stay as they were set.
float PhysicsJointRatchet::getAngle() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetAngle(m_info->getJoints().front()));
}

void PhysicsJointRatchet::setAngle(float angle)
{
    wakeBodies();
    cpRatchetJointSetAngle(m_info->getJoints().front(), angle);
}

float PhysicsJointRatchet::getPhase() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetPhase(m_info->getJoints().front()));
}

void PhysicsJointRatchet::setPhase(float phase)
{
    wakeBodies();
    cpRatchetJointSetPhase(m_info->getJoints().front(), phase);
}

float PhysicsJointRatchet::getRatchet() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetRatchet(m_info->getJoints().front()));
}

void PhysicsJointRatchet::setRatchet(float ratchet)
{
    wakeBodies();
    cpRatchetJointSetRatchet(m_info->getJoints().front(), ratchet);
}

PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    auto* joint = new (std::nothrow) PhysicsJointGear();
    if (joint && joint->init(a, b, phase, ratio))
        return joint;
    delete joint;
    return nullptr;
}

// The constraint holds b's angle times ratio, minus a's angle, at phase. With ratio 2 and phase 0,
// b turns 0.5 radians while a turns 1.
bool PhysicsJointGear::init(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    if (!isGearRatio(ratio) || std::isnan(phase) || !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpGearJointNew(libraryBody(a), libraryBody(b), phase, ratio));
}

float PhysicsJointGear::getPhase() const
{
    return PhysicsHelper::cpfloat2float(cpGearJointGetPhase(m_info->getJoints().front()));
}

void PhysicsJointGear::setPhase(float phase)
{
    wakeBodies();
    cpGearJointSetPhase(m_info->getJoints().front(), phase);
}

float PhysicsJointGear::getRatio() const
{
    return PhysicsHelper::cpfloat2float(cpGearJointGetRatio(m_info->getJoints().front()));
}

void PhysicsJointGear::setRatio(float ratio)
{
    // A refused ratio leaves the old one in force.
    if (!isGearRatio(ratio))
        return;
    wakeBodies();
    cpGearJointSetRatio(m_info->getJoints().front(), ratio);
}

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    auto* joint = new (std::nothrow) PhysicsJointMotor();
    if (joint && joint->init(a, b, rate))
        return joint;
    delete joint;
    return nullptr;
}

// The library drives b's angular velocity minus a's, plus rate, to zero: with rate 2, b ends up
// turning 2 radians per second slower than a. Until setMaxForce sets a limit, the motor uses
// whatever torque that takes.
bool PhysicsJointMotor::init(PhysicsBody* a, PhysicsBody* b, float rate)
{
    if (!std::isfinite(rate) || !PhysicsJoint::init(a, b))
        return false;
    return finish(this, m_info, cpSimpleMotorNew(libraryBody(a), libraryBody(b), rate));
}

float PhysicsJointMotor::getRate() const
{
    return PhysicsHelper::cpfloat2float(cpSimpleMotorGetRate(m_info->getJoints().front()));
}

// Zero is a valid rate and turns the motor into a brake on the relative rotation.
void PhysicsJointMotor::setRate(float rate)
{
    if (!std::isfinite(rate))
        return;
    wakeBodies();
    cpSimpleMotorSetRate(m_info->getJoints().front(), rate);
}

} // namespace mica
