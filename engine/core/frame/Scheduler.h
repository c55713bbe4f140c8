#pragma once

#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/frame/ScriptSupport.h"
#include "core/frame/Timer.h"

namespace mica {

namespace detail {
struct SchedulerListEntry;
struct SchedulerUpdateRecord;
struct SchedulerTimerRecord;
} // namespace detail

/**
 * @brief Runs, once per frame, everything that was scheduled: per-frame updates by priority
 * (negative, zero, positive), interval timers of target objects, script timers, and last the
 * functions that other threads queued for the main thread.
 *
 * Main thread only, except `performFunctionInMainThread`. Targets are not retained: a target must
 * be unscheduled before it dies. Removals made while `update` runs are deferred so that the walk
 * in progress stays valid.
 */
class Scheduler : public Ref {
public:
    /// The smallest priority; the action manager's update runs at it, before every other one.
    static constexpr int PRIORITY_SYSTEM = INT_MIN;

    Scheduler();
    ~Scheduler() override;

    float getTimeScale() const { return m_timeScale; }
    /// Scales every delta `update` passes on (1 is normal speed, 0.5 half speed).
    void setTimeScale(float timeScale) { m_timeScale = timeScale; }

    /// The frame step; `delta` is the frame's time in seconds before scaling.
    void update(float delta);
    /// The scaled time the frame steps have passed on so far, in seconds.
    double getTime() const { return m_time; }

    /**
     * @brief Calls `selector` on `target` every `interval` seconds (0: every frame), `repeat + 1`
     * times (`kRepeatForever`: until unscheduled), the first time after `delay` when it is above 0.
     * Scheduling a selector that the target already has only changes its interval. `paused` only
     * applies when the target has no timers yet.
     */
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay, bool paused);
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    /// Calls `target->update(delta)` every frame; lower priorities run first. A reference-counted
    /// target is held while its update runs.
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame(
            [target](float dt) {
                // An update may send events whose handlers remove, and so release, the target.
                if constexpr (std::is_base_of_v<Ref, T>) {
                    target->retain();
                    target->update(dt);
                    target->release();
                } else {
                    target->update(dt);
                }
            },
            target, priority, paused);
    }

    /**
     * @brief Calls `callback` every frame for `target` (one entry per target). A target already
     * scheduled at the same priority keeps its first callback and only takes the paused flag.
     */
    void schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority, bool paused);

    /// Removes that selector's timer of the target; unknown targets or selectors are ignored.
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    /// Removes the target's per-frame entry; null or unknown targets are ignored.
    void unscheduleUpdate(void* target);
    /// Removes all the target's timers and its per-frame entry.
    void unscheduleAllForTarget(void* target);
    /// Removes every timer, per-frame entry and script timer.
    void unscheduleAll();
    /**
     * @brief Removes every timer and script timer, and the per-frame entries whose priority is
     * at least `minPriority`.
     */
    void unscheduleAllWithMinPriority(int minPriority);

    /// Adds a script timer firing `handler` every `interval` seconds; returns its entry id.
    unsigned int scheduleScriptFunc(unsigned int handler, float interval, bool paused);
    /// Removes the script timer with that entry id at the next update; unknown ids are ignored.
    void unscheduleScriptEntry(unsigned int entryId);

    /// Pauses or resumes the target's timers and per-frame entry (not script timers).
    void pauseTarget(void* target);
    void resumeTarget(void* target);

    /// Timers carry no key here, so the answer is always false.
    bool isScheduled(const std::string& key, void* target) const;

    /**
     * @brief Queues `function` to run on the main thread at the end of the next `update`, in queue
     * order. Callable from any thread; a queued function may queue another (it runs a frame later).
     */
    void performFunctionInMainThread(const std::function<void()>& function);

private:
    void setTargetPaused(void* target, bool paused);
    void appendIn(detail::SchedulerListEntry** list, const std::function<void(float)>& callback, void* target, bool paused);
    void priorityIn(detail::SchedulerListEntry** list, const std::function<void(float)>& callback, void* target,
                    int priority, bool paused);
    void removeUpdateFromHash(detail::SchedulerListEntry* entry);
    void removeTimerRecord(detail::SchedulerTimerRecord* record);
    void removeAllTimers(detail::SchedulerTimerRecord* record);
    void removeMarkedUpdates(detail::SchedulerListEntry** list);

    float m_timeScale{1.0f};
    double m_time{0.0};

    detail::SchedulerListEntry* m_updatesNegList{nullptr};
    detail::SchedulerListEntry* m_updates0List{nullptr};
    detail::SchedulerListEntry* m_updatesPosList{nullptr};
    detail::SchedulerUpdateRecord* m_hashForUpdates{nullptr};
    detail::SchedulerTimerRecord* m_hashForTimers{nullptr};
    detail::SchedulerTimerRecord* m_currentTarget{nullptr};
    bool m_currentTargetSalvaged{false};
    bool m_updateHashLocked{false};

    Vector<SchedulerScriptHandlerEntry*> m_scriptHandlerEntries;

    std::vector<std::function<void()>> m_functionsToPerform;
    std::vector<std::function<void()>> m_functionsPerformed; // update's spare storage, empty
    std::mutex m_performMutex;
};

} // namespace mica
