#pragma once

#include "actions/ActionInterval.h"
#include "core/math/Vec2.h"

namespace mica {

/// A cubic Bézier curve: its end and two control points.
struct _ccBezierConfig {
    Vec2 endPosition;
    Vec2 controlPoint_1;
    Vec2 controlPoint_2;
};

/**
 * @brief Moves its target along a cubic Bézier curve given relative to the start position.
 *
 * Stacks with other moves as MoveBy does.
 */
class BezierBy : public ActionInterval {
public:
    static BezierBy* create(float t, const _ccBezierConfig& c);
    bool initWithDuration(float t, const _ccBezierConfig& c);

    BezierBy* clone() const override;
    /// The same curve travelled back to the start.
    BezierBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    BezierBy() = default;

    _ccBezierConfig m_config;
    Vec2 m_startPosition;
    Vec2 m_previousPosition;
};

/// Moves its target along a cubic Bézier curve given in absolute positions.
class BezierTo : public BezierBy {
public:
    static BezierTo* create(float t, const _ccBezierConfig& c);
    bool initWithDuration(float t, const _ccBezierConfig& c);

    BezierTo* clone() const override;
    /// Null: an absolute curve has no opposite.
    BezierTo* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    BezierTo() = default;

    _ccBezierConfig m_toConfig;
};

} // namespace mica
