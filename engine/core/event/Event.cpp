/*
 * Builds the base part of an event from its type.
 */
#include "core/event/Event.h"

namespace mica {

Event::Event(Type type) : m_type(type) {}

Event::~Event() = default;

} // namespace mica
