#pragma once

#include "actions/Action.h"

namespace mica {

/**
 * @brief The empty action that completes a one-action list given to Sequence or Spawn.
 *
 * Duration 0; done at once; stepping and updating do nothing.
 */
class ExtraAction : public FiniteTimeAction {
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void step(float dt) override;
    void update(float time) override;

protected:
    ExtraAction() = default;
};

} // namespace mica
