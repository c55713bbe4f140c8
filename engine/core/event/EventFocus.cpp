/*
 * Tags the base event as FOCUS and stores both widget pointers unchecked.
 */
#include "core/event/EventFocus.h"

namespace mica {

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), m_widgetLoseFocus(widgetLoseFocus), m_widgetGetFocus(widgetGetFocus)
{
}

} // namespace mica
