#include "sdk/AdNetwork.h"

#include "core/base/Log.h"

namespace mica::sdk {
namespace {

std::string g_appId;
std::string g_secret;
bool g_started = false;

} // namespace

void AdNetwork::setAppIdAndSecret(const std::string& appId, const std::string& secret)
{
    g_appId = appId;
    g_secret = secret;
}

void AdNetwork::startWithFlag(bool flag)
{
    if (g_appId.empty() || g_secret.empty()) {
        log("AdNetwork: not started, app id or secret missing");
        return;
    }
    g_started = true;
    log("AdNetwork: started (flag %d)", flag ? 1 : 0);
}

bool AdNetwork::isStarted() { return g_started; }

void AdNetwork::reset()
{
    g_appId.clear();
    g_secret.clear();
    g_started = false;
}

void AdNetwork::showSpotAd(const std::function<void(bool shown)>& done)
{
    log("AdNetwork: spot advertisement requested");
    if (done)
        done(g_started);
}

} // namespace mica::sdk
