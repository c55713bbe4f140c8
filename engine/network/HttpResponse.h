#pragma once

#include <string>
#include <vector>

#include "core/base/Ref.h"
#include "network/HttpRequest.h"

namespace mica::network {

/**
 * @brief The answer to one `HttpRequest`, handed to its callback on the main thread. Valid only
 * during the callback unless the callback retains it; it retains its request.
 */
class HttpResponse : public Ref {
public:
    explicit HttpResponse(HttpRequest* request);
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return m_request; }
    /// True only when the transfer completed with a status from 200 to 299.
    bool isSucceed() const { return m_succeed; }
    std::vector<char>* getResponseData() { return &m_responseData; }
    /// Every header line as received, line ends and status lines included, for every response
    /// of a redirect chain.
    std::vector<char>* getResponseHeader() { return &m_responseHeader; }
    /// The status of the last response, or -1 when none was obtained.
    long getResponseCode() const { return m_responseCode; }
    /// libcurl's text for a failed transfer; empty on success and for statuses outside 2xx.
    const char* getErrorBuffer() const { return m_errorBuffer.c_str(); }

    void setSucceed(bool value) { m_succeed = value; }
    void setResponseCode(long value) { m_responseCode = value; }
    void setErrorBuffer(const char* value) { m_errorBuffer = value ? value : ""; }

private:
    HttpRequest* m_request{nullptr};
    bool m_succeed{false};
    std::vector<char> m_responseData;
    std::vector<char> m_responseHeader;
    long m_responseCode{-1};
    std::string m_errorBuffer;
};

} // namespace mica::network
