// What the hand-written creators and getters give back when a coroutine calls them: the object,
// on the coroutine's own stack, however often.
#include <gtest/gtest.h>

#include <string>

#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/3d/lua_mica_3d_manual.h"
#include "scripting/lua-bindings/manual/builder/lua_mica_builder_manual.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"
#include "scripting/lua-bindings/manual/network/lua_web_socket.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "scripting/lua-bindings/manual/ui/lua_mica_ui_manual.h"

namespace mica {
namespace {

// Checks that bound creators and getters return their object to whichever Lua thread called them.
// SetUp registers the modules whose classes the script uses and empties the stack; the test then
// runs one Lua chunk that makes the calls inside coroutines and again on the main stack, gathering
// mismatches as text. C++ looks at two things afterwards: that text must be empty, and the main
// stack must hold nothing but that one result.
class CoroutineResultsTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        LuaGLTest::SetUp();
        register_network_module(L);
        register_builder_module(L);
        register_studio_module(L);
        register_ui_moudle(L);
        register_extension_module(L);
        register_mica3d_module(L);
        // Whatever registration left on the stack is dropped here. The test ends by comparing the
        // stack height with 1, which counts from this empty start.
        lua_settop(L, 0);
    }
};

// A binding that pushed its object on the main stack but told the coroutine it had one result
// would hand back the top of the coroutine's own stack. For mc.Menu:create() that is the class
// table, reported as "Menu:create: call 1 gave table (main: mc.Menu)". The main-stack call tells
// such a fault from a creator that fails everywhere. Calls go through pcall, so an error becomes
// one line of the report and the other cases still run. The coroutine yields at 50, 100 and so on
// up to 300, six times, and the seventh resume ends it with "ok".
TEST_F(CoroutineResultsTest, CreatorsAndGettersGiveTheirObjectInACoroutine)
{
    // Each case: {name, call, the Lua type of what it gives}. Every call runs 300 times in one
    // coroutine that yields now and then, and once more on the main stack.
    const char* script = R"lua(
        local points = {{x = 0, y = 0}, {x = 10, y = 0}, {x = 10, y = 10}}
        local world = mc.Scene:createWithPhysics():getPhysicsWorld()
        local function delay() return mc.DelayTime:create(1) end
        local function sprite() return mc.Sprite:create() end
        local cases = {
            {"GLNode:create", function() return mc.GLNode:create() end, "mc.GLNode"},
            {"Menu:create", function() return mc.Menu:create() end, "mc.Menu"},
            {"MenuItemFont:create", function() return mc.MenuItemFont:create("x") end, "mc.MenuItemFont"},
            {"MenuItemSprite:create", function() return mc.MenuItemSprite:create(sprite(), sprite()) end,
             "mc.MenuItemSprite"},
            {"MenuItemToggle:create", function() return mc.MenuItemToggle:create(mc.MenuItemFont:create("x")) end,
             "mc.MenuItemToggle"},
            {"Sequence:create", function() return mc.Sequence:create(delay(), delay()) end, "mc.Sequence"},
            {"Spawn:create", function() return mc.Spawn:create(delay(), delay()) end, "mc.Spawn"},
            {"CallFunc:create", function() return mc.CallFunc:create(function() end) end, "mc.CallFunc"},
            {"CardinalSplineBy:create", function() return mc.CardinalSplineBy:create(1, points, 0.5) end,
             "mc.CardinalSplineBy"},
            {"CatmullRomBy:create", function() return mc.CatmullRomBy:create(1, points) end, "mc.CatmullRomBy"},
            {"CatmullRomTo:create", function() return mc.CatmullRomTo:create(1, points) end, "mc.CatmullRomTo"},
            {"BezierBy:create", function() return mc.BezierBy:create(1, points) end, "mc.BezierBy"},
            {"BezierTo:create", function() return mc.BezierTo:create(1, points) end, "mc.BezierTo"},
            {"LayerMultiplex:create", function() return mc.LayerMultiplex:create(mc.Layer:create()) end,
             "mc.LayerMultiplex"},
            {"EventListenerTouchOneByOne:create", function() return mc.EventListenerTouchOneByOne:create() end,
             "mc.EventListenerTouchOneByOne"},
            {"EventListenerKeyboard:create", function() return mc.EventListenerKeyboard:create() end,
             "mc.EventListenerKeyboard"},
            {"EventListenerCustom:create", function() return mc.EventListenerCustom:create("e", function() end) end,
             "mc.EventListenerCustom"},
            {"EventListenerAcceleration:create",
             function() return mc.EventListenerAcceleration:create(function() end) end,
             "mc.EventListenerAcceleration"},
            {"EventListenerFocus:create", function() return mc.EventListenerFocus:create() end,
             "mc.EventListenerFocus"},
            {"UserDefault:getInstance", function() return mc.UserDefault:getInstance() end, "mc.UserDefault"},
            {"ScriptHandlerMgr:getInstance", function() return ScriptHandlerMgr:getInstance() end,
             "ScriptHandlerMgr"},
            {"PhysicsBody:createPolygon", function() return mc.PhysicsBody:createPolygon(points) end,
             "mc.PhysicsBody"},
            {"PhysicsShapePolygon:create", function() return mc.PhysicsShapePolygon:create(points) end,
             "mc.PhysicsShapePolygon"},
            {"PhysicsShapeEdgeChain:create", function() return mc.PhysicsShapeEdgeChain:create(points) end,
             "mc.PhysicsShapeEdgeChain"},
            {"TableView:create", function() return mc.TableView:create({width = 10, height = 10}) end,
             "mc.TableView"},
            {"MCBProxy:create", function() return mc.MCBProxy:create() end, "mc.MCBProxy"},
            {"LabelTTF:create", function() return mc.LabelTTF:create() end, "mc.LabelTTF"},
            {"LabelBMFont:create", function() return mc.LabelBMFont:create() end, "mc.LabelBMFont"},
            {"MCArray:create", function() return MCArray:create() end, "MCArray"},
            {"PhysicsWorld:getScene", function() return world:getScene() end, "mc.Scene"},
            {"ActionTimelineCache:getInstance", function() return mcs.ActionTimelineCache:getInstance() end,
             "mcs.ActionTimelineCache"},
        }
        local function typeOf(ok, value)
            if not ok then return "error " .. tostring(value) end
            return type(value) == "userdata" and lbind.type(value) or type(value)
        end
        local failures = {}
        for _, c in ipairs(cases) do
            local co = coroutine.create(function()
                for i = 1, 300 do
                    local got = typeOf(pcall(c[2]))
                    if got ~= c[3] then return "call " .. i .. " gave " .. got end
                    if i % 50 == 0 then coroutine.yield() end
                end
                return "ok"
            end)
            local ok, result
            repeat ok, result = coroutine.resume(co) until coroutine.status(co) == "dead"
            local main = typeOf(pcall(c[2]))
            if not ok or result ~= "ok" or main ~= c[3] then
                failures[#failures + 1] = c[1] .. ": " .. tostring(result) .. " (main: " .. main .. ")"
            end
        end
        return table.concat(failures, "\n")
    )lua";
    // Compiling and running are separate steps, so a syntax error in the script is told from a
    // runtime error. In both, a nonzero code means the message is on top of the stack, and it is
    // read only when the assertion fails.
    ASSERT_EQ(luaL_loadstring(L, script), 0) << lua_tostring(L, -1);
    // The call takes the chunk off the stack and leaves exactly one value, the joined failure
    // lines. Stopping here on an error keeps its message from being taken for that report.
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    // With no failures table.concat gives an empty string; otherwise gtest prints a line for each
    // failing case, with its name, what the coroutine got and what the main stack got.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    // This catches what the types can't: a call may return the right object and still push an
    // extra value on the main stack. Such a value would raise the height above the single report
    // string.
    EXPECT_EQ(lua_gettop(L), 1) << "results were left on the engine's own stack";
    // The report is popped only after the height check, and lua_tostring's pointer must not be
    // used beyond this point.
    lua_settop(L, 0);
}

} // namespace
} // namespace mica
