/*
 * Gives Lua scripts a WebSocket client whose notifications call script functions. The creators
 * check their arguments, initialise a socket that is its own delegate and hand its ownership to
 * Lua's collector. Scripts bind functions to numbered slots; open, close and error reach them as
 * engine events, while a message goes through the Lua stack with its payload. Such a call may run
 * script code during which the socket gets collected, so a delivery count shared by the
 * notifications postpones deletion until the outermost one ends. The class must be registered
 * before the handler functions are added to it, an order the module opener keeps.
 */
#include "scripting/lua-bindings/manual/network/lua_web_socket.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/frame/ScriptSupport.h"
#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedString.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaExtensions.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/deprecated/lua_mica_deprecated.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/network/lua_xml_http_request.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

using mica::network::WebSocket;

namespace {

constexpr long long kOpen = 0;
constexpr long long kMessage = 1;
constexpr long long kClose = 2;
constexpr long long kError = 3;

// Null when there is no script engine or when the current one is not a LuaEngine, so callers have
// to test the result.
mica::LuaStack* luaStack()
{
    auto* engine = dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
    return engine ? engine->getLuaStack() : nullptr;
}

// Goes through the current script engine, for callers that have no Lua state at hand; collection
// uses the state it is given instead. Id 0 means no handler and is skipped.
void releaseHandlerId(int id)
{
    if (id == 0)
        return;
    if (mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(id);
}

} // namespace

// Nested notifications only lower the count: with two in progress it goes 2, 1, 0, and the
// deletion can happen only at 0. Each callback declares its Delivery before its other locals, so
// this runs last there and no member is touched after the delete.
LuaWebSocket::Delivery::~Delivery()
{
    if (--m_socket->m_delivering == 0 && m_socket->m_collected)
        delete m_socket;
}

LuaWebSocket::~LuaWebSocket()
{
    // No deferred destruction from here on: the close below notifies once more.
    m_collected = false;
    // Counts the destruction itself as a delivery: a close notification then raises the count from
    // 1 to 2 and ends back at 1, so its Delivery cannot delete the object a second time.
    ++m_delivering;
    for (const auto& entry : m_handlers)
        releaseHandlerId(entry.second);
    // Emptied before close(), so that the notification it causes looks up id 0 and calls no script
    // function.
    m_handlers.clear();
    // Closed while this object is whole: the client's own destructor would notify a delegate
    // that is already gone.
    close();
}

// The old entry leaves the map before its id is released, so the map never holds an id that is
// already gone. Handler 0 is not stored; a missing entry is what stands for "no handler".
void LuaWebSocket::setHandler(long long n, int handler)
{
    auto it = m_handlers.find(n);
    if (it != m_handlers.end()) {
        const int old = it->second;
        m_handlers.erase(it);
        releaseHandlerId(old);
    }
    if (handler != 0)
        m_handlers[n] = handler;
}

int LuaWebSocket::handler(long long n) const
{
    auto it = m_handlers.find(n);
    return it != m_handlers.end() ? it->second : 0;
}

// Clearing the map afterwards keeps the destructor from releasing the same ids again through the
// engine.
void LuaWebSocket::releaseHandlers(lua_State* L)
{
    for (const auto& entry : m_handlers)
        lbindfix_remove_function_by_refid(L, entry.second);
    m_handlers.clear();
}

// Handlers go first, in both branches: a socket waiting for its delivery to end can still be
// notified, but no longer finds a function to call. After the delete branch the object is gone, so
// nothing may follow it here.
void LuaWebSocket::collect(lua_State* L)
{
    releaseHandlers(L);
    if (m_delivering > 0)
        m_collected = true;
    else
        delete this;
}

// Carries only the handler id, with no details of the event; messages need a payload and therefore
// do not come through here. An unbound slot or a missing engine drops the notification.
void LuaWebSocket::notify(long long n)
{
    const int id = handler(n);
    mica::ScriptEngineProtocol* engine = mica::ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine || id == 0)
        return;
    mica::CommonScriptArgs args(id, "");
    mica::ScriptEvent event(mica::kCommonEvent, &args);
    engine->sendEvent(&event);
}

void LuaWebSocket::onOpen(WebSocket* ws)
{
    if (ws != this)
        return;
    Delivery delivery(this);
    notify(kOpen);
}

// Text arrives in the handler as a Lua string, binary data as a table of byte values. An empty
// text message still calls the handler, whereas an empty binary one is dropped.
void LuaWebSocket::onMessage(WebSocket* ws, const WebSocket::Data& data)
{
    if (ws != this)
        return;
    Delivery delivery(this);
    const int id = handler(kMessage);
    mica::LuaStack* stack = luaStack();
    if (id == 0 || !stack || !stack->getLuaState())
        return;
    if (!data.isBinary) {
        // The length is passed along, so text with embedded zero bytes is not cut at the first
        // one.
        stack->callHandler(id, [&data](mica::LuaStack& s) {
            s.pushString(data.bytes ? data.bytes : "", static_cast<int>(data.len));
        });
        return;
    }
    if (!data.bytes || data.len <= 0)
        return;
    // The client refuses messages past "network.max_websocket_message_bytes", so the table's
    // size is bounded by that setting.
    stack->callHandler(id, [&data](mica::LuaStack& s) {
        lua_State* L = s.getLuaState();
        lua_createtable(L, static_cast<int>(data.len), 0);
        for (ssize_t i = 0; i < data.len; ++i) {
            // The cast keeps bytes in 0 to 255; a plain char may be signed and would turn 0xFF
            // into -1. With the index shifted by one, the bytes 00 FF become t[1] = 0 and t[2] =
            // 255.
            lua_pushinteger(L, static_cast<unsigned char>(data.bytes[i]));
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    });
}

void LuaWebSocket::onClose(WebSocket* ws)
{
    if (ws != this)
        return;
    Delivery delivery(this);
    notify(kClose);
}

void LuaWebSocket::onError(WebSocket* ws, const WebSocket::ErrorCode& /*error*/)
{
    if (ws != this)
        return;
    Delivery delivery(this);
    notify(kError);
}

namespace {

constexpr const char* kType = "mc.WebSocket";

int argumentError(lua_State* L, const char* function, lbind_Error* err)
{
    const std::string text = std::string("#ferror in function '") + function + "'.";
    return lbind_error(L, text.c_str(), err);
}

// Takes the length from Lua, so embedded zeros survive. lua_isstring also accepts numbers, which
// lua_tolstring converts in place on the stack; any other value gives an empty string.
std::string stringAt(lua_State* L, int index)
{
    size_t length = 0;
    const char* text = lua_isstring(L, index) ? lua_tolstring(L, index, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}

// Shared end of the three creators; null protocols means none were asked for. The new socket is
// held by a bare pointer until lbind_register_gc, which needs the box just pushed at the top of
// the stack, makes the collector responsible for it.
int pushNewSocket(lua_State* L, const std::string& url, const std::vector<std::string>* protocols)
{
    auto* socket = new LuaWebSocket();
    socket->init(*socket, url, protocols);
    lbind_pushusertype(L, socket, kType);
    lbind_register_gc(L, -1);
    return 1;
}

// Index 1 is the class table, as in a call with a colon on the class, so the URL is argument 2.
// The last check refuses surplus arguments.
int create(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kType, 0, &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "create", &err);
    return pushNewSocket(L, stringAt(L, 2), nullptr);
}

int createByAProtocol(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kType, 0, &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isstring(L, 3, 0, &err) ||
        !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "createByAProtocol", &err);
    const std::vector<std::string> protocols{stringAt(L, 3)};
    return pushNewSocket(L, stringAt(L, 2), &protocols);
}

int createByProtocolArray(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertable(L, 1, kType, 0, &err) || !lbind_isstring(L, 2, 0, &err) ||
        !lbind_isusertype(L, 3, "MCArray", 0, &err) || !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "createByProtocolArray", &err);
    std::vector<std::string> protocols;
    // A value that does not cast to an array leaves the list empty, and the socket is still
    // created, with a pointer to that empty list rather than null.
    if (auto* array = dynamic_cast<mica::__Array*>(mica::deprecated::refAt(L, 3))) {
        // Elements that are not strings name no protocol.
        for (ssize_t i = 0; i < array->count(); ++i) {
            if (auto* name = dynamic_cast<mica::__String*>(array->getObjectAtIndex(i)))
                protocols.emplace_back(name->getCString());
        }
    }
    return pushNewSocket(L, stringAt(L, 2), &protocols);
}

/// Checks self (a socket or nil) followed by `more` checks; the socket, or null for nil.
LuaWebSocket* socketAt(lua_State* L) { return static_cast<LuaWebSocket*>(lbind_tousertype(L, 1, nullptr)); }

// A nil self gives -1 instead of an error.
int getReadyState(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbind_isnoobj(L, 2, &err))
        return argumentError(L, "getReadyState", &err);
    LuaWebSocket* socket = socketAt(L);
    lua_pushnumber(L, socket ? static_cast<int>(socket->getReadyState()) : -1);
    return 1;
}

// Ends the connection only: the object stays owned by Lua and its handlers stay bound, so the
// close notification can still reach the script.
int close(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbind_isnoobj(L, 2, &err))
        return argumentError(L, "close", &err);
    if (LuaWebSocket* socket = socketAt(L))
        socket->close();
    return 0;
}

int sendString(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbind_isstring(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "sendString", &err);
    LuaWebSocket* socket = socketAt(L);
    size_t length = 0;
    const char* bytes = lua_isstring(L, 2) ? lua_tolstring(L, 2, &length) : nullptr;
    if (!socket || !bytes)
        return 0;
    const std::string data(bytes, length);
    // The content picks the kind of message: a string without zero bytes goes out as text, one
    // with them as binary. For "a\0b" strlen gives 1 against a length of 3, so all three bytes are
    // sent as binary.
    if (std::strlen(bytes) == length)
        socket->send(data);
    else
        socket->send(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size()));
    return 0;
}

/// n as a handler slot: truncated, and saturated so that any number names some slot.
long long slotAt(lua_State* L, int index)
{
    // 2.9 becomes 2 and -0.5 becomes 0. The limits and the NaN test come before the cast because
    // converting a NaN or an out-of-range floating-point value to an integer is undefined; 1e15 is
    // exact in a double and fits a long long.
    const lua_Number n = lbind_tonumber(L, index, 0);
    if (!(n == n))
        return 0;
    if (n > 1e15)
        return 1000000000000000LL;
    if (n < -1e15)
        return -1000000000000000LL;
    return static_cast<long long>(n);
}

// Numbers outside 0 to 3 are accepted and their functions kept, but none of the four notifications
// looks those slots up.
int registerScriptHandler(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbindfix_isfunction(L, 2, "LUA_FUNCTION", 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err))
        return argumentError(L, "registerScriptHandler", &err);
    // Any number names a slot, but a NaN names none: it would land on slot 0, the open handler.
    const lua_Number slot = lbind_tonumber(L, 3, 0);
    if (slot != slot)
        return luaL_error(L, "error in function 'registerScriptHandler'.\n     argument #3 is NaN; a handler "
                             "kind (0 open, 1 message, 2 close, 3 error) expected.");
    LuaWebSocket* socket = socketAt(L);
    // Tested before the function is referenced: an id taken for a nil socket would be stored
    // nowhere, and nothing could release it.
    if (!socket)
        return 0;
    const long long n = slotAt(L, 3);
    // The new id exists before setHandler releases the old one. Ids are not reused, so registering
    // the same function again does not remove the new reference.
    socket->setHandler(n, lbindfix_ref_function(L, 2, 0));
    return 0;
}

int unregisterScriptHandler(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kType, 0, &err) || !lbind_isnumber(L, 2, 0, &err) || !lbind_isnoobj(L, 3, &err))
        return argumentError(L, "unregisterScriptHandler", &err);
    if (LuaWebSocket* socket = socketAt(L))
        socket->setHandler(slotAt(L, 2), 0);
    return 0;
}

// Called by Lua's collector. A box without an object is ignored; otherwise the state is passed on
// so that the handler ids are released in it.
int lbind_collect_WebSocket(lua_State* L)
{
    if (auto* socket = static_cast<LuaWebSocket*>(lbind_tousertype(L, 1, nullptr)))
        socket->collect(L);
    return 0;
}

} // namespace

// Each beginmodule needs its endmodule, innermost first. The creators are class functions and
// expect the class table as self; the other functions expect an object.
int lbind_web_socket_open(lua_State* L)
{
    const int top = lua_gettop(L);
    lbind_open(L);
    lbind_usertype(L, kType);
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    lbind_cclass(L, "WebSocket", kType, "", lbind_collect_WebSocket);
    lbind_beginmodule(L, "WebSocket");
    lbind_class_function(L, kType, "create", create);
    lbind_class_function(L, kType, "createByAProtocol", createByAProtocol);
    lbind_class_function(L, kType, "createByProtocolArray", createByProtocolArray);
    lbind_function(L, "getReadyState", getReadyState);
    lbind_function(L, "close", close);
    lbind_function(L, "sendString", sendString);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lua_settop(L, top);
    return 1;
}

int register_web_socket_manual(lua_State* L)
{
    if (!L)
        return 0;
    const int top = lua_gettop(L);
    // The metatable stored under the type name shows whether the class has been registered.
    // Without it nothing is added, yet the result is still 1.
    luaL_getmetatable(L, kType);
    const bool registered = lua_istable(L, -1);
    lua_settop(L, top);
    if (registered) {
        lbind_beginmodule(L, nullptr);
        lbind_beginmodule(L, "mc");
        lbind_beginmodule(L, "WebSocket");
        lbind_function(L, "registerScriptHandler", registerScriptHandler);
        lbind_function(L, "unregisterScriptHandler", unregisterScriptHandler);
        lbind_endmodule(L);
        lbind_endmodule(L);
        lbind_endmodule(L);
    }
    lua_settop(L, top);
    return 1;
}

int register_network_module(lua_State* L)
{
    const int top = lua_gettop(L);
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        luaopen_lua_extensions(L);
        // Drops whatever the extensions left on the stack, keeping just the globals table above
        // the caller's values.
        lua_settop(L, top + 1);
        lbind_web_socket_open(L);
        // Has to follow lbind_web_socket_open, whose metatable it looks for; called earlier, it
        // would add no handler functions.
        register_web_socket_manual(L);
        register_xml_http_request(L);
    }
    lua_settop(L, top);
    return 1;
}
