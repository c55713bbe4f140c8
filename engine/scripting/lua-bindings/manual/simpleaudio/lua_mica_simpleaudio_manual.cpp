/*
 * Registers the generated audio bindings only after a raw lookup shows "_G" is a table, then pops
 * it.
 */
#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"

#include "lua_mica_mc_simpleaudio_auto.hpp"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

int register_simpleaudio_module(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1))
        register_all_mica_simpleaudio(L);
    lua_pop(L, 1);
    return 1;
}
