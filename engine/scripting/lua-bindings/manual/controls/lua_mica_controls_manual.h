#pragma once

#include <lua.hpp>

/// The extension module's opener: when the global "_G" is a table, registers the generated
/// control classes in "mc" ("mc.Control", the button, the colour pickers, the potentiometer,
/// slider, stepper and switch). Leaves the stack as it found it; returns 1.
int register_extension_module(lua_State* L);
