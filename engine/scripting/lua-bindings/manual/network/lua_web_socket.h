#pragma once

#include <map>

#include <lua.hpp>

#include "network/WebSocket.h"

/**
 * @brief The script's WebSocket ("mc.WebSocket"): the engine's client as its own delegate, whose
 * open, message, close and error notifications go to the script's handlers (kinds 16 + n for
 * n = 0 open, 1 message, 2 close, 3 error). Lua owns it: its collector closes and destroys it,
 * without calling any handler.
 */
class LuaWebSocket : public mica::network::WebSocket, public mica::network::WebSocket::Delegate {
public:
    LuaWebSocket() = default;
    ~LuaWebSocket() override;

    void onOpen(mica::network::WebSocket* ws) override;
    void onMessage(mica::network::WebSocket* ws, const mica::network::WebSocket::Data& data) override;
    void onClose(mica::network::WebSocket* ws) override;
    void onError(mica::network::WebSocket* ws, const mica::network::WebSocket::ErrorCode& error) override;

    /// Binds a handler id to kind 16 + n, releasing the one bound there before (0 just releases).
    void setHandler(long long n, int handler);
    int handler(long long n) const;
    /// Releases every handler id through the state that holds them.
    void releaseHandlers(lua_State* L);

    /// The Lua collector's end of the socket: destroyed now, or, when the socket is delivering a
    /// notification, as soon as that delivery is over.
    void collect(lua_State* L);

private:
    /// Counts the notifications in progress; the last to end destroys a collected socket.
    class Delivery {
    public:
        explicit Delivery(LuaWebSocket* socket) : m_socket(socket) { ++m_socket->m_delivering; }
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        LuaWebSocket* m_socket;
    };

    void notify(long long n);

    std::map<long long, int> m_handlers;
    int m_delivering{0};
    bool m_collected{false};
};

/// Registers the class "mc.WebSocket" with its creators and object functions. Returns 1.
int lbind_web_socket_open(lua_State* L);
/// Adds "registerScriptHandler" and "unregisterScriptHandler" to "mc.WebSocket"; 0 for a null
/// state, else 1.
int register_web_socket_manual(lua_State* L);
/// The network module's opener: the socket library's modules, "mc.WebSocket" and
/// "mc.XMLHttpRequest". Returns 1.
int register_network_module(lua_State* L);
