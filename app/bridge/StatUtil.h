#pragma once

#include <string>

#include "core/base/Ref.h"

namespace mica::network {
class HttpClient;
class HttpResponse;
} // namespace mica::network

/// Device and application facts for the scripts, an MD5 digest, and statistics posted over HTTP.
class StatUtil : public mica::Ref {
public:
    static std::string getNetworkInfo() { return {}; }
    /// The carrier's network code; a desktop has no carrier.
    static int getCarrierOperatorId() { return 0; }
    /// Posts `data` to `url`; the outcome goes to the log only.
    static void sendStatMsg(const std::string& url, const std::string& data);
    /// 32 lower-case hex digits.
    static std::string getMD5(const std::string& text);
    /// The setting "app.version".
    static std::string getAppVersion();
    static std::string getDeviceId();
    static std::string getPhoneNum() { return {}; }
    /// VERSION_ID of /etc/os-release, else the kernel release.
    static std::string getOSVersion();
    /// The machine's hardware name (uname).
    static std::string getDeviceModel();

    /// Logs the answer to a statistics post: its status and the first bytes, never the request.
    static void onHttpRequestCompleted(mica::network::HttpClient* client, mica::network::HttpResponse* response);

    /// Reads VERSION_ID from an os-release text ("" when absent).
    static std::string versionIdOf(const std::string& osRelease);
};

/// Spot advertisements of the advertising network.
class YoumiAd {
public:
    virtual ~YoumiAd() = default;
    static bool closeSpotAd() { return false; }
    static void hideBanner() {}
    static void showBanner() {}
    static void showSpotAd();
};
