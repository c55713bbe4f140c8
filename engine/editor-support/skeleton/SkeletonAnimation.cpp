/*
 * Connects a skeleton node to an animation state. The constructor builds the state on the loaded
 * skeleton's data and installs two hooks, so that events come back into the node and per-entry
 * listener records are freed with their entries. Each update moves the state's clock, applies the
 * tracks to the bones and slots, then recomputes world transforms; starting or queueing an
 * animation re-poses the skeleton at once, without waiting for the next update. When the files did
 * not load there is no state, and the playback calls do nothing.
 */
#include "editor-support/skeleton/SkeletonAnimation.h"

#include <new>

#include "core/base/Log.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/SkeletonData.h"

namespace mica {
namespace skeleton {

namespace {

// The state knows only a plain function pointer, so its `owner` carries the node. The call is
// virtual, which lets a subclass intercept events before the listeners see them.
void forwardStateEvent(skAnimationState* state, int32_t trackIndex, skEventType type, skEvent* event,
                       int32_t loopCount)
{
    static_cast<SkeletonAnimation*>(state->owner)->onAnimationStateEvent(trackIndex, type, event, loopCount);
}

// The record holds std::function members, which may own captured objects. Freeing raw memory runs
// no destructors, so the destructor is called by hand first, and the record goes before the entry
// that points to it.
void disposeEntryWithRecord(skTrackEntry* entry)
{
    if (auto* record = static_cast<_TrackEntryListeners*>(entry->listenerRecord)) {
        record->~_TrackEntryListeners();
        SK_FREE(record);
        entry->listenerRecord = nullptr;
    }
    _spAnimationState_disposeTrackEntry(entry);
}

/// Holds a reference for the scope: a listener may drop the node's last other one.
class KeepAlive {
public:
    explicit KeepAlive(Ref* object) : m_object(object) { m_object->retain(); }
    // This release may delete the node, so a method holding a KeepAlive must not touch members
    // after its scope ends.
    ~KeepAlive() { m_object->release(); }
    // A copy would release twice for a single retain.
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    Ref* m_object;
};

} // namespace

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonDataFile,
                                                     const std::string& atlasFile, float scale)
{
    // A failed allocation gives null, but files that fail to load still give a node, one whose
    // getState() is null.
    auto* node = new (std::nothrow) SkeletonAnimation(skeletonDataFile, atlasFile, scale);
    if (node)
        node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
    : SkeletonRenderer(skeletonDataFile, atlasFile, scale)
{
    m_ownsAnimationStateData = true;
    // From here on a non-null `m_state` implies a non-null `m_skeleton`; the other methods test
    // only the state and then use both.
    if (!m_skeleton)
        return;
    m_state = skAnimationState_create(skAnimationStateData_create(m_skeleton->data));
    m_state->owner = this;
    m_state->listener = forwardStateEvent;
    m_state->disposeTrackEntry = disposeEntryWithRecord;
}

SkeletonAnimation::~SkeletonAnimation()
{
    if (m_state) {
        // The state data is reached through the state, so it has to be disposed of before the
        // state itself is freed.
        if (m_ownsAnimationStateData)
            skAnimationStateData_dispose(m_state->data);
        skAnimationState_dispose(m_state);
    }
}

void SkeletonAnimation::update(float delta)
{
    if (!m_state)
        return;
    // Listeners can run inside the calls below, which go on using `m_state` and `m_skeleton`
    // afterwards.
    KeepAlive keep(this);
    SkeletonRenderer::update(delta);
    // Only the animation clock is scaled; the base class has already received the raw delta. With
    // a time scale of 2, a delta of 0.25 reaches the base as 0.25 and the tracks as 0.5.
    delta *= m_timeScale;
    skAnimationState_update(m_state, delta);
    skAnimationState_apply(m_state, m_skeleton);
    // Must follow the apply step, since world transforms are derived from the local bone values it
    // writes.
    skSkeleton_updateWorldTransform(m_skeleton);
}

void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration)
{
    if (m_state)
        skAnimationStateData_setMixByName(m_state->data, fromAnimation.c_str(), toAnimation.c_str(), duration);
}

skTrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop)
{
    if (!m_state)
        return nullptr;
    skAnimation* animation = skSkeletonData_findAnimation(m_skeleton->data, name.c_str());
    // An unknown name returns before the state is touched, so whatever the track was playing
    // carries on.
    if (!animation) {
        log("Skeleton: Animation not found: %s", name.c_str());
        return nullptr;
    }
    KeepAlive keep(this);
    skTrackEntry* entry = skAnimationState_setAnimation(m_state, trackIndex, animation, loop);
    pose();
    return entry;
}

skTrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay)
{
    if (!m_state)
        return nullptr;
    skAnimation* animation = skSkeletonData_findAnimation(m_skeleton->data, name.c_str());
    if (!animation) {
        log("Skeleton: Animation not found: %s", name.c_str());
        return nullptr;
    }
    skTrackEntry* entry = skAnimationState_addAnimation(m_state, trackIndex, animation, loop, delay);
    pose();
    return entry;
}

// Unlike update(), this passes no time on to the state. Callers must have checked `m_state` first.
void SkeletonAnimation::pose()
{
    // What is read before the next frame agrees with that frame: the tracks as they stand, in place.
    skAnimationState_pose(m_state, m_skeleton);
    skSkeleton_updateWorldTransform(m_skeleton);
}

void SkeletonAnimation::clearTracks()
{
    if (!m_state)
        return;
    KeepAlive keep(this);
    skAnimationState_clearTracks(m_state);
}

// Only the state changes here: pose() is not called, so the skeleton is not re-posed by this
// method.
void SkeletonAnimation::clearTrack(int trackIndex)
{
    if (!m_state)
        return;
    KeepAlive keep(this);
    skAnimationState_clearTrack(m_state, trackIndex);
}

void SkeletonAnimation::onAnimationStateEvent(int trackIndex, skEventType type, skEvent* event, int loopCount)
{
    switch (type) {
    case SK_ANIMATION_START:
        // Calling an empty std::function throws, so each listener is tested before use.
        if (m_startListener)
            m_startListener(trackIndex);
        break;
    case SK_ANIMATION_END:
        if (m_endListener)
            m_endListener(trackIndex);
        break;
    case SK_ANIMATION_COMPLETE:
        if (m_completeListener)
            m_completeListener(trackIndex, loopCount);
        break;
    case SK_ANIMATION_EVENT:
        if (m_eventListener)
            m_eventListener(trackIndex, event);
        break;
    }
}

void SkeletonAnimation::onTrackEntryEvent(int trackIndex, skEventType type, skEvent* event, int loopCount)
{
    if (!m_state)
        return;
    // The record is taken from the track's current entry at the time of the call, so an entry
    // still queued on that track is not the one notified.
    skTrackEntry* entry = skAnimationState_getCurrent(m_state, trackIndex);
    if (!entry || !entry->listenerRecord)
        return;
    auto* record = static_cast<_TrackEntryListeners*>(entry->listenerRecord);
    switch (type) {
    case SK_ANIMATION_START:
        if (record->startListener)
            record->startListener(trackIndex);
        break;
    case SK_ANIMATION_END:
        if (record->endListener)
            record->endListener(trackIndex);
        break;
    case SK_ANIMATION_COMPLETE:
        if (record->completeListener)
            record->completeListener(trackIndex, loopCount);
        break;
    case SK_ANIMATION_EVENT:
        if (record->eventListener)
            record->eventListener(trackIndex, event);
        break;
    }
}

} // namespace skeleton
} // namespace mica
