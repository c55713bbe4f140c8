/*
 * Keeps a list of kind and handler id pairs for each object, and lets scripts edit those lists
 * through a Lua class. A script's function becomes an id in registerScriptHandler00, is stored by
 * addObjectHandler, and goes back to the script engine through releaseHandler when it is replaced
 * or removed. Objects are keyed by address alone, so an object's entries must be removed before
 * another object can take that address.
 */
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <algorithm>
#include <new>

#include "core/base/Ref.h"
#include "core/math/SafeFloat.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace mica {
namespace {

ScriptHandlerMgr* s_instance = nullptr;

void releaseHandler(int handler)
{
    // The registry can outlive the engine at shutdown; the ids then die with the state.
    if (!ScriptEngineManager::hasInstance())
        return;
    // With no engine installed there is nobody to take the id back, and the call does nothing.
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->removeScriptHandler(handler);
}

} // namespace

ScriptHandlerMgr* ScriptHandlerMgr::getInstance()
{
    // A failed allocation gives null instead of throwing, and the next call tries again.
    if (!s_instance)
        s_instance = new (std::nothrow) ScriptHandlerMgr();
    return s_instance;
}

void ScriptHandlerMgr::destroyInstance()
{
    delete s_instance;
    // Cleared so that a later getInstance() builds a new, empty registry rather than returning the
    // deleted one.
    s_instance = nullptr;
}

void ScriptHandlerMgr::addObjectHandler(Ref* object, int handler, HandlerType kind)
{
    if (!object)
        return;
    // Keeps one pair per kind: registering kind 38 twice leaves only the second id. Without this,
    // getObjectHandler would go on returning the older id, since it stops at the first match.
    removeObjectHandler(object, kind);
    m_handlers[object].emplace_back(kind, handler);
    object->setHasScriptHandlers();
}

void ScriptHandlerMgr::removeObjectHandler(Ref* object, HandlerType kind)
{
    if (!object)
        return;
    auto it = m_handlers.find(object);
    if (it == m_handlers.end())
        return;
    Pairs& pairs = it->second;
    auto pair = std::find_if(pairs.begin(), pairs.end(), [kind](const auto& p) { return p.first == kind; });
    if (pair == pairs.end())
        return;
    // Read before the erase, which invalidates the iterator. The release comes last, so code it
    // runs finds the pair already gone.
    const int handler = pair->second;
    pairs.erase(pair);
    releaseHandler(handler);
}

int ScriptHandlerMgr::getObjectHandler(Ref* object, HandlerType kind) const
{
    if (!object)
        return 0;
    auto it = m_handlers.find(object);
    if (it == m_handlers.end())
        return 0;
    for (const auto& pair : it->second)
        if (pair.first == kind)
            return pair.second;
    // Zero stands for a null object, an unknown object and a kind that is not bound alike. An
    // object whose last pair was removed keeps an empty list and ends here too.
    return 0;
}

void ScriptHandlerMgr::removeObjectAllHandlers(Ref* object)
{
    if (!object)
        return;
    // Done before the early return, so the counter goes even when no list is found, and the next
    // custom kind for this address is 10000 again.
    m_nextCustomKind.erase(object);
    auto it = m_handlers.find(object);
    if (it == m_handlers.end())
        return;
    // Unlink first: releasing an id may run code that touches the registry.
    const Pairs pairs = std::move(it->second);
    m_handlers.erase(it);
    for (const auto& pair : pairs)
        releaseHandler(pair.second);
}

ScriptHandlerMgr::HandlerType ScriptHandlerMgr::addCustomHandler(Ref* object, int handler)
{
    const int first = static_cast<int>(HandlerType::EVENT_CUSTOM_BEGAN);
    // Nothing is stored for a null object, yet 10000 comes back, so a caller that needs to know
    // must test the object itself.
    if (!object)
        return HandlerType::EVENT_CUSTOM_BEGAN;
    // Counted apart from the pairs: after a real kind, "last kind plus one" would be another real kind.
    auto next = m_nextCustomKind.emplace(object, first).first;
    // The first call returns 10000 and leaves 10001 for the second. Removing a single handler does
    // not lower the counter, so its kind is not handed out again until removeObjectAllHandlers.
    const auto kind = static_cast<HandlerType>(next->second++);
    m_handlers[object].emplace_back(kind, handler);
    object->setHasScriptHandlers();
    return kind;
}

} // namespace mica

namespace {

using mica::ScriptHandlerMgr;

constexpr const char* kMgrType = "ScriptHandlerMgr";

int getInstance00(lua_State* L)
{
    lbind_Error err;
    // Argument 1 is the class table itself, not an instance, and nothing may follow it.
    if (!lbind_isusertable(L, 1, kMgrType, 0, &err) || !lbind_isnoobj(L, 2, &err))
        return lbind_error(L, "#ferror in function 'getInstance'.", &err);
    lbind_pushusertype(L, ScriptHandlerMgr::getInstance(), kMgrType);
    return 1;
}

ScriptHandlerMgr* checkRegistry(lua_State* L, const char* function)
{
    auto* mgr = static_cast<ScriptHandlerMgr*>(lbind_tousertype(L, 1, nullptr));
    // luaL_error does not return, so callers can use the result without a null check.
    if (!mgr)
        luaL_error(L, "invalid 'scriptHanlderMgr' in function '%s'\n", function);
    return mgr;
}

int registerScriptHandler00(lua_State* L)
{
    lbind_Error err;
    // The checks stop at the first mismatch, and err then describes that argument for the message.
    if (!lbind_isusertype(L, 1, kMgrType, 0, &err) || !lbind_isusertype(L, 2, "mc.Ref", 0, &err) ||
        !lbindfix_isfunction(L, 3, "LUA_FUNCTION", 0, &err) || !lbind_isnumber(L, 4, 0, &err) ||
        !lbind_isnoobj(L, 5, &err))
        return lbind_error(L, "#ferror in function 'registerScriptHandler'.", &err);
    ScriptHandlerMgr* mgr = checkRegistry(L, "lbind_Mica_ScriptHandlerMgr_registerScriptHandler00");
    auto* object = static_cast<mica::Ref*>(lbind_tousertype(L, 2, nullptr));
    if (!object) {
        // Nil registers nothing; a destroyed object is taken as nil, in a line.
        mica::luab::noteDestroyed(L, "ScriptHandlerMgr:registerScriptHandler", 1, 2, "mc.Ref");
        return 0;
    }
    // Saturated: a script's kind may be NaN or past the int range.
    const int kind = mica::saturatedInt(lbind_tonumber(L, 4, 0));
    // The id is made only after the registry and the object are known to exist. addObjectHandler
    // ignores a null object, so an id made earlier would have no owner to release it.
    const int handler = lbindfix_ref_function(L, 3, 0);
    mgr->addObjectHandler(object, handler, static_cast<ScriptHandlerMgr::HandlerType>(kind));
    return 0;
}

int unregisterScriptHandler00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kMgrType, 0, &err) || !lbind_isusertype(L, 2, "mc.Ref", 0, &err) ||
        !lbind_isnumber(L, 3, 0, &err) || !lbind_isnoobj(L, 4, &err))
        return lbind_error(L, "#ferror in function 'unregisterScriptHandler'.", &err);
    ScriptHandlerMgr* mgr = checkRegistry(L, "lbind_Mica_ScriptHandlerMgr_unregisterScriptHandler00");
    auto* object = static_cast<mica::Ref*>(lbind_tousertype(L, 2, nullptr));
    // Only noted, with no early return, because removeObjectHandler ignores null.
    if (!object)
        mica::luab::noteDestroyed(L, "ScriptHandlerMgr:unregisterScriptHandler", 1, 2, "mc.Ref");
    // Converted as in registration, so a fractional or huge kind still finds the pair it was
    // stored under.
    const int kind = mica::saturatedInt(lbind_tonumber(L, 3, 0));
    mgr->removeObjectHandler(object, static_cast<ScriptHandlerMgr::HandlerType>(kind));
    return 0;
}

int removeObjectAllHandlers00(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, kMgrType, 0, &err) || !lbind_isusertype(L, 2, "mc.Ref", 0, &err) ||
        !lbind_isnoobj(L, 3, &err))
        return lbind_error(L, "#ferror in function 'removeObjectAllHandlers'.", &err);
    ScriptHandlerMgr* mgr = checkRegistry(L, "lbind_Mica_ScriptHandlerMgr_removeObjectAllHandlers00");
    auto* object = static_cast<mica::Ref*>(lbind_tousertype(L, 2, nullptr));
    if (!object)
        mica::luab::noteDestroyed(L, "ScriptHandlerMgr:removeObjectAllHandlers", 1, 2, "mc.Ref");
    mgr->removeObjectAllHandlers(object);
    return 0;
}

} // namespace

int lbind_script_handler_mgr_open(lua_State* L)
{
    lbind_usertype(L, kMgrType);
    lbind_usertype(L, "ScheduleHandlerDelegate");
    // The null name opens the global table, and the class is then opened inside it; the two
    // lbind_endmodule calls close them in reverse order.
    lbind_beginmodule(L, nullptr);
    lbind_cclass(L, kMgrType, kMgrType, "", nullptr);
    lbind_beginmodule(L, kMgrType);
    lbind_class_function(L, kMgrType, "getInstance", getInstance00);
    lbind_function(L, "registerScriptHandler", registerScriptHandler00);
    lbind_function(L, "unregisterScriptHandler", unregisterScriptHandler00);
    lbind_function(L, "removeObjectAllHandlers", removeObjectAllHandlers00);
    lbind_endmodule(L);
    lbind_endmodule(L);
    return 0;
}
