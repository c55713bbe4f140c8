#pragma once

#include <lua.hpp>

namespace mica {

/**
 * @brief Pushes the global `name` read past the globals table's metamethods (nil when it is not
 * set). A game may make its globals strict, an `__index` that raises for any undefined name: the
 * engine's own reads, of optional names above all, must not trip it.
 */
inline void rawGetGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
}

} // namespace mica
