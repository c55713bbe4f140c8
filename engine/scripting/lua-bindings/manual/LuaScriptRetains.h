#pragma once

// The references a script holds through "retain", counted per Lua state by the object's Lua id,
// so that "release" gives back only what the script took. An entry ends with its object; the
// state gives back what is left when it closes (LuaStack). Only retain, release, results the
// caller owns and object deaths touch the count.

#include <lua.hpp>

namespace mica {
class Ref;
}

/// A script's retain of the object: counted when the state recorded the object (pushed it with its
/// identity), so that its releases can be checked.
void lbindfix_script_retain(lua_State* L, mica::Ref* object);
/// As lbindfix_script_retain without the retain: a reference the script was handed.
void lbindfix_script_adopt(lua_State* L, mica::Ref* object);
/// A script's release of the object: false, with nothing released, when the state recorded the
/// object and its scripts hold no retain of it that they have not released yet.
bool lbindfix_script_release(lua_State* L, mica::Ref* object);
/// Gives back every retain the state's scripts still hold; for a state about to close.
void lbindfix_release_script_retains(lua_State* L);

namespace mica::luab {

/// The bound "retain".
void scriptRetain(lua_State* L, Ref* object);
/// The bound "release": raises an error, releasing nothing, when the script has no retain of the
/// object left (one more release would free the object under its other owners).
void scriptRelease(lua_State* L, Ref* object);
/// A result the caller owns (a "new..." function's): counted as the script's own retain once
/// pushed.
void scriptAdopt(lua_State* L, Ref* object);

} // namespace mica::luab
