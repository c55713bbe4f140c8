#pragma once

#include <cstdarg>

#include "actions/ActionInterval.h"
#include "core/base/Vector.h"

namespace mica {

/**
 * @brief Runs one action after another.
 *
 * Longer lists are folded from the left into nested pairs. Both actions are retained until the
 * Sequence is destroyed. An instant first action is never skipped: when one large step jumps
 * past it, it is started, completed and stopped before the second action starts. Stopping a
 * Sequence stops only the action that ran last.
 */
class Sequence final : public ActionInterval {
public:
    /// Null when either action is null.
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    /// A list ended by a null pointer. Null when the first action is null.
    static Sequence* create(FiniteTimeAction* first, ...);
    static Sequence* createWithVariableList(FiniteTimeAction* first, va_list args);
    /// Null for an empty list; a single action is paired with an ExtraAction.
    static Sequence* create(const Vector<FiniteTimeAction*>& actions);

    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Sequence() override;

    Sequence* clone() const override;
    /// The reversed actions in reverse order; null when either has no reverse.
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    /// The interval step, calling this class's update directly.
    void step(float dt) override;
    void update(float time) override;

protected:
    Sequence() = default;

    FiniteTimeAction* m_actions[2]{nullptr, nullptr};
    float m_split{0};
    int m_last{-1};

private:
    /// The rarer update that finishes, skips or sets back the other action before running this one.
    [[gnu::noinline]] void switchAction(int found, float newTime);
};

} // namespace mica
