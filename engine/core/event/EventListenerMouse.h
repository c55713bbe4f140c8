#pragma once

#include <functional>
#include <string>

#include "core/event/EventListener.h"

namespace mica {

/// Receives mouse events; always available, each callback is skipped while unset.
class EventListenerMouse : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerMouse* create();

    bool checkAvailable() override;
    EventListenerMouse* clone() override;

    std::function<void(Event*)> onMouseDown;
    std::function<void(Event*)> onMouseUp;
    std::function<void(Event*)> onMouseMove;
    std::function<void(Event*)> onMouseScroll;

protected:
    bool init();
};

} // namespace mica
