#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/// Scales its target to given factors; the change is computed at every start.
class ScaleTo : public ActionInterval {
public:
    /// X, Y and Z to `s`.
    static ScaleTo* create(float duration, float s);
    /// Z to 1.
    static ScaleTo* create(float duration, float sx, float sy);
    static ScaleTo* create(float duration, float sx, float sy, float sz);
    bool initWithDuration(float duration, float sx, float sy, float sz);

    ScaleTo* clone() const override;
    /// Null: an absolute scale has no opposite.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ScaleTo() = default;

    float m_startScaleX{0};
    float m_startScaleY{0};
    float m_startScaleZ{0};
    float m_endScaleX{0};
    float m_endScaleY{0};
    float m_endScaleZ{0};
    float m_deltaX{0};
    float m_deltaY{0};
    float m_deltaZ{0};
};

/// Multiplies its target's scale by factors (kept in the end-scale fields).
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float s);
    static ScaleBy* create(float duration, float sx, float sy);
    static ScaleBy* create(float duration, float sx, float sy, float sz);

    ScaleBy* clone() const override;
    /// A ScaleBy of the reciprocal factors.
    ScaleBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    ScaleBy() = default;
};

} // namespace mica
