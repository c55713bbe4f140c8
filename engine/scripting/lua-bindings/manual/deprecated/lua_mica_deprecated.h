#pragma once

#include <lua.hpp>

/// Registers the older global names kept for older scripts: the value classes "MCPoint", "MCRect"
/// and "MCSize", the containers "MCArray" and "MCString", the labels "mc.LabelTTF" and
/// "mc.LabelBMFont", and the matrix-stack functions "kmGLPushMatrix", "kmGLPopMatrix",
/// "kmGLTranslatef" and "kmGLLoadMatrix". Returns 0.
int register_all_mica_deprecated(lua_State* L);

/// Replaces lbind.cast with the form that also takes old class names ("MCNode", "Node"). Returns 0.
int register_all_mica_manual_deprecated(lua_State* L);

/// lbind.cast(object, typeName) with old names mapped; nil when the object cannot be that type.
int lbind_bnd_cast_deprecated00(lua_State* L);

/// Registers "mc.LabelBMFont" and "mc.LabelTTF" (into the table "mc", made when missing).
int register_deprecated_labels(lua_State* L);

namespace mica {
class Ref;

namespace deprecated {

/// The engine object held by the value at index: a box (or a table's ".c_instance") whose class
/// holds engine objects and whose object is alive; null otherwise.
Ref* refAt(lua_State* L, int index);

/// The Lua type whose chain the object really belongs to: the binding of its run-time class when
/// there is one, else null.
const char* nativeLuaType(const Ref* object);

/// Whether the Lua type `type` is `base` or derives from it (both registered names).
bool typeIsA(lua_State* L, const char* type, const char* base);

} // namespace deprecated
} // namespace mica
