#pragma once

#include <cstdarg>

#include "actions/ActionInterval.h"
#include "core/base/Vector.h"

namespace mica {

/**
 * @brief Runs actions at the same time.
 *
 * The shorter of two actions is padded with a delay so both last as long as the Spawn. Both are
 * retained until the Spawn is destroyed; stopping the Spawn stops both.
 */
class Spawn : public ActionInterval {
public:
    /// Null when either action is null.
    static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    /// A list ended by a null pointer. Null when the first action is null.
    static Spawn* create(FiniteTimeAction* first, ...);
    static Spawn* createWithVariableList(FiniteTimeAction* first, va_list args);
    /// Null for an empty list; a single action is paired with an ExtraAction.
    static Spawn* create(const Vector<FiniteTimeAction*>& actions);

    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    ~Spawn() override;

    Spawn* clone() const override;
    /// Null when either action has no reverse.
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Spawn() = default;

    FiniteTimeAction* m_one{nullptr};
    FiniteTimeAction* m_two{nullptr};
};

} // namespace mica
