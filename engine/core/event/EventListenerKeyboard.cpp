/*
 * Routes a keyboard event to one of two public callbacks by its direction. The callbacks are set
 * after create and read at each event, so they can change while the listener is registered.
 */
#include "core/event/EventListenerKeyboard.h"

#include <new>

namespace mica {

const std::string EventListenerKeyboard::LISTENER_ID = "__mc_keyboard";

EventListenerKeyboard* EventListenerKeyboard::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerKeyboard(), [&](auto* l) { return l->init(); });
}

bool EventListenerKeyboard::init()
{
    auto listener = [this](Event* event) {
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        if (keyboardEvent->isPressed()) {
            // Nested on purpose: a press without onKeyPressed is dropped here. Joined to the outer
            // condition with a logical and, it would fall through to the release branch and call
            // onKeyReleased.
            if (onKeyPressed)
                onKeyPressed(keyboardEvent->getKeyCode(), event);
        } else if (onKeyReleased) {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, listener);
}

bool EventListenerKeyboard::checkAvailable()
{
    // One callback is enough, so a listener may handle releases alone.
    return onKeyPressed || onKeyReleased;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    auto* ret = EventListenerKeyboard::create();
    if (!ret)
        return nullptr;
    ret->onKeyPressed = onKeyPressed;
    ret->onKeyReleased = onKeyReleased;
    return ret;
}

} // namespace mica
