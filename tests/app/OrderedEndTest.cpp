// The Director's end asked from inside a frame, and an error that escapes the scripts while the
// game ends: the purge never frees what the frame still walks, and the ordered end runs every
// step once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppDelegate.h"
#include "AppTest.h"
#include "GameResources.h"
#include "core/base/Log.h"
#include "core/frame/ProcessExit.h"
#include "linux/AppController.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "support/LogCapture.h"
#include "support/SilentServer.h"

namespace mica {
namespace {

class OrderedEndTest : public test::AppTest {};

// director:endToLua() then director:mainLoop() from a timer or a node's draw handler: the frame
// goes on over what it walks, and the purge comes with the next pass.
TEST_F(OrderedEndTest, PurgeAskedInsideAFrameWaitsForTheFramesEnd)
{
    struct Case {
        const char* name;
        const char* where;
    };
    const Case cases[] = {
        {"update", "director:getScheduler():scheduleScriptFunc(endNow, 0, false)"},
        {"draw handler", "local node = mc.GLNode:create() node:registerScriptDrawHandler(endNow) scene:addChild(node)"},
        {"frame asked inside a frame", "director:getScheduler():scheduleScriptFunc(function() director:mainLoop() "
                                       "director:drawScene() end, 0, false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game = std::string(R"(
local director = mc.Director:getInstance()
local scene = mc.Scene:create()
function endNow()
    if ended then return end
    ended = true
    director:endToLua()
    director:mainLoop()
    release_print('the frame goes on')
end
)") + c.where + R"(
-- More of the same frame after the purge was asked: timers, nodes and their draws.
director:getScheduler():scheduleScriptFunc(function() end, 0, false)
for i = 1, 8 do scene:addChild(mc.Sprite:create()) end
director:runWithScene(scene)
)";
        test::GameResources resources(game.c_str());
        test::LogCapture log;
        {
            AppDelegate app;
            HostOptions options;
            options.frames = 6;
            AppController controller(options);
            ASSERT_TRUE(controller.didFinishLaunching());
            controller.runLoop();
        }
        std::string all;
        for (const std::string& line : log.lines())
            all += line;
        if (std::string(c.name) == "frame asked inside a frame")
            EXPECT_NE(all.find("a frame asked for inside a frame is skipped"), std::string::npos) << all;
        else
            EXPECT_NE(all.find("the frame goes on"), std::string::npos) << all;
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
}

// The end asked again (endToLua then mainLoop) from an exit handler that the Director's purge
// runs, and the end of a view the script made: the purge runs once and frees the scene and the
// Director once; the script's view ends alone and the game's frames go on.
TEST_F(OrderedEndTest, EndsAskedFromInsideTheEndRunOnce)
{
    struct Case {
        const char* name;
        const char* game;
        int presentedFrames; // -1: the game ends before the last frame
        const char* said;
    };
    const Case cases[] = {
        {"the scene's exit handler", R"(
scene:registerScriptHandler(function(event)
    if event == 'exit' then
        release_print('exit handler')
        director:endToLua()
        director:mainLoop()
        director:drawScene()
    end
end)
atFrame(2, function() director:endToLua() end)
)", -1, "exit handler"},
        {"a child's exit handler", R"(
local child = mc.Node:create()
child:registerScriptHandler(function(event)
    if event == 'exit' then
        release_print('exit handler')
        director:endToLua()
        director:mainLoop()
    end
end)
scene:addChild(child)
atFrame(2, function() director:endToLua() end)
)", -1, "exit handler"},
        {"a view the script made, ended", R"(
atFrame(2, function()
    local view = mc.GLViewImpl:create('second')
    view['end'](view)
    view['end'](view)
    release_print('view ended, frames go on')
end)
)", 6, "view ended, frames go on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game = std::string(R"(
director = mc.Director:getInstance()
scene = mc.Scene:create()
local frames = 0
function atFrame(n, f)
    director:getScheduler():scheduleScriptFunc(function()
        frames = frames + 1
        if frames == n then f() end
    end, 0, false)
end
)") + c.game + "director:runWithScene(scene)\n";
        test::GameResources resources(game.c_str());
        test::LogCapture log;
        int presented = 0;
        int result = -1;
        {
            AppDelegate app;
            HostOptions options;
            options.frames = 6;
            AppController controller(options);
            ASSERT_TRUE(controller.didFinishLaunching());
            result = controller.runLoop();
            presented = controller.getPresentedFrames();
        }
        std::string all;
        int said = 0;
        for (const std::string& line : log.lines()) {
            all += line;
            said += line.find(c.said) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(said, 1) << all;
        if (c.presentedFrames >= 0) {
            EXPECT_EQ(result, 0) << all;
            EXPECT_EQ(presented, c.presentedFrames) << all;
        }
        ConfigParser::purge();
        sdk::MessagingService::reset();
        FileUtils::destroyInstance();
    }
}

int g_exitHandlerRuns = 0;

/// A real panic: an error raised on a thread outside every protected call.
int panicOutsideProtection(lua_State* L)
{
    lua_State* thread = lua_newthread(L);
    lua_pushstring(thread, "panic in the scene's exit");
    return lua_error(thread);
}

/// The game of the death test below, up to its end: `way` is "host" (the host ends the
/// game) or "script" (a timer ends the Director).
void runGameThatPanicsInItsExit(const std::string& way)
{
    addLogSink([](const std::string& line) { std::fputs(line.c_str(), stderr); });
    test::SilentServer silent;
    const std::string game = "WAY = '" + way + "'\nSILENT = 'http://127.0.0.1:" + std::to_string(silent.port()) +
                             "/slow'\n" + R"(
local director = mc.Director:getInstance()
local scene = mc.Scene:create()
scene:registerScriptHandler(function(event)
    if event == 'exit' then
        countExit()
        panicOutsideProtection()
    end
end)
request = mc.XMLHttpRequest:new()
request:open('GET', SILENT)
request:send()
local frames = 0
director:getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    if frames == 2 and WAY == 'script' then director:endToLua() end
end, 0, false)
director:runWithScene(scene)
)";
    test::GameResources resources(game.c_str());
    AppDelegate app;
    HostOptions options;
    options.frames = 4;
    AppController controller(options);
    setOrderedShutdown([&controller] {
        controller.endGame();
        std::fprintf(stderr, "the exit handler ran %d time(s)\n", g_exitHandlerRuns);
    });
    if (!controller.didFinishLaunching())
        std::exit(99);
    lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
    lua_register(L, "panicOutsideProtection", panicOutsideProtection);
    lua_register(L, "countExit", [](lua_State*) {
        ++g_exitHandlerRuns;
        return 0;
    });
    controller.runLoop();
    controller.endGame();
    std::exit(98);
}

// A panic in the scene's exit handler while the Director purges: the ordered end goes on from
// there (the request's blocked worker is stopped and joined) and the handler runs once.
TEST_F(OrderedEndTest, APanicInsideTheEndRunsTheRestOfItOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* way : {"host", "script"}) {
        SCOPED_TRACE(way);
        EXPECT_EXIT(runGameThatPanicsInItsExit(way), testing::ExitedWithCode(EXIT_FAILURE),
                    "panic in the scene's exit(.|\n)*stopped and joined(.|\n)*the exit handler ran 1 time");
    }
}

} // namespace
} // namespace mica
