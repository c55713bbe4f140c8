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
    // Started at every launch, used or not: it speaks only when the game asks for an advertisement.
    (void)flag;
    g_started = !g_appId.empty() && !g_secret.empty();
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
    if (g_started)
        log("AdNetwork: spot advertisement requested");
    else
        log("AdNetwork: spot advertisement requested, not started: app id or secret missing");
    if (done)
        done(g_started);
}

} // namespace mica::sdk
