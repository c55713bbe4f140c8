#pragma once

#include <functional>
#include <string>

#include "core/event/EventListener.h"

namespace mica {

class EventCustom;

/// Receives the custom events of one name; the name is its listener id.
class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);

    bool checkAvailable() override;
    EventListenerCustom* clone() override;

    bool init(const ListenerID& listenerId, const std::function<void(EventCustom*)>& callback);

private:
    std::function<void(EventCustom*)> m_onCustomEvent;
};

} // namespace mica
