#pragma once

#include <lua.hpp>

/// Adds the hand-written extension functions to the generated class tables: control event
/// handlers on "mc.Control", the Lua delegate of "mc.AssetsManager" (and its "create"), the
/// script delegates and handlers of "mc.ScrollView" and "mc.TableView" (and the scripted
/// "create" of the table view), and "create" of "mc.EventListenerAssetsManagerEx". A class table
/// that is missing is skipped. Returns 0.
int register_all_mica_extension_manual(lua_State* L);

/// The extension module's opener: when the global "_G" is a table, registers the generated
/// extension classes in "mc" (controls, scroll and table views, assets managers) and then the
/// hand-written additions. Leaves the stack as it found it; returns 1.
int register_extension_module(lua_State* L);
