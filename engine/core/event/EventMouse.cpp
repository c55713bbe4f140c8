/*
 * Keeps a mouse event's start, previous and current points in view coordinates and converts them
 * through the Director only when asked.
 */
#include "core/event/EventMouse.h"

#include "core/frame/Director.h"

namespace mica {

EventMouse::EventMouse(MouseEventType mouseEventCode) : Event(Type::MOUSE), m_mouseEventType(mouseEventCode) {}

void EventMouse::setCursorPosition(float x, float y)
{
    m_x = x;
    m_y = y;
    m_prevPoint = m_point;
    m_point.x = x;
    m_point.y = y;
    // Only the first call sets the start: after (10, 20) and then (15, 20), start and previous are
    // both (10, 20).
    if (!m_startPointCaptured) {
        m_startPoint = m_point;
        m_startPointCaptured = true;
    }
}

Vec2 EventMouse::getLocation() const
{
    return Director::getInstance()->convertToGL(m_point);
}

Vec2 EventMouse::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(m_prevPoint);
}

Vec2 EventMouse::getStartLocation() const
{
    return Director::getInstance()->convertToGL(m_startPoint);
}

Vec2 EventMouse::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace mica
