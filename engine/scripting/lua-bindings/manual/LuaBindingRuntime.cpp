#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/Log.h"

namespace mica::luab {

namespace {

/// The Lua type name of the destroyed object at `index` (a box, or a table holding one).
std::string destroyedTypeName(lua_State* L, int index)
{
    const int top = lua_gettop(L);
    int value = index;
    if (lua_istable(L, index)) {
        lua_pushstring(L, ".c_instance");
        lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
        value = lua_gettop(L);
    }
    std::string name = lbind_typename(L, value);
    lua_settop(L, top);
    return name;
}

// The stack index of argument n (counted after self or the class table) is n + 1.
std::string argumentText(lua_State* L, int argument, const char* expected)
{
    const int index = argument + 1;
    std::string got;
    if (isDestroyedObject(L, index)) {
        // As a destroyed self is refused: the call was right, the object is gone.
        got = destroyedTypeName(L, index);
        if (lbind_isusertype(L, index, expected, 0, nullptr))
            return "argument #" + std::to_string(argument) + " is a destroyed " + got;
        got = "a destroyed " + got;
    } else if (lua_type(L, index) == LUA_TUSERDATA) {
        got = lbind_typename(L, index);
        lua_pop(L, 1);
    } else {
        got = luaL_typename(L, index);
        // A record read from a table fails only when the table holds none of its fields.
        if (lua_istable(L, index) && std::strncmp(expected, "table {", 7) == 0)
            got = "a table with none of those fields";
    }
    return "argument #" + std::to_string(argument) + " must be " + expected + ", got " + got;
}

/// The name the running bound function was called by and how ("method" for obj:f(), "field" for
/// obj.f(), "" from C): what the caller's instruction says.
const char* callName(lua_State* L, const char** how)
{
    lua_Debug ar;
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "n", &ar)) {
        *how = "";
        return nullptr;
    }
    *how = ar.namewhat ? ar.namewhat : "";
    return ar.name;
}

/// Raises the error for a method whose argument 1 is not a live object of its class. Only a call
/// written with '.' whose argument 1 is no object of the class is the slip of a '.' for ':', and
/// only then does the error name the colon form: an object of the class there is a destroyed one
/// (its call was right), and a call from C (pcall(f, obj), a property read) tells nothing of a dot.
/// `method` is the name to give when the call does not tell it.
void refuseSelf(lua_State* L, const char* function, const char* luaType, const char* method)
{
    const char* how = "";
    const char* name = callName(L, &how);
    const bool destroyed = luaType && lua_type(L, 1) == LUA_TUSERDATA && lbind_isusertype(L, 1, luaType, 0, nullptr);
    if (std::strcmp(how, "field") != 0 || destroyed)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    if (!name)
        name = method;
    // A hand-written binding's name ends in its method's ("lua_mica_Node_setPosition").
    if (!name && function) {
        const char* last = std::strrchr(function, '_');
        if (const char* colon = std::strrchr(function, ':'); colon && (!last || colon > last))
            last = colon;
        name = last && last[1] ? last + 1 : function;
    }
    if (!name && !luaType)
        luaL_error(L, "invalid 'self' in function '%s': called with '.' ; use ':'", function);
    if (!name)
        luaL_error(L, "invalid 'self' in function '%s': called with '.' ; use ':' on a %s", function, luaType);
    if (!luaType)
        luaL_error(L, "invalid 'self' in function '%s': called with '.' ; use object:%s", function, name);
    luaL_error(L, "invalid 'self' in function '%s': called with '.' ; use object:%s on a %s", function, name, luaType);
}

/// For an argument error of a method whose object came first: when the call was written with '.'
/// (scene.addChild(sprite) takes the sprite for the scene), the colon form to write, else "".
std::string dotHint(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return {};
    const char* name = dotCallName(L);
    return name ? std::string(" (called with '.' ; use object:") + name + ")" : std::string();
}

} // namespace

int wrongCount(lua_State* L, CountForm form, const char* key, int argc, int expected, int failed,
               const char* failedExpected)
{
    const char* format = "%s has wrong number of arguments: %d, was expecting %d";
    switch (form) {
    case CountForm::Instance:
        format = "%s has wrong number of arguments: %d, was expecting %d \n";
        break;
    case CountForm::Static:
        format = "%s has wrong number of arguments: %d, was expecting %d\n ";
        break;
    case CountForm::StaticOverloaded:
        break;
    }
    // A list of this very count failed on an argument: the count was right, the argument was not.
    if (failed > 0 && failedExpected)
        return invalidArgument(L, key, failed, failedExpected);
    // The count named was given: the arguments failed, not their number.
    if (argc == expected)
        return invalidArguments(L, key);
    if (form == CountForm::Instance) {
        // The trailing blanks of the usual text would come between the count and the hint.
        const std::string hint = dotHint(L);
        if (!hint.empty())
            return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d%s", key, argc, expected,
                              hint.c_str());
    }
    return luaL_error(L, format, key, argc, expected);
}

bool isDestroyedObject(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TUSERDATA) {
        const lbind_Box* box = lbind_tobox(L, index);
        return box && !box->object;
    }
    if (!lua_istable(L, index))
        return false;
    // Raw: a script's "__index" is not run for a message.
    lua_pushstring(L, ".c_instance");
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    const lbind_Box* box = lbind_tobox(L, -1);
    const bool destroyed = box && !box->object;
    lua_pop(L, 1);
    return destroyed;
}

bool noteDestroyed(lua_State* L, const char* function, int argument, int index, const char* type)
{
    if (!isDestroyedObject(L, index))
        return false;
    // On a copy: the type test puts the box of a table in the table's place.
    lua_pushvalue(L, index);
    const bool ofType = lbind_isusertype(L, lua_gettop(L), type, 0, nullptr) != 0;
    lua_pop(L, 1);
    if (!ofType)
        return false;
    const std::string name = destroyedTypeName(L, index);
    log("%s: argument #%d %s a destroyed %s: taken as nil", function, argument, index == argument + 1 ? "is" : "holds",
        name.c_str());
    return true;
}

int invalidArguments(lua_State* L, const char* function)
{
    const std::string message = std::string("invalid arguments in function '") + function + "'" + dotHint(L);
    return lbind_error(L, message.c_str(), nullptr);
}

int invalidArgument(lua_State* L, const char* function, int argument, const char* expected)
{
    const std::string message =
        std::string("invalid arguments in function '") + function + "': " + argumentText(L, argument, expected) +
        dotHint(L);
    return lbind_error(L, message.c_str(), nullptr);
}

int refusedRecord(lua_State* L, const char* function, int argument, const char* expected)
{
    if (lua_istable(L, argument + 1))
        return invalidArgument(L, function, argument, expected);
    return 0;
}

int refusedPointList(lua_State* L, const char* function, int argument, int index)
{
    if (!lua_istable(L, index))
        return 0;
    const std::size_t count = lua_objlen(L, index);
    for (std::size_t entry = 1; entry <= count; ++entry) {
        lua_rawgeti(L, index, static_cast<int>(entry));
        mica::Vec2 point;
        const bool refused = lua_istable(L, -1) && !luaval_to_vec2(L, lua_gettop(L), &point, "");
        lua_pop(L, 1);
        if (refused)
            return luaL_error(L,
                              "invalid arguments in function '%s': argument #%d must be a list of tables {x, y}, "
                              "entry #%d is a table with none of those fields",
                              function, argument, static_cast<int>(entry));
    }
    return 0;
}

int invalidArguments(lua_State* L, const char* function, const Refusal& refusal)
{
    std::string message = std::string("invalid arguments in function '") + function + "'";
    if (!refusal.why.empty())
        message += ": " + refusal.why;
    message += dotHint(L);
    return lbind_error(L, message.c_str(), nullptr);
}

int nilArgument(lua_State* L, const char* function, int argument, const char* expected)
{
    return luaL_error(L, "argument #%d of function '%s' must not be nil, expected %s%s", argument, function, expected,
                      dotHint(L).c_str());
}

int nilIgnored(const char* function, int argument, const char* expected)
{
    log("%s: argument #%d is nil, not a %s: nothing done", function, argument, expected);
    return 0;
}

int notInitialised(lua_State* L, const char* function)
{
    return luaL_error(L, "object used before its init in function '%s'", function);
}

int handlerArgument(lua_State* L, const char* function, int argument)
{
    if (!lua_isfunction(L, argument + 1)) {
        // No handler (id 0): a menu whose tap handler is not written yet still runs.
        log("%s: argument #%d is %s, not a function: no handler registered", function, argument,
            luaL_typename(L, argument + 1));
        return 0;
    }
    return lbindfix_ref_function(L, argument + 1, 0);
}

bool clearsCallback(lua_State* L, const char* function, int argument)
{
    if (lua_isnil(L, argument + 1))
        return true;
    if (lua_isfunction(L, argument + 1))
        return false;
    log("%s: argument #%d is %s, not a function: the callback is cleared", function, argument,
        luaL_typename(L, argument + 1));
    return true;
}

int kindArgument(lua_State* L, const char* function, int argument, const char* expected)
{
    if (lua_type(L, argument + 1) != LUA_TNUMBER)
        return invalidArgument(L, function, argument, expected);
    const lua_Number value = lua_tonumber(L, argument + 1);
    // Out of the int range (or NaN) no kind matches; the caller ignores it as any other.
    return value >= -2147483648.0 && value <= 2147483647.0 ? static_cast<int>(value) : -1;
}

void ignoredKind(lua_State* L, const char* function, int argument, const char* expected)
{
    // As the game wrote it: the C library prints the NaN of 0/0 as "-nan".
    const lua_Number value = lua_tonumber(L, argument + 1);
    char kind[32];
    if (std::isnan(value))
        std::snprintf(kind, sizeof kind, "nan");
    else
        std::snprintf(kind, sizeof kind, LUA_NUMBER_FMT, value);
    log("%s: argument #%d, kind %s, is not %s: nothing registered", function, argument, kind, expected);
}

int baseForm(lua_State* L, const char* baseType, const char* name)
{
    const int top = lua_gettop(L);
    lua_pushstring(L, baseType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return -1;
    }
    // As a script reads it: a class table inherits its bases' functions.
    lua_getfield(L, -1, name);
    bool running = false;
    lua_Debug ar;
    if (lua_getstack(L, 0, &ar) && lua_getinfo(L, "f", &ar)) {
        running = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
    }
    if (!lua_isfunction(L, -1) || running) {
        lua_settop(L, top);
        return -1;
    }
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    lua_insert(L, 1);
    lua_call(L, top, LUA_MULTRET);
    return lua_gettop(L);
}

void noteUnreadFunction(lua_State* L, int index, const char* key)
{
    if (!lua_isfunction(L, index))
        return;
    // The keys said so far, per state (in its registry, which its coroutines share).
    static const char noted = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&noted));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&noted));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_getfield(L, -1, key);
    const bool said = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!said) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, key);
        mica::log("%s: the function given is never called back (only native code sets this callback)", key);
    }
    lua_pop(L, 1);
}

bool g_scriptsClosing = false;

namespace {

// Every class registered in any state, for the quick self test's switch.
std::vector<ClassInfo*>& registeredClasses()
{
    static auto* classes = new std::vector<ClassInfo*>();
    return *classes;
}

std::set<std::string>& refusedAtClose()
{
    static auto* names = new std::set<std::string>();
    return *names;
}

} // namespace

void setScriptsClosing(bool closing)
{
    if (closing == g_scriptsClosing)
        return;
    g_scriptsClosing = closing;
    refusedAtClose().clear();
    for (ClassInfo* info : registeredClasses()) {
        if (closing) {
            info->openDepth = info->depth;
            info->depth = -1;
        } else {
            info->depth = info->openDepth;
        }
    }
}

int scriptsClosed(lua_State* L, const char* function)
{
    // Lua drops the errors of finalizers that run at its close: without this line a value a
    // finalizer stores then would be lost unheard. Each call is named once per close.
    if (function && refusedAtClose().insert(function).second)
        log("LuaStack: %s refused, the engine has ended (a finalizer called it while the scripts close)", function);
    return luaL_error(L, "%s cannot be called while the scripts close", function);
}

int classNotBound(lua_State* L, const char* luaType)
{
    return luaL_error(L, "%s is not bound to scripts yet", luaType);
}

void registerClass(lua_State* L, ClassInfo& info)
{
    // Every state registers the same tree; where a class sat elsewhere, the one-compare test fails
    // and the full check decides.
    const int depth = lbind_setclassid(L, info.luaType, &info);
    if (!info.listed) {
        info.listed = true;
        registeredClasses().push_back(&info);
    }
    info.openDepth = depth;
    info.depth = scriptsClosing() ? -1 : depth;
}

bool isObjectOfClass(lua_State* L, int index, const char* luaType)
{
    return lbind_isusertype(L, index, luaType, 0, nullptr) != 0;
}

bool isClassFunctionName(const char* name)
{
    return std::strncmp(name, "create", 6) == 0 || std::strcmp(name, "new") == 0 ||
           std::strcmp(name, "getInstance") == 0;
}

void addClassMember(lua_State* L, const char* luaType, const char* name, lua_CFunction function)
{
    if (isClassFunctionName(name))
        lbind_class_function(L, luaType, name, function);
    else
        lbind_function(L, name, function);
}

const char* dotCallName(lua_State* L)
{
    const char* how = nullptr;
    const char* name = callName(L, &how);
    return how && std::strcmp(how, "field") == 0 ? name : nullptr;
}

void* selfAddressChecked(lua_State* L, const ClassInfo& info, const char* function)
{
    void* address = nullptr;
    if (!lua_isnil(L, 1) && lbind_isusertype(L, 1, info.luaType, 0, nullptr))
        address = lbind_tousertype(L, 1, nullptr);
    if (!address)
        refuseSelf(L, function, info.luaType, nullptr);
    return address;
}

int invalidSelf(lua_State* L, const char* function, const char* luaType)
{
    refuseSelf(L, function, luaType, nullptr);
    return 0;
}

int calledWithDot(lua_State* L, const char* luaType, const char* name)
{
    // object:create(): the colon was there, the class table was not.
    const char* how = "";
    callName(L, &how);
    if (std::strcmp(how, "method") == 0)
        return luaL_error(L, "%s:%s called on an object ; use %s:%s, on the class table", luaType, name, luaType, name);
    return luaL_error(L, "%s.%s called with '.' ; use %s:%s", luaType, name, luaType, name);
}

void* guardedSelfAddressChecked(lua_State* L, const ClassInfo& info, const char* function, const char* key)
{
    if (scriptsClosing()) {
        scriptsClosed(L, key);
        return nullptr;
    }
    void* address = nullptr;
    if (!lua_isnil(L, 1) && lbind_isusertype(L, 1, info.luaType, 0, nullptr))
        address = lbind_tousertype(L, 1, nullptr);
    if (!address) {
        const char* colon = std::strrchr(key, ':');
        refuseSelf(L, function, info.luaType, colon ? colon + 1 : key);
    }
    return address;
}

} // namespace mica::luab
