#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/event/EventDispatcher.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "scene/Scene.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"
#include "support/SizedView.h"

namespace mica::test {

inline constexpr float kViewWidth = 480;
inline constexpr float kViewHeight = 320;

/// The script engine with "mcui" opened as the game opens it, a running scene in a 480 × 320 view
/// known to scripts as "scene", and case tables run in Lua: each case is {name, function,
/// expected} (compared by tostring), {name, function, error = "the exact error text after the
/// script position"} or
/// {name, function, errorHas = "text the error contains"}.
class UIBindingsFixture : public LuaGLTest {
protected:
    void SetUp() override
    {
        LuaGLTest::SetUp();
        auto* view = new SizedView(kViewWidth, kViewHeight);
        director->setOpenGLView(view);
        view->release();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::create();
        scene->setContentSize(Size(kViewWidth, kViewHeight));
        director->pushScene(scene);
        director->setNextScene();
        register_ui_moudle(L);
        object_to_luaval<Scene>(L, "mc.Scene", scene);
        lua_setglobal(L, "scene");
        run(R"(
            function runCases(cases)
                local failures = {}
                for _, c in ipairs(cases) do
                    local ok, value = pcall(c[2])
                    if not ok then
                        -- Lua puts the calling script's position in front of the text.
                        value = string.gsub(tostring(value), '^%[string ".-"%]:%d+: ', "")
                    end
                    if c.error or c.errorHas then
                        local matches = not ok and (value == c.error or
                            (c.errorHas and string.find(tostring(value), c.errorHas, 1, true)))
                        if not matches then
                            failures[#failures + 1] = c[1] .. ": expected the error '" .. (c.error or c.errorHas) ..
                                "', got " .. tostring(ok and "no error" or value)
                        end
                    elseif not ok then
                        failures[#failures + 1] = c[1] .. ": raised " .. tostring(value)
                    elseif tostring(value) ~= tostring(c[3]) then
                        failures[#failures + 1] = c[1] .. ": " .. tostring(value) .. " ~= " .. tostring(c[3])
                    end
                end
                return table.concat(failures, "\n")
            end
            function xy(p) return p.x .. "," .. p.y end
            function wh(s) return s.width .. "x" .. s.height end
            function rgb(c) return c.r .. "," .. c.g .. "," .. c.b end
        )");
    }

    /// Runs the chunk (which defines "cases") and reports every failing case.
    void expectCases(const std::string& chunk)
    {
        ASSERT_EQ(luaL_dostring(L, (chunk + "\nreturn runCases(cases)").c_str()), 0) << lua_tostring(L, -1);
        EXPECT_EQ(std::string(lua_tostring(L, -1)), "");
        lua_settop(L, 0);
    }

    /// The chunk's result as text ("error: ..." when it raises).
    std::string eval(const std::string& code)
    {
        std::string text;
        if (luaL_dostring(L, code.c_str()) != 0)
            text = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_isboolean(L, -1))
            text = lua_toboolean(L, -1) ? "true" : "false";
        else
            text = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
        return text;
    }

    /// A touch at (x, y) in world coordinates (y up).
    void touch(EventTouch::EventCode code, float x, float y)
    {
        m_touch.setTouchInfo(1, x, kViewHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&m_touch});
        dispatcher->dispatchEvent(&event);
    }

    /// The engine object held by a Lua global.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        T* object = lua_isuserdata(L, -1) ? detail::objectFromAddress<T>(detail::luaObjectAddress(L, -1)) : nullptr;
        lua_settop(L, 0);
        return object;
    }

    EventDispatcher* dispatcher{nullptr};
    Scene* scene{nullptr};

private:
    Touch m_touch;
};

} // namespace mica::test
