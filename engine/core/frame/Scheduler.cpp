#include "core/frame/Scheduler.h"

#include <new>
#include <utility>

#include <uthash.h>
#include <utlist.h>

#include "core/base/CArray.h"
#include "core/base/Log.h"
#include "core/base/WorkerThreads.h"
#include "core/frame/ProcessExit.h"
#include "core/frame/ScriptSupport.h"
#include "core/frame/TimerScriptHandler.h"
#include "core/frame/TimerTargetSelector.h"

namespace mica {
namespace detail {

// One per-frame update: a node of one of the three priority lists.
struct SchedulerListEntry {
    SchedulerListEntry* prev{nullptr};
    SchedulerListEntry* next{nullptr};
    std::function<void(float)> callback;
    void* target{nullptr};
    int priority{0};
    bool paused{false};
    bool markedForDeletion{false};
};

// Finds a target's per-frame entry and the list that holds it.
struct SchedulerUpdateRecord {
    SchedulerListEntry** list{nullptr};
    SchedulerListEntry* entry{nullptr};
    void* target{nullptr};
    UT_hash_handle hh;
};

// A target's interval timers (retained by the array) and where the update walk is in them.
struct SchedulerTimerRecord {
    mcArray* timers{nullptr};
    void* target{nullptr};
    ssize_t timerIndex{0};
    TimerTargetSelector* currentTimer{nullptr};
    bool currentTimerSalvaged{false};
    bool paused{false};
    UT_hash_handle hh;
};

} // namespace detail

using detail::SchedulerListEntry;
using detail::SchedulerTimerRecord;
using detail::SchedulerUpdateRecord;

namespace {

constexpr ssize_t kTimerCapacity = 10;
constexpr long kScriptEntryCapacity = 20;
constexpr std::size_t kPerformCapacity = 30;

// Every timer in a record's array is a TimerTargetSelector.
TimerTargetSelector* timerAt(const mcArray* timers, ssize_t index)
{
    return static_cast<TimerTargetSelector*>(timers->items[index]);
}

} // namespace

Scheduler::Scheduler()
{
    m_scriptHandlerEntries.reserve(kScriptEntryCapacity);
    m_functionsToPerform.reserve(kPerformCapacity);
}

namespace {

// Worker threads post through this slot, never through a Scheduler pointer of their own: the
// slot is cleared under the lock before its Scheduler goes.
std::mutex& mainTargetMutex()
{
    // Never destroyed: workers may still post while static objects are being destroyed.
    static auto* mutex = new std::mutex();
    return *mutex;
}
Scheduler* s_mainTarget = nullptr;

} // namespace

Scheduler::~Scheduler()
{
    {
        std::lock_guard<std::mutex> lock(mainTargetMutex());
        if (s_mainTarget == this)
            s_mainTarget = nullptr;
    }
    unscheduleAll();
}

void setMainThreadScheduler(Scheduler* scheduler)
{
    std::lock_guard<std::mutex> lock(mainTargetMutex());
    s_mainTarget = scheduler;
}

Scheduler* getMainThreadScheduler()
{
    std::lock_guard<std::mutex> lock(mainTargetMutex());
    return s_mainTarget;
}

bool performInMainThreadIfAlive(const std::function<void()>& function)
{
    std::lock_guard<std::mutex> lock(mainTargetMutex());
    if (!s_mainTarget)
        return false;
    s_mainTarget->performFunctionInMainThread(function);
    return true;
}

void Scheduler::removeTimerRecord(SchedulerTimerRecord* record)
{
    HASH_DEL(m_hashForTimers, record);
    mcArrayFree(record->timers);
    delete record;
}

void Scheduler::removeAllTimers(SchedulerTimerRecord* record)
{
    TimerTargetSelector* current = record->currentTimer;
    if (record->timers) {
        if (current && !record->currentTimerSalvaged && mcArrayContainsObject(record->timers, current)) {
            current->retain();
            record->currentTimerSalvaged = true;
        }
        mcArrayRemoveAllObjects(record->timers);
    }
    if (m_currentTarget == record)
        m_currentTargetSalvaged = true;
    else
        removeTimerRecord(record);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!target || !selector) {
        log("Scheduler: schedule needs a target and a selector");
        return;
    }

    SchedulerTimerRecord* record = nullptr;
    HASH_FIND_PTR(m_hashForTimers, &target, record);
    if (!record) {
        record = new SchedulerTimerRecord();
        record->target = target;
        record->paused = paused;
        HASH_ADD_PTR(m_hashForTimers, target, record);
    }

    if (!record->timers) {
        record->timers = mcArrayNew(kTimerCapacity);
        if (!record->timers) {
            log("Scheduler: out of memory for the timers of a target");
            return;
        }
    } else {
        for (ssize_t i = 0; i < record->timers->count; ++i) {
            TimerTargetSelector* timer = timerAt(record->timers, i);
            if (timer->getSelector() == selector) {
                timer->setInterval(interval);
                return;
            }
        }
        mcArrayEnsureExtraCapacity(record->timers, 1);
    }

    auto* timer = new TimerTargetSelector();
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    mcArrayAppendObject(record->timers, timer);
    timer->release(); // the array holds the only reference
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector)
        return;
    SchedulerTimerRecord* record = nullptr;
    HASH_FIND_PTR(m_hashForTimers, &target, record);
    if (!record || !record->timers)
        return;

    for (ssize_t i = 0; i < record->timers->count; ++i) {
        TimerTargetSelector* timer = timerAt(record->timers, i);
        if (timer->getSelector() != selector)
            continue;

        // The timer may be inside its own update: keep it alive until that returns.
        if (timer == record->currentTimer && !record->currentTimerSalvaged) {
            timer->retain();
            record->currentTimerSalvaged = true;
        }
        mcArrayRemoveObjectAtIndex(record->timers, i, true);

        // Keeps the update walk on the timer that followed the removed one.
        if (record->timerIndex >= i)
            record->timerIndex--;

        if (record->timers->count == 0) {
            if (m_currentTarget == record)
                m_currentTargetSalvaged = true;
            else
                removeTimerRecord(record);
        }
        return;
    }
}

void Scheduler::schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority, bool paused)
{
    SchedulerUpdateRecord* record = nullptr;
    HASH_FIND_PTR(m_hashForUpdates, &target, record);
    if (record) {
        // Compared with the entry's own priority: the first entry of a sorted list may have
        // another one, and then a request for that priority would be kept at the old one.
        if (record->entry->priority == priority || m_updateHashLocked) {
            record->entry->markedForDeletion = false;
            record->entry->paused = paused;
            return;
        }
        unscheduleUpdate(target);
    }

    if (priority == 0)
        appendIn(&m_updates0List, callback, target, paused);
    else if (priority < 0)
        priorityIn(&m_updatesNegList, callback, target, priority, paused);
    else
        priorityIn(&m_updatesPosList, callback, target, priority, paused);
}

void Scheduler::appendIn(SchedulerListEntry** list, const std::function<void(float)>& callback, void* target,
                         bool paused)
{
    auto* entry = new SchedulerListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->paused = paused;
    DL_APPEND(*list, entry);

    auto* record = new SchedulerUpdateRecord();
    record->target = target;
    record->list = list;
    record->entry = entry;
    HASH_ADD_PTR(m_hashForUpdates, target, record);
}

void Scheduler::priorityIn(SchedulerListEntry** list, const std::function<void(float)>& callback, void* target,
                           int priority, bool paused)
{
    auto* entry = new SchedulerListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    // Behind every entry of equal priority.
    SchedulerListEntry* before = nullptr;
    for (SchedulerListEntry* it = *list; it; it = it->next) {
        if (priority < it->priority) {
            before = it;
            break;
        }
    }
    if (before)
        DL_PREPEND_ELEM(*list, before, entry);
    else
        DL_APPEND(*list, entry);

    auto* record = new SchedulerUpdateRecord();
    record->target = target;
    record->list = list;
    record->entry = entry;
    HASH_ADD_PTR(m_hashForUpdates, target, record);
}

void Scheduler::removeUpdateFromHash(SchedulerListEntry* entry)
{
    SchedulerUpdateRecord* record = nullptr;
    void* target = entry->target;
    HASH_FIND_PTR(m_hashForUpdates, &target, record);
    if (!record)
        return;
    DL_DELETE(*record->list, record->entry);
    HASH_DEL(m_hashForUpdates, record);
    delete record;
    // Last: destroying the callback may release objects that call back into the scheduler.
    delete entry;
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (!target)
        return;
    SchedulerUpdateRecord* record = nullptr;
    HASH_FIND_PTR(m_hashForUpdates, &target, record);
    if (!record)
        return;
    if (m_updateHashLocked)
        record->entry->markedForDeletion = true;
    else
        removeUpdateFromHash(record->entry);
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target)
        return;
    SchedulerTimerRecord* record = nullptr;
    HASH_FIND_PTR(m_hashForTimers, &target, record);
    if (record)
        removeAllTimers(record);
    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll() { unscheduleAllWithMinPriority(PRIORITY_SYSTEM); }

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    // Timers go whatever the priority (not through unscheduleAllForTarget, which would also drop
    // update entries below the minimum).
    for (SchedulerTimerRecord* record = m_hashForTimers; record;) {
        auto* next = static_cast<SchedulerTimerRecord*>(record->hh.next);
        removeAllTimers(record);
        record = next;
    }

    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    if (minPriority < 0) {
        DL_FOREACH_SAFE(m_updatesNegList, entry, tmp)
        {
            if (entry->priority >= minPriority)
                unscheduleUpdate(entry->target);
        }
    }
    if (minPriority <= 0) {
        DL_FOREACH_SAFE(m_updates0List, entry, tmp) { unscheduleUpdate(entry->target); }
    }
    DL_FOREACH_SAFE(m_updatesPosList, entry, tmp)
    {
        if (entry->priority >= minPriority)
            unscheduleUpdate(entry->target);
    }

    // Moved out first: releasing runs handler-entry destructors, which reach the script engine.
    Vector<SchedulerScriptHandlerEntry*> scripts(std::move(m_scriptHandlerEntries));
    m_scriptHandlerEntries.reserve(kScriptEntryCapacity);
}

unsigned int Scheduler::scheduleScriptFunc(unsigned int handler, float interval, bool paused)
{
    SchedulerScriptHandlerEntry* entry =
        SchedulerScriptHandlerEntry::create(static_cast<int>(handler), interval, paused);
    if (!entry)
        return 0;
    m_scriptHandlerEntries.pushBack(entry);
    return static_cast<unsigned int>(entry->getEntryId());
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId)
{
    for (auto it = m_scriptHandlerEntries.rbegin(); it != m_scriptHandlerEntries.rend(); ++it) {
        if (static_cast<unsigned int>((*it)->getEntryId()) == entryId) {
            (*it)->markForDeletion();
            return;
        }
    }
}

void Scheduler::pauseTarget(void* target) { setTargetPaused(target, true); }

void Scheduler::resumeTarget(void* target) { setTargetPaused(target, false); }

void Scheduler::setTargetPaused(void* target, bool paused)
{
    SchedulerTimerRecord* timers = nullptr;
    HASH_FIND_PTR(m_hashForTimers, &target, timers);
    if (timers)
        timers->paused = paused;
    SchedulerUpdateRecord* update = nullptr;
    HASH_FIND_PTR(m_hashForUpdates, &target, update);
    if (update)
        update->entry->paused = paused;
}

bool Scheduler::isScheduled(const std::string&, void*) const { return false; }

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    std::lock_guard<std::mutex> lock(m_performMutex);
    m_functionsToPerform.push_back(function);
}

void Scheduler::removeMarkedUpdates(SchedulerListEntry** list)
{
    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    DL_FOREACH_SAFE(*list, entry, tmp)
    {
        if (entry->markedForDeletion)
            removeUpdateFromHash(entry);
    }
}

void Scheduler::update(float delta)
{
    // Workers whose request or download ended are joined now, not when the next one starts: each
    // keeps its stack mapped until joined.
    WorkerThreads::joinFinished();
    m_updateHashLocked = true;
    if (m_timeScale != 1.0f)
        delta *= m_timeScale;
    m_time += delta;

    // Per-frame updates. The next entry is taken before each call; removals meanwhile only mark.
    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    for (SchedulerListEntry** list : {&m_updatesNegList, &m_updates0List, &m_updatesPosList}) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            if (!entry->paused && !entry->markedForDeletion)
                entry->callback(delta);
        }
    }

    // Interval timers, in the order their targets were first scheduled.
    for (SchedulerTimerRecord* record = m_hashForTimers; record;) {
        m_currentTarget = record;
        m_currentTargetSalvaged = false;
        if (!record->paused && record->timers) {
            // The array may change under the loop: unschedule moves timerIndex to match.
            for (record->timerIndex = 0; record->timerIndex < record->timers->count; ++record->timerIndex) {
                record->currentTimer = timerAt(record->timers, record->timerIndex);
                record->currentTimerSalvaged = false;
                record->currentTimer->update(delta);
                if (record->currentTimerSalvaged)
                    record->currentTimer->release();
                record->currentTimer = nullptr;
            }
        }
        auto* next = static_cast<SchedulerTimerRecord*>(record->hh.next);
        if (m_currentTargetSalvaged && (!record->timers || record->timers->count == 0))
            removeTimerRecord(record);
        record = next;
    }

    removeMarkedUpdates(&m_updatesNegList);
    removeMarkedUpdates(&m_updates0List);
    removeMarkedUpdates(&m_updatesPosList);

    m_updateHashLocked = false;
    m_currentTarget = nullptr;

    // Script timers, from the last to the first. A handler may unschedule everything: the index is
    // checked against the current size and the running entry is held until its timer returns.
    for (long i = m_scriptHandlerEntries.size(); i-- > 0;) {
        if (i >= m_scriptHandlerEntries.size())
            continue;
        SchedulerScriptHandlerEntry* script = m_scriptHandlerEntries.at(i);
        if (script->isMarkedForDeletion()) {
            m_scriptHandlerEntries.erase(i);
        } else if (!script->isPaused()) {
            script->retain();
            script->getTimer()->update(delta);
            script->release();
        }
    }

    // Functions from other threads: taken out under the lock, run after it is released, so that
    // they may queue more (which wait for the next frame). The two vectors trade their storage
    // from frame to frame, so that a frame allocates nothing; an update run by one of the
    // functions finds the spare storage taken and makes its own.
    std::vector<std::function<void()>> functions;
    functions.swap(m_functionsPerformed);
    functions.reserve(kPerformCapacity);
    {
        std::lock_guard<std::mutex> lock(m_performMutex);
        functions.swap(m_functionsToPerform);
    }
    for (const std::function<void()>& function : functions)
        function();
    functions.clear();
    m_functionsPerformed.swap(functions);
}

} // namespace mica
