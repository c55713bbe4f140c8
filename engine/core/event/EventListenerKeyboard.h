#pragma once

#include <functional>
#include <string>

#include "core/event/EventKeyboard.h"
#include "core/event/EventListener.h"

namespace mica {

/// Receives key presses and releases; only the callback for the event's direction is called.
class EventListenerKeyboard : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerKeyboard* create();

    bool checkAvailable() override;
    EventListenerKeyboard* clone() override;

    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
    std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

protected:
    bool init();
};

} // namespace mica
