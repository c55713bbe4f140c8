/*
 * Declares the listener kind whose single callback receives each acceleration sample together with
 * its event.
 */
#pragma once

#include <functional>
#include <string>

#include "core/event/EventListener.h"

namespace mica {

class Acceleration;

/// Receives accelerometer samples; always available.
class EventListenerAcceleration : public EventListener {
public:
    static const std::string LISTENER_ID;

    static EventListenerAcceleration* create(const std::function<void(Acceleration*, Event*)>& callback);

    bool checkAvailable() override;
    EventListenerAcceleration* clone() override;

    // Looked up at each event, so it may be replaced or emptied between events while the listener
    // stays registered.
    std::function<void(Acceleration*, Event*)> onAccelerationEvent;

protected:
    bool init(const std::function<void(Acceleration*, Event*)>& callback);
};

} // namespace mica
