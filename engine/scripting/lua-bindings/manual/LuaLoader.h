#pragma once

#include <lua.hpp>

/**
 * @brief The module loader that `require` consults before Lua's own file searcher.
 *
 * The module name (extension ".luac"/".lua" stripped, points turned into slashes) is looked up
 * bare through the engine's search paths, then in every entry of `package.path`, always through
 * the engine's file access, ".luac" before ".lua", so scripts also come from the packed bundle.
 * The first existing file ends the search. Returns the compiled chunk when a file was found, no
 * values otherwise. An absolute module name, a file that does not compile (the compiler's message,
 * with file and line), a file that cannot be decrypted, or compiled code whose real path lies in
 * the writable folder raises the error at once.
 */
int mica_lua_loader(lua_State* L);
