#include "scripting/lua-bindings/manual/lbindfix.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/base/Ref.h"

std::unordered_map<std::string, std::string> g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

namespace {

constexpr const char* kPtrMapping = "lbindfix_refid_ptr_mapping";
constexpr const char* kTypeMapping = "lbindfix_refid_type_mapping";
constexpr const char* kFunctionMapping = "lbindfix_refid_function_mapping";
constexpr const char* kPlainObjects = "lbindfix_plain_objects";

// Per-call lookups reach the handler table, and first pushes the two identity tables, by these
// addresses, not by their names.
char kFunctionMappingKey;
char kPtrMappingKey;
char kTypeMappingKey;
// Registry key of the state's function cache.
char kFunctionCacheKey;

// Ids are handed to native owners that may outlive a state, so the counter is process-wide and
// never goes back.
int g_lastFunctionId = 0;

void pushMapping(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_REGISTRYINDEX, name);
}

/// The mapping table by its address key; by its name in a state opened before the key existed.
void pushKeyedMapping(lua_State* L, char* key, const char* name)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        pushMapping(L, name);
    }
}

} // namespace

void lbindfix_open(lua_State* L)
{
    for (const char* name : {kPtrMapping, kTypeMapping, kFunctionMapping, kPlainObjects}) {
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
    const std::pair<char*, const char*> keyed[] = {
        {&kFunctionMappingKey, kFunctionMapping}, {&kPtrMappingKey, kPtrMapping}, {&kTypeMappingKey, kTypeMapping}};
    for (const auto& [key, name] : keyed) {
        lua_pushlightuserdata(L, key);
        pushMapping(L, name);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, &kFunctionCacheKey);
    auto* cache = new (lua_newuserdata(L, sizeof(lbindfix_FunctionCache))) lbindfix_FunctionCache();
    lua_rawset(L, LUA_REGISTRYINDEX);
    for (lbindfix_FunctionCache::Slot& slot : cache->slots) {
        lua_pushboolean(L, 0);
        slot.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

int lbindfix_pushusertype_mcobject(lua_State* L, int refid, int* luaID, mica::Ref* object,
                                   const char* typeName)
{
    if (!object || !luaID) {
        lua_pushnil(L);
        return -1;
    }
    // An object pushed before keeps its box, already typed as its most derived class.
    if (*luaID != 0 && lbind_pushrootedbox(L, object, typeName))
        return 0;
    const char* type = getLuaTypeName(object, typeName);
    if (*luaID == 0) {
        *luaID = refid;
        pushKeyedMapping(L, &kPtrMappingKey, kPtrMapping);
        lua_pushinteger(L, refid);
        lua_pushlightuserdata(L, object);
        lua_rawset(L, -3);
        lua_pop(L, 1);

        pushKeyedMapping(L, &kTypeMappingKey, kTypeMapping);
        lua_pushinteger(L, refid);
        lua_pushstring(L, type);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lbind_pushusertype_and_addtoroot(L, object, type);
    return 0;
}

int lbindfix_remove_mcobject_by_refid(lua_State* L, int refid)
{
    if (refid == 0)
        return -1;
    const int top = lua_gettop(L);
    pushMapping(L, kPtrMapping);
    const int ptrs = lua_gettop(L);
    lua_pushinteger(L, refid);
    lua_rawget(L, ptrs);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    void* address = lua_touserdata(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, ptrs);

    pushMapping(L, kTypeMapping);
    const int types = lua_gettop(L);
    lua_pushinteger(L, refid);
    lua_rawget(L, types);
    if (lua_isnil(L, -1)) {
        std::printf("[LUA ERROR] remove MCObject with NULL type, refid: %d, ptr: %p\n", refid, address);
        lua_settop(L, top);
        return -1;
    }
    const std::string type = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, types);

    // The box table of the type's tree, else the shared one.
    luaL_getmetatable(L, type.c_str());
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "lbind_ubox");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, "lbind_ubox");
    }
    const int boxes = lua_gettop(L);
    lbind_remove_value_from_root(L, address);

    lua_pushlightuserdata(L, address);
    lua_rawget(L, boxes);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -3;
    }
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        std::printf("[LUA ERROR] remove MCObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", refid,
                    address, type.c_str());
        lua_settop(L, top);
        return -1;
    }
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
    lua_pushlightuserdata(L, address);
    lua_pushnil(L);
    lua_rawset(L, boxes);
    lua_settop(L, top);
    return 0;
}

int lbindfix_ref_function(lua_State* L, int lo, int /*def*/)
{
    // A relative index would point elsewhere once the mapping table is pushed.
    if (lo < 0 && lo > LUA_REGISTRYINDEX)
        lo = lua_gettop(L) + lo + 1;
    if (!lua_isfunction(L, lo))
        return 0;
    const int id = ++g_lastFunctionId;
    pushMapping(L, kFunctionMapping);
    lua_pushinteger(L, id);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return id;
}

void lbindfix_get_function_by_refid(lua_State* L, int refid)
{
    lua_pushlightuserdata(L, &kFunctionMappingKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void lbindfix_remove_function_by_refid(lua_State* L, int refid)
{
    pushMapping(L, kFunctionMapping);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // The cached copy goes too, so the function can be collected and is never called again.
    if (lbindfix_FunctionCache* cache = refid > 0 ? lbindfix_function_cache(L) : nullptr) {
        lbindfix_FunctionCache::Slot& slot = cache->slots[refid % lbindfix_FunctionCache::kSlots];
        if (slot.id == refid) {
            lua_pushboolean(L, 0);
            lua_rawseti(L, LUA_REGISTRYINDEX, slot.ref);
            slot.id = 0;
        }
    }
}

lbindfix_FunctionCache* lbindfix_function_cache(lua_State* L)
{
    lua_pushlightuserdata(L, &kFunctionCacheKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* cache = static_cast<lbindfix_FunctionCache*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return cache;
}

bool lbindfix_push_function_uncached(lua_State* L, lbindfix_FunctionCache* cache, int refid)
{
    lbindfix_get_function_by_refid(L, refid);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (cache && refid > 0) {
        // A newcomer takes the slot over from the handler before it.
        lbindfix_FunctionCache::Slot& slot = cache->slots[refid % lbindfix_FunctionCache::kSlots];
        lua_pushvalue(L, -1);
        lua_rawseti(L, LUA_REGISTRYINDEX, slot.ref);
        slot.id = refid;
    }
    return true;
}

int lbindfix_isfunction(lua_State* L, int lo, const char* /*type*/, int /*def*/, lbind_Error* err)
{
    if (lo != 0 && std::abs(lo) <= lua_gettop(L) && lua_isfunction(L, lo))
        return 1;
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}

namespace {

/// Pushes the box table that serves the type's class tree, else the shared one.
void pushBoxTableOf(lua_State* L, const char* type)
{
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "lbind_ubox");
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, "lbind_ubox");
    }
}

} // namespace

void lbindfix_pushusertype_object(lua_State* L, const void* object, const char* type)
{
    const int top = lua_gettop(L);
    if (object && type)
        lbind_pushusertype(L, object, type);
    if (lua_gettop(L) == top) {
        lua_pushnil(L);
        return;
    }
    if (lua_type(L, -1) != LUA_TUSERDATA)
        return;
    pushMapping(L, kPlainObjects);
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_pushstring(L, type);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int lbindfix_remove_object(lua_State* L, const void* object)
{
    const int top = lua_gettop(L);
    pushMapping(L, kPlainObjects);
    const int records = lua_gettop(L);
    if (!lua_istable(L, records)) {
        lua_settop(L, top);
        return -2;
    }
    void* address = const_cast<void*>(object);
    lua_pushlightuserdata(L, address);
    lua_rawget(L, records);
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_settop(L, top);
        return -2;
    }
    const std::string type = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, address);
    lua_pushnil(L);
    lua_rawset(L, records);

    pushBoxTableOf(L, type.c_str());
    const int boxes = lua_gettop(L);
    lua_pushlightuserdata(L, address);
    lua_rawget(L, boxes);
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        // Lua already collected the box: nothing can reach the address any more.
        lua_settop(L, top);
        return -3;
    }
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, -2);
    *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
    lua_pushlightuserdata(L, address);
    lua_pushnil(L);
    lua_rawset(L, boxes);
    lua_settop(L, top);
    return 0;
}
