/*
 * Carries Chipmunk collision callbacks to listeners as custom events. A contact holds two shapes
 * and the library's arbiter as an untyped pointer, which the methods here cast back to read or
 * change the collision. Every listener registers under the same event name; `onEvent` picks the
 * callback by the contact's event code and first asks the virtual `hitTest`, which the narrower
 * listeners override, whether the pair concerns it. For begin and pre-solve the callback's answer
 * is left in the contact's `m_result`; post-solve and separate give no answer.
 */
#include "physics/PhysicsContact.h"

#include <chipmunk/chipmunk.h>

#include <algorithm>
#include <new>

#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsShape.h"

namespace mica {

const char* const PHYSICSCONTACT_EVENT_NAME = "PhysicsContactEvent";

// ---------------------------------------------------------------------------------------------
// Contact

PhysicsContact::PhysicsContact() : EventCustom(PHYSICSCONTACT_EVENT_NAME) {}

// Frees the two snapshots the contact owns. The arbiter in `m_contactInfo` belongs to Chipmunk and
// is left alone.
PhysicsContact::~PhysicsContact()
{
    delete m_contactData;
    delete m_preContactData;
}

// Returns nullptr when the allocation fails or either shape is null. Unlike the listeners'
// `create`, the result is not autoreleased, so the caller has to dispose of it.
PhysicsContact* PhysicsContact::construct(PhysicsShape* a, PhysicsShape* b)
{
    auto* contact = new (std::nothrow) PhysicsContact();
    if (contact && contact->init(a, b))
        return contact;
    delete contact;
    return nullptr;
}

bool PhysicsContact::init(PhysicsShape* a, PhysicsShape* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    m_shapeA = a;
    m_shapeB = b;
    return true;
}

// Takes a new snapshot of the contact points and keeps the one before it. After the first call
// there is no previous data; after the second, the first snapshot is the previous one; the third
// frees the first. Without an arbiter both snapshots stay as they are.
void PhysicsContact::generateContactData()
{
    if (m_contactInfo == nullptr)
        return;
    auto* arb = static_cast<cpArbiter*>(m_contactInfo);
    delete m_preContactData;
    // Ownership moves here, after the older snapshot is freed. The next line overwrites
    // `m_contactData` even when the allocation fails, so the two pointers never share one object
    // and the destructor cannot free it twice.
    m_preContactData = m_contactData;
    m_contactData = new (std::nothrow) PhysicsContactData();
    if (m_contactData == nullptr)
        return;
    m_contactData->count = cpArbiterGetCount(arb);
    // `count` keeps the arbiter's number, while copying stops at the array's capacity.
    const int n = std::min(m_contactData->count, PhysicsContactData::POINT_MAX);
    for (int i = 0; i < n; ++i)
        m_contactData->points[i] = PhysicsHelper::cpv2point(cpArbiterGetPointA(arb, i));
    // With no contact points there is no meaningful normal to ask for, so it becomes zero.
    m_contactData->normal = m_contactData->count > 0 ? PhysicsHelper::cpv2point(cpArbiterGetNormal(arb)) : Vec2::ZERO;
}

// ---------------------------------------------------------------------------------------------
// Solve handles

float PhysicsContactPreSolve::getRestitution() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetRestitution(static_cast<cpArbiter*>(m_contactInfo)));
}

float PhysicsContactPreSolve::getFriction() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetFriction(static_cast<cpArbiter*>(m_contactInfo)));
}

Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return PhysicsHelper::cpv2point(cpArbiterGetSurfaceVelocity(static_cast<cpArbiter*>(m_contactInfo)));
}

// Writes straight into the live arbiter, so the value counts for the solving that follows the
// callback. NaN is dropped and leaves the arbiter's value unchanged.
void PhysicsContactPreSolve::setRestitution(float restitution)
{
    if (!std::isnan(restitution))
        cpArbiterSetRestitution(static_cast<cpArbiter*>(m_contactInfo), restitution);
}

void PhysicsContactPreSolve::setFriction(float friction)
{
    if (!std::isnan(friction))
        cpArbiterSetFriction(static_cast<cpArbiter*>(m_contactInfo), friction);
}

void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity)
{
    if (PhysicsHelper::isFinite(velocity))
        cpArbiterSetSurfaceVelocity(static_cast<cpArbiter*>(m_contactInfo), PhysicsHelper::point2cpv(velocity));
}

// Chipmunk then ignores the pair until the shapes separate, not just for the current step.
void PhysicsContactPreSolve::ignore()
{
    cpArbiterIgnore(static_cast<cpArbiter*>(m_contactInfo));
}

float PhysicsContactPostSolve::getRestitution() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetRestitution(static_cast<cpArbiter*>(m_contactInfo)));
}

float PhysicsContactPostSolve::getFriction() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetFriction(static_cast<cpArbiter*>(m_contactInfo)));
}

Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return PhysicsHelper::cpv2point(cpArbiterGetSurfaceVelocity(static_cast<cpArbiter*>(m_contactInfo)));
}

// ---------------------------------------------------------------------------------------------
// Listeners

EventListenerPhysicsContact* EventListenerPhysicsContact::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerPhysicsContact(),
                             [](EventListenerPhysicsContact* l) { return l->init(); });
}

bool EventListenerPhysicsContact::init()
{
    // The lambda captures this very listener. A clone therefore goes through `create` to get its
    // own lambda, and only the four user callbacks are copied over.
    return EventListenerCustom::init(PHYSICSCONTACT_EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

// One callback out of the four is enough.
bool EventListenerPhysicsContact::checkAvailable()
{
    return onContactBegin || onContactPreSolve || onContactPostSolve || onContactSeparate;
}

void EventListenerPhysicsContact::copyCallbacksTo(EventListenerPhysicsContact* other) const
{
    other->onContactBegin = onContactBegin;
    other->onContactPreSolve = onContactPreSolve;
    other->onContactPostSolve = onContactPostSolve;
    other->onContactSeparate = onContactSeparate;
}

EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    EventListenerPhysicsContact* other = create();
    if (other)
        copyCallbacksTo(other);
    return other;
}

// The unfiltered listener takes every pair.
bool EventListenerPhysicsContact::hitTest(PhysicsShape* /*shapeA*/, PhysicsShape* /*shapeB*/)
{
    return true;
}

void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    // The event name is a plain string that other custom events could also use; whatever is not a
    // contact is skipped.
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (contact == nullptr)
        return;

    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN: {
        // Without a callback, or for a pair that `hitTest` turns down, the answer stays true.
        bool answer = true;
        if (onContactBegin && hitTest(contact->getShapeA(), contact->getShapeB())) {
            contact->generateContactData();
            answer = onContactBegin(*contact);
        }
        contact->m_result = answer;
        break;
    }
    case PhysicsContact::EventCode::PRESOLVE: {
        bool answer = true;
        if (onContactPreSolve && hitTest(contact->getShapeA(), contact->getShapeB())) {
            // The handle shares the contact's arbiter, so what the callback sets through it acts
            // on this collision directly.
            PhysicsContactPreSolve solve(contact->m_contactInfo);
            contact->generateContactData();
            answer = onContactPreSolve(*contact, solve);
        }
        contact->m_result = answer;
        break;
    }
    // The collision has already been solved, so there is nothing left to accept or refuse. The
    // snapshots are not refreshed here.
    case PhysicsContact::EventCode::POSTSOLVE:
        if (onContactPostSolve && hitTest(contact->getShapeA(), contact->getShapeB())) {
            const PhysicsContactPostSolve solve(contact->m_contactInfo);
            onContactPostSolve(*contact, solve);
        }
        break;
    // The shapes no longer touch, so the callback gets neither a solve handle nor fresh contact
    // points.
    case PhysicsContact::EventCode::SEPARATE:
        if (onContactSeparate && hitTest(contact->getShapeA(), contact->getShapeB()))
            onContactSeparate(*contact);
        break;
    default:
        break;
    }
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA,
                                                                                     PhysicsBody* bodyB)
{
    auto* listener = autoreleaseIfInit(new (std::nothrow) EventListenerPhysicsContactWithBodies(),
                                       [](EventListenerPhysicsContactWithBodies* l) { return l->init(); });
    if (listener) {
        // The bodies are stored without a retain call; `hitTest` only compares their addresses.
        listener->m_a = bodyA;
        listener->m_b = bodyB;
    }
    return listener;
}

// Accepts the two bodies in either order, as the library may report the pair either way round: a
// listener for P and Q also takes Q and P. Any shape of the one body against any shape of the
// other matches.
bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    PhysicsBody* a = shapeA->getBody();
    PhysicsBody* b = shapeB->getBody();
    return (a == m_a && b == m_b) || (a == m_b && b == m_a);
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::clone()
{
    auto* other = create(m_a, m_b);
    if (other)
        copyCallbacksTo(other);
    return other;
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA,
                                                                                     PhysicsShape* shapeB)
{
    auto* listener = autoreleaseIfInit(new (std::nothrow) EventListenerPhysicsContactWithShapes(),
                                       [](EventListenerPhysicsContactWithShapes* l) { return l->init(); });
    if (listener) {
        listener->m_a = shapeA;
        listener->m_b = shapeB;
    }
    return listener;
}

// Narrower than the body filter: other shapes of the same bodies do not match. The order is again
// free.
bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA == m_a && shapeB == m_b) || (shapeA == m_b && shapeB == m_a);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::clone()
{
    auto* other = create(m_a, m_b);
    if (other)
        copyCallbacksTo(other);
    return other;
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group)
{
    auto* listener = autoreleaseIfInit(new (std::nothrow) EventListenerPhysicsContactWithGroup(),
                                       [](EventListenerPhysicsContactWithGroup* l) { return l->init(); });
    if (listener)
        listener->m_group = group;
    return listener;
}

// One member of the group is enough. For group 3, shapes of groups 3 and 5 match, while 4 and 5 do
// not.
bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return shapeA->getGroup() == m_group || shapeB->getGroup() == m_group;
}

// Passing the group through `create` keeps the filter; `copyCallbacksTo` carries only the
// callbacks.
EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::clone()
{
    auto* other = create(m_group);
    if (other)
        copyCallbacksTo(other);
    return other;
}

} // namespace mica
