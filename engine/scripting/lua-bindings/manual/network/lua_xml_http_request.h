#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <lua.hpp>

#include "core/base/Ref.h"

namespace mica::network {
class HttpClient;
class HttpRequest;
class HttpResponse;
} // namespace mica::network

/**
 * @brief The script's HTTP request object ("mc.XMLHttpRequest"): opened with a method and a URL,
 * sent once through the engine's HTTP client, answered on the main thread.
 *
 * Every HTTP answer, whatever its status, sets the ready state to 4 and the status to the answer's
 * code, and its handler gets the empty string; a transfer that got no HTTP answer (refused, timed
 * out, refused by the client's limits) sets the error flag, status 0 and ready state 4, and the
 * handler gets "error".
 */
class LuaMinXmlHttpRequest : public mica::Ref {
public:
    enum class ResponseType : int { STRING = 0, ARRAY_BUFFER = 1, BLOB = 2, DOCUMENT = 3, JSON = 4 };

    LuaMinXmlHttpRequest();
    ~LuaMinXmlHttpRequest() override;

    /// False (nothing stored) for a name that is not an HTTP token or a value holding CR, LF or NUL.
    bool setRequestHeader(const char* name, const char* value);
    void _setHttpRequestHeader();
    void _sendRequest();
    void _gotHeader(std::string line);
    /// Every line of a response's header block (all responses of a redirect chain), in order.
    void readHeaderBlock(const char* bytes, size_t size);
    std::map<std::string, std::string> getHttpHeader() const { return m_httpHeader; }

    /// Whether a header name is an HTTP token and its value holds no CR, LF or NUL.
    static bool isValidHeader(const std::string& name, const std::string& value);

    std::string m_url;
    std::string m_meth;
    std::string m_data;
    uint64_t m_dataSize{0};
    int m_readyState{0};
    int m_status{0};
    std::string m_statusText;
    int m_responseType{0};
    unsigned int m_timeout{0};
    /// The request until "send" hands it to the client; null after.
    mica::network::HttpRequest* m_httpRequest{nullptr};
    bool m_withCredentialsValue{true};
    std::map<std::string, std::string> m_httpHeader;
    std::map<std::string, std::string> m_requestHeader;
    bool m_errorFlag{false};
    bool m_isAborted{false};

private:
    void onResponse(mica::network::HttpClient* client, mica::network::HttpResponse* response);
};

/// Registers the class "mc.XMLHttpRequest". Returns 1.
int register_xml_http_request(lua_State* L);
