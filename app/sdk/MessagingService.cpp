/*
 * Imitates a messaging client with process-wide state: an app id, two availability switches and
 * the list of sent messages. Registration comes first, since sending and callback handling both
 * refuse while the id is empty. A callback URL is matched against the id as its scheme, split into
 * action and query, and its decoded values go to the delegate.
 */
#include "sdk/MessagingService.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/base/Bytes.h"
#include "core/base/Log.h"
#include "platform/linux/UrlText.h"

namespace mica::sdk {
namespace {

std::string g_appId;
bool g_installed = false;
bool g_supported = true;

std::vector<WebPageMessage>& sent()
{
    static std::vector<WebPageMessage> list;
    return list;
}

std::string percentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present and valid, otherwise the percent sign is kept as it stands:
        // "%41" becomes "A", "%4" stays "%4".
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The first matching pair wins, and keys are compared undecoded. A missing key and a key without a
// value both give an empty string. For errStr in "errCode=0&errStr=ok" the first pair ends at 9,
// the next starts at 10 and yields "ok".
std::string queryValue(const std::string& query, const std::string& key)
{
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key)
            return eq == std::string::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

} // namespace

bool MessagingService::registerApp(const std::string& appId)
{
    // An empty id is refused before the assignment, so an earlier registration stays in force.
    if (appId.empty()) {
        log("MessagingService: no app id to register");
        return false;
    }
    // Registered at every launch: a game that never shares hears nothing of it.
    g_appId = appId;
    return true;
}

bool MessagingService::isRegistered() { return !g_appId.empty(); }

void MessagingService::reset()
{
    g_appId.clear();
    g_installed = false;
    g_supported = true;
    sent().clear();
}

bool MessagingService::isAppInstalled() { return g_installed; }

bool MessagingService::isApiSupported() { return g_supported; }

void MessagingService::setAppInstalled(bool installed) { g_installed = installed; }

void MessagingService::setApiSupported(bool supported) { g_supported = supported; }

const std::vector<WebPageMessage>& MessagingService::sentMessages() { return sent(); }

bool MessagingService::sendRequest(const WebPageMessage& message)
{
    if (g_appId.empty()) {
        log("MessagingService: send refused, app not registered");
        return false;
    }
    log("MessagingService: send web page to scene %d, link %s", message.scene,
        UrlText::schemeAndHost(message.pageUrl).c_str());
    sent().push_back(message);
    return true;
}

bool MessagingService::handleOpenURL(const std::string& url, MessagingDelegate* delegate)
{
    const std::string prefix = g_appId + "://";
    // Without an id the prefix would be a bare "://", so that case is refused on its own. A URL
    // shorter than the prefix fails the comparison too.
    if (g_appId.empty() || url.compare(0, prefix.size(), prefix) != 0) {
        log("MessagingService: ignoring callback %s", UrlText::schemeAndHost(url).c_str());
        return false;
    }
    const std::string rest = url.substr(prefix.size());
    const std::size_t question = rest.find('?');
    const std::string action = rest.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : rest.substr(question + 1);
    if (action == "req") {
        // A null delegate is allowed: the URL still counts as handled.
        if (delegate)
            delegate->onReq(MessagingRequest{queryValue(query, "type")});
        return true;
    }
    if (action == "resp") {
        MessagingResponse response;
        const std::string code = queryValue(query, "errCode");
        // A callback without errCode keeps the default 0, which reads as success.
        if (!code.empty()) {
            // strtol reports overflow only through errno, so it is cleared first. The check on end
            // refuses trailing text such as "12x", and the int limits matter where long is wider
            // than int.
            errno = 0;
            char* end = nullptr;
            const long value = std::strtol(code.c_str(), &end, 10);
            if (*end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX) {
                log("MessagingService: callback with a bad errCode");
                return false;
            }
            response.errCode = static_cast<int>(value);
        }
        response.errStr = queryValue(query, "errStr");
        if (delegate)
            delegate->onResp(response);
        return true;
    }
    // The scheme is the app id, which stays out of the log.
    log("MessagingService: ignoring callback action '%s'", UrlText::schemeAndHost("x://" + action).substr(4).c_str());
    return false;
}

} // namespace mica::sdk
