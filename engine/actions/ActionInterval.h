#pragma once

#include <algorithm>
#include <cfloat>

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
    bool isDone() const override { return m_elapsed >= m_duration; }
    void startWithTarget(Node* target) override;
    void step(float dt) override { update(advance(dt)); }

protected:
    ActionInterval() = default;

    /// Adds the frame's delta to the elapsed time and returns the progress, clamped to 0..1.
    /// Inline so that a final class can step itself without a virtual call to its own update.
    float advance(float dt)
    {
        if (m_firstTick) {
            // The frame that started the action already passed: begin exactly at progress 0.
            m_firstTick = false;
            m_elapsed = 0;
        } else {
            m_elapsed += dt;
        }
        const float progress = m_elapsed / std::max(m_duration, FLT_EPSILON);
        return std::max(0.0f, std::min(1.0f, progress));
    }

    float m_elapsed{0};
    bool m_firstTick{true};
};

} // namespace mica
