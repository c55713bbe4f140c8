#pragma once

#include <lua.hpp>

/// Opens the builder module: the generated classes "mc.MCBAnimationManager" and "mc.MCBReader",
/// then the hand-written members. Registers nothing when the global "_G" is not a table;
/// returns 1.
int register_builder_module(lua_State* L);

/// The class "mc.MCBProxy", the reader's "load" and the manager's "setCallFuncForLuaCallbackNamed";
/// leaves the stack as it found it; returns 0.
int register_all_mica_builder_manual(lua_State* L);

/// "mc.MCBProxy" in the "mc" table of the table on top; returns 1.
int register_mica_extension_MCBProxy(lua_State* L);
