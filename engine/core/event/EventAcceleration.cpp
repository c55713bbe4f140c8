/*
 * Tags the event as an acceleration and copies the given sample.
 */
#include "core/event/EventAcceleration.h"

namespace mica {

EventAcceleration::EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION), m_acc(acc) {}

} // namespace mica
