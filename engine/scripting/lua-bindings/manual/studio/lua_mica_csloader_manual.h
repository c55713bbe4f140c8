#pragma once

#include <lua.hpp>

/// Puts the hand-written static "createTimeline" into "mc.CSLoader" when that class table exists,
/// and has the singleton's box disarmed in this state whenever the singleton is destroyed (from a
/// script or from the engine). Returns 0.
int register_all_mica_csloader_manual(lua_State* L);
