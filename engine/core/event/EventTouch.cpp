#include "core/event/EventTouch.h"

namespace mica {

EventTouch::EventTouch() : Event(Type::TOUCH)
{
    // Filling the list during input handling must never reallocate.
    m_touches.reserve(MAX_TOUCHES);
}

} // namespace mica
