#pragma once

// Object identity and script handler ids.
//
// An engine object has one Lua value for its whole life: its first push records its id, address
// and Lua type (natively, per state) and keeps its box alive in "lbind_value_root"; when the object
// is destroyed the script engine disarms the box (null pointer, peer dropped). Lua never destroys
// an engine object.
//
// Script functions that native code keeps are named by handler ids: positive integers from a
// process-wide counter that never reuses a value; 0 means no handler.

#include <string>
#include <typeinfo>
#include <unordered_map>

#include <lua.hpp>

#include "scripting/lua-bindings/manual/lbind.h"

namespace mica {
class Ref;
}

/// Native run-time type name -> Lua type name of its binding, filled by class registrations. Every
/// write goes through operator[] or clear, which the cached lookup by type identity notices.
class lbindfix_LuaTypes {
public:
    using Map = std::unordered_map<std::string, std::string>;
    std::string& operator[](const std::string& nativeName)
    {
        ++m_generation;
        return m_map[nativeName];
    }
    Map::const_iterator find(const std::string& nativeName) const { return m_map.find(nativeName); }
    Map::const_iterator begin() const { return m_map.begin(); }
    Map::const_iterator end() const { return m_map.end(); }
    Map::size_type count(const std::string& nativeName) const { return m_map.count(nativeName); }
    Map::size_type size() const { return m_map.size(); }
    float max_load_factor() const { return m_map.max_load_factor(); }
    void clear()
    {
        ++m_generation;
        m_map.clear();
    }
    /// The Lua type name registered for a native type, or null. Remembered by the type_info's
    /// address until the next write: pushes of the same classes skip hashing the name.
    const char* lookup(const std::type_info& type) const;

private:
    Map m_map;
    unsigned m_generation{1};
};
extern lbindfix_LuaTypes g_luaType;
/// Class name -> Lua type name, read by the scripts' type cast.
extern std::unordered_map<std::string, std::string> g_typeCast;

/// Creates the registry tables of object ids and handler ids.
void lbindfix_open(lua_State* L);

/// Pushes an engine object as its one box, typed as its most derived bound class. Returns 0, or -1
/// after pushing nil when the object or luaID is null. luaID is the object's Lua id, set on the
/// first push.
int lbindfix_pushusertype_mcobject(lua_State* L, int refid, int* luaID, mica::Ref* object,
                                   const char* typeName);

/// Disarms the box of the object with that Lua id: 0 on success, -1 (id 0 or broken entry),
/// -2 (never pushed or already removed) or -3 (no box left).
int lbindfix_remove_mcobject_by_refid(lua_State* L, int refid);

/// Pushes an object that is not reference counted (no identity record) as its box under type and
/// remembers the address, so that lbindfix_remove_object can disarm the box when the object is
/// destroyed. Pushes nil for a null object or an unregistered type.
void lbindfix_pushusertype_object(lua_State* L, const void* object, const char* type);

/// Disarms the box of an object pushed by lbindfix_pushusertype_object: 0 when a box was disarmed,
/// -2 when the address was never pushed (or was already removed), -3 when no box is left.
int lbindfix_remove_object(lua_State* L, const void* object);

/// Registers the function at stack index lo (absolute or relative); its new handler id, or 0 for a
/// non-function.
int lbindfix_ref_function(lua_State* L, int lo, int def);
/// Pushes the function registered under the id, or nil.
void lbindfix_get_function_by_refid(lua_State* L, int refid);
void lbindfix_remove_function_by_refid(lua_State* L, int refid);

/// A state's handlers called lately, each one registry read away instead of a read of the handler
/// table by a sparse id. Removing a handler drops it; the handler table stays what decides.
struct lbindfix_FunctionCache {
    static constexpr int kSlots = 64;
    struct Slot {
        int id{0};
        /// Registry reference the slot owns for the state's life, taken when the state opens so
        /// that it sits in the registry's array part.
        int ref{LUA_NOREF};
    };
    Slot slots[kSlots];
};
/// The state's cache, made by lbindfix_open; it lives as long as the state.
lbindfix_FunctionCache* lbindfix_function_cache(lua_State* L);
/// lbindfix_push_function when the id is not in the cache.
bool lbindfix_push_function_uncached(lua_State* L, lbindfix_FunctionCache* cache, int refid);
/// Pushes the function registered under the id and returns true, or pushes nothing and returns
/// false.
inline bool lbindfix_push_function(lua_State* L, lbindfix_FunctionCache* cache, int refid)
{
    if (cache && refid > 0) {
        const lbindfix_FunctionCache::Slot& slot = cache->slots[refid % lbindfix_FunctionCache::kSlots];
        if (slot.id == refid) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, slot.ref);
            return true;
        }
    }
    return lbindfix_push_function_uncached(L, cache, refid);
}
int lbindfix_isfunction(lua_State* L, int lo, const char* type, int def, lbind_Error* err);

/// The Lua type to push an object as: its dynamic class's binding, else typeName; null for null.
template <class T>
const char* getLuaTypeName(T* object, const char* typeName)
{
    if (!object)
        return nullptr;
    const char* type = g_luaType.lookup(typeid(*object));
    return type ? type : typeName;
}
