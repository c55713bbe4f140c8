#pragma once

namespace mica {

/// Interface orientations, numbered as the platform's status bar reports them.
enum class InterfaceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

/// Device user-interface idiom; it picks the DPI base and the target platform code.
enum class DeviceIdiom { Phone, Tablet, Other };

/**
 * @brief What the host knows of the screen it stands in for: its scale factor and idiom come from
 * the settings "device.scale" (points to pixels, default 1) and "device.idiom" ("phone" by
 * default, "tablet", or anything else for another idiom); the interface orientation is set by the
 * host from the landscape flag and read by the accelerometer and keyboard code. Main thread only.
 */
class Screen {
public:
    /// The scale factor; a missing, unparsable or non-positive setting gives 1.
    static float scale();
    static DeviceIdiom idiom();

    static InterfaceOrientation orientation();
    static void setOrientation(InterfaceOrientation orientation);
};

} // namespace mica
