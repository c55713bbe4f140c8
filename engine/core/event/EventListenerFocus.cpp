/*
 * Unpacks a focus event into two widget pointers for onFocusChanged, the one losing focus first. A
 * listener from create has no callback yet, and checkAvailable stays false until one is set, so
 * set it before registering.
 */
#include "core/event/EventListenerFocus.h"

#include <new>

#include "core/event/EventFocus.h"

namespace mica {

const std::string EventListenerFocus::LISTENER_ID = "__mc_focus_event";

EventListenerFocus* EventListenerFocus::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerFocus(), [&](auto* l) { return l->init(); });
}

bool EventListenerFocus::init()
{
    auto listener = [this](Event* event) {
        // The callback may have been emptied after registration.
        if (!onFocusChanged)
            return;
        auto* focusEvent = static_cast<EventFocus*>(event);
        onFocusChanged(focusEvent->getWidgetLoseFocus(), focusEvent->getWidgetGetFocus());
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, listener);
}

bool EventListenerFocus::checkAvailable()
{
    // Looks at the public field, since the base's own callback is set by init in every case.
    return static_cast<bool>(onFocusChanged);
}

EventListenerFocus* EventListenerFocus::clone()
{
    auto* ret = EventListenerFocus::create();
    if (!ret)
        return nullptr;
    // Copied by hand because create takes no callback.
    ret->onFocusChanged = onFocusChanged;
    return ret;
}

} // namespace mica
