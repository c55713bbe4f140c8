#pragma once

#include <lua.hpp>

/// Adds the hand-written "getTileGIDAt" to "mcexp.TMXLayer" (skipped when the class is not
/// registered). Returns 0.
int register_all_mica_experimental_manual(lua_State* L);
