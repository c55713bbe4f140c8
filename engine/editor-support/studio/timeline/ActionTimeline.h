#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "actions/Action.h"
#include "core/base/Vector.h"
#include "editor-support/studio/timeline/Timeline.h"

namespace mica {
class Node;
}

namespace studio::timeline {

/// Calls `callback` for `parent` and then, depth first in list order, for every descendant.
void foreachNodeDescendant(mica::Node* parent, const std::function<void(mica::Node*)>& callback);

/**
 * @brief Plays editor timelines on a loaded node tree.
 *
 * When run on a node it binds each timeline to the node of the tree whose `ActionTimelineData`
 * user object carries the timeline's action tag; each step turns the elapsed time into a frame
 * index (60 frames per second of play, times the speed) between a start and an end frame, once or
 * looping. Never done: it stays with its target until stopped. Callbacks run inside `step`,
 * `gotoFrame` and `stepToFrame`; whatever runs them keeps the action and its target alive until it
 * returns. An event key fires only when a play passes it inside the section played
 * (`isInSection`): a key outside start..end, such as the one in force at a section's first frame,
 * shows its values there but fires nothing. A jump (`gotoFrameAndPlay`, `gotoFrameAndPause`, `setCurrentFrame`, `gotoFrame`) fires
 * no key between the old and the new frame; the key of the section it lands on may fire. Made
 * from a frame-event callback, it moves the timelines at once, the key it lands on runs once that
 * callback has returned (each key at most once in one call), and the step or jump that called it
 * does not go on over it. A jump or a pause made from the last-frame callback stands: the play
 * neither restarts nor stops over it. A step ends (or restarts) the play when it reaches a frame
 * past the end frame; it plays up to the end frame and no further, so no key or pose past the end
 * frame shows. What plays after the end (the next lap, or a play started by the last-frame
 * callback or later), and every `gotoFrameAndPlay`, is a new pass: the key on its first frame
 * fires when it lies in the section played. A pause or seek onto the frame the play ended on
 * starts none, nor does a play started from the frame a pause holds (a hit-stop let go).
 */
class ActionTimeline : public mica::Action {
public:
    using FrameEventCallFunc = std::function<void(Frame*)>;
    using LastFrameCallFunc = std::function<void()>;

    static ActionTimeline* create();
    ActionTimeline() = default;
    ~ActionTimeline() override;

    ActionTimeline* clone() const override;
    mica::Action* reverse() const override { return nullptr; }
    bool isDone() const override { return false; }
    void startWithTarget(mica::Node* target) override;
    void step(float delta) override;

    virtual bool init() { return true; }
    virtual void gotoFrameAndPlay(int startIndex);
    virtual void gotoFrameAndPlay(int startIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
    virtual void gotoFrameAndPlay(int startIndex, int endIndex, int currentFrameIndex, bool loop);
    virtual void gotoFrameAndPause(int startIndex);
    virtual void pause() { m_playing = false; }
    virtual void resume() { m_playing = true; }
    virtual bool isPlaying() const { return m_playing; }
    virtual void setTimeSpeed(float speed) { m_timeSpeed = speed; }
    virtual float getTimeSpeed() const { return m_timeSpeed; }
    virtual void setDuration(int duration) { m_duration = duration; }
    virtual int getDuration() const { return m_duration; }
    virtual int getStartFrame() const { return m_startFrame; }
    virtual int getEndFrame() const { return m_endFrame; }
    /// Whether a key at `frameIndex` lies in the section played, start..end (the start frame
    /// alone for a range given backwards, where the play head stays). Before the first
    /// `gotoFrameAndPlay` or `gotoFrameAndPause` no section is set, and every frame lies in it.
    bool isInSection(int64_t frameIndex) const;
    /// Ignored outside the start and end frames. A jump: while playing on a node the frame shows
    /// at once, otherwise with the next step.
    virtual void setCurrentFrame(int frameIndex);
    virtual int getCurrentFrame() const { return m_currentFrame; }
    virtual void addTimeline(Timeline* timeline);
    virtual void removeTimeline(Timeline* timeline);
    virtual const mica::Vector<Timeline*>& getTimelines() const { return m_timelineList; }
    /// Random access; nothing while the action has no target.
    virtual void gotoFrame(int frameIndex);
    virtual void stepToFrame(int frameIndex);
    virtual void emitFrameEvent(Frame* frame);

    void setFrameEventCallFunc(FrameEventCallFunc callback) { m_frameEventListener = std::move(callback); }
    void clearFrameEventCallFunc() { m_frameEventListener = nullptr; }
    void setLastFrameCallFunc(LastFrameCallFunc callback) { m_lastFrameListener = std::move(callback); }
    void clearLastFrameCallFunc() { m_lastFrameListener = nullptr; }

    double getTime() const { return m_time; }

protected:
    std::map<int, mica::Vector<Timeline*>> m_timelineMap;
    mica::Vector<Timeline*> m_timelineList;
    int m_duration{0};
    double m_time{0};
    float m_timeSpeed{1};
    /// The play time of a frame: the single-precision product, but in double past 2^24 frames,
    /// where frames would share their times and a long timeline end before its last frames.
    double frameTime(int frame) const
    {
        constexpr int kExact = 1 << 24;
        if (frame > -kExact && frame < kExact)
            return static_cast<double>(static_cast<float>(frame) * m_frameInternal);
        return static_cast<double>(frame) * static_cast<double>(m_frameInternal);
    }

    /// Puts the play head on `frame`: the time and the frame clock.
    void placeAt(int frame);
    /// A pause or seek onto the frame shown starts no new pass.
    void holdIfShown(int frame);

    float m_frameInternal{1.0f / 60.0f};
    /// The play head in frames. Steps add their time in frames to it, so every start frame counts
    /// whole frames alike: the time in seconds divides back to a frame only up to its rounding.
    double m_frameClock{0};
    /// Counts the jumps of the play head; a walk that sees it change after a callback stops.
    unsigned int m_jumpCount{0};
    /// Set while the frame-event callback runs.
    bool m_inFrameEvent{false};
    /// The keys a jump made inside the frame-event callback landed on, called after it returns.
    mica::Vector<Frame*> m_pendingEvents;
    /// A jump the timelines have not been moved to yet (no target, or not playing): the next step
    /// moves them as a jump.
    bool m_jumpUnshown{false};
    /// Set by the first play or pause: until then no section bounds which keys fire.
    bool m_sectionSet{false};
    bool m_playing{false};
    int m_currentFrame{0};
    int m_startFrame{0};
    int m_endFrame{0};
    bool m_loop{false};
    FrameEventCallFunc m_frameEventListener;
    LastFrameCallFunc m_lastFrameListener;
};

} // namespace studio::timeline
