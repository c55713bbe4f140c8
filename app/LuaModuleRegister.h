#pragma once

struct lua_State;

/// Registers the engine's optional script modules with the game's Lua state, in their fixed
/// order. Returns 1.
int lua_module_register(lua_State* L);
