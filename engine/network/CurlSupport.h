#pragma once

#include <cstddef>
#include <string>

// Only for its types and constants: libcurl itself is opened on first use (curlApi below).
#include <curl/curl.h>

namespace mica::network {

// Every libcurl function the engine calls. The table's members drop the "curl_" prefix: with GCC and
// Clang, curl.h defines curl_easy_setopt and curl_easy_getinfo as type-checking macros, which would
// also expand in a member call of the same name.
#define MICA_CURL_FUNCTIONS(X) \
    X(global_init) \
    X(easy_cleanup) \
    X(easy_getinfo) \
    X(easy_init) \
    X(easy_perform) \
    X(easy_setopt) \
    X(easy_strerror) \
    X(multi_add_handle) \
    X(multi_cleanup) \
    X(multi_info_read) \
    X(multi_init) \
    X(multi_perform) \
    X(multi_poll) \
    X(multi_remove_handle) \
    X(multi_strerror) \
    X(multi_timeout) \
    X(slist_append) \
    X(slist_free_all)

/// libcurl's functions, looked up when libcurl is opened.
struct CurlApi {
#define MICA_CURL_POINTER(name) decltype(&::curl_##name) name{};
    MICA_CURL_FUNCTIONS(MICA_CURL_POINTER)
#undef MICA_CURL_POINTER
};

/**
 * @brief libcurl, opened on the first call from any thread (most games make no request in most
 * scenes, and the library with what it pulls in costs megabytes of resident memory), with
 * curl_global_init run once before any handle is made.
 *
 * Null when libcurl cannot be opened: one log line then, and every later call returns null at once.
 */
const CurlApi* curlApi();

/// Only where a libcurl handle exists, which means the table is loaded.
const CurlApi& loadedCurl();

namespace detail {
/// Test seam: the library `curlApi` opens, when called before its first use.
void setCurlLibraryForTesting(const char* soname);
} // namespace detail

/// Setting naming a PEM file of trusted certificate authorities; empty uses the system store.
constexpr const char* kCaBundleSetting = "network.ca_bundle";
/// Largest HTTP response body (and, separately, header block) kept in memory, in bytes.
constexpr const char* kMaxResponseBytesSetting = "network.max_response_bytes";
constexpr long long kDefaultMaxResponseBytes = 256LL * 1024 * 1024;
/// Largest received WebSocket frame, in bytes.
constexpr const char* kMaxWebSocketMessageBytesSetting = "network.max_websocket_message_bytes";
constexpr long long kDefaultMaxWebSocketMessageBytes = 16LL * 1024 * 1024;
/// Largest downloaded file, in bytes.
constexpr const char* kMaxDownloadBytesSetting = "network.max_download_bytes";
constexpr long long kDefaultMaxDownloadBytes = 2147483647LL;

/// Most redirects a transfer follows; past them it fails (0: none followed).
constexpr const char* kMaxRedirectsSetting = "network.max_redirects";
constexpr int kDefaultMaxRedirects = 10;
/// Largest total of bytes extracted from one downloaded archive.
constexpr const char* kMaxExtractedBytesSetting = "network.max_extracted_bytes";
constexpr long long kDefaultMaxExtractedBytes = 1024LL * 1024 * 1024;

/// A byte-count setting; values of 0 or below fall back to the default.
long long byteLimitSetting(const char* key, long long defaultValue);
/// The redirect limit setting; negative values fall back to the default.
int maxRedirects();

/**
 * @brief Options every transfer of the engine carries: only http and https, also through
 * redirects, and at most "network.max_redirects" of those; the peer's certificate and host name
 * verified against the configured certificate authorities. Returns false when libcurl refuses one
 * of them (the transfer must not run).
 */
bool applyTransferSafety(CURL* handle);

/// True when the header line holds no CR, LF or NUL (which would let it inject other headers).
bool isSafeHeaderLine(const std::string& line);

} // namespace mica::network
