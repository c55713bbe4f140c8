/*
 * Tracks one touch's start, previous and current points in view coordinates and converts them to
 * world coordinates through the Director on request.
 */
#include "core/event/Touch.h"

#include "core/frame/Director.h"

namespace mica {

void Touch::setTouchInfo(int id, float x, float y)
{
    m_id = id;
    m_prevPoint = m_point;
    m_point.x = x;
    m_point.y = y;
    // Overwrites the previous point taken above, which on the first call is not yet a real
    // position.
    if (!m_startPointCaptured) {
        m_startPoint = m_point;
        m_prevPoint = m_point;
        m_startPointCaptured = true;
    }
}

Vec2 Touch::getLocation() const
{
    return Director::getInstance()->convertToGL(m_point);
}

Vec2 Touch::getPreviousLocation() const
{
    return Director::getInstance()->convertToGL(m_prevPoint);
}

Vec2 Touch::getStartLocation() const
{
    return Director::getInstance()->convertToGL(m_startPoint);
}

Vec2 Touch::getDelta() const
{
    return getLocation() - getPreviousLocation();
}

} // namespace mica
