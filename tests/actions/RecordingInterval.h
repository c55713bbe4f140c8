/*
 * A test drives this action directly or through a wrapper, then reads its public records to see
 * which progress values and how many starts and stops reached it. Updates leave the target alone,
 * and copies begin with empty records.
 */
#pragma once

#include <vector>

#include "actions/ActionInterval.h"

namespace mica::test {

/// An interval action that records the progress of every update, and its starts and stops.
class RecordingInterval : public ActionInterval {
public:
    static RecordingInterval* create(float duration, bool hasReverse = true)
    {
        auto* ret = new RecordingInterval();
        ret->initWithDuration(duration);
        ret->m_hasReverse = hasReverse;
        ret->autorelease();
        return ret;
    }

    RecordingInterval* clone() const override { return create(m_duration, m_hasReverse); }
    RecordingInterval* reverse() const override
    {
        if (!m_hasReverse)
            return nullptr;
        // The copy takes the default for hasReverse, and the flag is set rather than toggled, so
        // reversing twice still reads as reversed.
        auto* reversed = create(m_duration);
        reversed->reversed = true;
        return reversed;
    }
    void startWithTarget(Node* target) override
    {
        ++starts;
        ActionInterval::startWithTarget(target);
    }
    void stop() override
    {
        ++stops;
        ActionInterval::stop();
    }
    void update(float t) override { updates.push_back(t); }

    std::vector<float> updates;
    int starts{0};
    int stops{0};
    bool reversed{false};

private:
    bool m_hasReverse{true};
};

} // namespace mica::test
