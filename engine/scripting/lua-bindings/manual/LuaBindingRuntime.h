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
    /// Depth in the class tree, set at registration (the same in every state: the order is fixed);
    /// -1 while the scripts close, which fails the quick self test.
    int depth{-1};
    /// The depth kept while the scripts close.
    int openDepth{-1};
    bool listed{false};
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
/// argument `failed` (counted from 1 after self), raises invalidArgument naming it and what it
/// expects ("argument #1 must be number, got string"; "argument #1 is a destroyed mc.Node"); when
/// argc is the count expected, raises invalidArguments.
int wrongCount(lua_State* L, CountForm form, const char* key, int argc, int expected, int failed = 0,
               const char* failedExpected = nullptr);
/// Raises "invalid arguments in function '<function>'"; never returns.
int invalidArguments(lua_State* L, const char* function);
/// As invalidArguments, followed by ": argument #<n> must be <expected>, got <what it got>", or,
/// for the box of a destroyed object of that class, ": argument #<n> is a destroyed <expected>".
int invalidArgument(lua_State* L, const char* function, int argument, const char* expected);
/// True when the value at `index` is the box of a destroyed object (its pointer is null), or a
/// table holding one under ".c_instance", as object arguments may be given.
bool isDestroyedObject(lua_State* L, int index);
/// For an object argument a hand-written binding could not read: the box of a destroyed object of
/// `type` (or a subclass) at stack index `index` (argument `argument`, or an entry of its list) is logged in one line, "<function>:
/// argument #<n> is a destroyed <type>: taken as nil" (or "holds"), and gives true; anything else
/// gives false, for the binding's own handling.
bool noteDestroyed(lua_State* L, const char* function, int argument, int index, const char* type);
/// As invalidArguments, followed by ": " and why a check refused the arguments, when it says.
int invalidArguments(lua_State* L, const char* function, const Refusal& refusal);
/// For a hand-written binding whose point, size, rectangle or colour argument did not convert:
/// a table there has none of the fields, and raises invalidArgument naming the form expected;
/// anything else returns 0, for the binding's own quiet failure.
int refusedRecord(lua_State* L, const char* function, int argument, const char* expected);
/// For a list of points that did not convert: an entry that is a table with neither x nor y
/// raises an error naming the entry and the form; anything else returns 0. The list is at stack
/// index `index` (argument + 1 when the function has a self or class table).
int refusedPointList(lua_State* L, const char* function, int argument, int index);
/// Raises the error for a nil given where the native method needs an object, naming the object's
/// type; never returns.
int nilArgument(lua_State* L, const char* function, int argument, const char* expected);
/// For an object argument whose nil does nothing (the scene of Director:replaceScene): says so in
/// one log line naming the call, the argument and what it takes; returns 0 (no results).
int nilIgnored(const char* function, int argument, const char* expected);
/// Raises the error for an object made by "new" and used before its init; never returns.
int notInitialised(lua_State* L, const char* function);
/// For "create" and "new" of a class whose native class is not bound yet: raises an error naming
/// it, so that the call does not reach a base's creator; never returns.
int classNotBound(lua_State* L, const char* luaType);

/// The handler id of the function that is argument `argument` (stack index argument + 1) of a
/// binding registering a handler. Anything else (a nil: a handler not written yet, or an optional
/// callback passed through) gives id 0, no handler, and says so in a log line naming the call and
/// the argument.
int handlerArgument(lua_State* L, const char* function, int argument);
/// For a callback setter whose nil clears the callback: true for a nil (clear it), false for a
/// function (set it); anything else clears it too, with a log line naming the argument.
bool clearsCallback(lua_State* L, const char* function, int argument);
/// A handler kind or event number, argument `argument` of `function`: anything but a number (a
/// kind given as a name) raises invalidArgument naming what it wants. A number out of the int
/// range (or NaN) gives -1.
int kindArgument(lua_State* L, const char* function, int argument, const char* expected);
/// The log line for a kind number that the binding does not take (`expected` names those it
/// takes): the binding then does nothing.
void ignoredKind(lua_State* L, const char* function, int argument, const char* expected);

/// For an override given a count of arguments none of its lists takes: when a base class of the
/// object (`baseType` and above) binds another function under `name`, calls it with the same
/// arguments (its errors are the script's) and returns its number of results; else -1, for the
/// override's own error.
int baseForm(lua_State* L, const char* baseType, const char* name);

/// For a function argument a generated binding does not read: when the script gave a function,
/// says once per binding in a log line that it is never called back.
void noteUnreadFunction(lua_State* L, int index, const char* key);

/// Set while a state closes: its finalizers run after the engine's shutdown took the Director,
/// FileUtils and the audio engines, so every bound function refuses them (a Lua error) rather
/// than reach an engine that is gone or build it again. Main thread only.
extern bool g_scriptsClosing;
inline bool scriptsClosing() { return g_scriptsClosing; }
/// Sets scriptsClosing(). While it holds, the quick self test of every registered class fails,
/// so a bound method's guard costs nothing in its usual call: the full test behind the quick one
/// refuses the call.
void setScriptsClosing(bool closing);
/// Raises "<function> cannot be called while the scripts close"; never returns.
int scriptsClosed(lua_State* L, const char* function);

/// True when the (non-nil) value at `index` is an object of `luaType` or of a derived class.
bool isObjectOfClass(lua_State* L, int index, const char* luaType);
/// True when a class function of `luaType` got first what can be its receiver: a table (its class
/// table, a derived class's, a script subclass, copied functions) or an object of the class, as
/// both mc.Node:create() and mc.Node.create(mc.Node) or pcall(t.create, t) pass it. Anything else
/// is the slip of a '.' for ':': mc.Sequence.create(a, b) would take the action a for the class.
/// One type test for the usual call; the hint waits for the error.
inline bool calledOnClass(lua_State* L, const char* luaType)
{
    const int type = lua_type(L, 1);
    return type == LUA_TTABLE || (type == LUA_TUSERDATA && isObjectOfClass(L, 1, luaType));
}
/// Raises "<type>.<name> called with '.' ; use <type>:<name>"; never returns.
int calledWithDot(lua_State* L, const char* luaType, const char* name);
/// The name a bound method was called by when the call was written with '.' (node.f(...)), for an
/// error to name the colon form; null for a call written with ':' or made from C.
const char* dotCallName(lua_State* L);
/// Raises "invalid 'self' in function '<function>'"; when argument 1 is no object of luaType (or
/// the call was written with '.'), followed by the colon form to write; never returns. luaType
/// may be null.
int invalidSelf(lua_State* L, const char* function, const char* luaType = nullptr);

/// Whether a hand-written function of a class is a class function by its name: "create...",
/// "new" and "getInstance" are called on the class table, everything else on an object.
bool isClassFunctionName(const char* name);
/// Adds a hand-written function to the class metatable on top of the stack (of Lua type
/// `luaType`): a class function (isClassFunctionName) behind the class-table check, so that a '.'
/// for ':' raises the error naming the colon form; any other through lbind_function.
void addClassMember(lua_State* L, const char* luaType, const char* name, lua_CFunction function);

/// Records the class descriptor with the class's metatable (after lbind_cclass).
void registerClass(lua_State* L, ClassInfo& info);

/// The full self check of selfAddress, for what the quick test does not settle.
void* selfAddressChecked(lua_State* L, const ClassInfo& info, const char* function);
/// What guardedSelfAddress does when its quick test fails: raises scriptsClosed(L, key) while
/// the scripts close, else as selfAddressChecked.
void* guardedSelfAddressChecked(lua_State* L, const ClassInfo& info, const char* function, const char* key);

/// The quick self test: the object of argument 1 when it is a live box of the class or of a
/// subclass, else null. Two reads of the Lua stack (the block and its size), a look at the list
/// of live boxes and the compare of the class its descriptor names at this class's depth.
[[gnu::always_inline]] inline void* quickSelfAddress(lua_State* L, const ClassInfo& info)
{
    if (const lbind_Box* box = lbind_tobox(L, 1)) {
        const lbind_ClassDescriptor* descriptor = box->descriptor;
        if (info.depth >= 0 && descriptor->depth >= info.depth && descriptor->chain[info.depth] == &info)
            return box->object;
    }
    return nullptr;
}

/// The address held by argument 1 when it is a live object of the class or of a subclass;
/// otherwise raises "invalid 'self' in function '<function>'".
inline void* selfAddress(lua_State* L, const ClassInfo& info, const char* function)
{
    if (void* address = quickSelfAddress(L, info))
        return address;
    return selfAddressChecked(L, info, function);
}

/// selfAddress behind the close-time guard of every bound method: while the scripts close it
/// raises scriptsClosed(L, key) before it reaches the object. Inlined whole into each binding: a
/// call out of line costs more than the test. The quick test fails while the scripts close
/// (setScriptsClosing), so the flag is read only behind it.
[[gnu::always_inline]] inline void* guardedSelfAddress(lua_State* L, const ClassInfo& info, const char* function,
                                                       const char* key)
{
    if (void* address = quickSelfAddress(L, info))
        return address;
    return guardedSelfAddressChecked(L, info, function, key);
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

/// The self of a bound method of a Ref class, behind the close-time guard (guardedSelfAddress).
template <class T>
[[gnu::always_inline]] inline T* guardedSelfOfRef(lua_State* L, const ClassInfo& info, const char* function,
                                                  const char* key)
{
    return static_cast<T*>(static_cast<Ref*>(guardedSelfAddress(L, info, function, key)));
}

/// As guardedSelfOfRef, for a plain class.
template <class T>
[[gnu::always_inline]] inline T* guardedSelfOf(lua_State* L, const ClassInfo& info, const char* function,
                                               const char* key)
{
    return static_cast<T*>(guardedSelfAddress(L, info, function, key));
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
