#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedGameTest.h"
#include "core/base/Clock.h"
#include "core/event/EventDispatcher.h"
#include "core/frame/Director.h"
#include "platform/linux/GLViewImpl.h"
#include "scene/Transition.h"
#include "support/AllocatedBytes.h"
#include "support/GoldenImage.h"

namespace mica {
namespace {

/// A game written in Lua whose level scrolls on its own camera, changed through each transition
/// at the host's frame rate.
class ScriptTransitionCameraTest : public test::ScriptedGameTest {
protected:
    void SetUp() override
    {
        test::ScriptedGameTest::SetUp();
        // Frames 1/60 s apart whatever the machine's speed.
        Clock::setManual(true);
    }
    void TearDown() override
    {
        test::ScriptedGameTest::TearDown();
        Clock::setManual(false);
    }
    void hostFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Clock::advanceSeconds(1.0 / FrameDriver::kRefreshRate);
            FrameDriver::getInstance()->tick();
        }
    }
};

// The level: a field with a marker seen through an orthographic camera moved to (120, 60) (or the
// same field moved instead, on the default camera), a HUD square, and a minimap that a draw
// handler fills each frame by drawing a marker and a node of the world into a render texture.
constexpr const char* kLevel = R"(
function level(fill, marker, onScreen)
    local size = mc.Director:getInstance():getWinSize()
    local w, h = size.width, size.height
    local lookX, lookY = 120 + w / 2, 60 + h / 2
    local s = mc.Scene:create()
    local world = mc.Node:create()
    local field = mc.LayerColor:create(fill, 3 * w, 3 * h)
    field:setPosition(lookX - 1.5 * w, lookY - 1.5 * h)
    world:addChild(field)
    local square = mc.LayerColor:create(marker, 40, 40)
    square:setPosition(lookX - w / 2 + 20, lookY - h / 2 + 20)
    world:addChild(square)
    s:addChild(world)
    local rt = mc.RenderTexture:create(64, 64)
    local copy = mc.LayerColor:create(marker, 32, 32)
    copy:retain()
    -- A world node off the window, drawn again into the minimap while its pass draws.
    local far = mc.LayerColor:create(marker, 16, 16)
    far:setPosition(40, 8)
    world:addChild(far)
    local handler = mc.GLNode:create()
    handler:registerScriptDrawHandler(function()
        rt:beginWithClear(0, 0, 0, 1)
        copy:visit()
        far:visit()
        rt:endToLua()
    end)
    world:addChild(handler)
    s:registerScriptHandler(function(event) if event == 'cleanup' then copy:release() end end)
    if onScreen then
        world:setPosition(-120, -60)
    else
        local camera = mc.Camera:createOrthographic(w, h, -1024, 1024)
        camera:setPosition3D({x = 120, y = 60, z = 0})
        camera:setCameraFlag(2)
        s:addChild(camera)
        world:setCameraMask(2, true)
    end
    local hud = mc.LayerColor:create({r = 255, g = 255, b = 0, a = 255}, 30, 30)
    hud:setPosition(w - 40, h - 40)
    s:addChild(hud)
    rt:setPosition(w - 40, 40)
    s:addChild(rt)
    return s
end
)";

// Scenes filling the window with one colour whose handlers note each call in `events` (counted by
// `count`), and that move on to `menu` at the call `moveOn` names, through a fade when
// `useTransition` is set.
constexpr const char* kTracedScenes = R"(
events = {}
function traced(name, r, g, b)
    local s = mc.Scene:create()
    local size = mc.Director:getInstance():getWinSize()
    s:addChild(mc.LayerColor:create({r = r, g = g, b = b, a = 255}, size.width, size.height))
    s:registerScriptHandler(function(event)
        events[#events + 1] = name .. ' ' .. event
        if moveOn and moveOn.scene == name and moveOn.event == event then
            moveOn = nil
            local director = mc.Director:getInstance()
            if useTransition then
                director:replaceScene(mc.TransitionFade:create(0.5, menu))
            else
                director:replaceScene(menu)
            end
        end
    end)
    -- Kept by the game until it is done with it.
    s:retain()
    return s
end
function count(call)
    local n = 0
    for _, e in ipairs(events) do if e == call then n = n + 1 end end
    return n
end
)";

// The flips are left out: at the host's 3D projection a camera's picture turns as a flat picture,
// in front of the HUD's depth, while a world on the default camera turns cut by the view's planes.
TEST_F(ScriptTransitionCameraTest, ALevelOnAGameCameraChangesAsTheScreenShowedIt)
{
    ASSERT_EQ(run(kLevel), "");
    const char* kinds[] = {
        "mc.TransitionSlideInL:create(1, b)", "mc.TransitionMoveInR:create(1, b)",
        "mc.TransitionFade:create(1, b)",
        "mc.TransitionShrinkGrow:create(1, b)", "mc.TransitionSplitCols:create(1, b)",
        "mc.TransitionCrossFade:create(1, b)", "mc.TransitionProgressRadialCCW:create(1, b)",
        "mc.TransitionTurnOffTiles:create(1, b)", "mc.TransitionFadeTR:create(1, b)",
        "mc.TransitionPageTurn:create(1, b, false)",
    };
    const int width = static_cast<int>(controller->getView()->getWidth());
    const int height = static_cast<int>(controller->getView()->getHeight());
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const auto play = [&](bool onScreen) {
            const std::string road = onScreen ? "true" : "false";
            std::vector<std::vector<uint8_t>> frames;
            EXPECT_EQ(run("mc.Director:getInstance():replaceScene(level({r = 255, g = 0, b = 0, a = 255}, "
                          "{r = 0, g = 0, b = 255, a = 255}, " + road + "))"),
                      "");
            hostFrames(2);
            frames.push_back(controller->getGLView()->readPixels());
            std::srand(7);
            EXPECT_EQ(run("local b = level({r = 0, g = 255, b = 0, a = 255}, {r = 255, g = 255, b = 255, a = 255}, " +
                          road + ") mc.Director:getInstance():replaceScene(" + kind + ")"),
                      "");
            for (int i = 0; i < 5; ++i) {
                hostFrames(9);
                frames.push_back(controller->getGLView()->readPixels());
            }
            // The transition's last second: the picture compared is the level's, once it is handed over.
            for (int i = 0; i < 30 && dynamic_cast<TransitionScene*>(Director::getInstance()->getRunningScene()); ++i)
                hostFrames(1);
            hostFrames(2);
            frames.push_back(controller->getGLView()->readPixels());
            return frames;
        };
        const std::vector<std::vector<uint8_t>> expected = play(true);
        const std::vector<std::vector<uint8_t>> seen = play(false);
        ASSERT_EQ(expected.size(), seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            std::string name = std::string("script-transition-camera/") + kind + "_" + std::to_string(i);
            for (char& c : name)
                if (c == ' ' || c == '(' || c == ')' || c == ',' || c == ':' || c == '.')
                    c = '_';
            EXPECT_TRUE(test::framesMatch(name, width, height, expected[i], seen[i], {8, 0.01})) << "frame " << i;
        }
    }
}

// What a script's handlers see of the running scene while a level gives way to a splash through
// a transition, from the scenes', the transition's, a scheduled update's and a coroutine's side;
// and an error raised in any one of them, which is reported while the change goes on to its end.
TEST_F(ScriptTransitionCameraTest, AScriptsHandlersSeeTheRunningSceneOfEachPhase)
{
    ASSERT_EQ(run(R"(
function __G__TRACKBACK__(message)
    reported[#reported + 1] = tostring(message)
    return message
end
function nameOf(scene)
    if scene == nil then return 'none' end
    if scene == level then return 'level' end
    if scene == splash then return 'splash' end
    if scene == fade then return 'fade' end
    return 'other'
end
function note(who, event)
    local director = mc.Director:getInstance()
    seen[#seen + 1] = who .. ' ' .. event .. '@' .. nameOf(director:getRunningScene())
    if failAt == who .. ' ' .. event then
        failAt = nil
        error('boom in ' .. who .. ' ' .. event)
    end
end
function watch(who, node)
    node:registerScriptHandler(function(event)
        note(who, event)
        -- A coroutine the handler resumes sees the same.
        local co = coroutine.create(function() note(who, event .. ' in a coroutine') end)
        local ok, err = coroutine.resume(co)
        if not ok then error(err) end
    end)
end
function start()
    updates = {}
    level = mc.Scene:create()
    splash = mc.Scene:create()
    watch('level', level)
    watch('splash', splash)
    level:retain()
    splash:retain()
    splash:scheduleUpdateWithPriorityLua(function()
        local running = nameOf(mc.Director:getInstance():getRunningScene())
        if updates[#updates] ~= running then updates[#updates + 1] = running end
    end, 0)
    mc.Director:getInstance():replaceScene(level)
end
function change()
    seen = {}
    fade = mc.TransitionFade:create(0.25, splash)
    fade:retain()
    watch('fade', fade)
    mc.Director:getInstance():replaceScene(fade)
end
function count(entry)
    local n = 0
    for _, e in ipairs(seen) do if e == entry then n = n + 1 end end
    return n
end
function finishCase()
    mc.Director:getInstance():replaceScene(mc.Scene:create())
end
)"),
              "");
    // Each handler with the running scene it sees; the order is the life cycle's.
    const std::vector<std::string> expected = {
        "level exitTransitionStart@fade", "splash enter@fade", "fade enter@fade",
        "fade enterTransitionFinish@fade", "fade exitTransitionStart@splash", "fade exit@splash",
        "level exit@splash", "splash enterTransitionFinish@splash", "fade cleanup@splash",
        "level cleanup@splash"};
    std::vector<std::string> failures = {""};
    failures.insert(failures.end(), expected.begin(), expected.end());
    for (const std::string& failure : failures) {
        const std::string failAt = failure.substr(0, failure.find('@'));
        SCOPED_TRACE(failAt.empty() ? "no error" : "an error in " + failAt);
        ASSERT_EQ(run("start() failAt = nil reported = {}"), "");
        hostFrames(2);
        if (!failAt.empty())
            ASSERT_EQ(run("failAt = '" + failAt + "'"), "");
        ASSERT_EQ(run("change()"), "");
        hostFrames(40);
        EXPECT_EQ(eval("failAt"), "nil") << "the handler ran";
        // The game's error handler hears of it.
        EXPECT_EQ(eval("#reported == 1 and reported[1]:find('boom in " + failAt + "', 1, true) ~= nil"),
                  failAt.empty() ? "false" : "true");
        EXPECT_EQ(eval("mc.Director:getInstance():getRunningScene() == splash"), "true");
        EXPECT_EQ(eval("splash:isRunning()"), "true");
        EXPECT_EQ(eval("table.concat(updates, ' ')"), "fade splash") << "the splash's update from its entry on";
        for (const std::string& entry : expected) {
            SCOPED_TRACE(entry);
            const std::string event = entry.substr(0, entry.find('@'));
            const std::string at = entry.substr(entry.find('@'));
            EXPECT_EQ(eval("count('" + entry + "')"), "1");
            // An error in the handler leaves the coroutine it would have resumed unstarted.
            EXPECT_EQ(eval("count('" + event + " in a coroutine" + at + "')"), event == failAt ? "0" : "1");
        }
        EXPECT_EQ(eval("#seen"), failAt.empty() ? "20" : "19");
        ASSERT_EQ(run("finishCase() level:release() splash:release() fade:release()"), "");
        hostFrames(2);
    }
    ASSERT_EQ(run("function __G__TRACKBACK__(message) return message end"), "");
}

} // namespace

// A splash scene that moves on to the menu as soon as its own transition has finished, from its
// node event handler, as games write it; or a level that picks the next scene in its exit
// handler. The scene asked for is entered and shown, and every scene is entered and left once.
TEST_F(ScriptTransitionCameraTest, AScriptAskingForASceneFromTheHandOversHandlersShowsIt)
{
    ASSERT_EQ(run(kTracedScenes), "");
    struct Case {
        const char* name;
        const char* scene;
        const char* event;
        bool transition;
        // How the splash replaces the level, and its enter, exit and cleanup counts.
        const char* toSplash{"mc.TransitionSlideInL:create(0.5, splash)"};
        const char* splashCalls{"111"};
    };
    const Case cases[] = {
        {"the splash's enter finished, through a fade", "splash", "enterTransitionFinish", true},
        {"the splash's enter finished, plainly", "splash", "enterTransitionFinish", false},
        {"the level's exit, through a fade", "level", "exit", true},
        {"the level's exit, plainly", "level", "exit", false},
        // The menu's transition takes the splash's place: the level it shows going is not
        // entered, left or cleaned up again.
        {"the level's exit as the splash replaces it plainly, through a fade", "level", "exit", true, "splash", "001"},
        {"the level's cleanup as the splash replaces it plainly, through a fade", "level", "cleanup", true, "splash",
         "001"},
    };
    const int width = static_cast<int>(controller->getView()->getWidth());
    const int height = static_cast<int>(controller->getView()->getHeight());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(std::string("events = {} level = traced('level', 255, 0, 0) splash = traced('splash', 0, 255, 0) "
                                  "menu = traced('menu', 0, 0, 255) moveOn = {scene = '")
                      + c.scene + "', event = '" + c.event + "'} useTransition = " + (c.transition ? "true" : "false")
                      + " mc.Director:getInstance():replaceScene(level)"),
                  "");
        hostFrames(2);
        ASSERT_EQ(run(std::string("mc.Director:getInstance():replaceScene(") + c.toSplash + ")"), "");
        hostFrames(120);
        EXPECT_EQ(eval("mc.Director:getInstance():getRunningScene() == menu"), "true");
        EXPECT_EQ(eval("menu:isRunning()"), "true");
        EXPECT_EQ(eval("count('menu enter') .. count('menu enterTransitionFinish') .. count('menu exit')"), "110");
        EXPECT_EQ(eval("count('splash enter') .. count('splash exit') .. count('splash cleanup')"), c.splashCalls);
        EXPECT_EQ(eval("count('level enter') .. count('level exit') .. count('level cleanup')"), "111");
        const std::vector<uint8_t> picture = controller->getGLView()->readPixels();
        const size_t centre = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
        ASSERT_GT(picture.size(), centre + 2);
        EXPECT_EQ(std::vector<int>(picture.begin() + centre, picture.begin() + centre + 3), (std::vector<int>{0, 0, 255}))
            << "the menu is shown";
        ASSERT_EQ(run("mc.Director:getInstance():replaceScene(mc.Scene:create()) level:release() splash:release() "
                      "menu:release()"),
                  "");
        hostFrames(2);
    }
}

// The beginner's game-over check, `if dead then director:replaceScene(mc.TransitionFade:create(1,
// over)) end`, in the level's update, in a game-wide update that goes on asking, or in a coroutine
// the game resumes each frame: the game-over scene shows within about a second of the first ask,
// entered once, and the level is left and cleaned up once.
TEST_F(ScriptTransitionCameraTest, AGameOverAskedOnEveryFrameShowsWithinOneTransition)
{
    ASSERT_EQ(run(kTracedScenes), "");
    ASSERT_EQ(run(R"(
function ask()
    director:replaceScene(mc.TransitionFade:create(1, over))
    asks = asks + 1
end
)"),
              "");
    const char* roads[] = {
        // The level's own update.
        "level:scheduleUpdateWithPriorityLua(function() if dead then ask() end end, 0)",
        // A game-wide update, asking until the game-over scene runs.
        "timer = director:getScheduler():scheduleScriptFunc(function() "
        "if dead and director:getRunningScene() ~= over then ask() end end, 0, false)",
        // A coroutine resumed each frame.
        "local co = coroutine.create(function() while true do if dead then ask() end coroutine.yield() end end) "
        "timer = director:getScheduler():scheduleScriptFunc(function() "
        "if director:getRunningScene() ~= over then coroutine.resume(co) end end, 0, false)",
    };
    for (const char* road : roads) {
        SCOPED_TRACE(road);
        ASSERT_EQ(run(std::string("events = {} asks = 0 dead = false timer = nil director = mc.Director:getInstance() "
                                  "level = traced('level', 255, 0, 0) over = traced('over', 0, 0, 255) ")
                      + road + " director:replaceScene(level)"),
                  "");
        hostFrames(2);
        ASSERT_EQ(run("dead = true"), "");
        int frames = 0;
        while (frames < 70 && eval("director:getRunningScene() == over") != "true") {
            hostFrames(1);
            ++frames;
        }
        hostFrames(1);
        EXPECT_EQ(eval("director:getRunningScene() == over"), "true") << "after " << frames << " frames";
        EXPECT_LE(frames, 66);
        EXPECT_EQ(eval("count('over enter') .. count('over enterTransitionFinish') .. count('over exit')"), "110");
        EXPECT_EQ(eval("count('level exit') .. count('level cleanup')"), "11");
        EXPECT_TRUE(Director::getInstance()->getEventDispatcher()->isEnabled());
        ASSERT_EQ(run("if timer then director:getScheduler():unscheduleScriptEntry(timer) end "
                      "director:replaceScene(mc.Scene:create()) level:release() over:release()"),
                  "");
        hostFrames(2);
    }
}

// The same check pushing the game-over scene (`director:pushScene(mc.TransitionFade:create(1,
// over))`), from the level's update, a game-wide update, a call action of the level's or a
// coroutine, each through another kind: the scene shows within about a second of the first ask, the
// transitions taken over leave the stack, a pop goes back to the level and a pop to the root to the
// title, each scene entered, left and cleaned up once.
TEST_F(ScriptTransitionCameraTest, AGameOverPushedOnEveryFrameShowsWithinOneTransitionAndPopsBack)
{
    ASSERT_EQ(run(kTracedScenes), "");
    // Every kind from every road is the engine's test; here each road once, at the host's frames.
    const std::pair<const char*, const char*> roads[] = {
        {"level:scheduleUpdateWithPriorityLua(function() if dead then ask() end end, 0)", "Fade"},
        {"timer = director:getScheduler():scheduleScriptFunc(function() "
         "if dead and director:getRunningScene() ~= over then ask() end end, 0, false)",
         "CrossFade"},
        {"level:runAction(mc.RepeatForever:create(mc.Sequence:create(mc.DelayTime:create(1 / 60), "
         "mc.CallFunc:create(function() if dead then ask() end end))))",
         "TurnOffTiles"},
        {"local co = coroutine.create(function() while true do if dead then ask() end coroutine.yield() end end) "
         "timer = director:getScheduler():scheduleScriptFunc(function() "
         "if director:getRunningScene() ~= over then coroutine.resume(co) end end, 0, false)",
         "SlideInL"},
    };
    Director* director = Director::getInstance();
    for (const auto& [road, kind] : roads) {
        SCOPED_TRACE(std::string(kind) + " pushed by " + road);
        ASSERT_EQ(run(std::string("events = {} dead = false timer = nil director = mc.Director:getInstance() "
                                  "function ask() director:pushScene(mc.Transition")
                      + kind + ":create(1, over)) end "
                               "title = traced('title', 0, 255, 0) level = traced('level', 255, 0, 0) "
                               "over = traced('over', 0, 0, 255) director:replaceScene(title) "
                      + road),
                  "");
        hostFrames(1);
        ASSERT_EQ(run("director:pushScene(level)"), "");
        hostFrames(2);
        ASSERT_EQ(run("dead = true"), "");
        int frames = 0;
        ssize_t deepest = 0;
        while (frames < 70 && eval("director:getRunningScene() == over") != "true") {
            hostFrames(1);
            ++frames;
            deepest = std::max(deepest, director->getSceneStackSize());
        }
        ASSERT_EQ(run("dead = false if timer then director:getScheduler():unscheduleScriptEntry(timer) end"), "");
        hostFrames(1);
        EXPECT_EQ(eval("director:getRunningScene() == over"), "true") << "after " << frames << " frames";
        EXPECT_LE(frames, 66);
        EXPECT_LE(deepest, 4) << "the title, the level and two transitions";
        EXPECT_EQ(director->getSceneStackSize(), 3);
        EXPECT_EQ(eval("count('over enter') .. count('over enterTransitionFinish') .. count('over exit')"), "110");
        EXPECT_EQ(eval("count('level enter') .. count('level exit') .. count('level cleanup')"), "110");
        EXPECT_TRUE(director->getEventDispatcher()->isEnabled());

        ASSERT_EQ(run("director:popScene()"), "");
        hostFrames(1);
        EXPECT_EQ(eval("director:getRunningScene() == level"), "true");
        EXPECT_EQ(eval("count('level enter') .. count('over exit') .. count('over cleanup')"), "211");
        ASSERT_EQ(run("director:popToRootScene()"), "");
        hostFrames(1);
        EXPECT_EQ(eval("director:getRunningScene() == title"), "true");
        EXPECT_EQ(eval("count('title enter') .. count('level exit') .. count('level cleanup')"), "221");
        EXPECT_EQ(director->getSceneStackSize(), 1);
        ASSERT_EQ(run("director:replaceScene(mc.Scene:create()) title:release() level:release() over:release()"),
                  "");
        hostFrames(2);
    }
}


// A game-over check in a game-wide scheduler function that makes its scene at each ask and goes
// on asking, with the collector stopped (the boxes of every transition asked stay): a scene asked
// for shows within about a second of the first ask, and the heap the asks hold stays bounded.
TEST_F(ScriptTransitionCameraTest, AGameOverMadeAtEachAskShowsAndKeepsTheMemoryBounded)
{
    const auto heapBytes = [] {
#ifdef MICA_TEST_ASAN
        return test::allocatedBytes();
#else
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#endif
    };
    // The engine's test covers every road and kind; here the script's boxes, at the host's size.
    const std::pair<const char*, const char*> roads[] = {
        {"director:replaceScene(mc.TransitionFade:create(1, over))", "replacing through a fade"},
    };
    for (const auto& [ask, name] : roads) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run(std::string(R"(
director = mc.Director:getInstance()
dead = false shown = 0 asks = 0
local size = director:getWinSize()
timer = director:getScheduler():scheduleScriptFunc(function()
    if not dead then return end
    local over = mc.Scene:create()
    over:addChild(mc.LayerColor:create({r = 0, g = 0, b = 255, a = 255}, size.width, size.height))
    over:registerScriptHandler(function(event) if event == 'enterTransitionFinish' then shown = shown + 1 end end)
    asks = asks + 1
    )") + ask + R"(
end, 0, false)
director:replaceScene(mc.Scene:create())
collectgarbage('stop')
)"),
                  "");
        hostFrames(2);
        ASSERT_EQ(run("dead = true"), "");
        int firstShown = -1;
        std::size_t bytesAtStart = 0;
        std::size_t bytesMost = 0;
        for (int frame = 1; frame <= 75; ++frame) {
            hostFrames(1);
            if (firstShown < 0 && eval("shown") != "0")
                firstShown = frame;
            if (frame == 10)
                bytesAtStart = heapBytes();
            if (frame > 10)
                bytesMost = std::max(bytesMost, heapBytes());
        }
        const std::string asks = eval("asks");
        ASSERT_EQ(run("director:getScheduler():unscheduleScriptEntry(timer) collectgarbage('restart') "
                      "director:popToRootScene() director:replaceScene(mc.Scene:create())"),
                  "");
        hostFrames(2);
        EXPECT_GT(firstShown, 0) << "no game-over scene shown in 75 frames, " << asks << " asks";
        EXPECT_LE(firstShown, 66);
        EXPECT_LT(bytesMost - std::min(bytesMost, bytesAtStart), std::size_t{64} << 20) << "heap bytes the asks kept";
        ASSERT_EQ(run("collectgarbage('collect')"), "");
        hostFrames(1);
    }
}

} // namespace mica
