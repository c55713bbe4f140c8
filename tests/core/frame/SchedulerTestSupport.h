#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Clock.h"
#include "core/frame/Scheduler.h"
#include "support/RefLeakCheck.h"

namespace mica::test {

/// A schedulable object that records what the scheduler calls on it.
class Target : public Ref {
public:
    explicit Target(std::string name = {}, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), log(log) {}

    void tick(float dt) { record("tick", ticks, onTick, dt); }
    void tock(float dt) { record("tock", tocks, onTock, dt); }
    void tack(float dt) { record("tack", tacks, onTack, dt); }
    void update(float dt) { record("update", updates, onUpdate, dt); }

    std::string name;
    std::vector<std::string>* log;
    std::vector<float> ticks, tocks, tacks, updates;
    std::function<void(float)> onTick, onTock, onTack, onUpdate;

private:
    void record(const char* what, std::vector<float>& calls, const std::function<void(float)>& hook, float dt)
    {
        calls.push_back(dt);
        if (log)
            log->push_back(name + "." + what);
        if (hook)
            hook(dt);
    }
};

inline SEL_SCHEDULE tickSel() { return static_cast<SEL_SCHEDULE>(&Target::tick); }
inline SEL_SCHEDULE tockSel() { return static_cast<SEL_SCHEDULE>(&Target::tock); }
inline SEL_SCHEDULE tackSel() { return static_cast<SEL_SCHEDULE>(&Target::tack); }

/**
 * A scheduler stepped from the manual clock, as the Director does with real time. Fails the test
 * when Ref objects (timers, script entries) outlive it.
 */
class SchedulerFixture : public RefLeakCheck {
protected:
    void SetUp() override
    {
        RefLeakCheck::SetUp();
        Clock::setManual(true);
        m_last = Clock::now();
        scheduler = new Scheduler();
    }
    void TearDown() override
    {
        scheduler->release();
        RefLeakCheck::TearDown();
    }

    /// Moves the clock by `seconds` and runs one scheduler update with the measured delta.
    void step(double seconds)
    {
        Clock::advanceSeconds(seconds);
        Clock::time_point now = Clock::now();
        scheduler->update(std::chrono::duration<float>(now - m_last).count());
        m_last = now;
    }
    void steps(int count, double seconds)
    {
        for (int i = 0; i < count; ++i)
            step(seconds);
    }

    Scheduler* scheduler = nullptr;

private:
    Clock::time_point m_last;
};

} // namespace mica::test
