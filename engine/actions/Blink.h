#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/**
 * @brief Hides and shows its target a number of times: hidden in the first half of each blink,
 * shown in the second.
 *
 * Stopping restores the visibility the target had at the start. A negative count stores nothing
 * (a count of 0): the node stays hidden until the action stops.
 */
class Blink : public ActionInterval {
public:
    static Blink* create(float duration, int blinks);
    bool initWithDuration(float duration, int blinks);

    Blink* clone() const override;
    /// A Blink of the same duration and count.
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Blink() = default;

    int m_times{0};
    bool m_originalState{false};
};

} // namespace mica
