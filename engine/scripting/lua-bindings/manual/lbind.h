#pragma once

// The binding runtime every script binding stands on.
//
// Conventions for bindings (generated and hand-written):
// - Lua is Debian's Lua 5.1 built as C++ (pkg-config lua5.1-c++): a Lua error is a C++ exception,
//   so it unwinds native frames and runs their destructors. Hold native resources in RAII objects;
//   never catch (...) around Lua calls.
// - A binding reads all of its arguments before it calls any script handler: calling a handler
//   empties the current native function's stack frame.
// - Every method binding checks `self` for null and raises "invalid 'self' in function '<name>'":
//   the box of a destroyed object is disarmed (its pointer is null) but scripts may still hold it.
// - Argument checks (`lbind_is*`) never raise; they fill an `lbind_Error` that the binding hands
//   to `lbind_error` with a template such as "#ferror in function 'setPosition'.".
// - Classes register bases before derived classes: a class copies its base's set of base names
//   when it is registered.
// - Objects that Lua owns (`lbind_register_gc`, "takeownership") are destroyed by their class's
//   collector; reference-counted engine objects (boxes in the value root) and classes without a
//   collector are never owned by Lua, and nothing is ever free()d by the runtime itself.
// - "cast" only hands out a box as its known class or one of that class's bases; a bare address is
//   cast only when a box already exists for it.
// - Userdata of other libraries (sockets, files) are never read as boxes: a box is a userdata
//   this runtime made for a class metatable of its own and Lua has not collected yet (see
//   lbind_tobox); a class table does not take a script's "__gc", which keeps that record exact.
// - Lookups: a class metatable's "__index" is a table of every member its class levels hold
//   (inherited ones flattened in), so Lua finds methods without calling into C; a class whose
//   levels have getters, ".geti" or numeric keys keeps a C "__index". Any change to a class
//   through this runtime takes the tables out until the next lookup rebuilds them. A box given a
//   peer switches to the peer twin of its class metatable, whose "__index" reads the peer first;
//   scripts' getmetatable still returns the class metatable.
//
// Registry layout: "lbind_value_root" (keeps engine-pushed boxes alive: its array part holds
// them, a native index per state finds an address's slot; a box made to be rooted is not in its
// box table as well), "lbind_ubox" (weak address -> box, for classes without their own box table),
// "lbind_super" (class metatable -> set of base type names), "lbind_gc" (address -> metatable
// recorded when Lua took ownership), type name <-> metatable in both directions.

#include <lua.hpp>

/// What a class metatable records about its place in the class tree, so that an is-a test is one
/// compare: the class at depth d of an object's chain is chain[d].
struct lbind_ClassDescriptor {
    static constexpr int kMaxDepth = 15;
    static constexpr unsigned kMagic = 0x6c62636cu;
    /// The integer key of a class metatable that holds the descriptor as a light userdata.
    static constexpr int kSlot = 1;
    /// Tells a descriptor from whatever another library keeps at the same metatable slot.
    unsigned magic{kMagic};
    /// 0 for a class without a base; -1 when the chain is deeper than kMaxDepth (not tracked).
    int depth{0};
    /// Identity of the class at each depth of the chain, the class itself at [depth].
    const void* chain[kMaxDepth + 1]{};
    /// Type names of the same classes (anchored in the registry for the state's life).
    const char* names[kMaxDepth + 1]{};
    /// The class's own type name (anchored like names).
    const char* typeName{nullptr};
    /// Generation of the class tree that the class's flattened lookup table was built from.
    unsigned flatGeneration{0};
    /// Whether that table's class has a getter (its lookups then try the getters first).
    bool flatHasGetters{false};
    /// The getter last found for a box, by the address of its key's text: the key is anchored in
    /// the getters table, which lives until the next rebuild clears this.
    const char* lastGetterKey{nullptr};
    lua_CFunction lastGetter{nullptr};
};

/// The bytes of a box. The object comes first: disarming a box writes null there.
struct lbind_Box {
    void* object{nullptr};
    /// The class the box is typed as: the descriptor of its class metatable, kept in step with it.
    const lbind_ClassDescriptor* descriptor{nullptr};
    /// Where the box is listed in lbind_liveBoxes.
    unsigned live{0};
};

/// Every box made and not yet collected, by its `live` index (null where a collected box was).
/// Lua states of this runtime are driven from one thread at a time.
extern const lbind_Box* const* lbind_liveBoxes;
extern unsigned lbind_liveBoxCount;

/// The box at lo; null for anything else. Bound calls run this for self: it reads no metatable.
/// Only a full userdata of a box's size can pass (lua_touserdata is null for other kinds and
/// lua_objlen 0 for a light userdata), and only one listed under the index it records at its own
/// address: the bytes of other libraries' userdata are never taken for an object pointer.
inline lbind_Box* lbind_tobox(lua_State* L, int lo)
{
    auto* box = static_cast<lbind_Box*>(lua_touserdata(L, lo));
    if (!box || lua_objlen(L, lo) != sizeof(lbind_Box))
        return nullptr;
    return box->live < lbind_liveBoxCount && lbind_liveBoxes[box->live] == box ? box : nullptr;
}

/// What a failed argument check reports to `lbind_error`.
struct lbind_Error {
    int index{0};
    int array{0};
    const char* type{nullptr};
};

// Registration: each works on the current table (the value on top of the stack).
int lbind_open(lua_State* L);
void lbind_module(lua_State* L, const char* name, int hasvar);
void lbind_beginmodule(lua_State* L, const char* name);
void lbind_endmodule(lua_State* L);
/// Makes the class metatable of type (and its const twin) unless it exists; members is how many
/// members the class's registration adds, so that the table is made at its final size.
void lbind_usertype(lua_State* L, const char* type, int members = 0);
void lbind_cclass(lua_State* L, const char* luaName, const char* type, const char* base,
                  lua_CFunction collector);
/// A hand-bound function: while a state closes (mica::luab::scriptsClosing) it refuses its calls
/// with a Lua error before it runs.
void lbind_function(lua_State* L, const char* name, lua_CFunction function);
/// As lbind_function, for a hand-bound function of the class `type` called on its class table:
/// a call without the class first (`mc.Menu.create()`) is refused with "<type>.<name> called with
/// '.' ; use <type>:<name>".
void lbind_class_function(lua_State* L, const char* type, const char* name, lua_CFunction function);
/// A generated function, which makes that check itself.
void lbind_bound_function(lua_State* L, const char* name, lua_CFunction function);
void lbind_constant(lua_State* L, const char* name, lua_Number value);
void lbind_variable(lua_State* L, const char* name, lua_CFunction getter, lua_CFunction setter);

/// Hands the object of the box at lo to Lua's collector; 1 when recorded, 0 when already owned.
int lbind_register_gc(lua_State* L, int lo);

// Checks: 1 when the argument is acceptable, else 0 with the record filled. They never raise.
int lbind_isnoobj(lua_State* L, int lo, lbind_Error* err);
int lbind_isboolean(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isnumber(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isstring(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_istable(lua_State* L, int lo, int def, lbind_Error* err);
int lbind_isusertable(lua_State* L, int lo, const char* type, int def, lbind_Error* err);
/// Also accepts a table whose ".c_instance" holds a suitable box, which then replaces the table
/// on the stack.
int lbind_isusertype(lua_State* L, int lo, const char* type, int def, lbind_Error* err);
/// 1 when the value at lo is the class table of `type`, of a class derived from it, or a script's
/// table that reaches one through its metatables' "__index" tables; else 0. Never raises.
int lbind_isclasstable(lua_State* L, int lo, const char* type);
/// Inverse sense: 1 (and the record filled) when a value exists at lo and is nil.
int lbind_isvaluenil(lua_State* L, int lo, lbind_Error* err);

// Reads: a missing argument gives def.
lua_Number lbind_tonumber(lua_State* L, int narg, lua_Number def);
const char* lbind_tostring(lua_State* L, int narg, const char* def);
bool lbind_toboolean(lua_State* L, int narg, bool def);
void* lbind_touserdata(lua_State* L, int narg, void* def);
/// The pointer a box holds; null for anything that is not a box of this runtime.
void* lbind_tousertype(lua_State* L, int narg, void* def);
lua_Number lbind_tofieldnumber(lua_State* L, int lo, int index, lua_Number def);

// Pushes.
void lbind_pushboolean(lua_State* L, bool value);
void lbind_pushnumber(lua_State* L, lua_Number value);
void lbind_pushstring(lua_State* L, const char* text);
/// Pushes the one box of a native object (nil for null; nothing for an unregistered type).
void lbind_pushusertype(lua_State* L, const void* value, const char* type);
/// As lbind_pushusertype, and keeps the box alive in "lbind_value_root" until removed.
void lbind_pushusertype_and_addtoroot(lua_State* L, const void* value, const char* type);
/// Disarms the box at lo: its object pointer becomes null and its peer is dropped (other values
/// are left alone).
void lbind_disarm(lua_State* L, int lo);
/// Keeps the value on top (popped) in "lbind_value_root" under address.
void lbind_add_value_to_root(lua_State* L, const void* address);
/// Takes address out of the value root; a box still armed stays findable by later pushes.
void lbind_remove_value_from_root(lua_State* L, const void* address);
/// Pushes what the value root holds for address and returns 1; pushes nothing and returns 0 when
/// it holds nothing.
int lbind_pushroot(lua_State* L, const void* address);
/// The object at address is gone: its box in type's class tree (type may be null) and, with
/// rooted, the box the value root holds for it leave the runtime's records disarmed. 0 when a box
/// was disarmed, -3 when there was none, -1 when type's box table held something else than a box.
int lbind_forget(lua_State* L, const void* address, const char* type, bool rooted);

/// The class descriptor of the box at lo; null for anything that is not a box of this runtime.
const lbind_ClassDescriptor* lbind_descriptor(lua_State* L, int lo);
/// How many states that opened this runtime have closed. An address remembered from a state is
/// valid while the count has not moved: a closed state's addresses come back in new states.
extern unsigned lbind_closedStates;
/// Gives the class `type` the identity id in the descriptors of classes registered after it;
/// returns the class's depth (-1 when not tracked or not registered).
int lbind_setclassid(lua_State* L, const char* type, const void* id);
/// Pushes the box of an engine object kept in the value root when its class is type or derives
/// from it, and returns 1; otherwise pushes nothing and returns 0.
int lbind_pushrootedbox(lua_State* L, const void* address, const char* type);
/// As lbind_pushrootedbox, with the value root table ("lbind_value_root") at index root: callers
/// that keep a reference to it skip the registry lookup.
int lbind_pushrootedboxfrom(lua_State* L, int root, const void* address, const char* type);

/// Pushes a name for the value at lo and returns it (it stays on the stack).
const char* lbind_typename(lua_State* L, int lo);

/// Raises the Lua error for a message or an error template ("#f..." argument, "#v..." value).
int lbind_error(lua_State* L, const char* message, lbind_Error* err);
