#pragma once

#include <lua.hpp>

/// The simple audio module's opener: when the global "_G" is a table, registers
/// "mc.SimpleAudioEngine". Leaves the stack as it found it; returns 1.
int register_simpleaudio_module(lua_State* L);
