/*
 * Fills package.preload of one Lua state, the two C openers first and then one compiled chunk per
 * embedded source. The chunks are only stored here; a module's code runs at its first require.
 */
#include "scripting/lua-bindings/manual/LuaExtensions.h"

#include <string>

#include "core/base/Log.h"
#include "scripting/lua-bindings/manual/LuaSocketScripts.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

// The installed luasocket.h includes a header the package does not ship, so the two openers are
// declared here.
extern "C" int luaopen_socket_core(lua_State* L);
extern "C" int luaopen_mime_core(lua_State* L);

int luaopen_lua_extensions(lua_State* L)
{
    const int top = lua_gettop(L);
    mica::rawGetGlobal(L, "package");
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, luaopen_mime_core);
    lua_setfield(L, -2, "mime.core");
    for (std::size_t i = 0; i < mica::kLuaSocketScriptCount; ++i) {
        const mica::LuaScriptSource& module = mica::kLuaSocketScripts[i];
        // The leading "=" makes Lua show the rest of the name as it stands, so a message begins
        // with "ltn12:5:" instead of quoting the source text.
        const std::string chunkName = std::string("=") + module.name;
        if (luaL_loadbuffer(L, module.text, module.length, chunkName.c_str()) != 0) {
            mica::log("LuaExtensions: cannot compile %s: %s", module.name, lua_tostring(L, -1));
            // Popping the message puts the preload table back on top for the next round.
            lua_pop(L, 1);
            continue;
        }
        lua_setfield(L, -2, module.name);
    }
    lua_settop(L, top);
    return 0;
}
