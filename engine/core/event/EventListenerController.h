#pragma once

#include <string>

namespace mica {

/// Game controllers have no listener on this platform; only the id of their events exists.
class EventListenerController {
public:
    static const std::string LISTENER_ID;
};

} // namespace mica
