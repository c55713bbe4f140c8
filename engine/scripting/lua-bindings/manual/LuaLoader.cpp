#include "scripting/lua-bindings/manual/LuaLoader.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

std::string realPath(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

/// Whether a resolved file lies in the writable folder, where downloads and updates land. Both
/// sides are compared as real paths, so neither ".." nor a symbolic link can hide the folder.
bool isInWritableFolder(const std::string& fullPath, const std::string& writable)
{
    if (writable.empty())
        return false;
    std::string folder = realPath(writable);
    const std::string file = realPath(fullPath);
    if (folder.empty() || file.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    return file.compare(0, folder.size(), folder) == 0;
}

std::string moduleNameToPath(std::string name)
{
    const std::size_t luac = name.rfind(".luac");
    if (luac != std::string::npos)
        name.erase(luac);
    else if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0)
        name.erase(name.size() - 4);
    for (char& c : name)
        if (c == '.')
            c = '/';
    return name;
}

std::vector<std::string> pathEntries(const std::string& path)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos)
            end = path.size();
        entries.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

} // namespace

int mica_lua_loader(lua_State* L)
{
    // A finalizer that runs as the scripts close finds the file system shut down (and it must not
    // be made again then): nothing is found past the modules already loaded.
    if (mica::luab::scriptsClosing())
        return mica::luab::scriptsClosed(L, "the engine's module searcher");
    const std::string name = moduleNameToPath(luaL_checkstring(L, 1));
    // Modules are names under the search paths; an absolute one would be a way around them.
    if (!name.empty() && name[0] == '/')
        return luaL_error(L, "module '%s': absolute module names are refused", lua_tostring(L, 1));

    mica::rawGetGlobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string searchPath = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);

    mica::FileUtils* files = mica::FileUtils::getInstance();
    if (!files)
        return luaL_error(L, "module '%s': no file system while the engine is shut down", lua_tostring(L, 1));
    std::string chunkName;
    std::unique_ptr<unsigned char, decltype(&std::free)> data(nullptr, &std::free);
    ssize_t size = 0;
    // The bare name through the engine's search paths comes first, whatever the Lua path holds.
    std::vector<std::string> prefixes{""};
    for (std::string entry : pathEntries(searchPath)) {
        if (entry.size() >= 2 && entry[0] == '.' && (entry[1] == '/' || entry[1] == '\\'))
            entry.erase(0, 2);
        const std::size_t mark = entry.find("?.lua");
        std::string prefix = mark == std::string::npos ? entry : entry.substr(0, mark);
        if (!prefix.empty())
            prefixes.push_back(std::move(prefix));
    }
    for (const std::string& prefix : prefixes) {
        std::string found;
        for (const char* extension : {".luac", ".lua"}) {
            const std::string candidate = prefix + name + extension;
            if (files->isFileExist(candidate)) {
                found = candidate;
                break;
            }
        }
        if (found.empty())
            continue;
        // The first existing file ends the search, whether it could be read or not.
        chunkName = found;
        data.reset(files->getFileData(found, "rb", &size));
        break;
    }
    if (!data)
        return 0;

    const bool allowBytecode = files->isPackedEntry(chunkName) ||
                               !isInWritableFolder(files->fullPathForFilename(chunkName), files->getWritablePath());
    // Messages name a file found through a search path as the game has it in its resource folder
    // (src/main.lua), not by the name that found it; one found elsewhere (the writable folder)
    // keeps that name.
    if (!files->isPackedEntry(chunkName) && !files->isAbsolutePath(chunkName)) {
        const std::string resolved = files->fullPathForFilename(chunkName);
        const std::string root = mica::FileUtilsLinux::getResourceRoot();
        if (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0)
            chunkName = resolved.substr(root.size());
    }
    const char* bytes = reinterpret_cast<const char*>(data.get());
    const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
    int status = 0;
    if (mica::LuaStack* stack = mica::LuaStack::fromState(L))
        status = stack->loadChunk(L, bytes, length, chunkName.c_str(), allowBytecode);
    else
        status = luaL_loadbuffer(L, bytes, length, chunkName.c_str());
    // A refused file ends require here: Lua's own searcher would otherwise load the same file
    // unchecked (still encrypted, or compiled code from the writable folder). A compile error ends
    // it too, as the compiler's message with file and line; handed back as a loader's text,
    // require would bury it under "module not found".
    if (status != 0)
        return lua_error(L);
    return 1;
}
