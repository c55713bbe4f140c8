/*
 * Adds getTileGIDAt by hand to the Lua class "mcexp.TMXLayer" and ties layers made by a script's
 * "new" to that class name. The method checks self, then the argument count, then the arguments,
 * and asks the layer only when all of them converted. Registration finds the class in the Lua
 * registry, so the class must already be registered there; otherwise no method is added.
 */
#include "scripting/lua-bindings/manual/experimental/lua_mica_experimental_manual.h"

#include <cstdint>
#include <typeinfo>

#include "effects/FastTMXLayer.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/experimental/lua_mica_experimental_checks.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

constexpr const char* kKey = "mcexp.TMXLayer:getTileGIDAt";
constexpr const char* kFunction = "lua_mica_experimental_TMXLayer_getTileGIDAt";

/// layer:getTileGIDAt(coordinate [, flags]): the GID and the tile's flag bits as a signed 32-bit
/// number (the form setTileGID takes them in); the flags are 0 for the coordinate alone.
int getTileGIDAt(lua_State* L)
{
    mica::experimental::TMXLayer* layer = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && luaval_is_usertype(L, 1, "mcexp.TMXLayer", 0))
        layer = mica::detail::objectFromAddress<mica::experimental::TMXLayer>(mica::detail::luaObjectAddress(L, 1));
    if (!layer)
        return mica::luab::invalidSelf(L, kFunction, "mcexp.TMXLayer");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Instance, kKey, argc, 1);
    mica::Vec2 coordinate;
    bool ok = luaval_to_vec2(L, 2, &coordinate, kKey);
    if (!ok)
        mica::luab::refusedRecord(L, kKey, 1, "table {x, y}");
    int given = 0;
    // Runs even after a bad coordinate; the &= keeps the earlier failure.
    if (argc == 2)
        ok &= luaval_to_int32(L, 3, &given, kKey);
    if (!ok)
        return 0;
    auto flags = static_cast<mica::TMXTileFlags>(0);
    const uint32_t gid = layer->getTileGIDAt(coordinate, argc == 2 ? &flags : nullptr);
    lua_pushnumber(L, static_cast<lua_Number>(gid));
    // Going through int32_t makes a set top bit negative: 0x80000000 is pushed as -2147483648, not
    // 2147483648.
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<int32_t>(static_cast<uint32_t>(flags))));
    return 2;
}

} // namespace

int register_all_mica_experimental_manual(lua_State* L)
{
    if (!L)
        return 0;
    // Layers made by "new" come back from every result (children included) as fast layers.
    g_luaType[typeid(mica::luab::ScriptFastTMXLayer).name()] = "mcexp.TMXLayer";
    lua_pushstring(L, "mcexp.TMXLayer");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        lbind_function(L, "getTileGIDAt", getTileGIDAt);
    // Removes the lookup result, table or nil, so the stack stays level.
    lua_pop(L, 1);
    return 0;
}
