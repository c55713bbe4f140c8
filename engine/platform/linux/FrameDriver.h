#pragma once

#include <chrono>
#include <cstdint>

namespace mica {

/**
 * @brief Stands in for the display link: a 60 Hz refresh that runs the Director's main loop on
 * every n-th refresh, n being the frame interval (the animation interval × 60, truncated; at
 * least 1).
 *
 * Nothing fires until the main loop is started. In manual mode (the default, for tests) each
 * `tick` is one refresh at once; in real-time mode `tick` first waits for the refresh's moment on
 * the steady clock, as the host's loop needs. Each frame makes the Director's GL view current,
 * then calls `Director::mainLoop`. Main thread only.
 */
class FrameDriver {
public:
    static constexpr int kRefreshRate = 60;

    static FrameDriver* getInstance();
    /// Stops the main loop and deletes the driver; safe from inside a frame (the Director's purge
    /// ends the view, which destroys the driver that is running it).
    static void destroyInstance();

    void startMainLoop();
    void stopMainLoop();
    bool isMainLoopRunning() const { return m_running; }

    /// Frame interval = int(seconds × 60) refreshes, then the main loop starts afresh.
    void setAnimationInterval(double seconds);
    int getInterval() const { return m_interval; }
    void setInterval(int interval);

    void setRealTime(bool realTime) { m_realTime = realTime; }
    bool isRealTime() const { return m_realTime; }

    /// One display refresh; true when it ran a frame.
    bool tick();
    /// Frames run since the driver was created.
    uint64_t getFrameCount() const { return m_frameCount; }

private:
    FrameDriver() = default;
    void waitForRefresh();
    void doCaller();

    int m_interval{1};
    bool m_running{false};
    bool m_realTime{false};
    int m_refreshesSinceFrame{0};
    uint64_t m_frameCount{0};
    int m_tickDepth{0};
    bool m_destroyRequested{false};
    std::chrono::steady_clock::time_point m_nextRefresh{};
};

} // namespace mica
