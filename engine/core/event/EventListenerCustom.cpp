/*
 * Binds a callback to an event name, which doubles as the listener id. The base gets a lambda that
 * casts the event to EventCustom unchecked, so only custom events may be dispatched under such a
 * name.
 */
#include "core/event/EventListenerCustom.h"

#include <new>

#include "core/event/EventCustom.h"

namespace mica {

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback)
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerCustom(),
                             [&](auto* l) { return l->init(eventName, callback); });
}

bool EventListenerCustom::init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback)
{
    m_onCustomEvent = callback;
    auto listener = [this](Event* event) {
        if (m_onCustomEvent)
            m_onCustomEvent(static_cast<EventCustom*>(event));
    };
    return EventListener::init(Type::CUSTOM, listenerId, listener);
}

bool EventListenerCustom::checkAvailable()
{
    // The base test passes after any init, because the lambda it looks at is never empty; the
    // second test is the one that rejects an empty callback.
    return EventListener::checkAvailable() && m_onCustomEvent;
}

EventListenerCustom* EventListenerCustom::clone()
{
    return EventListenerCustom::create(getListenerID(), m_onCustomEvent);
}

} // namespace mica
