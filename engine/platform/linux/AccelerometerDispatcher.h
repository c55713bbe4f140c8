#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "platform/linux/Screen.h"

namespace mica {

/// One accelerometer reading in g along the device axes, stamped in seconds.
struct AccelerometerSample {
    double x{0};
    double y{0};
    double z{0};
    double timestamp{0};
};

/**
 * @brief Stands in for the motion service: the host (or a test) injects readings from any thread
 * with `injectSample`; while enabled, `update` on the main thread hands the latest reading on at
 * the configured interval, turned into the interface orientation, as an acceleration event
 * through the Director's event dispatcher.
 */
class AccelerometerDispatcher {
public:
    using Sink = std::function<void(const AccelerometerSample&)>;

    static AccelerometerDispatcher* getInstance();
    static void destroyInstance();

    void setAccelerometerEnabled(bool enabled);
    bool isAccelerometerEnabled() const { return m_enabled; }
    void setAccelerometerInterval(float seconds);
    float getAccelerometerInterval() const { return m_interval; }

    /// The sensor's newest reading; safe from any thread.
    void injectSample(const AccelerometerSample& sample);

    /// Main thread, once per pass of the host loop: delivers the newest reading when enabled and
    /// at least one interval has passed since the last delivery (Clock time).
    void update();

    /// Handles one reading as the motion service's callback would: stores it, remaps it by the
    /// interface orientation and dispatches it at once.
    void accelerometer(const AccelerometerSample& sample);

    /// The last reading handled, as stored before the remap.
    const AccelerometerSample& getAcceleration() const { return m_acceleration; }

    /// Where remapped samples go; by default an acceleration event on the Director's dispatcher.
    void setSink(Sink sink) { m_sink = std::move(sink); }

    static AccelerometerSample remap(const AccelerometerSample& sample, InterfaceOrientation orientation);

private:
    AccelerometerDispatcher();

    bool m_enabled{false};
    float m_interval{1.0f / 60.0f};
    double m_lastDelivery{0};
    bool m_delivered{false};
    AccelerometerSample m_acceleration;
    Sink m_sink;

    std::mutex m_pendingMutex;
    std::optional<AccelerometerSample> m_pending;
};

} // namespace mica
