#pragma once

#include <lua.hpp>

/// Puts the hand-written functions into the "mcui" class tables that exist (the touch and event
/// listeners and the edit box's handler that take a Lua function, the layout parameter's margin);
/// a missing class is skipped. Returns 0.
int register_all_mica_ui_manual(lua_State* L);

/// The UI module's opener: when the global "_G" is a table, registers the generated "mcui"
/// classes and then the hand-written additions. Leaves the stack as it found it; returns 1.
int register_ui_moudle(lua_State* L);
