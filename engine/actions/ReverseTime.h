#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/**
 * @brief Plays an action backwards in time: progress t drives the other action at 1 − t.
 *
 * Holds (retains) its own clone of the action it was created with.
 */
class ReverseTime : public ActionInterval {
public:
    /// Null when the action is null.
    static ReverseTime* create(FiniteTimeAction* action);
    /// Always true for a non-null action, which is retained.
    bool initWithAction(FiniteTimeAction* action);
    ~ReverseTime() override;

    ReverseTime* clone() const override;
    /// A clone of the other action. An instant action plays the same either way, so for one
    /// this gives a clone of the ReverseTime itself.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    ReverseTime() = default;

    FiniteTimeAction* m_other{nullptr};
};

} // namespace mica
