// The editor's scene components, readers, key frames and action timelines as the scripts see them
// ("mcs"), called from Lua case tables; a timeline read from a ".csb" file played on nodes built
// in Lua, its event frames reaching a Lua function, drawn against a golden.

#include <gtest/gtest.h>

#include <flatbuffers/flatbuffers.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/math/Mat4.h"
#include "editor-support/studio/layout/CSLoader.h"
#include "editor-support/studio/layout/CSParseBinary_generated.h"
#include "editor-support/studio/scene/SceneReader.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineCache.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "renderer/Renderer.h"
#include "scene/Node.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica::test {
namespace {

namespace fbs = studio::fbs;

// Shared ground for the tests below. Setup gives the Lua state the studio module and a temporary
// folder, the tests drive the bindings through scripts run in that state, and teardown destroys
// the studio singletons so that no test starts with another's cached timelines or reader state.
class TimelineBindingsTest : public UIBindingsFixture {
protected:
    // The base setup has to come first because it provides L, which the module registration and
    // the folder global both use. The assertion on the folder is fatal, so a test body does not
    // run when there is nowhere to write its files, though TearDown still does.
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        register_studio_module(L);
        ASSERT_TRUE(folder.valid());
        lua_pushstring(L, folder.path().string().c_str());
        lua_setglobal(L, "folder");
    }
    // Undoes the setup in the opposite order. The base teardown comes last because the garbage
    // collection still needs a live Lua state. Both singletons are destroyed whether or not the
    // test asked for them.
    void TearDown() override
    {
        // A full collection first, so that script objects nothing refers to any more are finalized
        // while the cache and the scene reader still exist.
        run("collectgarbage()");
        studio::timeline::ActionTimelineCache::destroyInstance();
        studio::SceneReader::destroyInstance();
        UIBindingsFixture::TearDown();
    }

    // Writes the bytes into the test's folder and returns the full path. The stream is a
    // temporary, so it is flushed and closed at the end of its statement, and the file is complete
    // by the time a caller hands the path to Lua.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (folder.path() / name).string();
        // Binary mode keeps line-ending translation away from the serialized timelines, where one
        // inserted byte would shift the offsets that follow it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    /// Writes the file and gives scripts its path in the global of that name.
    void shareFile(const char* global, const std::string& name, const std::string& bytes)
    {
        // The path goes through a Lua global instead of being pasted into script text, so
        // characters such as a backslash need no escaping there.
        const std::string path = write(name, bytes);
        lua_pushstring(L, path.c_str());
        lua_setglobal(L, global);
    }

    // Constructed together with the fixture, before SetUp runs, which is why SetUp can check it
    // and publish its path.
    TempDir folder{"mica-timeline-bindings"};
};

// Most cases build their own objects, but attr and audio are shared by the whole table, so the
// attribute cases depend on their order: the document case parses into attr, and the next one
// overrides a value of that same document. Keep the order when inserting cases.
TEST_F(TimelineBindingsTest, ComponentsAndReaders)
{
    // One value for each typed getter: a fraction for getFloat, a string, a boolean and a whole
    // number. "lives" is 3 here and is later set to 9 by script. Reading 9 afterwards shows that a
    // value set by script wins over the parsed document.
    write("attributes.json", R"({"speed": 2.5, "name": "hero", "alive": true, "lives": 3})");
    expectCases(R"(
        local attr = mcs.ComAttribute:create()
        local audio = mcs.ComAudio:create()
        cases = {
            {"attribute defaults", function() return attr:getFloat("none") .. " " .. attr:getFloat("none", 2.5) .. " " ..
                attr:getString("none") .. "|" .. tostring(attr:getBool("none")) .. " " .. attr:getInt("none") end,
                "0 2.5 |false 0"},
            {"attribute default of letters", function() attr:getFloat("none", "abc") end,
                error = "invalid arguments in function 'lua_mica_studio_ComAttribute_getFloat': argument #2 must be number, got string"},
            {"attribute without a key", function() attr:getInt() end,
                error = "mcs.ComAttribute:getInt has wrong number of arguments: 0, was expecting 1 \n"},
            {"attributes set", function() attr:setInt("i", 7.9) attr:setFloat("f", 0.5) attr:setBool("b", true)
                attr:setString("s", "text")
                return attr:getInt("i") .. " " .. attr:getFloat("f") .. " " .. tostring(attr:getBool("b")) .. " " ..
                    attr:getString("s") end, "7 0.5 true text"},
            {"attributes from a document", function()
                local parsed = attr:parse(folder .. "/attributes.json")
                return tostring(parsed) .. " " .. attr:getFloat("speed") .. " " .. attr:getString("name") .. " " ..
                    tostring(attr:getBool("alive")) .. " " .. attr:getInt("lives") end, "true 2.5 hero true 3"},
            {"set values before the document", function() attr:setInt("lives", 9) return attr:getInt("lives") end, 9},
            {"missing document", function() return mcs.ComAttribute:create():parse(folder .. "/none.json") end, false},
            {"instances by the factory's creator", function()
                return lbind.type(mcs.ComAttribute:createInstance()) .. " " .. lbind.type(mcs.ComAudio:createInstance()) ..
                    " " .. lbind.type(mcs.ComController:createInstance()) .. " " .. lbind.type(mcs.ComRender:createInstance()) end,
                "mcs.ComAttribute mcs.ComAudio mcs.ComController mcs.ComRender"},
            {"no new on attributes", function() return mcs.ComAttribute.new end, nil},
            {"audio file and loop", function() audio:setFile("a.wav") audio:setLoop(true)
                return audio:getFile() .. " " .. tostring(audio:isLoop()) end, "a.wav true"},
            {"audio stop with a number", function() audio:stopBackgroundMusic(1) end,
                error = "invalid arguments in function 'mcs.ComAudio:stopBackgroundMusic': argument #1 must be boolean, got number"},
            {"audio play with three", function() audio:playEffect("a", true, 1) end,
                error = "mcs.ComAudio:playEffect has wrong number of arguments: 3, was expecting 0 \n"},
            {"audio end is a function", function() return type(audio["end"]) end, "function"},
            {"controller from new", function() local c = mcs.ComController:new()
                return lbind.type(c) .. " " .. c:getName() end, "mcs.ComController MCComController"},
            {"controller new with an argument", function() mcs.ComController:new(1) end,
                error = "mcs.ComController:ComController has wrong number of arguments: 1, was expecting 0 \n"},
            {"render around a node", function() local n = mc.Node:create() local r = mcs.ComRender:create(n, "look")
                return tostring(r:getNode() == n) .. " " .. r:getName() end, "true look"},
            {"render without a node", function() return mcs.ComRender:create():getNode() end, nil},
            {"render node replaced", function() local r, n = mcs.ComRender:create(), mc.Sprite:create()
                r:setNode(n) return lbind.type(r:getNode()) end, "mc.Sprite"},
            {"render create with one", function() mcs.ComRender:create(mc.Node:create()) end,
                error = "mcs.ComRender:create has wrong number of arguments: 1, was expecting 0"},
            {"layout reader is one", function() return mcs.GUIReader:getInstance() == mcs.GUIReader:getInstance() end, true},
            {"layout reader path", function() local g = mcs.GUIReader:getInstance() g:setFilePath("ui/")
                return g:getFilePath() end, "ui/"},
            {"layout reader version", function() return mcs.GUIReader:getInstance():getVersionInteger("1.2.3.4") end, 1234},
            {"layout reader short version", function() return mcs.GUIReader:getInstance():getVersionInteger("1.2") end, 0},
            {"missing layout", function() return mcs.GUIReader:getInstance():widgetFromJsonFile(folder .. "/none.json") end, nil},
            {"destroyed layout reader's box", function() local g = mcs.GUIReader:getInstance()
                mcs.GUIReader:destroyInstance() g:getFilePath() end, errorHas = "GUIReader_getFilePath"},
            {"scene reader is one", function() return mcs.SceneReader:getInstance() == mcs.SceneReader:getInstance() end, true},
            {"scene reader version", function() return mcs.SceneReader:sceneReaderVersion() end, "1.0.0.0"},
            {"scene reader version with a point", function() mcs.SceneReader.sceneReaderVersion() end,
                error = "mcs.SceneReader.sceneReaderVersion called with '.' ; use mcs.SceneReader:sceneReaderVersion"},
            {"scene reader before any scene", function() local s = mcs.SceneReader:getInstance()
                return s:getAttachComponentType() .. " " .. tostring(s:getNodeByTag(1)) end, "0 nil"},
            {"scene reader target takes anything", function() local called = false
                mcs.SceneReader:getInstance():setTarget(function() called = true end)
                mcs.SceneReader:getInstance():setTarget(5) return called end, false},
            {"scene reader target needs one", function() mcs.SceneReader:getInstance():setTarget() end,
                error = "mcs.SceneReader:setTarget has wrong number of arguments: 0, was expecting 1 \n"},
            {"missing scene", function() return mcs.SceneReader:getInstance():createNodeWithSceneFile(folder .. "/none.json") end,
                nil},
            {"scene file with a word for the kind", function()
                mcs.SceneReader:getInstance():createNodeWithSceneFile("a.json", "x") end,
                error = "invalid arguments in function 'lua_mica_studio_SceneReader_createNodeWithSceneFile': argument #2 must be number, got string"},
            {"no new on the scene reader", function() return mcs.SceneReader.new end, nil},
            {"cache is one", function()
                return mcs.ActionTimelineCache:getInstance() == mcs.ActionTimelineCache:getInstance() end, true},
            {"cache getInstance with one", function() mcs.ActionTimelineCache:getInstance(1) end,
                error = "mcs.ActionTimelineCache:getInstance has wrong number of arguments: 1, was expecting 0\n "},
            {"cache method on the class table", function() mcs.ActionTimelineCache:purge() end,
                errorHas = "ActionTimelineCache_purge"},
            {"cache from content", function() local a = mcs.ActionTimelineCache:getInstance():loadAnimationActionWithContent(
                "walk.json", '{"action": {"duration": 12, "timelines": []}}') return lbind.type(a) .. " " .. a:getDuration() end,
                "mcs.ActionTimeline 12"},
            {"cache by suffix", function()
                return tostring(mcs.ActionTimelineCache:createAction("walk.png")) .. " " ..
                    mcs.ActionTimelineCache:createAction("walk.json"):getDuration() end, "nil 12"},
            {"cache create with a point", function() mcs.ActionTimelineCache.createAction() end,
                error = "mcs.ActionTimelineCache.createAction called with '.' ; use mcs.ActionTimelineCache:createAction"},
            {"missing timeline file", function()
                return mcs.ActionTimelineCache:getInstance():createActionWithFlatBuffersFile(folder .. "/none.csb") end, nil},
        }
    )");
}

// A callback only native code sets: a function given for it is named once in the log.
TEST_F(TimelineBindingsTest, AnUnreadFunctionArgumentIsSaidOnce)
{
    // Declared before the first call, so that it sees whatever either form of setTarget writes.
    LogCapture log;
    // A number is accepted without a word in the log. The empty log checked next is also the
    // baseline for the exact comparison further down.
    run("mcs.SceneReader:getInstance():setTarget(5)");
    EXPECT_TRUE(log.lines().empty());
    // Three calls with three different function objects must leave one line between them, so the
    // message cannot depend on which function was passed.
    run("for i = 1, 3 do mcs.SceneReader:getInstance():setTarget(function() end) end");
    // Compares the whole list of lines, so a repeated message fails here just as a missing or
    // reworded one does.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mcs.SceneReader:setTarget: the function given is never called "
                                                    "back (only native code sets this callback)\n"});
}

// The singletons that scripts never own: their boxes die with them, whoever destroys them.
TEST_F(TimelineBindingsTest, DestroyedSingletonsRefuseCallsThroughOldBoxes)
{
    // One way of losing a singleton while a script still holds its box. Exactly one of
    // destroyByScript and destroy is set in each case, and the loop picks the road by testing the
    // first for null.
    struct Case {
        const char* name;
        // Stores the box in the global "old". The same text is run again after the destruction to
        // fetch the replacement singleton.
        const char* hold;
        const char* call;
        // A harmless method call. It has to fail on the stale box and then succeed on the new one,
        // so it must not depend on anything loaded earlier.
        const char* destroyByScript; // else destroyed natively
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*destroy)();
    };
    // The last case destroys the node loader instead of the cache and still expects the cache's
    // box to be refused: destroying the loader takes the timeline cache with it. A change to the
    // loader's teardown that leaves the cache alive would show up here.
    const Case cases[] = {
        {"scene reader by script", "old = mcs.SceneReader:getInstance()", "old:getAttachComponentType()",
         "mcs.SceneReader:destroyInstance()", nullptr},
        {"scene reader natively", "old = mcs.SceneReader:getInstance()", "old:getNodeByTag(1)", nullptr,
         [] { studio::SceneReader::destroyInstance(); }},
        {"cache by script", "old = mcs.ActionTimelineCache:getInstance()", "old:purge()",
         "mcs.ActionTimelineCache:destroyInstance()", nullptr},
        {"cache with the node loader", "old = mcs.ActionTimelineCache:getInstance()", "old:removeAction('a.json')", nullptr,
         [] { studio::CSLoader::destroyInstance(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.hold);
        if (c.destroyByScript)
            run(c.destroyByScript);
        else
            c.destroy();
        // The old box must raise a Lua error naming 'self' instead of reaching freed memory. The
        // second errorOf in the streamed message is evaluated only when the expectation fails, so
        // a passing test makes the refused call once.
        EXPECT_NE(errorOf(c.call).find("invalid 'self'"), std::string::npos) << errorOf(c.call);
        // A later getInstance makes a new singleton with a working box.
        EXPECT_EQ(eval(std::string(c.hold) + " return lbind.isnull(old)"), "false");
        // The same call that was refused a moment ago must now go through, which shows that the
        // new box is bound to the new singleton and not marked dead along with the old one.
        run(c.call);
    }
}

// Covers the twelve concrete key frame kinds and their common base. The node the cases share is
// retained and also kept in a global, because the frames do not retain their node and the release
// has to happen from a later chunk, where the local is out of reach.
TEST_F(TimelineBindingsTest, Frames)
{
    // Values worth tracing: alpha 300 keeps its low byte, 300 - 256 = 44; an index of -5 reads
    // back as 0; 7.9 is cut to 7. A clone copies the values, the index and the tween flag but not
    // the node. EventFrame:new() leaves "enter when passed" off until init() is called, while
    // create() and clone() return it already on.
    expectCases(R"(
        local node = mc.Node:create()
        heldNode = node
        node:retain()
        cases = {
            {"no new on the base", function() return mcs.Frame.new end, nil},
            {"kinds from new and create", function()
                local names = {}
                for _, kind in ipairs({"VisibleFrame", "TextureFrame", "RotationFrame", "SkewFrame", "RotationSkewFrame",
                                        "PositionFrame", "ScaleFrame", "AnchorPointFrame", "InnerActionFrame", "ColorFrame",
                                        "EventFrame", "ZOrderFrame"}) do
                    local a, b = mcs[kind]:new(), mcs[kind]:create()
                    names[#names + 1] = (lbind.type(a) == "mcs." .. kind and lbind.type(b) == "mcs." .. kind) and "ok" or kind
                end
                return table.concat(names, " ") end, string.rep("ok ", 11) .. "ok"},
            {"defaults", function() local f = mcs.RotationFrame:new()
                return f:getFrameIndex() .. " " .. tostring(f:isTween()) .. " " .. tostring(f:isEnterWhenPassed()) .. " " ..
                    tostring(f:getTimeline()) .. " " .. tostring(f:getNode()) end, "0 true false nil nil"},
            {"kind defaults", function()
                return tostring(mcs.VisibleFrame:new():isVisible()) .. " " .. mcs.TextureFrame:new():getTextureName() .. "|" ..
                    xy(mcs.PositionFrame:new():getPosition()) .. " " .. mcs.ScaleFrame:new():getScaleX() .. " " ..
                    xy(mcs.AnchorPointFrame:new():getAnchorPoint()) .. " " .. mcs.ColorFrame:new():getAlpha() .. " " ..
                    rgb(mcs.ColorFrame:new():getColor()) .. " " .. mcs.ZOrderFrame:new():getZOrder() .. " " ..
                    mcs.InnerActionFrame:new():getInnerActionType() .. mcs.InnerActionFrame:new():getStartFrameIndex() end,
                "true |0,0 1 0.5,0.5 255 255,255,255 0 00"},
            {"clone keeps the kind and values", function() local f = mcs.RotationFrame:create()
                f:setRotation(45) f:setFrameIndex(10) f:setNode(node) f:setTween(false) local c = f:clone()
                return lbind.type(c) .. " " .. c:getRotation() .. " " .. c:getFrameIndex() .. " " .. tostring(c:getNode()) ..
                    " " .. tostring(c:isTween()) end, "mcs.RotationFrame 45 10 nil false"},
            {"clone of each kind keeps its values", function()
                local p = mcs.PositionFrame:create() p:setPosition({x = 3, y = 4})
                local s = mcs.RotationSkewFrame:create() s:setSkewX(5) s:setSkewY(6)
                local col = mcs.ColorFrame:create() col:setColor({r = 1, g = 2, b = 3}) col:setAlpha(4)
                local e = mcs.EventFrame:new() e:setEvent("hit")
                return xy(p:clone():getPosition()) .. " " .. lbind.type(s:clone()) .. s:clone():getSkewX() .. s:clone():getSkewY() ..
                    " " .. rgb(col:clone():getColor()) .. "," .. col:clone():getAlpha() .. " " .. e:clone():getEvent() ..
                    tostring(e:clone():isEnterWhenPassed()) end, "3,4 mcs.RotationSkewFrame56 1,2,3,4 hittrue"},
            {"frame index from a negative", function() local f = mcs.ZOrderFrame:new() f:setFrameIndex(-5)
                return f:getFrameIndex() end, 0},
            {"frame index truncated", function() local f = mcs.ZOrderFrame:new() f:setFrameIndex(7.9)
                return f:getFrameIndex() end, 7},
            {"frame index of letters", function() mcs.ZOrderFrame:new():setFrameIndex("x") end,
                error = "invalid arguments in function 'lua_mica_studio_Frame_setFrameIndex': argument #1 must be number, got string"},
            {"scale sets both", function() local f = mcs.ScaleFrame:new() f:setScale(2)
                return f:getScaleX() .. f:getScaleY() end, "22"},
            {"position by component", function() local f = mcs.PositionFrame:new() f:setX(1) f:setY(2)
                return f:getX() .. f:getY() .. " " .. xy(f:getPosition()) end, "12 1,2"},
            {"alpha keeps its low byte", function() local f = mcs.ColorFrame:new() f:setAlpha(300) return f:getAlpha() end, 44},
            {"event frame enters when passed after init", function() local e = mcs.EventFrame:new()
                local before = e:isEnterWhenPassed() e:init()
                return tostring(before) .. tostring(e:isEnterWhenPassed()) .. tostring(mcs.EventFrame:create():isEnterWhenPassed()) end,
                "falsetruetrue"},
            {"event init takes nothing", function() return mcs.EventFrame:new():init() end, nil},
            {"rotation skew has the skew functions", function() local f = mcs.RotationSkewFrame:new()
                f:setSkewX(3) f:setSkewY(4) return f:getSkewX() .. f:getSkewY() end, "34"},
            {"inner action fields", function() local f = mcs.InnerActionFrame:new() f:setInnerActionType(2)
                f:setStartFrameIndex(-3) return f:getInnerActionType() .. f:getStartFrameIndex() end, "2-3"},
            {"texture name kept", function() local f = mcs.TextureFrame:new() f:setTextureName("a.png")
                f:setNode(node) return f:getTextureName() .. tostring(f:getNode() == node) end, "a.pngtrue"},
            {"node kept, not retained", function() local f = mcs.VisibleFrame:new() f:setNode(node)
                return f:getNode() == node end, true},
            {"apply on a visible frame changes nothing", function() local f = mcs.VisibleFrame:new() f:setNode(node)
                f:setVisible(false) f:apply(0.5) return node:isVisible() end, true},
            {"apply on a frame never entered changes nothing", function()
                for _, f in ipairs({mcs.RotationFrame:new(), mcs.SkewFrame:new(), mcs.RotationSkewFrame:new(),
                                    mcs.PositionFrame:new(), mcs.ScaleFrame:new(), mcs.ColorFrame:new()}) do
                    f:setNode(node) f:apply(0.5)
                end
                return node:getRotation() .. " " .. node:getSkewX() .. " " .. node:getPositionX() .. "," .. node:getPositionY() .. " " ..
                    node:getScaleX() .. " " .. node:getOpacity() end, "0 0 0,0 1 255"},
            {"apply without a node", function() local f = mcs.PositionFrame:new() f:apply(0.5) return true end, true},
            {"apply with a word", function() mcs.PositionFrame:new():apply("half") end,
                error = "invalid arguments in function 'lua_mica_studio_Frame_apply': argument #1 must be number, got string"},
            {"base function on the class table", function() mcs.Frame:getFrameIndex() end, errorHas = "Frame_getFrameIndex"},
            {"kind function on another kind", function() mcs.RotationFrame.getRotation(mcs.ScaleFrame:new()) end,
                errorHas = "RotationFrame_getRotation"},
            {"create with an argument", function() mcs.VisibleFrame:create(1) end,
                error = "mcs.VisibleFrame:create has wrong number of arguments: 1, was expecting 0\n "},
            {"new with an argument", function() mcs.ColorFrame:new(1) end,
                error = "mcs.ColorFrame:ColorFrame has wrong number of arguments: 1, was expecting 0 \n"},
        }
    )");
    // Balances the retain made in the script above. The global is cleared in the same chunk so
    // that no later script can reach the released node.
    run("heldNode:release() heldNode = nil");
}

// Checks the containers: frames inside a timeline, timelines inside an action timeline, and the
// play range. One timeline, t, is shared and changed from case to case, so the frame counts
// expected later are the result of the earlier cases.
TEST_F(TimelineBindingsTest, TimelinesAndActionTimelines)
{
    // The count on t runs as follows: two frames are added, inserts at 0 and at 3 make four,
    // positions 5 and -1 are refused because an insert may go from 0 up to the current size, and
    // one removal leaves three, which the clone copies. For the play range, one start frame runs
    // to the duration (10-60 with a duration of 60), and setCurrentFrame(30) on the range 10..20
    // is ignored, so the head stays at 10.
    expectCases(R"(
        local t = mcs.Timeline:create()
        heldTimeline = t
        t:retain()
        cases = {
            {"new timeline", function() local n = mcs.Timeline:new()
                return n:getActionTag() .. " " .. #n:getFrames() .. " " .. tostring(n:getNode()) .. " " ..
                    tostring(n:getActionTimeline()) end, "0 0 nil nil"},
            {"goto and step without frames", function() local n = mcs.Timeline:new() n:gotoFrame(3) n:stepToFrame(4)
                return #n:getFrames() end, 0},
            {"frames in order with their kinds", function() t:addFrame(mcs.RotationFrame:create())
                t:addFrame(mcs.EventFrame:create()) local f = t:getFrames()
                return lbind.type(f[1]) .. " " .. lbind.type(f[2]) .. " " .. tostring(f[1]:getTimeline() == t) end,
                "mcs.RotationFrame mcs.EventFrame true"},
            {"insert at the front and the end", function() local a, b = mcs.VisibleFrame:create(), mcs.ZOrderFrame:create()
                t:insertFrame(a, 0) t:insertFrame(b, 3) local f = t:getFrames()
                return #f .. " " .. lbind.type(f[1]) .. " " .. lbind.type(f[4]) .. " " .. tostring(b:getTimeline() == t) end,
                "4 mcs.VisibleFrame mcs.ZOrderFrame true"},
            {"insert past the end", function() t:insertFrame(mcs.VisibleFrame:create(), 5) end,
                error = "invalid arguments in function 'lua_mica_studio_Timeline_insertFrame'"},
            {"insert before the start", function() t:insertFrame(mcs.VisibleFrame:create(), -1) end,
                error = "invalid arguments in function 'lua_mica_studio_Timeline_insertFrame'"},
            {"refused inserts add nothing", function() return #t:getFrames() end, 4},
            {"remove clears the frame's timeline", function() local f = t:getFrames()[1] t:removeFrame(f)
                return #t:getFrames() .. " " .. tostring(f:getTimeline()) end, "3 nil"},
            {"nil frames do nothing", function() t:addFrame(nil) t:insertFrame(nil, 0) t:removeFrame(nil)
                return #t:getFrames() end, 3},
            {"remove a frame of no timeline", function() t:removeFrame(mcs.VisibleFrame:create()) return #t:getFrames() end, 3},
            {"node goes to every frame", function() local n = mc.Node:create() t:setNode(n)
                local same = true
                for _, f in ipairs(t:getFrames()) do same = same and f:getNode() == n end
                return tostring(t:getNode() == n) .. tostring(same) end, "truetrue"},
            {"clone of a timeline", function() t:setActionTag(7) local c = t:clone()
                return c:getActionTag() .. " " .. #c:getFrames() .. " " .. lbind.type(c:getFrames()[1]) .. " " ..
                    tostring(c:getNode()) .. " " .. tostring(c:getFrames()[1] ~= t:getFrames()[1]) end,
                "7 3 mcs.RotationFrame nil true"},
            {"new action timeline", function() local a = mcs.ActionTimeline:new()
                return tostring(a:isPlaying()) .. " " .. a:getTimeSpeed() .. " " .. a:getDuration() .. " " .. tostring(a:init()) ..
                    " " .. #a:getTimelines() .. " " .. a:getStartFrame() .. a:getEndFrame() .. a:getCurrentFrame() end,
                "false 1 0 true 0 000"},
            {"play forms", function() local a = mcs.ActionTimeline:create() a:setDuration(60)
                a:gotoFrameAndPlay(10) local one = a:getStartFrame() .. "-" .. a:getEndFrame() .. tostring(a:isPlaying())
                a:gotoFrameAndPlay(10, 20, false) local three = a:getStartFrame() .. "-" .. a:getEndFrame() .. "@" .. a:getCurrentFrame()
                a:gotoFrameAndPlay(5, 25, 8, true) local four = a:getStartFrame() .. "-" .. a:getEndFrame() .. "@" .. a:getCurrentFrame()
                a:gotoFrameAndPlay(2, false) local two = a:getStartFrame() .. "-" .. a:getEndFrame()
                return one .. " " .. three .. " " .. four .. " " .. two end, "10-60true 10-20@10 5-25@8 2-60"},
            {"play with five", function() mcs.ActionTimeline:create():gotoFrameAndPlay(1, 2, 3, true, 5) end,
                error = "mcs.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 5, was expecting 4 \n"},
            {"play with a number for the loop", function() mcs.ActionTimeline:create():gotoFrameAndPlay(1, 2) end,
                error = "invalid arguments in function 'mcs.ActionTimeline:gotoFrameAndPlay': argument #2 must be boolean, got number"},
            {"current frame outside the range", function() local a = mcs.ActionTimeline:create() a:setDuration(60)
                a:gotoFrameAndPlay(10, 20, false) a:setCurrentFrame(30) local outside = a:getCurrentFrame()
                a:setCurrentFrame(15) return outside .. " " .. a:getCurrentFrame() end, "10 15"},
            {"pause, resume and seek", function() local a = mcs.ActionTimeline:create() a:setDuration(60)
                a:gotoFrameAndPause(12) local paused = tostring(a:isPlaying()) .. a:getStartFrame() .. a:getCurrentFrame()
                a:resume() local resumed = tostring(a:isPlaying()) a:pause()
                return paused .. " " .. resumed .. " " .. tostring(a:isPlaying()) end, "false1212 true false"},
            {"speed and duration", function() local a = mcs.ActionTimeline:create() a:setTimeSpeed(0.5) a:setDuration(-3)
                return a:getTimeSpeed() .. " " .. a:getDuration() end, "0.5 -3"},
            {"timelines once each", function() local a, n = mcs.ActionTimeline:create(), mcs.Timeline:create()
                a:addTimeline(n) a:addTimeline(n)
                return #a:getTimelines() .. " " .. tostring(a:getTimelines()[1] == n) .. " " .. tostring(n:getActionTimeline() == a) end,
                "1 true true"},
            {"timelines removed", function() local a, n = mcs.ActionTimeline:create(), mcs.Timeline:create()
                a:addTimeline(n) a:removeTimeline(n) a:removeTimeline(n) a:addTimeline(nil) a:removeTimeline(nil)
                return #a:getTimelines() .. " " .. tostring(n:getActionTimeline()) end, "0 nil"},
            {"last-frame handler cleared before the end", function() local a = mcs.ActionTimeline:create()
                a:setLastFrameCallFunc(function() error("called") end) a:clearLastFrameCallFunc() a:clearFrameEventCallFunc()
                return true end, true},
            {"last-frame setter needs one", function() mcs.ActionTimeline:create():setLastFrameCallFunc() end,
                error = "mcs.ActionTimeline:setLastFrameCallFunc has wrong number of arguments: 0, was expecting 1 \n"},
            {"frame-event setter needs one", function() mcs.ActionTimeline:create():setFrameEventCallFunc() end,
                error = "'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: 0, was expecting 1\n"},
            {"frame-event setter on a timeline", function() mcs.ActionTimeline.setFrameEventCallFunc(t, print) end,
                errorHas = "invalid 'self'"},
            {"is an action", function() local a = mcs.ActionTimeline:create()
                return tostring(a:isDone()) .. " " .. tostring(a:reverse()) .. " " .. lbind.type(a:clone()) end,
                "false nil mcs.ActionTimeline"},
            {"data tags", function() local d = mcs.ActionTimelineData:create(4) local before = d:getActionTag()
                d:setActionTag(-2) return lbind.type(d) .. " " .. before .. " " .. d:getActionTag() end,
                "mcs.ActionTimelineData 4 -2"},
            {"data tag of letters", function() mcs.ActionTimelineData:create("x") end,
                error = "invalid arguments in function 'lua_mica_studio_ActionTimelineData_create': argument #1 must be number, got string"},
            {"no new on data", function() mcs.ActionTimelineData:new() end, errorHas = "attempt to call method 'new'"},
            {"timeline create with one", function() mcs.Timeline:create(1) end,
                error = "mcs.Timeline:create has wrong number of arguments: 1, was expecting 0\n "},
        }
    )");
    // Drops the reference the script took on the shared timeline, after the last case that uses
    // it.
    run("heldTimeline:release() heldTimeline = nil");
}

// Links that are not ownership read as none once the other end is gone: a frame to its node and to
// a timeline it was only told about, a timeline to its action timeline.
TEST_F(TimelineBindingsTest, LinksToDestroyedObjectsReadAsNone)
{
    // Only "frames" and "loose" are retained. The node, the timeline given to "loose" and the
    // action timeline have no owner besides the autorelease pool, so they can be destroyed while
    // the objects pointing at them live on. The two rotation frames stay alive through the
    // timeline that holds them.
    run(R"(
        node = mc.Node:create()
        frames = mcs.Timeline:create()
        frames:retain()
        first, second = mcs.RotationFrame:create(), mcs.RotationFrame:create()
        second:setFrameIndex(10) second:setRotation(90)
        frames:addFrame(first) frames:addFrame(second)
        frames:setNode(node)
        frames:gotoFrame(5)
        rotated = node:getRotation()
        loose = mcs.EventFrame:create()
        loose:retain()
        loose:setTimeline(mcs.Timeline:create())
        frames:setActionTimeline(mcs.ActionTimeline:create())
    )");
    // Proves that the links worked before they are cut. The keys are rotation 0 at frame 0 and 90
    // at frame 10, so frame 5 lies half way and gives 45.
    EXPECT_EQ(eval("return rotated"), "45");
    frame(); // the node, the loose frame's timeline and the action timeline go with the pool
    // Applies a frame and moves the timeline before reading the links, so both calls run while
    // their node is already destroyed. They must do nothing, and the four getters must then return
    // nil instead of a stale object.
    EXPECT_EQ(eval("first:apply(0.5) frames:gotoFrame(8) return tostring(first:getNode()) .. ' ' .. "
                   "tostring(frames:getNode()) .. ' ' .. tostring(loose:getTimeline()) .. ' ' .. "
                   "tostring(frames:getActionTimeline())"),
              "nil nil nil nil");
    // Releases the two objects retained above; the rotation frames go with the timeline that owns
    // them.
    run("loose:release() frames:release()");
}

/// A ".csb" file holding only an action: a square moving right, another growing, a third hidden at
/// frame 20, and event frames at 0, 10 and 30, over 30 frames.
std::string writeScreenAction()
{
    // A flatbuffer is built from the inside out: strings, vectors and child tables must be
    // finished before the table that refers to them is started. The nested calls below follow that
    // rule because arguments are evaluated before the function that takes them.
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<fbs::TimeLine>> timelines;
    // These are flatbuffers structs, stored inline in the point frames and passed by address, so
    // they have to stay alive through the calls that use them. They are not separate objects in
    // the buffer.
    const fbs::Position from(4, 4), to(40, 4), small(1, 1), big(2, 2);
    // The number after the kind is the action tag, which ties the timeline to the node carrying
    // the same tag. The zeros in CreateFrame are absent members: the one filled in says which kind
    // of key it is, here the position. From x 4 to 40 over 30 frames the square moves 1.2 per
    // frame.
    timelines.push_back(fbs::CreateTimeLine(
        b, b.CreateString("PositionFrame"), 1,
        b.CreateVector(std::vector<flatbuffers::Offset<fbs::Frame>>{
            fbs::CreateFrame(b, 0, 0, 0, 0, 0, fbs::CreateTimeLinePointFrame(b, 0, true, &from)),
            fbs::CreateFrame(b, 0, 0, 0, 0, 0, fbs::CreateTimeLinePointFrame(b, 30, true, &to))})));
    // The same shape with the point one place later among the members, which makes it a scale key.
    // The scale grows from 1 to 2 for tag 2, so frame f shows 1 + f / 30; later tests rely on that
    // value.
    timelines.push_back(fbs::CreateTimeLine(
        b, b.CreateString("ScaleFrame"), 2,
        b.CreateVector(std::vector<flatbuffers::Offset<fbs::Frame>>{
            fbs::CreateFrame(b, 0, 0, 0, 0, 0, 0, fbs::CreateTimeLinePointFrame(b, 0, true, &small)),
            fbs::CreateFrame(b, 0, 0, 0, 0, 0, 0, fbs::CreateTimeLinePointFrame(b, 30, true, &big))})));
    // Bool frames take the first member. The square with tag 3 is shown from frame 0 and hidden
    // from frame 20, between the moments at which the screen test looks at it.
    timelines.push_back(fbs::CreateTimeLine(
        b, b.CreateString("VisibleFrame"), 3,
        b.CreateVector(std::vector<flatbuffers::Offset<fbs::Frame>>{
            fbs::CreateFrame(b, fbs::CreateTimeLineBoolFrame(b, 0, true, true)),
            fbs::CreateFrame(b, fbs::CreateTimeLineBoolFrame(b, 20, true, false))})));
    // Collected in a named vector because the event frames are made in a loop, unlike the pairs of
    // keys above.
    std::vector<flatbuffers::Offset<fbs::Frame>> events;
    // The first entry spells out the pair type so that the list's type can be deduced; the others
    // are then converted to it. The indices are ascending, with one key on the first frame of the
    // action and one on its last.
    for (const auto& [index, name] : {std::pair<int, const char*>{0, "start"}, {10, "half"}, {30, "end"}})
        events.push_back(fbs::CreateFrame(b, 0, 0, 0, fbs::CreateTimeLineStringFrame(b, index, true, b.CreateString(name))));
    // The event timeline uses tag 1, the same as the moving square. A test that wants events must
    // therefore put a node tagged 1 under the root, even if it never looks at the movement.
    timelines.push_back(fbs::CreateTimeLine(b, b.CreateString("EventFrame"), 1, b.CreateVector(events)));
    // Has to be written before the action builder below is opened, because flatbuffers does not
    // allow a vector to be built while a table is under construction.
    auto list = b.CreateVector(timelines);
    // From here until Finish() nothing but this table's own members may go into the buffer.
    fbs::NodeActionBuilder action(b);
    action.add_duration(30);
    action.add_speed(1.0f);
    action.add_timeLines(list);
    auto offset = action.Finish();
    // The three zero offsets leave the other members of the root table out, so the file holds an
    // action and no node tree. This is why the tests build their own nodes.
    b.Finish(fbs::CreateCSParseBinary(b, 0, 0, 0, offset));
    // Copies by pointer and size because the buffer contains zero bytes. The copy is needed as
    // well: the memory belongs to the builder, which is destroyed on return.
    return std::string(reinterpret_cast<const char*>(b.GetBufferPointer()), b.GetSize());
}

// A screen's timeline from a ".csb" file, run from Lua on nodes tagged in Lua; its event frames
// reach a Lua function in order, each as an "mcs.EventFrame", and the last pose is drawn.
TEST_F(TimelineBindingsTest, ScreenTimelinePlayedFromLua)
{
    // The script finds the written path in screenPath, the name the other tests using this action
    // share.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // Each square gets its action tag through an ActionTimelineData stored as its user object; the
    // tags 1, 2 and 3 match the timelines in the file. The event handler is set before
    // gotoFrameAndPlay, otherwise the key on frame 0 could pass unheard. The mover starts at 0,0
    // on purpose: its first key puts it at 4,4.
    run(R"(
        events = {}
        root = mc.Node:create()
        scene:addChild(root)
        local function square(r, g, b, tag, x, y)
            local s = mc.LayerColor:create({r = r, g = g, b = b, a = 255}, 8, 8)
            s:setPosition(x, y)
            s:setUserObject(mcs.ActionTimelineData:create(tag))
            root:addChild(s)
            return s
        end
        mover = square(255, 0, 0, 1, 0, 0)
        grower = square(0, 255, 0, 2, 4, 18)
        hidden = square(0, 0, 255, 3, 50, 18)
        action = mcs.ActionTimelineCache:createAction(screenPath)
        action:setFrameEventCallFunc(function(frame)
            events[#events + 1] = lbind.type(frame) .. " " .. frame:getEvent() .. " " .. frame:getFrameIndex()
        end)
        root:runAction(action)
        action:gotoFrameAndPlay(0, false)
    )");
    // The file was read as written: 30 frames, and four timelines for position, scale, visibility
    // and events.
    EXPECT_EQ(eval("return lbind.type(action) .. ' ' .. action:getDuration() .. ' ' .. #action:getTimelines()"),
              "mcs.ActionTimeline 30 4");
    // Fifteen updates bring the play head to about frame 15, where x is 4 + 15 * 1.2 = 22. The
    // accepted range of 20 to 24 covers frames 14 to 16. The third square is still visible because
    // its hiding key is at frame 20.
    for (int i = 0; i < 15; ++i)
        frame();
    // Half way: the tween has moved the square half the distance (within a frame's step).
    EXPECT_EQ(eval("local x = mover:getPositionX() return tostring(x >= 20 and x <= 24) .. ' ' .. "
                   "tostring(hidden:isVisible())"),
              "true true");
    // Forty updates in all for a 30-frame action, so the play has ended and further updates must
    // leave the last pose alone.
    for (int i = 0; i < 25; ++i)
        frame();
    // The joined string checks the order, the names, the indices and the type of the frame passed
    // to the handler in one comparison. A key fired twice would lengthen it.
    EXPECT_EQ(eval("return table.concat(events, '; ')"),
              "mcs.EventFrame start 0; mcs.EventFrame half 10; mcs.EventFrame end 30");
    // The end values must be exact, since play ends on the last key itself: position 40,4 and
    // scale 2. The hidden square stays hidden and the action reports that it has stopped.
    EXPECT_EQ(eval("return mover:getPositionX() .. ',' .. mover:getPositionY() .. ' ' .. grower:getScaleX() .. ' ' .. tostring(hidden:isVisible()) .. "
                   "' ' .. tostring(action:isPlaying())"),
              "40,4 2 false false");

    Renderer* renderer = director->getRenderer();
    // The renderer's GL side must be set up before anything is drawn; up to this point the test
    // has only updated nodes.
    renderer->initGLView();
    Mat4 projection;
    // The projection covers 64 by 40 units and the viewport below has the same size in pixels, so
    // one node unit is one pixel and the squares' edges fall on pixel borders.
    Mat4::createOrthographicOffCenter(0, 64, 0, 40, -1024, 1024, &projection);
    // Fetches the native node behind the Lua global. The fatal check that follows keeps the
    // drawing code from dereferencing null if the script did not leave one.
    auto* root = global<Node>("root");
    ASSERT_NE(root, nullptr);
    // The lambda draws one frame by itself and does not go through the director's loop. That way
    // the projection, viewport and clear colour are known values and do not depend on earlier
    // drawing. The golden shows the red and green squares in their end pose; the blue one is
    // hidden.
    EXPECT_TRUE(renderedFrameMatchesGolden("scripting/gl/goldens/lua_timeline_screen.png", 64, 40, 1, [&] {
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, 64, 40);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The root is visited with the identity matrix, which makes node positions equal to
        // projection coordinates. The dirty flag makes the transforms be worked out for this
        // visit.
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }));
    // Clears the globals and collects, so the script's hold on the tree and the action ends here.
    // The frame after it empties the autorelease pool.
    run("root:removeFromParent() root = nil action = nil collectgarbage()");
    frame();
}

// Frame handlers that replace or clear themselves, or stop their own action, while it delivers
// their event; a handler replaced natively goes with its callback.
TEST_F(TimelineBindingsTest, FrameHandlersThatChangeTheirTimeline)
{
    // All cases play the same file, whose event keys lie at 0, 10 and 30.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // The body is pasted into the handler after the line that counts the hit, so the first
    // delivery is counted before the handler changes anything.
    struct Case {
        const char* name;
        const char* body;
        const char* hits;
    };
    // The counts follow from the three keys. Replacing the handler gives 1 from the first and then
    // 10 + 10 from the new one, 21. Clearing or stopping leaves the single hit at frame 0. Jumping
    // to frame 10 gives the hit at 0 and one more at 10; that second hit asks for frame 10 again,
    // which does not fire the key anew, so the total is 2.
    const Case cases[] = {
        {"replaces its handler", "action:setFrameEventCallFunc(function() hits = hits + 10 end)", "21"},
        {"clears its handler", "action:setFrameEventCallFunc(nil)", "1"},
        {"stops its action", "root:stopAllActions() action = nil collectgarbage()", "1"},
        // The key the jump lands in runs once the handler has returned.
        {"sends its action elsewhere", "action:gotoFrameAndPause(10)", "2"},
        {"a nil handler clears it", "action:setFrameEventCallFunc(nil)", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter and the action are globals because the pasted body has to reach them, and
        // one body sets the action to nil while its own handler is still running.
        run(std::string(R"(
            hits = 0
            root = mc.Node:create()
            scene:addChild(root)
            -- The node the event frames belong to: without it they report nothing.
            local mover = mc.Node:create()
            mover:setUserObject(mcs.ActionTimelineData:create(1))
            root:addChild(mover)
            action = mcs.ActionTimelineCache:createAction(screenPath)
            root:runAction(action)
            action:setFrameEventCallFunc(function() hits = hits + 1 )") + c.body + R"( end)
            action:gotoFrameAndPlay(0, false)
        )");
        // More updates than the action has frames, so a handler that should have been dropped gets
        // its chance to be called wrongly at 10 and 30.
        for (int i = 0; i < 40; ++i)
            frame();
        EXPECT_EQ(eval("return hits"), c.hits);
        // The next case builds its own tree, so this one must be gone from the scene first;
        // otherwise two timelines would be adding to the same counter.
        run("root:removeFromParent() root = nil action = nil collectgarbage()");
        frame();
    }
}

// Lua frame-event handlers on every road that runs them: handlers that jump between two keys (by
// each kind of jump) run at most once per key in a frame or call, and never raise; a handler that
// removes the tree its timeline runs on leaves nothing dangling.
TEST_F(TimelineBindingsTest, FrameHandlersThatJumpOrRemoveTheirTree)
{
    // Each road is combined with each handler, 25 runs in all, on a fresh tree and a fresh action.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // The statements that start the play. The last road loops over 10..12, three frames, so the
    // key at 10 comes round again and again within the 40 updates.
    const std::pair<const char*, const char*> roads[] = {
        {"plain play", "action:gotoFrameAndPlay(0, false)"},
        {"gotoFrameAndPlay onto a key", "action:gotoFrameAndPlay(10, false)"},
        {"gotoFrameAndPause onto a key", "action:gotoFrameAndPause(10)"},
        {"setCurrentFrame onto a key", "action:gotoFrameAndPlay(0, true) action:setCurrentFrame(10)"},
        {"a range's loop", "action:gotoFrameAndPlay(10, 12, true)"},
    };
    // Pasted at the end of the handler, where "event" and "other" are already defined. "other" is
    // 30 when the handler is called for "half" and 10 otherwise, so a jumping handler at one of
    // those two keys aims at the other, and an engine that fired at once would bounce between them
    // without end.
    const std::pair<const char*, const char*> handlers[] = {
        {"does nothing", ""},
        {"setCurrentFrame to the other key", "action:setCurrentFrame(other)"},
        {"gotoFrameAndPlay to the other key", "action:gotoFrameAndPlay(other, 30, true)"},
        {"gotoFrameAndPause to the other key", "action:gotoFrameAndPause(other)"},
        {"removes its tree",
         "if event == 'half' then removedAfter = hits root:removeFromParent() root = nil action = nil collectgarbage() end"},
    };
    for (const auto& [roadName, road] : roads) {
        for (const auto& [handlerName, handler] : handlers) {
            SCOPED_TRACE(std::string(roadName) + ", a handler that " + handlerName);
            // A new capture for each run, so that a logged error is reported under the trace of
            // the road and handler that caused it.
            LogCapture log;
            // perCall counts the deliveries of each event since it was last emptied, and "worst"
            // keeps the highest such count of the whole run. removedAfter records the hit count at
            // the moment the tree is removed.
            run(std::string(R"(
                hits, worst, perCall, removedAfter = 0, 0, {}, nil
                root = mc.Node:create()
                scene:addChild(root)
                local mover = mc.Node:create()
                mover:setUserObject(mcs.ActionTimelineData:create(1))
                root:addChild(mover)
                action = mcs.ActionTimelineCache:createAction(screenPath)
                root:runAction(action)
                action:setFrameEventCallFunc(function(frame)
                    local event = frame:getEvent()
                    hits = hits + 1
                    perCall[event] = (perCall[event] or 0) + 1
                    worst = math.max(worst, perCall[event])
                    local other = event == "half" and 30 or 10
                    )") + handler + R"(
                end)
            )");
            // Runs as a call of its own after the handler is set. Several roads land on a key at
            // once, and the hits they cause are counted before the loop below first empties
            // perCall.
            run(road);
            for (int i = 0; i < 40; ++i) {
                // Emptying the table before each update makes the limit apply to one update at a
                // time. A key may fire again in a later frame, as it does in the looping road,
                // without raising "worst".
                run("perCall = {}");
                frame();
            }
            // Exactly 1: the handler did run, and no key fired twice within one window.
            EXPECT_EQ(eval("return worst"), "1");
            // Removed at its first "half", the tree's timeline runs no handler afterwards.
            if (std::string(handlerName) == "removes its tree")
                EXPECT_EQ(eval("return tostring(removedAfter == hits) .. ' ' .. tostring(root)"), "true nil");
            // Looks through the captured log for errors raised inside a handler, since such an
            // error need not reach the run() that caused the update.
            for (const std::string& line : log.lines())
                EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
            // The removing handler has already set root to nil, hence the test before it is used.
            run("if root then root:removeFromParent() end root = nil action = nil collectgarbage()");
            frame();
        }
    }
}

// A handler's id belongs to the callback holding it: replaced, cleared or gone with its action
// timeline, the Lua function is let go. The last-frame handler runs when play reaches the end.
TEST_F(TimelineBindingsTest, HandlersGoWithTheirCallbacks)
{
    // The first part checks that handlers are freed; the second, on the "action" global fetched
    // natively, that a Lua handler displaces a native one and how often it is called.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // "drop" is a template: SETTER and CLEAR stand for the method names of the callback under
    // test, so the same four ways of letting go serve both kinds.
    struct Case {
        const char* name;
        const char* drop;
    };
    const Case cases[] = {
        {"replaced", "action:SETTER(function() end)"},
        {"cleared", "action:SETTER(nil)"},
        {"cleared by the generated function", "action:CLEAR()"},
        {"its action timeline destroyed", "action:release() action = nil"},
    };
    // Replaces every occurrence and continues the search after the inserted text. Without that
    // step, a replacement that contains the searched word would be found again and the loop would
    // not end.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // Two kinds of callback times four ways of dropping it, eight runs.
    for (const char* kind : {"FrameEvent", "LastFrame"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + ": " + c.name);
            const std::string setter = std::string("set") + kind + "CallFunc";
            // The table has weak keys, so it can show whether the function is alive without
            // keeping it alive. The local goes out of reach with the chunk, which leaves the
            // callback as the function's one holder. The retain keeps the action alive until the
            // case itself drops it.
            run(replaced(R"(
                watched = setmetatable({}, {__mode = "k"})
                action = mcs.ActionTimelineCache:createAction(screenPath)
                action:retain()
                local handler = function() end
                watched[handler] = true
                action:SETTER(handler)
            )", "SETTER", setter));
            // The inner call fills in the setter's name and the outer one the clearing method's. A
            // drop text without one of the words passes through unchanged.
            run(replaced(replaced(c.drop, "SETTER", setter), "CLEAR", std::string("clear") + kind + "CallFunc"));
            // Lets the autorelease pool give up its references, which the last case needs for its
            // action timeline to be destroyed by the release.
            frame();
            // An empty table means that the function was collected, so nothing in the registry or
            // the callback still refers to it. Collecting twice also reaches what the first pass
            // only made collectable by running finalizers.
            EXPECT_EQ(eval("collectgarbage() collectgarbage() return next(watched) == nil"), "true");
            // In the destroyed case the action is already nil and its retain used up. The test
            // keeps the other three cases balanced without releasing that one a second time.
            run("if action then action:release() action = nil end");
            frame();
        }
    }

    run(R"(
        root = mc.Node:create()
        scene:addChild(root)
        action = mcs.ActionTimelineCache:createAction(screenPath)
        root:runAction(action)
    )");
    // The native pointer to the object the script holds, so that both sides set callbacks on the
    // same action timeline.
    auto* action = global<studio::timeline::ActionTimeline>("action");
    ASSERT_NE(action, nullptr);
    int lastFrames = 0;
    // Set before the Lua handler. Both use the same slot, so the later setting must displace this
    // lambda and the counter has to stay 0.
    action->setLastFrameCallFunc([&lastFrames] { ++lastFrames; });
    run("luaLast = 0 action:setLastFrameCallFunc(function() luaLast = luaLast + 1 end) action:gotoFrameAndPlay(0, false)");
    // Forty updates for 30 frames: the end is reached once, and the idle updates after it must not
    // report it again.
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_EQ(lastFrames, 0) << "the Lua handler replaced the native one";
    EXPECT_EQ(eval("return luaLast"), "1");

    // A looping timeline whose handler stops it at the end of its first lap.
    run(R"(action:setLastFrameCallFunc(function() luaLast = luaLast + 1 root:stopAllActions() action = nil end)
        action:gotoFrameAndPlay(0, true))");
    // Time for more than two laps of 30 frames. The handler stops the actions on the root at the
    // end of the first lap, so anything called after that would push the count past the expected
    // 2, which includes the 1 from the play above.
    for (int i = 0; i < 80; ++i)
        frame();
    EXPECT_EQ(eval("return luaLast"), "2");
    run("root:removeFromParent() root = nil action = nil collectgarbage()");
    frame();
}

// Handlers set from a coroutine (a menu built in a loading coroutine) are called as those set
// from the main chunk, and let go with their action timeline, also once the coroutine is gone.
TEST_F(TimelineBindingsTest, HandlersSetFromCoroutinesAreCalledAndLetGo)
{
    // The same check is made for five ways of setting the handlers; what differs is which Lua
    // thread is running when the setters are called and whether it still exists at play time.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    struct Case {
        const char* name;
        const char* around; // runs setHandlers()
    };
    // The thread that calls a setter may be finished, suspended or already collected when the
    // event comes. A callback that remembered that thread instead of the main state would fail in
    // the fourth case, where the coroutine is gone before the play starts.
    const Case cases[] = {
        {"the main chunk", "setHandlers()"},
        {"a coroutine", "coroutine.wrap(setHandlers)()"},
        {"a coroutine left suspended", "loading = coroutine.create(function() setHandlers() coroutine.yield() end) coroutine.resume(loading)"},
        {"a coroutine collected since", "coroutine.wrap(setHandlers)() collectgarbage() collectgarbage()"},
        {"a coroutine in a coroutine", "coroutine.wrap(function() coroutine.wrap(setHandlers)() end)()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setHandlers and action are globals so that the one-line chunk run next can reach them
        // from inside a coroutine. Both functions are entered in the weak table, and their locals
        // end with the call, so afterwards the callbacks are what keeps them alive.
        run(R"(
            events, lasts = 0, 0
            watched = setmetatable({}, {__mode = "k"})
            root = mc.Node:create()
            scene:addChild(root)
            local mover = mc.Node:create()
            mover:setUserObject(mcs.ActionTimelineData:create(1))
            root:addChild(mover)
            action = mcs.ActionTimelineCache:createAction(screenPath)
            root:runAction(action)
            function setHandlers()
                local onEvent = function() events = events + 1 end
                local onLast = function() lasts = lasts + 1 end
                watched[onEvent], watched[onLast] = true, true
                action:setFrameEventCallFunc(onEvent)
                action:setLastFrameCallFunc(onLast)
            end
        )");
        run(c.around);
        // The helper is dropped before the play starts, so from here on the callbacks have to work
        // without anything in script pointing at them.
        run("setHandlers = nil action:gotoFrameAndPlay(0, false)");
        for (int i = 0; i < 40; ++i)
            frame();
        // One call of the last-frame handler shows that the play reached its end; the event count
        // only has to be above zero, as the exact sequence is checked in the screen test.
        EXPECT_EQ(eval("return tostring(events > 0) .. ' ' .. lasts"), "true 1");
        // The suspended coroutine is released together with the action, because its stack would
        // otherwise count as a living reference into the script.
        run("root:removeFromParent() root = nil action = nil loading = nil");
        frame();
        // With the tree, the action and the coroutine gone, neither handler may survive the
        // collection.
        EXPECT_EQ(eval("collectgarbage() collectgarbage() return next(watched) == nil"), "true");
    }
}

// A coroutine resumed by a script timer each frame (a menu's script waiting on the play) seeks,
// replays and pauses the timeline: a seek fires no key between the two frames, the key it lands
// in fires once, and a pause holds until the coroutine resumes the play.
TEST_F(TimelineBindingsTest, SeeksAndPausesFromACoroutine)
{
    // The coroutine acts once the head reaches frame 25, which lies between "half" at 10 and "end"
    // at 30.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    struct Case {
        const char* name;
        const char* body; // runs in the coroutine once the play has reached frame 25
        const char* expected;
    };
    // A key is in force from its frame up to the next key. From frame 25 a seek to 5 lands in the
    // span of "start", so "start" fires, then "half" and "end" on the way. Replaying from 12 stays
    // in the span of "half", the one shown already, so just "end" is left. The pausing case yields
    // five times and compares the frame, which adds "held".
    const Case cases[] = {
        {"seeks back", "action:setCurrentFrame(5)", "start half start half end"},
        {"replays from the start", "action:gotoFrameAndPlay(0, 30, 0, false)", "start half start half end"},
        // Inside the span of the key shown already: nothing to fire.
        {"replays from the same key's span", "action:gotoFrameAndPlay(0, 30, 12, false)", "start half end"},
        {"pauses and resumes",
         "action:pause() local at = action:getCurrentFrame() for i = 1, 5 do coroutine.yield() end "
         "held = action:getCurrentFrame() == at action:resume()",
         "start half end held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The coroutine waits by yielding, once per call of the timer with interval 0. After its
        // body it goes on yielding for good: resuming a finished coroutine through coroutine.wrap
        // raises an error, and the timer keeps calling until it is unscheduled.
        run(std::string(R"(
            events, held = {}, false
            root = mc.Node:create()
            scene:addChild(root)
            local mover = mc.Node:create()
            mover:setUserObject(mcs.ActionTimelineData:create(1))
            root:addChild(mover)
            action = mcs.ActionTimelineCache:createAction(screenPath)
            root:runAction(action)
            action:setFrameEventCallFunc(function(frame) events[#events + 1] = frame:getEvent() end)
            local script = coroutine.wrap(function()
                while action:getCurrentFrame() < 25 do coroutine.yield() end
                )") + c.body + R"(
                while true do coroutine.yield() end
            end)
            scheduler = mc.Director:getInstance():getScheduler()
            entry = scheduler:scheduleScriptFunc(function() script() end, 0, false)
            action:gotoFrameAndPlay(0, false)
        )");
        // Enough for the longest case: about 25 frames up to the jump, then a full replay of 30.
        for (int i = 0; i < 80; ++i)
            frame();
        // The events in order, with "held" appended when the pausing case found the frame
        // unchanged.
        EXPECT_EQ(eval("return table.concat(events, ' ') .. (held and ' held' or '')"), c.expected);
        // The timer belongs to the scheduler and not to the tree, so it is removed by its entry;
        // removing the root alone would leave it calling the coroutine.
        run("scheduler:unscheduleScriptEntry(entry) root:removeFromParent() root = nil action = nil collectgarbage()");
        frame();
    }
}

// A key's handler that stops and rewinds (a pause, then a seek left for the next step) still sees
// every timeline show the key's frame, those listed after the event keys too.
TEST_F(TimelineBindingsTest, AHandlerThatStopsAndRewindsLeavesTheFrameWhole)
{
    // The scale timeline (tag 2) is the witness here: it tells which frame the nodes actually
    // show, while getCurrentFrame tells where the head stands.
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // The handler reacts to "half" alone, so the play runs normally up to frame 10 and is then
    // paused, with the head moved back to 3.
    run(R"(
        root = mc.Node:create()
        scene:addChild(root)
        local mover = mc.Node:create()
        mover:setUserObject(mcs.ActionTimelineData:create(1))
        root:addChild(mover)
        grower = mc.Node:create()
        grower:setUserObject(mcs.ActionTimelineData:create(2))
        root:addChild(grower)
        action = mcs.ActionTimelineCache:createAction(screenPath)
        root:runAction(action)
        action:setFrameEventCallFunc(function(frame)
            if frame:getEvent() == "half" then action:pause() action:setCurrentFrame(3) end
        end)
        action:gotoFrameAndPlay(0, false)
    )");
    for (int i = 0; i < 15; ++i)
        frame();
    // The head reads 3 while the scale is still that of frame 10, 1 + 10 / 30 = 1.333: the update
    // that fired the key finished showing its frame, and the seek waits for the next step. The
    // later updates change nothing because of the pause.
    EXPECT_EQ(eval("return string.format('%d %.3f %s', action:getCurrentFrame(), grower:getScaleX(), "
                   "tostring(action:isPlaying()))"),
              "3 1.333 false");
    // The handler is cleared first, so that the resumed play cannot pause itself again.
    run("action:setFrameEventCallFunc(nil) action:resume()");
    frame();
    // One step on from frame 3 is frame 4, and the scale follows the head again: 1 + 4 / 30 =
    // 1.133. The nodes never have to show frame 3 itself.
    EXPECT_EQ(eval("return string.format('%d %.3f', action:getCurrentFrame(), grower:getScaleX())"), "4 1.133");
    run("root:removeFromParent() root = nil action = nil grower = nil collectgarbage()");
    frame();
}

// Lua for the section tests: a child of `parent` carrying `tag` as its action tag, and a timeline
// of event key frames {{frame, name}, ...} for `tag`.
constexpr const char* kSectionHelpers = R"(
    function taggedChild(parent, tag)
        local node = mc.Node:create()
        node:setUserObject(mcs.ActionTimelineData:create(tag))
        parent:addChild(node)
        return node
    end
    -- Position keys at 0 and `last`, tweened: x is `base` + the frame.
    function rampKeys(tag, last, base)
        local timeline = mcs.Timeline:create()
        timeline:setActionTag(tag)
        for _, index in ipairs({0, last}) do
            local f = mcs.PositionFrame:create()
            f:setFrameIndex(index)
            f:setPosition({x = base + index, y = 0})
            timeline:addFrame(f)
        end
        return timeline
    end
    -- A character in the scene: the mover (tag 1) on a ramp of `last` frames from x `base`, a node
    -- for the event keys (tag 2), and the action run on it.
    function character(last, base, keys)
        root = mc.Node:create()
        scene:addChild(root)
        mover = taggedChild(root, 1)
        taggedChild(root, 2)
        action = mcs.ActionTimeline:create()
        action:setDuration(last)
        action:addTimeline(rampKeys(1, last, base))
        action:addTimeline(eventKeys(2, keys))
        root:runAction(action)
    end
    function eventKeys(tag, keys)
        local timeline = mcs.Timeline:create()
        timeline:setActionTag(tag)
        for _, key in ipairs(keys) do
            local f = mcs.EventFrame:create()
            f:setFrameIndex(key[1])
            f:setEvent(key[2])
            timeline:addFrame(f)
        end
        return timeline
    end
)";

// A character's sections played from Lua, handlers set from the main chunk and from coroutines:
// no section shows a frame or fires a key past its end frame, and a lead-in below frame 0 shows
// the first key's values and fires nothing until the play head reaches frame 0.
TEST_F(TimelineBindingsTest, CharacterSectionsPlayedFromLua)
{
    // In these sections each event key lies on the section's first frame, so a section that begins
    // on a key is expected to fire it on entry. The sound cue test further down covers the
    // opposite layout.
    struct Case {
        const char* name;
        const char* play;
        const char* expected; // events fired, then the frame, x and state after 400 frames
    };
    // Looped walk: 30 frames per lap, so 400 updates make 13 full laps and 10 frames more. That is
    // frame 40 and 1 + 13 = 14 walks. Lead-in -20..10: 31 frames per lap, 400 = 12 * 31 + 28, so
    // it ends on -20 + 28 = 8 with 13 passes over frame 0. Section 45..45 fires nothing, since no
    // key lies on 45.
    const Case cases[] = {
        {"walk looped", "action:gotoFrameAndPlay(30, 59, true)", "walk 14 | 40 140 playing"},
        {"walk once", "action:gotoFrameAndPlay(30, 59, false)", "walk 1 | 59 159 ended"},
        {"one frame once", "action:gotoFrameAndPlay(45, 45, false)", "| 45 145 ended"},
        {"attack once at 0.7, then idle from a last-frame handler set in a coroutine",
         "coroutine.wrap(function() action:setLastFrameCallFunc(function() "
         "if action:getStartFrame() == 60 then action:gotoFrameAndPlay(0, 29, true) end end) end)() "
         "action:setTimeSpeed(0.7) action:gotoFrameAndPlay(60, 89, false)",
         "idle 9 attack 1 | 9 109 playing"},
        {"a hit-stop from the attack handler, resumed by a coroutine",
         "onEvent = function(event) if event == 'attack' then action:pause() end end "
         "local wait = coroutine.wrap(function() for i = 1, 10 do coroutine.yield() end action:resume() "
         "while true do coroutine.yield() end end) "
         "entry = mc.Director:getInstance():getScheduler():scheduleScriptFunc(function() wait() end, 0, false) "
         "action:gotoFrameAndPlay(60, 89, false)",
         "attack 1 | 89 189 ended"},
        {"walk looped from walk's own handler, set in a coroutine",
         "coroutine.wrap(function() onEvent = function(event) "
         "if event == 'walk' then action:gotoFrameAndPlay(30, 59, true) end end end)() "
         "action:gotoFrameAndPlay(30, 59, false)",
         "walk 14 | 40 140 playing"},
        {"a lead-in before frame 0", "action:gotoFrameAndPlay(-20, 10, true)", "idle 13 | 8 108 playing"},
        {"die once at 1.7, held on its end key by a last-frame handler set in a coroutine",
         "coroutine.wrap(function() action:setLastFrameCallFunc(function() "
         "action:gotoFrameAndPause(action:getEndFrame()) end) end)() "
         "action:setTimeSpeed(1.7) action:gotoFrameAndPlay(90, 120, false)",
         "die 1 end 1 | 120 220 ended"},
    };
    // The helper functions are globals, so defining them once serves all cases of the loop.
    run(kSectionHelpers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With base 100 the mover's x is 100 plus the frame, so the position shows which frame is
        // on screen. onEvent is a hook that the play text may fill in; the installed handler looks
        // it up at each event, so setting it later works too. "wrong" keeps the first mismatch,
        // which is the useful one when later frames fail as a consequence.
        run(R"(
            counts, onEvent, wrong, entry = {}, nil, nil, nil
            character(120, 100, {{0, "idle"}, {30, "walk"}, {60, "attack"}, {90, "die"}, {120, "end"}})
            action:setFrameEventCallFunc(function(frame)
                local event = frame:getEvent()
                counts[event] = (counts[event] or 0) + 1
                if onEvent then onEvent(event) end
            end)
            -- The frame lies in the section and the node shows it (frames outside the keys show
            -- the nearest key's values).
            function check()
                local f = action:getCurrentFrame()
                local x = 100 + math.min(math.max(f, 0), 120)
                if not wrong and (f < action:getStartFrame() or f > action:getEndFrame() or
                                  math.abs(mover:getPositionX() - x) > 1e-3) then
                    wrong = "frame " .. f .. " at x " .. mover:getPositionX()
                end
            end
        )");
        run(c.play);
        // The check runs after each update, so a single frame shown outside the section is caught
        // even when the final state is right.
        for (int i = 0; i < 400; ++i) {
            frame();
            run("check()");
        }
        // Holds the description of the first bad frame, or nil. Turning it into a string makes the
        // failure message readable.
        EXPECT_EQ(eval("return tostring(wrong)"), "nil");
        // Walks a fixed list of names instead of the counts table, because the order of pairs() is
        // not defined and the result is compared as text.
        EXPECT_EQ(eval(R"(
            local log = ""
            for _, event in ipairs({"idle", "walk", "attack", "die", "end"}) do
                if counts[event] then log = log .. event .. " " .. counts[event] .. " " end
            end
            return log .. "| " .. action:getCurrentFrame() .. " " .. mover:getPositionX() .. " " ..
                (action:isPlaying() and "playing" or "ended"))"),
                  c.expected);
        // Only the hit-stop case sets "entry". The timer has to go before the tree, because it
        // would otherwise run on into the next case.
        run(R"(
            if entry then mc.Director:getInstance():getScheduler():unscheduleScriptEntry(entry) end
            root:removeFromParent() root, mover, action, onEvent, check = nil, nil, nil, nil, nil
            collectgarbage()
        )");
        frame();
    }
}

// Sections keyed as games key sound cues (no section starts on a key), looped from Lua: neither the
// first entry nor a restart fires a key outside the section, by the engine's loop or by a handler
// that plays it again.
TEST_F(TimelineBindingsTest, SoundCueSectionsLoopedFromLua)
{
    // Nothing moves here; the counts of fired cues are the whole result.
    struct Case {
        const char* name;
        const char* play;
        const char* expected; // cues fired in 600 frames
    };
    // Walk 30..59 makes 600 / 30 = 20 laps, each passing 37 and 52; "ready" at 25 is in force at
    // frame 30 but lies outside, so it stays silent. Beat loop 30..90: 61 frames per lap, and
    // after the intro there is time for 9 laps and about 20 frames more, enough for a tenth stepL
    // at 37 but not for stepR at 52. Walk 40..59: 28 laps of 20 and a rest that stops short of 52.
    const Case cases[] = {
        {"walk looped", "action:gotoFrameAndPlay(30, 59, true)", "stepL 20 stepR 20"},
        {"walk replayed by a last-frame handler set in a coroutine",
         "coroutine.wrap(function() action:setLastFrameCallFunc(function() "
         "action:gotoFrameAndPlay(30, 59, false) end) end)() action:gotoFrameAndPlay(30, 59, false)",
         "stepL 20 stepR 20"},
        {"a beat loop 30..90 after an intro 0..30",
         "action:setLastFrameCallFunc(function() "
         "if action:getEndFrame() == 30 then action:gotoFrameAndPlay(30, 90, true) end end) "
         "action:gotoFrameAndPlay(0, 30, false)",
         "blink 1 ready 1 stepL 10 stepR 9 swing 9"},
        {"idle once, then the walk cycle 40..59 from the last-frame handler",
         "action:setLastFrameCallFunc(function() "
         "if action:getEndFrame() == 29 then action:gotoFrameAndPlay(40, 59, true) end end) "
         "action:gotoFrameAndPlay(0, 29, false)",
         "blink 1 ready 1 stepR 28"},
    };
    run(kSectionHelpers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The one child has tag 2, the tag of the event timeline; event frames without a node of
        // their own report nothing. The keys lie inside the sections, away from their first
        // frames.
        run(R"(
            counts = {}
            root = mc.Node:create()
            scene:addChild(root)
            taggedChild(root, 2)
            action = mcs.ActionTimeline:create()
            action:setDuration(120)
            action:addTimeline(eventKeys(2, {{10, "blink"}, {25, "ready"}, {37, "stepL"}, {52, "stepR"}, {75, "swing"}}))
            root:runAction(action)
            action:setFrameEventCallFunc(function(frame)
                counts[frame:getEvent()] = (counts[frame:getEvent()] or 0) + 1
            end)
        )");
        run(c.play);
        // A long run on purpose: a key wrongly fired at each restart would add about as many hits
        // as there are laps.
        for (int i = 0; i < 600; ++i)
            frame();
        // Cues that never fired are left out of the text, so a stray cue appears as an extra word
        // in the comparison.
        EXPECT_EQ(eval(R"(
            local log = {}
            for _, event in ipairs({"blink", "ready", "stepL", "stepR", "swing"}) do
                if counts[event] then log[#log + 1] = event .. " " .. counts[event] end
            end
            return table.concat(log, " "))"),
                  c.expected);
        run("root:removeFromParent() root, action = nil, nil collectgarbage()");
        frame();
    }
}

// A character in sections idle 0..29 (blink 10, ready 25), beat 30..59 (beat1 38, beat2 50), walk
// 60..89 (stepL 66, stepR 80), attack 90..119 (swing 100), driven from Lua as games drive it: an
// attack mashed by a script timer, a beat loop restarted from its own last key's handler, a walk
// started from idle by the timer or by idle's last-frame handler, ten times a session's presses,
// at 60 Hz, 30 Hz and uneven frame times. The key in force at the section's first frame never
// fires, no key fires outside the section played, and the mover shows every frame's x.
TEST_F(TimelineBindingsTest, SectionsEnteredFromLuaFireOnlyTheirOwnKeys)
{
    // The play text, two keys to check afterwards and a number of starts. The run ends when that
    // number is reached, not after a fixed count of frames.
    struct Case {
        const char* name;
        const char* play; // sets `tick` (called before each frame), handlers, and starts the play
        const char* silent; // the key in force at the section's first frame
        const char* own; // a key of the section's own
        int plays; // presses, restarts or starts to make
    };
    // The silent key is the last one before the section: "stepR" at 80 for the attack from 90,
    // "ready" at 25 for the beat from 30, "beat2" at 50 for the walk from 60. A press every 12
    // updates still leaves time for "swing", ten frames into the attack. The random walk uses a
    // seeded generator, so its presses fall on the same updates in each run.
    const Case cases[] = {
        {"an attack mashed every 12 frames by a script timer",
         "action:gotoFrameAndPlay(0, 29, true) "
         "tick = function(step) if step % 12 == 0 then plays = plays + 1 action:gotoFrameAndPlay(90, 119, false) end end",
         "stepR", "swing", 500},
        {"a beat loop restarted from its own last key's handler",
         "onEvent = function(event) if event == 'beat2' then plays = plays + 1 action:gotoFrameAndPlay(30, 59, true) end end "
         "action:gotoFrameAndPlay(30, 59, true)",
         "ready", "beat1", 260},
        {"a walk started from idle by a script timer, and idle again",
         "action:gotoFrameAndPlay(0, 29, true) "
         "tick = function(step) seed = (seed * 1103515245 + 12345) % 2147483648 "
         "if seed % 20 == 0 then "
         "  if action:getStartFrame() == 60 then action:gotoFrameAndPlay(0, 29, true) "
         "  else plays = plays + 1 action:gotoFrameAndPlay(60, 89, true) end "
         "end end",
         "beat2", "stepL", 2620},
        {"a walk started from idle's last-frame handler",
         "action:setLastFrameCallFunc(function() plays = plays + 1 "
         "if action:getStartFrame() == 0 then action:gotoFrameAndPlay(60, 89, false) "
         "else action:gotoFrameAndPlay(0, 29, false) end end) "
         "action:gotoFrameAndPlay(0, 29, false)",
         "beat2", "stepR", 500},
    };
    // Nanoseconds per update. The 0 is a marker for the uneven clock, whose length is worked out
    // anew in the loop below.
    const std::pair<const char*, long long> clocks[] = {{"60 Hz", 16'666'666}, {"30 Hz", 33'333'333}, {"uneven", 0}};
    run(kSectionHelpers);
    for (const Case& c : cases) {
        for (const auto& [clockName, nanoseconds] : clocks) {
            SCOPED_TRACE(std::string(c.name) + ", " + clockName);
            // Base 0 and a ramp of 119 frames make the mover's x equal to the frame number, which
            // between() compares directly. The event handler checks the key's index against the
            // range being played at that moment, before onEvent may start another section and
            // change the range.
            run(R"(
                counts, plays, seed, tick, onEvent, wrong = {}, 0, 12345, nil, nil, nil
                character(119, 0, {{10, "blink"}, {25, "ready"}, {38, "beat1"}, {50, "beat2"},
                                   {66, "stepL"}, {80, "stepR"}, {100, "swing"}})
                action:setFrameEventCallFunc(function(frame)
                    local event, key = frame:getEvent(), frame:getFrameIndex()
                    counts[event] = (counts[event] or 0) + 1
                    if not wrong and (key < action:getStartFrame() or key > action:getEndFrame()) then
                        wrong = event .. " fired in " .. action:getStartFrame() .. ".." .. action:getEndFrame()
                    end
                    if onEvent then onEvent(event) end
                end)
                -- Checks the frame just shown, and makes the game's calls before the next one.
                function between(step, wanted)
                    local f = action:getCurrentFrame()
                    if not wrong and math.abs(mover:getPositionX() - f) > 1e-3 then
                        wrong = "step " .. step .. " shows x " .. mover:getPositionX() .. " on " .. f
                    end
                    if wrong or plays >= wanted then return "stop" end
                    if tick then tick(step) end
                    return "go"
                end
            )");
            // Run after the setup, because the setup resets tick and onEvent, which the play text
            // fills in.
            run(c.play);
            // Restarted for each combination, so a failure under the uneven clock can be repeated.
            unsigned int seed = 777;
            // A stop for runs that get stuck: 200 updates per wanted start is far above what the
            // cases need, so the loop ends even if a play stops starting, and the count check
            // below then reports it.
            const int limit = c.plays * 200;
            int step = 1;
            const std::string wanted = std::to_string(c.plays);
            // between() runs before each update. It checks the frame left by the previous one and
            // then makes the script's calls, so those calls happen outside the timeline's own
            // step. It answers "stop" on the first mismatch or once the starts are done.
            for (; step <= limit && eval("return between(" + std::to_string(step) + ", " + wanted + ")") == "go"; ++step) {
                long long ns = nanoseconds;
                if (ns == 0) {
                    // Unsigned arithmetic, so the overflow wraps in a defined way and gives the
                    // same sequence on each run.
                    seed = seed * 1103515245u + 12345u;
                    // The remainder runs from 0 to 1000, so the factor lies between 0.5 and 1.5
                    // and an update lasts from about 8.3 to 25 ms. The product is taken in 64
                    // bits, since 16,666,666 * 1500 does not fit into 32.
                    ns = 16'666'666LL * (500 + static_cast<long long>((seed >> 8) % 1001)) / 1000;
                }
                // Drives the scheduler directly instead of calling frame(), because the test needs
                // to choose the length of the update itself.
                director->getScheduler()->update(std::chrono::duration<float>(std::chrono::nanoseconds(ns)).count());
                // Going round frame() also means that nobody empties the autorelease pool, so it
                // is done here; over thousands of updates it would otherwise keep growing.
                PoolManager::getInstance()->getCurrentPool()->clear();
            }
            EXPECT_EQ(eval("return tostring(wrong)"), "nil");
            // Reached exactly, unless the loop gave up at its limit or on a mismatch; the step
            // count in the message helps to tell which.
            EXPECT_EQ(eval("return plays"), std::to_string(c.plays)) << "after " << step << " frames";
            // The key before the section must not have been heard in any of the starts. A count
            // missing from the table reads as 0.
            EXPECT_EQ(eval(std::string("return counts['") + c.silent + "'] or 0"), "0") << c.silent;
            // Guards against passing by silence: if events were not delivered at all, the checks
            // above would succeed as well.
            EXPECT_NE(eval(std::string("return counts['") + c.own + "'] or 0"), "0") << c.own;
            run("root:removeFromParent() root, mover, action, tick, onEvent, between = nil, nil, nil, nil, nil, nil "
                "collectgarbage()");
            frame();
        }
    }
}

// A hit-stop from Lua: the swing's handler holds the attack on its frame and a script timer lets it
// go six frames later, by each road a script resumes with; the attack is pressed again from its
// last-frame handler. The swing fires once per press and every press plays to its end.
TEST_F(TimelineBindingsTest, AHitStopHeldFromLuaFiresItsKeyOnce)
{
    // Each road defines hold() and letGo(). The second one leaves play altogether and starts again
    // from the held frame, so it also checks that starting on a key which has already fired does
    // not fire it once more.
    const std::pair<const char*, const char*> roads[] = {
        {"pause, resume", "hold = function() action:pause() end letGo = function() action:resume() end"},
        {"paused on its frame, played from it",
         "hold = function() held = action:getCurrentFrame() action:gotoFrameAndPause(held) end "
         "letGo = function() action:gotoFrameAndPlay(90, 119, held, false) end"},
    };
    run(kSectionHelpers);
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        // The swing's handler sets "stop" to 6. The loop counts it down before each update, so the
        // attack stays on its frame for five updates and moves again in the sixth. "recover" at
        // 112 lies behind the stop and shows that the play went on. The last-frame handler starts
        // the next attack until 50 have ended.
        run(std::string("counts, plays, stop = {}, 0, 0 ") + road + R"(
            character(119, 0, {{66, "stepL"}, {100, "swing"}, {112, "recover"}})
            action:setFrameEventCallFunc(function(frame)
                local event = frame:getEvent()
                counts[event] = (counts[event] or 0) + 1
                if event == "swing" then hold() stop = 6 end
            end)
            action:setLastFrameCallFunc(function()
                plays = plays + 1
                if plays < 50 then action:gotoFrameAndPlay(90, 119, false) end
            end)
            action:gotoFrameAndPlay(90, 119, false)
        )");
        // Ends with the fiftieth attack. The limit of 200 updates per attack is for the case where
        // letting go fails and the play would hang on its held frame.
        for (int step = 0; step < 50 * 200 && eval("return plays") != "50"; ++step) {
            run("if stop > 0 then stop = stop - 1 if stop == 0 then letGo() end end");
            // A steady 60 Hz step, given to the scheduler directly.
            director->getScheduler()->update(std::chrono::duration<float>(std::chrono::nanoseconds(16'666'666)).count());
        }
        // Three equal counts: 50 attacks ended, and each fired "swing" and "recover" once. A
        // second swing after letting go would raise the middle number.
        EXPECT_EQ(eval("return plays .. ' ' .. (counts.swing or 0) .. ' ' .. (counts.recover or 0)"), "50 50 50");
        run("root:removeFromParent() root, mover, action, hold, letGo = nil, nil, nil, nil, nil collectgarbage()");
        frame();
    }
}

// A timeline kept by the game's native side outlives the Lua state its handlers were set from (the
// script engine restarted): played and let go, it calls nothing and touches no closed state.
TEST_F(TimelineBindingsTest, HandlersOutliveTheirLuaState)
{
    shareFile("screenPath", "screen.csb", writeScreenAction());
    // Both kinds of handler are set, so both callbacks hold a function of the state that is about
    // to be closed.
    run(R"(
        action = mcs.ActionTimelineCache:createAction(screenPath)
        action:setFrameEventCallFunc(function() end)
        action:setLastFrameCallFunc(function() end)
    )");
    // The pointer has to be taken now, because the Lua global it is read from disappears with the
    // state.
    auto* action = global<studio::timeline::ActionTimeline>("action");
    ASSERT_NE(action, nullptr);
    // This reference is the native owner that keeps the action timeline alive once the pool is
    // emptied and the Lua state is closed.
    action->retain();
    // The tree is built natively for the same reason: nothing that is used after the restart may
    // depend on the old scripts. The mover carries tag 1 so that the event keys have a node and
    // would really try to report.
    Node* root = Node::create();
    root->retain();
    Node* mover = Node::create();
    mover->setUserObject(studio::timeline::ActionTimelineData::create(1));
    root->addChild(mover);
    // Attaches the action to the root by hand instead of running it through the scene, so the test
    // alone decides when it steps.
    action->startWithTarget(root);

    // A new engine in place of the old one, whose state is closed.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Emptied first, so pooled objects are released while the engine they were made under still
    // exists. What survives is what the test retained itself.
    ScriptEngineManager::destroyInstance();
    engine = LuaEngine::getInstance();
    // The fixture's members have to follow the new engine: TearDown runs a script and works on L,
    // which would otherwise point at the closed state. The module is registered again because the
    // new state knows nothing of the old registrations.
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    L = engine->getLuaStack()->getLuaState();
    register_studio_module(L);

    // The key on frame 0 is the first chance for a callback into the closed state; the keys at 10
    // and 30 and the end of the play follow in the loop.
    action->gotoFrameAndPlay(0, false);
    // 40 steps of a sixtieth of a second pass the end at frame 30, so the last-frame callback gets
    // its turn too.
    for (int i = 0; i < 40; ++i)
        action->step(1.0f / 60);
    // Shows that the play really ran to its end, and that the earlier steps did not pass just
    // because nothing was happening.
    EXPECT_FALSE(action->isPlaying());
    // Lets go of the timeline, and with it the two callbacks, after their state is gone. Releasing
    // the old handlers must leave the new state alone.
    action->release();
    root->release();
}

} // namespace
} // namespace mica::test
