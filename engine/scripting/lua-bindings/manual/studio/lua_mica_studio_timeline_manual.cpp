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
using mica::manual::selfOf;
using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::Frame;

/// The installed engine's stack when it still runs the state the handler was made in.
mica::LuaStack* stackOf(lua_State* L)
{
    if (!mica::ScriptEngineManager::hasInstance())
        return nullptr;
    auto* engine = dynamic_cast<mica::LuaEngine*>(mica::ScriptEngineManager::getInstance()->getScriptEngine());
    mica::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    return stack && stack->getLuaState() == L ? stack : nullptr;
}

/// A handler id owned by the callback that calls it: released when the last copy of the callback
/// goes (the timeline replaced, cleared or destroyed it).
class OwnedHandler {
public:
    OwnedHandler(lua_State* L, int handler) : m_state(L), m_handler(handler) {}
    ~OwnedHandler()
    {
        if (mica::LuaStack* stack = stackOf(m_state))
            stack->removeScriptHandler(m_handler);
    }
    OwnedHandler(const OwnedHandler&) = delete;
    OwnedHandler& operator=(const OwnedHandler&) = delete;

    /// Calls the handler with the frame, under its kind's Lua type. Events also come from inside
    /// script calls (a timeline sent to a frame from Lua): the stack is left as it was.
    void operator()(Frame* frame) const
    {
        call([frame](lua_State* L) {
            object_to_luaval<Frame>(L, "mcs.Frame", frame);
            return 1;
        });
    }

    /// Calls the handler without arguments.
    void operator()() const
    {
        call([](lua_State*) { return 0; });
    }

private:
    template <typename PushArguments>
    void call(PushArguments pushArguments) const
    {
        mica::LuaStack* stack = stackOf(m_state);
        if (!stack)
            return;
        stack->callHandler(m_handler, [&pushArguments](mica::LuaStack& s) { pushArguments(s.getLuaState()); });
    }

    lua_State* m_state;
    int m_handler;
};

int lua_mica_ActionTimeline_setFrameEventCallFunc(lua_State* L)
{
    auto* action = selfOf<ActionTimeline>(L, "mcs.ActionTimeline", "lua_mica_ActionTimeline_setFrameEventCallFunc");
    const int argc = argCount(L);
    if (argc != 1)
        return luaL_error(L, "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: %d, was expecting %d\n",
                          argc, 1);
    const int handler = lbindfix_ref_function(L, 2, 0);
    if (handler == 0) {
        // Nothing to call: no callback at all.
        action->setFrameEventCallFunc(nullptr);
        return 0;
    }
    auto owner = std::make_shared<OwnedHandler>(L, handler);
    action->setFrameEventCallFunc([owner](Frame* frame) { (*owner)(frame); });
    return 0;
}

int lua_mica_ActionTimeline_setLastFrameCallFunc(lua_State* L)
{
    auto* action = selfOf<ActionTimeline>(L, "mcs.ActionTimeline", "lua_mica_ActionTimeline_setLastFrameCallFunc");
    const int argc = argCount(L);
    if (argc != 1)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Instance, "mcs.ActionTimeline:setLastFrameCallFunc",
                                      argc, 1);
    const int handler = lbindfix_ref_function(L, 2, 0);
    if (handler == 0) {
        // Not a function: no callback at all, as before.
        action->setLastFrameCallFunc(nullptr);
        return 0;
    }
    auto owner = std::make_shared<OwnedHandler>(L, handler);
    action->setLastFrameCallFunc([owner] { (*owner)(); });
    return 0;
}

int lua_mica_studio_ActionTimelineCache_getInstance(lua_State* L)
{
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
    setClassFunction(L, "mcs.ActionTimelineCache", "getInstance", lua_mica_studio_ActionTimelineCache_getInstance);
    setClassFunction(L, "mcs.ActionTimeline", "setFrameEventCallFunc", lua_mica_ActionTimeline_setFrameEventCallFunc);
    setClassFunction(L, "mcs.ActionTimeline", "setLastFrameCallFunc", lua_mica_ActionTimeline_setLastFrameCallFunc);
    return 0;
}
