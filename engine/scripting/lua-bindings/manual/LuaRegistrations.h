#pragma once

#include <lua.hpp>

namespace mica {

using LuaRegistration = int (*)(lua_State*);

/// The binding registrations that LuaStack::init runs on a new state, in order; null-terminated.
/// Binding modules add their entry at their place in the list.
extern const LuaRegistration kLuaStackRegistrations[];

} // namespace mica
