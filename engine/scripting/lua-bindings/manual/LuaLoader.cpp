#include "scripting/lua-bindings/manual/LuaLoader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scripting/lua-bindings/manual/LuaStack.h"

namespace {

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool readFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool isInWritableFolder(const std::string&)
{
    return false;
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
    const std::string name = moduleNameToPath(luaL_checkstring(L, 1));

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string searchPath = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);

    std::string chunkName;
    std::string data;
    bool haveData = false;
    for (std::string entry : pathEntries(searchPath)) {
        if (entry.size() >= 2 && entry[0] == '.' && (entry[1] == '/' || entry[1] == '\\'))
            entry.erase(0, 2);
        const std::size_t mark = entry.find("?.lua");
        const std::string prefix = mark == std::string::npos ? entry : entry.substr(0, mark);
        bool found = false;
        for (const char* extension : {".luac", ".lua"}) {
            const std::string candidate = prefix + name + extension;
            if (fileExists(candidate)) {
                chunkName = candidate;
                haveData = readFile(candidate, data);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!haveData)
        return 0;

    const bool allowBytecode = !isInWritableFolder(chunkName);
    int status = 0;
    if (mica::LuaStack* stack = mica::LuaStack::fromState(L))
        status = stack->loadChunk(L, data.data(), data.size(), chunkName.c_str(), allowBytecode);
    else
        status = luaL_loadbuffer(L, data.data(), data.size(), chunkName.c_str());
    // A refused file ends require here: Lua's own searcher would otherwise load the same file
    // unchecked (still encrypted, or compiled code from the writable folder).
    if (status == LUA_ERRFILE)
        return lua_error(L);
    return 1;
}
