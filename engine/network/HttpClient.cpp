/*
 * Carries a request from the main thread to a worker and its answer back. sendImmediate takes a
 * reference, readies the Scheduler and libcurl, then starts the worker; the worker fills an
 * HttpResponse through one easy handle and posts deliver, which runs the callback and gives up the
 * references. Both set-up steps must come before the worker starts. The main thread and the
 * workers share the two atomic time limits, which processResponse reads once per transfer, and the
 * locked list of answers that could not be delivered.
 */
#include "network/HttpClient.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "core/base/WorkerThreads.h"
#include "network/CurlSupport.h"
#include "network/MainThread.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

namespace mica::network {
namespace {
HttpClient* s_httpClient = nullptr;

/// Answers that came after the Scheduler was gone: nothing can run their callbacks, and releasing
/// them would reach script objects already closed. Kept (reachable) until the process ends.
std::mutex g_undeliveredMutex;
// Made on first need and never deleted, so no static destructor empties the list at exit.
std::vector<std::pair<HttpResponse*, HttpRequest*>>* g_undelivered = nullptr;

void keepUndelivered(HttpResponse* response, HttpRequest* request)
{
    const std::lock_guard<std::mutex> lock(g_undeliveredMutex);
    if (!g_undelivered)
        g_undelivered = new std::vector<std::pair<HttpResponse*, HttpRequest*>>();
    g_undelivered->emplace_back(response, request);
}

/// A transfer under way ends once the engine shuts down (the callback's second or so).
int abortWhenStopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero makes libcurl end the transfer with an error, so perform returns false and the
    // request is answered as a failure.
    return WorkerThreads::stopRequested() ? 1 : 0;
}
} // namespace

namespace detail {

size_t writeData(void* ptr, size_t size, size_t nmemb, void* stream)
{
    auto* sink = static_cast<ResponseSink*>(stream);
    // The piece is compared with the room left, which cannot wrap below zero: with a limit of 100
    // and 90 bytes held, 10 more pass and 11 are refused whole.
    const size_t length = size * nmemb;
    // Refusing the bytes makes libcurl fail the transfer: a peer cannot grow memory without bound.
    if (length > sink->limit - std::min(sink->limit, sink->bytes->size()))
        return 0;
    const char* bytes = static_cast<const char*>(ptr);
    sink->bytes->insert(sink->bytes->end(), bytes, bytes + length);
    return length;
}

// m_api is declared before m_curl, so it is already set when the second initialiser reads it.
CURLRaii::CURLRaii()
    : m_api(curlApi())
    , m_curl(m_api ? m_api->easy_init() : nullptr)
{
}

CURLRaii::~CURLRaii()
{
    if (m_curl)
        m_api->easy_cleanup(m_curl);
    // Freed after the handle that uses it, because libcurl keeps the pointer to a header list and
    // does not copy the list.
    if (m_headers)
        m_api->slist_free_all(m_headers);
}

bool CURLRaii::init(HttpRequest* request, long connectTimeoutMs, long readTimeoutMs, ResponseSink* body,
                    ResponseSink* header, char* errorBuffer)
{
    if (!m_curl)
        return false;
    // libcurl keeps this pointer, so the buffer must outlive the handle; it lives in
    // networkThreadAlone, one call above the handle's scope.
    if (!setOption(CURLOPT_ERRORBUFFER, errorBuffer))
        return false;
    if (!setOption(CURLOPT_TIMEOUT_MS, readTimeoutMs))
        return false;
    if (!setOption(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs))
        return false;
    if (!applyTransferSafety(m_curl))
        return false;
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    setOption(CURLOPT_NOSIGNAL, 1L);
    // The progress function is called only while CURLOPT_NOPROGRESS is 0, so the abort at shutdown
    // needs both options.
    if (!setOption(CURLOPT_NOPROGRESS, 0L) || !setOption(CURLOPT_XFERINFOFUNCTION, abortWhenStopping))
        return false;

    const std::vector<std::string>& headers = request->getHeaders();
    if (!headers.empty()) {
        for (const std::string& line : headers) {
            if (!isSafeHeaderLine(line)) {
                std::snprintf(errorBuffer, CURL_ERROR_SIZE, "Header line holds CR, LF or NUL");
                return false;
            }
            // A failed append returns null and leaves the old list as it was; m_headers is
            // replaced only on success, so the destructor can still free the lines added so far.
            curl_slist* appended = m_api->slist_append(m_headers, line.c_str());
            if (!appended)
                return false;
            m_headers = appended;
        }
        if (!setOption(CURLOPT_HTTPHEADER, m_headers))
            return false;
    }
    if (!setOption(CURLOPT_URL, request->getUrl().c_str()))
        return false;
    if (!setOption(CURLOPT_WRITEFUNCTION, writeData) || !setOption(CURLOPT_WRITEDATA, body))
        return false;
    if (!setOption(CURLOPT_HEADERFUNCTION, writeData) || !setOption(CURLOPT_HEADERDATA, header))
        return false;
    return true;
}

bool CURLRaii::perform(long* responseCode)
{
    if (m_api->easy_perform(m_curl) != CURLE_OK)
        return false;
    if (m_api->easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, responseCode) != CURLE_OK)
        return false;
    // A completed 404 returns false too, but with responseCode already written, so the caller can
    // still report the status.
    return *responseCode >= 200 && *responseCode <= 299;
}

} // namespace detail

HttpClient* HttpClient::getInstance()
{
    if (!s_httpClient)
        s_httpClient = new HttpClient();
    return s_httpClient;
}

HttpClient::~HttpClient()
{
    // A later getInstance then makes a new client instead of returning a dangling pointer.
    s_httpClient = nullptr;
}

void HttpClient::setTimeoutsForTesting(long connectMs, long readMs)
{
    m_connectTimeoutMs = connectMs;
    m_readTimeoutMs = readMs;
}

void HttpClient::sendImmediate(HttpRequest* request)
{
    if (!request)
        return;
    // This reference belongs to the worker; the delivery gives it back on the main thread.
    request->retain();
    mainThreadScheduler();
    // libcurl's global init (and libcrypto's under it) runs here, on the main thread: never on a
    // worker while the process ends.
    curlApi();
    if (!WorkerThreads::start("an HTTP request", [this, request] { networkThreadAlone(request); })) {
        // No thread: the request still gets its one callback, as a failure, while it can run.
        auto* response = new HttpResponse(request);
        // The other fields keep their starting values: status -1 and not succeeded.
        response->setErrorBuffer("Cannot start the request thread");
        if (!performInMainThread([response, request] { deliver(response, request); })) {
            response->release();
            request->release();
        }
    }
}

void HttpClient::networkThreadAlone(HttpRequest* request)
{
    auto* response = new HttpResponse(request);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    processResponse(response, errorBuffer);
    // A posted delivery may run and release both objects at once, so they are touched again only
    // when posting has failed.
    if (!performInMainThread([response, request] { deliver(response, request); }))
        keepUndelivered(response, request);
}

void HttpClient::processResponse(HttpResponse* response, char* errorBuffer)
{
    HttpRequest* request = response->getHttpRequest();
    // Stays -1 when the method is unknown, an option is refused or the transfer fails.
    long responseCode = -1;
    bool ok = false;
    // Body and header are counted separately, so one response may hold up to twice this many
    // bytes.
    const size_t limit = static_cast<size_t>(byteLimitSetting(kMaxResponseBytesSetting, kDefaultMaxResponseBytes));
    detail::ResponseSink body{response->getResponseData(), limit};
    detail::ResponseSink header{response->getResponseHeader(), limit};
    const HttpRequest::Method type = request->getRequestType();
    if (type == HttpRequest::Method::UNKNOWN) {
        // A method the caller did not recognise: nothing is sent and the request fails.
        std::snprintf(errorBuffer, CURL_ERROR_SIZE, "Unknown request method");
    } else {
        // The handle ends with this block, while the sinks and the error buffer it points to are
        // still alive.
        detail::CURLRaii curl;
        long connectMs = m_connectTimeoutMs.load();
        long readMs = m_readTimeoutMs.load();
        // With client limits of 30000 and 60000, a request limit of 5000 makes both 5000, while
        // 45000 gives 45000 for the transfer and leaves 30000 for connecting.
        if (const long own = request->getTimeoutMs(); own > 0) {
            readMs = own;
            connectMs = std::min(connectMs, own);
        }
        bool ready = curl.init(request, connectMs, readMs, &body, &header, errorBuffer);
        if (ready) {
            switch (type) {
            case HttpRequest::Method::GET:
                ready = curl.setOption(CURLOPT_FOLLOWLOCATION, 1L);
                break;
            case HttpRequest::Method::POST:
            case HttpRequest::Method::PUT:
                // CURLOPT_CUSTOMREQUEST changes only the method word; the body of a PUT goes out
                // through the same POST fields. Unlike GET and DELETE, neither method asks here
                // for redirects to be followed.
                if (type == HttpRequest::Method::POST)
                    ready = curl.setOption(CURLOPT_POST, 1L);
                else
                    ready = curl.setOption(CURLOPT_CUSTOMREQUEST, "PUT");
                // An empty body still gets a (non-null) pointer: with none, libcurl would read the
                // body from standard input.
                ready = ready && curl.setOption(CURLOPT_POSTFIELDS, request->getRequestDataSize() > 0
                                                                        ? static_cast<const char*>(request->getRequestData())
                                                                        : "");
                // The explicit size lets the body hold NUL bytes. libcurl does not copy the body,
                // which stays alive through the reference the worker holds.
                ready = ready && curl.setOption(CURLOPT_POSTFIELDSIZE_LARGE,
                                                static_cast<curl_off_t>(request->getRequestDataSize()));
                break;
            case HttpRequest::Method::DELETE:
                ready = curl.setOption(CURLOPT_CUSTOMREQUEST, "DELETE") && curl.setOption(CURLOPT_FOLLOWLOCATION, 1L);
                break;
            case HttpRequest::Method::UNKNOWN:
                ready = false;
                break;
            }
        }
        ok = ready && curl.perform(&responseCode);
    }
    response->setResponseCode(responseCode);
    if (ok) {
        response->setSucceed(true);
        response->setErrorBuffer("");
    } else {
        response->setSucceed(false);
        // setErrorBuffer copies up to the first NUL, so the last byte is forced to be one.
        errorBuffer[CURL_ERROR_SIZE - 1] = '\0';
        response->setErrorBuffer(errorBuffer);
    }
}

// A function callback wins over target and selector; with neither, the answer is released unseen.
// The two releases at the end drop the response's first reference and the one sendImmediate took.
void HttpClient::deliver(HttpResponse* response, HttpRequest* request)
{
    HttpClient* client = getInstance();
    if (request->getCallback()) {
        request->getCallback()(client, response);
    } else if (request->getTarget() && request->getSelector()) {
        (request->getTarget()->*request->getSelector())(client, response);
    }
    response->release();
    request->release();
}

} // namespace mica::network
