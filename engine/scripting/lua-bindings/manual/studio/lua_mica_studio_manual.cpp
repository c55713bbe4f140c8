#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"

#include <string>

#include "core/base/ScriptEngineManager.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/Bone.h"
#include "lua_mica_mc_csloader_auto.hpp"
#include "lua_mica_mcs_auto.hpp"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_csloader_manual.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

using mica::manual::selfOf;

mica::LuaStack* scriptStack()
{
    if (!mica::ScriptEngineManager::hasInstance())
        return nullptr;
    auto* engine = dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
    return engine ? engine->getLuaStack() : nullptr;
}

/// Calls the handler with what `push` leaves, restoring the stack's height afterwards (events are
/// delivered from the frame's update, which may run inside a script call).
template <class Push>
void callHandler(int handler, int count, Push push)
{
    mica::LuaStack* stack = scriptStack();
    if (!stack || handler == 0)
        return;
    lua_State* L = stack->getLuaState();
    const int top = lua_gettop(L);
    push(stack);
    stack->executeFunction(handler, count, 0, [](lua_State*, int) {});
    lua_settop(L, top);
}

/// Reads the handler (a function, or nil to clear) for a setter taking exactly one argument.
bool readHandler(lua_State* L, const char* name, int* handler)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        luaL_error(L, "'%s' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d\n", name,
                   argc, 1);
    if (lua_isnil(L, 2)) {
        *handler = 0;
        return true;
    }
    if (!lua_isfunction(L, 2))
        return false;
    *handler = lbindfix_ref_function(L, 2, 0);
    return true;
}

int setMovementEventCallFunc(lua_State* L)
{
    auto* animation = selfOf<studio::ArmatureAnimation>(L, "mcs.ArmatureAnimation",
                                                        "lua_mica_studio_ArmatureAnimation_setMovementEventCallFunc");
    int handler = 0;
    if (!readHandler(L, "setMovementEventCallFunc", &handler))
        return luaL_error(L, "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_setMovementEventCallFunc'");
    if (handler == 0) {
        animation->setMovementEventCallFunc(nullptr);
        return 0;
    }
    // The armature is passed as the event's sender; the handler goes with the animation.
    animation->setMovementEventCallFunc(
        [handler](studio::Armature* armature, studio::MovementEventType type, const std::string& id) {
            callHandler(handler, 3, [&](mica::LuaStack* stack) {
                stack->pushObject(armature, "mcs.Armature");
                stack->pushInt(static_cast<int>(type));
                stack->pushString(id.c_str());
            });
        });
    mica::ScriptHandlerMgr::getInstance()->addCustomHandler(animation, handler);
    return 0;
}

int setFrameEventCallFunc(lua_State* L)
{
    auto* animation = selfOf<studio::ArmatureAnimation>(L, "mcs.ArmatureAnimation",
                                                        "lua_mica_studio_ArmatureAnimation_setFrameEventCallFunc");
    int handler = 0;
    if (!readHandler(L, "setFrameEventCallFunc", &handler))
        return luaL_error(L, "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_setFrameEventCallFunc'");
    if (handler == 0) {
        animation->setFrameEventCallFunc(nullptr);
        return 0;
    }
    animation->setFrameEventCallFunc([handler](studio::Bone* bone, const std::string& name, int origin, int current) {
        callHandler(handler, 4, [&](mica::LuaStack* stack) {
            stack->pushObject(bone, "mcs.Bone");
            stack->pushString(name.c_str());
            stack->pushInt(origin);
            stack->pushInt(current);
        });
    });
    mica::ScriptHandlerMgr::getInstance()->addCustomHandler(animation, handler);
    return 0;
}

void setFunction(lua_State* L, const char* type, const char* name, lua_CFunction function)
{
    luaL_getmetatable(L, type);
    // Raw, as the generated registrations set them: the metatable's own metatable has class events.
    if (lua_istable(L, -1))
        lbind_function(L, name, function);
    lua_pop(L, 1);
}

} // namespace

int register_all_mica_studio_manual(lua_State* L)
{
    if (!L)
        return 0;
    setFunction(L, "mcs.ArmatureAnimation", "setMovementEventCallFunc", setMovementEventCallFunc);
    setFunction(L, "mcs.ArmatureAnimation", "setFrameEventCallFunc", setFrameEventCallFunc);
    return 0;
}

int register_studio_module(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        register_all_mica_studio(L);
        register_all_mica_csloader(L);
        register_all_mica_studio_manual(L);
        register_all_mica_csloader_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
