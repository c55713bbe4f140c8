#pragma once

#include <functional>
#include <string>

#include "editor-support/skeleton/AnimationState.h"
#include "editor-support/skeleton/SkeletonRenderer.h"

namespace mica {
namespace skeleton {

using StartListener = std::function<void(int trackIndex)>;
using EndListener = std::function<void(int trackIndex)>;
using CompleteListener = std::function<void(int trackIndex, int loopCount)>;
using EventListener = std::function<void(int trackIndex, skEvent* event)>;

/// The per-entry callbacks an entry's `listenerRecord` holds (freed with the entry).
struct _TrackEntryListeners {
    StartListener startListener;
    EndListener endListener;
    CompleteListener completeListener;
    EventListener eventListener;
};

/**
 * @brief A skeleton node that plays animations on tracks: every frame it advances and applies its
 * animation state, updates the world transforms and forwards start, end, complete and event
 * notifications to its listeners. The node keeps itself alive while it notifies, so a listener
 * may remove it from the scene.
 */
class SkeletonAnimation : public SkeletonRenderer {
public:
    static SkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                             float scale = 1);

    SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 1);
    ~SkeletonAnimation() override;

    void update(float delta) override;

    void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
    /// Null (with a log line) for an unknown animation or a negative track.
    skTrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    skTrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
    void clearTracks();
    void clearTrack(int trackIndex = 0);

    void setStartListener(const StartListener& listener) { m_startListener = listener; }
    void setEndListener(const EndListener& listener) { m_endListener = listener; }
    void setCompleteListener(const CompleteListener& listener) { m_completeListener = listener; }
    void setEventListener(const EventListener& listener) { m_eventListener = listener; }

    /// Null when the files did not load.
    skAnimationState* getState() const { return m_state; }

    virtual void onAnimationStateEvent(int trackIndex, skEventType type, skEvent* event, int loopCount);
    virtual void onTrackEntryEvent(int trackIndex, skEventType type, skEvent* event, int loopCount);

protected:
    skAnimationState* m_state{nullptr};
    bool m_ownsAnimationStateData{true};
    StartListener m_startListener;
    EndListener m_endListener;
    CompleteListener m_completeListener;
    EventListener m_eventListener;

private:
    /// Poses the skeleton at its tracks' clocks and updates its world transforms.
    void pose();
};

} // namespace skeleton
} // namespace mica
