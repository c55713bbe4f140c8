#pragma once

#include <lua.hpp>

/// Registers the class "mc.GLNode" (create, setShaderProgram), the module "mc.DrawPrimitives" and
/// the global module "gl". Returns 1.
int lbind_opengl_open(lua_State* L);

/// Adds "registerScriptDrawHandler" and "unregisterScriptDrawHandler" to "mc.GLNode". Returns 1
/// (0 for a null state).
int register_glnode_manual(lua_State* L);

/// Registers the global module "gl" (part of `lbind_opengl_open`).
void lbind_gl_module_open(lua_State* L);
