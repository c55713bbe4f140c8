#pragma once

#include <string>

#include <lua.hpp>

namespace mica {

class EventListenerAcceleration;

/// A hand-written member added to a generated class table.
struct ManualAddition {
    const char* type;
    const char* name;
    lua_CFunction function;
};

/// The members `register_all_mica_manual` adds, in order; null-terminated.
extern const ManualAddition k_mc_manualAdditions[];

class EventListenerCustom;

/// An acceleration listener whose samples go to its script handler (kind 36).
class LuaEventListenerAcceleration {
public:
    static EventListenerAcceleration* create();
};

/// A custom-event listener whose events go to its script handler (kind 37).
class LuaEventListenerCustom {
public:
    static EventListenerCustom* create(const std::string& eventName);
};

} // namespace mica

/// Adds the hand-written members to the class tables of the "mc" classes (callbacks, argument
/// lists, point tables), replacing generated functions of the same names. Returns 0.
int register_all_mica_manual(lua_State* L);
