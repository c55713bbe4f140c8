#include "scripting/lua-bindings/manual/LuaRegistrations.h"

#include "lua_mica_mc_auto.hpp"
#include "lua_mica_mc_physics_auto.hpp"
#include "lua_mica_mcexp_experimental_auto.hpp"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual.h"
#include "scripting/lua-bindings/manual/core/lua_mica_utility_manual.h"
#include "scripting/lua-bindings/manual/deprecated/lua_mica_deprecated.h"
#include "scripting/lua-bindings/manual/experimental/lua_mica_experimental_manual.h"
#include "scripting/lua-bindings/manual/opengl/lua_opengl.h"
#include "scripting/lua-bindings/manual/physics/lua_mica_physics_manual.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace mica {
namespace {

/// The core classes go into "mc" of the globals table; every later registration adds to them.
int registerCoreClasses(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_mica(L);
    lua_pop(L, 1);
    return 1;
}

/// The fast tile map classes go into "mcexp" of the globals table.
int registerExperimentalClasses(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_mica_experimental(L);
    lua_pop(L, 1);
    return 1;
}

/// The physics classes join "mc"; their hand-written functions follow, and "PHYSICS_INFINITY" goes
/// into the globals table.
int registerPhysicsClasses(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_mica_physics(L);
    register_all_mica_physics_manual(L);
    lua_pop(L, 1);
    return 1;
}

int openPlatformBridge(lua_State* L)
{
    LuaObjcBridge::luaopen_luaoc(L);
    return 1;
}

} // namespace

// Order: register_all_mica, lbind_opengl_open, register_all_mica_manual,
// register_all_mica_module_manual, register_all_mica_math_manual, register_all_mica_experimental,
// register_all_mica_experimental_manual, register_glnode_manual, register_all_mica_physics,
// register_all_mica_physics_manual, LuaObjcBridge::luaopen_luaoc, register_all_mica_deprecated,
// register_all_mica_manual_deprecated, lbind_script_handler_mgr_open. Bases register before derived
// classes, so this order matters.
const LuaRegistration kLuaStackRegistrations[] = {
    registerCoreClasses,
    lbind_opengl_open,
    register_all_mica_manual,
    register_all_mica_module_manual,
    register_all_mica_math_manual,
    registerExperimentalClasses,
    register_all_mica_experimental_manual,
    register_glnode_manual,
    registerPhysicsClasses,
    openPlatformBridge,
    register_all_mica_deprecated,
    register_all_mica_manual_deprecated,
    lbind_script_handler_mgr_open,
    nullptr,
};

} // namespace mica
