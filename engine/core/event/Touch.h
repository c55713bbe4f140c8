#pragma once

#include "core/base/Ref.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief One finger on the screen, from its began to its ended or cancelled.
 *
 * Points are stored in view coordinates of the design resolution (origin top left, y down).
 * Touches are owned by the GL view; events and listeners only point at them.
 */
class Touch : public Ref {
public:
    /// How a layer's touch listener receives touches: all of an event in one call, or each alone.
    enum class DispatchMode { ALL_AT_ONCE, ONE_BY_ONE };

    Touch() = default;

    /// Moves the touch; the first call also captures the start point, so its delta is zero.
    void setTouchInfo(int id, float x, float y);
    int getID() const { return m_id; }

    Vec2 getLocationInView() const { return m_point; }
    Vec2 getPreviousLocationInView() const { return m_prevPoint; }
    Vec2 getStartLocationInView() const { return m_startPoint; }

    /// The same points in world coordinates (y up), through the Director's current projection.
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    Vec2 getDelta() const;

private:
    int m_id{0};
    bool m_startPointCaptured{false};
    Vec2 m_startPoint;
    Vec2 m_point;
    Vec2 m_prevPoint;
};

} // namespace mica
