#pragma once

#include <lua.hpp>

/// Puts the hand-written functions into the "mcs" class tables (the animation's movement and
/// frame event setters, which take a Lua function or nil); a missing class is skipped. Returns 0.
int register_all_mica_studio_manual(lua_State* L);

/// The editor module's opener: when the global "_G" is a table, registers the generated "mcs"
/// classes and "mc.CSLoader", then the hand-written additions of both. Leaves the stack as it
/// found it; returns 1.
int register_studio_module(lua_State* L);
