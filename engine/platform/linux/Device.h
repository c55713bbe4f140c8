#pragma once

#include <string>

#include "platform/linux/Screen.h"

namespace mica {

/**
 * @brief Platform services the engine needs from the device: screen DPI, the accelerometer
 * (delivered as acceleration events), keeping the screen awake and a persistent device id.
 * Main thread only.
 */
class Device {
public:
    /// Integer part of scale x base (132 tablet, 163 phone, 160 other); computed once per process.
    static int getDPI();
    /// The DPI formula itself, for a given scale and idiom.
    static int computeDPI(float scale, DeviceIdiom idiom);

    static void setAccelerometerEnabled(bool enabled);
    static void setAccelerometerInterval(float seconds);

    /// True disables the screen saver of a windowed host; headless it is only remembered.
    static void setKeepScreenOn(bool keepOn);
    static bool isKeepScreenOn();

    /**
     * @brief A random UUID made on first use and stored in the writable folder (file
     * ".device_id"), so it stays the same from launch to launch. Empty when no writable folder
     * can be had.
     */
    static std::string getOpenUDID();

    /// Reads the id stored at path, or makes a new one and stores it there (mode 0600). A file that
    /// does not hold a well-formed id is replaced. Empty (and one log line) when it cannot be stored.
    static std::string loadOrCreateIdentifier(const std::string& path);
    static bool isWellFormedIdentifier(const std::string& id);
};

} // namespace mica
