/*
 * Collects facts about the machine and application, and posts statistics whose outcome is only
 * logged. sendStatMsg builds a request and returns without a result; the answer arrives later in
 * onHttpRequestCompleted, which logs the status and a short extract of the body. The system facts
 * come from /etc/os-release and uname, with an empty string when neither gives one.
 */
#include "bridge/StatUtil.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "bridge/MD5.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "platform/linux/Device.h"
#include "sdk/AdNetwork.h"

namespace {

constexpr std::size_t kResponseSummaryBytes = 64;

/// The first bytes of a body, printable, for one log line.
std::string summary(const std::vector<char>& body)
{
    std::string text;
    const std::size_t n = std::min(body.size(), kResponseSummaryBytes);
    for (std::size_t i = 0; i < n; ++i) {
        // isprint is undefined for negative values, which a plain char above 127 can be, hence the
        // unsigned cast.
        const auto c = static_cast<unsigned char>(body[i]);
        text += std::isprint(c) ? static_cast<char>(c) : '.';
    }
    // A body of 100 bytes yields 64 characters and "..."; one of exactly 64 gets no dots.
    if (body.size() > n)
        text += "...";
    return text;
}

} // namespace

void StatUtil::sendStatMsg(const std::string& url, const std::string& data)
{
    // The payload carries the device id: only its length is logged.
    mica::log("state:%s (%zu bytes)", url.c_str(), data.size());
    auto* request = new mica::network::HttpRequest();
    request->setUrl(url);
    request->setRequestType(mica::network::HttpRequest::Method::POST);
    request->setRequestData(data.data(), data.size());
    // Set before sending, since this callback is the only place where the outcome is seen.
    request->setResponseCallback(mica::network::HttpRequest::Callback(&StatUtil::onHttpRequestCompleted));
    mica::network::HttpClient::getInstance()->sendImmediate(request);
    // Gives back the reference held since new; the request is not used here afterwards.
    request->release();
}

void StatUtil::onHttpRequestCompleted(mica::network::HttpClient*, mica::network::HttpResponse* response)
{
    if (!response)
        return;
    if (mica::network::HttpRequest* request = response->getHttpRequest()) {
        if (!request->getTag().empty())
            mica::log("%s completed", request->getTag().c_str());
    }
    mica::log("response code: %ld", response->getResponseCode());
    // A failed request ends here with its error text, so the body is read only on success.
    if (!response->isSucceed()) {
        mica::log("response failed");
        mica::log("error buffer: %s", response->getErrorBuffer());
        return;
    }
    const std::vector<char>* body = response->getResponseData();
    mica::log("Http Test, dump data: %zu bytes: %s", body->size(), summary(*body).c_str());
}

// The constructor hashes and finalizes in one go, and the digest is returned by value, so the
// temporary may end here.
std::string StatUtil::getMD5(const std::string& text) { return MD5(text).hexdigest(); }

std::string StatUtil::getAppVersion() { return mica::Settings::getInstance()->getString("app.version", "1.0"); }

std::string StatUtil::getDeviceId() { return mica::Device::getOpenUDID(); }

std::string StatUtil::versionIdOf(const std::string& osRelease)
{
    std::istringstream lines(osRelease);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches only at the start of a line; 11 is the length of "VERSION_ID=". The first match
        // decides, even if its value is empty.
        if (line.compare(0, 11, "VERSION_ID=") != 0)
            continue;
        std::string value = line.substr(11);
        // VERSION_ID="22.04" gives 22.04. Quotes go only as a matching pair, and the size test
        // keeps a lone quote from serving as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string StatUtil::getOSVersion()
{
    std::ifstream file("/etc/os-release");
    std::stringstream text;
    text << file.rdbuf();
    std::string version = versionIdOf(text.str());
    // A file that cannot be opened leaves the text empty, so a missing file and a missing
    // VERSION_ID both fall back to the kernel release. If uname fails too, the result is "".
    if (version.empty()) {
        utsname names{};
        if (uname(&names) == 0)
            version = names.release;
    }
    return version;
}

std::string StatUtil::getDeviceModel()
{
    utsname names{};
    return uname(&names) == 0 ? names.machine : "";
}

void YoumiAd::showSpotAd()
{
    // The callback captures nothing, so it does not depend on any object living until the result
    // comes.
    mica::sdk::AdNetwork::showSpotAd([](bool shown) { mica::log(shown ? "show ads success" : "show ads failed"); });
}
