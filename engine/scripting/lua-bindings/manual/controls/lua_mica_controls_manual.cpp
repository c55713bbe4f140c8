#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"

#include "lua_mica_mc_extension_auto.hpp"

int register_extension_module(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1))
        register_all_mica_extension(L);
    lua_pop(L, 1);
    return 1;
}
