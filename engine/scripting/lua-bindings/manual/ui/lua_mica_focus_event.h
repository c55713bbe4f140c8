#pragma once

// The focus event scripts make with "new" (the generated "mc" bindings create it).

#include "core/event/EventFocus.h"
#include "widgets/Widget.h"

namespace mica::luab {

/// A focus event made by a script holds its two widgets: the script may keep the event and
/// dispatch it after either widget has left the scene, and the listeners still get live widgets.
class ScriptFocusEvent : public EventFocus {
public:
    ScriptFocusEvent(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
        : EventFocus(widgetLoseFocus, widgetGetFocus)
    {
        if (widgetLoseFocus)
            widgetLoseFocus->retain();
        if (widgetGetFocus)
            widgetGetFocus->retain();
    }
    ~ScriptFocusEvent() override
    {
        if (getWidgetLoseFocus())
            getWidgetLoseFocus()->release();
        if (getWidgetGetFocus())
            getWidgetGetFocus()->release();
    }
    ScriptFocusEvent(const ScriptFocusEvent&) = delete;
    ScriptFocusEvent& operator=(const ScriptFocusEvent&) = delete;
};

/// "new" of mc.EventFocus: owned once, as the bare constructor's object is.
inline EventFocus* newFocusEvent(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
{
    return new ScriptFocusEvent(widgetLoseFocus, widgetGetFocus);
}

} // namespace mica::luab
