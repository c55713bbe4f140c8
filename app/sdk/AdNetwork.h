#pragma once

#include <functional>
#include <string>

namespace mica::sdk {

/**
 * @brief Local stand-in for the advertising network's package. It shows no advertisement: it logs
 * and reports back as the package would. Its app id and developer secret come from the settings
 * "ads.app_id" and "ads.app_secret" (16 hexadecimal digits each) through the caller, and are never
 * logged.
 */
class AdNetwork {
public:
    static void setAppIdAndSecret(const std::string& appId, const std::string& secret);
    /// Starts the package; the flag's meaning belongs to the package (the game passes false).
    static void startWithFlag(bool flag);
    static bool isStarted();
    /// Test seam: back to the state before any call.
    static void reset();

    /// Asks for a spot advertisement; the callback hears whether one was shown (only after a
    /// start with an id and a secret).
    static void showSpotAd(const std::function<void(bool shown)>& done);
};

} // namespace mica::sdk
