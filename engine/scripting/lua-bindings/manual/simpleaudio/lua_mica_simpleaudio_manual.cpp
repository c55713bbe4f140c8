#include "scripting/lua-bindings/manual/simpleaudio/lua_mica_simpleaudio_manual.h"

#include "lua_mica_mc_simpleaudio_auto.hpp"

int register_simpleaudio_module(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1))
        register_all_mica_simpleaudio(L);
    lua_pop(L, 1);
    return 1;
}
