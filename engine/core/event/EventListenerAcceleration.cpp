/*
 * Adapts the generic event callback of the base to one that also takes the acceleration sample.
 * The callback given to create ends up in a public field, and init hands the base a lambda that
 * reads this field at each event, so a later change of the field takes effect without a new
 * registration.
 */
#include "core/event/EventListenerAcceleration.h"

#include <new>

#include "core/event/EventAcceleration.h"

namespace mica {

const std::string EventListenerAcceleration::LISTENER_ID = "__mc_acceleration";

EventListenerAcceleration* EventListenerAcceleration::create(
    const std::function<void(Acceleration*, Event*)>& callback)
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerAcceleration(),
                             [&](auto* l) { return l->init(callback); });
}

bool EventListenerAcceleration::init(const std::function<void(Acceleration*, Event*)>& callback)
{
    // Captures this without retaining it, so the lambda must not outlive the listener. A clone
    // goes through create to get a lambda bound to itself.
    auto listener = [this](Event* event) {
        // The listener is always available, so an empty callback must be skipped here.
        if (onAccelerationEvent)
            onAccelerationEvent(&static_cast<EventAcceleration*>(event)->m_acc, event);
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, listener))
        return false;
    onAccelerationEvent = callback;
    return true;
}

bool EventListenerAcceleration::checkAvailable()
{
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    return EventListenerAcceleration::create(onAccelerationEvent);
}

} // namespace mica
