/*
 * Declares the listener kind that reports a focus change as a pair of widgets.
 */
#pragma once

#include <functional>
#include <string>

#include "core/event/EventListener.h"

namespace mica {

namespace ui {
class Widget;
}

/// Receives widget focus changes.
class EventListenerFocus : public EventListener {
public:
    static const std::string LISTENER_ID;

    // The result is not available for registration until onFocusChanged is set.
    static EventListenerFocus* create();

    bool checkAvailable() override;
    EventListenerFocus* clone() override;

    std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;

protected:
    bool init();
};

} // namespace mica
