#include "scripting/lua-bindings/manual/audioengine/lua_mica_audioengine_manual.h"

#include <string>

#include "audio/AudioEngine.h"
#include "core/base/ScriptEngineManager.h"
#include "lua_mica_mcexp_audioengine_auto.hpp"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

using mica::experimental::AudioEngine;
using mica::experimental::AudioProfile;

constexpr const char* kProfileType = "mcexp.AudioProfile";

/// The profile in argument 1; raises a Lua error for anything else, including the box of an
/// engine profile that "end" has destroyed.
AudioProfile* profileSelf(lua_State* L, const char* function)
{
    void* address = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA && lbind_isusertype(L, 1, kProfileType, 0, nullptr))
        address = lbind_tousertype(L, 1, nullptr);
    if (!address)
        mica::luab::invalidSelf(L, function, kProfileType);
    return static_cast<AudioProfile*>(address);
}

int getName(lua_State* L)
{
    mica::luab::pushString(L, profileSelf(L, "lua_get_AudioProfile_name")->name);
    return 1;
}

int getMaxInstances(lua_State* L)
{
    lua_pushnumber(L, profileSelf(L, "lua_get_AudioProfile_maxInstances")->maxInstances);
    return 1;
}

int getMinDelay(lua_State* L)
{
    lua_pushnumber(L, profileSelf(L, "lua_get_AudioProfile_minDelay")->minDelay);
    return 1;
}

int setName(lua_State* L)
{
    AudioProfile* profile = profileSelf(L, "lua_set_AudioProfile_name");
    // A value without text (nil, a table) leaves the name as it is.
    if (lua_gettop(L) == 2)
        if (const char* text = lbind_tostring(L, 2, nullptr))
            profile->name = text;
    return 0;
}

int setMaxInstances(lua_State* L)
{
    AudioProfile* profile = profileSelf(L, "lua_set_AudioProfile_maxInstances");
    if (lua_gettop(L) == 2) {
        const lua_Number value = lbind_tonumber(L, 2, 0);
        // Truncated; what an unsigned 32-bit count cannot hold (negative, NaN, too large) gives 0.
        profile->maxInstances = value >= 0 && value < 4294967296.0 ? static_cast<unsigned int>(value) : 0u;
    }
    return 0;
}

int setMinDelay(lua_State* L)
{
    AudioProfile* profile = profileSelf(L, "lua_set_AudioProfile_minDelay");
    if (lua_gettop(L) == 2)
        profile->minDelay = lbind_tonumber(L, 2, 0);
    return 0;
}

/// mcexp.AudioEngine:setFinishCallback(audioID, function): the function runs once, with the id and
/// the path given to play2d, when the instance ends on its own.
int setFinishCallback(lua_State* L)
{
    constexpr const char* key = "mcexp.AudioEngine:setFinishCallback";
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Static, key, argc, 2);
    int audioID = 0;
    if (!luaval_to_int32(L, 2, &audioID, key))
        return 0;
    const int handler = mica::luab::handlerArgument(L, key, 2);
    AudioEngine::setFinishCallback(audioID, [handler](int id, const std::string& filePath) {
        // The installed engine, whose state made the handler; none is made for a late call.
        if (!mica::ScriptEngineManager::hasInstance())
            return;
        auto* engine = dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
        mica::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
        if (!stack)
            return;
        if (handler != 0) {
            stack->callHandler(handler, [id, &filePath](mica::LuaStack& s) {
                s.pushInt(id);
                s.pushString(filePath.c_str(), static_cast<int>(filePath.size()));
            });
        }
        engine->removeScriptHandler(handler);
    });
    return 0;
}

} // namespace

int register_audioengine_module(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        register_all_mica_audioengine(L);
        lua_pushstring(L, kProfileType);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lbind_variable(L, "name", getName, setName);
            lbind_variable(L, "maxInstances", getMaxInstances, setMaxInstances);
            lbind_variable(L, "minDelay", getMinDelay, setMinDelay);
        }
        lua_pop(L, 1);
        lua_pushstring(L, "mcexp.AudioEngine");
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1))
            lbind_class_function(L, "mcexp.AudioEngine", "setFinishCallback", setFinishCallback);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}
