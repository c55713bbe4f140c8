#pragma once

#include "core/event/Acceleration.h"
#include "core/event/Event.h"

namespace mica {

/// An accelerometer sample; the event keeps its own copy.
class EventAcceleration : public Event {
public:
    explicit EventAcceleration(const Acceleration& acc);

    const Acceleration& getAcceleration() const { return m_acc; }

private:
    friend class EventListenerAcceleration;
    Acceleration m_acc;
};

} // namespace mica
