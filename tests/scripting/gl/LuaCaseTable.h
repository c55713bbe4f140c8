#pragma once

#include <string>

#include <lua.hpp>

namespace mica::test {

/// Defines the Lua function runCases(cases): each case is {name, function, expected} (compared by
/// tostring) or {name, function, error = "text the error contains"}; it returns the failures,
/// one a line ("" when every case passed).
inline constexpr const char* kRunCases = R"(
    function runCases(cases)
        local failures = {}
        for _, c in ipairs(cases) do
            local ok, value = pcall(c[2])
            if c.error then
                if ok or not string.find(tostring(value), c.error, 1, true) then
                    failures[#failures + 1] = c[1] .. ": expected the error '" .. c.error .. "', got " ..
                        tostring(ok and "no error" or value)
                end
            elseif not ok then
                failures[#failures + 1] = c[1] .. ": raised " .. tostring(value)
            elseif tostring(value) ~= tostring(c[3]) then
                failures[#failures + 1] = c[1] .. ": " .. tostring(value) .. " ~= " .. tostring(c[3])
            end
        end
        return table.concat(failures, "\n")
    end
    function xyz(p) return p.x .. "," .. p.y .. "," .. p.z end
)";

/// Runs the chunk, which defines "cases", and returns runCases' report (or the chunk's error).
inline std::string caseFailures(lua_State* L, const std::string& chunk)
{
    std::string text;
    if (luaL_dostring(L, (chunk + "\nreturn runCases(cases)").c_str()) != 0)
        text = std::string("error: ") + lua_tostring(L, -1);
    else
        text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return text;
}

} // namespace mica::test
