#pragma once

#include <functional>
#include <string>

#include <lua.hpp>

#include "core/base/Value.h"

namespace mica {

/**
 * @brief Lua functions handed to native code as numbers. A function gets one id for as long as
 * something retains it; the id and the function leave the registry when the last retain is
 * released.
 */
class LuaBridge {
public:
    /// Gives the function at `functionIndex` (relative indexes allowed) its id, creating one when
    /// it has none, and retains it once; the new count goes to `retainCountOut` when given.
    static int retainLuaFunction(lua_State* L, int functionIndex, int* retainCountOut);
    /// Retains an existing id once more; the new count, or 0 when the id is unknown.
    static int retainLuaFunctionById(int functionId);
    /// Releases an id once; at zero the function is dropped. The count left, or -1 when unknown.
    static int releaseLuaFunctionById(int functionId);
    /// The id's retain count (0 when unknown).
    static int getRetainCount(int functionId);
    /// Pushes the function with that id, or nil.
    static void pushLuaFunctionById(int functionId);

    /// The state the bridge was opened on.
    static lua_State* getLuaState() { return s_luaState; }
    /// Called as a state closes: ids of a closed state are not looked up.
    static void forgetState(lua_State* L)
    {
        if (s_luaState == L)
            s_luaState = nullptr;
    }

protected:
    static lua_State* s_luaState;
    static int s_newFunctionId;
};

/**
 * @brief "LuaObjcBridge.callStaticMethod" over an allow-list: scripts reach only the class
 * methods the project registers here, by class and method name (scripts can arrive by update, so
 * nothing is looked up by an arbitrary symbol name).
 *
 * A method registered with a name ending in ":" takes the argument dictionary; without it, no
 * argument. The return type code follows the platform's: 'v' none, '@' an object (converted by
 * `pushValue`), 'c' a boolean, 'i' an integer, 'f' a float; any other code gives nil.
 */
class LuaObjcBridge : public LuaBridge {
public:
    using Method = std::function<Value(const ValueMap* arguments)>;

    enum ResultCode {
        kBadArguments = -1,
        kClassNotFound = -2,
        kBadSelector = -3,
        kException = -4,
        kMethodNotFound = -5,
    };

    static void luaopen_luaoc(lua_State* L);
    static int callObjcStaticMethod(lua_State* L);
    /// Pushes a platform value: booleans, integers, other numbers narrowed to float, text,
    /// dictionaries as tables (keys as text); anything else as its description text.
    static void pushValue(lua_State* L, const Value& object);

    static void registerStaticMethod(const std::string& className, const std::string& methodName, char returnType,
                                     Method method);
    /// Test seam: forgets every registered method.
    static void removeAllMethods();
};

} // namespace mica
