#pragma once

#include "core/base/Ref.h"

namespace studio {

/// Loop modes shared by the armature animation and the tweens.
enum LoopMode {
    kLoopSingleFrame = -4,     ///< the movement has no duration
    kLoopTransitionOnce = -3,  ///< transition into a movement that plays once
    kLoopTransitionLoop = -2,  ///< transition into a looping movement
    kLoopUnset = -1,
    kLoopLooping = 0,
    kLoopInitial = 1,          ///< nothing played yet
    kLoopFinalPass = 2,        ///< the last pass of a once-only movement, or finished
};

/**
 * @brief A frame clock of 1/60 s frames: advances with the frame time and reports the progress
 * through the current pass; `updateHandler` reacts to the end of a pass in the subclasses.
 *
 * Before the first `play` the clock is complete and paused, so `update` does nothing.
 */
class ProcessBase : public mica::Ref {
public:
    ProcessBase() = default;
    ~ProcessBase() override = default;

    virtual void play(int durationTo, int durationTween, int loop, int tweenEasing);
    virtual void pause();
    virtual void resume();
    virtual void stop();
    virtual void update(float dt);
    virtual int getCurrentFrameIndex();
    virtual void setProcessScale(float processScale) { m_processScale = processScale; }
    virtual float getProcessScale() const { return m_processScale; }
    virtual void setIsPause(bool pause) { m_paused = pause; }
    virtual bool isPause() const { return m_paused; }
    virtual void setIsComplete(bool complete) { m_complete = complete; }
    virtual bool isComplete() const { return m_complete; }
    virtual void setIsPlaying(bool playing) { m_playing = playing; }
    virtual bool isPlaying() const { return m_playing; }
    virtual float getCurrentPercent() const { return m_currentPercent; }
    virtual int getRawDuration() const { return m_rawDuration; }
    virtual void gotoFrame(int frameIndex);

protected:
    virtual void updateHandler() {}

    float m_processScale{1.0f};
    bool m_paused{true};
    bool m_complete{true};
    bool m_playing{false};
    float m_currentPercent{0.0f};
    int m_rawDuration{0};
    int m_loopMode{kLoopInitial};
    int m_tweenEasing{0};
    float m_frameInterval{1.0f / 60.0f};
    int m_durationTween{0};
    float m_framePosition{0.0f};
    int m_currentFrameIndex{0};
    int m_passFrames{0};
};

} // namespace studio
