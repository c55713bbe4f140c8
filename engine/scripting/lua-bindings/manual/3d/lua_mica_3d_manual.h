#pragma once

#include <lua.hpp>

/// Opens the 3D module: the generated classes, Sprite3D's setBlendFunc and getAABB, and the
/// value classes mc.AABB, mc.OBB and mc.Ray. Registers nothing when the global "_G" is not a
/// table; returns 1.
int register_mica3d_module(lua_State* L);

/// The value classes mc.AABB, mc.OBB and mc.Ray, in the "mc" table of the table on top.
int register_all_mica3d_manual_class(lua_State* L);

int lua_register_mica_3d_AABB(lua_State* L);
int lua_register_mica_3d_OBB(lua_State* L);
int lua_register_mica_3d_Ray(lua_State* L);
