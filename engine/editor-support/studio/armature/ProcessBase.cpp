#include "editor-support/studio/armature/ProcessBase.h"

#include <climits>
#include <cmath>

namespace studio {

void ProcessBase::play(int durationTo, int /*durationTween*/, int /*loop*/, int tweenEasing)
{
    m_complete = false;
    m_paused = false;
    m_playing = true;
    m_framePosition = 0;
    m_passFrames = durationTo;
    m_tweenEasing = tweenEasing;
}

void ProcessBase::pause()
{
    m_paused = true;
    m_playing = false;
}

void ProcessBase::resume()
{
    m_paused = false;
    m_playing = true;
}

void ProcessBase::stop()
{
    m_complete = true;
    m_playing = false;
}

void ProcessBase::update(float dt)
{
    // A frame longer than a second (a stall, a debugger) is dropped whole.
    if (m_complete || m_paused || m_rawDuration < 1 || dt > 1.0f)
        return;
    if (m_passFrames <= 0) {
        m_currentPercent = 1.0f;
        m_framePosition = 0;
    } else {
        // A scale (the game's times a movement's) past the float range moves to no frame at all.
        // (A non-finite advance makes a non-finite sum: one test covers both.)
        const float position = m_framePosition + m_processScale * (dt / m_frameInterval);
        if (!std::isfinite(position))
            return;
        m_framePosition = position;
        m_currentPercent = m_framePosition / static_cast<float>(m_passFrames);
        m_framePosition = std::fmod(m_framePosition, static_cast<float>(m_passFrames));
    }
    updateHandler();
}

void ProcessBase::gotoFrame(int frameIndex)
{
    // A jump ends any transition.
    if (m_loopMode == kLoopTransitionOnce)
        m_loopMode = kLoopFinalPass;
    else if (m_loopMode == kLoopTransitionLoop)
        m_loopMode = kLoopLooping;
    m_currentFrameIndex = frameIndex;
    m_passFrames = m_durationTween;
}

int ProcessBase::getCurrentFrameIndex()
{
    // In float: durations come from files, and a product past the int range is held at its edge.
    const float index = m_currentPercent * (static_cast<float>(m_rawDuration) - 1);
    if (!(index > -2147483520.0f))
        m_currentFrameIndex = index != index ? 0 : INT_MIN;
    else if (!(index < 2147483520.0f))
        m_currentFrameIndex = INT_MAX;
    else
        m_currentFrameIndex = static_cast<int>(index);
    return m_currentFrameIndex;
}

} // namespace studio
