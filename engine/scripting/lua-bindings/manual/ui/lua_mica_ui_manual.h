#pragma once

#include <lua.hpp>

/// Puts the hand-written functions into the "mcui" class tables that exist (the touch and event
/// listeners and the edit box's handler that take a Lua function, the layout parameter's margin);
/// a missing class is skipped. Returns 0.
int register_all_mica_ui_manual(lua_State* L);

/// Puts the video player's event listener, which takes a Lua function, into "mcexp.VideoPlayer"
/// when that class is registered. Returns 0.
int register_all_mica_experimental_video_manual(lua_State* L);

/// The UI module's opener: when the global "_G" is a table, registers the generated "mcui"
/// classes and their hand-written additions, then the video player and its listener, and the
/// script functions of "mc.EventListenerFocus". Leaves the stack as it found it; returns 1.
int register_ui_moudle(lua_State* L);
