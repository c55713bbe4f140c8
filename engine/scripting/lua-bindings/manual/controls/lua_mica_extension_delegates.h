#pragma once

// The native stand-ins that forward a table view's, a scroll view's and an assets manager's
// questions and notices to the Lua functions registered in ScriptHandlerMgr.

#include "assets/AssetsManager.h"
#include "controls/ScrollView.h"
#include "controls/TableView.h"
#include "core/base/WeakRef.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"

namespace mica {

/// A table view's data source answering from the view's handlers of kinds 27 to 29.
class LUA_TableViewDataSource : public LuaObjectState, public extension::TableViewDataSource {
public:
    /// Kept in the view's side table under this name.
    static constexpr const char* kKey = "TableViewDataSource";

    /// Makes one (a count of 1) and installs it on table, replacing the one installed before.
    static void installOn(extension::TableView* table);

    ~LUA_TableViewDataSource() override;

    Size tableCellSizeForIndex(extension::TableView* table, long idx) override;
    extension::TableViewCell* tableCellAtIndex(extension::TableView* table, long idx) override;
    long numberOfCellsInTableView(extension::TableView* table) override;

private:
    // Only to unhook itself when released while the view lives on (the engine's end).
    WeakRef<extension::TableView> m_view;
};

/// A table view's delegate calling the view's handlers of kinds 21 to 26.
class LUA_TableViewDelegate : public LuaObjectState, public extension::TableViewDelegate {
public:
    static constexpr const char* kKey = "TableViewDelegate";

    static void installOn(extension::TableView* table);

    ~LUA_TableViewDelegate() override;

    void scrollViewDidScroll(extension::ScrollView* view) override;
    void scrollViewDidZoom(extension::ScrollView* view) override;
    void tableCellTouched(extension::TableView* table, extension::TableViewCell* cell) override;
    void tableCellHighlight(extension::TableView* table, extension::TableViewCell* cell) override;
    void tableCellUnhighlight(extension::TableView* table, extension::TableViewCell* cell) override;
    void tableCellWillRecycle(extension::TableView* table, extension::TableViewCell* cell) override;

private:
    WeakRef<extension::TableView> m_view;
};

/// A scroll view's delegate sending the view's handlers of kinds 21 and 22 the argument "".
class LuaScrollViewDelegate : public LuaObjectState, public extension::ScrollViewDelegate {
public:
    static constexpr const char* kKey = "ScrollViewDelegate";

    static void installOn(extension::ScrollView* view);

    ~LuaScrollViewDelegate() override;

    void scrollViewDidScroll(extension::ScrollView* view) override;
    void scrollViewDidZoom(extension::ScrollView* view) override;

private:
    WeakRef<extension::ScrollView> m_view;
};

/// An assets manager's delegate; its handlers (kinds 31 to 33) are kept under the delegate itself.
class LuaAssetsManagerDelegateProtocol : public LuaObjectState, public extension::AssetsManagerDelegateProtocol {
public:
    static constexpr const char* kKey = "AssetsManagerDelegate";

    /// The manager's Lua delegate, made and installed when the manager has another (or none).
    static LuaAssetsManagerDelegateProtocol* of(extension::AssetsManager* manager);

    ~LuaAssetsManagerDelegateProtocol() override;

    void onError(extension::AssetsManager::ErrorCode code) override;
    void onProgress(int percent) override;
    void onSuccess() override;

private:
    WeakRef<extension::AssetsManager> m_manager;
};

} // namespace mica
