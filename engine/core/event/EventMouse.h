#pragma once

#include "core/event/Event.h"
#include "core/math/Vec2.h"

namespace mica {

/// A mouse event. Only scripts create these; points are in view coordinates like a touch's.
class EventMouse : public Event {
public:
    enum class MouseEventType { MOUSE_NONE = 0, MOUSE_DOWN = 1, MOUSE_UP = 2, MOUSE_MOVE = 3, MOUSE_SCROLL = 4 };

    explicit EventMouse(MouseEventType mouseEventCode);

    MouseEventType getMouseEventType() const { return m_mouseEventType; }
    void setMouseButton(int button) { m_mouseButton = button; }
    int getMouseButton() const { return m_mouseButton; }
    float getCursorX() const { return m_x; }
    float getCursorY() const { return m_y; }
    void setScrollData(float scrollX, float scrollY)
    {
        m_scrollX = scrollX;
        m_scrollY = scrollY;
    }
    float getScrollX() const { return m_scrollX; }
    float getScrollY() const { return m_scrollY; }

    /// The first call captures the start point but leaves the previous point at the origin.
    void setCursorPosition(float x, float y);

    Vec2 getLocationInView() const { return m_point; }
    Vec2 getPreviousLocationInView() const { return m_prevPoint; }
    Vec2 getStartLocationInView() const { return m_startPoint; }
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const;

private:
    MouseEventType m_mouseEventType;
    int m_mouseButton{-1};
    float m_x{0};
    float m_y{0};
    float m_scrollX{0};
    float m_scrollY{0};
    bool m_startPointCaptured{false};
    Vec2 m_startPoint;
    Vec2 m_point;
    Vec2 m_prevPoint;
};

} // namespace mica
