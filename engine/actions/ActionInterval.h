#pragma once

#include "actions/Action.h"

namespace mica {

/**
 * @brief Base of every action that runs over a duration: turns the frame deltas given to `step`
 * into a progress from 0 to 1 for `update`.
 *
 * The first step after a start discards its delta, so every interval action is first updated
 * with progress 0. Elapsed time and the first-tick flag are reset at every start, so a finished
 * action can be run again.
 */
class ActionInterval : public FiniteTimeAction {
public:
    /// Always true. A duration of exactly 0 becomes FLT_EPSILON, so progress never divides by 0.
    bool initWithDuration(float d);

    float getElapsed() const { return m_elapsed; }

    /// The base keeps no amplitude: setting does nothing and reading gives 0.
    void setAmplitudeRate(float amp);
    float getAmplitudeRate();

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    ActionInterval() = default;

    float m_elapsed{0};
    bool m_firstTick{true};
};

} // namespace mica
