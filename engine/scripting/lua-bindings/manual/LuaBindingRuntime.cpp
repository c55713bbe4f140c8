#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"

#include <string>

namespace mica::luab {

int wrongCount(lua_State* L, CountForm form, const char* key, int argc, int expected)
{
    switch (form) {
    case CountForm::Instance:
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", key, argc, expected);
    case CountForm::Static:
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", key, argc, expected);
    case CountForm::StaticOverloaded:
        break;
    }
    return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", key, argc, expected);
}

int invalidArguments(lua_State* L, const char* function)
{
    const std::string message = std::string("invalid arguments in function '") + function + "'";
    return lbind_error(L, message.c_str(), nullptr);
}

int nilArgument(lua_State* L, const char* function, int argument)
{
    return luaL_error(L, "argument #%d of function '%s' must not be nil", argument, function);
}

int notInitialised(lua_State* L, const char* function)
{
    return luaL_error(L, "object used before its init in function '%s'", function);
}

int classNotBound(lua_State* L, const char* luaType)
{
    return luaL_error(L, "%s is not bound to scripts yet", luaType);
}

void registerClass(lua_State* L, ClassInfo& info)
{
    // Every state registers the same tree; where a class sat elsewhere, the one-compare test fails
    // and the full check decides.
    info.depth = lbind_setclassid(L, info.luaType, &info);
}

void* selfAddressChecked(lua_State* L, const ClassInfo& info, const char* function)
{
    void* address = nullptr;
    if (!lua_isnil(L, 1) && lbind_isusertype(L, 1, info.luaType, 0, nullptr))
        address = lbind_tousertype(L, 1, nullptr);
    if (!address)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    return address;
}

} // namespace mica::luab
