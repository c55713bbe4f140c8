#pragma once

// What generated binding functions stand on: the self check, the error forms, result pushes and
// the stand-in for function parameters. Everything else they call is in LuaBasicConversions.h.

#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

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

/// What a binding's check says of its arguments: refused or not, and why (may be empty).
struct Refusal {
    bool refused{false};
    std::string why;
    explicit operator bool() const { return refused; }
};
/// A check that answers true or false.
inline Refusal refusalOf(bool accepted) { return {!accepted, {}}; }
/// A check that answers why it refuses, or nothing when it accepts.
inline Refusal refusalOf(std::string why) { return {!why.empty(), std::move(why)}; }

/// Raises the wrong-number error; never returns. When an argument list of that count failed on
/// argument `failed` (counted from 1 after self), the message goes on to name it and what it
/// expects ("argument #1 must be number, got string").
int wrongCount(lua_State* L, CountForm form, const char* key, int argc, int expected, int failed = 0,
               const char* failedExpected = nullptr);
/// Raises "invalid arguments in function '<function>'"; never returns.
int invalidArguments(lua_State* L, const char* function);
/// As invalidArguments, followed by ": argument #<n> must be <expected>, got <what it got>".
int invalidArgument(lua_State* L, const char* function, int argument, const char* expected);
/// As invalidArguments, followed by ": " and why a check refused the arguments, when it says.
int invalidArguments(lua_State* L, const char* function, const Refusal& refusal);
/// Raises the error for a nil given where the native method needs an object, naming the object's
/// type; never returns.
int nilArgument(lua_State* L, const char* function, int argument, const char* expected);
/// Raises the error for an object made by "new" and used before its init; never returns.
int notInitialised(lua_State* L, const char* function);
/// For "create" and "new" of a class whose native class is not bound yet: raises an error naming
/// it, so that the call does not reach a base's creator; never returns.
int classNotBound(lua_State* L, const char* luaType);

/// Set while a state closes: its finalizers run after the engine's shutdown took the Director,
/// FileUtils and the audio engines, so every bound function refuses them (a Lua error) rather
/// than reach an engine that is gone or build it again. Main thread only.
extern bool g_scriptsClosing;
inline bool scriptsClosing() { return g_scriptsClosing; }
/// Raises "<function> cannot be called while the scripts close"; never returns.
int scriptsClosed(lua_State* L, const char* function);

/// Records the class descriptor with the class's metatable (after lbind_cclass).
void registerClass(lua_State* L, ClassInfo& info);

/// The full self check of selfAddress, for what the quick test does not settle.
void* selfAddressChecked(lua_State* L, const ClassInfo& info, const char* function);

/// The address held by argument 1 when it is a live object of the class or of a subclass;
/// otherwise raises "invalid 'self' in function '<function>'". The usual call costs two reads of
/// the Lua stack (the block and its size), a look at the list of live boxes and the compare of
/// the class its descriptor names at this class's depth.
inline void* selfAddress(lua_State* L, const ClassInfo& info, const char* function)
{
    // This runs in every bound method call.
    if (const lbind_Box* box = lbind_tobox(L, 1)) {
        const lbind_ClassDescriptor* descriptor = box->descriptor;
        if (info.depth >= 0 && descriptor->depth >= info.depth && descriptor->chain[info.depth] == &info &&
            box->object)
            return box->object;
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
