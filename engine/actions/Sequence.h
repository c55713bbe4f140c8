#pragma once

#include <cstdarg>

#include "actions/ActionInterval.h"
#include "actions/MoveBy.h"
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
    /// The interval step, calling this class's update directly. Inline with `update`, so that a
    /// holder that knows it has a Sequence (RepeatForever) steps it without a call.
    void step(float dt) override { Sequence::update(advance(dt)); }
    void update(float time) override
    {
        const int found = time < m_split ? 0 : 1;
        const float newTime = found == 0 ? (m_split != 0 ? time / m_split : 1)
                                         : (m_split == 1 ? 1 : (time - m_split) / (1 - m_split));
        if (found == m_last) {
            // Most frames stay inside the action that ran last: nothing to finish or start, and
            // the last-run index is already right.
            FiniteTimeAction* action = m_actions[found];
            if (m_isMoveBy[found]) {
                // Exactly a MoveBy, the most common case: tested and updated without virtual calls.
                auto* move = static_cast<MoveBy*>(action);
                if (!move->ActionInterval::isDone())
                    move->MoveBy::update(newTime);
            } else if (!action->isDone()) {
                action->update(newTime);
            }
            return;
        }
        switchAction(found, newTime);
    }

protected:
    Sequence() = default;

    FiniteTimeAction* m_actions[2]{nullptr, nullptr};
    float m_split{0};
    int m_last{-1};
    // Per action: its dynamic type is exactly MoveBy (not a subclass), known at the pairing.
    bool m_isMoveBy[2]{false, false};

private:
    /// The rarer update that finishes, skips or sets back the other action before running this one.
    [[gnu::noinline]] void switchAction(int found, float newTime);
};

} // namespace mica
