// The skeleton animation nodes as scripts use them: creation, the generated calls and their
// messages, the hand-written members, and animation events reaching Lua handlers; a pose set
// from Lua (golden).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "editor-support/skeleton/SkeletonAnimation.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "scripting/gl/LuaCaseTable.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/skeleton/lua_mica_skeleton_manual.h"
#include "support/GoldenImage.h"
#include "support/SizedView.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Side in pixels of both the view and the golden frame. The figure's root at x 32 stands in the
// middle of it.
constexpr int kFrame = 64;

// A 16 x 16 page of four 8 x 8 squares: red and green on top, blue and white below.
const char* const kAtlas = "page.png\nsize: 16, 16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
                           "red\n  rotate: false\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n"
                           "white\n  rotate: false\n  xy: 8, 8\n  size: 8, 8\n  orig: 8, 8\n  offset: 0, 0\n  index: -1\n";

// A body and an arm that "wave" turns by 90 degrees, firing "mid" halfway; "rest" holds the arm.
const char* const kFigure = R"({
 "bones": [
  {"name": "root", "x": 32, "y": 8},
  {"name": "body", "parent": "root", "length": 24, "rotation": 90},
  {"name": "arm", "parent": "body", "x": 20, "rotation": -90, "length": 16}
 ],
 "slots": [
  {"name": "torso", "bone": "body", "attachment": "torso"},
  {"name": "sleeve", "bone": "arm", "attachment": "sleeve"}
 ],
 "skins": {"default": {
  "torso": {"torso": {"path": "white", "x": 12, "rotation": -90, "width": 12, "height": 24}},
  "sleeve": {"sleeve": {"path": "red", "x": 8, "width": 16, "height": 6}}
 }},
 "animations": {
  "wave": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
           "events": [{"time": 0.5, "name": "mid"}]},
  "rest": {"bones": {"arm": {"rotate": [{"time": 0, "angle": -45}]}}}
 },
 "events": {"mid": {"int": 7, "float": 0.5}}
})";

// SetUp writes the page, the atlas and the skeleton into a temporary folder and leaves their paths
// in the Lua globals json and atlas. The tests build a node from these, keep it in the Lua global
// "node", and reach the same object from C++ through node(). Handlers made by eventRecorder append
// lines to calls, which takeCalls then compares in order.
class SkeletonBindingsTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        test::LuaGLTest::SetUp();
        useSizedView(kFrame, kFrame);
        ASSERT_TRUE(dir.valid());
        register_skeleton_module(L);
        // The atlas names page.png without a folder, so the page is written beside it under that
        // very name.
        writePage();
        write("figure.atlas", kAtlas);
        write("figure.json", kFigure);
        // The helpers behind expectCases are loaded in the same chunk that sets the two path
        // globals, so both are there before a test's own script runs.
        run(std::string(test::kRunCases) + "json = '" + path("figure.json") + "' atlas = '" + path("figure.atlas") +
            "'");
        // Each event as one line: type, track, animation, loop count and the event's data.
        run(R"(
            function eventRecorder(tag)
                return function(e)
                    local line = tag .. " " .. e.type .. " " .. e.trackIndex .. " " .. e.animation .. " " .. e.loopCount
                    if e.eventData then
                        local d = e.eventData
                        line = line .. " " .. d.name .. " " .. d.intValue .. " " .. d.floatValue .. " '" ..
                            d.stringValue .. "'"
                    end
                    calls[#calls + 1] = line
                end
            end
        )");
    }
    void TearDown() override
    {
        // The global is cleared while the Lua state is still up, before the base fixture takes it
        // down.
        run("node = nil");
        test::LuaGLTest::TearDown();
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before anything loads the file.
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }

    void writePage()
    {
        // Starting from 255 leaves every pixel opaque, as the loop below writes the first three
        // channels only.
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool right = x >= 8, below = y >= 8;
                // Traced by square: (0, 0) gives 255, 0, 0 red; (8, 0) gives 0, 255, 0 green; (0,
                // 8) gives 0, 0, 255 blue; (8, 8) gives all three, white. The atlas regions "red"
                // and "white" rely on the first and the last.
                p[0] = (!below && !right) || (below && right) ? 255 : 0;
                p[1] = (!below && right) || (below && right) ? 255 : 0;
                p[2] = below ? 255 : 0;
            }
        }
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image->saveToFile(path("page.png"), false));
        image->release();
    }

    /// The animation node held by the Lua global "node".
    skeleton::SkeletonAnimation* node()
    {
        // The result is a borrowed pointer: nothing is retained here, so it is good only while the
        // script or the pool holds the node. An object of another type comes back as null through
        // the dynamic_cast.
        lua_getglobal(L, "node");
        auto* address = static_cast<Ref*>(detail::luaObjectAddress(L, -1));
        lua_settop(L, 0);
        return dynamic_cast<skeleton::SkeletonAnimation*>(address);
    }

    // The helper returns its failures as text, so an empty string means that the whole table
    // passed, and otherwise the failure message shows what went wrong.
    void expectCases(const std::string& chunk) { EXPECT_EQ(test::caseFailures(L, chunk), ""); }

    test::TempDir dir;
};

TEST_F(SkeletonBindingsTest, RendererAndAnimationCalls)
{
    // A row is a name, a function and the value it should return, or an error text in place of the
    // value. The rows share one renderer and one node, so their order counts: the tracks are
    // cleared before "add animation" fills track 1, which the C++ checks below then read. The time
    // scale of 2 is set on the renderer alone, and the node still answers 1.
    expectCases(R"(
        local renderer = sk.SkeletonRenderer:createWithFile(json, atlas)
        node = sk.SkeletonAnimation:create(json, atlas)
        local function width(n) return n:getBoundingBox().width end
        cases = {
            {"renderer type", function() return lbind.type(renderer) end, "sk.SkeletonRenderer"},
            {"half size", function()
                return width(sk.SkeletonRenderer:createWithFile(json, atlas, 0.5)) * 2 == width(renderer) end, true},
            {"renderer one path", function() sk.SkeletonRenderer:createWithFile(json) end,
                error = "sk.SkeletonRenderer:createWithFile has wrong number of arguments: 1, was expecting 2"},
            {"renderer table scale", function() sk.SkeletonRenderer:createWithFile(json, atlas, {}) end,
                error = "invalid arguments in function 'sk.SkeletonRenderer:createWithFile': argument #3 must be number, got table"},
            {"nothing after the count", function()
                local ok, m = pcall(sk.SkeletonRenderer.createWithFile, sk.SkeletonRenderer, json)
                return m:sub(-1) end, "2"},
            {"skeleton record is not handed out", function() return renderer:getSkeleton() end, nil},
            {"unknown skin", function() return renderer:setSkin("nobody") end, false},
            {"time scale", function() renderer:setTimeScale(2) return renderer:getTimeScale() end, 2},
            {"debug slots", function() renderer:setDebugSlotsEnabled(true) return renderer:getDebugSlotsEnabled() end,
                true},
            {"debug bones", function() renderer:setDebugBonesEnabled(true) return renderer:getDebugBonesEnabled() end,
                true},
            {"opacity", function() renderer:setOpacityModifyRGB(false) return renderer:isOpacityModifyRGB() end, false},
            {"setup pose", function() renderer:setToSetupPose() renderer:setBonesToSetupPose()
                renderer:setSlotsToSetupPose() return true end, true},
            {"animation type", function() return lbind.type(node) end, "sk.SkeletonAnimation"},
            {"animation is a renderer", function() return node:getTimeScale() end, 1},
            {"create with a scale", function() return width(sk.SkeletonAnimation:create(json, atlas, 0.5)) * 2 ==
                width(node) end, true},
            {"create with no number", function() return width(sk.SkeletonAnimation:create(json, atlas, "x")) end, 0},
            {"create one path", function() sk.SkeletonAnimation:create(json) end,
                error = "'createWithFile' function of SkeletonAnimation has wrong number of arguments: 1, was expecting 2"},
            {"create nil path", function() return sk.SkeletonAnimation:create(nil, atlas) end, nil},
            {"clear track count", function() node:clearTrack(1, 2) end,
                error = "sk.SkeletonAnimation:clearTrack has wrong number of arguments: 2, was expecting 0 \n"},
            {"clear tracks", function() node:clearTrack() node:clearTrack(2) node:clearTracks() return true end, true},
            {"track listener", function() node:setTrackEventListener(1, print) end,
                error = "invalid arguments in function 'lua_mica_skeleton_SkeletonAnimation_setTrackEventListener'"},
            {"track listener count", function() node:setTrackEndListener(print) end,
                error = "sk.SkeletonAnimation:setTrackEndListener has wrong number of arguments: 1, was expecting 2"},
            {"mix", function() node:setMix("wave", "rest", 0.2) return true end, true},
            {"mix count", function() node:setMix("wave", "rest") end,
                error = "sk.SkeletonAnimation:setMix has wrong number of arguments: 2, was expecting 3"},
            {"set animation count", function() node:setAnimation(0, "wave") end,
                error = "setAnimation has wrong number of arguments: 2, was expecting 3 \n"},
            {"set animation not converted", function() node:setAnimation({}, "wave", true) return true end, true},
            {"add animation count", function() node:addAnimation(0, "wave") end,
                error = "addAnimation has wrong number of arguments: 2, was expecting 3 \n"},
            {"add animation", function() node:addAnimation(1, "wave", false) node:addAnimation(1, "rest", false, 1.5)
                return true end, true},
            {"blend count", function() node:setBlendFunc(1) end,
                error = "'setBlendFunc' has wrong number of arguments: 1, was expecting 2"},
            {"handler not a function", function() node:registerSkeletonEventHandler("x", 0) end,
                error = "registerSkeletonEventHandler"},
            {"unregister not a number", function() node:unregisterSkeletonEventHandler("x") end,
                error = "unregisterSkeletonEventHandler"},
            {"bad self", function() sk.SkeletonAnimation.setAnimation(renderer, 0, "wave", true) end,
                error = "invalid 'self'"},
        }
    )");
    skeleton::SkeletonAnimation* animation = node();
    ASSERT_NE(animation, nullptr);
    // The queue on track 1: wave, then rest after 1.5 s.
    skeleton::skTrackEntry* entry = skeleton::skAnimationState_getCurrent(animation->getState(), 1);
    // Null here would mean that "wave" never became current on track 1. It does so at once, since
    // the track was empty when it was added.
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->next, nullptr);
    // The delay given to the second addAnimation is kept as it is, though "wave" itself lasts only
    // 1 second.
    EXPECT_FLOAT_EQ(entry->next->delay, 1.5f);
    // The second call has a source that is not a number and must change nothing: the destination
    // stays 771 and does not become 770.
    run("node:setBlendFunc(1, 771) node:setBlendFunc('x', 770)");
    EXPECT_EQ(animation->getBlendFunc().src, 1u);
    EXPECT_EQ(animation->getBlendFunc().dst, 771u);
}

TEST_F(SkeletonBindingsTest, EventsReachLua)
{
    // The kinds are 0 for start, 1 for end, 2 for complete and 3 for event. Kind 7 is none of
    // these, so a line tagged "never" in any of the comparisons below would fail the test. The
    // order in which pairs walks the table does not matter, since each kind gets its own handler.
    run(R"(
        node = sk.SkeletonAnimation:create(json, atlas)
        node:retain()
        for kind, tag in pairs({[0] = "S", [1] = "E", [2] = "C", [3] = "V"}) do
            node:registerSkeletonEventHandler(eventRecorder(tag), kind)
        end
        node:registerSkeletonEventHandler(eventRecorder("never"), 7)
        node:setAnimation(0, "wave", true)
    )");
    skeleton::SkeletonAnimation* animation = node();
    ASSERT_NE(animation, nullptr);
    // The start is sent from within setAnimation, before any update.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"S start 0 wave 0"}));
    // Ten steps of 0.25 make 2.5 seconds of a looped animation that lasts 1 second: "mid" fires at
    // 0.5, 1.5 and 2.5, and the loops complete at 1 and 2. The event that falls exactly on the
    // last step is included.
    for (int i = 0; i < 10; ++i)
        animation->update(0.25f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"V event 0 wave 0 mid 7 0.5 ''", "C complete 0 wave 1",
                                                      "V event 0 wave 0 mid 7 0.5 ''", "C complete 0 wave 2",
                                                      "V event 0 wave 0 mid 7 0.5 ''"}));
    // Replacing the current animation ends the old one first and then starts the new one, both
    // within the call.
    run("node:setAnimation(0, 'rest', false)");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 wave 0", "S start 0 rest 0"}));

    // A plain setter silences its kind; registering again restores it; unregistering 9 drops the
    // start handler and leaves the listener calling nothing.
    run("node:setStartListener(nil) node:setAnimation(0, 'wave', false)");
    // The start of "wave" goes unreported, while the end handler still works: clearing one kind
    // leaves the others alone.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 rest 0"}));
    run("node:registerSkeletonEventHandler(eventRecorder('S2'), 0) node:setAnimation(0, 'rest', false)");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 wave 0", "S2 start 0 rest 0"}));
    // The id is read while the handler is still registered, because after the next call there is
    // nothing left to look it up by.
    const int start = ScriptHandlerMgr::getInstance()->getObjectHandler(
        animation, ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_START);
    ASSERT_NE(start, 0);
    run("node:unregisterSkeletonEventHandler(9) node:setAnimation(0, 'wave', false)");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 rest 0"}));
    // It is not enough that the handler stays silent: its id must no longer name a function, or
    // the Lua function would be kept alive.
    EXPECT_FALSE(idNamesFunction(start));

    // Each end names the entry that ends, also one that never sent a start.
    run("node:setAnimation(0, 'wave', true) node:clearTrack(0) node:addAnimation(0, 'rest', false) node:clearTrack(0)");
    // The first end is the "wave" left from the step before, replaced by the new one; the second
    // is that new one, cleared; the third is "rest", which became current on the emptied track. No
    // start lines appear, as the start handler is gone.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 wave 0", "E end 0 wave 0", "E end 0 rest 0"}));

    // The node releases its handlers when it goes.
    const int end = ScriptHandlerMgr::getInstance()->getObjectHandler(
        animation, ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_END);
    // Checked while the node is alive, so that the opposite result below can only come from the
    // node's going.
    ASSERT_TRUE(idNamesFunction(end));
    run("node:release() node = nil");
    // The pool still holds the reference from create. With the script's retain already released,
    // clearing it drops the last one and the node is destroyed.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(idNamesFunction(end));
}

// The plain listener setters take a script's function as registerSkeletonEventHandler does: same
// calls, one handler per kind, let go when replaced, cleared or with the node.
TEST_F(SkeletonBindingsTest, PlainListenerSettersCallTheirFunctions)
{
    // The same recorders and tags as in EventsReachLua, set through the plain setters, so the
    // lines can be compared with the ones expected there.
    run(R"(
        node = sk.SkeletonAnimation:create(json, atlas)
        node:retain()
        node:setStartListener(eventRecorder("S"))
        node:setEndListener(eventRecorder("E"))
        node:setCompleteListener(eventRecorder("C"))
        node:setEventListener(eventRecorder("V"))
        node:setAnimation(0, "wave", true)
    )");
    skeleton::SkeletonAnimation* animation = node();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"S start 0 wave 0"}));
    // Six steps of 0.25 make 1.5 seconds: "mid" at 0.5, one completed loop at 1, and "mid" again
    // at 1.5.
    for (int i = 0; i < 6; ++i)
        animation->update(0.25f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"V event 0 wave 0 mid 7 0.5 ''", "C complete 0 wave 1",
                                                      "V event 0 wave 0 mid 7 0.5 ''"}));
    // The lambda keeps the bare node pointer, so it may be called only before the node is released
    // at the end of the test.
    auto handlerOf = [animation](ScriptHandlerMgr::HandlerType kind) {
        return ScriptHandlerMgr::getInstance()->getObjectHandler(animation, kind);
    };
    // Ids are taken before the call that should let their functions go, here and for the start
    // handler below; a later lookup would find the new handler or none.
    const int firstComplete = handlerOf(ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_COMPLETE);
    ASSERT_TRUE(idNamesFunction(firstComplete));
    run("node:setCompleteListener(eventRecorder('C2'))");
    EXPECT_FALSE(idNamesFunction(firstComplete)) << "the replaced function is let go";
    const int start = handlerOf(ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_START);
    // A value that is no function clears a listener as a nil does, said in a line.
    EXPECT_EQ(errorOf("node:setEventListener(42) node:setEventListener(eventRecorder('E'))"), "");
    // The event listener goes from a function to nil and back to a function, so a cleared kind can
    // be set again. With the start listener cleared, the switch to "rest" reports only the end of
    // "wave".
    run("node:setStartListener(nil) node:setEventListener(nil) node:setEventListener(eventRecorder('E'))"
        " node:setAnimation(0, 'rest', false)");
    EXPECT_FALSE(idNamesFunction(start)) << "a cleared listener lets its function go";
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"E end 0 wave 0"}));
    // "rest" has a single key at time 0 and does not loop, so it completes once, with a loop count
    // of 0, and then ends without another animation replacing it. The remaining steps of the 2
    // seconds must add nothing. The tag C2 shows that the replacing function is the one called.
    for (int i = 0; i < 8; ++i)
        animation->update(0.25f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"C2 complete 0 rest 0", "E end 0 rest 0"}));
    // The count in the message leaves out the node itself, so a call with empty brackets counts as
    // 0.
    EXPECT_NE(errorOf("node:setEndListener()").find("sk.SkeletonAnimation:setEndListener has wrong number of arguments: 0, was expecting 1 \n"),
              std::string::npos);

    const int end = handlerOf(ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_END);
    ASSERT_TRUE(idNamesFunction(end));
    run("node:release() node = nil");
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(idNamesFunction(end));
}

// A handler that drops the last hold on its node or replaces itself while the node's update is
// delivering its event.
TEST_F(SkeletonBindingsTest, HandlersThatDropOrReplaceThemselves)
{
    // The kind is the number passed to registerSkeletonEventHandler, and the body is Lua code that
    // the handler runs right after counting a hit.
    struct Case {
        const char* name;
        int kind;
        const char* body;
    };
    const Case cases[] = {
        {"an event drops the node", 3, "node:release()"},
        {"a completion drops the node", 2, "node:release()"},
        {"an event replaces its handler", 3, "node:registerSkeletonEventHandler(function() hits = hits + 1 end, 3)"},
        {"an event unregisters its handler", 3, "node:unregisterSkeletonEventHandler(3)"},
    };
    // Runs a chunk and returns its result as text; a chunk that fails, or a result that is neither
    // a string nor a number, gives "error". The text is copied into value before the stack is
    // emptied, since Lua owns the characters.
    auto text = [this](const char* code) {
        std::string value = luaL_dostring(L, code) == 0 && lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
        lua_settop(L, 0);
        return value;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("hits = 0 node = sk.SkeletonAnimation:create(json, atlas) node:retain() "
            "node:registerSkeletonEventHandler(function() hits = hits + 1 " + std::string(c.body) + " end, " +
            std::to_string(c.kind) + ") node:setAnimation(0, 'wave', true)");
        // This drops the reference from create and leaves the script's retain as the only one, so
        // that node:release() inside a handler really destroys the node in the middle of its
        // update.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The script is asked whether the node still exists before each step, so node() is not
        // called for one that a handler has dropped. Ten steps reach 2.5 seconds, past the event
        // at 0.5 and the completion at 1.
        for (int i = 0; i < 10 && text("return tostring(lbind.isnull(node))") == "false"; ++i)
            node()->update(0.25f);
        // Without this check, a case whose handler was never called would pass without having
        // tried anything.
        EXPECT_NE(text("return hits"), "0");
        // In the first two cases the handler has already released the node; in the other two the
        // script's retain is still held and is given back here. The collection then runs any
        // finalizers before the next case reuses the global.
        run("if not lbind.isnull(node) then node:release() end node = nil collectgarbage()");
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(SkeletonBindingsTest, PoseSetFromLuaGolden)
{
    run(R"(
        node = sk.SkeletonAnimation:create(json, atlas)
        node:retain()
        node:setAnimation(0, "wave", false)
    )");
    skeleton::SkeletonAnimation* animation = node();
    ASSERT_NE(animation, nullptr);
    // Halfway through "wave" the arm has turned 45 of its 90 degrees. In the setup pose its -90
    // cancels the body's 90 and it points right from (32, 28), which is 20 up the body from the
    // root at (32, 8); in the golden it therefore points up and to the right.
    animation->update(0.5f);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("scripting/gl/goldens/lua_skeleton_wave.png", kFrame, kFrame, 1, [&] {
        glViewport(0, 0, kFrame, kFrame);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Renderer* renderer = director->getRenderer();
        // The visit only queues the draw commands; the render call after it carries them out, and
        // without that the frame would stay black.
        animation->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }, {2, 0.01}));
    // Gives back the script's own retain; the global itself is cleared by TearDown.
    run("node:release()");
}

} // namespace
} // namespace mica
