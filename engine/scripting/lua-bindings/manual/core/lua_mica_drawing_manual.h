/*
 * Declares the drawing, blend, GL program and texture entry points in the shape Lua asks of a C
 * function: each takes the state it is called on and returns the number of results it left on that
 * state's stack. Scripts reach them by way of k_mc_manualAdditions, where each one is paired with
 * a class name and a member name. A function newly declared here therefore also needs an entry in
 * that table before a script can call it.
 */
#pragma once

#include <lua.hpp>

// Hand-written drawing-node, blend, GL program, program state, texture and sprite batch members,
// added to their tables by `register_all_mica_manual`.
namespace mica::manual {

int drawNodeDrawPolygon(lua_State* L);
int drawNodeDrawSolidPoly(lua_State* L);
int drawNodeDrawPoly(lua_State* L);
int drawNodeDrawCardinalSpline(lua_State* L);
int drawNodeDrawCatmullRom(lua_State* L);
int drawNodeDrawPoints(lua_State* L);

int drawNodeSetBlendFunc(lua_State* L);
int spriteSetBlendFunc(lua_State* L);
int layerColorSetBlendFunc(lua_State* L);
int particleSystemSetBlendFunc(lua_State* L);
int spriteBatchNodeSetBlendFunc(lua_State* L);
int motionStreakSetBlendFunc(lua_State* L);
int atlasNodeSetBlendFunc(lua_State* L);
int particleBatchNodeSetBlendFunc(lua_State* L);

int glProgramCreate(lua_State* L);
int glProgramGetProgram(lua_State* L);
int glProgramSetUniformLocationF32(lua_State* L);
int glProgramGetUniform(lua_State* L);
int glProgramSetUniformLocationWithMatrix2fv(lua_State* L);
int glProgramSetUniformLocationWithMatrix3fv(lua_State* L);
int glProgramSetUniformLocationWithMatrix4fv(lua_State* L);
int glProgramSetUniformLocationWith2iv(lua_State* L);
int glProgramSetUniformLocationWith3iv(lua_State* L);
int glProgramSetUniformLocationWith4iv(lua_State* L);
int glProgramGetVertexAttrib(lua_State* L);

int texture2DSetTexParameters(lua_State* L);
int spriteBatchNodeGetDescendants(lua_State* L);
int glProgramStateSetVertexAttribPointer(lua_State* L);

} // namespace mica::manual
