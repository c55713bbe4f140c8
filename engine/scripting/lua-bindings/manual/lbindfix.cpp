#include "scripting/lua-bindings/manual/lbindfix.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "core/base/Ref.h"
#include "scripting/lua-bindings/manual/LuaScriptRetains.h"
#include "scripting/lua-bindings/manual/lbindmap.h"

lbindfix_LuaTypes g_luaType;
std::unordered_map<std::string, std::string> g_typeCast;

const char* lbindfix_LuaTypes::lookup(const std::type_info& type) const
{
    struct Slot {
        const lbindfix_LuaTypes* owner{nullptr};
        const std::type_info* type{nullptr};
        unsigned generation{0};
        const char* luaType{nullptr};
    };
    static Slot slots[64];
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % 64];
    if (slot.type == &type && slot.owner == this && slot.generation == m_generation)
        return slot.luaType;
    auto it = m_map.find(type.name());
    slot.owner = this;
    slot.type = &type;
    slot.generation = m_generation;
    slot.luaType = it != m_map.end() ? it->second.c_str() : nullptr;
    return slot.luaType;
}

namespace {

constexpr const char* kFunctionMapping = "lbindfix_refid_function_mapping";
constexpr const char* kPlainObjects = "lbindfix_plain_objects";

// Per-call lookups reach the handler table by this address, not by its name.
char kFunctionMappingKey;
// Registry keys of the state's function cache and object records.
char kFunctionCacheKey;
char kObjectRecordsKey;

// Ids are handed to native owners that may outlive a state, so the counter is process-wide and
// never goes back.
int g_lastFunctionId = 0;

void pushMapping(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_REGISTRYINDEX, name);
}

/// Address and Lua type of every engine object pushed to a state, by its Lua id. Scripts never
/// read them, so they stay on the native side: a first push costs no Lua table insert for them.
struct ObjectRecord {
    void* address{nullptr};
    /// The box's class name, anchored in the state; null when no box was made.
    const char* type{nullptr};
};
struct ObjectRecords {
    lbind_FlatMap<int, ObjectRecord> records;
    /// The retains scripts made through "retain" and have not released yet, by Lua id; the entry
    /// goes with the object's record.
    lbind_FlatMap<int, unsigned> scriptRetains;

    void release()
    {
        records.release();
        scriptRetains.release();
    }
};

/// The records' collector: the state is closing; collectors that still run find none.
int closeObjectRecords(lua_State* L)
{
    static_cast<ObjectRecords*>(lua_touserdata(L, 1))->release();
    return 0;
}

/// The state's records, made on first use. The last answer is remembered by the address of the
/// state's registry, which stays the same state's while no state closes.
ObjectRecords* objectRecords(lua_State* L)
{
    static const void* lastRegistry = nullptr;
    static unsigned lastClosed = 0;
    static ObjectRecords* last = nullptr;
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (registry == lastRegistry && lastClosed == lbind_closedStates)
        return last;
    lua_pushlightuserdata(L, &kObjectRecordsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* records = static_cast<ObjectRecords*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!records) {
        lua_pushlightuserdata(L, &kObjectRecordsKey);
        records = new (lua_newuserdata(L, sizeof(ObjectRecords))) ObjectRecords();
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, closeObjectRecords);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lastRegistry = registry;
    lastClosed = lbind_closedStates;
    last = records;
    return records;
}

} // namespace

void lbindfix_open(lua_State* L)
{
    for (const char* name : {kFunctionMapping, kPlainObjects}) {
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
    lua_pushlightuserdata(L, &kFunctionMappingKey);
    pushMapping(L, kFunctionMapping);
    lua_rawset(L, LUA_REGISTRYINDEX);
    objectRecords(L);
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
    const int top = lua_gettop(L);
    lbind_pushusertype_and_addtoroot(L, object, type);
    if (*luaID == 0)
        *luaID = refid;
    // Every state that holds a box records it, not only the first to see the object: each must
    // disarm its own box when the object is destroyed.
    if (*luaID != 0) {
        const lbind_ClassDescriptor* descriptor = lua_gettop(L) > top ? lbind_descriptor(L, -1) : nullptr;
        objectRecords(L)->records.insert(*luaID) = {object, descriptor ? descriptor->typeName : nullptr};
    }
    return 0;
}

int lbindfix_remove_mcobject_by_refid(lua_State* L, int refid)
{
    if (refid == 0)
        return -1;
    ObjectRecord record;
    ObjectRecords* records = objectRecords(L);
    if (!records->records.erase(refid, &record))
        return -2;
    if (records->scriptRetains.size() > 0)
        records->scriptRetains.erase(refid, nullptr);
    const int result = lbind_forget(L, record.address, record.type, true);
    if (result == -1)
        std::printf("[LUA ERROR] remove MCObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", refid,
                    record.address, record.type);
    return result;
}

void lbindfix_script_adopt(lua_State* L, mica::Ref* object)
{
    if (!object)
        return;
    ObjectRecords* records = objectRecords(L);
    const int id = object->getLuaId();
    const ObjectRecord* record = id != 0 ? records->records.find(id) : nullptr;
    // A box pushed without an identity record has no entry to end with the object: not counted.
    if (record && record->address == object)
        ++records->scriptRetains.insert(id);
}

void lbindfix_script_retain(lua_State* L, mica::Ref* object)
{
    if (!object)
        return;
    lbindfix_script_adopt(L, object);
    object->retain();
}

bool lbindfix_script_release(lua_State* L, mica::Ref* object)
{
    if (!object)
        return false;
    ObjectRecords* records = objectRecords(L);
    const int id = object->getLuaId();
    const ObjectRecord* record = id != 0 ? records->records.find(id) : nullptr;
    if (record && record->address == object) {
        // Entries leave at zero: no entry, no retain of this state's scripts to give back.
        unsigned* count = records->scriptRetains.find(id);
        if (!count)
            return false;
        if (--*count == 0)
            records->scriptRetains.erase(id, nullptr);
    }
    object->release();
    return true;
}

void lbindfix_release_script_retains(lua_State* L)
{
    ObjectRecords* records = objectRecords(L);
    std::vector<int> ids;
    ids.reserve(records->scriptRetains.size());
    records->scriptRetains.forEach([&ids](int id, unsigned) { ids.push_back(id); });
    // Each release may end objects and with them entries of both tables: look every one up again.
    for (int id : ids) {
        unsigned* count = records->scriptRetains.find(id);
        const ObjectRecord* record = records->records.find(id);
        if (!count || !record)
            continue;
        auto* object = static_cast<mica::Ref*>(record->address);
        unsigned left = *count;
        records->scriptRetains.erase(id, nullptr);
        // The object's end erases its record: stop there whatever is left.
        while (left-- > 0 && records->records.find(id))
            object->release();
    }
}

namespace mica::luab {

void scriptRetain(lua_State* L, Ref* object) { lbindfix_script_retain(L, object); }

void scriptRelease(lua_State* L, Ref* object)
{
    if (!lbindfix_script_release(L, object))
        luaL_error(L, "release() without a matching retain(): the script holds no reference to give back");
}

void scriptAdopt(lua_State* L, Ref* object) { lbindfix_script_adopt(L, object); }

} // namespace mica::luab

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
    lua_settop(L, top);
    // Lua may have collected the box already: then nothing can reach the address any more.
    const int result = lbind_forget(L, address, type.c_str(), false);
    return result == 0 ? 0 : -3;
}
