#include "network/CurlSupport.h"

#include <mutex>

#include "core/base/Settings.h"

namespace mica::network {

long long byteLimitSetting(const char* key, long long defaultValue)
{
    const std::string text = Settings::getInstance()->getString(key, "");
    if (text.empty())
        return defaultValue;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value <= 0)
        return defaultValue;
    return value;
}

int maxRedirects()
{
    const int redirects = Settings::getInstance()->getInt(kMaxRedirectsSetting, kDefaultMaxRedirects);
    return redirects < 0 ? kDefaultMaxRedirects : redirects;
}

bool applyTransferSafety(CURL* handle)
{
    if (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects())) != CURLE_OK)
        return false;
    if (curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK)
        return false;
    if (curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK)
        return false;
    const std::string bundle = Settings::getInstance()->getString(kCaBundleSetting, "");
    if (!bundle.empty() && curl_easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str()) != CURLE_OK)
        return false;
    return true;
}

bool isSafeHeaderLine(const std::string& line)
{
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void ensureCurlInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace mica::network
