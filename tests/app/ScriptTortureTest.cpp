#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

#include "core/files/FileUtils.h"
#include "core/frame/Director.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Scene.h"
#include "scene/Transition.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "ScriptedGameTest.h"
#include "support/HeapPeak.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

/// The most heap one call, or one frame, may take at its peak above what it started with, and
/// the most time: more and a script could freeze or exhaust the game.
constexpr long long kMaxCallBytes = 256LL << 20;
constexpr double kMaxCallSeconds = 2.0;

/// The heap peak of a call or a frame (test::HeapPeak: every allocation in sanitised builds, what
/// is still held at the end in others). torture.lua calls `torture.meterBegin()` before each call
/// and `torture.meterEnd(name)` after.
class CallPeakMeter {
public:
    static void install(lua_State* L)
    {
        lua_getglobal(L, "torture");
        lua_pushcfunction(L, &beginFromLua);
        lua_setfield(L, -2, "meterBegin");
        lua_pushcfunction(L, &finishFromLua);
        lua_setfield(L, -2, "meterEnd");
        lua_pop(L, 1);
        overruns().clear();
    }
    /// "name: cost" of each call or frame that went past a budget.
    static std::vector<std::string>& overruns()
    {
        static std::vector<std::string> calls;
        return calls;
    }

    static void begin() { meter().emplace(); }
    /// Records the name when the heap peak since `begin` went past the budget.
    static void finish(const std::string& name)
    {
        if (!meter())
            return;
        const auto peak = static_cast<long long>(meter()->bytes());
        meter().reset();
        if (peak > kMaxCallBytes)
            overruns().push_back(name + ": " + std::to_string(peak >> 20) + " MiB");
    }

private:
    static std::optional<test::HeapPeak>& meter()
    {
        static std::optional<test::HeapPeak> current;
        return current;
    }
    static int beginFromLua(lua_State*)
    {
        begin();
        return 0;
    }
    static int finishFromLua(lua_State* L)
    {
        finish(luaL_optstring(L, 1, "?"));
        return 0;
    }
};

/// The main thread's processor time in user mode: what a frozen frame costs, however busy the machine is.
class CallClock {
public:
    CallClock() : m_start(now()) {}
    /// Records the name when the time since construction went past the budget.
    void finish(const std::string& name) const
    {
        // User time only: the kernel's share (page faults, returning memory) swells with the
        // machine's load, and what it pays for is capped by the heap peak already.
        const Times end = now();
        const double seconds = end.user - m_start.user;
        if (seconds > kMaxCallSeconds)
            CallPeakMeter::overruns().push_back(name + ": " + std::to_string(seconds) + " s (and " +
                                                std::to_string(end.system - m_start.system) + " s in the kernel)");
    }

private:
    struct Times {
        double user;
        double system;
    };
    static Times now()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
        return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
    }
    Times m_start;
};

/// The game shell driving torture.lua: each planned call timed against the budget.
class ScriptTortureTest : public test::ScriptedGameTest {
protected:
    /// Makes planned call i of torture.lua; its name and arguments, timed against the budget.
    std::string step(int i)
    {
        lua_getglobal(L, "torture");
        lua_getfield(L, -1, "step");
        lua_pushinteger(L, i);
        const CallClock clock;
        std::string name;
        if (lua_pcall(L, 1, 1, 0))
            name = "error: " + text(-1, "(error)");
        else
            name = text(-1, "?");
        clock.finish(name);
        lua_settop(L, 0);
        return name;
    }
};

// A game that made a view of its own the Director's, then ended the host's: the controller's end
// still ends the Director, before the context that view draws with goes.
TEST_F(ScriptTortureTest, TheEndPurgesADirectorDrawingWithAViewTheScriptMade)
{
    ASSERT_EQ(run(R"(local d = mc.Director:getInstance()
        local first = d:getOpenGLView()
        d:setOpenGLView(mc.GLViewImpl:create('second'))
        first['end'](first))"),
              "");
    frames(2);
    controller.reset();
    EXPECT_EQ(Director::getInstanceIfAlive(), nullptr);
}

// Scripts that crashed the engine or made it read freed memory. Each runs, then frames pass;
// "check" (when given) is a Lua expression that must come out "true".
TEST_F(ScriptTortureTest, ScriptsThatOnceBrokeTheEngine)
{
    struct Case {
        const char* name;
        const char* code;
        const char* check;
    };
    const Case cases[] = {
        {"a transition made before the scene it replaces runs",
         R"(local d = mc.Director:getInstance()
            local a = mc.Scene:create()
            a:scheduleUpdateWithPriorityLua(function() updates = (updates or 0) + 1 end, 0)
            d:replaceScene(a)
            transition = mc.TransitionMoveInL:create(0.05, mc.Scene:create())
            transition:retain()
            replaced = a)",
         nullptr},
        {"... and the transition then replaces it",
         R"(updates = 0
            mc.Director:getInstance():replaceScene(transition)
            transition:release())",
         "lbind.isnull(replaced) or not replaced:isRunning()"},
        {"a sprite drawn into a render texture on a zero-delta frame",
         R"(mc.Director:getInstance():setNextDeltaTimeZero(true)
            local rt = mc.RenderTexture:create(32, 32)
            rt:retain()
            rt:begin()
            local s = mc.Sprite:create()
            s:setTextureRect({x = 0, y = 0, width = 8, height = 8})
            s:visit()
            rt:endToLua()
            target = rt)",
         "target:getSprite() ~= nil and target:release() == nil"},
        {"an atlas index outside the batch",
         R"(local batch = mc.SpriteBatchNode:createWithTexture(mc.Texture2D:new(), 4)
            mc.Director:getInstance():getRunningScene():addChild(batch)
            local s = mc.Sprite:create()
            batch:addChild(s)
            s:setAtlasIndex(100000)
            s:setAtlasIndex(-7)
            s:setPosition(3, 3)
            atlasIndex = s:getAtlasIndex()
            loose = mc.Sprite:create()
            loose:setBatchNode(batch)
            loose:setPosition(1, 1)
            loose:updateTransform())",
         "atlasIndex == 0"},
        {"a sprite with a plain node child added to a batch",
         R"(local batch = mc.SpriteBatchNode:createWithTexture(mc.Texture2D:new(), 4)
            mc.Director:getInstance():getRunningScene():addChild(batch)
            local s = mc.Sprite:create()
            s:addChild(mc.Node:create())
            batch:addChild(s)
            plainRefused = s:getParent() == nil
            local inBatch = mc.Sprite:create()
            batch:addChild(inBatch)
            inBatch:addChild(mc.Node:create())
            plainRefused = plainRefused and inBatch:getChildrenCount() == 0)",
         "plainRefused"},
        {"a sprite the tree refused is not drawn by the batch",
         R"(local batch = mc.SpriteBatchNode:createWithTexture(mc.Texture2D:new(), 4)
            mc.Director:getInstance():getRunningScene():addChild(batch)
            local other = mc.Node:create()
            local s = mc.Sprite:create()
            other:addChild(s)
            batch:addChild(s)
            batch:appendChild(s)
            batch:addSpriteWithoutQuad(s, 0, 0)
            local inBatch = mc.Sprite:create()
            batch:addChild(inBatch)
            inBatch:addChild(s)
            refusedCount = batch:getChildrenCount())",
         "refusedCount == 1"},
        {"a physics world asked for a hundred million substeps",
         R"(local scene = mc.Scene:createWithPhysics()
            mc.Director:getInstance():pushScene(scene)
            physicsScene = scene
            scene:getPhysicsWorld():setSubsteps(1e8))",
         "physicsScene:getPhysicsWorld():getSubsteps() == 1"},
        {"... and the scene it pushed leaves", "mc.Director:getInstance():popScene() physicsScene = nil", nullptr},
        {"a TrueType label outlined a million points wide",
         R"(outlined = mc.Label:createWithTTF({fontFilePath = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
                                               fontSize = 12}, 'outlined text')
            mc.Director:getInstance():getRunningScene():addChild(outlined)
            outlined:enableOutline({r = 255, g = 0, b = 0, a = 255}, 1e6)
            outlined:enableOutline({r = 255, g = 0, b = 0, a = 255}, 5000))",
         "outlined:getTTFConfig().outlineSize == 0"},
        {"script entries unscheduled by ids past the unsigned range",
         R"(local scheduler = mc.Director:getInstance():getScheduler()
            ticks = 0
            local id = scheduler:scheduleScriptFunc(function() ticks = ticks + 1 end, 0, false)
            for _, bad in ipairs({2 ^ 32 + id, 2 ^ 53, 1e300, 0 / 0, -1}) do scheduler:unscheduleScriptEntry(bad) end
            tickingEntry = id)",
         "ticks > 0 and mc.Director:getInstance():getScheduler():unscheduleScriptEntry(tickingEntry) == nil"},
        {"a texture drawn from text with a stroke of 1e30",
         R"(local texture = mc.Texture2D:new()
            strokedText = texture:initWithString("a", {fontName = "", fontSize = 12, strokeEnabled = true,
                                                        strokeSize = 1e30}))",
         "strokedText == false"},
        {"system-font text sized at and past the float-exact end of the int range, on every path",
         R"(local scene = mc.Director:getInstance():getRunningScene()
            hugeText = {}
            for _, size in ipairs({2147483584, 2147483647, 2 ^ 31, 1e30, math.huge}) do
                local label = mc.Label:createWithSystemFont("big", "", size)
                local resized = mc.Label:createWithSystemFont("big", "", 12)
                resized:setSystemFontSize(size)
                local text = mcui.Text:create("big", "", size)
                local ttf = mc.LabelTTF:create("big", "", size)
                local button = mcui.Button:create()
                button:setTitleText("big")
                button:setTitleFontSize(size)
                local box = mcui.EditBox:create({width = 40, height = 20}, "")
                box:setText("big")
                box:setPlaceHolder("big")
                box:setFontSize(size)
                box:setPlaceholderFontSize(size)
                box:setFont("", size)
                for _, n in ipairs({label, resized, text, ttf, button, box}) do
                    if n then
                        scene:addChild(n)
                        n:getContentSize()
                        hugeText[#hugeText + 1] = n
                    end
                end
            end)",
         "#hugeText > 0"},
        {"... and the labels are drawn, then sized back to something drawable",
         R"(for _, n in ipairs(hugeText) do n:removeFromParent() end
            sane = mc.Label:createWithSystemFont("big", "", 2147483584)
            sane:setSystemFontSize(12)
            mc.Director:getInstance():getRunningScene():addChild(sane))",
         "sane:getContentSize().width > 0"},
        {"a scissor box and a frame interval of no finite size",
         R"(local d = mc.Director:getInstance()
            d:getOpenGLView():setScissorInPoints(-math.huge, 0 / 0, math.huge, -math.huge)
            d:getOpenGLView():setViewPortInPoints(1e30, -1e30, 1e30, 0 / 0)
            d:setAnimationInterval(-1e300)
            d:setAnimationInterval(0 / 0)
            d:setAnimationInterval(1 / 60))",
         nullptr},
        {"a grid made while the content scale factor is infinite",
         R"(local d = mc.Director:getInstance()
            d:setContentScaleFactor(-math.huge)
            gridUnderBadScale = mc.Grid3D:create({width = 2, height = 2})
            d:setContentScaleFactor(1))",
         nullptr},
        {"a character map cell as wide as the int range",
         R"(local texture = mc.RenderTexture:create(8, 8):getSprite():getTexture()
            wideCells = mc.Label:createWithCharMap(texture, 2 ^ 31 - 1, 4, 48)
            if wideCells then
                wideCells:setString("12")
                mc.Director:getInstance():getRunningScene():addChild(wideCells)
            end)",
         nullptr},
        {"property-list data shorter than the length given",
         R"(readPastData = mc.FileUtils:getInstance():getValueMapFromData("<plist><dict/></plist>", 2 ^ 31 - 1)
            readNegative = mc.FileUtils:getInstance():getValueMapFromData("<plist><dict/></plist>", -1))",
         "next(readPastData) == nil and next(readNegative) == nil"},
        {"a physics material of negative restitution and friction",
         R"(local body = mc.PhysicsBody:createBox({width = 8, height = 8}, {density = 1, restitution = -1, friction = -1})
            body:getShapes()[1]:setRestitution(-1)
            body:getShapes()[1]:setFriction(-math.huge)
            local node = mc.Node:create()
            node:setPhysicsBody(body)
            mc.Director:getInstance():getRunningScene():addChild(node)
            negativeMaterial = body:getShapes()[1])",
         "negativeMaterial:getRestitution() >= 0 and negativeMaterial:getFriction() >= 0"},
        {"script handlers registered under kinds past the int range",
         R"(local mgr = ScriptHandlerMgr:getInstance()
            local node = mc.Node:create()
            for _, kind in ipairs({2 ^ 31, -2 ^ 40, 0 / 0, math.huge}) do
                mgr:registerScriptHandler(node, function() end, kind)
                mgr:unregisterScriptHandler(node, kind)
            end
            mgr:removeObjectAllHandlers(node))",
         nullptr},
        {"a motion streak fading for a million seconds",
         "streak = mc.MotionStreak:create(1e6, 1, 1, {r = 1, g = 1, b = 1}, '')", "streak == nil"},
        {"a grid of 50000 x 50000 cells",
         R"(local node = mc.NodeGrid:create()
            mc.Director:getInstance():getRunningScene():addChild(node)
            waves = mc.Waves3D:create(1, {width = 50000, height = 50000}, 1, 1)
            if waves then node:runAction(waves) end)",
         "waves == nil"},
        {"children enumerated by a very long name",
         R"(local parent = mc.Node:create()
            local child = mc.Node:create()
            child:setName(string.rep("a", 200000))
            parent:addChild(child)
            found = 0
            parent:enumerateChildren(string.rep("a", 200000), function() found = found + 1 end)
            parent:enumerateChildren("a*", function() found = found + 1 end)
            parent:enumerateChildren("//.*", function() found = found + 1 end))",
         "found == 0"},
        {"a motion streak stepped back in time and by no number",
         R"(local streak = mc.MotionStreak:create(1, 1, 4, {r = 1, g = 1, b = 1}, '')
            mc.Director:getInstance():getRunningScene():addChild(streak)
            streak:setPosition(5, 5)
            streak:update(0.1)
            streak:setPosition(50, 50)
            for _, step in ipairs({-1e300, -0.5, 0 / 0, 0.1}) do streak:update(step) end)",
         nullptr},
        {"shuffled tiles placed at an infinite time",
         R"(local node = mc.NodeGrid:create()
            node:setContentSize({width = 64, height = 64})
            mc.Director:getInstance():getRunningScene():addChild(node)
            shuffled = mc.ShuffleTiles:create(3600, {width = 4, height = 4}, 1)
            node:runAction(shuffled)
            shuffled:update(0.5))",
         "shuffled:update(math.huge) == nil and shuffled:update(-math.huge) == nil"},
        {"panels given no child (a creator that failed) and a widget that will be freed",
         R"(local scene = mc.Director:getInstance():getRunningScene()
            panels = {}
            for _, name in ipairs({"Layout", "ScrollView", "ListView", "PageView", "HBox", "VBox", "RelativeBox"}) do
                local panel = mcui[name]:create()
                scene:addChild(panel)
                panel:addChild(mc.Sprite:create("missing.png"))
                panel:addChild(nil, 1)
                panel:addChild(nil, 1, 2)
                panel:addChild(nil, 1, "name")
                panels[name] = panel
            end
            -- Nothing keeps it: the frames free it.
            freedWidget = mcui.Widget:create())",
         "lbind.isnull(freedWidget)"},
        {"... then given the freed widget, and a list given a widget another node holds",
         R"(for _, panel in pairs(panels) do
                -- Taken as nil in every argument list: nothing is added.
                panel:addChild(freedWidget)
                panel:addChild(freedWidget, 1)
                panel:addChild(freedWidget, 1, 2)
                panel:addChild(freedWidget, 1, "name")
            end
            local held = mcui.Widget:create()
            panels.Layout:addChild(held)
            panels.ListView:addChild(held)
            panels.ListView:insertCustomItem(held, 0)
            panels.ListView:pushBackCustomItem(held)
            emptyPanels = #panels.ListView:getItems() == 0
            for name, panel in pairs(panels) do
                emptyPanels = emptyPanels and panel:getChildrenCount() == (name == "Layout" and 1 or 0)
            end)",
         "emptyPanels"},
        {"widgets whose renderers a script took out of their protected children",
         R"(stripped = {}
            local scene = mc.Director:getInstance():getRunningScene()
            for _, name in ipairs({"Button", "CheckBox", "ImageView", "LoadingBar", "Slider", "Text", "TextAtlas",
                                   "ScrollView", "ListView", "Layout"}) do
                local w = mcui[name]:create()
                scene:addChild(w)
                if name == "Layout" then w:setBackGroundColorType(1) w:setBackGroundImage("a.png") end
                -- Each renderer leaves, with its own children (the slider's ball images).
                local r = w:getProtectedChildByTag(-1)
                while r do
                    if lbind.type(r) == "mc.Node" then r:removeAllChildren() end
                    w:removeProtectedChild(r)
                    r = w:getProtectedChildByTag(-1)
                end
                w:removeAllProtectedChildren()
                stripped[name] = w
            end)",
         nullptr},
        {"... and then load images and change state after the frames freed what was taken out",
         R"(local b = stripped.Button
            b:loadTextures("a.png", "b.png", "c.png") b:setScale9Enabled(true) b:setCapInsets({x = 1, y = 1, width = 1, height = 1})
            b:setTitleText("go") b:setContentSize({width = 30, height = 10}) b:setBright(false) b:setHighlighted(true)
            stripped.CheckBox:loadTextures("a.png", "b.png", "c.png", "d.png", "e.png") stripped.CheckBox:setSelected(true)
            stripped.CheckBox:setEnabled(false)
            stripped.ImageView:loadTexture("a.png") stripped.ImageView:setScale9Enabled(true)
            stripped.LoadingBar:loadTexture("a.png") stripped.LoadingBar:setPercent(50) stripped.LoadingBar:setScale9Enabled(true)
            stripped.Slider:loadBarTexture("a.png") stripped.Slider:loadSlidBallTextures("a.png", "b.png", "c.png")
            stripped.Slider:setPercent(40) stripped.Slider:setEnabled(false)
            stripped.Text:setString("text") stripped.Text:setFontSize(30)
            stripped.TextAtlas:setProperty("12", "a.png", 4, 4, "0") stripped.TextAtlas:setString("21")
            for _, name in ipairs({"ScrollView", "ListView"}) do
                local s = stripped[name]
                s:addChild(mcui.Button:create()) s:setInnerContainerSize({width = 400, height = 400}) s:jumpToBottom()
            end
            local l = stripped.Layout
            l:setBackGroundColor({r = 1, g = 2, b = 3}) l:setBackGroundImageColor({r = 1, g = 2, b = 3})
            l:setBackGroundImageScale9Enabled(true) l:setBackGroundColorType(2) l:removeBackGroundImage()
            l:setBackGroundImage("b.png")
            for _, w in pairs(stripped) do w:setContentSize({width = 20, height = 20}) end
            widgetsSurvived = true)",
         "widgetsSurvived"},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.code), "");
        frames(4);
        // A transition runs on the clock: it ends before the next case reads the running scene,
        // however fast the frames come.
        for (int i = 0; i < 1000 && dynamic_cast<TransitionScene*>(Director::getInstance()->getRunningScene()); ++i)
            frames(1);
        if (c.check) {
            EXPECT_EQ(eval(c.check), "true");
        }
    }
    ASSERT_EQ(run("updates = 0"), "");
    frames(3);
    EXPECT_EQ(eval("updates"), "0") << "the replaced scene's update ran after it left";

    // A menu emptied in the middle of a touch on one of its items.
    ASSERT_EQ(run(R"(local item = mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create())
                     item:setContentSize(4000, 4000)
                     item:setPosition(0, 0)
                     menuItem = item
                     menu = mc.Menu:create(item)
                     menu:setPosition(0, 0)
                     mc.Director:getInstance():getRunningScene():addChild(menu))"),
              "");
    frames(2);
    const Size bounds = controller->getView()->getBoundsSize();
    ASSERT_TRUE(Injection::touchesBegan({{1, bounds.width / 2, bounds.height / 2}}));
    ASSERT_EQ(eval("menuItem:isSelected()"), "true") << "the touch is on the item";
    ASSERT_EQ(run("menu:removeAllChildren() menuItem = nil"), "");
    frames(2);
    ASSERT_TRUE(Injection::touchesMoved({{1, bounds.width / 2 + 1, bounds.height / 2}}));
    ASSERT_TRUE(Injection::touchesEnded({{1, bounds.width / 2 + 1, bounds.height / 2}}));
    frames(2);
}

/// The sweep of the script API: every function of the binding tables, the functions bound by hand
/// (in class tables and in modules) and the classes bound wholly by hand, with hostile arguments;
/// what it calls is found by walking the globals, and each method a class overrides in C++ is
/// called on an object of that class.
/// The sample runs in every test run, split in parts that run as tests of their own;
/// MICA_TORTURE=full (scripts/fuzz) runs every argument pattern.
class ScriptTortureSweep : public ScriptTortureTest {
protected:
    static std::string mode()
    {
        const char* setting = std::getenv("MICA_TORTURE");
        return setting && std::string(setting) == "full" ? "full" : "sample";
    }

    /// Loads the driver and makes the objects; the number of classes (modules included).
    int setUpSweep()
    {
        if (run(std::string("torture = dofile('") + MICA_TESTS_SOURCE_DIR + "/app/torture/torture.lua')") != "")
            return 0;
        CallPeakMeter::install(L);
        const std::string scratch = (resources->path() / "torture").string();
        std::filesystem::create_directories(scratch);
        if (run(std::string("torture.res = '") + MICA_TESTS_SOURCE_DIR + "/../res/' torture.scratch = '" + scratch +
                "'") != "")
            return 0;
        const std::string setup = run(std::string("torture.setup(dofile('") + MICA_TORTURE_LIST + "'), '" + mode() + "')");
        EXPECT_EQ(setup, "");
        if (!setup.empty())
            return 0;
        frames(2);
        if (run("torture.makeDead()") != "")
            return 0;
        frames(2);
        return std::stoi(eval("torture.count()"));
    }

    /// Classes first..last of the share `part` of `parts`, shares of about as many calls.
    std::pair<int, int> share(int part, int parts)
    {
        std::istringstream firsts(eval("torture.split(" + std::to_string(parts) + ", '" + mode() + "')"));
        std::vector<int> bounds;
        for (int first = 0; firsts >> first;)
            bounds.push_back(first);
        if (static_cast<int>(bounds.size()) != parts + 1)
            return {1, 0};
        return {bounds[static_cast<size_t>(part)], bounds[static_cast<size_t>(part) + 1] - 1};
    }

    /// One frame, timed and metered against the budgets under the call's name.
    void meteredFrame(const std::string& name)
    {
        CallPeakMeter::begin();
        const CallClock clock;
        FrameDriver::getInstance()->tick();
        clock.finish(name);
        CallPeakMeter::finish(name);
    }

    void keepASceneRunning()
    {
        if (!Director::getInstance()->getRunningScene()) {
            run("mc.Director:getInstance():runWithScene(mc.Scene:create())");
            frames(2);
        }
    }

    /// Each call of the share, then three frames: what a call leaves behind (actions, callbacks,
    /// layouts) runs in them. A call or a frame past the time or heap budget is named in the failure.
    void sweep(int part, int parts)
    {
        test::LogCapture log;
        const int classes = setUpSweep();
        ASSERT_GT(classes, 100) << "the call list comes from the binding tables";
        const auto [firstClass, lastClass] = share(part, parts);
        ASSERT_LE(firstClass, lastClass) << "part " << part << " of " << parts;
        // Planning makes objects (fixtures of types with none alive): their first frames are not
        // the calls'.
        frames(2);
        constexpr int kClassesPerStep = 16;
        long calls = 0;
        for (int first = firstClass; first <= lastClass; first += kClassesPerStep) {
            const int last = std::min(first + kClassesPerStep - 1, lastClass);
            const std::string expression =
                "torture.plan(" + std::to_string(first) + ", " + std::to_string(last) + ", '" + mode() + "')";
            const std::string planned = eval(expression);
            ASSERT_EQ(planned.find("error"), std::string::npos) << expression << ": " << planned;
            const int count = std::stoi(planned);
            frames(2);
            for (int i = 1; i <= count; ++i) {
                const std::string name = step(i);
                ASSERT_EQ(name.find("error: "), std::string::npos) << name;
                for (int frame = 1; frame <= 3; ++frame)
                    meteredFrame(name + ", frame " + std::to_string(frame) + " after");
                keepASceneRunning();
            }
            calls += count;
        }
        EXPECT_GT(calls, 500);
        (void)classes;
        std::string overruns;
        for (const std::string& call : CallPeakMeter::overruns())
            overruns += "\n  " + call;
        EXPECT_TRUE(overruns.empty()) << "calls or frames that took more than " << (kMaxCallBytes >> 20) << " MiB or "
                                      << kMaxCallSeconds << " s:" << overruns;
        std::printf("script API torture (%s), classes %d to %d: %ld calls\n", mode().c_str(), firstClass, lastClass,
                    calls);
        ASSERT_EQ(run("torture.finish()"), "");
        frames(3);
    }

    /// Each function of one number of the share's classes: a hostile number, frames, then the
    /// value a fresh object reports, frames; the object must then read as fresh ones do.
    void lasting(int part, int parts)
    {
        test::LogCapture log;
        const int classes = setUpSweep();
        ASSERT_GT(classes, 100);
        const std::string planned = eval("torture.planLasting('" + mode() + "')");
        ASSERT_EQ(planned.find("error"), std::string::npos) << planned;
        const int count = std::stoi(planned);
        std::string differences;
        int checked = 0;
        for (int i = 1 + count * part / parts; i <= count * (part + 1) / parts; ++i) {
            const std::string index = std::to_string(i);
            if (eval("torture.lastingHit(" + index + ")") != "true")
                continue;
            frames(3);
            ASSERT_EQ(run("torture.lastingSane(" + index + ")"), "");
            frames(5);
            const std::string difference = eval("torture.lastingCompare(" + index + ")");
            if (!difference.empty())
                differences += "\n  " + difference;
            ++checked;
            keepASceneRunning();
        }
        EXPECT_GT(checked, 50);
        EXPECT_TRUE(differences.empty()) << "hostile numbers that left lasting state:" << differences;
        std::printf("script API torture (%s), lasting state: %d functions checked\n", mode().c_str(), checked);
        ASSERT_EQ(run("torture.finish()"), "");
        frames(3);
    }
};

// The classes bound wholly by hand and the global modules are in the sweep, and every class has a
// live object to be called on, but those that no script can hold outside a callback.
TEST_F(ScriptTortureSweep, ReachesTheWholeScriptApi)
{
    test::LogCapture log;
    ASSERT_GT(setUpSweep(), 100);
    for (const char* name : {"mc.XMLHttpRequest", "mc.WebSocket", "mc.GLNode", "mc.LabelTTF", "mc.LabelBMFont",
                             "mc.OBB", "mc.AABB", "mc.Ray", "mc.MCBProxy", "mcs.CustomGUIReader", "YvGameSDK",
                             "MCArray", "MCString", "MCPoint", "MCRect", "MCSize", "gl", "ScriptHandlerMgr",
                             "mc.utils", "mc.DrawPrimitives", "(globals)", "lbind"})
        EXPECT_EQ(eval(std::string("torture.covers('") + name + "')"), "true") << name;
    // Functions out of the classes' top level: global ones, nested modules', properties' accessors,
    // the runtime's entries, and bases' bindings of methods a class overrides (called on an object
    // of that class).
    const char* const reached[][2] = {
        {"(globals)", "mat4_getInversed"}, {"(globals)", "vec3_cross"}, {"(globals)", "kmGLPushMatrix"},
        {"lbind", "isnull"}, {"mc.DrawPrimitives", "drawPoly"}, {"mc.AABB", ".get._min"},
        {"mc.XMLHttpRequest", ".set.timeout"}, {"mcui.Layout", "addChild"}, {"mcui.ListView", "removeChild"},
        {"mc.TableView", "create"},
        // The runtime's entries in class metatables, reached as members are.
        {"MCPoint", ".call"}, {"MCPoint", ".collector"}, {"mc.AABB", ".collector"}, {"YvGameSDK", ".collector"},
        {"mc.CSLoader", ".collector"}, {"qz.YoumiAd", ".collector"}};
    for (const auto& [type, function] : reached)
        EXPECT_EQ(eval(std::string("torture.reaches('") + type + "', '" + function + "')"), "true")
            << type << " " << function;
    // These reach scripts only as the argument of a callback (events, contacts, the SDK's events)
    // or never as a type of their own (timers, the transitions' easing interface).
    EXPECT_EQ(eval("torture.withoutObject()"), "mc.EventAssetsManagerEx mc.PhysicsContact mc.PhysicsContactPostSolve "
                                               "mc.PhysicsContactPreSolve mc.Timer mc.TransitionEaseScene qz.YvSDKEvent");
    ASSERT_EQ(run("torture.finish()"), "");
    frames(3);
}

// The sweep in parts, each a test (and a process) of its own.
class ScriptTortureSweepA : public ScriptTortureSweep {};
class ScriptTortureSweepB : public ScriptTortureSweep {};
class ScriptTortureSweepC : public ScriptTortureSweep {};
class ScriptTortureSweepD : public ScriptTortureSweep {};
class ScriptTortureSweepE : public ScriptTortureSweep {};
class ScriptTortureSweepF : public ScriptTortureSweep {};
class ScriptTortureSweepG : public ScriptTortureSweep {};
class ScriptTortureSweepH : public ScriptTortureSweep {};
class ScriptTortureLasting : public ScriptTortureSweep {};

constexpr int kSweepParts = 8;
TEST_F(ScriptTortureSweepA, EveryFunctionSurvivesHostileArguments) { sweep(0, kSweepParts); }
TEST_F(ScriptTortureSweepB, EveryFunctionSurvivesHostileArguments) { sweep(1, kSweepParts); }
TEST_F(ScriptTortureSweepC, EveryFunctionSurvivesHostileArguments) { sweep(2, kSweepParts); }
TEST_F(ScriptTortureSweepD, EveryFunctionSurvivesHostileArguments) { sweep(3, kSweepParts); }
TEST_F(ScriptTortureSweepE, EveryFunctionSurvivesHostileArguments) { sweep(4, kSweepParts); }
TEST_F(ScriptTortureSweepF, EveryFunctionSurvivesHostileArguments) { sweep(5, kSweepParts); }
TEST_F(ScriptTortureSweepG, EveryFunctionSurvivesHostileArguments) { sweep(6, kSweepParts); }
TEST_F(ScriptTortureSweepH, EveryFunctionSurvivesHostileArguments) { sweep(7, kSweepParts); }
TEST_F(ScriptTortureLasting, HostileNumbersLeaveNoLastingState) { lasting(0, 1); }

} // namespace
} // namespace mica
