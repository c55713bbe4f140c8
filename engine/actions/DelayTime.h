#pragma once

#include "actions/ActionInterval.h"

namespace mica {

/// Waits for its duration and changes nothing; mostly a step of a sequence.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float time) override;

protected:
    DelayTime() = default;
};

} // namespace mica
