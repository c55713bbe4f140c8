#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>

namespace mica::network {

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

/// Runs curl_global_init once per process, before the first handle is made on any thread.
void ensureCurlInitialized();

} // namespace mica::network
