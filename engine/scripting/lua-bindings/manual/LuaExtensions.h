#pragma once

#include <lua.hpp>

/**
 * @brief Preloads the socket library: the C openers under "socket.core" and "mime.core", then its
 * Lua modules ("ltn12", "mime", "socket.ftp" ... "socket"), each compiled from the source text kept
 * in the program. `require` then finds them without any file.
 */
int luaopen_lua_extensions(lua_State* L);
