#pragma once

#include <lua.hpp>

/**
 * @brief The module loader that `require` consults before Lua's own file searcher.
 *
 * The module name (extension ".luac"/".lua" stripped, points turned into slashes) is looked up in
 * every entry of `package.path` through the engine's file access, ".luac" before ".lua", so scripts
 * also come from the search paths and the packed bundle. The first existing file ends the search.
 * Returns the compiled chunk (or the compile error text) when a file was found, no values
 * otherwise. A file that cannot be decrypted, or compiled code from the writable folder, raises
 * the error at once.
 */
int mica_lua_loader(lua_State* L);
