#include "scripting/lua-bindings/manual/lbind.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/lbindmap.h"

namespace {

/// The closure of a hand-bound function (lbind_function).
int guardedFunction(lua_State* L);

constexpr const char* kOpened = "lbind_opened";
constexpr const char* kValueRoot = "lbind_value_root";
constexpr const char* kUbox = "lbind_ubox";
constexpr const char* kSuper = "lbind_super";
constexpr const char* kGc = "lbind_gc";
constexpr const char* kGcEvent = "lbind_gc_event";
constexpr const char* kCommonClass = "lbind_commonclass";
constexpr std::size_t kMaxConstName = 120;

// Per-call paths find their registry tables and class descriptors by these addresses
// (light userdata keys), never by interning a name.
char kValueRootKey;
char kDescriptorKey;
// The descriptor's address is also kept in the array part of the metatable, for native code
// that holds only the metatable. Lookups never show it to scripts and class-table writes never
// replace it.
constexpr int kDescriptorSlot = lbind_ClassDescriptor::kSlot;
// The keys every class metatable holds besides its members: the descriptor and event keys, the
// events and the box table. A collector, a peer twin or getters add one each.
constexpr int kClassRecordKeys = 14;
// A flattened method table entry whose key is a getter: the full lookup handles it.
char kGetterMarker;
// A class metatable keeps its C lookup event here while its "__index" is the plain flattened
// table, and its peer twin (see pushPeerTwin) here; a twin names its class metatable here.
char kIndexEventKey;
char kPeerTwinKey;
char kTwinOfKey;
// Registry: the set of class metatables whose "__index" is their flattened table.
char kFlatInstalledKey;
// Registry: the state's native data (see StateData).
char kStateDataKey;

/// Bumped whenever a type name may come to mean another metatable or box table: cached entries
/// made under an older value are looked up again.
unsigned g_typeCacheGeneration = 1;

/// A first push finds its class metatable, box table and descriptor here, by the address of the
/// type name (checked against a copy of the name), instead of interning the name for registry
/// lookups. The tables stay reachable through registry references of the state that owns the
/// cache.
struct TypeCache {
    static constexpr int kSlots = 64;
    static constexpr std::size_t kMaxName = 63;
    struct Slot {
        const char* type{nullptr};
        unsigned generation{0};
        int metaRef{LUA_NOREF};
        int boxesRef{LUA_NOREF};
        const lbind_ClassDescriptor* descriptor{nullptr};
        char name[kMaxName + 1]{};
    };
    Slot slots[kSlots];

    static Slot& slotOf(TypeCache* cache, const char* type)
    {
        return cache->slots[(reinterpret_cast<std::uintptr_t>(type) >> 3) % kSlots];
    }
};

/// Where the value root keeps what it holds for an address.
struct RootEntry {
    /// Index in the root table's array part.
    int slot{0};
    /// Identity of the box table of the held box's class tree; null for any other value.
    const void* boxes{nullptr};
};

/// What a state of this runtime keeps on the native side. The value root (engine objects' boxes
/// kept alive for scripts) is a native index from an address to a slot of the root table, whose
/// array part holds the values: rooting a box costs no Lua hash insert. A box made to be rooted
/// is not written to its class tree's box table as well: box lookups ask the root first, and a
/// box that leaves the root armed goes into its box table then.
struct StateData {
    TypeCache types;
    lbind_FlatMap<const void*, RootEntry> root;
    std::vector<int> freeSlots;
    int nextSlot{1};
    /// Registry reference of the root table.
    int rootRef{LUA_NOREF};
};

/// The collector of the state's data: the state is closing. Frees the native storage and leaves
/// an empty root behind for collectors that still run.
int closeStateData(lua_State* L)
{
    auto* data = static_cast<StateData*>(lua_touserdata(L, 1));
    data->root.release();
    std::vector<int>().swap(data->freeSlots);
    return 0;
}

/// The state's data; null for a state lbind_open never saw. The last answer is remembered by the
/// address of the state's registry, which stays the same state's while no state closes.
StateData* stateOf(lua_State* L)
{
    static const void* lastRegistry = nullptr;
    static unsigned lastClosed = 0;
    static StateData* last = nullptr;
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (registry == lastRegistry && lastClosed == lbind_closedStates)
        return last;
    lua_pushlightuserdata(L, &kStateDataKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* data = static_cast<StateData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (data) {
        lastRegistry = registry;
        lastClosed = lbind_closedStates;
        last = data;
    }
    return data;
}

/// Bumped by every write that can change what a class's lookup finds; flattened method tables
/// built under an older value are rebuilt on their next use.
unsigned g_classGeneration = 1;

/// The storage behind lbind_liveBoxes and the indexes that collected boxes left free. Plain
/// arrays, never freed: states may close during static destruction, and the collector events of
/// their boxes still unlist them.
const lbind_Box** g_liveBoxSlots = nullptr;
unsigned* g_freeLiveIndexes = nullptr;
unsigned g_liveBoxCapacity = 0;
unsigned g_freeLiveCount = 0;

void listBox(lbind_Box* box)
{
    if (g_freeLiveCount > 0) {
        box->live = g_freeLiveIndexes[--g_freeLiveCount];
        g_liveBoxSlots[box->live] = box;
        return;
    }
    if (lbind_liveBoxCount == g_liveBoxCapacity) {
        const unsigned capacity = g_liveBoxCapacity ? 2 * g_liveBoxCapacity : 64;
        auto* slots = new const lbind_Box*[capacity]();
        auto* free = new unsigned[capacity]();
        for (unsigned i = 0; i < lbind_liveBoxCount; ++i)
            slots[i] = g_liveBoxSlots[i];
        for (unsigned i = 0; i < g_freeLiveCount; ++i)
            free[i] = g_freeLiveIndexes[i];
        delete[] g_liveBoxSlots;
        delete[] g_freeLiveIndexes;
        g_liveBoxSlots = slots;
        g_freeLiveIndexes = free;
        g_liveBoxCapacity = capacity;
        lbind_liveBoxes = g_liveBoxSlots;
    }
    box->live = lbind_liveBoxCount;
    g_liveBoxSlots[box->live] = box;
    ++lbind_liveBoxCount;
}

void unlistBox(const lbind_Box* box)
{
    g_liveBoxSlots[box->live] = nullptr;
    g_freeLiveIndexes[g_freeLiveCount++] = box->live;
}

void setPeerTwinIndex(lua_State* L, int meta, bool flat);

/// Every flattened table installed as a plain "__index" is taken out again: its class's next
/// lookup runs the C event, which rebuilds it.
void classesChanged(lua_State* L)
{
    ++g_classGeneration;
    lua_pushlightuserdata(L, &kFlatInstalledKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int installed = lua_gettop(L);
    lua_pushnil(L);
    if (!lua_next(L, installed)) {
        lua_pop(L, 1);
        return;
    }
    lua_pop(L, 2);
    for (lua_pushnil(L); lua_next(L, installed); lua_pop(L, 1)) {
        lua_pushliteral(L, "__index");
        lua_pushlightuserdata(L, &kIndexEventKey);
        lua_rawget(L, -4);
        lua_rawset(L, -4);
        setPeerTwinIndex(L, lua_gettop(L) - 1, false);
    }
    lua_newtable(L);
    lua_pushlightuserdata(L, &kFlatInstalledKey);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

int absIndex(lua_State* L, int i)
{
    return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

bool isMissing(lua_State* L, int lo)
{
    return lo == 0 || std::abs(lo) > lua_gettop(L);
}

std::string constName(const char* type)
{
    return "const " + std::string(type, strnlen(type, kMaxConstName));
}

void pushRegistryField(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_REGISTRYINDEX, name);
}

/// Pops the value on top into field name of the table at idx without events: class metatables
/// have metatables of their own whose "__newindex" must not see registration writes.
void rawSetField(lua_State* L, int idx, const char* name)
{
    idx = absIndex(L, idx);
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, idx);
    classesChanged(L);
}

/// The descriptor of the class metatable at idx, or null for any other table.
lbind_ClassDescriptor* descriptorOfMetatable(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    lua_pushlightuserdata(L, &kDescriptorKey);
    lua_rawget(L, idx);
    auto* descriptor = static_cast<lbind_ClassDescriptor*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return descriptor;
}

/// Pushes the type name the registry records for the table at idx (nil when it is no class).
void pushTypeOfMetatable(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    lua_pushvalue(L, idx);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void pushBaseSet(lua_State* L, int idx);
int peerIndexEvent(lua_State* L);
int peerFlatIndexEvent(lua_State* L);

/// Replaces the metatable at idx by its class metatable when it is a peer twin.
void toClassMetatable(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    lua_pushlightuserdata(L, &kTwinOfKey);
    lua_rawget(L, idx);
    if (lua_istable(L, -1))
        lua_replace(L, idx);
    else
        lua_pop(L, 1);
}

/// Pushes the peer twin of the class metatable at idx, made on first use. A box with a peer
/// carries it instead of the class metatable: its "__index" reads the peer first, so that the
/// class metatable's own "__index" can be a plain table. To everything else it is the same class:
/// the reverse registry entry, base set, descriptor and events are shared, its metatable is the
/// class metatable (walks through the class levels meet no member on it), and scripts asking for
/// the box's metatable get the class metatable.
void pushPeerTwin(lua_State* L, int idx)
{
    const int meta = absIndex(L, idx);
    lua_pushlightuserdata(L, &kPeerTwinKey);
    lua_rawget(L, meta);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, kDescriptorSlot, 16);
    const int twin = lua_gettop(L);
    static const char* const kShared[] = {"__newindex", "__add", "__sub", "__mul", "__div", "__lt",
                                          "__le",       "__eq",  "__call", "__gc", kUbox};
    for (const char* name : kShared) {
        lua_pushstring(L, name);
        lua_pushvalue(L, -1);
        lua_rawget(L, meta);
        lua_rawset(L, twin);
    }
    lua_pushlightuserdata(L, &kDescriptorKey);
    lua_pushvalue(L, -1);
    lua_rawget(L, meta);
    lua_rawset(L, twin);
    lua_rawgeti(L, meta, kDescriptorSlot);
    lua_rawseti(L, twin, kDescriptorSlot);
    lua_pushlightuserdata(L, &kTwinOfKey);
    lua_pushvalue(L, meta);
    lua_rawset(L, twin);
    lua_pushliteral(L, "__metatable");
    lua_pushvalue(L, meta);
    lua_rawset(L, twin);
    lua_pushlightuserdata(L, &kIndexEventKey);
    lua_pushvalue(L, meta);
    lua_pushliteral(L, "__index");
    lua_pushcclosure(L, peerIndexEvent, 2);
    lua_rawset(L, twin);
    lua_pushvalue(L, twin);
    pushTypeOfMetatable(L, meta);
    lua_rawset(L, LUA_REGISTRYINDEX);
    pushRegistryField(L, kSuper);
    lua_pushvalue(L, twin);
    pushBaseSet(L, meta);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_pushvalue(L, meta);
    lua_setmetatable(L, twin);
    lua_pushlightuserdata(L, &kPeerTwinKey);
    lua_pushvalue(L, twin);
    lua_rawset(L, meta);
    lua_pushliteral(L, "__index");
    lua_rawget(L, meta);
    const bool flat = lua_istable(L, -1);
    lua_pop(L, 1);
    setPeerTwinIndex(L, meta, flat);
}

/// Gives the peer twin of the class metatable at meta (if it has one) the lookup that matches
/// the class's: while the class's "__index" is its flattened table, a lookup that reads only the
/// peer and that table; otherwise the generic one, which asks the class's "__index".
void setPeerTwinIndex(lua_State* L, int meta, bool flat)
{
    meta = absIndex(L, meta);
    lua_pushlightuserdata(L, &kPeerTwinKey);
    lua_rawget(L, meta);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const int twin = lua_gettop(L);
    lua_pushliteral(L, "__index");
    if (flat) {
        lua_pushliteral(L, "__index");
        lua_rawget(L, meta);
        lua_pushcclosure(L, peerFlatIndexEvent, 1);
    } else {
        lua_pushlightuserdata(L, &kIndexEventKey);
        lua_rawget(L, twin);
    }
    lua_rawset(L, twin);
    lua_settop(L, twin - 1);
}

/// Gives the box at idx the peer twin of its class metatable when it has a peer, the class
/// metatable itself otherwise. Userdata of other libraries are left alone.
void matchMetatableToPeer(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    if (!lua_getmetatable(L, idx))
        return;
    toClassMetatable(L, -1);
    lua_pushlightuserdata(L, &kDescriptorKey);
    lua_rawget(L, -2);
    const bool isClass = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    if (!isClass) {
        lua_pop(L, 1);
        return;
    }
    lua_getfenv(L, idx);
    const bool hasPeer = lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    if (hasPeer) {
        pushPeerTwin(L, -1);
        lua_remove(L, -2);
    }
    lua_setmetatable(L, idx);
}

/// The object slot of a box of this runtime, or null for any other value.
void** boxSlot(lua_State* L, int idx)
{
    lbind_Box* box = lbind_tobox(L, idx);
    return box ? &box->object : nullptr;
}

/// Whether the set of base names of the metatable at idx contains name.
bool hasBase(lua_State* L, int idx, const char* name)
{
    idx = absIndex(L, idx);
    pushRegistryField(L, kSuper);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    bool found = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        found = lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return found;
}

/// Whether the metatable at idx is the class `type` or one of its subclasses (const twin included).
bool metatableIsA(lua_State* L, int idx, const char* type)
{
    pushTypeOfMetatable(L, idx);
    bool same = lua_isstring(L, -1) && std::strcmp(lua_tostring(L, -1), type) == 0;
    lua_pop(L, 1);
    return same || hasBase(L, idx, type);
}

/// The peer of the box at idx pushed, or nothing (returns false) when the box has none.
bool pushPeer(lua_State* L, int idx)
{
    lua_getfenv(L, idx);
    if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX))
        return true;
    lua_pop(L, 1);
    return false;
}

/// Pushes the peer of the box at idx, creating it when the box has none.
void pushOrCreatePeer(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    if (pushPeer(L, idx))
        return;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfenv(L, idx);
    matchMetatableToPeer(L, idx);
}

/// A number, or a string that converts to one. Most keys are method names: those starting with a
/// letter that no number text starts with skip the conversion attempt.
bool isNumericKey(lua_State* L, int idx)
{
    const int type = lua_type(L, idx);
    if (type == LUA_TNUMBER)
        return true;
    if (type != LUA_TSTRING)
        return false;
    const char* text = lua_tostring(L, idx);
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    const char first = lower(text[0]);
    if ((first >= 'a' && first <= 'z') || first == '_') {
        // Only "inf..." and "nan..." convert among texts that start with a letter.
        const char second = first ? lower(text[1]) : 0;
        if (!((first == 'i' && second == 'n') || (first == 'n' && second == 'a')))
            return false;
    }
    return lua_isnumber(L, idx) != 0;
}

/// Raw field of the table at idx pushed; true when it is not nil.
bool rawField(lua_State* L, int idx, const char* name)
{
    idx = absIndex(L, idx);
    lua_pushstring(L, name);
    lua_rawget(L, idx);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

/// Replaces the level on top of the stack by its metatable; false (level popped) at the top.
bool nextLevel(lua_State* L)
{
    if (!lua_getmetatable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_remove(L, -2);
    return true;
}

/// The lookup of a box after its peer: the class levels, numeric keys, getters and array variables.
int indexBoxInClass(lua_State* L)
{
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    toClassMetatable(L, -1);
    const bool numeric = isNumericKey(L, 2);
    do {
        if (numeric) {
            if (rawField(L, -1, ".geti")) {
                if (lua_isfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
                lua_pop(L, 1);
            }
            continue;
        }
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        if (rawField(L, -1, ".get")) {
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (lua_iscfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
                if (lua_istable(L, -1)) {
                    // An array variable: a proxy that carries the object's address for the
                    // array's own events, cached in the peer.
                    const int arrayMeta = lua_gettop(L);
                    lua_newtable(L);
                    void** slot = boxSlot(L, 1);
                    lua_pushlightuserdata(L, slot ? *slot : nullptr);
                    lua_setfield(L, -2, ".self");
                    lua_pushvalue(L, arrayMeta);
                    lua_setmetatable(L, -2);
                    pushOrCreatePeer(L, 1);
                    lua_pushvalue(L, 2);
                    lua_pushvalue(L, -3);
                    lua_settable(L, -3);
                    lua_pop(L, 1);
                    return 1;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    } while (nextLevel(L));
    lua_pushnil(L);
    return 1;
}

bool isDescriptorSlot(lua_State* L, int idx)
{
    return lua_type(L, idx) == LUA_TNUMBER && lua_tonumber(L, idx) == kDescriptorSlot;
}

int indexClassTable(lua_State* L)
{
    if (isDescriptorSlot(L, 2) || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    do {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        if (rawField(L, -1, ".get")) {
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (lua_iscfunction(L, -1)) {
                    lua_call(L, 0, 1);
                    return 1;
                }
                if (lua_istable(L, -1))
                    return 1;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    } while (nextLevel(L));
    lua_pushnil(L);
    return 1;
}

/// "__index" of a flattened table installed as its class's "__index" (upvalues: the class
/// metatable, the string ".get"). The runtime's own writes take such tables out, but a script
/// may write a member raw into a class level: a key the table lacks is looked up through the
/// levels, and when a level holds it after all, every table is taken out so that the next
/// lookups rebuild them.
int flatMissEvent(lua_State* L)
{
    if (isNumericKey(L, 2)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    do {
        const int level = lua_gettop(L);
        lua_pushvalue(L, 2);
        lua_rawget(L, level);
        bool found = !lua_isnil(L, -1);
        if (!found) {
            // A getter needs the object, which this event does not see: the rebuilt lookup will.
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_rawget(L, level);
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                found = !lua_isnil(L, -1);
            }
            lua_settop(L, level);
            lua_pushnil(L);
        }
        if (found) {
            classesChanged(L);
            return 1;
        }
        lua_settop(L, level);
    } while (nextLevel(L));
    lua_pushnil(L);
    return 1;
}

/// Rebuilds the flattened lookup table of the class whose events hold it (upvalues: table,
/// descriptor, metatable, getters): every key a lookup through the class levels would find first,
/// numeric keys left out. A getter's key is marked; the getters table holds its C function (array
/// variables and closures are left to the full lookup). When the class levels hold no getter, no
/// ".geti" and no numeric key, the table becomes the metatable's "__index" itself, so that Lua
/// finds members without calling into C, until the next change to any class takes it out again.
void rebuildFlat(lua_State* L, lbind_ClassDescriptor* descriptor)
{
    const int top = lua_gettop(L);
    lua_newtable(L);
    const int flat = lua_gettop(L);
    lua_newtable(L);
    const int getters = lua_gettop(L);
    bool plain = true;
    bool anyGetter = false;
    const auto known = [&](int key) {
        lua_pushvalue(L, key);
        lua_rawget(L, flat);
        const bool found = !lua_isnil(L, -1);
        lua_pop(L, 1);
        return found;
    };
    lua_pushvalue(L, lua_upvalueindex(3));
    do {
        const int level = lua_gettop(L);
        for (lua_pushnil(L); lua_next(L, level); lua_pop(L, 1)) {
            if (lua_type(L, -2) == LUA_TNUMBER) {
                if (lua_tonumber(L, -2) != kDescriptorSlot)
                    plain = false;
                continue;
            }
            if (isNumericKey(L, -2)) {
                plain = false;
                continue;
            }
            if (!known(lua_gettop(L) - 1)) {
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, flat);
            }
        }
        if (rawField(L, level, ".geti")) {
            plain = plain && !lua_isfunction(L, -1);
            lua_pop(L, 1);
        }
        if (rawField(L, level, ".get")) {
            if (lua_istable(L, -1)) {
                const int gets = lua_gettop(L);
                for (lua_pushnil(L); lua_next(L, gets); lua_pop(L, 1)) {
                    plain = false;
                    if (lua_type(L, -2) != LUA_TSTRING || known(lua_gettop(L) - 1))
                        continue;
                    lua_pushvalue(L, -2);
                    lua_pushlightuserdata(L, &kGetterMarker);
                    lua_rawset(L, flat);
                    if (!lua_iscfunction(L, -1))
                        continue;
                    if (lua_getupvalue(L, -1, 1)) {
                        // A hand-bound accessor's closure: its own function (the first upvalue)
                        // can run in this frame, behind the same refusal at close.
                        const bool guarded = lua_tocfunction(L, -2) == guardedFunction;
                        const auto* inner = static_cast<lua_CFunction*>(lua_touserdata(L, -1));
                        lua_pop(L, 1);
                        if (!guarded || !inner)
                            continue;
                        lua_pushvalue(L, -2);
                        lua_pushcfunction(L, *inner);
                        lua_rawset(L, getters);
                        anyGetter = true;
                        continue;
                    }
                    lua_pushvalue(L, -2);
                    lua_pushvalue(L, -2);
                    lua_rawset(L, getters);
                    anyGetter = true;
                }
            }
            lua_pop(L, 1);
        }
    } while (nextLevel(L));
    lua_pushvalue(L, flat);
    lua_replace(L, lua_upvalueindex(1));
    lua_pushvalue(L, getters);
    lua_replace(L, lua_upvalueindex(4));
    descriptor->flatGeneration = g_classGeneration;
    descriptor->flatHasGetters = anyGetter;
    descriptor->lastGetterKey = nullptr;
    descriptor->lastGetter = nullptr;
    if (plain) {
        lua_createtable(L, 0, 1);
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_pushliteral(L, ".get");
        lua_pushcclosure(L, flatMissEvent, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, flat);
        lua_pushliteral(L, "__index");
        lua_pushvalue(L, flat);
        lua_rawset(L, lua_upvalueindex(3));
        setPeerTwinIndex(L, lua_upvalueindex(3), true);
        lua_pushlightuserdata(L, &kFlatInstalledKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, &kFlatInstalledKey);
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        lua_pushvalue(L, lua_upvalueindex(3));
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
}

/// Pushes what the flattened table answers for the key at 2 and returns true; false (nothing
/// pushed) when the full lookup must decide. A getter of a box is called here directly.
bool lookupFlat(lua_State* L, bool box)
{
    auto* descriptor = static_cast<lbind_ClassDescriptor*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (descriptor->flatGeneration != g_classGeneration)
        rebuildFlat(L, descriptor);
    // Any key may be looked up: the getters table has string keys only, the flattened table no
    // numbers (those take the full lookup) and every other key the walk would find first.
    if (box && descriptor->flatHasGetters) {
        // The getters table holds only keys whose first hit is a getter: it can go first. Scripts
        // read one property many times over: that key's text is the same interned string.
        const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
        lua_CFunction getter = nullptr;
        if (key && key == descriptor->lastGetterKey) {
            getter = descriptor->lastGetter;
        } else {
            lua_pushvalue(L, 2);
            lua_rawget(L, lua_upvalueindex(4));
            getter = lua_tocfunction(L, -1);
            lua_pop(L, 1);
            if (getter) {
                descriptor->lastGetterKey = key;
                descriptor->lastGetter = getter;
            }
        }
        if (getter) {
            if (mica::luab::scriptsClosing())
                mica::luab::scriptsClosed(L, key ? key : "(property)");
            // What lua_call(getter, 2, 1) would do, without another call frame: the getter has
            // no upvalues of its own, so it can run in this one (whose stack is box, key).
            const int results = getter(L);
            if (results <= 0)
                lua_pushnil(L);
            else if (results > 1)
                lua_settop(L, lua_gettop(L) - results + 1);
            return true;
        }
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_touserdata(L, -1) != &kGetterMarker)
        return true;
    lua_pop(L, 1);
    return false;
}

/// "__index" of a class metatable while its flattened table is not installed; upvalues:
/// flattened table, descriptor, the metatable, getters.
int indexEvent(lua_State* L)
{
    switch (lua_type(L, 1)) {
    case LUA_TUSERDATA:
        // A box with a peer carries the peer twin, whose event has read the peer already.
        if (lookupFlat(L, true))
            return 1;
        return indexBoxInClass(L);
    case LUA_TTABLE:
        if (lookupFlat(L, false))
            return 1;
        return indexClassTable(L);
    default:
        lua_pushnil(L);
        return 1;
    }
}

/// "__index" of a peer twin; upvalues: the class metatable, the string "__index". The peer
/// first, then whatever the class metatable's "__index" answers.
int peerIndexEvent(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
            lua_pushvalue(L, 2);
            lua_gettable(L, -2);
            if (!lua_isnil(L, -1))
                return 1;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        return 1;
    }
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

/// "__index" of a peer twin while its class's "__index" is the flattened table (upvalue 1): the
/// peer first (its own metatable included), then that table, whose misses take the same path as
/// for a box without a peer. Method calls on objects with script fields run this.
int peerFlatIndexEvent(lua_State* L)
{
    // Only a box with a peer carries a twin (a disarmed box gets its class metatable back), and
    // the environment of a userdata is always a table.
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
    }
    lua_settop(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

/// Looks up a C function under key in the ".set" table of the level on top; pushes it if found.
bool pushSetter(lua_State* L, int keyIdx)
{
    if (!rawField(L, -1, ".set"))
        return false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, keyIdx);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return false;
}

int newindexBox(lua_State* L)
{
    if (lua_getmetatable(L, 1)) {
        toClassMetatable(L, -1);
        if (isNumericKey(L, 2)) {
            if (rawField(L, -1, ".seti")) {
                if (lua_isfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_pushvalue(L, 3);
                    lua_call(L, 3, 0);
                    return 0;
                }
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        } else {
            do {
                if (pushSetter(L, 2)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 3);
                    lua_call(L, 2, 0);
                    return 0;
                }
            } while (nextLevel(L));
        }
    }
    pushOrCreatePeer(L, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_settable(L, -3);
    return 0;
}

int newindexClassTable(lua_State* L)
{
    // Neither the descriptor slot nor the collector event, which keeps the list of live boxes
    // that self checks trust, is the scripts' to replace.
    if (isDescriptorSlot(L, 2) || !lua_getmetatable(L, 1))
        return 0;
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "__gc") == 0)
        return 0;
    const int classMeta = lua_gettop(L);
    if (pushSetter(L, 2)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    // Keep the first native member a script replaces, so that getcfunction still finds it.
    lua_pushvalue(L, classMeta);
    do {
        const int level = lua_gettop(L);
        lua_pushstring(L, ".backup");
        lua_rawget(L, level);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            const bool saved = !lua_isnil(L, -1);
            lua_settop(L, level);
            if (saved)
                break;
        } else {
            lua_settop(L, level);
        }
        lua_pushvalue(L, 2);
        lua_rawget(L, level);
        if (!lua_isnil(L, -1)) {
            const int member = lua_gettop(L);
            lua_pushstring(L, ".backup");
            lua_rawget(L, level);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, ".backup");
                lua_pushvalue(L, -2);
                lua_rawset(L, level);
            }
            lua_pushvalue(L, 2);
            lua_pushvalue(L, member);
            lua_rawset(L, -3);
            break;
        }
        lua_settop(L, level);
    } while (nextLevel(L));
    lua_settop(L, classMeta);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, classMeta);
    classesChanged(L);
    return 0;
}

int newindexEvent(lua_State* L)
{
    switch (lua_type(L, 1)) {
    case LUA_TUSERDATA:
        return newindexBox(L);
    case LUA_TTABLE:
        return newindexClassTable(L);
    default:
        return 0;
    }
}

int moduleIndexEvent(lua_State* L)
{
    if (rawField(L, 1, ".get") && lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_iscfunction(L, -1)) {
            lua_call(L, 0, 1);
            return 1;
        }
        if (lua_istable(L, -1))
            return 1;
    }
    lua_pushnil(L);
    return 1;
}

int moduleNewindexEvent(lua_State* L)
{
    lua_pushvalue(L, 1);
    if (pushSetter(L, 2)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    lua_settop(L, 3);
    if (lua_getmetatable(L, 1) && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__newindex");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 2);
            lua_pushvalue(L, 3);
            lua_call(L, 3, 0);
        }
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

/// Operator events: upvalue 1 names the class-level function (".add", ".eq", ...).
int operatorEvent(lua_State* L)
{
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    const bool isEq = std::strcmp(name, ".eq") == 0;
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_getmetatable(L, 1)) {
        do {
            if (rawField(L, -1, name)) {
                if (lua_isfunction(L, -1)) {
                    lua_pushvalue(L, 1);
                    lua_pushvalue(L, 2);
                    lua_call(L, 2, 1);
                    return 1;
                }
                lua_pop(L, 1);
            }
        } while (nextLevel(L));
    }
    if (isEq) {
        lua_pushboolean(L, 0);
        return 1;
    }
    return lbind_error(L, "Attempt to perform operation on an invalid operand", nullptr);
}

int callEvent(lua_State* L)
{
    if (lua_istable(L, 1) && lua_getmetatable(L, 1)) {
        if (rawField(L, -1, ".call") && lua_isfunction(L, -1)) {
            lua_replace(L, 1); // the function takes the class table's place ...
            lua_insert(L, 2);  // ... and the metatable goes before the arguments
            lua_call(L, lua_gettop(L) - 1, 1);
            return 1;
        }
    }
    return lbind_error(L, "Attempt to call a non-callable object.", nullptr);
}

/// The box whose collector gcEvent is calling; null outside it.
lbind_Box* g_collectingBox = nullptr;

/// What a class metatable's ".collector" holds: the class's collector (the upvalue), run only for
/// the box gcEvent is collecting. Scripts reach the entry through the metatable; their calls, with
/// any value, live or dead, are refused.
int guardedCollector(lua_State* L)
{
    lbind_Box* box = lbind_tobox(L, 1);
    if (!box || box != g_collectingBox)
        return luaL_error(L, "'.collector' is the collector's own, not a call for scripts");
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

void pushGuardedCollector(lua_State* L, lua_CFunction collector)
{
    lua_pushcfunction(L, collector);
    lua_pushcclosure(L, guardedCollector, 1);
}

/// "__gc" of every class metatable; upvalues: lbind_gc, lbind_super.
int gcEvent(lua_State* L)
{
    lbind_Box* box = lbind_tobox(L, 1);
    if (!box)
        return 0;
    // Unlisted however this ends (a collector may raise), but only after the collector has
    // read the box.
    struct Unlist {
        lbind_Box* box;
        ~Unlist() { unlistBox(box); }
    } unlist{box};
    void* address = box->object;
    if (!address)
        return 0;
    lua_pushlightuserdata(L, address);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_istable(L, -1) || !lua_getmetatable(L, 1))
        return 0;
    toClassMetatable(L, -1);
    const int recorded = lua_gettop(L) - 1;
    const int current = lua_gettop(L);
    bool owned = lua_rawequal(L, recorded, current) != 0;
    if (!owned) {
        pushTypeOfMetatable(L, recorded);
        if (lua_isstring(L, -1)) {
            lua_pushvalue(L, current);
            lua_rawget(L, lua_upvalueindex(2));
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, -2);
                lua_rawget(L, -2);
                owned = lua_toboolean(L, -1) != 0;
            }
        }
        lua_settop(L, current);
    }
    if (!owned)
        return 0;
    // Without a collector the object is left alone: its memory is not the runtime's to free
    // (C++ objects come from new, not malloc).
    if (rawField(L, current, ".collector") && lua_isfunction(L, -1)) {
        // A collector may run the collector again, for other boxes.
        struct Collecting {
            lbind_Box* previous;
            explicit Collecting(lbind_Box* box) : previous(g_collectingBox) { g_collectingBox = box; }
            ~Collecting() { g_collectingBox = previous; }
        } collecting{box};
        lua_pushvalue(L, 1);
        lua_call(L, 1, 0);
    }
    lua_pushlightuserdata(L, address);
    lua_pushnil(L);
    lua_rawset(L, lua_upvalueindex(1));
    return 0;
}

void installEvents(lua_State* L, int meta, int descriptor)
{
    meta = absIndex(L, meta);
    descriptor = absIndex(L, descriptor);
    lua_newtable(L);
    lua_pushvalue(L, descriptor);
    lua_pushvalue(L, meta);
    lua_newtable(L);
    lua_pushcclosure(L, indexEvent, 4);
    lua_pushlightuserdata(L, &kIndexEventKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, meta);
    rawSetField(L, meta, "__index");
    lua_pushcfunction(L, newindexEvent);
    rawSetField(L, meta, "__newindex");
    static const char* const kOperators[][2] = {{"__add", ".add"}, {"__sub", ".sub"}, {"__mul", ".mul"},
                                                {"__div", ".div"}, {"__lt", ".lt"},   {"__le", ".le"},
                                                {"__eq", ".eq"}};
    for (const auto& op : kOperators) {
        lua_pushstring(L, op[1]);
        lua_pushcclosure(L, operatorEvent, 1);
        rawSetField(L, meta, op[0]);
    }
    lua_pushcfunction(L, callEvent);
    rawSetField(L, meta, "__call");
    pushRegistryField(L, kGcEvent);
    rawSetField(L, meta, "__gc");
}

/// Creates the metatable of a type name with its events and reverse entry, unless it exists;
/// members is how many members the class's registration will add to it.
void newClassMetatable(lua_State* L, const char* name, int members)
{
    ++g_typeCacheGeneration;
    luaL_getmetatable(L, name);
    const bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (exists)
        return;
    // As luaL_newmetatable, with room for the descriptor slot in the array part. Every method
    // call on a box reads "__index" here: its key put first into a table that will not grow
    // heads its hash chain, so that read takes one step however many members share the table.
    lua_createtable(L, kDescriptorSlot, kClassRecordKeys + std::max(members, 0));
    const int meta = lua_gettop(L);
    lua_pushliteral(L, "__index");
    lua_pushboolean(L, 0);
    lua_rawset(L, meta);
    lua_pushvalue(L, meta);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
    lua_pushvalue(L, meta);
    lua_pushstring(L, name);
    lua_rawset(L, LUA_REGISTRYINDEX);
    auto* descriptor = new (lua_newuserdata(L, sizeof(lbind_ClassDescriptor))) lbind_ClassDescriptor();
    descriptor->chain[0] = descriptor;
    pushTypeOfMetatable(L, meta);
    descriptor->names[0] = lua_tostring(L, -1); // anchored as the registry's value for the metatable
    descriptor->typeName = descriptor->names[0];
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &kDescriptorKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, meta);
    lua_pushlightuserdata(L, descriptor);
    lua_rawseti(L, meta, kDescriptorSlot);
    installEvents(L, meta, -1);
    lua_settop(L, meta - 1);
}

/// Pushes the set of base names of the metatable at idx, creating it on first use.
void pushBaseSet(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    pushRegistryField(L, kSuper);
    lua_pushvalue(L, idx);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, idx);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

/// Adds base and every name in base's own set to the set of name.
void recordBase(lua_State* L, const char* name, const char* base)
{
    luaL_getmetatable(L, name);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    pushBaseSet(L, -1);
    const int set = lua_gettop(L);
    lua_pushboolean(L, 1);
    lua_setfield(L, set, base);
    luaL_getmetatable(L, base);
    if (lua_istable(L, -1)) {
        pushBaseSet(L, -1);
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, set);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
}

void linkClass(lua_State* L, const char* name, const char* base)
{
    ++g_typeCacheGeneration;
    luaL_getmetatable(L, name);
    const int meta = lua_gettop(L);
    const bool noBase = !base || !*base;
    if (!lua_istable(L, meta) || (noBase && lua_getmetatable(L, meta))) {
        lua_settop(L, meta - 1);
        return;
    }
    luaL_getmetatable(L, noBase ? kCommonClass : base);
    const int baseMeta = lua_gettop(L);
    bool shared = false;
    if (lua_istable(L, baseMeta) && rawField(L, baseMeta, kUbox)) {
        shared = lua_istable(L, -1);
        if (shared)
            rawSetField(L, meta, kUbox);
        else
            lua_pop(L, 1);
    }
    if (!shared) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        rawSetField(L, meta, kUbox);
    }
    if (lua_istable(L, baseMeta)) {
        lua_pushvalue(L, baseMeta);
        lua_setmetatable(L, meta);
        lbind_ClassDescriptor* own = descriptorOfMetatable(L, meta);
        const lbind_ClassDescriptor* parent = descriptorOfMetatable(L, baseMeta);
        if (own && parent) {
            const void* id = own->depth >= 0 ? own->chain[own->depth] : own;
            const char* name = own->depth >= 0 ? own->names[own->depth] : nullptr;
            if (parent->depth < 0 || parent->depth >= lbind_ClassDescriptor::kMaxDepth) {
                own->depth = -1;
            } else {
                own->depth = parent->depth + 1;
                for (int i = 0; i < own->depth; ++i) {
                    own->chain[i] = parent->chain[i];
                    own->names[i] = parent->names[i];
                }
                own->chain[own->depth] = id;
                own->names[own->depth] = name;
            }
        }
        classesChanged(L);
    }
    lua_settop(L, meta - 1);
}

/// Pushes the box table that serves the metatable at idx.
void pushBoxTable(lua_State* L, int idx)
{
    idx = absIndex(L, idx);
    lua_pushstring(L, kUbox);
    lua_rawget(L, idx);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    pushRegistryField(L, kUbox);
}

/// A box that leaves the root still armed stays findable by later pushes: it goes into its class
/// tree's box table (unless that holds a box for the address already).
void keepFindable(lua_State* L, int idx, const void* address)
{
    idx = absIndex(L, idx);
    const lbind_Box* box = lbind_tobox(L, idx);
    if (!box || !box->object || !lua_getmetatable(L, idx))
        return;
    toClassMetatable(L, -1);
    pushBoxTable(L, -1);
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_rawget(L, -2);
    const bool taken = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!taken) {
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_pushvalue(L, idx);
        lua_rawset(L, -3);
    }
    lua_pop(L, 2);
}

/// Identity of the box table of the class tree of the box at idx; null for any other value.
const void* boxTableOf(lua_State* L, int idx)
{
    if (!lbind_tobox(L, idx) || !lua_getmetatable(L, idx))
        return nullptr;
    toClassMetatable(L, -1);
    pushBoxTable(L, -1);
    const void* boxes = lua_topointer(L, -1);
    lua_pop(L, 2);
    return boxes;
}

/// Roots the value on top (popped) under address; a value rooted there before leaves the root.
/// fresh: the caller knows that nothing is rooted under address.
void setRoot(lua_State* L, StateData* data, const void* address, const void* boxes, bool fresh = false)
{
    const int value = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->rootRef);
    const int table = value + 1;
    RootEntry* entry = fresh ? nullptr : data->root.find(address);
    if (entry) {
        lua_rawgeti(L, table, entry->slot);
        if (!lua_rawequal(L, -1, value))
            keepFindable(L, -1, address);
        lua_pop(L, 1);
    } else {
        int slot = data->nextSlot;
        if (!data->freeSlots.empty()) {
            slot = data->freeSlots.back();
            data->freeSlots.pop_back();
        } else {
            ++data->nextSlot;
        }
        entry = &data->root.insert(address);
        entry->slot = slot;
    }
    entry->boxes = boxes;
    lua_pushvalue(L, value);
    lua_rawseti(L, table, entry->slot);
    lua_settop(L, value - 1);
}

/// Takes address out of the root and pushes what it held; false (nothing pushed) when it held
/// nothing.
bool takeRooted(lua_State* L, StateData* data, const void* address)
{
    RootEntry entry;
    if (!data || !data->root.erase(address, &entry))
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->rootRef);
    lua_rawgeti(L, -1, entry.slot);
    lua_pushnil(L);
    lua_rawseti(L, -3, entry.slot);
    lua_remove(L, -2);
    data->freeSlots.push_back(entry.slot);
    return true;
}

/// Pushes the box of address in the class tree whose box table is at boxes: the rooted one, else
/// the one in the box table. Pushes nil (returns false) when there is none; *rooted tells whether
/// the root holds anything for address.
bool pushTreeBox(lua_State* L, StateData* data, int boxes, const void* address, bool* rooted = nullptr)
{
    boxes = absIndex(L, boxes);
    const RootEntry* entry = data ? data->root.find(address) : nullptr;
    if (rooted)
        *rooted = entry != nullptr;
    if (entry) {
        if (entry->boxes == lua_topointer(L, boxes)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, data->rootRef);
            lua_rawgeti(L, -1, entry->slot);
            lua_remove(L, -2);
            if (lua_type(L, -1) == LUA_TUSERDATA)
                return true;
            lua_pop(L, 1);
        }
    }
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_rawget(L, boxes);
    return lua_type(L, -1) == LUA_TUSERDATA;
}

// --- the script module "lbind" ---

int luaType(lua_State* L)
{
    lbind_typename(L, lua_gettop(L));
    return 1;
}

bool isInValueRoot(lua_State* L, void* address)
{
    StateData* data = stateOf(L);
    return data && data->root.find(address);
}

int luaTakeOwnership(lua_State* L)
{
    void** slot = boxSlot(L, 1);
    if (!slot || !lua_getmetatable(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    toClassMetatable(L, -1);
    const int meta = lua_gettop(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Engine objects are reference counted and kept by the engine (their boxes sit in the value
    // root); a class without a collector has no way to destroy what it would own.
    bool refused = !*slot || isInValueRoot(L, *slot);
    if (!refused) {
        refused = !(rawField(L, meta, ".collector") && lua_isfunction(L, -1));
        lua_settop(L, meta);
    }
    if (refused) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, lbind_register_gc(L, 1));
    return 1;
}

int luaReleaseOwnership(lua_State* L)
{
    void** slot = boxSlot(L, 1);
    if (!slot || !*slot) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    pushRegistryField(L, kGc);
    const int gc = lua_gettop(L);
    lua_pushlightuserdata(L, *slot);
    lua_rawget(L, gc);
    lua_getmetatable(L, 1);
    toClassMetatable(L, -1);
    bool released = false;
    if (lua_rawequal(L, -1, -2)) {
        lua_pushlightuserdata(L, *slot);
        lua_pushnil(L);
        lua_rawset(L, gc);
        released = true;
    }
    lua_pushboolean(L, released);
    return 1;
}

/// Pushes the box for address in the tree of the metatable at meta, or nothing (false).
bool pushExistingBox(lua_State* L, int meta, void* address)
{
    pushBoxTable(L, meta);
    const bool found = pushTreeBox(L, stateOf(L), -1, address);
    lua_remove(L, -2);
    if (found)
        return true;
    lua_pop(L, 1);
    return false;
}

int luaCast(lua_State* L)
{
    const char* type = lua_tostring(L, 2);
    void* address = nullptr;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        address = lua_touserdata(L, 1);
    } else if (void** slot = boxSlot(L, 1)) {
        address = *slot;
    }
    if (!address || !type) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    const int target = lua_gettop(L);
    // Only a box whose known class is the wanted class or one of its subclasses is retyped;
    // a bare address or an unrelated class would let scripts call methods on the wrong object.
    int box = 1;
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) {
        if (!pushExistingBox(L, target, address)) {
            lua_pushnil(L);
            return 1;
        }
        box = lua_gettop(L);
    }
    lua_getmetatable(L, box);
    const bool related = metatableIsA(L, -1, type);
    lua_pop(L, 1);
    if (!related) {
        lua_pushnil(L);
        return 1;
    }
    lbind_pushusertype(L, address, type);
    return 1;
}

int luaIsNull(lua_State* L)
{
    const int top = lua_gettop(L);
    bool null = true;
    if (lua_type(L, top) == LUA_TLIGHTUSERDATA) {
        null = lua_touserdata(L, top) == nullptr;
    } else if (lua_type(L, top) == LUA_TUSERDATA) {
        void** slot = boxSlot(L, top);
        null = slot && !*slot;
    }
    lua_pushboolean(L, null);
    return 1;
}

int luaInherit(lua_State* L)
{
    if (lua_istable(L, 1)) {
        lua_settop(L, 2);
        lua_pushstring(L, ".c_instance");
        lua_insert(L, 2);
        lua_rawset(L, 1);
    }
    return 0;
}

int luaSetPeer(lua_State* L)
{
    const int box = lua_gettop(L) - 1;
    // Other libraries keep their own data in a userdata's environment (a file its closer).
    if (box < 1 || !lbind_tobox(L, box)) {
        lua_pushstring(L, "Invalid argument #1 to setpeer: userdata expected.");
        return lua_error(L);
    }
    // Anything but a table removes the peer: the environment of a userdata must be a table.
    if (!lua_istable(L, box + 1)) {
        lua_pop(L, 1);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    }
    lua_setfenv(L, box);
    matchMetatableToPeer(L, box);
    return 0;
}

int luaGetPeer(lua_State* L)
{
    if (!lbind_tobox(L, 1) || !pushPeer(L, 1))
        lua_pushnil(L);
    return 1;
}

int luaGetCFunction(lua_State* L)
{
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushstring(L, "Invalid argument #2 to getcfunction: string expected.");
        return lua_error(L);
    }
    if (!lua_getmetatable(L, 1)) {
        lua_pushstring(L, "Invalid argument #1 to getcfunction: class or object expected.");
        return lua_error(L);
    }
    do {
        if (rawField(L, -1, ".backup")) {
            if (lua_istable(L, -1)) {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (!lua_isnil(L, -1))
                    return 1;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    } while (nextLevel(L));
    return 0;
}

bool isUserType(lua_State* L, int lo, const char* type)
{
    if (lua_type(L, lo) != LUA_TUSERDATA) {
        if (!lua_istable(L, lo))
            return false;
        lua_getfield(L, lo, ".c_instance");
        if (lua_type(L, -1) != LUA_TUSERDATA) {
            lua_pop(L, 1);
            return false;
        }
        lua_replace(L, lo);
    }
    // A box of a class (not of a const twin) is of every type its descriptor names and of their
    // const twins: just what its base set holds, found without reading the registry.
    if (const lbind_ClassDescriptor* descriptor = lbind_descriptor(L, lo)) {
        const char* own = descriptor->depth >= 0 ? descriptor->names[descriptor->depth] : nullptr;
        const bool constWanted = std::strncmp(type, "const ", 6) == 0;
        // Const names are cut after kMaxConstName characters: longer ones take the full test.
        const bool comparable = !constWanted || strnlen(type + 6, kMaxConstName + 1) <= kMaxConstName;
        if (own && comparable && std::strncmp(own, "const ", 6) != 0) {
            const char* wanted = constWanted ? type + 6 : type;
            for (int i = descriptor->depth; i >= 0; --i) {
                if (descriptor->names[i] && std::strcmp(descriptor->names[i], wanted) == 0)
                    return true;
            }
            return false;
        }
    }
    if (!lua_getmetatable(L, lo))
        return false;
    const bool ok = metatableIsA(L, -1, type);
    lua_pop(L, 1);
    return ok;
}

int fail(lbind_Error* err, int lo, const char* type)
{
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = type;
    }
    return 0;
}

} // namespace

unsigned lbind_closedStates = 0;
const lbind_Box* const* lbind_liveBoxes = nullptr;
unsigned lbind_liveBoxCount = 0;

namespace {

int countClosedState(lua_State*)
{
    ++lbind_closedStates;
    return 0;
}

} // namespace

int lbind_open(lua_State* L)
{
    const int top = lua_gettop(L);
    pushRegistryField(L, kOpened);
    if (lua_toboolean(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    lua_pushlightuserdata(L, &kStateDataKey);
    auto* data = new (lua_newuserdata(L, sizeof(StateData))) StateData();
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, closeStateData);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_createtable(L, 256, 0);
    lua_pushlightuserdata(L, &kValueRootKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -1);
    data->rootRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setfield(L, LUA_REGISTRYINDEX, kValueRoot);

    for (TypeCache::Slot& slot : data->types.slots) {
        lua_pushboolean(L, 0);
        slot.metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushboolean(L, 0);
        slot.boxesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kUbox);

    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSuper);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kGc);
    lua_insert(L, -2); // upvalues in order: lbind_gc, lbind_super
    lua_pushcclosure(L, gcEvent, 2);
    lua_setfield(L, LUA_REGISTRYINDEX, kGcEvent);

    luaL_newmetatable(L, kCommonClass);
    lua_pop(L, 1);

    static const luaL_Reg kFunctions[] = {
        {"type", luaType},         {"takeownership", luaTakeOwnership}, {"releaseownership", luaReleaseOwnership},
        {"cast", luaCast},         {"isnull", luaIsNull},               {"inherit", luaInherit},
        {"setpeer", luaSetPeer},   {"getpeer", luaGetPeer},             {"getcfunction", luaGetCFunction},
        {nullptr, nullptr}};
    lua_newtable(L);
    for (const luaL_Reg* f = kFunctions; f->name; ++f) {
        // type and isnull read only the box, never the object: finalizers may still ask them
        // while the scripts close. The rest refuse then, as every hand-bound function does.
        if (f->func == luaType || f->func == luaIsNull) {
            lua_pushcfunction(L, f->func);
            lua_setfield(L, -2, f->name);
        } else {
            lbind_function(L, f->name, f->func);
        }
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "lbind");

    // The mark is a userdata whose collector runs when the state closes, before its memory goes.
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, countClosedState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kOpened);
    lua_settop(L, top);
    return 0;
}

void lbind_module(lua_State* L, const char* name, int hasvar)
{
    const int current = lua_gettop(L);
    if (name && *name) {
        lua_pushstring(L, name);
        lua_rawget(L, current);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, current);
        }
    } else {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    }
    const int module = lua_gettop(L);
    if (hasvar) {
        bool already = false;
        const bool hadMeta = lua_getmetatable(L, module) != 0;
        if (hadMeta) {
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            already = lua_tocfunction(L, -1) == moduleIndexEvent;
            lua_pop(L, 1);
        }
        if (!already) {
            lua_newtable(L);
            lua_pushcfunction(L, moduleIndexEvent);
            lua_setfield(L, -2, "__index");
            lua_pushcfunction(L, moduleNewindexEvent);
            lua_setfield(L, -2, "__newindex");
            if (hadMeta) {
                lua_pushvalue(L, -2);
                lua_setmetatable(L, -2);
            }
            lua_setmetatable(L, module);
        }
    }
    lua_settop(L, current);
}

void lbind_beginmodule(lua_State* L, const char* name)
{
    if (!name) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        return;
    }
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_istable(L, -1) && rawField(L, -1, ".isclass")) {
        lua_pop(L, 1);
        if (lua_getmetatable(L, -1))
            lua_remove(L, -2);
    }
}

void lbind_endmodule(lua_State* L) { lua_pop(L, 1); }

void lbind_usertype(lua_State* L, const char* type, int members)
{
    luaL_getmetatable(L, type);
    const bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (exists)
        return;
    const std::string twin = constName(type);
    newClassMetatable(L, twin.c_str(), 0);
    newClassMetatable(L, type, members);
    luaL_getmetatable(L, type);
    pushBaseSet(L, -1);
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, twin.c_str());
    lua_pop(L, 2);
}

void lbind_cclass(lua_State* L, const char* luaName, const char* type, const char* base,
                  lua_CFunction collector)
{
    const int current = lua_gettop(L);
    lbind_usertype(L, type);
    const std::string twin = constName(type);
    const bool hasBaseClass = base && *base;
    linkClass(L, type, base);
    linkClass(L, twin.c_str(), type);
    if (hasBaseClass) {
        recordBase(L, twin.c_str(), constName(base).c_str());
        recordBase(L, type, base);
    }
    luaL_getmetatable(L, type);
    const int meta = lua_gettop(L);
    if (collector) {
        pushGuardedCollector(L, collector);
        rawSetField(L, meta, ".collector");
    }
    lua_newtable(L);
    lua_pushboolean(L, 1);
    rawSetField(L, -2, ".isclass");
    lua_pushvalue(L, meta);
    lua_setmetatable(L, -2);
    lua_pushstring(L, luaName);
    lua_insert(L, -2);
    lua_rawset(L, current);
    if (collector) {
        luaL_getmetatable(L, twin.c_str());
        pushGuardedCollector(L, collector);
        rawSetField(L, -2, ".collector");
    }
    lua_settop(L, current);
}

namespace {

/// The closure of a hand-bound function: upvalues the function (in a userdata) and its name. The
/// function has no upvalues of its own, so it runs in this frame.
int guardedFunction(lua_State* L)
{
    if (mica::luab::scriptsClosing())
        return mica::luab::scriptsClosed(L, lua_tostring(L, lua_upvalueindex(2)));
    return (*static_cast<lua_CFunction*>(lua_touserdata(L, lua_upvalueindex(1))))(L);
}

int guardedClassFunction(lua_State* L)
{
    if (mica::luab::scriptsClosing())
        return mica::luab::scriptsClosed(L, lua_tostring(L, lua_upvalueindex(2)));
    if (!mica::luab::calledOnClass(L, lua_tostring(L, lua_upvalueindex(3))))
        return mica::luab::calledWithDot(L, lua_tostring(L, lua_upvalueindex(3)), lua_tostring(L, lua_upvalueindex(2)));
    return (*static_cast<lua_CFunction*>(lua_touserdata(L, lua_upvalueindex(1))))(L);
}

} // namespace

void lbind_class_function(lua_State* L, const char* type, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    *static_cast<lua_CFunction*>(lua_newuserdata(L, sizeof(lua_CFunction))) = function;
    lua_pushstring(L, name);
    lua_pushstring(L, type);
    lua_pushcclosure(L, guardedClassFunction, 3);
    lua_rawset(L, -3);
    classesChanged(L);
}

void lbind_function(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    *static_cast<lua_CFunction*>(lua_newuserdata(L, sizeof(lua_CFunction))) = function;
    lua_pushstring(L, name);
    lua_pushcclosure(L, guardedFunction, 2);
    lua_rawset(L, -3);
    classesChanged(L);
}

void lbind_bound_function(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, -3);
    classesChanged(L);
}

void lbind_constant(lua_State* L, const char* name, lua_Number value)
{
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
    classesChanged(L);
}

void lbind_variable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter)
{
    // Hand-bound as the functions are: both go through lbind_function's refusal at close.
    const int current = lua_gettop(L);
    const char* const tables[2] = {".get", ".set"};
    const lua_CFunction functions[2] = {getter, setter};
    for (int i = 0; i < 2; ++i) {
        if (!functions[i])
            continue;
        if (!rawField(L, current, tables[i]) || !lua_istable(L, -1)) {
            lua_settop(L, current);
            lua_newtable(L);
            lua_pushstring(L, tables[i]);
            lua_pushvalue(L, -2);
            lua_rawset(L, current);
        }
        lbind_function(L, name, functions[i]);
        lua_settop(L, current);
    }
    classesChanged(L);
}

int lbind_register_gc(lua_State* L, int lo)
{
    lo = absIndex(L, lo);
    void** slot = boxSlot(L, lo);
    if (!slot || !*slot)
        return 0;
    const int top = lua_gettop(L);
    pushRegistryField(L, kGc);
    lua_pushlightuserdata(L, *slot);
    lua_rawget(L, -2);
    int recorded = 0;
    if (lua_isnil(L, -1) && lua_getmetatable(L, lo)) {
        toClassMetatable(L, -1);
        lua_pushlightuserdata(L, *slot);
        lua_insert(L, -2);
        lua_rawset(L, top + 1);
        recorded = 1;
    }
    lua_settop(L, top);
    return recorded;
}

int lbind_isnoobj(lua_State* L, int lo, lbind_Error* err)
{
    return isMissing(L, lo) ? 1 : fail(err, lo, "[no object]");
}

int lbind_isboolean(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, "boolean");
    return (lua_isnil(L, lo) || lua_isboolean(L, lo)) ? 1 : fail(err, lo, "boolean");
}

int lbind_isnumber(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, "number");
    return lua_isnumber(L, lo) ? 1 : fail(err, lo, "number");
}

int lbind_isstring(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, "string");
    return (lua_isnil(L, lo) || lua_isstring(L, lo)) ? 1 : fail(err, lo, "string");
}

int lbind_istable(lua_State* L, int lo, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, "table");
    return lua_istable(L, lo) ? 1 : fail(err, lo, "table");
}

int lbind_isusertable(lua_State* L, int lo, const char* type, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, type);
    lo = absIndex(L, lo);
    const int top = lua_gettop(L);
    lua_pushvalue(L, lo);
    if (lua_istable(L, -1) && rawField(L, -1, ".isclass")) {
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1))
            lua_pushnil(L);
    }
    bool ok = false;
    if (lua_istable(L, -1)) {
        pushTypeOfMetatable(L, -1);
    } else {
        lua_pushnil(L);
    }
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char* name = lua_tostring(L, -1);
        ok = std::strcmp(name, type) == 0 || ("const " + std::string(name)) == type;
    }
    lua_settop(L, top);
    return ok ? 1 : fail(err, lo, type);
}

int lbind_isclasstable(lua_State* L, int lo, const char* type)
{
    const int top = lua_gettop(L);
    lua_pushvalue(L, lo);
    bool ok = false;
    // A script's subclass reaches the class table through its metatables' "__index" tables.
    for (int level = 0; level < 16 && lua_istable(L, -1); ++level) {
        if (rawField(L, -1, ".isclass")) {
            lua_pop(L, 1);
            ok = lua_getmetatable(L, -1) && metatableIsA(L, -1, type);
            break;
        }
        if (!lua_getmetatable(L, -1))
            break;
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
    }
    lua_settop(L, top);
    return ok ? 1 : 0;
}

int lbind_isusertype(lua_State* L, int lo, const char* type, int def, lbind_Error* err)
{
    if (isMissing(L, lo))
        return def ? 1 : fail(err, lo, type);
    const int index = absIndex(L, lo);
    if (lua_isnil(L, index) || isUserType(L, index, type))
        return 1;
    return fail(err, lo, type);
}

int lbind_isvaluenil(lua_State* L, int lo, lbind_Error* err)
{
    if (isMissing(L, lo) || !lua_isnil(L, lo))
        return 0;
    fail(err, lo, "value");
    return 1;
}

lua_Number lbind_tonumber(lua_State* L, int narg, lua_Number def)
{
    return isMissing(L, narg) ? def : lua_tonumber(L, narg);
}

const char* lbind_tostring(lua_State* L, int narg, const char* def)
{
    if (isMissing(L, narg))
        return def;
    return lua_isstring(L, narg) ? lua_tostring(L, narg) : nullptr;
}

bool lbind_toboolean(lua_State* L, int narg, bool def)
{
    return isMissing(L, narg) ? def : lua_toboolean(L, narg) != 0;
}

void* lbind_touserdata(lua_State* L, int narg, void* def)
{
    if (isMissing(L, narg))
        return def;
    if (lua_type(L, narg) == LUA_TLIGHTUSERDATA)
        return lua_touserdata(L, narg);
    return lbind_tousertype(L, narg, def);
}

void* lbind_tousertype(lua_State* L, int narg, void* def)
{
    if (isMissing(L, narg))
        return def;
    const int index = absIndex(L, narg);
    const int type = lua_type(L, index);
    if (type == LUA_TUSERDATA) {
        const lbind_Box* box = lbind_tobox(L, index);
        return box ? box->object : nullptr;
    }
    if (type == LUA_TTABLE) {
        lua_getfield(L, index, ".c_instance");
        if (lua_type(L, -1) == LUA_TUSERDATA)
            lua_replace(L, index);
        else
            lua_pop(L, 1);
    }
    void** slot = boxSlot(L, index);
    return slot ? *slot : nullptr;
}

lua_Number lbind_tofieldnumber(lua_State* L, int lo, int index, lua_Number def)
{
    if (isMissing(L, lo) || !lua_istable(L, lo))
        return def;
    lo = absIndex(L, lo);
    lua_pushinteger(L, index);
    lua_gettable(L, lo);
    lua_Number value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

void lbind_pushboolean(lua_State* L, bool value) { lua_pushboolean(L, value); }

void lbind_pushnumber(lua_State* L, lua_Number value) { lua_pushnumber(L, value); }

void lbind_pushstring(lua_State* L, const char* text)
{
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

namespace {

/// lbind_pushusertype; with root, the box is kept in the value root as well.
void pushBox(lua_State* L, const void* value, const char* type, bool root)
{
    if (!value) {
        lua_pushnil(L);
        return;
    }
    StateData* data = stateOf(L);
    TypeCache::Slot* slot = data ? &TypeCache::slotOf(&data->types, type) : nullptr;
    int meta = 0;
    const lbind_ClassDescriptor* descriptor = nullptr;
    if (slot && slot->type == type && slot->generation == g_typeCacheGeneration && std::strcmp(slot->name, type) == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot->metaRef);
        meta = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot->boxesRef);
        descriptor = slot->descriptor;
    } else {
        luaL_getmetatable(L, type);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        meta = lua_gettop(L);
        pushBoxTable(L, meta);
        descriptor = descriptorOfMetatable(L, meta);
        if (slot && std::strlen(type) <= TypeCache::kMaxName) {
            lua_pushvalue(L, meta);
            lua_rawseti(L, LUA_REGISTRYINDEX, slot->metaRef);
            lua_pushvalue(L, -1);
            lua_rawseti(L, LUA_REGISTRYINDEX, slot->boxesRef);
            slot->type = type;
            slot->generation = g_typeCacheGeneration;
            slot->descriptor = descriptor;
            std::strcpy(slot->name, type);
        }
    }
    void* address = const_cast<void*>(value);
    const int boxes = lua_gettop(L);
    root = root && data;
    bool rooted = false;
    if (pushTreeBox(L, data, boxes, address, &rooted)) {
        // One box per object and class tree: retype it only towards a more derived class.
        if (lua_getmetatable(L, -1)) {
            toClassMetatable(L, -1);
            const bool derived = lua_rawequal(L, -1, meta) || hasBase(L, -1, type);
            lua_pop(L, 1);
            if (!derived) {
                lua_pushvalue(L, meta);
                lua_setmetatable(L, -2);
                matchMetatableToPeer(L, -1);
                lbind_Box* box = lbind_tobox(L, -1);
                if (box && descriptor)
                    box->descriptor = descriptor;
            }
        }
        if (root) {
            const RootEntry* entry = data->root.find(address);
            if (!entry || entry->boxes != lua_topointer(L, boxes)) {
                lua_pushvalue(L, -1);
                setRoot(L, data, address, lua_topointer(L, boxes));
            }
        }
    } else {
        lua_pop(L, 1);
        auto* box = new (lua_newuserdata(L, sizeof(lbind_Box))) lbind_Box();
        box->object = address;
        box->descriptor = descriptor;
        // Only class metatables of this runtime carry a descriptor, and with it the collector
        // event that takes the box off the list again.
        if (box->descriptor)
            listBox(box);
        lua_pushvalue(L, meta);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setfenv(L, -2);
        lua_pushvalue(L, -1);
        if (root) {
            setRoot(L, data, address, lua_topointer(L, boxes), !rooted);
        } else {
            lua_pushlightuserdata(L, address);
            lua_insert(L, -2);
            lua_rawset(L, boxes);
        }
    }
    lua_replace(L, meta);
    lua_settop(L, meta);
}

/// The box at lo when it holds address and its class is type or derives from it.
bool isRootedBoxOf(lua_State* L, int lo, const void* address, const char* type)
{
    const lbind_Box* box = lbind_tobox(L, lo);
    if (!box || box->object != address)
        return false;
    const lbind_ClassDescriptor* descriptor = box->descriptor;
    if (descriptor->depth < 0)
        return false;
    for (int i = descriptor->depth; i >= 0; --i) {
        if (descriptor->names[i] && std::strcmp(descriptor->names[i], type) == 0)
            return true;
    }
    return false;
}

} // namespace

void lbind_pushusertype(lua_State* L, const void* value, const char* type) { pushBox(L, value, type, false); }

void lbind_disarm(lua_State* L, int lo)
{
    lo = absIndex(L, lo);
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*))
        return;
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, lo);
    *static_cast<void**>(lua_touserdata(L, lo)) = nullptr;
    matchMetatableToPeer(L, lo);
}

void lbind_pushusertype_and_addtoroot(lua_State* L, const void* value, const char* type)
{
    pushBox(L, value, type, true);
}

void lbind_add_value_to_root(lua_State* L, const void* address)
{
    StateData* data = stateOf(L);
    if (!data || !address) {
        lua_pop(L, 1);
        return;
    }
    setRoot(L, data, address, boxTableOf(L, -1));
}

void lbind_remove_value_from_root(lua_State* L, const void* address)
{
    if (!takeRooted(L, stateOf(L), address))
        return;
    keepFindable(L, -1, address);
    lua_pop(L, 1);
}

int lbind_pushroot(lua_State* L, const void* address)
{
    StateData* data = stateOf(L);
    const RootEntry* entry = data && address ? data->root.find(address) : nullptr;
    if (!entry)
        return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, data->rootRef);
    lua_rawgeti(L, -1, entry->slot);
    lua_remove(L, -2);
    return 1;
}

int lbind_forget(lua_State* L, const void* address, const char* type, bool rooted)
{
    const int top = lua_gettop(L);
    int result = -3;
    // The rooted box of an object is disarmed whatever tree it is in: the object is gone.
    if (rooted && takeRooted(L, stateOf(L), address)) {
        if (const lbind_Box* box = lbind_tobox(L, -1); box && box->object == address) {
            lbind_disarm(L, -1);
            result = 0;
        }
        lua_settop(L, top);
    }
    if (type) {
        luaL_getmetatable(L, type);
        if (lua_istable(L, -1))
            pushBoxTable(L, -1);
        else
            pushRegistryField(L, kUbox);
        const int boxes = lua_gettop(L);
        lua_pushlightuserdata(L, const_cast<void*>(address));
        lua_rawget(L, boxes);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            lbind_disarm(L, -1);
            lua_pushlightuserdata(L, const_cast<void*>(address));
            lua_pushnil(L);
            lua_rawset(L, boxes);
            result = 0;
        } else if (!lua_isnil(L, -1) && result != 0) {
            result = -1;
        }
    }
    lua_settop(L, top);
    return result;
}

const lbind_ClassDescriptor* lbind_descriptor(lua_State* L, int lo)
{
    const lbind_Box* box = lbind_tobox(L, lo);
    return box ? box->descriptor : nullptr;
}

int lbind_setclassid(lua_State* L, const char* type, const void* id)
{
    luaL_getmetatable(L, type);
    lbind_ClassDescriptor* descriptor = lua_istable(L, -1) ? descriptorOfMetatable(L, -1) : nullptr;
    lua_pop(L, 1);
    if (!descriptor || descriptor->depth < 0)
        return -1;
    descriptor->chain[descriptor->depth] = id;
    return descriptor->depth;
}

int lbind_pushrootedbox(lua_State* L, const void* address, const char* type)
{
    if (!address || !type || !lbind_pushroot(L, address))
        return 0;
    if (isRootedBoxOf(L, -1, address, type))
        return 1;
    lua_pop(L, 1);
    return 0;
}

int lbind_pushrootedboxfrom(lua_State* L, int root, const void* address, const char* type)
{
    if (!address || !type)
        return 0;
    StateData* data = stateOf(L);
    const RootEntry* entry = data ? data->root.find(address) : nullptr;
    if (!entry)
        return 0;
    lua_rawgeti(L, root, entry->slot);
    if (isRootedBoxOf(L, -1, address, type))
        return 1;
    lua_pop(L, 1);
    return 0;
}

const char* lbind_typename(lua_State* L, int lo)
{
    if (isMissing(L, lo)) {
        lua_pushstring(L, "[no object]");
        return lua_tostring(L, -1);
    }
    lo = absIndex(L, lo);
    switch (lua_type(L, lo)) {
    case LUA_TUSERDATA:
        if (!lua_getmetatable(L, lo)) {
            lua_pushstring(L, "userdata");
        } else {
            pushTypeOfMetatable(L, -1);
            if (lua_type(L, -1) != LUA_TSTRING) {
                lua_pop(L, 1);
                lua_pushstring(L, "[undefined]");
            }
            lua_remove(L, -2);
        }
        break;
    case LUA_TTABLE:
        pushTypeOfMetatable(L, lo);
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_pushstring(L, "class ");
            lua_insert(L, -2);
            lua_concat(L, 2);
        } else {
            lua_pop(L, 1);
            lua_pushstring(L, "table");
        }
        break;
    default:
        lua_pushstring(L, luaL_typename(L, lo));
        break;
    }
    return lua_tostring(L, -1);
}

int lbind_error(lua_State* L, const char* message, lbind_Error* err)
{
    if (!message)
        message = "";
    if (message[0] != '#')
        return luaL_error(L, "%s", message);
    const char kind = message[1];
    if (kind != 'f' && kind != 'v')
        return 0;
    const char* text = message + 2;
    const int index = err ? err->index : 0;
    const bool array = err && err->array;
    const char* expected = (err && err->type) ? err->type : "";
    const char* actual = lbind_typename(L, index);
    if (kind == 'f' && index == 1 && !array) {
        // The object or class table a call written with ':' passes is missing: a '.' for ':'.
        lua_Debug ar;
        const int top = lua_gettop(L);
        const bool known = lua_getstack(L, 0, &ar) && lua_getinfo(L, "nf", &ar) && ar.namewhat;
        std::string name = known && std::strcmp(ar.namewhat, "field") == 0 && ar.name ? ar.name : "";
        if (name.empty()) {
            // "... in function 'name'." names it.
            const char* open = std::strchr(text, '\'');
            const char* close = open ? std::strchr(open + 1, '\'') : nullptr;
            if (close)
                name.assign(open + 1, close);
        }
        // Only a function of that class itself (not a module's function taking such an object).
        bool member = false;
        if (known && std::strcmp(ar.namewhat, "method") != 0 && !name.empty()) {
            luaL_getmetatable(L, expected);
            if (lua_istable(L, -1)) {
                lua_pushstring(L, name.c_str());
                lua_rawget(L, -2);
                member = lua_rawequal(L, -1, top + 1) != 0;
            }
        }
        lua_settop(L, top);
        if (member)
            return luaL_error(L, "%s\n     argument #%d is '%s'; '%s' expected.\n     (called with '.' ; use :%s on a %s)",
                              text, index, actual, expected, name.c_str(), expected);
    }
    if (kind == 'f') {
        return luaL_error(L,
                          array ? "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n"
                                : "%s\n     argument #%d is '%s'; '%s' expected.\n",
                          text, index, actual, expected);
    }
    return luaL_error(L,
                      array ? "%s\n     value is array of '%s'; array of '%s' expected.\n"
                            : "%s\n     value is '%s'; '%s' expected.\n",
                      text, actual, expected);
}
