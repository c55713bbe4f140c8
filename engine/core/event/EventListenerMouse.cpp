/*
 * Picks one of four public callbacks by the mouse event's type and passes it the event. The
 * callbacks are set after create and read at each event; clone copies them one by one, so a
 * callback added to the class has to be added there too.
 */
#include "core/event/EventListenerMouse.h"

#include <new>

#include "core/event/EventMouse.h"

namespace mica {

const std::string EventListenerMouse::LISTENER_ID = "__mc_mouse";

EventListenerMouse* EventListenerMouse::create()
{
    return autoreleaseIfInit(new (std::nothrow) EventListenerMouse(), [&](auto* l) { return l->init(); });
}

bool EventListenerMouse::init()
{
    auto listener = [this](Event* event) {
        auto* mouseEvent = static_cast<EventMouse*>(event);
        // Points at the chosen member instead of copying the function object; it stays null for a
        // type without a case.
        const std::function<void(Event*)>* callback = nullptr;
        switch (mouseEvent->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            callback = &onMouseDown;
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            callback = &onMouseUp;
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            callback = &onMouseMove;
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            callback = &onMouseScroll;
            break;
        default:
            break;
        }
        // Both tests are needed. With only onMouseDown set, a scroll event makes the pointer
        // non-null but its target empty, and calling an empty std::function throws
        // std::bad_function_call.
        if (callback && *callback)
            (*callback)(event);
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, listener);
}

bool EventListenerMouse::checkAvailable()
{
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    auto* ret = EventListenerMouse::create();
    if (!ret)
        return nullptr;
    ret->onMouseDown = onMouseDown;
    ret->onMouseUp = onMouseUp;
    ret->onMouseMove = onMouseMove;
    ret->onMouseScroll = onMouseScroll;
    return ret;
}

} // namespace mica
