#pragma once

#include <vector>

#include "core/event/Event.h"

namespace mica {

class Touch;

/// A change of one or more touches. The touches are not retained by the event.
class EventTouch : public Event {
public:
    /// The most touches the GL view tracks at once.
    static constexpr int MAX_TOUCHES = 15;

    enum class EventCode { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3 };

    EventTouch();

    EventCode getEventCode() const { return m_eventCode; }
    void setEventCode(EventCode eventCode) { m_eventCode = eventCode; }
    const std::vector<Touch*>& getTouches() const { return m_touches; }
    void setTouches(const std::vector<Touch*>& touches) { m_touches = touches; }

private:
    EventCode m_eventCode{EventCode::BEGAN};
    std::vector<Touch*> m_touches;
};

} // namespace mica
