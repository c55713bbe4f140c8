#pragma once

#include <lua.hpp>

// Hand-written members of the console, texture cache, file utilities, application, GL view and
// orbit camera classes, added to their tables by `register_all_mica_manual`.
namespace mica::manual {

int consoleWait(lua_State* L);
int consoleSend(lua_State* L);
int consoleAddCommand(lua_State* L);
int textureCacheAddImageAsync(lua_State* L);
int fileUtilsGetStringFromFile(lua_State* L);
int applicationIsIOS64bit(lua_State* L);
int glViewGetAllTouches(lua_State* L);
int orbitCameraSphericalRadius(lua_State* L);

} // namespace mica::manual

/// Registers the module "utils" inside "mc" ("captureScreen", "findChildren"). Returns 0.
int register_all_mica_module_manual(lua_State* L);

/// Registers the global math helpers "mat4_getInversed", "mat4_transformVector",
/// "mat4_decompose" and "vec3_cross". Returns 0.
int register_all_mica_math_manual(lua_State* L);
