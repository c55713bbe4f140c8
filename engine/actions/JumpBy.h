#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief Moves its target by a delta in a number of parabolic jumps of a given height.
 *
 * Stacks with other moves as MoveBy does. A negative jump count stores nothing: the action then
 * keeps the node where it is.
 */
class JumpBy : public ActionInterval {
public:
    static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    JumpBy* clone() const override;
    /// A JumpBy of the negated delta, same height and jumps.
    JumpBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    JumpBy() = default;

    Vec2 m_startPosition;
    Vec2 m_delta;
    float m_height{0};
    int m_jumps{0};
    Vec2 m_previousPosition;
};

/// Jumps its target to a position; the delta is computed at every start.
class JumpTo : public JumpBy {
public:
    static JumpTo* create(float duration, const Vec2& position, float height, int jumps);
    bool initWithDuration(float duration, const Vec2& position, float height, int jumps);

    JumpTo* clone() const override;
    /// Null: an absolute jump has no opposite.
    JumpTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    JumpTo() = default;

    Vec2 m_endPosition;
};

} // namespace mica
