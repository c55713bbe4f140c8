/*
 * Adds a static createTimeline to the Lua class "mc.CSLoader", which loads the timeline of a named
 * file and pushes it as "mcs.ActionTimeline". Registration looks up the class's metatable, so it
 * has to run after the class itself has been registered.
 */
#include "scripting/lua-bindings/manual/studio/lua_mica_csloader_manual.h"

#include <string>

#include "core/base/Log.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace {

int createTimeline(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Static, "mc.CSLoader:createTimeline", argc, 1);
    std::string file;
    if (!luaval_to_std_string(L, 2, &file, "mc.CSLoader:createTimeline")) {
        // Not a name: no timeline, and no error either.
        mica::log("mc.CSLoader:createTimeline: the file name is not a string");
        // Zero results read as nil in an assignment, so the script can test the returned value.
        return 0;
    }
    studio::timeline::ActionTimeline* timeline = mica::CSLoader::createTimeline(file);
    object_to_luaval<studio::timeline::ActionTimeline>(L, "mcs.ActionTimeline", timeline);
    return 1;
}

} // namespace

int register_all_mica_csloader_manual(lua_State* L)
{
    if (!L)
        return 0;
    luaL_getmetatable(L, "mc.CSLoader");
    // Raw, as the generated registrations set them: the metatable's own metatable has class events.
    if (lua_istable(L, -1))
        lbind_class_function(L, "mc.CSLoader", "createTimeline", createTimeline);
    // luaL_getmetatable pushes one value whether or not the class exists, so this pop balances
    // both cases.
    lua_pop(L, 1);
    return 0;
}
