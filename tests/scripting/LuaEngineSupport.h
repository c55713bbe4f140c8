#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace mica::test {

/// The real engine installed in the script engine manager, with the engine's class names declared
/// so that pushed objects arrive typed, and a recorder for handler calls: each call is one line
/// of its arguments (userdata by Lua type, tables in braces, other values by tostring).
class LuaEngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        engine = LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(engine->getLuaStack(), nullptr);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        for (const char* type : {"mc.Ref", "mc.Node", "mc.MenuItem", "mc.TableView", "mc.TableViewCell", "mc.Event",
                                 "mc.EventCustom", "mc.Touch", "mcs.Armature", "mcs.Bone"})
            lbind_usertype(L, type);
        run(R"(
            calls = {}
            local function text(v)
                if type(v) == "userdata" then return lbind.type(v) end
                if type(v) == "table" then
                    local parts = {}
                    for i = 1, #v do parts[i] = text(v[i]) end
                    return "{" .. table.concat(parts, ",") .. "}"
                end
                return tostring(v)
            end
            function recorder(result)
                return function(...)
                    local parts = {}
                    for i = 1, select("#", ...) do parts[i] = text((select(i, ...))) end
                    calls[#calls + 1] = table.concat(parts, " ")
                    return result
                end
            end
        )");
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
    }

    void run(const std::string& code)
    {
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    /// The error a Lua chunk raises ("" when it runs).
    std::string errorOf(const std::string& code)
    {
        std::string message;
        if (luaL_dostring(L, code.c_str()) != 0)
            message = lua_tostring(L, -1);
        lua_settop(L, 0);
        return message;
    }

    /// A handler id for the Lua expression's value.
    int handler(const std::string& expression)
    {
        EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
        const int id = lbindfix_ref_function(L, lua_gettop(L), 0);
        lua_settop(L, 0);
        return id;
    }

    /// The recorded calls, and forgets them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> out;
        lua_getglobal(L, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1))
                break;
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        run("calls = {}");
        return out;
    }

    /// How Lua writes the number, so expectations match whatever value the engine computed.
    std::string luaText(double value)
    {
        lua_getglobal(L, "tostring");
        lua_pushnumber(L, value);
        lua_call(L, 1, 1);
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }

    bool idNamesFunction(int id)
    {
        lbindfix_get_function_by_refid(L, id);
        const bool found = lua_isfunction(L, -1);
        lua_settop(L, 0);
        return found;
    }

    LuaEngine* engine{nullptr};
    lua_State* L{nullptr};
};

} // namespace mica::test
