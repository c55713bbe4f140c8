#pragma once

#include <string>

#include "core/event/Event.h"

namespace mica {

/// An event raised by name; its listeners are the custom listeners registered under that name.
class EventCustom : public Event {
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { m_userData = data; }
    void* getUserData() const { return m_userData; }
    const std::string& getEventName() const { return m_eventName; }

private:
    void* m_userData{nullptr};
    std::string m_eventName;
};

} // namespace mica
