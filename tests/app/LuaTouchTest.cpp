/*
 * Launches a whole game around a Lua script, injects touches as the host's view would, and checks
 * how they reach script handlers, menus and cameras. Each test sets up its script and log capture
 * before the controller starts, ticks frames until the script's scene runs, and then sends touches
 * in view points, with y down. The handlers write to Lua globals, and the test reads those or the
 * camera's position back through the engine's Lua state. Script errors are printed with a "LUA
 * ERROR" mark, so the log is scanned at the end of each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "AppDelegate.h"
#include "AppTest.h"
#include "ConfigParser.h"
#include "GameResources.h"
#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "sdk/MessagingService.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// A game whose script builds a touch layer under a menu with one 100x60 item at the centre.
constexpr const char* kMainLua = R"(
function __G__TRACKBACK__(message) release_print("LUA ERROR: " .. tostring(message)) return message end
layerCalls, taps = {}, {}
local scene = mc.Scene:create()
local layer = mc.Layer:create()
layer:registerScriptTouchHandler(function(phase, x, y)
    layerCalls[#layerCalls + 1] = phase .. " " .. math.floor(x + 0.5) .. " " .. math.floor(y + 0.5)
    return true
end)
layer:setTouchEnabled(true)
scene:addChild(layer)
local image = mc.Node:create()
image:setContentSize(100, 60)
local item = mc.MenuItemSprite:create(image, mc.Node:create())
item:setTag(7)
item:registerScriptTapHandler(function(tag, sender) taps[#taps + 1] = tag .. " " .. lbind.type(sender) end)
scene:addChild(mc.Menu:create(item), 1)
mc.Director:getInstance():runWithScene(scene)
)";

// The same kinds of touch targets in a world seen through a game camera moved by 200 points: a
// layer handler, a menu item drawn at the centre and a node whose listener tests its own square
// (placed at (220, 20) to (300, 100), drawn at (20, 20) to (100, 100)) through convertTouchToNodeSpace.
constexpr const char* kCameraMainLua = R"(
function __G__TRACKBACK__(message) release_print("LUA ERROR: " .. tostring(message)) return message end
layerCalls, taps, padTouches = {}, {}, {}
-- In tens of points: the host's view rounds what it is given.
local function round(v) return math.floor(v / 10 + 0.5) end
local scene = mc.Scene:create()
local size = mc.Director:getInstance():getWinSize()
local camera = mc.Camera:createOrthographic(size.width, size.height, -1024, 1024)
camera:setCameraFlag(2)
camera:setPosition(200, 0)
scene:addChild(camera)
local world = mc.Layer:create()
world:registerScriptTouchHandler(function(phase, x, y)
    layerCalls[#layerCalls + 1] = phase .. " " .. round(x) .. " " .. round(y)
    return true
end)
world:setTouchEnabled(true)
scene:addChild(world)
local pad = mc.Node:create()
pad:setContentSize(80, 80)
pad:setPosition(220, 20)
world:addChild(pad)
local listener = mc.EventListenerTouchOneByOne:create()
listener:setSwallowTouches(true)
listener:registerScriptHandler(function(touch, event)
    local p = pad:convertTouchToNodeSpace(touch)
    if p.x < 0 or p.y < 0 or p.x > 80 or p.y > 80 then return false end
    padTouches[#padTouches + 1] = round(p.x) .. " " .. round(p.y)
    return true
end, 40)
pad:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, pad)
local image = mc.Node:create()
image:setContentSize(100, 60)
local item = mc.MenuItemSprite:create(image, mc.Node:create())
item:setTag(7)
item:registerScriptTapHandler(function(tag, sender) taps[#taps + 1] = tostring(tag) end)
local menu = mc.Menu:create(item)
menu:setPosition(size.width / 2 + 200, size.height / 2)
world:addChild(menu, 1)
world:setCameraMask(2)
mc.Director:getInstance():runWithScene(scene)
)";

// A level on a game camera that the game pans by dragging, read by one of three roads: the
// layer's touch handler, a listener's convertTouchToNodeSpace or its touch:getLocation().
constexpr const char* kPanMainLua = R"(
function __G__TRACKBACK__(message) release_print("LUA ERROR: " .. tostring(message)) return message end
road = "handler"
local scene = mc.Scene:create()
local size = mc.Director:getInstance():getWinSize()
camera = mc.Camera:createOrthographic(size.width, size.height, -1024, 1024)
camera:setCameraFlag(2)
scene:addChild(camera)
local world = mc.Layer:create()
local lastX
local function follow(x)
    camera:setPositionX(camera:getPositionX() - (x - lastX))
    lastX = x
end
world:registerScriptTouchHandler(function(phase, x, y)
    if road ~= "handler" then return false end
    if phase == "began" then lastX = x elseif phase == "moved" then follow(x) end
    return true
end)
world:setTouchEnabled(true)
scene:addChild(world)
local listener = mc.EventListenerTouchOneByOne:create()
listener:setSwallowTouches(true)
local function read(touch)
    if road == "convert" then return world:convertTouchToNodeSpace(touch).x end
    return touch:getLocation().x
end
listener:registerScriptHandler(function(touch, event)
    if road == "handler" then return false end
    lastX = read(touch)
    return true
end, 40)
listener:registerScriptHandler(function(touch, event) follow(read(touch)) end, 41)
world:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, world)
world:setCameraMask(2)
mc.Director:getInstance():runWithScene(scene)
)";

// The helpers go through the engine singleton and the running scene. A list can be read once
// launch has returned, because the script creates it while the game starts.
class LuaTouchTest : public test::AppTest {
protected:
    /// The global Lua list's entries joined by "|".
    static std::string luaList(const char* name)
    {
        // lua_isstring also accepts numbers, so the walk ends at the first entry that is neither,
        // which is normally the nil past the end. A global that is not a table skips the loop and
        // gives the same empty string as an empty list. Entries "a" and "b" come back as "a|b".
        lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_getglobal(L, name);
        std::string out;
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                // The break skips the pop at the bottom of the loop, so this path has to drop its
                // own value.
                lua_pop(L, 1);
                break;
            }
            out += (out.empty() ? "" : "|") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // This clears the whole stack, not just the list, so a caller must not keep values of its
        // own there across the call.
        lua_settop(L, 0);
        return out;
    }

    /// Launches the game and runs frames until its first scene runs.
    static void launch(AppController& controller)
    {
        ASSERT_TRUE(controller.didFinishLaunching());
        Director* director = Director::getInstance();
        // The limit of 100 frames turns a scene that never starts into a failed assertion below
        // instead of an endless loop.
        for (int frame = 0;
             frame < 100 && !(director->getRunningScene() && director->getRunningScene()->isRunning()); ++frame)
            FrameDriver::getInstance()->tick();
        ASSERT_TRUE(director->getRunningScene() && director->getRunningScene()->isRunning());
    }
};

TEST_F(LuaTouchTest, InjectedTouchesReachALuaLayerAndALuaMenuItem)
{
    test::GameResources resources(kMainLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    // A fatal assertion inside launch returns from launch alone. This wrapper stops the test as
    // well, so that no touch is injected into a game without a running scene.
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    Director* director = Director::getInstance();

    // View points are y down; the layer sees GL points, y up.
    const Size bounds = controller.getView()->getBoundsSize();
    // The centre maps to itself when y is flipped, so this touch needs no conversion to hit the
    // centred item.
    const float cx = bounds.width / 2, cy = bounds.height / 2;
    ASSERT_TRUE(Injection::touchesBegan({{1, cx, cy}}));
    ASSERT_TRUE(Injection::touchesEnded({{1, cx, cy}}));
    EXPECT_EQ(luaList("taps"), "7 mc.MenuItemSprite");
    EXPECT_EQ(luaList("layerCalls"), "") << "the menu in front swallowed the touch on its item";

    // The second finger lands near a corner, well off the item, and moves 5 points sideways. The
    // layer's handler returns true for the began phase, which is why it also receives the move and
    // the end.
    ASSERT_TRUE(Injection::touchesBegan({{2, 10, 20}}));
    ASSERT_TRUE(Injection::touchesMoved({{2, 15, 20}}));
    ASSERT_TRUE(Injection::touchesEnded({{2, 15, 20}}));
    // The expected points take the touch's own path: the scale factor turns view points into
    // window points, then y is flipped. With a factor of 1 and a window 320 high, (10, 20) becomes
    // (10, 300).
    const Vec2 began = director->convertToGL(Vec2(10, 20) * controller.getView()->getContentScaleFactor());
    const Vec2 end = director->convertToGL(Vec2(15, 20) * controller.getView()->getContentScaleFactor());
    // Adding 0.5 and cutting off the fraction matches the script's math.floor(x + 0.5) for
    // coordinates that are not negative: 14.6 gives 15 on both sides.
    auto point = [](const char* phase, const Vec2& p) {
        return std::string(phase) + " " + std::to_string(static_cast<int>(p.x + 0.5f)) + " " +
               std::to_string(static_cast<int>(p.y + 0.5f));
    };
    EXPECT_EQ(luaList("layerCalls"), point("began", began) + "|" + point("moved", end) + "|" + point("ended", end));
    // The list was not emptied after the first touch, so finding the same single entry shows that
    // nothing was added.
    EXPECT_EQ(luaList("taps"), "7 mc.MenuItemSprite") << "no tap off the item";
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
}

TEST_F(LuaTouchTest, MenusHitThroughTheirCameraWhileHandlersReadTheTouchItself)
{
    test::GameResources resources(kCameraMainLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    Director* director = Director::getInstance();
    FrameDriver::getInstance()->tick();

    // This test starts from GL points, so viewPoint runs the first test's conversion backwards: it
    // flips y and then divides by the scale.
    const float scale = controller.getView()->getContentScaleFactor();
    // A window point (GL, y up) as the host's view reports it.
    auto viewPoint = [&](const Vec2& gl) { return director->convertToUI(gl) / scale; };
    // An assertion that fails in here leaves only the lambda; the comparisons after the call still
    // run.
    auto tap = [](int id, const Vec2& at) {
        ASSERT_TRUE(Injection::touchesBegan({{id, at.x, at.y}}));
        ASSERT_TRUE(Injection::touchesEnded({{id, at.x, at.y}}));
    };
    const Size win = director->getWinSize();
    // A tap has no move between its two phases, so the handler records one point twice: both(6, 7)
    // gives "began 6 7|ended 6 7".
    auto both = [](int x, int y) {
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        return "began " + at + "|ended " + at;
    };
    // In tens of points, as the script records them.
    const int cx = static_cast<int>(win.width / 20 + 0.5f), cy = static_cast<int>(win.height / 20 + 0.5f);
    // An empty string means that the target must not have recorded the touch. The pad's square
    // starts at (220, 20) in the world, so a touch at (260, 60) lies 40 points in on both axes and
    // is recorded as "4 4". A touch at (60, 70) is on the drawn pad, but its x comes out as 60 -
    // 220 = -160; the listener declines it and the layer records "6 7".
    struct Case {
        const char* name;
        Vec2 gl;
        std::string taps, pads, layer;
    };
    // The layer's handler and convertTouchToNodeSpace read the touch's location in GL points,
    // whatever camera draws the layer; a menu hits its items where its camera draws them.
    const Case cases[] = {
        {"the item where the world places it: the layer's", {win.width / 2 + 200, win.height / 2}, "", "",
         both(cx + 20, cy)},
        {"the item as drawn", {win.width / 2, win.height / 2}, "7", "", ""},
        {"the pad as drawn: the layer's", {60, 70}, "", "", both(6, 7)},
        {"the pad where the world places it", {260, 60}, "", "4 4", ""},
    };
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh tables keep one case's records out of the next. The handlers look the globals up
        // by name on each call, so they write to the new tables.
        for (const char* list : {"layerCalls", "taps", "padTouches"}) {
            lua_newtable(L);
            lua_setglobal(L, list);
        }
        tap(3, viewPoint(c.gl));
        EXPECT_EQ(luaList("taps"), c.taps);
        EXPECT_EQ(luaList("padTouches"), c.pads);
        EXPECT_EQ(luaList("layerCalls"), c.layer);
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
}

TEST_F(LuaTouchTest, ALevelPannedByDraggingFollowsTheFingerOnEveryRoad)
{
    test::GameResources resources(kPanMainLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    FrameDriver::getInstance()->tick();
    const float scale = controller.getView()->getContentScaleFactor();
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    // The chunk leaves its result on top of the stack, where it is read before the stack is
    // cleared.
    auto cameraX = [L] {
        luaL_dostring(L, "return camera:getPositionX()");
        const double x = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return x;
    };
    // A 100-point drag right in ten moves, a frame apart: the camera goes 100 points left, with
    // the finger, whichever road reads it.
    Director* director = Director::getInstance();
    // A window point (GL, y up) as the host's view reports it.
    auto viewPoint = [&](float x) { return director->convertToUI(Vec2(x, 200)) / scale; };
    // Each road drags with a touch id of its own, so no drag continues an earlier one.
    int id = 10;
    // The script's two handlers both look at this global, and the one not chosen returns false at
    // the start of a touch. Without that, both could follow the same finger and pan the camera
    // twice.
    for (const char* road : {"handler", "convert", "location"}) {
        SCOPED_TRACE(road);
        lua_pushstring(L, road);
        lua_setglobal(L, "road");
        // The camera is not put back between roads, so the drag is measured from where the last
        // one left it.
        const double start = cameraX();
        Vec2 at = viewPoint(100);
        ASSERT_TRUE(Injection::touchesBegan({{id, at.x, at.y}}));
        FrameDriver::getInstance()->tick();
        // The finger goes from x = 100 to x = 200. If a road read x through the moving camera,
        // each pan would feed into the next reading: the first move would pan 10 points, the
        // second would read 120 - 10 = 110 and pan none, and the ten moves would end at -50
        // instead of -100.
        for (int step = 1; step <= 10; ++step) {
            at = viewPoint(100.0f + step * 10.0f);
            ASSERT_TRUE(Injection::touchesMoved({{id, at.x, at.y}}));
            FrameDriver::getInstance()->tick();
        }
        ASSERT_TRUE(Injection::touchesEnded({{id, at.x, at.y}}));
        ++id;
        // The tolerance absorbs float rounding from the conversions and the ten small steps added
        // together.
        EXPECT_NEAR(cameraX() - start, -100.0, 0.01);
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
}

} // namespace
} // namespace mica
