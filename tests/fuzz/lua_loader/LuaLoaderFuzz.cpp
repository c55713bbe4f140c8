// Arbitrary module names given to require: the engine's loader maps them to paths and searches
// the resource folders. Whatever the name, nothing outside the resources is read and every
// refusal ends as a Lua error, never a crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace {

struct Scratch {
    std::string root;
    mica::LuaStack* stack{nullptr};
    Scratch()
    {
        char pattern[] = "/tmp/mica-fuzz-loader-XXXXXX";
        if (mkdtemp(pattern))
            root = std::string(pattern) + "/";
        mkdir((root + "app").c_str(), 0700);
        if (FILE* f = std::fopen((root + "app/main.lua").c_str(), "wb")) {
            std::fputs("return 'main'", f);
            std::fclose(f);
        }
        mica::FileUtilsLinux::setResourceRoot(root);
        stack = mica::LuaStack::create();
        stack->retain();
    }
    ~Scratch()
    {
        unlink((root + "app/main.lua").c_str());
        rmdir((root + "app").c_str());
        rmdir(root.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Scratch scratch;
    lua_State* L = scratch.stack->getLuaState();
    const std::string name(reinterpret_cast<const char*>(data), size);
    lua_getglobal(L, "require");
    lua_pushlstring(L, name.data(), name.size());
    lua_pcall(L, 1, 1, 0);
    lua_settop(L, 0);
    // Forget what was loaded, so every input starts alike.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushlstring(L, name.data(), name.size());
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, 0);
    return 0;
}
