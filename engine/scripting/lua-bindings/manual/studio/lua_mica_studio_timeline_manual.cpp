/*
 * Gives Lua the frame and last-frame callbacks of ActionTimeline and access to the shared
 * ActionTimelineCache. Both setters wrap the script function in an OwnedHandler that the native
 * callback shares, so no separate registry entry has to be tracked here. When there is no function
 * to call, they install a null callback, which also drops the previous one.
 */
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_timeline_manual.h"

#include <memory>

#include "core/base/ScriptEngineManager.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

using mica::manual::argCount;
using mica::manual::OwnedHandler;
using mica::manual::selfOf;
using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::Frame;

int lua_mica_ActionTimeline_setFrameEventCallFunc(lua_State* L)
{
    auto* action = selfOf<ActionTimeline>(L, "mcs.ActionTimeline", "lua_mica_ActionTimeline_setFrameEventCallFunc");
    const int argc = argCount(L);
    if (argc != 1)
        return luaL_error(L, "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: %d, was expecting %d\n",
                          argc, 1);
    mica::luab::clearsCallback(L, "mcs.ActionTimeline:setFrameEventCallFunc", 1);
    // Copies of the native callback share this one handler object, which lives until the last copy
    // is gone. Here 2 is the stack slot, whereas clearsCallback above takes the argument number 1.
    auto owner = std::make_shared<const OwnedHandler>(L, 2);
    if (owner->id() == 0) {
        // Nothing to call: no callback at all.
        action->setFrameEventCallFunc(nullptr);
        return 0;
    }
    // Events also come from inside script calls (a timeline sent to a frame from Lua): the call
    // leaves the stack as it was.
    action->setFrameEventCallFunc([owner](Frame* frame) {
        // The frame is the handler's only argument, pushed under the type "mcs.Frame".
        owner->call([frame](mica::LuaStack& s) { object_to_luaval<Frame>(s.getLuaState(), "mcs.Frame", frame); });
    });
    return 0;
}

int lua_mica_ActionTimeline_setLastFrameCallFunc(lua_State* L)
{
    auto* action = selfOf<ActionTimeline>(L, "mcs.ActionTimeline", "lua_mica_ActionTimeline_setLastFrameCallFunc");
    const int argc = argCount(L);
    if (argc != 1)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Instance, "mcs.ActionTimeline:setLastFrameCallFunc",
                                      argc, 1);
    mica::luab::clearsCallback(L, "mcs.ActionTimeline:setLastFrameCallFunc", 1);
    // Shared for the same reason as in the frame setter: a std::function must be copyable, and the
    // copies must not each own the handler.
    auto owner = std::make_shared<const OwnedHandler>(L, 2);
    if (owner->id() == 0) {
        // Not a function: no callback at all, as before.
        action->setLastFrameCallFunc(nullptr);
        return 0;
    }
    // The empty function pushes no arguments. Capturing owner by value is what keeps the handler
    // alive after this binding returns.
    action->setLastFrameCallFunc([owner] { owner->call([](mica::LuaStack&) {}); });
    return 0;
}

int lua_mica_studio_ActionTimelineCache_getInstance(lua_State* L)
{
    // Called with a colon, so the class table in slot 1 is not counted and a correct call gives 0.
    const int argc = argCount(L);
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ",
                          "mcs.ActionTimelineCache:getInstance", argc, 0);
    // Remembered by address: the cache's destructor disarms the box.
    object_to_luaval<ActionTimelineCache>(L, "mcs.ActionTimelineCache", ActionTimelineCache::getInstance());
    return 1;
}

} // namespace

int register_all_mica_studio_timeline_manual(lua_State* L)
{
    if (!L)
        return 0;
    using mica::manual::setClassFunction;
    // These replace or add entries in existing class tables, so the generated "mcs" registration
    // has to come first. The three calls do not depend on each other's order.
    setClassFunction(L, "mcs.ActionTimelineCache", "getInstance", lua_mica_studio_ActionTimelineCache_getInstance);
    setClassFunction(L, "mcs.ActionTimeline", "setFrameEventCallFunc", lua_mica_ActionTimeline_setFrameEventCallFunc);
    setClassFunction(L, "mcs.ActionTimeline", "setLastFrameCallFunc", lua_mica_ActionTimeline_setLastFrameCallFunc);
    return 0;
}
