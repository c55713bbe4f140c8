#pragma once

#include "actions/Action.h"

namespace mica {

/**
 * @brief Base of actions that do their whole work in one update and are done at once.
 *
 * Starting one does nothing; the work happens in `update`, which `step` calls with 1 whatever
 * the delta. Duration stays 0. Without a target an instant action changes nothing.
 */
class ActionInstant : public FiniteTimeAction {
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;
    bool isDone() const override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ActionInstant() = default;
};

} // namespace mica
