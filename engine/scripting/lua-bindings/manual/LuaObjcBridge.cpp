/*
 * Lets Lua scripts call native methods by class and selector, and lets native code hold Lua
 * functions by integer id. Native code registers callables under a class name;
 * callObjcStaticMethod looks one up, turns the script's table into a ValueMap, runs the callable
 * and returns true with the converted result, or false with an error code. Functions in that table
 * travel as counted ids, backed by two tables in the Lua registry. The calls that take only an id
 * use the state stored by luaopen_luaoc, so that has to run first.
 */
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include <cctype>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include "core/base/Log.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace mica {

lua_State* LuaBridge::s_luaState = nullptr;
// Incremented before use, so ids start at 1, and a released id is not handed out again.
int LuaBridge::s_newFunctionId = 0;

namespace {

// Maps a retained function to its id. The function is the key, and that strong reference keeps it
// from being collected.
constexpr const char* kFunctionIds = "lua_bridge_function_id";
// Maps an id to its count. Once a retain or release has finished, an id is in both tables or in
// neither.
constexpr const char* kRetainCounts = "lua_bridge_function_id_retain";

struct Registered {
    // One of v, @, c, i or f, read by pushResult. It is not checked at registration: another
    // letter shows up only as a log line and a nil result.
    char returnType;
    LuaObjcBridge::Method method;
};

// Class name to selector to method. The function-local static is built on first use, so
// registering works even from another file's static initializers.
std::map<std::string, std::map<std::string, Registered>>& registry()
{
    static std::map<std::string, std::map<std::string, Registered>> methods;
    return methods;
}

/// Pushes the registry table under `key`, creating it on first use.
void pushRegistryTable(lua_State* L, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, key);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

int retainCount(lua_State* L, int functionId)
{
    pushRegistryTable(L, kRetainCounts);
    lua_rawgeti(L, -1, functionId);
    const int count = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 2);
    return count;
}

void setRetainCount(lua_State* L, int functionId, int count)
{
    pushRegistryTable(L, kRetainCounts);
    // At zero the entry is removed, so a released id and one never issued both read back as 0.
    if (count > 0)
        lua_pushinteger(L, count);
    else
        lua_pushnil(L);
    lua_rawseti(L, -2, functionId);
    lua_pop(L, 1);
}

/// Pushes the function holding `functionId` (nil when none); a linear walk, but the table holds
/// only what is retained.
void pushFunctionOf(lua_State* L, int functionId)
{
    pushRegistryTable(L, kFunctionIds);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_isnumber(L, -1) && lua_tointeger(L, -1) == functionId) {
            // Dropping the id and then the table beneath leaves just the function, one value as on
            // the path that finds nothing.
            lua_pop(L, 1);
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
}

/// A selector is a non-empty run of identifier characters, colons between them allowed.
bool isSelector(const std::string& name)
{
    // A trailing colon passes, since a call with arguments adds one: "play:" is accepted, ":play"
    // and "2play" are not.
    if (name.empty() || name[0] == ':' || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'))
            return false;
    }
    return true;
}

// Declared ahead because describe and describeVector call each other for nested values.
std::string describe(const Value& value);

std::string describeVector(const ValueVector& vector)
{
    std::string text = "(\n";
    for (std::size_t i = 0; i < vector.size(); ++i) {
        text += "    " + describe(vector[i]);
        text += i + 1 < vector.size() ? ",\n" : "\n";
    }
    return text + ")";
}

std::string describe(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::NONE: return "(null)";
    case Value::Type::VECTOR: return describeVector(value.asValueVector());
    case Value::Type::MAP: {
        std::string text = "{\n";
        for (const auto& [key, item] : value.asValueMap())
            text += "    " + key + " = " + describe(item) + ";\n";
        return text + "}";
    }
    default: return value.asString();
    }
}

/// Builds the argument dictionary from the table at `index`; the ids retained for its functions
/// go to `retained`.
void readArguments(lua_State* L, int index, ValueMap& arguments, std::vector<int>& retained)
{
    // The index must be absolute: the keys and values pushed during the walk would shift a
    // negative one.
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // Converting the key itself would change it under lua_next: convert a copy.
        lua_pushvalue(L, -2);
        const char* key = lua_tostring(L, -1);
        std::string keyText = key ? key : "";
        lua_pop(L, 1);
        // Only string and number keys convert, so an entry keyed by a boolean or a table is
        // skipped; the number key 1 arrives as "1".
        if (key) {
            switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN: arguments[keyText] = Value(lua_toboolean(L, -1) != 0); break;
            // Numbers go through float, so large integers may be rounded: 16777217 arrives as
            // 16777216.
            case LUA_TNUMBER: arguments[keyText] = Value(static_cast<float>(lua_tonumber(L, -1))); break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                arguments[keyText] = Value(std::string(text, length));
                break;
            }
            case LUA_TFUNCTION: {
                const int id = LuaBridge::retainLuaFunction(L, -1, nullptr);
                // A function found under two keys gives the same id twice and two retains; listing
                // it twice makes the caller release it twice.
                retained.push_back(id);
                arguments[keyText] = Value(id);
                break;
            }
            default: break; // tables, userdata and threads have no platform form
            }
        }
        lua_pop(L, 1);
    }
}

void pushResult(lua_State* L, char returnType, const Value& result)
{
    switch (returnType) {
    case 'v': lua_pushnil(L); break;
    case '@': LuaObjcBridge::pushValue(L, result); break;
    case 'c': lua_pushboolean(L, result.asBool()); break;
    case 'i': lua_pushinteger(L, result.asInt()); break;
    case 'f': lua_pushnumber(L, result.asFloat()); break;
    default:
        log("not support return type = %c", returnType);
        lua_pushnil(L);
        break;
    }
}

// Gives the script false and a code. Lua takes just the top two values, so whatever an aborted
// argument conversion left below them is dropped.
int fail(lua_State* L, int code)
{
    lua_pushboolean(L, 0);
    lua_pushinteger(L, code);
    return 2;
}

} // namespace

int LuaBridge::retainLuaFunction(lua_State* L, int functionIndex, int* retainCountOut)
{
    // Makes a relative index absolute before anything is pushed: with 5 values on the stack, -1
    // becomes 5. Pseudo-indices do not shift and stay as they are.
    if (functionIndex < 0 && functionIndex > LUA_REGISTRYINDEX)
        functionIndex = lua_gettop(L) + functionIndex + 1;
    const int top = lua_gettop(L);
    pushRegistryTable(L, kFunctionIds);
    lua_pushvalue(L, functionIndex);
    lua_rawget(L, -2);
    int functionId = 0;
    if (lua_isnumber(L, -1)) {
        functionId = static_cast<int>(lua_tointeger(L, -1));
    } else {
        functionId = ++s_newFunctionId;
        lua_pushvalue(L, functionIndex);
        lua_pushinteger(L, functionId);
        lua_rawset(L, top + 1);
    }
    lua_settop(L, top);
    const int count = retainCount(L, functionId) + 1;
    setRetainCount(L, functionId, count);
    if (retainCountOut)
        *retainCountOut = count;
    return functionId;
}

int LuaBridge::retainLuaFunctionById(int functionId)
{
    lua_State* L = s_luaState;
    if (!L)
        return 0;
    const int count = retainCount(L, functionId);
    // An id without a count is refused, not revived, since its function has already left the
    // table.
    if (count == 0)
        return 0;
    setRetainCount(L, functionId, count + 1);
    return count + 1;
}

int LuaBridge::releaseLuaFunctionById(int functionId)
{
    lua_State* L = s_luaState;
    if (!L)
        return -1;
    const int count = retainCount(L, functionId);
    if (count == 0)
        return -1;
    setRetainCount(L, functionId, count - 1);
    // The last release also removes the function's key, so Lua may collect it; retaining the same
    // function later gives it a new id.
    if (count == 1) {
        const int top = lua_gettop(L);
        pushFunctionOf(L, functionId);
        if (!lua_isnil(L, -1)) {
            pushRegistryTable(L, kFunctionIds);
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
        lua_settop(L, top);
    }
    return count - 1;
}

int LuaBridge::getRetainCount(int functionId) { return s_luaState ? retainCount(s_luaState, functionId) : 0; }

void LuaBridge::pushLuaFunctionById(int functionId)
{
    // Pushes one value, the function or nil, but nothing at all without a state.
    if (s_luaState)
        pushFunctionOf(s_luaState, functionId);
}

void LuaObjcBridge::luaopen_luaoc(lua_State* L)
{
    s_luaState = L;
    lua_newtable(L);
    lbind_function(L, "callStaticMethod", callObjcStaticMethod);
    lua_setglobal(L, "LuaObjcBridge");
}

int LuaObjcBridge::callObjcStaticMethod(lua_State* L)
{
    // All three arguments must be present, though the third may be an explicit nil.
    if (lua_gettop(L) != 3 || !lua_isstring(L, 1) || !lua_isstring(L, 2))
        return fail(L, kBadArguments);
    const std::string className = lua_tostring(L, 1);
    const std::string methodName = lua_tostring(L, 2);
    const auto cls = registry().find(className);
    if (cls == registry().end())
        return fail(L, kClassNotFound);
    // A table selects the selector with a colon: "play" with a table looks up "play:", and with
    // nil looks up "play". The two are registered separately.
    const bool hasArguments = lua_istable(L, 3);
    const std::string selector = hasArguments ? methodName + ":" : methodName;
    if (!isSelector(selector))
        return fail(L, kBadSelector);
    const auto found = cls->second.find(selector);
    if (found == cls->second.end())
        return fail(L, kMethodNotFound);
    // Copied: a method may register or remove methods while it runs.
    const Registered method = found->second;

    ValueMap arguments;
    std::vector<int> retained;
    Value result;
    std::string exception;
    bool threw = false;
    // C++ exceptions must not cross Lua's C frames, and catching them here lets the releases below
    // run on failure too. The method sees the dictionary by pointer, valid only during the call.
    try {
        if (hasArguments)
            readArguments(L, 3, arguments, retained);
        result = method.method(hasArguments ? &arguments : nullptr);
    } catch (const std::exception& e) {
        threw = true;
        exception = e.what();
    } catch (...) {
        threw = true;
        exception = "unknown exception";
    }
    // The call's own retains end with it; a method that keeps an id retained it itself.
    for (const int id : retained)
        releaseLuaFunctionById(id);
    if (threw) {
        log("EXCEPTION THROW: %s", exception.c_str());
        return fail(L, kException);
    }
    lua_pushboolean(L, 1);
    pushResult(L, method.returnType, result);
    return 2;
}

void LuaObjcBridge::pushValue(lua_State* L, const Value& object)
{
    switch (object.getType()) {
    case Value::Type::NONE: lua_pushnil(L); break;
    case Value::Type::BOOLEAN: lua_pushboolean(L, object.asBool()); break;
    case Value::Type::BYTE:
    case Value::Type::INTEGER: lua_pushinteger(L, object.asInt()); break;
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: lua_pushnumber(L, static_cast<float>(object.asDouble())); break;
    case Value::Type::STRING: {
        const std::string& text = object.asString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    case Value::Type::MAP:
        // Each nesting level keeps its table and key on the stack while the item is pushed, so
        // each level reserves its own slots.
        lua_checkstack(L, 4);
        lua_newtable(L);
        for (const auto& [key, item] : object.asValueMap()) {
            lua_pushlstring(L, key.data(), key.size());
            // An item of type NONE pushes nil, which leaves its key out of the table.
            pushValue(L, item);
            lua_rawset(L, -3);
        }
        break;
    case Value::Type::INT_KEY_MAP:
        lua_checkstack(L, 4);
        lua_newtable(L);
        for (const auto& [key, item] : object.asIntKeyMap()) {
            // Integer keys become strings: the script reads entry 7 as t["7"], not t[7].
            lua_pushstring(L, std::to_string(key).c_str());
            pushValue(L, item);
            lua_rawset(L, -3);
        }
        break;
    case Value::Type::VECTOR: {
        // A vector reaches the script as text, not as a table: "a" and "b" give an opening
        // parenthesis, one indented line per item with a comma between them, and a closing
        // parenthesis.
        const std::string text = describe(object);
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    }
}

void LuaObjcBridge::registerStaticMethod(const std::string& className, const std::string& methodName,
                                         char returnType, Method method)
{
    // Registering the same class and selector again replaces both the method and its return type.
    registry()[className][methodName] = Registered{returnType, std::move(method)};
}

// A call already running is unaffected, since it works on its own copy of the method.
void LuaObjcBridge::removeAllMethods() { registry().clear(); }

} // namespace mica
