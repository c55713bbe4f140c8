#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec2.h"
#include "scene/Node.h"

namespace mica {

/**
 * @brief Moves its target by a delta over the duration.
 *
 * Moves stack: whatever else moved the node since the last update (another move, game code) is
 * carried forward, so two moves running at once add up.
 */
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& deltaPosition);
    bool initWithDuration(float duration, const Vec2& deltaPosition);

    MoveBy* clone() const override;
    /// A MoveBy of the negated delta.
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    /// Inline, so that a Sequence holding exactly a MoveBy moves the node without a call.
    void update(float time) override
    {
        if (!m_target)
            return;
        // Carry forward what moved the node since the last update.
        m_startPosition += m_target->getPosition() - m_previousPosition;
        Vec2 position = m_startPosition + m_positionDelta * time;
        m_target->setPosition(position);
        m_previousPosition = position;
    }

protected:
    MoveBy() = default;

    Vec2 m_positionDelta;
    Vec2 m_startPosition;
    Vec2 m_previousPosition;
};

/// Moves its target to a position; the delta is computed at every start.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec2& position);

    MoveTo* clone() const override;
    /// A MoveBy of the negated delta of the last start (zero before any start).
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    MoveTo() = default;

    Vec2 m_endPosition;
};

} // namespace mica
