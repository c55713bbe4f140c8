#pragma once

#include "actions/ActionEase.h"

namespace builder {

/**
 * @brief An easing that jumps: the inner action shows its end state from the first step on and
 * nothing changes for the rest of the duration.
 */
class MCBEaseInstant : public mica::ActionEase {
public:
    /// Null for a null inner action; otherwise the inner action is retained.
    static MCBEaseInstant* create(mica::ActionInterval* inner);

    /// Around a clone of the inner action, so the two never share one.
    MCBEaseInstant* clone() const override;
    /// Around the inner action's reverse; null when it has none.
    MCBEaseInstant* reverse() const override;
    void update(float time) override;

protected:
    MCBEaseInstant() = default;
};

} // namespace builder
