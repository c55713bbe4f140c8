#pragma once

struct lua_State;

/// Adds the hand-written physics functions (point arrays, a body's joints, the world's queries and
/// its scene, contact handlers) and the debug-draw constants to the physics class tables, and the
/// global "PHYSICS_INFINITY" to the table on top of the stack. Runs after register_all_mica_physics.
int register_all_mica_physics_manual(lua_State* L);
