#pragma once

#include "actions/Action.h"

namespace mica {

class ActionInterval;

/**
 * @brief Runs an interval action faster or slower by scaling the frame delta it is stepped with.
 *
 * Not a `FiniteTimeAction`, so it cannot stand inside a sequence or spawn; it works only when
 * stepped, as the action manager does. The inner action is retained until it is replaced or the
 * Speed is destroyed. A Speed without an inner action does nothing and is done at once.
 */
class Speed : public Action {
public:
    /// A new autoreleased Speed retaining `action`; null only when allocation fails.
    static Speed* create(ActionInterval* action, float speed);
    bool initWithAction(ActionInterval* action, float speed);

    ~Speed() override;

    float getSpeed() const { return m_speed; }
    void setSpeed(float speed) { m_speed = speed; }
    ActionInterval* getInnerAction() const { return m_innerAction; }
    /// Releases the old inner action and retains the new one; a null action is stored as is.
    void setInnerAction(ActionInterval* action);

    Speed* clone() const override;
    /// Null when the inner action has no reverse.
    Speed* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;

protected:
    Speed() = default;

    float m_speed{0};
    ActionInterval* m_innerAction{nullptr};
};

} // namespace mica
