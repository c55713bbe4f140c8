#include "scripting/lua-bindings/manual/controls/lua_mica_extension_delegates.h"

#include <cmath>
#include <new>

#include "core/base/ScriptEngineManager.h"
#include "core/frame/ScriptSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"

namespace mica {
namespace {

using Kind = ScriptHandlerMgr::HandlerType;
using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;

int handlerOf(Ref* object, Kind kind) { return ScriptHandlerMgr::getInstance()->getObjectHandler(object, kind); }

// Null when there is no script engine manager, no engine, or an engine that is not a LuaEngine, so
// callers test the result before dispatching.
LuaEngine* luaEngine()
{
    if (!ScriptEngineManager::hasInstance())
        return nullptr;
    return dynamic_cast<LuaEngine*>(ScriptEngineManager::getInstance()->getScriptEngine());
}

/// A Lua number as a count or a size part: not a number, NaN or out of range gives 0.
double numberOf(lua_State* L, int index)
{
    const double value = lbind_tonumber(L, index, 0);
    return std::isfinite(value) ? value : 0.0;
}

// The fraction goes before the range test, so 3.9 gives 3 and -0.5 gives 0, while -1 is refused
// and gives 0 as well. The upper limit itself still passes.
long countOf(lua_State* L, int index)
{
    const double value = std::trunc(numberOf(L, index));
    // Past what a row index can hold the table would allocate without end: no rows instead.
    if (value < 0 || value > static_cast<double>(1 << 30))
        return 0;
    return static_cast<long>(value);
}

/// The cell a Lua function returned: a live "mc.TableViewCell" (or a table holding one), else null.
TableViewCell* cellOf(lua_State* L, int index)
{
    // A relative index would point elsewhere once something is pushed; with a top of 7, -1 becomes
    // 7 and stays valid through the calls below.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    // Turns a table with ".c_instance" into its box in place.
    void* address = lbind_tousertype(L, index, nullptr);
    // The address is untyped, so the class check has to pass before it may be treated as a Ref;
    // the dynamic_cast then settles the native type.
    if (!address || lua_type(L, index) != LUA_TUSERDATA || !lbind_isusertype(L, index, "mc.TableViewCell", 0, nullptr))
        return nullptr;
    return dynamic_cast<TableViewCell*>(static_cast<Ref*>(address));
}

// The handler lookup comes first, so a view without a handler of this kind costs no record and no
// dispatch.
void notifyTable(Kind kind, ScrollView* view)
{
    if (!view || !handlerOf(view, kind))
        return;
    if (LuaEngine* engine = luaEngine()) {
        // The record takes the address of this local, which lives until handleEvent has returned.
        int zero = 0;
        NodeScriptArgs data(view, &zero);
        engine->handleEvent(kind, &data);
    }
}

// Here the cell pointer itself is the record's value, not the address of a local as in
// notifyTable.
void notifyCell(Kind kind, TableView* table, TableViewCell* cell)
{
    if (!table || !cell || !handlerOf(table, kind))
        return;
    if (LuaEngine* engine = luaEngine()) {
        NodeScriptArgs data(table, cell);
        engine->handleEvent(kind, &data);
    }
}

} // namespace

// --- table view data source ---

void LUA_TableViewDataSource::installOn(TableView* table)
{
    auto* source = new (std::nothrow) LUA_TableViewDataSource();
    if (!source)
        return;
    // The destructor finds the table through this reference; unset, it could not take itself out
    // of the table.
    source->m_view.reset(table);
    // The old one unhooks itself as the side table releases it; then the new one goes in.
    LuaObjectStates::getInstance()->set(table, kKey, source);
    table->setDataSource(source);
    // Gives up the creation count; from here on the side table's reference is the one that keeps
    // the source alive.
    source->release();
}

LUA_TableViewDataSource::~LUA_TableViewDataSource()
{
    // The weak reference is null once the table is gone. The comparison keeps a source that has
    // been replaced from clearing its successor.
    if (TableView* table = m_view.get(); table && table->getDataSource() == this)
        table->setDataSource(nullptr);
}

// Without a table, an engine or a handler the table has no rows. The count is captured by
// reference and read right after the dispatch, and the callback pops the one result asked for.
long LUA_TableViewDataSource::numberOfCellsInTableView(TableView* table)
{
    LuaEngine* engine = luaEngine();
    if (!table || !engine || !handlerOf(table, Kind::TABLEVIEW_NUMS_OF_CELLS))
        return 0;
    long count = 0;
    TableViewDataSourceArgs record;
    NodeScriptArgs data(table, &record);
    engine->handleEvent(Kind::TABLEVIEW_NUMS_OF_CELLS, &data, 1, [&count](lua_State* L, int) {
        count = countOf(L, -1);
        lua_pop(L, 1);
    });
    return count;
}

TableViewCell* LUA_TableViewDataSource::tableCellAtIndex(TableView* table, long idx)
{
    LuaEngine* engine = luaEngine();
    if (!table || !engine || !handlerOf(table, Kind::TABLECELL_AT_INDEX))
        return nullptr;
    TableViewCell* cell = nullptr;
    // The record holds a pointer to this copy, so it has to stay in scope until handleEvent
    // returns; it also widens the index to the 64 bits the record expects.
    const int64_t index = idx;
    TableViewDataSourceArgs record{&index};
    NodeScriptArgs data(table, &record);
    engine->handleEvent(Kind::TABLECELL_AT_INDEX, &data, 1, [&cell](lua_State* L, int) {
        cell = cellOf(L, -1);
        lua_pop(L, 1);
    });
    return cell;
}

// A handler ending in "return 60, 320" gives a height of 60 and a width of 320: the last result
// lies on top of the stack and is popped first.
Size LUA_TableViewDataSource::tableCellSizeForIndex(TableView* table, long idx)
{
    LuaEngine* engine = luaEngine();
    if (!table || !engine || !handlerOf(table, Kind::TABLECELL_SIZE_FOR_INDEX))
        return Size::ZERO;
    Size size = Size::ZERO;
    const int64_t index = idx;
    TableViewDataSourceArgs record{&index};
    NodeScriptArgs data(table, &record);
    engine->handleEvent(Kind::TABLECELL_SIZE_FOR_INDEX, &data, 2, [&size](lua_State* L, int) {
        // The second result is the width, the first the height.
        size.width = static_cast<float>(numberOf(L, -1));
        lua_pop(L, 1);
        size.height = static_cast<float>(numberOf(L, -1));
        lua_pop(L, 1);
    });
    return size;
}

// --- table view delegate ---

void LUA_TableViewDelegate::installOn(TableView* table)
{
    // If the allocation fails, the table keeps the delegate it had, since nothing has been touched
    // yet.
    auto* delegate = new (std::nothrow) LUA_TableViewDelegate();
    if (!delegate)
        return;
    delegate->m_view.reset(table);
    LuaObjectStates::getInstance()->set(table, kKey, delegate);
    table->setDelegate(delegate);
    delegate->release();
}

LUA_TableViewDelegate::~LUA_TableViewDelegate()
{
    // Clears the pointer only while it still names this object, so a delegate installed later
    // stays in place.
    if (TableView* table = m_view.get(); table && table->getDelegate() == this)
        table->setDelegate(nullptr);
}

// The handlers are looked up under the view passed in, so for a table they must be registered on
// the table itself.
void LUA_TableViewDelegate::scrollViewDidScroll(ScrollView* view) { notifyTable(Kind::SCROLLVIEW_SCROLL, view); }
void LUA_TableViewDelegate::scrollViewDidZoom(ScrollView* view) { notifyTable(Kind::SCROLLVIEW_ZOOM, view); }

void LUA_TableViewDelegate::tableCellTouched(TableView* table, TableViewCell* cell)
{
    notifyCell(Kind::TABLECELL_TOUCHED, table, cell);
}
void LUA_TableViewDelegate::tableCellHighlight(TableView* table, TableViewCell* cell)
{
    notifyCell(Kind::TABLECELL_HIGHLIGHT, table, cell);
}
void LUA_TableViewDelegate::tableCellUnhighlight(TableView* table, TableViewCell* cell)
{
    notifyCell(Kind::TABLECELL_UNHIGHLIGHT, table, cell);
}
void LUA_TableViewDelegate::tableCellWillRecycle(TableView* table, TableViewCell* cell)
{
    notifyCell(Kind::TABLECELL_WILL_RECYCLE, table, cell);
}

// --- scroll view delegate ---

void LuaScrollViewDelegate::installOn(ScrollView* view)
{
    auto* delegate = new (std::nothrow) LuaScrollViewDelegate();
    if (!delegate)
        return;
    delegate->m_view.reset(view);
    LuaObjectStates::getInstance()->set(view, kKey, delegate);
    view->setDelegate(delegate);
    delegate->release();
}

LuaScrollViewDelegate::~LuaScrollViewDelegate()
{
    if (ScrollView* view = m_view.get(); view && view->getDelegate() == this)
        view->setDelegate(nullptr);
}

namespace {

// Puts the handler's id into the event, where notifyTable passes the view and the kind. An id of 0
// counts as no handler.
void sendCommon(Kind kind, ScrollView* view)
{
    if (!view)
        return;
    const int handler = handlerOf(view, kind);
    LuaEngine* engine = luaEngine();
    if (!handler || !engine)
        return;
    CommonScriptArgs data(handler, "");
    ScriptEvent event(kCommonEvent, &data);
    engine->sendEvent(&event);
}

} // namespace

void LuaScrollViewDelegate::scrollViewDidScroll(ScrollView* view) { sendCommon(Kind::SCROLLVIEW_SCROLL, view); }
void LuaScrollViewDelegate::scrollViewDidZoom(ScrollView* view) { sendCommon(Kind::SCROLLVIEW_ZOOM, view); }

// --- assets manager delegate ---

LuaAssetsManagerDelegateProtocol* LuaAssetsManagerDelegateProtocol::of(extension::AssetsManager* manager)
{
    // A repeated call returns the same object, which matters because the handlers are registered
    // under the delegate: a fresh one would start without them. A null delegate also fails the
    // cast and leads to a new one.
    if (auto* current = dynamic_cast<LuaAssetsManagerDelegateProtocol*>(manager->getDelegate()))
        return current;
    auto* delegate = new (std::nothrow) LuaAssetsManagerDelegateProtocol();
    if (!delegate)
        return nullptr;
    delegate->m_manager.reset(manager);
    LuaObjectStates::getInstance()->set(manager, kKey, delegate);
    // Deletes the callback delegate the manager's "create" made; this one the side table owns.
    manager->setDelegate(delegate);
    delegate->release();
    return delegate;
}

LuaAssetsManagerDelegateProtocol::~LuaAssetsManagerDelegateProtocol()
{
    if (extension::AssetsManager* manager = m_manager.get(); manager && manager->getDelegate() == this)
        manager->setDelegate(nullptr);
    // Nobody else knows this object: its ids would otherwise outlive it and reach a later object
    // at the same address.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

// The lookup uses the delegate, not the manager, as its key. The parameter's address goes into the
// record and is valid for the length of the call.
void LuaAssetsManagerDelegateProtocol::onProgress(int percent)
{
    LuaEngine* engine = luaEngine();
    if (!engine || !handlerOf(this, Kind::ASSETSMANAGER_PROGRESS))
        return;
    NodeScriptArgs data(this, &percent);
    engine->handleEvent(Kind::ASSETSMANAGER_PROGRESS, &data);
}

void LuaAssetsManagerDelegateProtocol::onSuccess()
{
    LuaEngine* engine = luaEngine();
    if (!engine || !handlerOf(this, Kind::ASSETSMANAGER_SUCCESS))
        return;
    NodeScriptArgs data(this, nullptr);
    engine->handleEvent(Kind::ASSETSMANAGER_SUCCESS, &data);
}

void LuaAssetsManagerDelegateProtocol::onError(extension::AssetsManager::ErrorCode code)
{
    LuaEngine* engine = luaEngine();
    if (!engine || !handlerOf(this, Kind::ASSETSMANAGER_ERROR))
        return;
    // The record takes the address of an int, so the enum value is copied into one first.
    int value = static_cast<int>(code);
    NodeScriptArgs data(this, &value);
    engine->handleEvent(Kind::ASSETSMANAGER_ERROR, &data);
}

} // namespace mica
