#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/// Skews its target to given angles the short way; the change is computed at every start.
class SkewTo : public ActionInterval {
public:
    static SkewTo* create(float t, float sx, float sy);
    bool initWithDuration(float t, float sx, float sy);

    SkewTo* clone() const override;
    /// Null: an absolute skew has no opposite.
    SkewTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    SkewTo() = default;

    float m_startSkewX{0};
    float m_startSkewY{0};
    float m_endSkewX{0};
    float m_endSkewY{0};
    float m_deltaX{0};
    float m_deltaY{0};
};

/// Skews its target by given amounts relative to its skew at the start.
class SkewBy : public SkewTo {
public:
    static SkewBy* create(float t, float deltaSkewX, float deltaSkewY);
    bool initWithDuration(float t, float deltaSkewX, float deltaSkewY);

    SkewBy* clone() const override;
    /// A SkewBy of the negated amounts.
    SkewBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    SkewBy() = default;

    float m_skewX{0};
    float m_skewY{0};
};

} // namespace mica
