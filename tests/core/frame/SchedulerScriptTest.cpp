/*
 * Exercises timers whose callbacks live in a script engine, using a fake engine that records what
 * it is sent. scheduleScriptFunc creates an entry that owns a handler number; updates send
 * schedule events for it, and destroying the entry tells the engine to remove the handler. Entries
 * also sit in the autorelease pool, so tests clear the pool before checking when a handler is
 * released. A timer's first update only starts it, which is why firing counts are one step lower
 * than the number of updates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SchedulerTestSupport.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/frame/Scheduler.h"
#include "core/frame/ScriptSupport.h"
#include "core/frame/TimerScriptHandler.h"
#include "support/FakeScriptEngine.h"

namespace mica {
namespace {

using test::Target;
using test::tickSel;
using Strings = std::vector<std::string>;

// Keeps a copy of every schedule event's data, which only lives during sendEvent.
class RecordingEngine : public test::FakeScriptEngine {
public:
    struct Fired {
        int handler;
        float elapsed;
        void* node;
    };

    int sendEvent(ScriptEvent* event) override
    {
        if (event && event->type == kScheduleEvent) {
            auto* data = static_cast<ScheduleScriptArgs*>(event->data);
            fired.push_back({data->handler, data->elapse, data->node});
            // The log is optional and shared with native targets, which lets a test see both kinds
            // of timer in one sequence.
            if (log)
                log->push_back("script." + std::to_string(data->handler));
        }
        // Runs after the event has been recorded, so a hook that tears down the scheduler can't
        // lose the entry. It is called for every event type, not just schedule events.
        if (onSend)
            onSend();
        return FakeScriptEngine::sendEvent(event);
    }

    std::vector<Fired> fired;
    Strings* log = nullptr;
    std::function<void()> onSend;
};

class SchedulerScriptTest : public test::SchedulerFixture {
protected:
    void SetUp() override
    {
        SchedulerFixture::SetUp();
        engine = new RecordingEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        // The scheduler fixture is torn down while the engine is still installed, so handlers
        // released at that point have somewhere to go.
        SchedulerFixture::TearDown();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // Handler numbers in the order the engine was asked to remove them, so tests can check
    // sequence as well as presence.
    std::vector<int> releasedHandlers() const
    {
        std::vector<int> out;
        for (const auto& call : engine->callsNamed("removeScriptHandler"))
            out.push_back(static_cast<int>(call.arg));
        return out;
    }

    RecordingEngine* engine = nullptr;
};

TEST_F(SchedulerScriptTest, ScriptTimerFiresItsHandlerWithTheElapsedTime)
{
    scheduler->scheduleScriptFunc(7, 0.5f, false);
    // The first step starts the timer; the other four add up to 0.25, 0.5, 0.25, 0.5, so it fires
    // twice, each time with 0.5 elapsed.
    steps(5, 0.25);
    ASSERT_EQ(engine->fired.size(), 2u);
    for (const auto& f : engine->fired) {
        EXPECT_EQ(f.handler, 7);
        EXPECT_EQ(f.elapsed, 0.5f);
        EXPECT_EQ(f.node, nullptr);
    }
}

TEST_F(SchedulerScriptTest, EntryIdsCountUpAcrossSchedulers)
{
    unsigned int first = scheduler->scheduleScriptFunc(1, 0.0f, false);
    unsigned int second = scheduler->scheduleScriptFunc(2, 0.0f, false);
    // The id counter is shared between schedulers. Only differences are compared, since earlier
    // tests in the process may have advanced it.
    auto* other = new Scheduler();
    unsigned int third = other->scheduleScriptFunc(3, 0.0f, false);
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, first + 2);
    other->release();
}

TEST_F(SchedulerScriptTest, UnscheduledEntryIsRemovedAtTheNextUpdateAndReleasesItsHandler)
{
    unsigned int keep = scheduler->scheduleScriptFunc(11, 0.0f, false);
    unsigned int drop = scheduler->scheduleScriptFunc(12, 0.0f, false);
    (void)keep;
    step(0.1);
    scheduler->unscheduleScriptEntry(drop);
    scheduler->unscheduleScriptEntry(drop + 1000); // unknown: ignored
    // Drops the pool's references, leaving the scheduler as the holder. The handler is still not
    // released, because unscheduling merely marks the entry until the next update.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(releasedHandlers().empty());

    step(0.1);
    EXPECT_EQ(releasedHandlers(), std::vector<int>{12});
    ASSERT_EQ(engine->fired.size(), 1u);
    EXPECT_EQ(engine->fired[0].handler, 11);
}

TEST_F(SchedulerScriptTest, PausedEntriesWaitAndPauseTargetLeavesScriptTimersAlone)
{
    scheduler->scheduleScriptFunc(21, 0.0f, true);
    scheduler->scheduleScriptFunc(22, 0.0f, false);
    // Script entries aren't tied to a target, not even to the scheduler itself, so 22 still fires
    // on the second and third steps; 21 was created paused and stays silent.
    scheduler->pauseTarget(scheduler);
    steps(3, 0.1);
    ASSERT_EQ(engine->fired.size(), 2u);
    EXPECT_EQ(engine->fired[0].handler, 22);
}

TEST_F(SchedulerScriptTest, ScriptTimersRunAfterNativeTimersFromTheLastEntry)
{
    Strings log;
    engine->log = &log;
    Target target("t", &log);
    scheduler->scheduleScriptFunc(31, 0.0f, false);
    scheduler->schedule(tickSel(), &target, 0.0f, false);
    scheduler->scheduleScriptFunc(32, 0.0f, false);
    steps(2, 0.1);
    // Registration order was 31, tick, 32. Native timers go first, then script entries are walked
    // backwards from the newest.
    EXPECT_EQ(log, (Strings{"t.tick", "script.32", "script.31"}));
}

TEST_F(SchedulerScriptTest, TimeScaleAppliesToScriptTimers)
{
    scheduler->setTimeScale(0.5f);
    scheduler->scheduleScriptFunc(41, 0.0f, false);
    steps(2, 0.5);
    ASSERT_EQ(engine->fired.size(), 1u);
    // One step starts the timer and the next delivers 0.5 * 0.5 = 0.25.
    EXPECT_EQ(engine->fired[0].elapsed, 0.25f);
}

TEST_F(SchedulerScriptTest, UnscheduleAllReleasesEveryScriptHandler)
{
    scheduler->scheduleScriptFunc(51, 1.0f, false);
    scheduler->scheduleScriptFunc(52, 1.0f, true);
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Handlers are released at once here, paused ones included, without waiting for another
    // update.
    scheduler->unscheduleAllWithMinPriority(0);
    EXPECT_EQ(releasedHandlers(), (std::vector<int>{51, 52}));
    steps(3, 1.0);
    EXPECT_TRUE(engine->fired.empty());
}

TEST_F(SchedulerScriptTest, AHandlerMayUnscheduleEverythingWhileItRuns)
{
    scheduler->scheduleScriptFunc(61, 0.0f, false);
    scheduler->scheduleScriptFunc(62, 0.0f, false);
    scheduler->scheduleScriptFunc(63, 0.0f, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    step(0.1);
    // Entry 63 is visited first and empties the list from inside its own callback. The update must
    // then stop without touching 62 or 61, and the running entry has to survive until its callback
    // returns.
    engine->onSend = [&] { scheduler->unscheduleAll(); };
    step(0.1);
    engine->onSend = nullptr;
    ASSERT_EQ(engine->fired.size(), 1u);
    EXPECT_EQ(engine->fired[0].handler, 63);
    // Release follows scheduling order, unlike firing, which starts from the last entry.
    EXPECT_EQ(releasedHandlers(), (std::vector<int>{61, 62, 63}));
    step(0.1);
    EXPECT_EQ(engine->fired.size(), 1u);
}

TEST_F(SchedulerScriptTest, HandlerEntryReleasesItsHandlerOnlyWhenSetAndOnlyWithAnEngine)
{
    // Handler 0 means none is set, so destroying the entry makes no engine call at all.
    SchedulerScriptHandlerEntry::create(0, 1.0f, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(engine->calls.empty());

    SchedulerScriptHandlerEntry::create(71, 1.0f, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(releasedHandlers(), std::vector<int>{71});

    // Without an engine (before start-up or after shutdown) entries and timers still work.
    ScriptEngineManager::getInstance()->removeScriptEngine();
    // The fixture's pointer is cleared along with the engine, so nothing below may call
    // releasedHandlers(). TearDown will ask for removal a second time, with no engine installed.
    engine = nullptr;
    scheduler->scheduleScriptFunc(72, 0.0f, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    steps(2, 0.1);
    scheduler->unscheduleAll();
}

TEST_F(SchedulerScriptTest, EntryAccessors)
{
    auto* entry = SchedulerScriptHandlerEntry::create(81, 0.75f, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getHandler(), 81);
    EXPECT_TRUE(entry->isPaused());
    EXPECT_FALSE(entry->isMarkedForDeletion());
    ASSERT_NE(entry->getTimer(), nullptr);
    EXPECT_EQ(entry->getTimer()->getScriptHandler(), 81);
    EXPECT_EQ(entry->getTimer()->getInterval(), 0.75f);
    // -1 marks a timer that has not yet seen an update; the first one starts it instead of adding
    // time.
    EXPECT_EQ(entry->getTimer()->getElapsed(), -1.0f);
    entry->markForDeletion();
    EXPECT_TRUE(entry->isMarkedForDeletion());
}

} // namespace
} // namespace mica
