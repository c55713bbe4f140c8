#pragma once

#include <lua.hpp>

/// Puts the hand-written timeline functions into the "mcs" class tables: "getInstance" of
/// "mcs.ActionTimelineCache" and "setFrameEventCallFunc" of "mcs.ActionTimeline" (a Lua function
/// that receives each event frame entered). A missing class is skipped. Returns 0.
int register_all_mica_studio_timeline_manual(lua_State* L);
