#pragma once

// What generated binding functions stand on: the self check, the error forms, result pushes and
// the stand-in for function parameters. Everything else they call is in LuaBasicConversions.h.

#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

#include <lua.hpp>

#include "core/base/Ref.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace mica::luab {

/// One bound class, as its generated registration knows it.
struct ClassInfo {
    const char* luaType;
    /// Depth in the class tree, set at registration (the same in every state: the order is fixed).
    int depth{-1};
    /// The metatable (class or peer twin) whose boxes last passed this class's self check, and
    /// lbind_closedStates then: boxes with the same metatable pass with one compare.
    mutable const void* passedMetatable{nullptr};
    mutable unsigned passedAt{0};
};

/// A function a binding table lists but whose native side does not exist yet.
struct PendingFunction {
    const char* luaType;
    const char* luaName;
};

enum class CountForm {
    Instance,         ///< "... was expecting %d \n": instance functions and constructors
    Static,           ///< "... was expecting %d\n ": static functions with one argument list
    StaticOverloaded, ///< "... was expecting %d": static functions with several lists
};

/// Raises the wrong-number error; never returns.
int wrongCount(lua_State* L, CountForm form, const char* key, int argc, int expected);
/// Raises "invalid arguments in function '<function>'"; never returns.
int invalidArguments(lua_State* L, const char* function);
/// Raises the error for a nil given where the native method needs an object; never returns.
int nilArgument(lua_State* L, const char* function, int argument);

/// Records the class descriptor with the class's metatable (after lbind_cclass).
void registerClass(lua_State* L, ClassInfo& info);

/// The full self check of selfAddress, for what the one-compare test does not settle.
void* selfAddressChecked(lua_State* L, const ClassInfo& info, const char* function);

/// Whether the metatable on top is a class metatable (or peer twin) of the class or of a
/// subclass, by its descriptor; remembers it in info when it is.
bool metatableIsOfClass(lua_State* L, const ClassInfo& info);

/// The address held by argument 1 when it is a live object of the class or of a subclass;
/// otherwise raises "invalid 'self' in function '<function>'". A box with the metatable that
/// last passed passes with one compare; else its class descriptor names this class at its depth.
inline void* selfAddress(lua_State* L, const ClassInfo& info, const char* function)
{
    // This runs in every bound method call.
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        const bool passes = (lua_topointer(L, -1) == info.passedMetatable && info.passedAt == lbind_closedStates) ||
                            metatableIsOfClass(L, info);
        lua_pop(L, 1);
        if (passes) {
            if (void* address = *static_cast<void**>(lua_touserdata(L, 1)))
                return address;
        }
    }
    return selfAddressChecked(L, info, function);
}

template <class T>
T* selfOfRef(lua_State* L, const ClassInfo& info, const char* function)
{
    return static_cast<T*>(static_cast<Ref*>(selfAddress(L, info, function)));
}

template <class T>
T* selfOf(lua_State* L, const ClassInfo& info, const char* function)
{
    return static_cast<T*>(selfAddress(L, info, function));
}

template <class T>
void pushNumber(lua_State* L, T value)
{
    if constexpr (std::is_enum_v<T>)
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<T>>(value)));
    else
        lua_pushnumber(L, static_cast<lua_Number>(value));
}

inline void pushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

inline void pushString(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

/// Passed for a function parameter: the script's value is not read, the native side gets an
/// empty function.
struct EmptyFunction {
    template <class Signature>
    operator std::function<Signature>() const
    {
        return {};
    }
};

} // namespace mica::luab
