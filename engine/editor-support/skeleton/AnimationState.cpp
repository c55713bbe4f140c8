#include "editor-support/skeleton/AnimationState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/math/SafeFloat.h"

#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/SkeletonData.h"

namespace mica {
namespace skeleton {

// Mix table -------------------------------------------------------------------------------------

skAnimationStateData* skAnimationStateData_create(skSkeletonData* skeletonData)
{
    skAnimationStateData* self = SK_CALLOC(skAnimationStateData, 1);
    self->skeletonData = skeletonData;
    return self;
}

void skAnimationStateData_dispose(skAnimationStateData* self)
{
    if (!self)
        return;
    for (_skFromEntry* from = self->entries; from;) {
        for (_skToEntry* to = from->toEntries; to;) {
            _skToEntry* next = to->next;
            SK_FREE(to);
            to = next;
        }
        _skFromEntry* next = from->next;
        SK_FREE(from);
        from = next;
    }
    SK_FREE(self);
}

void skAnimationStateData_setMix(skAnimationStateData* self, skAnimation* from, skAnimation* to, float duration)
{
    _skFromEntry* fromEntry = self->entries;
    while (fromEntry && fromEntry->animation != from)
        fromEntry = fromEntry->next;
    if (!fromEntry) {
        fromEntry = SK_CALLOC(_skFromEntry, 1);
        fromEntry->animation = from;
        fromEntry->next = self->entries;
        self->entries = fromEntry;
    }
    _skToEntry* toEntry = fromEntry->toEntries;
    while (toEntry && toEntry->animation != to)
        toEntry = toEntry->next;
    if (!toEntry) {
        toEntry = SK_CALLOC(_skToEntry, 1);
        toEntry->animation = to;
        toEntry->next = fromEntry->toEntries;
        fromEntry->toEntries = toEntry;
    }
    toEntry->duration = duration;
}

void skAnimationStateData_setMixByName(skAnimationStateData* self, const char* fromName, const char* toName,
                                       float duration)
{
    if (!fromName || !toName)
        return;
    skAnimation* from = skSkeletonData_findAnimation(self->skeletonData, fromName);
    skAnimation* to = skSkeletonData_findAnimation(self->skeletonData, toName);
    if (from && to)
        skAnimationStateData_setMix(self, from, to, duration);
}

float skAnimationStateData_getMix(const skAnimationStateData* self, const skAnimation* from, const skAnimation* to)
{
    for (const _skFromEntry* fromEntry = self->entries; fromEntry; fromEntry = fromEntry->next) {
        if (fromEntry->animation != from)
            continue;
        for (const _skToEntry* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next) {
            if (toEntry->animation == to)
                return toEntry->duration;
        }
    }
    return self->defaultMix;
}

// Entries ---------------------------------------------------------------------------------------

void _spTrackEntry_dispose(skTrackEntry* entry)
{
    SK_FREE(entry);
}

skTrackEntry* _spAnimationState_createTrackEntry(skAnimationState* state)
{
    skTrackEntry* entry = SK_CALLOC(skTrackEntry, 1);
    entry->state = state;
    entry->lastTime = -1;
    entry->timeScale = 1;
    entry->mix = 1;
    return entry;
}

void _spAnimationState_disposeTrackEntry(skTrackEntry* entry)
{
    if (entry->previous)
        entry->state->disposeTrackEntry(entry->previous);
    _spTrackEntry_dispose(entry);
}

namespace {

constexpr int32_t kInitialEventsCapacity = SK_MAX_FIRED_EVENTS;

/// While the state is busy the entry may still be in use up the call stack: it waits.
void disposeEntry(skAnimationState* state, skTrackEntry* entry)
{
    if (!entry)
        return;
    if (state->_busy > 0) {
        entry->_pendingNext = state->_pendingDisposal;
        state->_pendingDisposal = entry;
        return;
    }
    state->disposeTrackEntry(entry);
}

void disposeQueue(skAnimationState* state, skTrackEntry* entry)
{
    while (entry) {
        skTrackEntry* next = entry->next;
        disposeEntry(state, entry);
        entry = next;
    }
}

/// Marks the state busy for the scope; the last one out disposes what waited.
class BusyScope {
public:
    explicit BusyScope(skAnimationState* state) : m_state(state) { ++m_state->_busy; }
    ~BusyScope()
    {
        if (--m_state->_busy > 0)
            return;
        while (skTrackEntry* entry = m_state->_pendingDisposal) {
            m_state->_pendingDisposal = entry->_pendingNext;
            m_state->disposeTrackEntry(entry);
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    skAnimationState* m_state;
};

void notify(skAnimationState* state, skTrackEntry* entry, int32_t trackIndex, skEventType type, skEvent* event,
            int32_t loopCount)
{
    if (entry && entry->listener)
        entry->listener(state, trackIndex, type, event, loopCount);
}

void notifyState(skAnimationState* state, int32_t trackIndex, skEventType type, skEvent* event, int32_t loopCount)
{
    if (state->listener)
        state->listener(state, trackIndex, type, event, loopCount);
}

skTrackEntry* current(const skAnimationState* state, int32_t trackIndex)
{
    return trackIndex >= 0 && trackIndex < state->tracksCount ? state->tracks[trackIndex] : nullptr;
}

/// The current entry unless its end is being reported, in which case the track counts as empty.
skTrackEntry* liveCurrent(const skAnimationState* state, int32_t trackIndex)
{
    skTrackEntry* entry = current(state, trackIndex);
    return entry && !entry->_ending ? entry : nullptr;
}

/// Reports the end of the track's current entry while it is still current, so an end listener
/// can read what ends, then empties the track. Returns false when the listener left another
/// entry on the track.
bool reportEnd(skAnimationState* state, int32_t index, skTrackEntry* cur)
{
    cur->_ending = 1;
    notify(state, cur, index, SK_ANIMATION_END, nullptr, 0);
    notifyState(state, index, SK_ANIMATION_END, nullptr, 0);
    cur->_ending = 0;
    if (current(state, index) == cur)
        state->tracks[index] = nullptr;
    return current(state, index) == nullptr;
}

void setCurrent(skAnimationState* state, int32_t index, skTrackEntry* entry)
{
    // An entry whose end is being reported belongs to the call that ends it.
    skTrackEntry* cur = liveCurrent(state, index);
    skTrackEntry* previous = nullptr;
    if (cur) {
        previous = cur->previous;
        cur->previous = nullptr;
        if (!reportEnd(state, index, cur)) {
            // The end listener chose the track's next entry: it stays, the incoming one is dropped.
            disposeEntry(state, previous);
            disposeEntry(state, cur);
            disposeQueue(state, entry);
            return;
        }
        // A listener may have cleared every track, leaving this index beyond the count.
        _spAnimationState_expandToIndex(state, index);

        entry->mixDuration = skAnimationStateData_getMix(state->data, cur->animation, entry->animation);
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            if (previous && cur->mixDuration > 0 && cur->mixTime / cur->mixDuration < 0.5f) {
                entry->previous = previous;
                previous = cur;
            } else {
                entry->previous = cur;
            }
        } else {
            disposeEntry(state, previous);
            previous = cur;
        }
        disposeEntry(state, previous);
    }

    state->tracks[index] = entry;
    notify(state, entry, index, SK_ANIMATION_START, nullptr, 0);
    if (state->tracks[index] != entry)
        return;
    notifyState(state, index, SK_ANIMATION_START, nullptr, 0);
}

void ensureEventsCapacity(skAnimationState* state, const skAnimation* animation)
{
    const int32_t needed = skAnimation_countEventFrames(animation);
    if (needed <= state->eventsCapacity)
        return;
    skEvent** grown = SK_CALLOC(skEvent*, needed);
    if (!grown)
        return;
    SK_FREE(state->events);
    state->events = grown;
    state->eventsCapacity = needed;
}

/// Past the float range is infinite.
float toFloat(double value)
{
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(value);
}

/// A step that is not finite, or that would take the clock there, leaves it where it is.
void advance(float& clock, float step)
{
    const float advanced = clock + step;
    if (std::isfinite(advanced))
        clock = advanced;
}

/**
 * A looping clock is only read modulo its length: far from 0 it drops its whole loops, so that a
 * frame's step still moves it (after a huge time scale, or hours of play), keeping its place in
 * the loop and, in `_loopsDropped`, its loop count.
 */
void settleLoopClock(skTrackEntry* entry)
{
    if (!entry->loop || !(entry->endTime > 0) || !(std::fabs(entry->time) >= kLoopClockLimit))
        return;
    const double loops = std::floor(static_cast<double>(entry->time) / entry->endTime);
    const float before = entry->time;
    entry->time = std::fmod(entry->time, entry->endTime);
    entry->lastTime = entry->time;
    entry->_droppedTime += static_cast<double>(before) - static_cast<double>(entry->time);
    if (loops > 0)
        entry->_loopsDropped = saturatedInt(static_cast<double>(entry->_loopsDropped) + loops);
}

/**
 * Run backwards, a one-shot clock holds at its start; a looping one comes back in from its end,
 * taking back first the loops a fold dropped, so that it stays in [0, end).
 */
void settleBackwardClock(skTrackEntry* entry)
{
    if (!(entry->time < 0))
        return;
    if (!entry->loop || !(entry->endTime > 0)) {
        entry->time = 0;
        return;
    }
    const float before = entry->time;
    const float wrapped = std::fmod(entry->time, entry->endTime) + entry->endTime;
    entry->time = wrapped >= entry->endTime ? 0 : wrapped;
    const double added = static_cast<double>(entry->time) - static_cast<double>(before);
    entry->_droppedTime = std::max(0.0, entry->_droppedTime - added);
    entry->_loopsDropped = saturatedInt(std::round(entry->_droppedTime / entry->endTime));
}

/// Moves an entry's clock by one step, noting the way it runs.
void advanceEntry(skTrackEntry* entry, float step)
{
    advance(entry->time, step);
    if (step > 0) {
        entry->_backward = 0;
    } else if (step < 0) {
        entry->_backward = 1;
        settleBackwardClock(entry);
    }
}

float mixAlpha(const skTrackEntry* cur)
{
    return cur->mixDuration > 0 ? cur->mixTime / cur->mixDuration * cur->mix : 1;
}

/**
 * Applies a track's entry (over the pose of the entry it mixes out) from its last time to its
 * time, with the events it passes in `events` when given. Returns the time applied.
 */
float poseTrack(const skTrackEntry* cur, skSkeleton* skeleton, skEvent** events, int32_t* eventsCount,
                int32_t eventsCapacity)
{
    float time = cur->time;
    float lastTime = cur->lastTime;
    // An entry past its end (waiting for a queued one) stays there: limited alike, the two
    // times do not look like a loop wrap, so its keys apply and fire no more.
    if (!cur->loop && time > cur->endTime)
        time = cur->endTime;
    if (!cur->loop && lastTime > cur->endTime)
        lastTime = cur->endTime;
    const skPlayDirection direction = cur->_backward ? SK_PLAY_BACKWARD : SK_PLAY_FORWARD;

    float alpha = cur->mix;
    if (const skTrackEntry* previous = cur->previous) {
        float previousTime = previous->time;
        if (!previous->loop && previousTime > previous->endTime)
            previousTime = previous->endTime;
        if (previous->animation)
            skAnimation_apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr,
                              nullptr);
        alpha = std::min(mixAlpha(cur), 1.0f);
    }
    skAnimation_mixEvents(cur->animation, skeleton, lastTime, time, cur->loop, events, eventsCount, eventsCapacity,
                          alpha, direction);
    return time;
}

bool allowedTrack(int32_t trackIndex, const char* caller)
{
    if (trackIndex < 0)
        return false;
    if (trackIndex >= maxTracks()) {
        ::mica::log("skeleton: %s: track %d is past the %d tracks allowed (setting \"%s\")", caller,
                    static_cast<int>(trackIndex), maxTracks(), kMaxTracksSetting);
        return false;
    }
    return true;
}

skTrackEntry* createEntry(skAnimationState* state, skAnimation* animation, int32_t loop)
{
    skTrackEntry* entry = state->createTrackEntry(state);
    entry->animation = animation;
    entry->loop = loop;
    entry->endTime = animation ? animation->duration : 0;
    return entry;
}

} // namespace

// State -----------------------------------------------------------------------------------------

int maxTracks() { return std::max(1, Settings::getInstance()->getInt(kMaxTracksSetting, kDefaultMaxTracks)); }

skAnimationState* skAnimationState_create(skAnimationStateData* data)
{
    skAnimationState* self = SK_CALLOC(skAnimationState, 1);
    self->data = data;
    self->timeScale = 1;
    self->events = SK_CALLOC(skEvent*, kInitialEventsCapacity);
    self->eventsCapacity = kInitialEventsCapacity;
    self->createTrackEntry = _spAnimationState_createTrackEntry;
    self->disposeTrackEntry = _spAnimationState_disposeTrackEntry;
    return self;
}

void skAnimationState_dispose(skAnimationState* self)
{
    if (!self)
        return;
    SK_FREE(self->events);
    self->_busy = 0;
    for (int32_t i = 0; i < self->tracksCount; ++i) {
        skTrackEntry* entry = self->tracks[i];
        self->tracks[i] = nullptr;
        disposeQueue(self, entry);
    }
    while (skTrackEntry* entry = self->_pendingDisposal) {
        self->_pendingDisposal = entry->_pendingNext;
        self->disposeTrackEntry(entry);
    }
    SK_FREE(self->tracks);
    SK_FREE(self);
}

skTrackEntry* _spAnimationState_expandToIndex(skAnimationState* self, int32_t index)
{
    if (index < self->tracksCount)
        return self->tracks[index];
    if (index >= self->_tracksCapacity) {
        skTrackEntry** grown = SK_CALLOC(skTrackEntry*, static_cast<std::size_t>(index) + 1);
        if (self->tracksCount > 0)
            std::memcpy(grown, self->tracks, sizeof(skTrackEntry*) * static_cast<std::size_t>(self->tracksCount));
        SK_FREE(self->tracks);
        self->tracks = grown;
        self->_tracksCapacity = index + 1;
    } else {
        for (int32_t i = self->tracksCount; i <= index; ++i)
            self->tracks[i] = nullptr;
    }
    self->tracksCount = index + 1;
    return nullptr;
}

void skAnimationState_update(skAnimationState* self, float delta)
{
    BusyScope busy(self);
    delta *= self->timeScale;
    // Listeners may grow or clear the tracks: the count is read anew each time.
    for (int32_t i = 0; i < self->tracksCount; ++i) {
        skTrackEntry* cur = self->tracks[i];
        if (!cur)
            continue;
        advanceEntry(cur, delta * cur->timeScale);
        if (cur->previous) {
            const float previousDelta = delta * cur->previous->timeScale;
            advanceEntry(cur->previous, previousDelta);
            // The mix runs by the state's own step, whatever the outgoing entry's scale: a track
            // played backwards, slowed or frozen for a hit-stop still hands over to the next one
            // after the mix duration.
            const float mixStep = delta;
            // An infinitely fast clock ends the mix at once rather than never.
            if (mixStep == INFINITY)
                cur->mixTime = std::max(cur->mixTime, cur->mixDuration);
            else
                advance(cur->mixTime, mixStep);
            // Rewound, the mix runs back to the outgoing pose and holds there: a weight below 0
            // would push every bone away from both poses, further each frame.
            cur->mixTime = std::max(cur->mixTime, 0.0f);
        }
        if (cur->next) {
            skTrackEntry* next = cur->next;
            // The time a looping clock's fold dropped still counts toward the delay.
            const double waited = static_cast<double>(cur->lastTime) + cur->_droppedTime - next->delay;
            next->time = toFloat(waited);
            if (waited >= 0) {
                // Started by an infinitely negative delay: no loop position to keep.
                if (!std::isfinite(next->time))
                    next->time = 0;
                cur->next = nullptr;
                setCurrent(self, i, next);
            }
        } else if (!cur->loop && cur->lastTime >= cur->endTime) {
            skAnimationState_clearTrack(self, i);
        }
    }
}

void skAnimationState_apply(skAnimationState* self, skSkeleton* skeleton)
{
    // Called from a listener, the shared buffer is still being delivered from further up: use a local one.
    const bool nested = self->_busy > 0;
    BusyScope busy(self);
    std::vector<skEvent*> nestedEvents;
    for (int32_t i = 0; i < self->tracksCount; ++i) {
        skTrackEntry* cur = self->tracks[i];
        if (!cur || !cur->animation)
            continue;
        skEvent** events;
        int32_t eventsCapacity;
        if (nested) {
            nestedEvents.assign(static_cast<std::size_t>(skAnimation_countEventFrames(cur->animation)) + 1, nullptr);
            events = nestedEvents.data();
            eventsCapacity = static_cast<int32_t>(nestedEvents.size());
        } else {
            ensureEventsCapacity(self, cur->animation);
            events = self->events;
            eventsCapacity = self->eventsCapacity;
        }
        int32_t eventsCount = 0;
        const float time = poseTrack(cur, skeleton, events, &eventsCount, eventsCapacity);
        const skPlayDirection direction = cur->_backward ? SK_PLAY_BACKWARD : SK_PLAY_FORWARD;
        if (skTrackEntry* previous = cur->previous; previous && mixAlpha(cur) >= 1) {
            cur->previous = nullptr;
            disposeEntry(self, previous);
        }

        bool left = false;
        for (int32_t e = 0; e < eventsCount && !left; ++e) {
            skEvent* event = events[e];
            notify(self, cur, i, SK_ANIMATION_EVENT, event, 0);
            if (current(self, i) != cur) {
                left = true;
                break;
            }
            notifyState(self, i, SK_ANIMATION_EVENT, event, 0);
            left = current(self, i) != cur;
        }
        if (left)
            continue;

        // Only a clock running forwards reaches its end.
        bool complete;
        if (direction == SK_PLAY_BACKWARD)
            complete = false;
        else if (cur->loop)
            complete = cur->endTime != 0 && std::fmod(cur->lastTime, cur->endTime) > std::fmod(time, cur->endTime);
        else
            complete = cur->lastTime < cur->endTime && time >= cur->endTime;
        if (complete) {
            const double loops = cur->endTime != 0 ? std::floor(static_cast<double>(time) / cur->endTime) : 0;
            const int32_t loopCount = !(loops > 0) ? 0 : saturatedInt(loops + cur->_loopsDropped);
            notify(self, cur, i, SK_ANIMATION_COMPLETE, nullptr, loopCount);
            if (current(self, i) != cur)
                continue;
            notifyState(self, i, SK_ANIMATION_COMPLETE, nullptr, loopCount);
            if (current(self, i) != cur)
                continue;
        }
        cur->lastTime = cur->time;
        settleLoopClock(cur);
    }
}

void skAnimationState_pose(const skAnimationState* self, skSkeleton* skeleton)
{
    for (int32_t i = 0; i < self->tracksCount; ++i) {
        const skTrackEntry* cur = self->tracks[i];
        if (cur && cur->animation)
            poseTrack(cur, skeleton, nullptr, nullptr, 0);
    }
}

void skAnimationState_clearTracks(skAnimationState* self)
{
    BusyScope busy(self);
    for (int32_t i = 0; i < self->tracksCount; ++i)
        skAnimationState_clearTrack(self, i);
    // Entries that end listeners set meanwhile stay reachable.
    while (self->tracksCount > 0 && !self->tracks[self->tracksCount - 1])
        --self->tracksCount;
}

void skAnimationState_clearTrack(skAnimationState* self, int32_t trackIndex)
{
    skTrackEntry* cur = liveCurrent(self, trackIndex);
    if (!cur)
        return;
    BusyScope busy(self);
    // An entry the end listener sets here stays; the ended one goes with its queue.
    reportEnd(self, trackIndex, cur);
    disposeQueue(self, cur);
}

skTrackEntry* skAnimationState_setAnimation(skAnimationState* self, int32_t trackIndex, skAnimation* animation,
                                            int32_t loop)
{
    if (!animation || !allowedTrack(trackIndex, "setAnimation"))
        return nullptr;
    BusyScope busy(self);
    _spAnimationState_expandToIndex(self, trackIndex);
    skTrackEntry* cur = liveCurrent(self, trackIndex);
    if (cur) {
        disposeQueue(self, cur->next);
        cur->next = nullptr;
    }
    skTrackEntry* entry = createEntry(self, animation, loop);
    setCurrent(self, trackIndex, entry);
    // Null when a listener has since cleared the track; the entry made here may then be gone.
    return current(self, trackIndex);
}

skTrackEntry* skAnimationState_addAnimation(skAnimationState* self, int32_t trackIndex, skAnimation* animation,
                                            int32_t loop, float delay)
{
    if (!animation || !allowedTrack(trackIndex, "addAnimation"))
        return nullptr;
    BusyScope busy(self);
    skTrackEntry* entry = createEntry(self, animation, loop);
    _spAnimationState_expandToIndex(self, trackIndex);
    skTrackEntry* last = liveCurrent(self, trackIndex);
    if (last) {
        while (last->next)
            last = last->next;
        last->next = entry;
    } else {
        self->tracks[trackIndex] = entry;
    }
    // Not a number reads as no delay, and so does a mix duration that is not one.
    if (std::isnan(delay))
        delay = 0;
    if (delay <= 0) {
        if (last) {
            const float mix = skAnimationStateData_getMix(self->data, last->animation, animation);
            delay += last->endTime - (std::isnan(mix) ? 0 : mix);
        } else {
            delay = 0;
        }
    }
    entry->delay = delay;
    return entry;
}

skTrackEntry* skAnimationState_getCurrent(const skAnimationState* self, int32_t trackIndex)
{
    return current(self, trackIndex);
}

} // namespace skeleton
} // namespace mica
