#pragma once

#include <lua.hpp>

/// Puts the hand-written static "createTimeline" into "mc.CSLoader" when that class table exists.
/// Returns 0.
int register_all_mica_csloader_manual(lua_State* L);
