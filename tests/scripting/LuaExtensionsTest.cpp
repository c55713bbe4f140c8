// The preloaded socket library.
#include <gtest/gtest.h>

#include "LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaExtensions.h"

namespace mica::test {
namespace {

class LuaExtensionsTest : public LuaTest {};

TEST_F(LuaExtensionsTest, SocketModulesArePreloaded)
{
    // The entry is absent before the call, so the entries counted below can only come from
    // luaopen_lua_extensions.
    EXPECT_EQ(eval("return package.preload['socket.core']"), "nil");
    luaopen_lua_extensions(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // The first case counts the names whose preload entry is a function, 12 of 12. The later ones
    // really load modules: base64 turns the three bytes of "abc" into the four characters "YWJj",
    // and socket.http loads only if the modules it requires do. The parentheses around the pcall
    // keep its status and drop the error message.
    const ScriptCase cases[] = {
        {"every module has a preload entry",
         "local n = 0\n"
         "for _, m in ipairs{'socket.core', 'mime.core', 'ltn12', 'mime', 'socket.ftp', 'socket.headers',\n"
         "  'socket.http', 'socket.mbox', 'socket.smtp', 'socket.tp', 'socket.url', 'socket'} do\n"
         "  if type(package.preload[m]) == 'function' then n = n + 1 end\n"
         "end\n"
         "return n",
         "12"},
        {"socket core", "return type(require('socket').gettime())", "number"},
        {"mime core", "return (require('mime').b64('abc'))", "YWJj"},
        {"script module", "return require('socket.url').parse('http://example.org/x').host", "example.org"},
        {"module needing others", "return type(require('socket.http').request)", "function"},
        // Argument errors inside the C library unwind through it like any other Lua error.
        {"error raised by the library", "return (pcall(require('socket').tcp().connect))", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

} // namespace
} // namespace mica::test
