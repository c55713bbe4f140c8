/*
 * Makes, runs and copies an action that calls a script function. The function object is stored on
 * the action, while the script handler id sits in ScriptHandlerMgr under the action's own pointer,
 * so a copy must be given both.
 */
#include "scripting/lua-bindings/manual/LuaCallFunc.h"

#include <new>

#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace mica {

LuaCallFunc* LuaCallFunc::create(const Function& func)
{
    auto* ret = new (std::nothrow) LuaCallFunc();
    if (!ret)
        return nullptr;
    ret->initWithFunction(func);
    ret->autorelease();
    return ret;
}

bool LuaCallFunc::initWithFunction(const Function& func)
{
    m_functionLua = func;
    return true;
}

void LuaCallFunc::execute()
{
    if (m_functionLua)
        m_functionLua(this, m_target);
    else
        CallFuncN::execute();
}

LuaCallFunc* LuaCallFunc::clone() const
{
    using Kind = ScriptHandlerMgr::HandlerType;
    ScriptHandlerMgr* mgr = ScriptHandlerMgr::getInstance();
    auto* self = const_cast<LuaCallFunc*>(this);
    const int handler = mgr->getObjectHandler(self, Kind::CALLFUNC);
    // Without a registered handler there is no copy, even when m_functionLua is set, so callers
    // must expect null.
    if (!handler)
        return nullptr;
    auto* copy = new (std::nothrow) LuaCallFunc();
    if (!copy)
        return nullptr;
    copy->m_functionLua = m_functionLua;
    copy->autorelease();
    ScriptEngineProtocol* engine =
        ScriptEngineManager::hasInstance() ? ScriptEngineManager::getInstance()->getScriptEngine() : nullptr;
    // With no script engine the id is also -1: the copy is still returned, holding the function
    // object but no registered handler.
    const int newHandler = engine ? engine->reallocateScriptHandler(handler) : -1;
    // -1: the id names no function any more; the copy then has no handler rather than a bogus one.
    if (newHandler > 0)
        mgr->addObjectHandler(copy, newHandler, Kind::CALLFUNC);
    return copy;
}

} // namespace mica
