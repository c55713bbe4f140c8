#pragma once

#include "actions/ActionInterval.h"
#include "actions/Sequence.h"

namespace mica {

/**
 * @brief Runs an action a number of times, restarting it as each cycle ends.
 *
 * The inner action is retained until it is replaced or the Repeat is destroyed. An instant inner
 * action runs once per completed cycle, which is one run fewer than the count given (a count of 1
 * runs it not at all).
 */
class Repeat : public ActionInterval {
public:
    /// Runs of actions that take no time that one step of one action may make (the setting
    /// "repeat.max_times"): the cycles of an instant or zero-duration action all fall within one
    /// frame. They are counted through every nest while stepping; a step past them is cut short
    /// with a log line, and the action manager stops its action. Timed cycles are never counted.
    static constexpr const char* kMaxTimesSetting = "repeat.max_times";
    static constexpr int kDefaultMaxTimes = 1000000;
    static unsigned int maxTimes();

    /// Null when the action is null.
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    bool initWithAction(FiniteTimeAction* action, unsigned int times);
    ~Repeat() override;

    FiniteTimeAction* getInnerAction() const { return m_innerAction; }
    /// Keeps duration, counts and the instant flag as they were.
    void setInnerAction(FiniteTimeAction* action);

    Repeat* clone() const override;
    /// Null when the inner action has no reverse.
    Repeat* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Repeat() = default;
    void advance(FiniteTimeAction* inner, float time);

    unsigned int m_times{0};
    unsigned int m_total{0};
    float m_nextDt{0};
    bool m_actionInstant{false};
    FiniteTimeAction* m_innerAction{nullptr};
    unsigned int m_createdTimes{0};
    bool m_lastCycleDone{false};
};

/**
 * @brief Runs an interval action again and again; never done.
 *
 * Works only when stepped (as the action manager does): driven through `update` inside a
 * Sequence or Spawn it does nothing. The time one cycle overshoots carries into the next.
 * Stopping it does not stop the inner action. The inner action is retained.
 */
class RepeatForever : public ActionInterval {
public:
    /// Null when the action is null.
    static RepeatForever* create(ActionInterval* action);
    bool initWithAction(ActionInterval* action);
    ~RepeatForever() override;

    ActionInterval* getInnerAction() const { return m_innerAction; }
    void setInnerAction(ActionInterval* action);

    RepeatForever* clone() const override;
    /// Null when the inner action has no reverse.
    RepeatForever* reverse() const override;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    /// Inline, so that the action manager steps an exact RepeatForever without a call.
    void step(float dt) override
    {
        ActionInterval* const inner = m_innerAction;
        if (!inner)
            return;
        // A callback of the inner action may replace it, dropping its last owner while it runs.
        inner->retain();
        if (Sequence* sequence = m_innerSequence) {
            sequence->step(dt);
            if (m_innerSequence == sequence) {
                if (sequence->isDone())
                    restartInnerAction();
                inner->release();
                return;
            }
        } else {
            inner->step(dt);
        }
        // The step may have replaced the inner action; a replacement already at its end restarts.
        if (m_innerAction && m_innerAction->isDone())
            restartInnerAction();
        inner->release();
    }

protected:
    RepeatForever() = default;

    ActionInterval* m_innerAction{nullptr};
    // The inner action when it is a Sequence (a final class), stepped without virtual calls.
    Sequence* m_innerSequence{nullptr};

private:
    /// Starts the next cycle of the finished inner action, carrying the overshoot.
    [[gnu::noinline]] void restartInnerAction();
};

} // namespace mica
