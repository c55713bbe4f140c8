/*
 * Adds to the generated extension classes the Lua functions that deal with callbacks: table and
 * scroll views, controls and the asset managers. Script functions become integer handler ids,
 * which ScriptHandlerMgr files under an object and a kind; delegates and data sources installed on
 * the views are native objects that take no arguments from the script. A kind is computed as a
 * base enumerator plus an offset or bit number given by the script. The asset listener differs, as
 * its callback owns the handler itself. The entry point at the end registers the generated classes
 * first, then attaches these functions to them.
 */
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"

#include <cmath>
#include <limits>
#include <memory>

#include "assets/AssetsManagerEx.h"
#include "assets/EventAssetsManagerEx.h"
#include "assets/EventListenerAssetsManagerEx.h"
#include "controls/Control.h"
#include "core/base/ScriptEngineManager.h"
#include "lua_mica_mc_extension_auto.hpp"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_extension_delegates.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

using mica::ScriptHandlerMgr;
using Kind = mica::ScriptHandlerMgr::HandlerType;
using mica::extension::AssetsManager;
using mica::extension::AssetsManagerEx;
using mica::extension::Control;
using mica::extension::EventAssetsManagerEx;
using mica::extension::EventListenerAssetsManagerEx;
using mica::extension::ScrollView;
using mica::extension::TableView;

// Self is not counted: view:registerScriptHandler(f, 1) has three values on the stack and gives 2.
// A call without even a self gives -1, which matches none of the counts accepted below.
int argcOf(lua_State* L) { return lua_gettop(L) - 1; }

/// Argument 1 as a live object of luaType (or of a class below it); raises a Lua error otherwise.
template <class T>
T* selfAs(lua_State* L, const char* luaType, const char* function)
{
    // The address is looked up only for userdata and tables, and a table still fails the next
    // test, which wants userdata. Self stays null unless every test passes.
    void* address = nullptr;
    if (lua_type(L, 1) == LUA_TUSERDATA || lua_type(L, 1) == LUA_TTABLE)
        address = lbind_tousertype(L, 1, nullptr);
    T* self = nullptr;
    // The stored address is read as a Ref and then cast at run time, so both the Lua type and the
    // actual C++ class have to agree. The cast also yields the right pointer where T does not
    // start at the Ref.
    if (address && lua_type(L, 1) == LUA_TUSERDATA && lbind_isusertype(L, 1, luaType, 0, nullptr))
        self = dynamic_cast<T*>(static_cast<mica::Ref*>(address));
    if (!self)
        mica::luab::invalidSelf(L, function, luaType);
    return self;
}

/// A handler offset or event mask: the number truncated toward zero (not a number gives 0).
int integerOf(lua_State* L, int index)
{
    // The fraction goes first: 3.9 becomes 3 and -3.9 becomes -3. The range is tested while the
    // value is still a double, because converting one that does not fit an int is undefined
    // behaviour; 3000000000 therefore gives 0.
    const double value = std::trunc(lbind_tonumber(L, index, 0));
    // Written as a negated "in range" so that a NaN, for which both comparisons are false, also
    // ends up at 0.
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(value);
}

/// The handler kind offset + base, or false when that is no kind at all (an int overflow).
bool kindOf(lua_State* L, int index, int base, Kind* kind)
{
    // The sum is made in 64 bits so that it cannot wrap: an offset of 2147483647 with a base of 1
    // gives 2147483648, which is refused. Offset 0 is the base kind itself. On refusal the
    // caller's kind is left as it was.
    const long long value = static_cast<long long>(integerOf(L, index)) + base;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    *kind = static_cast<Kind>(value);
    return true;
}

// --- mc.TableView ---

int tableViewCreate(lua_State* L)
{
    const int argc = argcOf(L);
    if (argc != 1 && argc != 2)
        return luaL_error(L, "'create' function of TableView wrong number of arguments: %d, was expecting %d\n", argc, 1);
    // A value that is not a table is passed over and the size keeps its default; only a table that
    // fails to convert is refused.
    mica::Size size;
    if (lua_istable(L, 2) && !luaval_to_size(L, 2, &size, "mc.TableView:create"))
        return mica::luab::refusedRecord(L, "mc.TableView:create", 1, "table {width, height}");
    // The container stays null when the argument is absent or nil. Anything else must convert to a
    // node, or the call ends before a view is made.
    mica::Node* container = nullptr;
    if (argc == 2 && !lua_isnil(L, 3)) {
        if (!luaval_to_object<mica::Node>(L, 3, "mc.Node", &container))
            return mica::luab::invalidArguments(L, "lua_mica_TableView_create");
    }
    // Made empty, then the data source goes in: the reload inside create finds no handlers yet.
    TableView* table = argc == 2 ? TableView::create(nullptr, size, container) : TableView::create(nullptr, size);
    if (!table)
        return 0;
    mica::LUA_TableViewDataSource::installOn(table);
    // The reload follows the install so that it runs against the new source. The script receives
    // the table only afterwards, so handlers it registers on that table come later than this
    // reload.
    table->reloadData();
    object_to_luaval<TableView>(L, "mc.TableView", table);
    return 1;
}

// The script passes no delegate object. A native one is installed, and the script supplies its
// functions separately through registerScriptHandler.
int tableViewSetDelegate(lua_State* L)
{
    TableView* table = selfAs<TableView>(L, "mc.TableView", "lua_mica_TableView_setDelegate");
    const int argc = argcOf(L);
    if (argc != 0)
        return luaL_error(L, "'setDelegate' function of TableView wrong number of arguments: %d, was expecting %d\n", argc, 0);
    mica::LUA_TableViewDelegate::installOn(table);
    return 0;
}

int tableViewSetDataSource(lua_State* L)
{
    TableView* table = selfAs<TableView>(L, "mc.TableView", "lua_mica_TableView_setDataSource");
    const int argc = argcOf(L);
    if (argc != 0)
        return luaL_error(L, "'setDataSource' function of TableView wrong number of arguments: %d, was expecting %d\n", argc, 0);
    mica::LUA_TableViewDataSource::installOn(table);
    return 0;
}

// Shared by table and scroll views, with the function at stack index 2 and the kind's offset from
// SCROLLVIEW_SCROLL at index 3. Both classes arrive as ScrollView pointers here and in
// unregisterViewHandler, so adding and removing give the manager the same pointer for the same
// view.
int registerViewHandler(lua_State* L, ScrollView* view)
{
    Kind kind{};
    mica::luab::kindArgument(L, "registerScriptHandler", 2, "number, a handler kind");
    // The kind is settled before the function is turned into an id; otherwise a refused kind would
    // leave an id that no object holds.
    if (!kindOf(L, 3, static_cast<int>(Kind::SCROLLVIEW_SCROLL), &kind))
        return 0;
    const int handler = mica::luab::handlerArgument(L, "registerScriptHandler", 1);
    ScriptHandlerMgr::getInstance()->addObjectHandler(view, handler, kind);
    return 0;
}

// The offset is the first argument here, at index 2, and takes the same base as on registering, so
// the number that added a handler also removes it. An offset that overflows is ignored.
int unregisterViewHandler(lua_State* L, ScrollView* view)
{
    Kind kind{};
    if (kindOf(L, 2, static_cast<int>(Kind::SCROLLVIEW_SCROLL), &kind))
        ScriptHandlerMgr::getInstance()->removeObjectHandler(view, kind);
    return 0;
}

// Self is checked before the count, so a call on the wrong object reports that first. The work
// itself is left to the helper shared with mc.ScrollView; only the type and the messages are this
// class's own.
int tableViewRegisterScriptHandler(lua_State* L)
{
    TableView* table = selfAs<TableView>(L, "mc.TableView", "lua_mica_TableView_registerScriptHandler");
    const int argc = argcOf(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n",
                          "mc.TableView:registerScriptHandler", argc, 2);
    return registerViewHandler(L, table);
}

int tableViewUnregisterScriptHandler(lua_State* L)
{
    TableView* table = selfAs<TableView>(L, "mc.TableView", "lua_mica_TableView_unregisterScriptHandler");
    const int argc = argcOf(L);
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n",
                          "mc.TableView:unregisterScriptHandler", argc, 1);
    return unregisterViewHandler(L, table);
}

// --- mc.ScrollView ---

int scrollViewSetDelegate(lua_State* L)
{
    // Objects of a class below mc.ScrollView pass this check too, since selfAs accepts derived Lua
    // types.
    ScrollView* view = selfAs<ScrollView>(L, "mc.ScrollView", "lbind_mica_ScrollView_setDelegate");
    const int argc = argcOf(L);
    if (argc != 0)
        return luaL_error(L, "'setDelegate' function of ScrollView wrong number of arguments: %d, was expecting %d\n", argc, 0);
    mica::LuaScrollViewDelegate::installOn(view);
    return 0;
}

int scrollViewRegisterScriptHandler(lua_State* L)
{
    ScrollView* view = selfAs<ScrollView>(L, "mc.ScrollView", "lbind_mica_ScrollView_registerScriptHandler");
    const int argc = argcOf(L);
    if (argc != 2)
        return luaL_error(L, "%s function of ScrollView has wrong number of arguments: %d, was expecting %d\n",
                          "mc.ScrollView:registerScriptHandler", argc, 2);
    return registerViewHandler(L, view);
}

int scrollViewUnregisterScriptHandler(lua_State* L)
{
    ScrollView* view = selfAs<ScrollView>(L, "mc.ScrollView", "lbind_mica_ScrollView_unregisterScriptHandler");
    const int argc = argcOf(L);
    if (argc != 1)
        return luaL_error(L, "%s function of ScrollView  has wrong number of arguments: %d, was expecting %d\n",
                          "mc.ScrollView:unregisterScriptHandler", argc, 1);
    return unregisterViewHandler(L, view);
}

// --- mc.Control ---

constexpr int kControlEventBits = 9;

// Bit i of the mask stands for the kind CONTROL_TOUCH_DOWN + i, for the bits 0 to 8. A mask of 5
// registers the function twice, for offsets 0 and 2. Higher bits are ignored, and a mask without
// any of the nine registers nothing.
int controlRegisterEventHandler(lua_State* L)
{
    Control* control = selfAs<Control>(L, "mc.Control", "lbind_mica_Control_registerControlEventHandler");
    const int argc = argcOf(L);
    if (argc != 2)
        return luaL_error(L, "%s function of Control has wrong number of arguments: %d, was expecting %d\n",
                          "mc.Control:registerControlEventHandler", argc, 2);
    mica::luab::kindArgument(L, "mc.Control:registerControlEventHandler", 2, "number, a mask of control events");
    // Not a function: id 0 (no handler) for each kind of the mask, said once.
    if (!lua_isfunction(L, 2))
        mica::luab::handlerArgument(L, "mc.Control:registerControlEventHandler", 1);
    const int mask = integerOf(L, 3);
    for (int i = 0; i < kControlEventBits; ++i) {
        if (!(mask & (1 << i)))
            continue;
        // An id of its own for each kind: replacing or removing one kind never strands another.
        const int handler = lbindfix_ref_function(L, 2, 0);
        // The reference is made inside the loop, after the bit test, so no id comes into being for
        // a bit that is not set.
        ScriptHandlerMgr::getInstance()->addObjectHandler(
            control, handler, static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + i));
    }
    return 0;
}

int controlUnregisterEventHandler(lua_State* L)
{
    Control* control = selfAs<Control>(L, "mc.Control", "lbind_mica_control_unregisterControlEventHandler");
    const int argc = argcOf(L);
    if (argc != 1)
        return luaL_error(L, "%s function of Control  has wrong number of arguments: %d, was expecting %d\n",
                          "mc.Control:unregisterControlEventHandler", argc, 1);
    const int mask = integerOf(L, 2);
    for (int i = 0; i < kControlEventBits; ++i) {
        if (mask & (1 << i)) {
            ScriptHandlerMgr::getInstance()->removeObjectHandler(
                control, static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + i));
            break;
        }
    }
    return 0;
}

// --- mc.AssetsManager ---

int assetsManagerSetDelegate(lua_State* L)
{
    AssetsManager* manager = selfAs<AssetsManager>(L, "mc.AssetsManager", "lua_mica_AssetsManager_setDelegate");
    const int argc = argcOf(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d\n", "mc.AssetsManager:setDelegate",
                          argc, 2);
    Kind kind{};
    mica::luab::kindArgument(L, "mc.AssetsManager:setDelegate", 2, "number, a handler kind");
    if (!kindOf(L, 3, static_cast<int>(Kind::ASSETSMANAGER_PROGRESS), &kind))
        return 0;
    // Handlers are filed under the delegate and not under the manager, so the manager must have
    // one of this kind. The test comes before the function becomes an id, so an early return
    // leaves no id behind.
    auto* delegate = mica::LuaAssetsManagerDelegateProtocol::of(manager);
    if (!delegate)
        return 0;
    const int handler = mica::luab::handlerArgument(L, "mc.AssetsManager:setDelegate", 1);
    ScriptHandlerMgr::getInstance()->addObjectHandler(delegate, handler, kind);
    return 0;
}

/// mc.AssetsManager:create(packageUrl, versionFileUrl, storagePath, a, b, c): the last three are
/// counted but not read; the manager reports to no script until "setDelegate".
int assetsManagerCreate(lua_State* L)
{
    const int argc = argcOf(L);
    if (argc != 6)
        return mica::luab::wrongCount(L, mica::luab::CountForm::Static, "mc.AssetsManager:create", argc, 6);
    constexpr const char* function = "lua_mica_extension_AssetsManager_create";
    std::string packageUrl;
    std::string versionFileUrl;
    std::string storagePath;
    // The strings convert from left to right and the first failure stops the rest; no manager is
    // made unless all three succeed.
    if (!luaval_to_std_string(L, 2, &packageUrl, "mc.AssetsManager:create") ||
        !luaval_to_std_string(L, 3, &versionFileUrl, "mc.AssetsManager:create") ||
        !luaval_to_std_string(L, 4, &storagePath, "mc.AssetsManager:create"))
        return mica::luab::invalidArguments(L, function);
    // The three null arguments stand where native callbacks would go.
    AssetsManager* manager =
        AssetsManager::create(packageUrl.c_str(), versionFileUrl.c_str(), storagePath.c_str(), nullptr, nullptr, nullptr);
    object_to_luaval<AssetsManager>(L, "mc.AssetsManager", manager);
    return 1;
}

// --- mc.EventListenerAssetsManagerEx ---

int assetsListenerCreate(lua_State* L)
{
    const int argc = argcOf(L);
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "create", argc, 2);
    // Stays null when the argument is not a live mc.AssetsManagerEx. The call does not stop there:
    // the listener's own create receives the null, and its result is what goes back to Lua.
    AssetsManagerEx* manager = nullptr;
    if (lbind_tousertype(L, 2, nullptr) && lua_type(L, 2) == LUA_TUSERDATA &&
        lbind_isusertype(L, 2, "mc.AssetsManagerEx", 0, nullptr))
        manager = dynamic_cast<AssetsManagerEx*>(static_cast<mica::Ref*>(lbind_tousertype(L, 2, nullptr)));
    else
        mica::luab::noteDestroyed(L, "mc.EventListenerAssetsManagerEx:create", 1, 2, "mc.AssetsManagerEx");
    // The id goes with the last copy of the callback (the listener and its clones).
    if (!lua_isfunction(L, 3))
        mica::luab::handlerArgument(L, "mc.EventListenerAssetsManagerEx:create", 2);
    // The callback may be copied along with the listener, and a shared pointer lets every copy use
    // one handler. A handler held by value would need an id for each copy.
    auto handler = std::make_shared<const mica::manual::OwnedHandler>(L, 3);
    auto* listener = EventListenerAssetsManagerEx::create(manager, [handler](EventAssetsManagerEx* event) {
        // The inner function pushes the arguments of the Lua call, here the event alone under its
        // Lua type. It captures the raw event pointer, so it must not be kept beyond this call.
        handler->call([event](mica::LuaStack& s) { s.pushObject(event, "mc.EventAssetsManagerEx"); });
    });
    object_to_luaval<EventListenerAssetsManagerEx>(L, "mc.EventListenerAssetsManagerEx", listener);
    return 1;
}

// Pairs a Lua member name with the C function behind it, for the lists given to setFunctions.
struct Entry {
    const char* name;
    lua_CFunction function;
};

// Through lbind_function, as every hand-bound function: it refuses calls while the scripts close.
void setFunctions(lua_State* L, const char* luaType, std::initializer_list<Entry> entries)
{
    // The class table is looked up in the registry under its Lua type name. A class that is not
    // registered yields something other than a table and is skipped without an error, so the
    // generated registration has to come first. The pop is outside the test because the lookup
    // leaves one value either way.
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const Entry& entry : entries)
            mica::luab::addClassMember(L, luaType, entry.name, entry.function);
    }
    lua_pop(L, 1);
}

} // namespace

int register_all_mica_extension_manual(lua_State* L)
{
    if (!L)
        return 0;
    setFunctions(L, "mc.Control",
                 {{"registerControlEventHandler", controlRegisterEventHandler},
                  {"unregisterControlEventHandler", controlUnregisterEventHandler}});
    setFunctions(L, "mc.AssetsManager", {{"setDelegate", assetsManagerSetDelegate}, {"create", assetsManagerCreate}});
    setFunctions(L, "mc.ScrollView",
                 {{"setDelegate", scrollViewSetDelegate},
                  {"registerScriptHandler", scrollViewRegisterScriptHandler},
                  {"unregisterScriptHandler", scrollViewUnregisterScriptHandler}});
    setFunctions(L, "mc.TableView",
                 {{"setDelegate", tableViewSetDelegate},
                  {"setDataSource", tableViewSetDataSource},
                  {"create", tableViewCreate},
                  {"registerScriptHandler", tableViewRegisterScriptHandler},
                  {"unregisterScriptHandler", tableViewUnregisterScriptHandler}});
    // With an empty list the lookup runs but no member is added.
    setFunctions(L, "mc.Manifest", {});
    setFunctions(L, "mc.EventListenerAssetsManagerEx", {{"create", assetsListenerCreate}});
    return 0;
}

int register_extension_module(lua_State* L)
{
    // The global table stays on top during both registrations and is popped afterwards. If "_G" is
    // not a table, nothing is registered, yet the value pushed here still has to be removed.
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The generated classes must exist before the manual step, since setFunctions passes over
        // a class it cannot find.
        register_all_mica_extension(L);
        register_all_mica_extension_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
