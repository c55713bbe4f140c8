/*
 * Gives scripts an HTTP request object: Lua functions read and write a reference-counted C++
 * object, pass its request to the HTTP client and report the outcome to a registered handler. A
 * script opens the object with a method and a URL, may add headers, then sends it. Sending gives
 * the request away and takes a hold on the object, which onResponse drops after it has stored the
 * answer and called the handler. The getters read the fields onResponse fills, so these are
 * complete before the handler runs. Aborting sets a flag that makes onResponse discard the answer.
 */
#include "scripting/lua-bindings/manual/network/lua_xml_http_request.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/frame/ScriptSupport.h"
#include "network/CurlSupport.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/deprecated/lua_mica_deprecated.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

using mica::network::HttpClient;
using mica::network::HttpRequest;
using mica::network::HttpResponse;

namespace {

using Kind = mica::ScriptHandlerMgr::HandlerType;

/// Calls the handler with one string through the installed script engine.
void sendCommonEvent(int handler, const char* name)
{
    // Handler 0 stands for "none registered", so an answer without a listener ends here quietly.
    mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || handler == 0)
        return;
    mica::CommonScriptArgs args(handler, name);
    mica::ScriptEvent event(mica::kCommonEvent, &args);
    engine->sendEvent(&event);
}

/// The characters HTTP allows in a token (a header name).
bool isTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // strchr also matches the terminator of the string it searches, so a zero byte would count as
    // found; the second test excludes it.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

} // namespace

LuaMinXmlHttpRequest::LuaMinXmlHttpRequest()
    : m_httpRequest(new HttpRequest())
{
}

// The request is still held here when the object was never sent; _sendRequest sets the pointer to
// null after giving its reference back, which prevents a second release.
LuaMinXmlHttpRequest::~LuaMinXmlHttpRequest()
{
    if (m_httpRequest)
        m_httpRequest->release();
}

bool LuaMinXmlHttpRequest::isValidHeader(const std::string& name, const std::string& value)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (!isTokenChar(c))
            return false;
    }
    // The length 3 is given explicitly because a string built from the literal alone would end
    // before its zero byte and the search would miss that character.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool LuaMinXmlHttpRequest::setRequestHeader(const char* name, const char* value)
{
    const std::string key = name ? name : "";
    const std::string text = value ? value : "";
    if (!isValidHeader(key, text))
        return false;
    // A repeated name extends the stored value instead of replacing it: "Accept" set to "a" and
    // then to "b" is sent as "a,b". Names are compared exactly, so "accept" would be a separate
    // entry.
    auto it = m_requestHeader.find(key);
    if (it == m_requestHeader.end())
        m_requestHeader[key] = text;
    else
        it->second += "," + text;
    return true;
}

// Turns the collected map into "name: value" lines, in the map's name order. It has to run before
// _sendRequest, which clears m_httpRequest and would leave nothing to set the headers on.
void LuaMinXmlHttpRequest::_setHttpRequestHeader()
{
    if (m_requestHeader.empty() || !m_httpRequest)
        return;
    std::vector<std::string> lines;
    for (const auto& entry : m_requestHeader)
        lines.push_back(entry.first + ": " + entry.second);
    m_httpRequest->setHeaders(lines);
}

void LuaMinXmlHttpRequest::_sendRequest()
{
    if (!m_httpRequest)
        return;
    // The callback captures the bare object pointer, so the object has to outlive the transfer;
    // the hold taken at the end of this method and dropped in onResponse provides for that.
    m_httpRequest->setResponseCallback(
        [this](HttpClient* client, HttpResponse* response) { onResponse(client, response); });
    // A timeout of 0 means the script set none, and the request keeps whatever limit it already
    // has.
    if (m_timeout > 0)
        m_httpRequest->setTimeoutMs(static_cast<long>(m_timeout));
    HttpClient::getInstance()->sendImmediate(m_httpRequest);
    // Gives back the reference this object got by creating the request. The null pointer then
    // marks the object as sent: send raises an error on it and open leaves the request alone.
    m_httpRequest->release();
    m_httpRequest = nullptr;
    // Held until the answer has been handed over.
    retain();
}

// Takes one header line and sorts it into the status text or the header map. A line without a
// colon, such as the blank one that ends a header block, is dropped.
void LuaMinXmlHttpRequest::_gotHeader(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // The status line: everything after "HTTP/x.y " up to the line end.
        std::string text;
        // For "HTTP/1.1 404 Not Found" the text after the first blank is "404 Not Found", so the
        // status text includes the code. A status line without a blank gives an empty text.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            text = line.substr(blank + 1);
        // Servers that end the line in CR CR LF leave more than one carriage return.
        while (!text.empty() && text.back() == '\r')
            text.pop_back();
        m_statusText = text;
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    // The last response of a redirect chain wins.
    m_httpHeader[line.substr(0, colon)] = line.substr(colon + 1);
}

// Cuts the block at line feeds, which are not passed on, while a carriage return before one stays
// in the line for _gotHeader. A last line without a line feed is still delivered by the check
// after the loop.
void LuaMinXmlHttpRequest::readHeaderBlock(const char* bytes, size_t size)
{
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '\n') {
            _gotHeader(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }
    if (!line.empty())
        _gotHeader(line);
}

// Runs once the client has an outcome and balances the retain made in _sendRequest. Both ways out
// must release exactly once, and as the last step, since that release may destroy the object.
void LuaMinXmlHttpRequest::onResponse(HttpClient* /*client*/, HttpResponse* response)
{
    // An aborted request stores nothing and calls no handler; just the hold is dropped.
    if (m_isAborted) {
        release();
        return;
    }
    const long code = response->getResponseCode();
    const char* eventName = "";
    if (code >= 100) {
        // An HTTP answer, whatever its status: its headers, status and body are the script's.
        const std::vector<char>& header = *response->getResponseHeader();
        // The block may contain several responses after redirects. Each status line overwrites
        // m_statusText and equal header names overwrite each other, so the final response's values
        // remain.
        readHeaderBlock(header.data(), header.size());
        const std::vector<char>& body = *response->getResponseData();
        m_data.assign(body.begin(), body.end());
        m_dataSize = body.size();
        m_status = static_cast<int>(code);
        m_readyState = 4;
        m_errorFlag = false;
    } else {
        // No HTTP answer at all: refused, timed out, cut off or stopped by a limit.
        m_errorFlag = true;
        m_status = 0;
        m_statusText.clear();
        m_data.clear();
        m_dataSize = 0;
        m_readyState = 4;
        eventName = "error";
    }
    // Looked up after the fields are set, so a handler that reads status or response sees the
    // finished state.
    const int handler = mica::ScriptHandlerMgr::getInstance()->getObjectHandler(this, Kind::XMLHTTPREQUEST_READY_STATE_CHANGE);
    // The script may drop the object from its handler: the hold keeps it until the end here.
    sendCommonEvent(handler, eventName);
    release();
}

namespace {

constexpr const char* kType = "mc.XMLHttpRequest";

int wrongCount(lua_State* L, const char* function, int argc, int expected)
{
    return luaL_error(L, "'%s' function of XMLHttpRequest wrong number of arguments: %d, was expecting %d\n", function,
                      argc, expected);
}

// Slot 1 holds self, or the class for the constructor, so it is not counted: a call with two
// script arguments has a stack top of 3.
int argCount(lua_State* L) { return lua_gettop(L) - 1; }

/// Self as a live request object (the object's own class is checked, not the box's).
LuaMinXmlHttpRequest* selfOf(lua_State* L, const char* function)
{
    // The cast checks the real C++ type of the object in slot 1. Callers use the result without
    // testing it, so invalidSelf has to raise an error rather than return.
    auto* self = dynamic_cast<LuaMinXmlHttpRequest*>(mica::deprecated::refAt(L, 1));
    if (!self)
        mica::luab::invalidSelf(L, function);
    return self;
}

/// lbind's string read: numbers as text, anything else empty.
std::string stringAt(lua_State* L, int index)
{
    // The length comes from Lua, so zero bytes inside a body or header value are kept instead of
    // ending the string.
    size_t length = 0;
    const char* text = lua_isstring(L, index) ? lua_tolstring(L, index, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}

int getResponseType(lua_State* L)
{
    lua_pushinteger(L, selfOf(L, "getResponseType")->m_responseType);
    return 1;
}

int setResponseType(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "setResponseType");
    if (argCount(L) != 1)
        return wrongCount(L, "setResponseType", argCount(L), 1);
    int value = 0;
    // The range test precedes the cast because converting a double outside int's range is
    // undefined in C++. Values outside it, and NaN, which fails both comparisons, leave 0, the
    // plain string type.
    const lua_Number number = lua_tonumber(L, 2);
    if (number >= -2147483648.0 && number <= 2147483647.0)
        value = static_cast<int>(number);
    self->m_responseType = value;
    return 0;
}

int getWithCredentials(lua_State* L)
{
    lua_pushboolean(L, selfOf(L, "getWithCredentials")->m_withCredentialsValue);
    return 1;
}

int setWithCredentials(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "setWithCredentials");
    if (argCount(L) != 1)
        return wrongCount(L, "setWithCredentials", argCount(L), 1);
    self->m_withCredentialsValue = lua_toboolean(L, 2) != 0;
    return 0;
}

int getTimeout(lua_State* L)
{
    lua_pushnumber(L, selfOf(L, "getTimeout")->m_timeout);
    return 1;
}

int setTimeout(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "setTimeout");
    if (argCount(L) != 1)
        return wrongCount(L, "setTimeout", argCount(L), 1);
    // Negative numbers and NaN become 0, meaning no timeout is set, and large ones stop at
    // 4294967295. A fraction is cut off, so 1500.7 gives 1500.
    const lua_Number number = lua_tonumber(L, 2);
    unsigned int value = 0;
    if (number >= 0)
        value = number >= 4294967295.0 ? 4294967295u : static_cast<unsigned int>(number);
    self->m_timeout = value;
    return 0;
}

int getReadyState(lua_State* L)
{
    lua_pushinteger(L, selfOf(L, "getReadyState")->m_readyState);
    return 1;
}

int getStatus(lua_State* L)
{
    lua_pushinteger(L, selfOf(L, "getStatus")->m_status);
    return 1;
}

int getStatusText(lua_State* L)
{
    lua_pushstring(L, selfOf(L, "getStatusText")->m_statusText.c_str());
    return 1;
}

int getResponseText(lua_State* L)
{
    // Pushed by length, so a binary body reaches Lua whole. There is no test for completion:
    // before an answer the text is simply empty.
    LuaMinXmlHttpRequest* self = selfOf(L, "getResponseText");
    lua_pushlstring(L, self->m_data.data(), self->m_data.size());
    return 1;
}

// Shapes the body by the response type. An array buffer becomes a table of numbers from 0 to 255,
// the bytes "AB" giving {65, 66}; the other types give the body as a string, JSON text included,
// which is not parsed here. Returning 0 results makes the script see nil.
int getResponse(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "getResponse");
    const auto type = static_cast<LuaMinXmlHttpRequest::ResponseType>(self->m_responseType);
    const bool done = self->m_readyState == 4 && !self->m_errorFlag;
    if (type == LuaMinXmlHttpRequest::ResponseType::ARRAY_BUFFER) {
        // One table entry per byte costs far more than the byte: the body's own cap bounds it.
        const long long cap = mica::network::byteLimitSetting(mica::network::kMaxResponseBytesSetting,
                                                              mica::network::kDefaultMaxResponseBytes);
        // An unfinished or failed request, or a body above the configured limit, yields no table.
        if (!done || self->m_data.size() > static_cast<unsigned long long>(cap))
            return 0;
        lua_createtable(L, static_cast<int>(self->m_data.size()), 0);
        for (size_t i = 0; i < self->m_data.size(); ++i) {
            lua_pushinteger(L, static_cast<unsigned char>(self->m_data[i]));
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        return 1;
    }
    // Only JSON waits for a successful answer here; the remaining types return the current text
    // even when it is empty.
    if (type == LuaMinXmlHttpRequest::ResponseType::JSON && !done)
        return 0;
    lua_pushlstring(L, self->m_data.data(), self->m_data.size());
    return 1;
}

int constructor(lua_State* L)
{
    if (argCount(L) != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "XMLHttpRequest", argCount(L), 0);
    auto* request = new LuaMinXmlHttpRequest();
    // Hands the creating reference to the autorelease pool, so no explicit release is needed here.
    request->autorelease();
    mica::detail::pushRefObject(L, request, kType);
    return 1;
}

// Accepts a method written all in upper or all in lower case; a mixed form such as "Get" maps to
// UNKNOWN.
HttpRequest::Method methodOf(const std::string& method)
{
    if (method == "POST" || method == "post")
        return HttpRequest::Method::POST;
    if (method == "GET" || method == "get")
        return HttpRequest::Method::GET;
    if (method == "PUT" || method == "put")
        return HttpRequest::Method::PUT;
    if (method == "DELETE" || method == "delete")
        return HttpRequest::Method::DELETE;
    return HttpRequest::Method::UNKNOWN;
}

int open(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "open");
    // Further arguments, such as a browser-style async flag, are accepted and ignored.
    if (argCount(L) < 2)
        return wrongCount(L, "open", argCount(L), 2);
    const std::string method = stringAt(L, 2);
    const std::string url = stringAt(L, 3);
    self->m_url = url;
    self->m_meth = method;
    self->m_readyState = 1;
    // The minimum of 6 demands at least one character before the suffix: "a.json" qualifies,
    // ".json" alone does not. Since open sets the type, a script that wants another one for such a
    // URL has to assign responseType after open.
    if (url.size() >= 6 && url.compare(url.size() - 5, 5, ".json") == 0)
        self->m_responseType = static_cast<int>(LuaMinXmlHttpRequest::ResponseType::JSON);
    // After "send" the request belongs to the client: a second open changes only this object.
    if (self->m_httpRequest) {
        self->m_httpRequest->setRequestType(methodOf(method));
        self->m_httpRequest->setUrl(url);
    }
    self->m_status = 0;
    self->m_isAborted = false;
    return 0;
}

int send(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "send");
    if (!self->m_httpRequest)
        return luaL_error(L, "XMLHttpRequest: send called again; each request object sends once");
    self->m_errorFlag = false;
    // The body is used for POST and PUT alone, judged by the method text stored in open; for other
    // methods it is ignored.
    if (argCount(L) == 1) {
        const std::string body = stringAt(L, 2);
        const std::string& m = self->m_meth;
        if (!body.empty() && (m == "post" || m == "POST" || m == "put" || m == "PUT"))
            self->m_httpRequest->setRequestData(body.data(), body.size());
    }
    self->_setHttpRequestHeader();
    self->_sendRequest();
    return 0;
}

int abort(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "abort");
    if (argCount(L) != 0)
        return 0;
    // The transfer itself is not stopped: the flag makes onResponse throw the answer away. A later
    // open clears the flag again.
    self->m_isAborted = true;
    self->m_readyState = 0;
    return 0;
}

int setRequestHeader(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "setRequestHeader");
    if (argCount(L) != 2)
        return wrongCount(L, "setRequestHeader", argCount(L), 2);
    // Both strings keep their full Lua length, so a zero byte inside shows up as a difference from
    // strlen: "a", zero, "b" has size 3 but strlen 1. Without that comparison, passing c_str()
    // would silently shorten the value.
    const std::string name = stringAt(L, 2);
    const std::string value = stringAt(L, 3);
    // A name or value that could end the line would let a script write headers of its choosing.
    if (name.size() != std::strlen(name.c_str()) || value.size() != std::strlen(value.c_str()) ||
        !self->setRequestHeader(name.c_str(), value.c_str()))
        return luaL_error(L, "'setRequestHeader' function of XMLHttpRequest: invalid header name or value");
    return 0;
}

int getAllResponseHeaders(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "getAllResponseHeaders");
    if (argCount(L) != 0)
        return wrongCount(L, "getAllResponseHeaders", argCount(L), 0);
    // One line per distinct name, in the map's name order rather than the order of arrival.
    std::string all;
    for (const auto& entry : self->getHttpHeader())
        all += entry.first + ": " + entry.second + "\n";
    lua_pushlstring(L, all.data(), all.size());
    return 1;
}

int getResponseHeader(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "getResponseHeader");
    if (argCount(L) != 1)
        return wrongCount(L, "getResponseHeader", argCount(L), 1);
    const std::map<std::string, std::string>& headers = self->m_httpHeader;
    // The name has to match the server's spelling exactly, case included; otherwise the script
    // gets nil.
    auto it = headers.find(stringAt(L, 2));
    if (it == headers.end()) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, it->second.data(), it->second.size());
    return 1;
}

int registerScriptHandler(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "registerScriptHandler");
    if (argCount(L) != 1)
        return wrongCount(L, "registerScriptHandler", argCount(L), 1);
    const int handler = mica::luab::handlerArgument(L, "mc.XMLHttpRequest:registerScriptHandler", 1);
    // Stored under the same object and kind that onResponse looks up, which is the link between
    // registration and delivery.
    mica::ScriptHandlerMgr::getInstance()->addObjectHandler(self, handler, Kind::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

int unregisterScriptHandler(lua_State* L)
{
    LuaMinXmlHttpRequest* self = selfOf(L, "unregisterScriptHandler");
    if (argCount(L) != 0)
        return wrongCount(L, "unregisterScriptHandler", argCount(L), 0);
    mica::ScriptHandlerMgr::getInstance()->removeObjectHandler(self, Kind::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

} // namespace

int register_xml_http_request(lua_State* L)
{
    // The three beginmodule calls, for the global table, "mc" and the class, must be matched by
    // three endmodule calls, or later registrations would land in the wrong table.
    lbind_open(L);
    lbind_usertype(L, kType);
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    // Scripts never own the object (it is an engine object), so no collector.
    lbind_cclass(L, "XMLHttpRequest", kType, "mc.Ref", nullptr);
    lbind_beginmodule(L, "XMLHttpRequest");
    lbind_variable(L, "responseType", getResponseType, setResponseType);
    lbind_variable(L, "withCredentials", getWithCredentials, setWithCredentials);
    lbind_variable(L, "timeout", getTimeout, setTimeout);
    // A null setter leaves the property without a write function; this and the following
    // properties are results that scripts just read.
    lbind_variable(L, "readyState", getReadyState, nullptr);
    lbind_variable(L, "status", getStatus, nullptr);
    lbind_variable(L, "statusText", getStatusText, nullptr);
    lbind_variable(L, "responseText", getResponseText, nullptr);
    lbind_variable(L, "response", getResponse, nullptr);
    lbind_class_function(L, kType, "new", constructor);
    lbind_function(L, "open", open);
    lbind_function(L, "send", send);
    lbind_function(L, "abort", abort);
    lbind_function(L, "setRequestHeader", setRequestHeader);
    lbind_function(L, "getAllResponseHeaders", getAllResponseHeaders);
    lbind_function(L, "getResponseHeader", getResponseHeader);
    lbind_function(L, "registerScriptHandler", registerScriptHandler);
    lbind_function(L, "unregisterScriptHandler", unregisterScriptHandler);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    g_luaType[typeid(LuaMinXmlHttpRequest).name()] = kType;
    g_typeCast["XMLHttpRequest"] = kType;
    return 1;
}
