#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/base/Ref.h"

namespace mica::network {

class HttpClient;
class HttpResponse;

/// The older callback form: a member function of the response target.
typedef void (Ref::*SEL_HttpResponse)(HttpClient* client, HttpResponse* response);
#define httpresponse_selector(_SELECTOR) static_cast<mica::network::SEL_HttpResponse>(&_SELECTOR)

/**
 * @brief One HTTP request: method, URL, body, extra header lines and where its answer goes.
 *
 * Build it on the main thread and hand it to `HttpClient::sendImmediate`; the client keeps its own
 * reference until the callback has run, so the caller may release it at once. The request holds a
 * reference to its response target.
 */
class HttpRequest : public Ref {
public:
    enum class Method : int32_t { GET = 0, POST = 1, PUT = 2, DELETE = 3, UNKNOWN = 4 };
    using Callback = std::function<void(HttpClient*, HttpResponse*)>;

    HttpRequest() = default;
    ~HttpRequest() override;

    void setRequestType(Method type) { m_requestType = type; }
    Method getRequestType() const { return m_requestType; }

    /// The full URL, handed to the transfer unchanged; only http and https are reachable.
    void setUrl(const std::string& url) { m_url = url; }
    const std::string& getUrl() const { return m_url; }

    /// The body of POST and PUT; any bytes, NUL included.
    void setRequestData(const char* buffer, size_t length);
    char* getRequestData() { return m_requestData.empty() ? nullptr : m_requestData.data(); }
    size_t getRequestDataSize() const { return m_requestData.size(); }

    void setTag(const std::string& tag) { m_tag = tag; }
    const std::string& getTag() const { return m_tag; }

    /// Retains `target` (releasing the previous one); the selector is called on it.
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    void setResponseCallback(const Callback& callback) { m_callback = callback; }
    Ref* getTarget() const { return m_target; }
    SEL_HttpResponse getSelector() const { return m_selector; }
    const Callback& getCallback() const { return m_callback; }

    /// Carried for the caller; never read or freed by the client.
    void setUserData(void* data) { m_userData = data; }
    void* getUserData() const { return m_userData; }

    /// Complete header lines ("Name: value"), sent in order. A line holding CR, LF or NUL fails
    /// the request.
    void setHeaders(const std::vector<std::string>& headers) { m_headers = headers; }
    const std::vector<std::string>& getHeaders() const { return m_headers; }

    /// A limit of this request's own for the whole transfer, in milliseconds; 0 keeps the client's.
    void setTimeoutMs(long timeoutMs) { m_timeoutMs = timeoutMs > 0 ? timeoutMs : 0; }
    long getTimeoutMs() const { return m_timeoutMs; }

private:
    Method m_requestType{Method::UNKNOWN};
    std::string m_url;
    std::vector<char> m_requestData;
    std::string m_tag;
    Ref* m_target{nullptr};
    SEL_HttpResponse m_selector{nullptr};
    Callback m_callback;
    void* m_userData{nullptr};
    std::vector<std::string> m_headers;
    long m_timeoutMs{0};
};

} // namespace mica::network
