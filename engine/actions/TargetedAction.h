#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/**
 * @brief Runs an action on another node (the forced target) than the one it was run on.
 *
 * Retains the action and the forced target until it is destroyed. Stopping it stops the action
 * only; its own target stays set.
 */
class TargetedAction : public ActionInterval {
public:
    /// Null when the action is null. A null target runs the action on nothing.
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    bool initWithTarget(Node* target, FiniteTimeAction* action);
    ~TargetedAction() override;

    Node* getForcedTarget() const { return m_forcedTarget; }
    void setForcedTarget(Node* forcedTarget);

    TargetedAction* clone() const override;
    /// Null when the action has no reverse.
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    TargetedAction() = default;

    FiniteTimeAction* m_action{nullptr};
    Node* m_forcedTarget{nullptr};
};

} // namespace mica
