#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "network/CurlSupport.h"

namespace mica::network {

class HttpRequest;
class HttpResponse;

/**
 * @brief Runs HTTP requests, each on a worker thread of its own (WorkerThreads: the host's
 * shutdown aborts the transfers under way and joins them), and hands every answer back on the main
 * thread (through the Director's Scheduler).
 *
 * Every request sent gets exactly one callback, success or not, while the Scheduler lives; an
 * answer that comes after it is gone is kept unanswered until the process ends. HTTPS always verifies the peer's
 * certificate and host name (the setting "network.ca_bundle" names the trusted authorities; empty
 * means the system store); only http and https are reachable, also through redirects. Response
 * bodies larger than "network.max_response_bytes" fail the request.
 */
class HttpClient {
public:
    /// The process-wide client, made on first use (on the main thread).
    static HttpClient* getInstance();
    virtual ~HttpClient();

    /// Sends at once on a new thread; a null request does nothing. The client retains the request
    /// until its callback has run.
    void sendImmediate(HttpRequest* request);

    /// Connect limit and whole-transfer limit, in seconds (30 and 60).
    int getTimeoutForConnect() const { return static_cast<int>(m_connectTimeoutMs.load() / 1000); }
    int getTimeoutForRead() const { return static_cast<int>(m_readTimeoutMs.load() / 1000); }
    /// Test seam: both limits in milliseconds, for requests sent afterwards.
    void setTimeoutsForTesting(long connectMs, long readMs);

    /// Body of the worker thread: performs the transfer and posts the delivery.
    void networkThreadAlone(HttpRequest* request);

private:
    HttpClient() = default;

    void processResponse(HttpResponse* response, char* errorBuffer);
    static void deliver(HttpResponse* response, HttpRequest* request);

    std::atomic<long> m_connectTimeoutMs{30 * 1000};
    std::atomic<long> m_readTimeoutMs{60 * 1000};
};

namespace detail {

/// Where one of the two libcurl sinks appends, and how much it may hold.
struct ResponseSink {
    std::vector<char>* bytes{nullptr};
    size_t limit{0};
};

/// Holds one easy handle and one header list for the length of a transfer; without libcurl it holds
/// none, and `init` fails.
class CURLRaii {
public:
    CURLRaii();
    ~CURLRaii();
    CURLRaii(const CURLRaii&) = delete;
    CURLRaii& operator=(const CURLRaii&) = delete;

    template <class T>
    bool setOption(CURLoption option, T data)
    {
        return m_api->easy_setopt(m_curl, option, data) == CURLE_OK;
    }

    /// The options every request carries; false when one is refused or a header line is unsafe.
    bool init(HttpRequest* request, long connectTimeoutMs, long readTimeoutMs, ResponseSink* body,
              ResponseSink* header, char* errorBuffer);
    /// Runs the transfer; true exactly when it completed with a status from 200 to 299.
    bool perform(long* responseCode);

private:
    const CurlApi* m_api{nullptr};
    CURL* m_curl{nullptr};
    curl_slist* m_headers{nullptr};
};

size_t writeData(void* ptr, size_t size, size_t nmemb, void* stream);

} // namespace detail
} // namespace mica::network
