#include "scripting/lua-bindings/manual/studio/lua_mica_csloader_manual.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor-support/studio/CSLoader.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

// The states that registered the class. A state leaves the list when it closes
// (a sentinel in its registry is collected then), so the hook never reaches a closed state.
std::vector<lua_State*>& statesWithSingleton()
{
    // Never destroyed: states still close after static destructors have run (the engine's own).
    static auto* states = new std::vector<lua_State*>();
    return *states;
}

constexpr const char* kSentinelKey = "mica.csloader.sentinel";

int forgetState(lua_State* L)
{
    auto* owner = static_cast<lua_State**>(lua_touserdata(L, 1));
    if (owner != nullptr) {
        auto& states = statesWithSingleton();
        states.erase(std::remove(states.begin(), states.end(), *owner), states.end());
    }
    return 0;
}

void rememberState(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kSentinelKey);
    const bool known = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (known)
        return;
    auto* owner = static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*)));
    *owner = L;
    lua_newtable(L);
    lua_pushcfunction(L, forgetState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kSentinelKey);
    statesWithSingleton().push_back(L);
}

void disarmSingletonBoxes(mica::CSLoader* loader)
{
    for (lua_State* L : statesWithSingleton())
        lbindfix_remove_object(L, loader);
}

int createTimeline(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Static, "mc.CSLoader:createTimeline", argc, 1);
    std::string file;
    if (!luaval_to_std_string(L, 2, &file, "mc.CSLoader:createTimeline"))
        return mica::luab::invalidArguments(L, "lua_mica_csloader_CSLoader_createTimeline");
    studio::timeline::ActionTimeline* timeline = mica::CSLoader::createTimeline(file);
    object_to_luaval<studio::timeline::ActionTimeline>(L, "mcs.ActionTimeline", timeline);
    return 1;
}

} // namespace

int register_all_mica_csloader_manual(lua_State* L)
{
    if (!L)
        return 0;
    // The generated getInstance pushes the singleton through lbindfix_pushusertype_object, which
    // remembers its address: destroying the singleton disarms that box in every state that has it.
    mica::CSLoader::setDestroyHook(disarmSingletonBoxes);
    luaL_getmetatable(L, "mc.CSLoader");
    // Raw, as the generated registrations set them: the metatable's own metatable has class events.
    if (lua_istable(L, -1)) {
        rememberState(L);
        lbind_function(L, "createTimeline", createTimeline);
    }
    lua_pop(L, 1);
    return 0;
}
