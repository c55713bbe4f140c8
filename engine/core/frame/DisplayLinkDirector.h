#pragma once

#include "core/frame/Director.h"

namespace mica {

/**
 * @brief The Director driven by the display refresh (the frame driver): it owns the stopped flag
 * that decides whether a main-loop pass draws.
 */
class DisplayLinkDirector : public Director {
public:
    /// Remembers the time, clears the stopped flag, passes the animation interval to the
    /// application object (which restarts the frame driver) and makes the next frame's delta zero.
    void startAnimation() override;
    /// Frames are skipped from now on; the frame driver keeps firing.
    void stopAnimation() override;
    void setAnimationInterval(double interval) override;
    void mainLoop() override;

    bool isAnimationStopped() const { return m_invalid; }

protected:
    friend class Director;
    DisplayLinkDirector() = default;

private:
    bool m_invalid{false};
};

} // namespace mica
