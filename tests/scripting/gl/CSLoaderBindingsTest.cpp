// The editor node loader as the scripts see it ("mc.CSLoader"): its settings, the singleton's box,
// and a ".csb" screen with a nested timeline loaded from Lua and drawn against a golden.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "editor-support/studio/layout/ScreenFiles.h"
#include "platform/linux/PngWriter.h"
#include "renderer/Renderer.h"
#include "scene/SpriteFrameCache.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

namespace mica::test {
namespace {

using studio::test::CsbWriter;
using studio::test::Item;
using studio::test::Screen;

// Runs Lua scripts against the node loader and checks what comes back: return values, error texts,
// node positions, event order and drawn pixels. SetUp adds the studio bindings to the fixture's
// Lua state; TearDown resets the loader singleton and the sprite frame cache, which outlive a
// single test. The two timeline tests share writeScreen(), which writes their files and leaves the
// paths in Lua globals, while the test that destroys the singleton during a load writes files of
// its own. Scripts pass objects from one run() to the next through globals.
class CSLoaderBindingsTest : public UIBindingsFixture {
protected:
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        register_studio_module(L);
        // A failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(folder.valid());
    }
    void TearDown() override
    {
        // Boxes the script has dropped are collected while the loader still exists. The base
        // TearDown has to come last, because run() needs the Lua state.
        run("collectgarbage()");
        CSLoader::destroyInstance();
        // Frames are cached by name: "red" and "green" would otherwise still be there for the next
        // test, whose sheet lies in another folder.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        UIBindingsFixture::TearDown();
    }

    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    /// A panel holding a sprite and a nested file whose looping timeline moves its red sprite.
    void writeScreen()
    {
        // RGBA row by row, 16 * 8 * 4 = 512 bytes: x 0 to 7 is red and x 8 to 15 green, so a wrong
        // frame rectangle shows as a wrong colour.
        std::vector<uint8_t> texels;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x)
                texels.insert(texels.end(), {uint8_t(x < 8 ? 255 : 0), uint8_t(x < 8 ? 0 : 255), 0, 255});
        }
        ASSERT_TRUE(PngWriter::writeRGBA(path("sheet.png"), 16, 8, texels));
        // One 8 by 8 frame starting at x: entry("green", 8) gives {{8,0},{8,8}}, the green half.
        // Source size equals frame size and the offset is zero, so with an anchor of 0.5 a
        // sprite's position is the centre of its picture.
        auto entry = [](const char* name, int x) {
            return std::string("<key>") + name + "</key><dict><key>frame</key><string>{{" + std::to_string(x) +
                   ",0},{8,8}}</string><key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
                   "<key>sourceSize</key><string>{8,8}</string></dict>";
        };
        studio::test::writeFile(path("sheet.plist"),
                                "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>" +
                                    entry("red", 0) + entry("green", 8) +
                                    "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                                    "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>");
        Screen nested;
        nested.root = {"Node", "sub-root"};
        // The 7 is the number by which the track and the events below refer to this sprite; the
        // three must stay equal.
        Item blink{"Sprite", "blink", 6, 7, {4, 4}, {0.5f, 0.5f}};
        blink.image = "red";
        nested.root.children.push_back(blink);
        nested.duration = 20;
        // x goes from 4 to 24 in 20 frames, so at frame 10 it is 4 + 20 * 10 / 20 = 14, the value
        // both timeline tests expect. y stays at 4.
        nested.tracks.push_back({7, {{0, {4, 4}}, {20, {24, 4}}}});
        nested.events.push_back({7, {{0, "start"}, {10, "half"}}});
        studio::test::writeFile(path("sub.csb"), CsbWriter().write(nested));

        Screen screen;
        // The outer screen lists the sheet; sub.csb uses "red" without listing one. A test that
        // loads sub.csb by itself therefore checks positions and events, not the picture.
        screen.sheets = {{path("sheet.plist"), "sheet.png"}};
        screen.root = {"Node", "root"};
        // The panel fills the 32 by 32 golden. The hero, centred on (8, 24), covers x 4 to 12 and
        // y 20 to 28; the nested sprite at frame 10, centred on (14, 4), covers x 10 to 18 and y 0
        // to 8, so neither hides the other.
        Item panel{"Layout", "panel", 1, 0, {0, 0}, {0, 0}, {32, 32}};
        panel.background = Color3B(0, 0, 96);
        Item hero{"Sprite", "hero", 2, 0, {8, 24}, {0.5f, 0.5f}};
        hero.image = "green";
        Item sub{"ProjectNode", "sub", 3, 0, {0, 0}};
        sub.file = path("sub.csb");
        // The tree is put together from the leaves up: an item's fields are filled in before it
        // goes into its parent's list.
        panel.children = {hero, sub};
        screen.root.children = {panel};
        studio::test::writeFile(path("screen.csb"), CsbWriter().write(screen));
        // Handing the paths over as globals avoids quoting them inside script text. lua_setglobal
        // pops the string, so the stack is left as it was.
        lua_pushstring(L, path("screen.csb").c_str());
        lua_setglobal(L, "screenPath");
        lua_pushstring(L, path("sub.csb").c_str());
        lua_setglobal(L, "subPath");
    }

    // Built before SetUp() and destroyed after TearDown(), so the files are there for as long as a
    // test may read them.
    TempDir folder{"mica-csloader-bindings"};
};

TEST_F(CSLoaderBindingsTest, LoaderSettingsAndSingleton)
{
    // The cases build on each other in the order written: "own" has no JSON loaders until the
    // "after init" case calls init(), and purge() must not take them away again. "own" is separate
    // from the singleton, whose "kept/" is set later. select("#", ...) tells no result at all (0)
    // from a single nil (1).
    expectCases(R"(
        local own = mc.CSLoader:new()
        cases = {
            {"a new loader's settings", function() return tostring(own:isRecordJsonPath()) .. "[" .. own:getJsonPath() .. "]" end,
                "true[]"},
            {"nil path is empty", function() own:setJsonPath("x/") own:setJsonPath(nil) return "[" .. own:getJsonPath() .. "]" end,
                "[]"},
            {"nil flag is false", function() own:setRecordJsonPath(nil) return own:isRecordJsonPath() end, false},
            {"a new loader knows no JSON loaders until init", function()
                return tostring(own:loadNodeWithContent('{"nodeTree": {"classname": "Node", "options": {}}}')) end, "nil"},
            {"after init", function() own:init() own:purge()
                return lbind.type(own:loadNodeWithContent('{"nodeTree": {"classname": "Node", "options": {}}}')) end, "mc.Node"},
            {"a JSON widget root keeps its own type", function()
                return lbind.type(own:loadNodeWithContent('{"nodeTree": {"classname": "Panel", "options": {"classname": "Panel"}}}')) end,
                "mcui.Layout"},
            {"unknown suffix", function() return mc.CSLoader:createNode("screen.txt") end, nil},
            {"missing file", function() return mc.CSLoader:createNode("none.csb") end, nil},
            {"timeline of an unknown suffix", function() return mc.CSLoader:createTimeline("screen.txt") end, nil},
            {"timeline of a name that is not a string: nothing, no error", function()
                return select("#", mc.CSLoader:createTimeline({})) end, 0},
            {"one singleton box", function() return mc.CSLoader:getInstance() == mc.CSLoader:getInstance() end, true},
            {"the singleton outlives its box", function()
                mc.CSLoader:getInstance():setJsonPath("kept/") collectgarbage()
                return mc.CSLoader:getInstance():getJsonPath() end, "kept/"},
            {"no handler", function() return mc.CSLoader:getInstance():bindCallback("onOk", "Click", mcui.Button:create(), nil) end,
                false},
            {"wrong count", function() mc.CSLoader:createNode() end,
                error = "mc.CSLoader:createNode has wrong number of arguments: 0, was expecting 1\n "},
        }
    )");

    // Destroying the singleton, from Lua or from the engine, disarms the box scripts still hold.
    run("held = mc.CSLoader:getInstance()");
    run("mc.CSLoader:destroyInstance()");
    // The pattern cuts the chunk name and line off the message, and the outer parentheses drop
    // gsub's second result, the count. Were the box still armed, the text would be the loader's
    // path instead of the error, and the comparison would fail.
    const std::string callThroughHeld =
        "local ok, e = pcall(function() return held:getJsonPath() end) "
        "return (string.gsub(tostring(e), '^%[string \".-\"%]:%d+: ', ''))";
    EXPECT_EQ(eval(callThroughHeld),
              "invalid 'self' in function 'lua_mica_csloader_CSLoader_getJsonPath'");
    // getInstance() makes a new singleton after the first destroy, so the same check can be
    // repeated with the engine doing the destroying.
    run("held = mc.CSLoader:getInstance() held:setJsonPath('a/')");
    CSLoader::destroyInstance();
    EXPECT_EQ(eval(callThroughHeld),
              "invalid 'self' in function 'lua_mica_csloader_CSLoader_getJsonPath'");
    // "a/" was set on the destroyed loader; an empty path proves that this is another one.
    EXPECT_EQ(eval("return '[' .. mc.CSLoader:getInstance():getJsonPath() .. ']'"), "[]") << "a new singleton";
}

// A script that destroys the singleton from inside one of its loads (while a script widget is made
// or given its properties): the load ends on the loader it began with, the script's old box is
// disarmed at once.
TEST_F(CSLoaderBindingsTest, SingletonDestroyedFromInsideItsLoad)
{
    // The plain Node after the script's widget is there to show that the load went on after the
    // singleton was destroyed: both must arrive for a count of 2.
    const std::string jsonTree = R"({"nodeTree": {"classname": "Node", "options": {}, "children": [
        {"classname": "Widget", "options": {"classname": "CLASS"}}, {"classname": "Node", "options": {}}]}})";
    for (const char* name : {"GoneInCreate", "GoneInProps"}) {
        std::string text = jsonTree;
        // The search is case-sensitive, so it skips "classname" and finds the placeholder, whose
        // length is the 5.
        text.replace(text.find("CLASS"), 5, name);
        studio::test::writeFile(path(std::string(name) + ".json"), text);
    }
    // A node whose reader's name is the script's class, then widgets that look up their callbacks.
    Screen screen;
    screen.root = {"Node", "root"};
    Item custom{"Node", "custom"};
    // The script below registers "GoneReader", this class name with "Reader" added; the two must
    // be changed together.
    custom.customClass = "Gone";
    Item button{"Button", "button"};
    button.callbackType = "Click";
    button.callbackName = "onOk";
    // Three entries are written, yet the case expects "2 true": one of them leaves no child under
    // the root.
    screen.root.children = {custom, button, button};
    studio::test::writeFile(path("Gone.csb"), CsbWriter().write(screen));
    lua_pushstring(L, folder.path().string().c_str());
    lua_setglobal(L, "folder");

    // load() takes its box before createNode(), so "held" belongs to the loader that starts the
    // load. Being a local, it survives the collectgarbage() in destroy(), and a failing pcall
    // shows it was disarmed, not collected. Each load destroys the singleton, so the next one
    // begins with a new loader.
    expectCases(R"(
        local function destroy() mc.CSLoader:destroyInstance() collectgarbage() end
        local function widget() return mcui.Widget:create() end
        mcs.CustomGUIReader:create("GoneInCreate", function() destroy() return widget() end, function() end)
        mcs.CustomGUIReader:create("GoneInProps", widget, destroy)
        mcs.CustomGUIReader:create("GoneReader", function() destroy() return widget() end, function() end)
        local function load(file)
            local held = mc.CSLoader:getInstance()
            local root = mc.CSLoader:createNode(folder .. "/" .. file)
            local disarmed = not pcall(function() return held:getJsonPath() end)
            return tostring(root and root:getChildrenCount()) .. " " .. tostring(disarmed)
        end
        cases = {
            {"a JSON widget's creation", function() return load("GoneInCreate.json") end, "2 true"},
            {"a JSON widget's properties", function() return load("GoneInProps.json") end, "2 true"},
            {"a binary node's reader", function() return load("Gone.csb") end, "2 true"},
            {"a new singleton after", function() return mc.CSLoader:getInstance():isRecordJsonPath() end, true},
        }
    )");
}

TEST_F(CSLoaderBindingsTest, ScreenWithANestedTimelineFromLua)
{
    writeScreen();
    // No timeline is started by the script: the sprite's movement has to come from loading the
    // nested file. The names are globals because later chunks and global<Node>() look them up.
    run(R"(
        root = mc.CSLoader:createNode(screenPath)
        scene:addChild(root)
        panel = root:getChildByName("panel")
        sub = panel:getChildByName("sub")
        blink = sub:getChildByName("blink")
    )");
    EXPECT_EQ(eval("return lbind.type(root) .. ' ' .. lbind.type(panel) .. ' ' .. lbind.type(blink)"),
              "mc.Node mcui.Layout mc.Sprite");
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(eval("return math.floor(blink:getPositionX() + 0.5)"), "14") << "half way along the nested timeline";

    Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    Mat4 projection;
    // One unit is one pixel, so the positions written by writeScreen() are pixel positions in the
    // golden.
    Mat4::createOrthographicOffCenter(0, 32, 0, 32, -1024, 1024, &projection);
    auto* root = global<Node>("root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(renderedFrameMatchesGolden("scripting/gl/goldens/lua_csloader_screen.png", 32, 32, 1, [&] {
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, 32, 32);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The root is visited alone with an identity parent; the dirty flag has its transforms
        // worked out anew instead of reusing those from the scene's frames.
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }));
    // A single nil is enough: Lua fills the remaining names of the assignment with nil too.
    run("root:removeFromParent() root, panel, sub, blink = nil collectgarbage()");
}

// The loader's timeline of a file, run from Lua on the file's own nodes: the sprite moves and the
// event frames reach a Lua handler in order, lap after lap.
TEST_F(CSLoaderBindingsTest, FileTimelineWithFrameEventsFromLua)
{
    writeScreen();
    // The handler is set before playback starts at frame 0, otherwise "start@0" of the first lap
    // could be missed. The true asks for looping, which the second lap depends on.
    run(R"(
        events = {}
        node = mc.CSLoader:createNode(subPath)
        scene:addChild(node)
        blink = node:getChildByName("blink")
        timeline = mc.CSLoader:createTimeline(subPath)
        timeline:setFrameEventCallFunc(function(frame)
            events[#events + 1] = frame:getEvent() .. "@" .. frame:getFrameIndex()
        end)
        node:runAction(timeline)
        timeline:gotoFrameAndPlay(0, true)
    )");
    EXPECT_EQ(eval("return lbind.type(timeline) .. ' ' .. timeline:getDuration()"), "mcs.ActionTimeline 20");
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(eval("return math.floor(blink:getPositionX() + 0.5)"), "14") << "half way along the timeline";
    // 10 + 25 = 35 frames in all, 15 into the second lap: past its event at 10 and short of a
    // third "start" at 40.
    for (int i = 0; i < 25; ++i)
        frame(); // a lap is 20 frames: the second one is past its half
    EXPECT_EQ(eval("return table.concat(events, ' ')"), "start@0 half@10 start@0 half@10");
    // The handler is cleared first, so the timeline no longer refers to the Lua function when the
    // nodes go.
    run("timeline:setFrameEventCallFunc(nil) node:removeFromParent() node, blink, timeline = nil collectgarbage()");
}

} // namespace
} // namespace mica::test
