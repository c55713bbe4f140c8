#pragma once

#include <cstdint>

/**
 * @file
 * @brief Animations playing on numbered tracks, queued one after another and mixed into each
 * other, with start, end, complete and event notifications.
 *
 * Entries replaced, cleared or mixed out while the state is busy (inside update, apply or a call
 * that notifies) are disposed when that outermost call returns, so listeners may change any track,
 * including the one they are notified for.
 */

namespace mica {
namespace skeleton {

struct skAnimation;
struct skEvent;
struct skSkeleton;
struct skSkeletonData;

struct _skToEntry {
    skAnimation* animation;
    float duration;
    _skToEntry* next;
};

struct _skFromEntry {
    skAnimation* animation;
    _skToEntry* toEntries;
    _skFromEntry* next;
};

struct skAnimationStateData {
    skSkeletonData* skeletonData;
    float defaultMix;
    _skFromEntry* entries;
};

skAnimationStateData* skAnimationStateData_create(skSkeletonData* skeletonData);
void skAnimationStateData_dispose(skAnimationStateData* data);
void skAnimationStateData_setMix(skAnimationStateData* data, skAnimation* from, skAnimation* to, float duration);
/// Nothing happens when either name is missing from the skeleton data.
void skAnimationStateData_setMixByName(skAnimationStateData* data, const char* fromName, const char* toName,
                                       float duration);
float skAnimationStateData_getMix(const skAnimationStateData* data, const skAnimation* from, const skAnimation* to);

enum skEventType {
    SK_ANIMATION_START = 0,
    SK_ANIMATION_END = 1,
    SK_ANIMATION_COMPLETE = 2,
    SK_ANIMATION_EVENT = 3,
};

struct skAnimationState;
/// `event` is set for SK_ANIMATION_EVENT only, `loopCount` for SK_ANIMATION_COMPLETE only.
using skAnimationStateListener = void (*)(skAnimationState* state, int32_t trackIndex, skEventType type,
                                          skEvent* event, int32_t loopCount);

struct skTrackEntry {
    skAnimationState* state;
    skTrackEntry* next;
    skTrackEntry* previous;
    skAnimation* animation;
    int32_t loop;
    float delay, time, lastTime, endTime, timeScale;
    skAnimationStateListener listener;
    float mixTime, mixDuration, mix;
    void* listenerRecord;
    /// Links entries waiting to be disposed when the state is no longer busy.
    skTrackEntry* _pendingNext;
    /// Set while the entry's end is being reported: it is still current, but calls made from the
    /// end listener treat its track as empty.
    int32_t _ending;
    /// Whole loops a looping clock has dropped (see kLoopClockLimit), counted in complete's loop count.
    int32_t _loopsDropped;
    /// Set while the clock runs backwards (its last step was negative).
    int32_t _backward;
    /// Seconds a looping clock has dropped with its whole loops: the queue waits on the clock plus these.
    double _droppedTime;
};

/// Seconds from 0 past which a looping entry's clock drops its whole loops.
constexpr float kLoopClockLimit = 4096;

struct skAnimationState {
    skAnimationStateData* data;
    float timeScale;
    skAnimationStateListener listener;
    int32_t tracksCount;
    skTrackEntry** tracks;
    void* owner;
    /// Fired events of one track during one apply; grows to hold every event an animation can fire.
    skEvent** events;
    int32_t eventsCapacity;
    skTrackEntry* (*createTrackEntry)(skAnimationState* state);
    void (*disposeTrackEntry)(skTrackEntry* entry);
    /// Allocated track slots (tracksCount may be lower after clearTracks).
    int32_t _tracksCapacity;
    /// Nesting of calls in progress; disposal waits until it returns to 0.
    int32_t _busy;
    skTrackEntry* _pendingDisposal;
};

skAnimationState* skAnimationState_create(skAnimationStateData* data);
/// Disposes every entry without notifying anyone.
void skAnimationState_dispose(skAnimationState* state);
void skAnimationState_update(skAnimationState* state, float delta);
void skAnimationState_apply(skAnimationState* state, skSkeleton* skeleton);
/// Poses the skeleton as apply would, without firing anything or moving any clock or entry.
void skAnimationState_pose(const skAnimationState* state, skSkeleton* skeleton);
void skAnimationState_clearTracks(skAnimationState* state);
/// Does nothing for a negative index, one beyond the tracks or an empty track.
void skAnimationState_clearTrack(skAnimationState* state, int32_t trackIndex);
/// Tracks one animation state may have (the setting "skeleton.max_tracks", default 1,000).
constexpr int kDefaultMaxTracks = 1000;
constexpr const char* kMaxTracksSetting = "skeleton.max_tracks";
int maxTracks();

/**
 * @brief Replaces the track's current entry (mixing from it) and drops its queue; null for a
 * negative index. When the end listener of the replaced entry sets a new entry on the same track,
 * that entry stays current and is returned, and the one made here is dropped.
 */
skTrackEntry* skAnimationState_setAnimation(skAnimationState* state, int32_t trackIndex, skAnimation* animation,
                                            int32_t loop);
/// Queues an entry after the track's last one (current at once on an empty track); null for a negative index.
/// Both refuse, with a log line, a track index of `maxTracks()` or more: the tracks up to it are
/// allocated and walked every frame.
skTrackEntry* skAnimationState_addAnimation(skAnimationState* state, int32_t trackIndex, skAnimation* animation,
                                            int32_t loop, float delay);
/// Null for an index outside the tracks or an empty track.
skTrackEntry* skAnimationState_getCurrent(const skAnimationState* state, int32_t trackIndex);

skTrackEntry* _spAnimationState_createTrackEntry(skAnimationState* state);
void _spAnimationState_disposeTrackEntry(skTrackEntry* entry);
void _spTrackEntry_dispose(skTrackEntry* entry);
skTrackEntry* _spAnimationState_expandToIndex(skAnimationState* state, int32_t index);

} // namespace skeleton
} // namespace mica
