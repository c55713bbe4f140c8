#pragma once

#include <chrono>

namespace mica {

/**
 * @brief The clock every engine part reads time from. Normally the steady clock; tests switch it
 * to manual time and move it by hand so that timers and frame deltas are exact.
 */
class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    static time_point now();
    /// Seconds since an arbitrary fixed origin, as a double.
    static double seconds();

    /// Test seam: while manual, now() returns the manual time, which only advance/setTime move.
    static void setManual(bool manual);
    static bool isManual();
    static void setTime(time_point t);
    static void advance(duration d);
    static void advanceSeconds(double s);
};

} // namespace mica
