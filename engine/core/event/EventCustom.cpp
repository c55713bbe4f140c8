/*
 * Tags the event as custom and copies the name that selects its listeners.
 */
#include "core/event/EventCustom.h"

namespace mica {

EventCustom::EventCustom(const std::string& eventName) : Event(Type::CUSTOM), m_eventName(eventName) {}

} // namespace mica
