#pragma once

#include <cstddef>

namespace mica {

/// A Lua module kept as source text inside the program.
struct LuaScriptSource {
    const char* name;
    const char* text;
    std::size_t length;
};

/// LuaSocket's Lua modules in their preload order (generated at build time from the installed
/// library).
extern const LuaScriptSource kLuaSocketScripts[];
extern const std::size_t kLuaSocketScriptCount;

} // namespace mica
