#pragma once

#include <lua.hpp>

/// The audio engine module's opener: when the global "_G" is a table, registers the generated
/// "mcexp.AudioProfile" and "mcexp.AudioEngine" and adds the profile's fields ("name",
/// "maxInstances", "minDelay") and "setFinishCallback". Leaves the stack as it found it; returns 1.
int register_audioengine_module(lua_State* L);
