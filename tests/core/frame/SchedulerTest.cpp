/*
 * Drives a Scheduler through the fixture's manual clock and checks what runs, in which order and
 * with which delta. A typical test registers Target objects, sets hooks on them that change the
 * schedule from inside a callback, moves time with step(), and compares the shared log or the
 * recorded deltas. A timer spends its first update starting its clock, so even an interval of 0
 * needs two steps before it fires. The live count of Ref objects shows whether timers were created
 * or released; per-frame entries do not change it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "SchedulerTestSupport.h"
#include "core/base/Log.h"
#include "core/base/PoolManager.h"
#include "core/frame/Scheduler.h"

namespace mica {
namespace {

using test::Target;
using test::tackSel;
using test::tickSel;
using test::tockSel;
using Strings = std::vector<std::string>;

// ---- per-frame updates ------------------------------------------------------------------------

using SchedulerUpdateTest = test::SchedulerFixture;

TEST_F(SchedulerUpdateTest, RunsNegativeThenZeroInInsertionOrderThenPositiveByPriority)
{
    Strings log;
    Target p5("p5", &log), n3("n3", &log), z1("z1", &log), sys("sys", &log), z2("z2", &log), n3b("n3b", &log),
        p1("p1", &log);
    scheduler->scheduleUpdate(&p5, 5, false);
    scheduler->scheduleUpdate(&n3, -3, false);
    scheduler->scheduleUpdate(&z1, 0, false);
    scheduler->scheduleUpdate(&sys, Scheduler::PRIORITY_SYSTEM, false);
    scheduler->scheduleUpdate(&z2, 0, false);
    scheduler->scheduleUpdate(&n3b, -3, false);
    scheduler->scheduleUpdate(&p1, 1, false);

    // A quarter second is exact in binary, so the delta can be compared with == further down.
    step(0.25);

    // The system priority sorts ahead of -3. Entries of equal priority keep the order they were
    // added in (n3 before n3b, z1 before z2), while p1 overtakes p5 although it was scheduled
    // last.
    EXPECT_EQ(log, (Strings{"sys.update", "n3.update", "n3b.update", "z1.update", "z2.update", "p1.update",
                            "p5.update"}));
    EXPECT_EQ(z1.updates, std::vector<float>{0.25f});
}

TEST_F(SchedulerUpdateTest, SchedulingAgainAtTheSamePriorityKeepsTheFirstCallbackAndTakesThePausedFlag)
{
    Strings log;
    // Only the address matters: schedulePerFrame identifies an entry by its target pointer, so a
    // plain int will do.
    int dummy = 0;
    scheduler->schedulePerFrame([&](float) { log.push_back("first"); }, &dummy, 0, false);
    // Same target and same priority: the new callback is dropped, but the entry becomes paused,
    // which is why the next step logs nothing.
    scheduler->schedulePerFrame([&](float) { log.push_back("second"); }, &dummy, 0, true);
    step(0.1);
    EXPECT_TRUE(log.empty());

    // The third call clears the pause in the same way. What then runs is still the callback of the
    // first call.
    scheduler->schedulePerFrame([&](float) { log.push_back("third"); }, &dummy, 0, false);
    step(0.1);
    EXPECT_EQ(log, Strings{"first"});
}

TEST_F(SchedulerUpdateTest, SchedulingAgainAtAnotherPriorityMovesTheEntry)
{
    Strings log;
    Target sys("sys", &log), a("a", &log), b("b", &log);
    scheduler->scheduleUpdate(&sys, Scheduler::PRIORITY_SYSTEM, false);
    scheduler->scheduleUpdate(&a, -5, false);
    scheduler->scheduleUpdate(&b, -5, false);

    // The entry's own priority decides, not that of the first entry in its list: -5 again keeps
    // "a" where it is, the system priority moves it in front of "sys"'s equals.
    scheduler->scheduleUpdate(&a, -5, false);
    step(0.1);
    EXPECT_EQ(log, (Strings{"sys.update", "a.update", "b.update"}));

    log.clear();
    // "b" now equals "sys" in priority and lands behind it. "a" goes from the negative to the
    // positive entries and so runs last.
    scheduler->scheduleUpdate(&b, Scheduler::PRIORITY_SYSTEM, false);
    scheduler->scheduleUpdate(&a, 2, false);
    step(0.1);
    EXPECT_EQ(log, (Strings{"sys.update", "b.update", "a.update"}));
}

TEST_F(SchedulerUpdateTest, RemovalsDuringTheWalkAreDeferredAndSkipped)
{
    Strings log;
    Target a("a", &log), b("b", &log), c("c", &log);
    scheduler->scheduleUpdate(&a, 0, false);
    scheduler->scheduleUpdate(&b, 0, false);
    scheduler->scheduleUpdate(&c, 0, false);
    // One removal hits an entry the walk has yet to reach, the other the entry that is running.
    // "b" must be skipped in this very frame, and the walk must still find its way from "a" to
    // "c".
    a.onUpdate = [&](float) {
        scheduler->unscheduleUpdate(&b);
        scheduler->unscheduleUpdate(&a);
    };

    step(0.1);
    EXPECT_EQ(log, (Strings{"a.update", "c.update"}));

    // The second frame shows that the deferred removals were carried out and not just skipped
    // once.
    log.clear();
    step(0.1);
    EXPECT_EQ(log, Strings{"c.update"});

    // The removed entries are really gone: scheduling anew gives fresh entries at the end.
    scheduler->scheduleUpdate(&b, 0, false);
    log.clear();
    step(0.1);
    EXPECT_EQ(log, (Strings{"c.update", "b.update"}));
}

TEST_F(SchedulerUpdateTest, AnEntryRemovedAndScheduledAgainDuringTheWalkStays)
{
    Strings log;
    Target a("a", &log), b("b", &log);
    scheduler->scheduleUpdate(&a, 0, false);
    scheduler->scheduleUpdate(&b, 0, false);
    // The hook runs in both frames, so the mark is set and taken back twice. "b" has to run each
    // time, since the walk checks the mark only when it gets there.
    a.onUpdate = [&](float) {
        scheduler->unscheduleUpdate(&b);
        // Another priority cannot take effect while the walk runs: the entry is only unmarked.
        scheduler->scheduleUpdate(&b, 3, false);
    };
    step(0.1);
    step(0.1);
    EXPECT_EQ(log, (Strings{"a.update", "b.update", "a.update", "b.update"}));
}

TEST_F(SchedulerUpdateTest, EntriesAddedDuringTheWalkRunOnlyWhenBehindTheNextEntry)
{
    Strings log;
    Target a("a", &log), b("b", &log), early("early", &log), late("late", &log);
    scheduler->scheduleUpdate(&a, 0, false);
    scheduler->scheduleUpdate(&b, 0, false);
    // std::exchange returns the old value, so the hook adds its entries on the first call and
    // returns early after that.
    bool once = true;
    a.onUpdate = [&](float) {
        if (!std::exchange(once, false))
            return;
        scheduler->scheduleUpdate(&early, -1, false);
        scheduler->scheduleUpdate(&late, 0, false);
    };
    step(0.1);
    // "early" belongs in front of the zero-priority entries, a place the walk has already passed,
    // so it waits for the next frame. "late" is appended behind "b" and is reached in the same
    // one.
    EXPECT_EQ(log, (Strings{"a.update", "b.update", "late.update"}));
    log.clear();
    step(0.1);
    EXPECT_EQ(log, (Strings{"early.update", "a.update", "b.update", "late.update"}));
}

// ---- interval timers --------------------------------------------------------------------------

using SchedulerTimerTest = test::SchedulerFixture;

// One timer set-up together with the updates on which it should fire and the deltas it should hand
// to its callback.
struct TimerCase {
    const char* name;
    float interval;
    // Firings after the first one: 2 means three in all, 0 means one.
    unsigned int repeat;
    // Seconds until the first firing. When it is not 0 it takes the place of the first interval
    // and is not added to it.
    float delay;
    // Unscaled seconds by which the clock moves before each update.
    double delta;
    int updates;
    std::vector<int> firedAt; // 1-based update numbers
    // Time accumulated since the previous firing, one value per entry of firedAt.
    std::vector<float> args;
    // Whether the timer has used up its repeats and been released by the last update.
    bool removedAtEnd;
};

TEST_F(SchedulerTimerTest, IntervalRepeatAndDelay)
{
    // The last case, step by step: update 1 starts the clock, updates 2 and 3 bring it to 0.75,
    // which passes the delay of 0.5 and fires. Only the delay is subtracted, leaving 0.25, so
    // updates 4 and 5 reach exactly 1.0 and fire again. A timer that repeats forever then restarts
    // from 0, and updates 6 to 8 give 1.125.
    const TimerCase cases[] = {
        {"interval 1 at 0.4 s steps fires on the 4th update with 1.2", 1.0f, kRepeatForever, 0.0f, 0.4, 8,
         {4, 7}, {1.2f, 1.2f}, false},
        {"interval 0 fires on every update after the first", 0.0f, kRepeatForever, 0.0f, 0.125, 4, {2, 3, 4},
         {0.125f, 0.125f, 0.125f}, false},
        {"repeat 2 with delay fires after the delay, twice more, then goes", 1.0f, 2, 0.5f, 0.25, 14,
         {3, 7, 11}, {0.5f, 1.0f, 1.0f}, true},
        {"repeat 0 fires once", 0.5f, 0, 0.0f, 0.5, 5, {2}, {0.5f}, true},
        {"delay keeps its overshoot, forever drops it", 1.0f, kRepeatForever, 0.5f, 0.375, 8, {3, 5, 8},
         {0.75f, 1.0f, 1.125f}, false},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Target target;
        // Taken after the target is built, because a Target is itself a Ref. From here on only the
        // timer changes the count.
        long before = Ref::liveCount();
        scheduler->schedule(tickSel(), &target, c.interval, c.repeat, c.delay, false);
        EXPECT_EQ(Ref::liveCount(), before + 1);

        std::vector<int> firedAt;
        for (int i = 1; i <= c.updates; ++i) {
            // A firing shows as growth of the recorded calls, so the size before the step is
            // needed for comparison.
            size_t n = target.ticks.size();
            step(c.delta);
            if (target.ticks.size() != n)
                firedAt.push_back(i);
        }
        EXPECT_EQ(firedAt, c.firedAt);
        EXPECT_EQ(target.ticks, c.args);
        EXPECT_EQ(Ref::liveCount(), before + (c.removedAtEnd ? 0 : 1));
        // Also called for timers that have already removed themselves, where it must do nothing.
        // The target dies at the end of this iteration, so no timer may be left pointing at it.
        scheduler->unscheduleAllForTarget(&target);
        EXPECT_EQ(Ref::liveCount(), before);
    }
}

TEST_F(SchedulerTimerTest, SchedulingASelectorAgainOnlyChangesItsInterval)
{
    Target target;
    long before = Ref::liveCount();
    // Repeat 1 allows two firings in total. The later call asks for kRepeatForever, and the end of
    // the test shows that this was ignored.
    scheduler->schedule(tickSel(), &target, 5.0f, 1, 0.0f, false);
    step(0.5); // starts the clock
    step(0.5);
    scheduler->schedule(tickSel(), &target, 1.0f, kRepeatForever, 0.0f, false);
    EXPECT_EQ(Ref::liveCount(), before + 1);

    step(0.5); // 1.0 accumulated: the elapsed time survived the change
    EXPECT_EQ(target.ticks, std::vector<float>{1.0f});
    // ...and so did repeat 1: one more firing, then the timer goes.
    steps(2, 0.5);
    EXPECT_EQ(target.ticks, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(Ref::liveCount(), before);
}

TEST_F(SchedulerTimerTest, TimersOfATargetRunInScheduleOrderAndTargetsInInsertionOrder)
{
    Strings log;
    Target a("a", &log), b("b", &log);
    // "b" enters the scheduler first, through its tock. Its tick is scheduled after a's and still
    // runs before it, because the timers of one target run together.
    scheduler->schedule(tockSel(), &b, 0.0f, false);
    scheduler->schedule(tickSel(), &a, 0.0f, false);
    scheduler->schedule(tickSel(), &b, 0.0f, false);
    steps(2, 0.1);
    EXPECT_EQ(log, (Strings{"b.tock", "b.tick", "a.tick"}));
}

TEST_F(SchedulerTimerTest, TimersRunAfterPerFrameUpdates)
{
    Strings log;
    Target a("a", &log);
    // The timer is scheduled before the update on purpose, so that the order in the log cannot
    // come from the order of the calls. The first frame logs only the update, as the timer is just
    // starting its clock.
    scheduler->schedule(tickSel(), &a, 0.0f, false);
    scheduler->scheduleUpdate(&a, 1, false);
    steps(2, 0.1);
    EXPECT_EQ(log, (Strings{"a.update", "a.update", "a.tick"}));
}

TEST_F(SchedulerTimerTest, NullTargetOrSelectorIsIgnored)
{
    Target target;
    long before = Ref::liveCount();
    Strings lines;
    // The sink refers to the local `lines`, so it has to be removed before the test returns.
    const int sink = addLogSink([&lines](const std::string& line) { lines.push_back(line); });
    scheduler->schedule(nullptr, &target, 1.0f, false);
    scheduler->schedule(tickSel(), nullptr, 1.0f, false);
    removeLogSink(sink);
    // One line for each of the two rejected calls, and no others.
    EXPECT_EQ(lines, Strings(2, "Scheduler: schedule needs a target and a selector\n"));
    // The removal calls must accept null for either argument, as well as a selector that was not
    // scheduled on a valid target.
    scheduler->unschedule(tickSel(), nullptr);
    scheduler->unschedule(nullptr, &target);
    scheduler->unschedule(tickSel(), &target);
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unscheduleAllForTarget(nullptr);
    step(0.1);
    EXPECT_EQ(Ref::liveCount(), before);
}

// ---- removals while timers run (salvage) ------------------------------------------------------

using SchedulerSalvageTest = test::SchedulerFixture;

TEST_F(SchedulerSalvageTest, ATimerThatUnschedulesItselfFinishesAndIsGoneNextFrame)
{
    Target target;
    long before = Ref::liveCount();
    int after = 0;
    // The callback goes on using its captures after the unschedule call, so the timer being
    // removed has to stay alive until the callback returns.
    target.onTick = [&](float) {
        scheduler->unschedule(tickSel(), &target);
        ++after; // still inside the callback of the removed timer
    };
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    // Step one starts the clock, step two fires and removes the timer, and the last two would show
    // a second firing if it were still there.
    steps(4, 0.1);
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(Ref::liveCount(), before);
}

TEST_F(SchedulerSalvageTest, RemovingAnEarlierTimerKeepsTheWalkOnTheNextOne)
{
    Strings log;
    Target target("t", &log);
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    scheduler->schedule(tockSel(), &target, 0.0f, false);
    scheduler->schedule(tackSel(), &target, 0.0f, false);
    step(0.1);
    // Tick has already had its turn when tock removes it. The walk must neither skip tack nor run
    // tock a second time.
    target.onTock = [&](float) { scheduler->unschedule(tickSel(), &target); };
    step(0.1);
    EXPECT_EQ(log, (Strings{"t.tick", "t.tock", "t.tack"}));
    log.clear();
    // Without the hook the last frame shows just the effect of the earlier removal.
    target.onTock = nullptr;
    step(0.1);
    EXPECT_EQ(log, (Strings{"t.tock", "t.tack"}));
}

TEST_F(SchedulerSalvageTest, RemovingALaterTimerStopsItThisFrame)
{
    Strings log;
    Target target("t", &log);
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    scheduler->schedule(tockSel(), &target, 0.0f, false);
    step(0.1);
    // Tock has started its clock and is due in this frame, but tick comes first and removes it, so
    // it does not fire even once.
    target.onTick = [&](float) { scheduler->unschedule(tockSel(), &target); };
    steps(2, 0.1);
    EXPECT_EQ(log, (Strings{"t.tick", "t.tick"}));
}

TEST_F(SchedulerSalvageTest, UnschedulingEverythingFromATimerIsSafe)
{
    struct Case {
        const char* name;
        // Called from inside a's tick with the scheduler and "a". It may remove the timer that is
        // running, its whole target, or everything the walk has still to visit.
        std::function<void(Scheduler*, Target*)> removal;
    };
    const Case cases[] = {
        {"all of its own target", [](Scheduler* s, Target* t) { s->unscheduleAllForTarget(t); }},
        {"all of every target", [](Scheduler* s, Target*) { s->unscheduleAll(); }},
        {"all from priority 0", [](Scheduler* s, Target*) { s->unscheduleAllWithMinPriority(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings log;
        Target a("a", &log), b("b", &log);
        long before = Ref::liveCount();
        scheduler->schedule(tickSel(), &a, 0.0f, false);
        scheduler->schedule(tockSel(), &a, 0.0f, false);
        scheduler->schedule(tickSel(), &b, 0.0f, false);
        scheduler->scheduleUpdate(&a, 0, false);
        step(0.1);
        // Drops the a.update of the frame that started the clocks. The three frames that follow
        // are the ones compared.
        log.clear();
        a.onTick = [&](float) { c.removal(scheduler, &a); };
        steps(3, 0.1);
        a.onTick = nullptr;
        // a.tock never runs again; b.tick survives only the per-target removal.
        bool bSurvives = std::string(c.name) == "all of its own target";
        // Per-frame updates run ahead of timers, so a.update is logged once before a.tick removes
        // it.
        Strings expected = {"a.update", "a.tick"};
        if (bSurvives)
            expected = {"a.update", "a.tick", "b.tick", "b.tick", "b.tick"};
        EXPECT_EQ(log, expected);
        // Releases b's timer where it survived. Both targets go out of scope with this iteration,
        // and the live count must be back at its start.
        scheduler->unscheduleAll();
        EXPECT_EQ(Ref::liveCount(), before);
    }
}

TEST_F(SchedulerSalvageTest, ATargetEmptiedAndRefilledDuringItsTurnKeepsItsNewTimers)
{
    Target target;
    long before = Ref::liveCount();
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    step(0.1);
    bool once = true;
    // Tick empties the target while its timers are being walked, then gives it a new one. The hook
    // acts on the first call only.
    target.onTick = [&](float) {
        if (!std::exchange(once, false))
            return;
        scheduler->unscheduleAllForTarget(&target);
        scheduler->schedule(tockSel(), &target, 0.0f, false);
    };
    step(0.1);
    // The record survived its emptying: the new timer starts its clock and then fires.
    steps(2, 0.1);
    // One tick, because the old timer is gone. One tock means that the new timer was not visited
    // in the pass that added it: had it started its clock there, the two steps above would have
    // fired it twice.
    EXPECT_EQ(target.ticks.size(), 1u);
    EXPECT_EQ(target.tocks.size(), 1u);
    EXPECT_EQ(Ref::liveCount(), before + 1);
}

TEST_F(SchedulerSalvageTest, ATimerAddedToAnotherTargetDuringTheWalkRunsInTheSamePass)
{
    Target a, b;
    scheduler->schedule(tickSel(), &a, 0.0f, false);
    step(0.1);
    bool once = true;
    // "b" becomes a target while a's timers run and so comes after "a" in the walk.
    a.onTick = [&](float) {
        if (std::exchange(once, false))
            scheduler->schedule(tickSel(), &b, 0.0f, false);
    };
    step(0.1);
    step(0.1);
    // b's timer started its clock in the second step and fired in the third. If it had been
    // reached only a frame later, there would be no tick yet.
    EXPECT_EQ(b.ticks.size(), 1u);
}

// ---- pausing ----------------------------------------------------------------------------------

using SchedulerPauseTest = test::SchedulerFixture;

TEST_F(SchedulerPauseTest, PauseTargetStopsItsTimersAndUpdateUntilResumed)
{
    Target target, other;
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    scheduler->scheduleUpdate(&target, 0, false);
    scheduler->scheduleUpdate(&other, 0, false);
    step(0.1);
    // The timer has started its clock by now but has not fired.
    scheduler->pauseTarget(&target);
    steps(3, 0.1);
    EXPECT_EQ(target.updates.size(), 1u);
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_EQ(other.updates.size(), 4u);

    scheduler->resumeTarget(&target);
    step(0.1);
    EXPECT_EQ(target.updates.size(), 2u);
    // The delta is 0.1 and not 0.4: the three paused frames do not count towards the elapsed time.
    EXPECT_EQ(target.ticks, std::vector<float>{0.1f});
}

TEST_F(SchedulerPauseTest, ThePausedFlagOfScheduleAppliesOnlyToANewTarget)
{
    Target target;
    // The first call creates the target's record as paused. The second finds that record and
    // leaves it paused, whatever its own flag says.
    scheduler->schedule(tickSel(), &target, 0.0f, true);
    scheduler->schedule(tockSel(), &target, 0.0f, false);
    steps(3, 0.1);
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_TRUE(target.tocks.empty());

    scheduler->resumeTarget(&target);
    // Now the other way round: the record is running, so asking for a paused timer does not hold
    // it back. It starts its clock and fires on the second step.
    scheduler->schedule(tackSel(), &target, 0.0f, true);
    steps(2, 0.1);
    EXPECT_EQ(target.tacks.size(), 1u);
}

TEST_F(SchedulerPauseTest, PausingUnknownTargetsDoesNothing)
{
    Target target;
    // Pausing a target that has nothing scheduled leaves no trace, so the update scheduled
    // afterwards runs at once.
    scheduler->pauseTarget(&target);
    scheduler->resumeTarget(nullptr);
    scheduler->scheduleUpdate(&target, 0, false);
    step(0.1);
    EXPECT_EQ(target.updates.size(), 1u);
}

// ---- removal by priority, time scale, keys ----------------------------------------------------

using SchedulerMiscTest = test::SchedulerFixture;

TEST_F(SchedulerMiscTest, UnscheduleAllWithMinPriority)
{
    struct Case {
        const char* name;
        int minPriority;
        // Log of a single frame after the removal. The given priority itself is removed too, so 5
        // takes p5 and p7 and leaves p3.
        Strings remaining;
    };
    const Case cases[] = {
        {"system removes all", Scheduler::PRIORITY_SYSTEM, {}},
        {"-1 keeps only lower", -1, {"sys.update"}},
        {"0 keeps negative", 0, {"sys.update", "n1.update"}},
        {"5 keeps below 5", 5, {"sys.update", "n1.update", "z.update", "p3.update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings log;
        Target sys("sys", &log), n1("n1", &log), z("z", &log), p3("p3", &log), p5("p5", &log), p7("p7", &log);
        long before = Ref::liveCount();
        scheduler->scheduleUpdate(&sys, Scheduler::PRIORITY_SYSTEM, false);
        scheduler->scheduleUpdate(&n1, -1, false);
        scheduler->scheduleUpdate(&z, 0, false);
        scheduler->scheduleUpdate(&p3, 3, false);
        scheduler->scheduleUpdate(&p5, 5, false);
        scheduler->scheduleUpdate(&p7, 7, false);
        // Timers go whatever their target's update priority.
        scheduler->schedule(tickSel(), &sys, 0.0f, false);
        scheduler->schedule(tickSel(), &z, 0.0f, false);

        scheduler->unscheduleAllWithMinPriority(c.minPriority);
        // The timers are gone right after the call, even that of "sys", whose update survives in
        // three of the four cases.
        EXPECT_EQ(Ref::liveCount(), before);
        steps(2, 0.1);
        // Two frames are run, so the list for one frame is expected twice in a row.
        Strings expected = c.remaining;
        expected.insert(expected.end(), c.remaining.begin(), c.remaining.end());
        EXPECT_EQ(log, expected);
        scheduler->unscheduleAll();
    }
}

TEST_F(SchedulerMiscTest, TimeScaleScalesWhatUpdatesAndTimersSee)
{
    Target target;
    scheduler->setTimeScale(0.5f);
    EXPECT_EQ(scheduler->getTimeScale(), 0.5f);
    scheduler->scheduleUpdate(&target, 0, false);
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    scheduler->schedule(tockSel(), &target, 1.0f, false);
    // Each half second counts as 0.25. The first step starts the clocks, which leaves four ticks,
    // and tock collects 4 * 0.25 = 1.0 on the last step. All the values are exact in binary, so ==
    // holds.
    steps(5, 0.5);
    EXPECT_EQ(target.updates, std::vector<float>(5, 0.25f));
    EXPECT_EQ(target.ticks, std::vector<float>(4, 0.25f));
    EXPECT_EQ(target.tocks, std::vector<float>{1.0f});
}

TEST_F(SchedulerMiscTest, IsScheduledIsFalseForAnyKey)
{
    Target target;
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    // The timer is there and running, yet looking it up by a string finds nothing, not even under
    // the name of its method.
    for (const char* key : {"", "tick", "update"})
        EXPECT_FALSE(scheduler->isScheduled(key, &target)) << key;
}

TEST_F(SchedulerMiscTest, DestroyingTheSchedulerReleasesItsTimers)
{
    Target target;
    long before = Ref::liveCount();
    // A scheduler of its own, so that the test decides when it is destroyed.
    auto* own = new Scheduler();
    own->schedule(tickSel(), &target, 0.0f, false);
    own->schedule(tockSel(), &target, 1.0f, 3, 0.5f, false);
    own->scheduleScriptFunc(0, 1.0f, false);
    // Lets go of references still held by the autorelease pool. Otherwise such objects would count
    // as live below although the scheduler had released them.
    PoolManager::getInstance()->getCurrentPool()->clear();
    own->release();
    EXPECT_EQ(Ref::liveCount(), before);
}

// ---- functions queued for the main thread -----------------------------------------------------

using SchedulerPerformTest = test::SchedulerFixture;

TEST_F(SchedulerPerformTest, QueuedFunctionsRunLastInQueueOrderAndRequeuedOnesWaitAFrame)
{
    Strings log;
    Target target("t", &log);
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    // Starts the timer's clock, so that it fires in the next frame and shows that timers come
    // before queued functions.
    step(0.1);
    log.clear();
    scheduler->performFunctionInMainThread([&] { log.push_back("first"); });
    scheduler->performFunctionInMainThread([&] {
        log.push_back("second");
        // Queued while the queue is being run. It must wait for the next frame, or a function that
        // queues itself again would keep this one from ending. The inner function outlives the
        // outer one, but refers only to the test's own variables.
        scheduler->performFunctionInMainThread([&] { log.push_back("requeued"); });
    });
    step(0.1);
    EXPECT_EQ(log, (Strings{"t.tick", "first", "second"}));
    log.clear();
    step(0.1);
    EXPECT_EQ(log, (Strings{"t.tick", "requeued"}));
}

} // namespace
} // namespace mica
