#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/// Moves a progress timer's percentage from where it stands to a value; other targets are left
/// alone.
class ProgressTo : public ActionInterval {
public:
    static ProgressTo* create(float duration, float percent);
    bool initWithDuration(float duration, float percent);

    ProgressTo* clone() const override;
    /// There is no way back to an unknown start: null.
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float m_to{0};
    float m_from{0};
};

/// Moves a progress timer's percentage between two given values; other targets are left alone.
class ProgressFromTo : public ActionInterval {
public:
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo* clone() const override;
    ProgressFromTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    float m_to{0};
    float m_from{0};
};

} // namespace mica
