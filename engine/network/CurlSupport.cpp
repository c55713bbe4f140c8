/*
 * Opens libcurl at run time through a table of function pointers and holds the transfer rules
 * shared by its users. curlApi fills the table once and publishes a pointer to it; loadedCurl
 * reads that pointer without a null check, so a successful curlApi call has to come first. The
 * limits are read from Settings on each call and are not cached here.
 */
#include "network/CurlSupport.h"

#include <atomic>
#include <iterator>
#include <mutex>

#include "core/base/LibraryLoader.h"
#include "core/base/Log.h"
#include "core/base/Settings.h"

namespace mica::network {
namespace {

// The ABI's soname (version 4 since curl 7.16), the one the headers describe.
const char* g_curlSoname = "libcurl.so.4";
CurlApi g_curlTable;
std::atomic<const CurlApi*> g_curl{nullptr};

} // namespace

void detail::setCurlLibraryForTesting(const char* soname) { g_curlSoname = soname; }

const CurlApi* curlApi()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Filled locally and copied to g_curlTable after both the lookup and global_init have
        // succeeded, so callers never see a half-filled table.
        CurlApi table;
        const LibraryFunction functions[] = {
#define MICA_CURL_SLOT(name) {0, "curl_" #name, &table.name},
            MICA_CURL_FUNCTIONS(MICA_CURL_SLOT)
#undef MICA_CURL_SLOT
        };
        const char* const sonames[] = {g_curlSoname};
        if (!loadLibraryFunctions("CurlSupport", "libcurl", sonames, 1, functions, std::size(functions)))
            return;
        if (const CURLcode code = table.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
            log("CurlSupport: libcurl not available: %s", table.easy_strerror(code));
            return;
        }
        g_curlTable = table;
        g_curl.store(&g_curlTable, std::memory_order_release);
    });
    return g_curl.load(std::memory_order_acquire);
}

const CurlApi& loadedCurl() { return *g_curl.load(std::memory_order_acquire); }

long long byteLimitSetting(const char* key, long long defaultValue)
{
    const std::string text = Settings::getInstance()->getString(key, "");
    if (text.empty())
        return defaultValue;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a positive decimal number: "1048576" gives 1048576, while "10MB"
    // stops at the M and "0" is not positive, so both give the default.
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
    const CurlApi& curl = loadedCurl();
    if (curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    if (curl.easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(maxRedirects())) != CURLE_OK)
        return false;
    if (curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK)
        return false;
    if (curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK)
        return false;
    const std::string bundle = Settings::getInstance()->getString(kCaBundleSetting, "");
    if (!bundle.empty() && curl.easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str()) != CURLE_OK)
        return false;
    return true;
}

bool isSafeHeaderLine(const std::string& line)
{
    // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
    return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace mica::network
