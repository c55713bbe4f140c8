#pragma once

#include "core/event/Event.h"

namespace mica {

namespace ui {
class Widget;
}

/// A widget focus change. Neither widget is retained.
class EventFocus : public Event {
public:
    EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);

    ui::Widget* getWidgetLoseFocus() const { return m_widgetLoseFocus; }
    ui::Widget* getWidgetGetFocus() const { return m_widgetGetFocus; }

private:
    ui::Widget* m_widgetLoseFocus;
    ui::Widget* m_widgetGetFocus;
};

} // namespace mica
