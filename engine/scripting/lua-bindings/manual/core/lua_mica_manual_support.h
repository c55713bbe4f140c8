#pragma once

// Helpers shared by the hand-written "mc" bindings: argument counts, the wrong-count messages,
// checked reads of engine objects, pushes and handler ids.

#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "core/base/Ref.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/WeakRef.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace mica::manual {

using Kind = ScriptHandlerMgr::HandlerType;

// The two forms of the wrong-count message.
inline constexpr const char* kFormA = "%s has wrong number of arguments: %d, was expecting %d\n";
inline constexpr const char* kFormB = "%s has wrong number of arguments: %d, was expecting %d \n";
// The configuration form of Label:createWithTTF ends in a newline and a blank.
inline constexpr const char* kFormB2 = "%s has wrong number of arguments: %d, was expecting %d\n ";

inline int wrongCount(lua_State* L, const char* form, const char* key, int argc, int expected)
{
    return luaL_error(L, form, key, argc, expected);
}

inline int argCount(lua_State* L) { return lua_gettop(L) - 1; }

/// The integer at `index` as luaval_to_int32 reads it (saturated, NaN 0); 0 for a non-number.
/// A bare cast of an out-of-range double is undefined.
inline int intArg(lua_State* L, int index)
{
    int value = 0;
    return luaval_to_int32(L, index, &value) ? value : 0;
}

/// The object at `index` when it is a live object of `type` and, natively, a T, else null: a box
/// retyped by lbind.cast may name a class its object is not.
template <class T>
T* objectAt(lua_State* L, int index, const char* type)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !luaval_is_usertype(L, index, type, 0))
        return nullptr;
    void* address = detail::luaObjectAddress(L, index);
    if (!address)
        return nullptr;
    if constexpr (std::is_base_of_v<Ref, T>)
        return dynamic_cast<T*>(static_cast<Ref*>(address));
    else
        return static_cast<T*>(address);
}

/// An object argument as objectAt reads it (null for nil or anything else); the box of a destroyed
/// object is taken as nil too, with a line naming the argument, so the call goes on as with nil.
/// `argument` counts from 1 after self or the class table; an entry of a list argument is at its
/// own stack `index`.
template <class T>
T* objectArgument(lua_State* L, int index, const char* type, const char* function, int argument)
{
    if (T* object = objectAt<T>(L, index, type))
        return object;
    mica::luab::noteDestroyed(L, function, argument, index, type);
    return nullptr;
}

/// Self as a live object of `type` (or a subclass); raises a Lua error otherwise.
template <class T>
T* selfOf(lua_State* L, const char* type, const char* function)
{
    T* object = objectAt<T>(L, 1, type);
    if (!object)
        mica::luab::invalidSelf(L, function, type);
    return object;
}

template <class T>
void push(lua_State* L, const char* type, T* object)
{
    object_to_luaval<T>(L, type, object);
}

/// A handler id for the value at `index`; 0 for anything but a function.
inline int handlerAt(lua_State* L, int index) { return lbindfix_ref_function(L, index, 0); }

inline LuaEngine* engine() { return LuaEngine::getInstance(); }

/// Sets name among the functions of the Lua class type, when that class is registered. Raw, as
/// the generated registrations set them: the metatable's own metatable has class events.
inline void setClassFunction(lua_State* L, const char* type, const char* name, lua_CFunction function)
{
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1))
        mica::luab::addClassMember(L, type, name, function);
    lua_pop(L, 1);
}

/// The stack of the installed Lua engine, through which handlers are called; null without one
/// (engine() would make one).
inline LuaStack* installedStack()
{
    if (!ScriptEngineManager::hasInstance())
        return nullptr;
    auto* installed = dynamic_cast<LuaEngine*>(ScriptEngineManager::getInstance()->getScriptEngine());
    return installed ? installed->getLuaStack() : nullptr;
}

/**
 * @brief A handler id owned by the native callback that calls it.
 *
 * Made in any thread of the engine's state; remembers the stack, not the thread, since a
 * coroutine's own state may be collected long before the callback runs. The stack is held weakly:
 * once it is gone (the engine restarted) its state is closed and must not be read. The id is
 * removed when the last copy of the callback goes (replaced, cleared, or destroyed with its owner).
 */
class OwnedHandler {
public:
    /// Takes the function at `index` of L; an id of 0 (not a function) is never called.
    OwnedHandler(lua_State* L, int index) : m_handler(handlerAt(L, index)), m_stack(LuaStack::fromState(L)) {}
    ~OwnedHandler()
    {
        if (m_handler == 0)
            return;
        // A state closed since took its functions with it.
        if (LuaStack* stack = running())
            stack->removeScriptHandler(m_handler);
    }
    OwnedHandler(const OwnedHandler&) = delete;
    OwnedHandler& operator=(const OwnedHandler&) = delete;

    int id() const { return m_handler; }

    /// Calls the handler with what `build(LuaStack&)` pushes; nothing once its state is gone.
    template <typename Build>
    void call(Build&& build) const
    {
        if (m_handler == 0)
            return;
        if (LuaStack* stack = running())
            stack->callHandler(m_handler, std::forward<Build>(build));
    }

private:
    /// The stack the handler was made in, while it is alive and still the installed engine's.
    LuaStack* running() const
    {
        LuaStack* stack = m_stack.get();
        return stack != nullptr && stack == installedStack() ? stack : nullptr;
    }

    int m_handler{0};
    WeakRef<LuaStack> m_stack;
};

} // namespace mica::manual
