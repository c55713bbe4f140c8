// The armature classes as the scripts see them ("mcs"): data records, nodes, the animation player
// and the data manager, called from Lua case tables; an armature loaded from a file and played from
// Lua, its movement events reaching a Lua function, drawn against a golden; a weapon with a hit
// box handed to the other hand from each place a game's script runs, drawn and found there.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "core/math/Mat4.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "scripting/lua-bindings/manual/studio/lua_mica_studio_manual.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

namespace mica::test {
namespace {

// A figure of two bones: a blue body and an arm showing red, then green; "stand" holds one frame,
// "wave" lifts the arm over ten frames and shows the green display from frame 10.
constexpr const char* kFigureJson = R"({
  "armature_data": [{"name": "figure", "version": 1.2, "bone_data": [
    {"name": "body", "parent": "", "x": 0, "y": 0, "kX": 0, "kY": 0, "cX": 1, "cY": 1, "z": 0,
     "display_data": [{"name": "blue.png", "displayType": 0,
                       "skin_data": [{"x": 0, "y": 0, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]}]},
    {"name": "arm", "parent": "body", "x": 8, "y": 0, "kX": 0, "kY": 0, "cX": 1, "cY": 1, "z": 1,
     "display_data": [{"name": "red.png", "displayType": 0,
                       "skin_data": [{"x": 0, "y": 0, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]},
                      {"name": "green.png", "displayType": 0,
                       "skin_data": [{"x": 0, "y": 0, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]}]}]}],
  "animation_data": [{"name": "figure", "mov_data": [
    {"name": "stand", "dr": 1, "lp": false, "to": 0, "drTW": 1, "twE": 0, "mov_bone_data": [
      {"name": "body", "dl": 0, "frame_data": [{"fi": 0, "dI": 0, "x": 0, "y": 0}]},
      {"name": "arm", "dl": 0, "frame_data": [{"fi": 0, "dI": 0, "x": 0, "y": 0}]}]},
    {"name": "wave", "dr": 10, "lp": false, "to": 0, "drTW": 10, "twE": 0, "mov_bone_data": [
      {"name": "body", "dl": 0, "frame_data": [{"fi": 0, "dI": 0, "x": 0, "y": 0},
                                               {"fi": 10, "dI": 0, "x": 0, "y": 0}]},
      {"name": "arm", "dl": 0, "frame_data": [{"fi": 0, "dI": 0, "x": 0, "y": 0, "evt": "lift"},
                                              {"fi": 10, "dI": 1, "x": 0, "y": 8}]}]}]}],
  "texture_data": []
})";

// Gives each test the studio classes in Lua, four coloured sprite frames in the cache and the
// figure's file on disk, its path in the Lua global `figurePath`. The file names its pictures by
// frame name, and the cached frames answer to those names, so no picture has to be read from disk.
class ArmatureBindingsTest : public UIBindingsFixture {
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, because registering the module, setting
        // the globals and the final collection need its Lua state.
        UIBindingsFixture::SetUp();
        register_studio_module(L);
        addSheet();
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on with a
        // path in a folder that was not made.
        ASSERT_TRUE(folder.valid());
        figurePath = (folder.path() / "figure.json").string();
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before a test loads it.
        std::ofstream(figurePath) << kFigureJson;
        // The path is handed over as a value and not pasted into script source, where a backslash
        // or a quote in it would need escaping.
        lua_pushstring(L, figurePath.c_str());
        lua_setglobal(L, "figurePath");
    }
    void TearDown() override
    {
        // Garbage is collected while the data manager, the frame cache and the Lua state still
        // exist, so that finalizers do not run after the things they may touch are gone.
        run("collectgarbage()");
        // The manager and the frame cache outlive a single test. Without these two lines the next
        // test would find this one's armatures already loaded and this one's frames under the same
        // names.
        studio::ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        UIBindingsFixture::TearDown();
    }

    /// Four 8 x 8 frames: "red.png", "green.png", "blue.png" and "white.png".
    static void addSheet()
    {
        // The buffer starts at 255 throughout and the loop writes three of the four channels, so
        // the alpha of each pixel stays opaque.
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool right = x >= 8, below = y >= 8;
                // The three lines give one colour to each quarter of the sheet, with y counted
                // downwards from the first row. At x = 3, y = 3 the result is 255,0,0; at x = 12,
                // y = 3 it is 0,255,0; at x = 3, y = 12 it is 0,0,255; and at x = 12, y = 12 each
                // condition holds, which gives white. The rectangles below must match these
                // quarters.
                p[0] = (!below && !right) || (below && right) ? 255 : 0;
                p[1] = (!below && right) || (below && right) ? 255 : 0;
                p[2] = below ? 255 : 0;
            }
        }
        auto* image = new Image();
        EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8, false));
        auto* texture = new Texture2D();
        EXPECT_TRUE(texture->initWithImage(image));
        // The image was needed for the upload alone. It was made with new, so the reference from
        // its creation has to be given back here.
        image->release();
        // Without smoothing, a sample at the edge of a frame does not mix in the neighbouring
        // quarter's colour. The golden picture and the search for green pixels depend on clean
        // colours.
        texture->setAliasTexParameters();
        const std::pair<const char*, Rect> frames[] = {{"red.png", Rect(0, 0, 8, 8)},
                                                       {"green.png", Rect(8, 0, 8, 8)},
                                                       {"blue.png", Rect(0, 8, 8, 8)},
                                                       {"white.png", Rect(8, 8, 8, 8)}};
        for (const auto& frame : frames)
            SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(texture, frame.second),
                                                            frame.first);
        // From here on the cached sprite frames hold the texture; this gives back the reference
        // from its creation, so removing the frames in TearDown can free it.
        texture->release();
    }

    // A member and not a local of SetUp, because the tests load from this folder later and some
    // write further files into it.
    TempDir folder{"mica-armature-bindings"};
    std::string figurePath;
};

// The records are plain data, so these rows look at the edges of the bindings: indexes before the
// start and past the end answer nil, nil records are refused with an error naming the argument and
// the expected class, and two records of the same name leave the later one in place.
TEST_F(ArmatureBindingsTest, DataRecords)
{
    // A row holds a name, a function and the value it returns, or under `error` the message it
    // raises. The rows share `bone` and `arm`, so their order matters: index 0 is empty until
    // "display by index" adds a display, and index 1 is past the end because exactly one was
    // added. A colour table without `a` gives alpha 0, although a new record starts with 255.
    expectCases(R"(
        local bone = mcs.BoneData:create()
        local arm = mcs.ArmatureData:create()
        cases = {
            {"types from create", function()
                return lbind.type(mcs.BaseData:create()) .. " " .. lbind.type(mcs.SpriteDisplayData:create()) .. " " ..
                    lbind.type(mcs.ArmatureDisplayData:create()) .. " " .. lbind.type(mcs.ParticleDisplayData:create()) ..
                    " " .. lbind.type(mcs.FrameData:new()) .. " " .. lbind.type(mcs.TextureData:create()) end,
                "mcs.BaseData mcs.SpriteDisplayData mcs.ArmatureDisplayData mcs.ParticleDisplayData mcs.FrameData mcs.TextureData"},
            {"default colour", function() local c = mcs.BaseData:create():getColor()
                return c.r .. "," .. c.g .. "," .. c.b .. "," .. c.a end, "255,255,255,255"},
            {"colour without alpha", function() local d = mcs.FrameData:create() d:setColor({r = 1, g = 2, b = 3})
                local c = d:getColor() return c.r .. "," .. c.g .. "," .. c.b .. "," .. c.a end, "1,2,3,0"},
            {"bone colour through the base", function() bone:setColor({r = 9, g = 8, b = 7, a = 6})
                return bone:getColor().a end, 6},
            {"texture name", function() return mcs.DisplayData:changeDisplayToTexture("stone.png") end, "stone"},
            {"texture name with two points", function() return mcs.DisplayData:changeDisplayToTexture("a.b.png") end, "a.b"},
            {"texture name of a hidden file", function() return mcs.DisplayData:changeDisplayToTexture(".png") end, ""},
            {"texture name without a point", function() return mcs.DisplayData:changeDisplayToTexture("plain") end, "plain"},
            {"static with a point", function() mcs.DisplayData.changeDisplayToTexture() end,
                error = "mcs.DisplayData.changeDisplayToTexture called with '.' ; use mcs.DisplayData:changeDisplayToTexture"},
            {"no display yet", function() return bone:getDisplayData(0) end, nil},
            {"display by index", function() local d = mcs.SpriteDisplayData:create() bone:addDisplayData(d)
                return bone:getDisplayData(0) == d end, true},
            {"display past the end", function() return bone:getDisplayData(1) end, nil},
            {"display before the start", function() return bone:getDisplayData(-1) end, nil},
            {"add nil display", function() bone:addDisplayData(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_BoneData_addDisplayData': argument #1 must be mcs.DisplayData, got nil"},
            {"display copy from nil", function() mcs.DisplayData:create():copy(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_DisplayData_copy': argument #1 must be mcs.DisplayData, got nil"},
            {"frame copy from nil", function() mcs.FrameData:create():copy(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_FrameData_copy': argument #1 must be mcs.BaseData, got nil"},
            {"frame copy", function() local a, b = mcs.FrameData:create(), mcs.FrameData:create()
                a:setColor({r = 5, g = 5, b = 5, a = 5}) b:copy(a) return b:getColor().r end, 5},
            {"missing bone", function() return arm:getBoneData("nobody") end, nil},
            {"bones by name, the later kept", function()
                local b1, b2 = mcs.BoneData:create(), mcs.BoneData:create()
                arm:addBoneData(b1) arm:addBoneData(b2) return arm:getBoneData("") == b2 end, true},
            {"init", function() return tostring(arm:init()) .. tostring(bone:init()) end, "truetrue"},
            {"frames by index", function() local m, f = mcs.MovementBoneData:create(), mcs.FrameData:create()
                m:addFrameData(f) return tostring(m:getFrameData(0) == f) .. tostring(m:getFrameData(1)) end, "truenil"},
            {"movement bones", function() local m, b = mcs.MovementData:create(), mcs.MovementBoneData:create()
                m:addMovementBoneData(b) return tostring(m:getMovementBoneData("") == b) .. tostring(m:getMovementBoneData("x")) end,
                "truenil"},
            {"movements counted by name", function() local a = mcs.AnimationData:create()
                a:addMovement(mcs.MovementData:create()) a:addMovement(mcs.MovementData:create())
                return a:getMovementCount() .. tostring(a:getMovement("")) ~= nil end, true},
            {"contours", function() local t, c = mcs.TextureData:create(), mcs.ContourData:create()
                c:addVertex({x = 1, y = 2}) t:addContourData(c)
                return tostring(t:getContourData(0) == c) .. tostring(t:getContourData(5)) end, "truenil"},
            {"add nil movement", function() mcs.AnimationData:create():addMovement(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_AnimationData_addMovement': argument #1 must be mcs.MovementData, got nil"},
            {"add nil contour", function() mcs.TextureData:create():addContourData(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_TextureData_addContourData': argument #1 must be mcs.ContourData, got nil"},
            {"create with an argument", function() mcs.BoneData:create(1) end,
                error = "mcs.BoneData:create has wrong number of arguments: 1, was expecting 0\n "},
            {"new with an argument", function() mcs.BaseData:new(1) end,
                error = "mcs.BaseData:BaseData has wrong number of arguments: 1, was expecting 0 \n"},
            {"string for a vertex", function() mcs.ContourData:create():addVertex("x") end,
                error = "invalid arguments in function 'lua_mica_studio_ContourData_addVertex': argument #1 must be table {x, y}, got string"},
        }
    )");
    frame();
    // Nothing retains them: the records are gone with the frame.
    EXPECT_EQ(eval("local ok = pcall(function() bone:init() end) return ok"), "false");
}

// Covers what is usable straight after construction. A bone or an armature made with `new` already
// has its helper objects, while a tween or a display manager made with `new` has no bone behind it
// and refuses calls that need one. A display manager becomes usable once `init` has been given a
// bone.
TEST_F(ArmatureBindingsTest, NodesBonesAndDisplays)
{
    // Rows with `errorHas` look for part of a message instead of the whole. The bone `b` and the
    // armature `a` are shared and change from row to row: the render node type is 3 while `b` has
    // no display and 0 once the sprite display is shown, so the "no display" row has to come
    // before the one that adds it. The transform row likewise expects the identity because no
    // update has posed the bone yet.
    expectCases(R"(
        local b = mcs.Bone:create("hand")
        local a = mcs.Armature:create()
        cases = {
            {"bone create forms", function() return lbind.type(mcs.Bone:create()) .. " " .. b:getName() end, "mcs.Bone hand"},
            {"bone create with a table", function() mcs.Bone:create({}) end,
                error = "invalid arguments in function 'mcs.Bone:create': argument #1 must be string, got table"},
            {"new bone is initialised", function() local n = mcs.Bone:new()
                return lbind.type(n:getDisplayManager()) .. " " .. lbind.type(n:getTween()) .. " " ..
                    lbind.type(n:getBoneData()) end, "mcs.DisplayManager mcs.Tween mcs.BoneData"},
            {"no display", function() return b:getDisplayRenderNodeType() .. tostring(b:getDisplayRenderNode()) end, "3nil"},
            {"identity before any update", function() return table.concat(b:getNodeToArmatureTransform(), ",") end,
                "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"},
            {"sprite display shown as a skin", function() local d = mcs.SpriteDisplayData:create()
                b:addDisplay(d, 0) b:changeDisplayWithIndex(0, true)
                return lbind.type(b:getDisplayRenderNode()) .. b:getDisplayRenderNodeType() end, "mcs.Skin0"},
            {"decorative list empty", function() return #b:getDisplayManager():getDecorativeDisplayList() end, 0},
            {"display of neither kind", function() b:addDisplay("x", 0) end,
                error = "invalid arguments in function 'mcs.Bone:addDisplay': argument #1 must be mc.Node, got string"},
            {"nil display refused", function() b:addDisplay(nil, 0) end,
                error = "invalid arguments in function 'mcs.Bone:addDisplay': argument #1 must be mc.Node, got nil"},
            {"contain point forms", function() local m = b:getDisplayManager()
                return tostring(m:containPoint({x = 1000, y = 1000})) .. tostring(m:containPoint(1000, 1000)) end, "falsefalse"},
            {"contain point with a word", function() b:getDisplayManager():containPoint("x", 1) end,
                error = "invalid arguments in function 'mcs.DisplayManager:containPoint': argument #1 must be number, got string"},
            {"removeFromParent without an argument takes a node's form", function() b:removeFromParent() end},
            {"removeFromParent without a parent bone", function() b:removeFromParent(true) return b:getParentBone() end, nil},
            {"child bones", function() local c = mcs.Bone:create("finger") b:addChildBone(c)
                local parent = c:getParentBone() c:removeFromParent(true) return tostring(parent == b) .. tostring(c:getParentBone()) end,
                "truenil"},
            {"nil child refused", function() b:addChildBone(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_Bone_addChildBone': argument #1 must be mcs.Bone, got nil"},
            {"nil bone data refused", function() b:setBoneData(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_Bone_setBoneData': argument #1 must be mcs.BoneData, got nil"},
            {"collider detector", function() return b:getColliderDetector() end, nil},
            {"world info and tween data", function()
                return lbind.type(b:getWorldInfo()) .. " " .. lbind.type(b:getTweenData()) end, "mcs.BaseData mcs.FrameData"},
            {"tween from new", function() local t = mcs.Tween:new() return t:getAnimation() end, nil},
            {"tween from new refuses play", function() mcs.Tween:new():gotoAndPlay(0) end, errorHas = "Tween_gotoAndPlay"},
            {"tween has no retain", function() mcs.Tween:new():retain() end, errorHas = "attempt to call method 'retain'"},
            {"manager from new refuses calls", function() mcs.DisplayManager:new():changeDisplayWithIndex(0, true) end,
                errorHas = "DisplayManager_changeDisplayWithIndex"},
            {"manager from new after init", function() local m = mcs.DisplayManager:new() m:init(b)
                return m:getDisplayRenderNodeType() end, 3},
            {"manager create with nil", function() return mcs.DisplayManager:create(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_DisplayManager_create': argument #1 must be mcs.Bone, got nil"},
            {"batch node", function() return lbind.type(mcs.BatchNode:create()) .. tostring(mcs.BatchNode.new) end,
                "mcs.BatchNodenil"},
            {"batch node create with an argument", function() mcs.BatchNode:create(1) end,
                error = "mcs.BatchNode:create has wrong number of arguments: 1, was expecting 0\n "},
            {"empty armature", function() return lbind.type(a) .. " " .. a:getName() .. " " .. lbind.type(a:getAnimation()) end,
                "mcs.Armature new_armature mcs.ArmatureAnimation"},
            {"armature new is initialised", function() return lbind.type(mcs.Armature:new():getAnimation()) end,
                "mcs.ArmatureAnimation"},
            {"armature create with a name and nil", function() return lbind.type(mcs.Armature:create("", nil)) end,
                "mcs.Armature"},
            {"armature create with a name and a number", function() mcs.Armature:create("x", 1) end,
                error = "invalid arguments in function 'mcs.Armature:create': argument #2 must be mcs.Bone, got number"},
            {"armature init with three", function() a:init("x", nil, 1) end,
                error = "mcs.Armature:init has wrong number of arguments: 3, was expecting 2 \n"},
            {"bones added and found", function() local n = mcs.Bone:create("torso") a:addBone(n, "")
                local dic = a:getBoneDic() return tostring(a:getBone("torso") == n) .. tostring(dic.torso == n) end, "truetrue"},
            {"nil bone refused", function() a:addBone(nil, "") end,
                error = "invalid arguments in function 'lua_mica_studio_Armature_addBone': argument #1 must be mcs.Bone, got nil"},
            {"nil animation refused", function() a:setAnimation(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_Armature_setAnimation': argument #1 must be mcs.ArmatureAnimation, got nil"},
            {"version", function() a:setVersion(0.5) return a:getVersion() end, 0.5},
            {"skin create forms", function() return lbind.type(mcs.Skin:create()) .. " " ..
                tostring(mcs.Skin:create("no-such.png")) .. " " .. lbind.type(mcs.Skin:createWithSpriteFrameName("red.png")) end,
                "mcs.Skin nil mcs.Skin"},
            {"skin frame name", function() local s = mcs.Skin:new() s:initWithSpriteFrameName("green.png") s:setBone(b)
                return s:getDisplayName() .. tostring(s:getBone() == b) end, "green.pngtrue"},
            {"skin create with two", function() mcs.Skin:create("a", "b") end,
                error = "mcs.Skin:create has wrong number of arguments: 2, was expecting 0"},
        }
    )");
}

// The figure's file holds two movements in the order "stand", "wave", and the numbers in these
// rows come from that: the count is 2, index 0 plays "stand", and the accepted range in the
// messages is 0 to 1. Adding a movement to the file changes those expectations.
TEST_F(ArmatureBindingsTest, AnimationAndDataManager)
{
    // The armature is in no scene, so the script retains it for as long as the rows use it. A list
    // that would loop needs at least one entry, while the same empty list played once is accepted;
    // `playWithIndexes` loops when it is not told otherwise. Entries that are not numbers are
    // skipped, so {1, "x", 0} starts with "wave". The ignore flag follows Lua's idea of truth: 0
    // and "no" count as true, nil as false.
    expectCases(R"(
        local m = mcs.ArmatureDataManager:getInstance()
        m:addArmatureFileInfo(figurePath)
        held = mcs.Armature:create("figure")
        held:retain()
        local a = held
        local anim = a:getAnimation()
        cases = {
            {"one manager", function() return mcs.ArmatureDataManager:getInstance() == m end, true},
            {"no new on the manager", function() return mcs.ArmatureDataManager.new end, nil},
            {"loaded", function() return tostring(m:isAutoLoadSpriteFile()) .. " " .. lbind.type(m:getArmatureData("figure")) ..
                " " .. lbind.type(m:getAnimationDatas().figure) end, "true mcs.ArmatureData mcs.AnimationData"},
            {"file info with two", function() m:addArmatureFileInfo("a", "b") end,
                error = "mcs.ArmatureDataManager:addArmatureFileInfo has wrong number of arguments: 2, was expecting 1 \n"},
            {"missing data", function() return m:getArmatureData("nobody") end, nil},
            {"data added under the empty path and removed with it", function()
                m:addArmatureData("extra", mcs.ArmatureData:create())
                local stored = m:getArmatureData("extra") ~= nil
                m:removeArmatureFileInfo("") return tostring(stored) .. tostring(m:getArmatureData("extra")) end, "truenil"},
            {"nil data refused", function() m:addTextureData("t", nil) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureDataManager_addTextureData': argument #2 must be mcs.TextureData, got nil"},
            {"add with one", function() m:addAnimationData("x") end,
                error = "mcs.ArmatureDataManager:addAnimationData has wrong number of arguments: 1, was expecting 2 \n"},
            {"movements", function() return anim:getMovementCount() end, 2},
            {"play by name", function() anim:play("wave") return anim:getCurrentMovementID() end, "wave"},
            {"play with four", function() anim:play("wave", 1, 1, 1) end,
                error = "mcs.ArmatureAnimation:play has wrong number of arguments: 4, was expecting 1 \n"},
            {"play a table", function() anim:play({}) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_play': argument #1 must be string, got table"},
            {"play by index", function() anim:playWithIndex(0) return anim:getCurrentMovementID() end, "stand"},
            {"index past the movements", function() anim:playWithIndex(2) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndex': "
                        .. "argument #1 must be an index from 0 to 1, got 2"},
            {"index far past the movements", function() anim:playWithIndex(99) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndex': "
                        .. "argument #1 must be an index from 0 to 1, got 99"},
            {"negative index", function() anim:playWithIndex(-1) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndex': "
                        .. "argument #1 must be an index from 0 to 1, got -1"},
            {"index not a number", function() anim:playWithIndex("first") end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndex': "
                        .. "argument #1 must be number, got string"},
            {"indexes with one out of range", function() anim:playWithIndexes({0, 7}) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndexes': "
                        .. "argument #1 must be indexes from 0 to 1, got 7"},
            {"indexes skipping a word", function() anim:playWithIndexes({1, "x", 0}) return anim:getCurrentMovementID() end,
                "wave"},
            {"empty index list looping", function() anim:playWithIndexes({}) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithIndexes': "
                        .. "argument #1 must hold at least 1 index when the list loops, got an empty list"},
            {"empty name list looping", function() anim:playWithNames({}, -1, true) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithNames': "
                        .. "argument #1 must hold at least 1 name when the list loops, got an empty list"},
            {"empty name list once", function() anim:playWithNames({}, -1, false) return true end, true},
            {"names not a table", function() anim:playWithNames("wave") end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_playWithNames': "
                        .. "argument #1 must be table of strings, got string"},
            {"speed", function() anim:setSpeedScale(2) local s = anim:getSpeedScale() anim:setSpeedScale(1) return s end, 2},
            {"no isPlaying", function() anim:isPlaying() end, errorHas = "attempt to call method 'isPlaying'"},
            {"animation from new refuses play", function() mcs.ArmatureAnimation:new():play("wave") end,
                errorHas = "ArmatureAnimation_play"},
            {"animation create with nil", function() mcs.ArmatureAnimation:create(nil) end,
                error = "invalid arguments in function 'lua_mica_studio_ArmatureAnimation_create': argument #1 must be mcs.Armature, got nil"},
            {"animation create", function() return mcs.ArmatureAnimation:create(a):getMovementCount() end, 0},
            {"a handler that is neither a function nor nil registers none", function() anim:setMovementEventCallFunc(5) end},
            {"movement handler count", function() anim:setMovementEventCallFunc() end,
                error = "'setMovementEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 0, was expecting 1\n"},
            {"frame handler count", function() anim:setFrameEventCallFunc(print, 1) end,
                error = "'setFrameEventCallFunc' function of ArmatureAnimation has wrong number of arguments: 2, was expecting 1\n"},
            {"movement handler on a bone", function() anim.setMovementEventCallFunc(a:getBone("arm"), print) end,
                errorHas = "invalid 'self'"},
            {"ignore flag", function()
                local b = a:getBone("arm")
                local seen = {}
                for _, v in ipairs({true, false, 0, "no"}) do
                    b:setIgnoreMovementBoneData(v) seen[#seen + 1] = tostring(b:getIgnoreMovementBoneData())
                end
                b:setIgnoreMovementBoneData(nil) seen[#seen + 1] = tostring(b:isIgnoreMovementBoneData())
                return table.concat(seen, " ") end, "true false true true false"},
            {"ignore flag count", function() a:getBone("arm"):setIgnoreMovementBoneData() end,
                error = "'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 0, was expecting 1\n"},
            {"ignore flag read count", function() a:getBone("arm"):getIgnoreMovementBoneData(1) end,
                error = "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: 1, was expecting 0\n"},
            {"ignore flag on an armature", function() a:getBone("arm").getIgnoreMovementBoneData(a) end,
                errorHas = "invalid 'self'"},
            {"async with one", function() m:addArmatureFileInfoAsync(figurePath) end,
                error = "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: 1, was expecting 2\n"},
            {"async with three", function() m:addArmatureFileInfoAsync("a", "b", print) end,
                error = "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: 3, was expecting 4\n"},
            {"async on an armature", function() m.addArmatureFileInfoAsync(a, figurePath, print) end,
                errorHas = "invalid 'self'"},
        }
    )");
    // Balances the retain at the top of the script. Clearing the global as well lets the
    // collection in TearDown reach the box.
    run("held:release() held = nil");
}

// These frames build engine actions from stored values. The base kind has nothing to build and
// answers nil, the derived kinds give an action, and `getAction` takes a duration with or without
// a source frame. The manager is a single shared object that can be destroyed and made anew from
// Lua.
TEST_F(ArmatureBindingsTest, OlderEditorActions)
{
    // `object` and `manager` are shared, so the order of the rows counts. Destroying the manager
    // leaves the Lua variable holding a box without an object, and calling through it must raise
    // an error, not reach freed memory; rows that use `manager` therefore come before that one.
    // The last row asks for the instance again and so creates a second manager, which the end of
    // the test destroys.
    expectCases(R"(
        local rot = mcs.ActionRotationFrame:new()
        rot:setRotation(90)
        local object = mcs.ActionObject:new()
        heldObject = object
        object:retain()
        local manager = mcs.ActionManagerEx:getInstance()
        cases = {
            {"rotation forms give the same kind", function()
                return lbind.type(rot:getAction(1, nil)) == lbind.type(rot:getAction(1)) and rot:getAction(1) ~= nil end, true},
            {"rotation read back", function() return rot:getRotation() end, 90},
            {"base frame builds no action", function() return mcs.ActionFrame:new():getAction(1) end, nil},
            {"base frame with a source", function() return mcs.ActionFrame:new():getAction(1, rot) end, nil},
            {"getAction with a word", function() rot:getAction("x") end,
                error = "invalid arguments in function 'mcs.ActionRotationFrame:getAction': argument #1 must be number, got string"},
            {"kinds take their base's two arguments too", function() mcs.ActionFadeFrame:new():getAction(1, nil) end},
            {"move frame", function() local f = mcs.ActionMoveFrame:new() f:setPosition({x = 3, y = 4})
                return xy(f:getPosition()) .. " " .. tostring(f:getAction(0.5) ~= nil) end, "3,4 true"},
            {"scale frame", function() local f = mcs.ActionScaleFrame:new() f:setScaleX(2) f:setScaleY(3)
                return f:getScaleX() .. f:getScaleY() .. tostring(f:getAction(1) ~= nil) end, "23true"},
            {"fade frame", function() local f = mcs.ActionFadeFrame:new() f:setOpacity(128)
                return f:getOpacity() .. tostring(f:getAction(1) ~= nil) end, "128true"},
            {"tint frame", function() local f = mcs.ActionTintFrame:new() f:setColor({r = 1, g = 2, b = 3})
                return rgb(f:getColor()) end, "1,2,3"},
            {"frame fields", function() local f = mcs.ActionFrame:new() f:setFrameIndex(7) f:setFrameTime(0.25)
                f:setFrameType(3) f:setEasingType(2) f:setEasingParameter({1, "x", 2})
                return f:getFrameIndex() .. " " .. f:getFrameTime() .. " " .. f:getFrameType() .. " " .. f:getEasingType() end,
                "7 0.25 3 2"},
            {"easing parameters not a table", function() mcs.ActionFrame:new():setEasingParameter(5) end,
                error = "invalid arguments in function 'lua_mica_studio_ActionFrame_setEasingParameter': argument #1 must be table of numbers, got number"},
            {"object name", function() object:setName("walk") return object:getName() end, "walk"},
            {"object name nil", function() object:setName(nil) return object:getName() end, ""},
            {"object loop and unit time", function() object:setLoop(true) object:setUnitTime(0.5)
                return tostring(object:getLoop()) .. object:getUnitTime() end, "true0.5"},
            {"add a nil node", function() object:addActionNode(nil) object:removeActionNode(nil) return true end, true},
            {"add an object as node", function() object:addActionNode(rot) end,
                error = "invalid arguments in function 'lua_mica_studio_ActionObject_addActionNode': argument #1 must be mcs.ActionNode, got mcs.ActionRotationFrame"},
            {"play with a number", function() object:play(5) end,
                error = "invalid arguments in function 'mcs.ActionObject:play': argument #1 must be mc.CallFunc, got number"},
            {"play and stop", function() object:play() object:play(nil) object:stop()
                return tostring(object:isPlaying()) .. object:getTotalTime() end, "false0"},
            {"one manager", function() return mcs.ActionManagerEx:getInstance() == manager end, true},
            {"no new on the manager", function() return mcs.ActionManagerEx.new end, nil},
            {"unknown action", function() return tostring(manager:getActionByName("none.json", "a")) ..
                tostring(manager:playActionByName("none.json", "a")) end, "nilnil"},
            {"play by name with one", function() manager:playActionByName("none.json") end,
                error = "mcs.ActionManagerEx:playActionByName has wrong number of arguments: 1, was expecting 2 \n"},
            {"release actions", function() manager:releaseActions() return true end, true},
            {"destroyed manager's box", function() mcs.ActionManagerEx:destroyInstance() manager:releaseActions() end,
                errorHas = "releaseActions"},
            {"a new manager after destroy", function() return lbind.type(mcs.ActionManagerEx:getInstance()) end,
                "mcs.ActionManagerEx"},
        }
    )");
    // The collection and the frame run while the action object is still retained, so unowned
    // frames and actions go first. The object's own reference is given back afterwards, together
    // with the manager that the last row created.
    run("collectgarbage()");
    frame();
    run("heldObject:release() heldObject = nil mcs.ActionManagerEx:destroyInstance()");
}

// The armature is loaded and played from Lua; its movement and frame events reach Lua functions, and
// the pose at the end of "wave" is drawn.
TEST_F(ArmatureBindingsTest, ArmaturePlayedFromLua)
{
    // Both handlers append to one list, so the test sees the order between the two sorts of event
    // as well as their content. The movement handler receives the armature, a number for the kind
    // of event and the movement's name; the frame handler receives the bone and the event's name
    // from the file.
    run(R"(
        events = {}
        mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(figurePath)
        figure = mcs.Armature:create("figure")
        figure:setPosition(16, 12)
        scene:addChild(figure)
        figure:getAnimation():setMovementEventCallFunc(function(armature, kind, id)
            events[#events + 1] = lbind.type(armature) .. " " .. kind .. " " .. id
        end)
        figure:getAnimation():setFrameEventCallFunc(function(bone, name, origin, current)
            events[#events + 1] = bone:getName() .. " " .. name
        end)
        figure:getAnimation():play("wave")
    )");
    // "wave" is ten frames long, so twenty frames run past its end and leave the arm resting on
    // the last key.
    for (int i = 0; i < 20; ++i)
        frame();
    // The arm's first key carries "lift", and that event arrives before the movement's own start
    // event. Kind 0 is the start and kind 1 the end of a movement that does not loop, so a single
    // 1 shows that it was played once.
    EXPECT_EQ(eval("return table.concat(events, '; ')"),
              "arm lift; mcs.Armature 0 wave; mcs.Armature 1 wave");
    EXPECT_EQ(eval("return figure:getAnimation():getCurrentMovementID()"), "");
    EXPECT_EQ(eval("return lbind.type(figure:getBone('arm'):getDisplayRenderNode())"), "mcs.Skin");

    Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    Mat4 projection;
    // The projection covers 32 by 32 units, the size of the golden picture, so one unit of the
    // scene is one pixel and the 8 x 8 frames keep their size.
    Mat4::createOrthographicOffCenter(0, 32, 0, 32, -1024, 1024, &projection);
    auto* figure = global<studio::Armature>("figure");
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(renderedFrameMatchesGolden("scripting/gl/goldens/lua_armature_wave.png", 32, 32, 1, [&] {
        // The matrix, the viewport and the clear are set inside the callback, so the picture does
        // not depend on the state that the twenty frames before it left behind.
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, 32, 32);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The figure is visited on its own, outside its scene. The dirty flag makes it work out
        // its transforms from the identity given here and not keep those from the last frame. The
        // visit queues the drawing and render() carries it out.
        figure->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }));

    // The handlers go with the animation's armature.
    run("figure:removeFromParent() figure = nil collectgarbage()");
    // The armature's last owner has let go by now; the frame gives pending releases their turn
    // while the Lua state is still there to take the handlers back.
    frame();
}

// Handlers that take their armature off the screen (its only owner) or replace themselves while
// the animation is delivering their event.
TEST_F(ArmatureBindingsTest, HandlersThatDropOrReplaceThemselves)
{
    struct Case {
        const char* name;
        const char* setter;
        const char* body;
    };
    // `setter` chooses the event and `body` is the Lua code that runs inside the handler. The body
    // uses the globals `figure` and `hits`, so the script that installs it must keep those names.
    // In each case the body changes or removes something that the animation is using at that very
    // moment.
    const Case cases[] = {
        {"movement event drops the armature", "setMovementEventCallFunc", "figure:removeFromParent()"},
        {"movement event replaces its handler", "setMovementEventCallFunc",
         "figure:getAnimation():setMovementEventCallFunc(function() hits = hits + 1 end)"},
        {"movement event clears its handler", "setMovementEventCallFunc",
         "figure:getAnimation():setMovementEventCallFunc(nil)"},
        {"frame event drops the armature", "setFrameEventCallFunc", "figure:removeFromParent()"},
        {"frame event replaces its handler", "setFrameEventCallFunc",
         "figure:getAnimation():setFrameEventCallFunc(function() hits = hits + 1 end)"},
        {"movement event initialises the armature again", "setMovementEventCallFunc", "figure:init('figure')"},
        {"frame event initialises the armature again", "setFrameEventCallFunc", "figure:init('figure')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pieces join into one call, for example setFrameEventCallFunc(function() hits = hits
        // + 1 figure:removeFromParent() end). The hit is counted before the body runs, so the
        // count rises even when the body ends the armature. The scene is the armature's only
        // owner, which is what makes removeFromParent destroy it.
        run(std::string(R"(
            hits = 0
            mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(figurePath)
            figure = mcs.Armature:create("figure")
            scene:addChild(figure)
            figure:getAnimation():)") +
            c.setter + "(function() hits = hits + 1 " + c.body + R"( end)
            figure:getAnimation():play("wave")
        )");
        for (int i = 0; i < 20; ++i)
            frame();
        // No exact count is asked for, because it differs between the cases: a replacement handler
        // goes on counting, while a dropped or cleared one stops. What matters is that the event
        // arrived and the frames after it ran through.
        EXPECT_NE(eval("return hits"), "0");
        // In the cases that drop the armature the Lua box is still there but has no object, and
        // calling a method on it would raise an error. The check lets the same clean-up serve all
        // cases.
        run("if not lbind.isnull(figure) then figure:removeFromParent() end figure = nil collectgarbage()");
        frame();
    }
}

// An armature keeps playing after the data manager lets its records go, or after a script hands
// it a record nothing else holds; it takes only an animation made for it, which it then owns.
TEST_F(ArmatureBindingsTest, ArmatureHoldsItsRecordsAndAnimation)
{
    struct Case {
        const char* name;
        const char* body;
        const char* playing; // which animation the armature plays afterwards
    };
    // `own` is the animation the figure was created with, taken before the body runs. A new
    // animation starts without movements, so the "made" case also gives it the other figure's
    // animation data; otherwise the later calls to play would have nothing to find. An animation
    // that belongs to another armature is turned down, and the figure keeps its own.
    const Case cases[] = {
        {"file info removed", "mcs.ArmatureDataManager:getInstance():removeArmatureFileInfo(figurePath)", "own"},
        {"manager destroyed", "mcs.ArmatureDataManager:destroyInstance()", "own"},
        {"record of its own", "figure:setArmatureData(mcs.ArmatureData:create())", "own"},
        {"animation made for it", "made = mcs.ArmatureAnimation:create(figure) figure:setAnimation(made) "
                                  "made:setAnimationData(other:getAnimation():getAnimationData())", "made"},
        {"animation of another armature", "figure:setAnimation(other:getAnimation())", "own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body is appended after the call to play, so the records or the animation change
        // while "wave" is running. The file is loaded again for each case because some bodies
        // remove its records or destroy the manager that holds them.
        run(std::string(R"(
            mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(figurePath)
            figure = mcs.Armature:create("figure")
            other = mcs.Armature:create("figure")
            own, made = figure:getAnimation(), nil
            scene:addChild(figure)
            figure:getAnimation():play("wave")
        )") + c.body);
        EXPECT_EQ(eval(std::string("return figure:getAnimation() == ") + c.playing), "true");
        // `other` is in no scene, so nothing owns it beyond this frame. In the "made" case the
        // animation data came from it, and the figure has to keep playing without it.
        frame();
        run("collectgarbage() other = nil");
        frame();
        // Both movements are looked up by name again, which reads the animation's records. If the
        // armature had been relying on the manager to keep them, this is where released memory
        // would be read.
        run("figure:getAnimation():play('stand') figure:getAnimation():play('wave')");
        frame();
        EXPECT_EQ(eval("return lbind.type(figure:getArmatureData())"), "mcs.ArmatureData");
        run("figure:removeFromParent() figure, own, made = nil, nil, nil collectgarbage()");
        frame();
    }
}

// A looping movement reports each loop's end; a second handler replaces the first, whose function
// is let go with the wrapper that carried it.
TEST_F(ArmatureBindingsTest, LoopingMovementAndReplacedHandler)
{
    // `alive` has weak keys, so a function's entry disappears once nothing else refers to it.
    // Setting `first` and `second` to nil drops the script's own references, which leaves the
    // registered handler as the one thing that can keep a function alive. The last argument of
    // play makes the movement loop, although the file marks "wave" as not looping.
    run(R"(
        alive = setmetatable({}, {__mode = "k"})
        mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(figurePath)
        figure = mcs.Armature:create("figure")
        scene:addChild(figure)
        local first = function(armature, kind, id) calls[#calls + 1] = "first " .. kind end
        alive[first] = "first"
        figure:getAnimation():setMovementEventCallFunc(first)
        first = nil
        local second = function(armature, kind, id) calls[#calls + 1] = lbind.type(armature) .. " " .. kind .. " " .. id end
        alive[second] = "second"
        figure:getAnimation():setMovementEventCallFunc(second)
        second = nil
        figure:getAnimation():play("wave", -1, 1)
    )");
    // Twenty-five frames take a ten-frame movement past its end twice. With the start event that
    // makes the three calls asked for below.
    for (int i = 0; i < 25; ++i)
        frame();
    const std::vector<std::string> calls = takeCalls();
    // A fatal check, because the next line reads calls[0] and would go out of bounds on an empty
    // list.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "mcs.Armature 0 wave");
    // A looping movement reports kind 2 at the end of each round and never kind 1. An entry
    // beginning with "first" would show that the replaced handler was still being called.
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], "mcs.Armature 2 wave") << i;
    // The names of the surviving functions are joined, so the result is "second" alone; a replaced
    // handler that was still held would add its own name.
    EXPECT_EQ(eval("collectgarbage() local n = {} for _, v in pairs(alive) do n[#n + 1] = v end return table.concat(n)"),
              "second");
    run("figure:removeFromParent() figure = nil");
    // Gives the armature's destruction its turn before the next line checks that the remaining
    // handler has gone too.
    frame();
    EXPECT_EQ(eval("collectgarbage() return next(alive) == nil"), "true") << "the handler goes with the armature";
}

// A duelist with two hands, no display on either, whose "swing" raises "swap" on its first frame,
// and a sword whose grip shows the green frame.
constexpr const char* kDuelJson = R"({
  "armature_data": [
    {"name": "duelist", "version": 1.2, "bone_data": [
      {"name": "body", "parent": "", "x": 0, "y": 0, "kX": 0, "kY": 0, "cX": 1, "cY": 1, "z": 0, "display_data": []},
      {"name": "right", "parent": "body", "x": 14, "y": 6, "kX": -0.5, "kY": 0.5, "cX": 1, "cY": 1, "z": 1,
       "display_data": []},
      {"name": "left", "parent": "body", "x": -40, "y": 24, "kX": 0.7, "kY": -0.7, "cX": 1, "cY": 1, "z": 2,
       "display_data": []}]},
    {"name": "sword", "version": 1.2, "bone_data": [
      {"name": "grip", "parent": "", "x": 6, "y": 2, "kX": 0, "kY": 0, "cX": 1, "cY": 1, "z": 0,
       "display_data": [{"name": "green.png", "displayType": 0,
                         "skin_data": [{"x": 0, "y": 0, "cX": 1, "cY": 1, "kX": 0, "kY": 0}]}]}]}],
  "animation_data": [
    {"name": "duelist", "mov_data": [
      {"name": "swing", "dr": 10, "lp": false, "to": 0, "drTW": 10, "twE": 0, "mov_bone_data": [
        {"name": "body", "dl": 0, "frame_data": [{"fi": 0, "dI": -1, "x": 0, "y": 0, "evt": "swap"},
                                                 {"fi": 10, "dI": -1, "x": 0, "y": 0}]}]}]},
    {"name": "sword", "mov_data": [
      {"name": "stand", "dr": 1, "lp": false, "to": 0, "drTW": 1, "twE": 0, "mov_bone_data": [
        {"name": "grip", "dl": 0, "frame_data": [{"fi": 0, "dI": 0, "x": 0, "y": 0}]}]}]}],
  "texture_data": []
})";

// A sword with a hit box handed from the right hand to the left from each place a game's script
// runs (a touch handler, a coroutine a scheduler function resumes, a scheduler function, the
// duelist's frame event, a draw handler), its world stepped by the scene or by the game's own
// update in three parts a frame: from that frame on it is drawn where the world's point, rectangle
// and ray questions find it, and a crate put there is met by the next step.
TEST_F(ArmatureBindingsTest, AWeaponHandedOverFromLuaIsDrawnAndFoundWhereItIs)
{
    // The two armatures are written to a file of their own, and the path reaches Lua as a global
    // value, as `figurePath` does.
    const std::string duelPath = (folder.path() / "duel.json").string();
    std::ofstream(duelPath) << kDuelJson;
    lua_pushstring(L, duelPath.c_str());
    lua_setglobal(L, "duelPath");
    // `roads` maps each place to a function that arranges for `handOver` to be called from there
    // later. Touches and draws come again and again, so `handOver` acts the first time and returns
    // at once after that. It empties the right hand before it gives the sword to the left. The
    // functions are globals because the C++ side calls them by name. With `byGame` the world's own
    // stepping is switched off and an update function makes three steps of a third of the frame's
    // time.
    run(R"(
        EVENT_TOUCH_BEGAN, CONTACT_BEGIN = 40, 53
        sched = mc.Director:getInstance():getScheduler()
        mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(duelPath)
        roads = {
            ["a touch handler"] = function()
                local listener = mc.EventListenerTouchOneByOne:create()
                listener:registerScriptHandler(function(touch, event) handOver() return true end, EVENT_TOUCH_BEGAN)
                world:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, hero)
            end,
            ["a coroutine resumed by a scheduler function"] = function()
                local co = coroutine.create(function() coroutine.yield() handOver() end)
                coroutine.resume(co)
                local id
                id = sched:scheduleScriptFunc(function()
                    sched:unscheduleScriptEntry(id)
                    assert(coroutine.resume(co))
                end, 0, false)
            end,
            ["a scheduler function"] = function()
                local id
                id = sched:scheduleScriptFunc(function()
                    sched:unscheduleScriptEntry(id)
                    handOver()
                end, 0, false)
            end,
            ["the frame event"] = function()
                hero:getAnimation():setFrameEventCallFunc(function(bone, name)
                    if name == "swap" then handOver() end
                end)
                hero:getAnimation():play("swing")
            end,
            ["a draw handler"] = function()
                drawer = mc.GLNode:create()
                drawer:registerScriptDrawHandler(function() handOver() end)
                world:addChild(drawer, -1)
            end,
        }
        function setUp(byGame)
            world = mc.Scene:createWithPhysics()
            physics = world:getPhysicsWorld()
            physics:setGravity({x = 0, y = 0})
            if byGame then
                physics:setAutoStep(false)
                world:scheduleUpdateWithPriorityLua(function(dt)
                    for i = 1, 3 do physics:step(dt / 3) end
                end, 0)
            end
            hero = mcs.Armature:create("duelist")
            hero:setPosition(120, 90)
            world:addChild(hero)
            sword = mcs.Armature:create("sword")
            local body = mc.PhysicsBody:createBox(sword:getContentSize())
            body:setContactTestBitmask(-1)
            sword:setPhysicsBody(body)
            hero:getBone("right"):addDisplay(sword, 0)
            hero:getBone("right"):changeDisplayWithIndex(0, true)
            handed = 0
        end
        function handOver()
            if handed > 0 then return end
            handed = 1
            hero:getBone("right"):changeDisplayWithIndex(-1, true)
            hero:getBone("left"):addDisplay(sword, 0)
            hero:getBone("left"):changeDisplayWithIndex(0, true)
        end
        -- What the world finds at the point, in the rectangle and on the ray, as "point rect ray".
        function found(x, y)
            local body = sword:getPhysicsBody()
            local point, rect, ray = false, false, false
            physics:queryPoint(function(w, shape) point = point or shape:getBody() == body return true end, {x = x, y = y})
            physics:queryRect(function(w, shape) rect = rect or shape:getBody() == body return true end,
                {x = x - 1, y = y - 1, width = 2, height = 2})
            physics:rayCast(function(w, info) ray = ray or info.shape:getBody() == body return true end,
                {x = x - 30, y = y}, {x = x + 30, y = y})
            return tostring(point) .. " " .. tostring(rect) .. " " .. tostring(ray)
        end
        function putCrate(x, y)
            met = 0
            local crate = mc.Node:create()
            local body = mc.PhysicsBody:createBox({width = 2, height = 2})
            body:setContactTestBitmask(-1)
            crate:setPhysicsBody(body)
            crate:setPosition(x, y)
            world:addChild(crate)
            local listener = mc.EventListenerPhysicsContact:create()
            listener:registerScriptHandler(function(contact)
                local a, b = contact:getShapeA():getBody(), contact:getShapeB():getBody()
                local s = sword:getPhysicsBody()
                if (a == s and b == body) or (a == body and b == s) then met = met + 1 end
                return true
            end, CONTACT_BEGIN)
            world:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, crate)
        end
        function tearDown()
            if drawer then drawer:unregisterScriptDrawHandler() end
            world, physics, hero, sword, drawer = nil, nil, nil, nil, nil
        end
    )");
    Renderer* renderer = director->getRenderer();
    // The running scene's picture; the green box's centre in world points, or nothing drawn.
    const auto drawnSword = [&](Vec2* centre) {
        glViewport(0, 0, static_cast<GLsizei>(kViewWidth), static_cast<GLsizei>(kViewHeight));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        director->getRunningScene()->render(renderer);
        const int side = kGLTestSurfaceSize;
        // The whole test surface is read, which may be larger than the view. Pixels outside the
        // viewport hold the black from the clear and are skipped by the colour test.
        const std::vector<uint8_t> pixels = glTestContext().readPixels(0, 0, side, side);
        // The limits start the wrong way round, so the first matching pixel sets all four. If no
        // pixel matches, maxX stays below minX, which is how the function knows that nothing was
        // drawn.
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Rows are read top first.
                const uint8_t* p = &pixels[static_cast<size_t>(((side - 1 - y) * side + x) * 4)];
                // Keeps strongly green pixels. The sword is drawn turned, so its edge pixels may
                // be mixed with the background, and the margins of 60 and 200 leave room for
                // slight differences in colour.
                if (p[0] > 60 || p[1] < 200 || p[2] > 60)
                    continue;
                minX = std::min(minX, static_cast<float>(x));
                minY = std::min(minY, static_cast<float>(y));
                // The far edge of the pixel is used, not its index. Green pixels from 10 to 17
                // give 10 and 18 and so the centre 14; without the added 1 the centre would be
                // half a pixel too low.
                maxX = std::max(maxX, static_cast<float>(x + 1));
                maxY = std::max(maxY, static_cast<float>(y + 1));
            }
        }
        if (maxX < minX)
            return false;
        *centre = Vec2((minX + maxX) / 2, (minY + maxY) / 2);
        return true;
    };
    // Asks the physics world about a point and returns the three answers as one text in the order
    // point, rectangle, ray. The point comes from the picture, so a comparison with "true true
    // true" ties what is drawn to what the world finds.
    const auto answers = [&](const Vec2& at) {
        return eval("return found(" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
    };
    // These names are also the keys of the Lua table `roads` and are pasted into the script below,
    // so the two places have to be changed together.
    const char* roads[] = {"a touch handler", "a coroutine resumed by a scheduler function", "a scheduler function",
                           "the frame event", "a draw handler"};
    for (const bool byGame : {false, true}) {
        for (const char* road : roads) {
            SCOPED_TRACE(std::string(road) + (byGame ? ", stepped by the game" : ", stepped by the scene"));
            run(std::string("setUp(") + (byGame ? "true" : "false") + ")");
            // The push names the next scene and setNextScene makes the change at once, so the
            // frames that follow already run the new scene.
            director->pushScene(global<Scene>("world"));
            director->setNextScene();
            Vec2 before;
            // Two frames pose the bones and let the world step with the sword's body in it, so the
            // reference position is that of a settled scene.
            frame();
            frame();
            // The reference is taken before the road is started, because some roads hand the sword
            // over in the very next frame. Without it the later comparisons would mean nothing, so
            // the check is fatal.
            ASSERT_TRUE(drawnSword(&before)) << "drawn on the right hand";
            run(std::string("roads['") + road + "']()");

            // Frames (input, the scheduler's frame, the draw) until the one it is handed over in:
            // a scheduler function first runs a frame after it is scheduled.
            for (int i = 0; i < 3 && eval("return handed") == "0"; ++i) {
                // The touch is sent in each round whatever the road, and has an effect just where
                // a touch listener was registered. Ending it at once lets the next round begin a
                // new one.
                touch(EventTouch::EventCode::BEGAN, 10, 10);
                touch(EventTouch::EventCode::ENDED, 10, 10);
                frame();
                Vec2 ignored;
                // The picture is not used. The scene is drawn because a draw handler runs as part
                // of drawing, and that is where the last road calls `handOver`.
                drawnSword(&ignored);
            }
            // The loop also ends after three rounds without a handover. Going on would then
            // measure the right hand again and report misleading failures.
            ASSERT_EQ(eval("return handed"), "1");
            Vec2 at;
            ASSERT_TRUE(drawnSword(&at)) << "drawn";
            // The hands are placed at (14, 6) and (-40, 24), which is 54 across and 18 up, or
            // about 57 apart. A distance above 20 therefore means a change of hands and not a
            // small shift of the same pose.
            EXPECT_GT(before.distance(at), 20) << "drawn on the left hand";
            EXPECT_EQ(answers(at), "true true true") << "found where it is drawn after the frame it is handed over in";
            // The ray reaches 30 to each side at the height of the old place. The left hand is 18
            // higher, so the sword in its new place does not lie on that line, and an answer of
            // true would come from a body left behind.
            EXPECT_EQ(answers(before), "false false false") << "found no more on the right hand";

            // The next frame: still there, and a crate put there is met.
            run("putCrate(" + std::to_string(at.x) + ", " + std::to_string(at.y) + ")");
            // One frame has to be enough for the meeting: the crate is put at the sword's centre,
            // so the first step that sees both bodies finds them overlapping.
            frame();
            // The place is measured again, because the meeting with the crate or the running
            // movement may have shifted the sword since the last picture.
            ASSERT_TRUE(drawnSword(&at));
            // The listener counts the beginning of a contact between exactly these two bodies, in
            // either order. It begins once, so the count is 1 even where the game makes three
            // steps in the frame.
            EXPECT_EQ(eval("return met"), "1") << "a crate where it is drawn is met";
            EXPECT_EQ(answers(at), "true true true") << "found where it is drawn the next frame";

            // Leaves the scene before the Lua globals are cleared, so the next round's push starts
            // from the same scene as this one did.
            director->popScene();
            director->setNextScene();
            // `setUp` does not reset `drawer`, which a single road sets, so clearing it here keeps
            // a later round from seeing the node of an earlier one.
            run("tearDown() collectgarbage()");
            frame();
        }
    }
}

// Two files queued from Lua report 0.5 and 1 on the main thread, a file already loaded reports at
// once, and each handler is let go once its file has been reported.
// A weapon with a hit box that a script drops from the hand straight into its scene or into a
// layer, placed before or after the add, then empties the hand: the weapon and its body stay where
// the script put it through the world's steps.
TEST_F(ArmatureBindingsTest, AWeaponDroppedFromLuaStaysWhereItIsPut)
{
    struct Case {
        const char* name;
        const char* drop;
    };
    // The drops differ in whether the position is set before or after the add and in how deep the
    // new parent lies. All of them place the gun at (200, 120), so one expected result serves for
    // the three.
    const Case cases[] = {
        {"into the scene", "gun:setPosition(200, 120) world:addChild(gun)"},
        {"into the scene, placed after the add", "world:addChild(gun) gun:setPosition(200, 120)"},
        {"into a layer", "gun:setPosition(200, 120) layer:addChild(gun)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arm already has two displays from the file, so the gun goes in as the third, at
        // index 2. The hero stands at (300, 200) and is turned by 30 degrees, so a position worked
        // out relative to the hand would differ plainly from the expected one. The world does not
        // step by itself; `steps` advances the hero and then the world by the same time, which
        // fixes the order of posing and stepping.
        run(R"(
            mcs.ArmatureDataManager:getInstance():addArmatureFileInfo(figurePath)
            world = mc.Scene:createWithPhysics()
            physics = world:getPhysicsWorld()
            physics:setAutoStep(false)
            physics:setGravity({x = 0, y = 0})
            hero = mcs.Armature:create("figure")
            hero:setPosition(300, 200)
            hero:setRotation(30)
            world:addChild(hero)
            layer = mc.Node:create()
            world:addChild(layer)
            gun = mc.Node:create()
            gun:setContentSize({width = 6, height = 4})
            gun:setPhysicsBody(mc.PhysicsBody:createBox({width = 6, height = 4}))
            local arm = hero:getBone("arm")
            arm:addDisplay(gun, 2)
            arm:changeDisplayWithIndex(2, true)
            function steps(n)
                for i = 1, n do hero:update(1 / 60) physics:step(1 / 60) end
            end
            steps(3)
        )");
        // The gun gets its new parent while the hand still shows it. Emptying the hand comes after
        // that, and it must not take the gun away from the parent the script chose.
        run(c.drop);
        run("hero:getBone('arm'):changeDisplayWithIndex(-1, true) steps(5)");
        // The node and its body are read separately, since either could be pulled back to the hand
        // without the other. The scene and the layer lie at the origin, so the gun's local
        // position equals the body's position in the world. Two decimals hide rounding in the
        // conversions.
        EXPECT_EQ(eval(R"(
            local p = gun:getPhysicsBody():getPosition()
            return string.format("%.2f %.2f | %.2f %.2f", gun:getPositionX(), gun:getPositionY(), p.x, p.y))"),
                  "200.00 120.00 | 200.00 120.00");
        run("world, physics, hero, layer, gun, steps = nil, nil, nil, nil, nil, nil collectgarbage()");
        // The next case loads the same file again; a new manager makes it do so from scratch and
        // not find the records of this case.
        studio::ArmatureDataManager::destroyInstance();
    }
}

TEST_F(ArmatureBindingsTest, FilesLoadedAsynchronouslyReportTheirProgress)
{
    const std::string secondPath = (folder.path() / "figure2.json").string();
    std::string second = kFigureJson;
    // Each search starts at the beginning of the text, and the first replacement removes its own
    // match. The first call therefore renames the armature and the second its animation data,
    // which must carry the same name. The 8 is the length of the word with both quotes.
    second.replace(second.find("\"figure\""), 8, "\"second\"");
    second.replace(second.find("\"figure\""), 8, "\"second\"");
    std::ofstream(secondPath) << second;
    lua_pushstring(L, secondPath.c_str());
    lua_setglobal(L, "secondPath");
    // Uses both forms of the call, a path with a handler and the longer one with two more strings
    // in front of the path. Each handler is a closure held weakly in `alive`, so the end of the
    // test can tell whether it has been let go.
    run(R"(
        alive = setmetatable({}, {__mode = "k"})
        progress = {}
        local m = mcs.ArmatureDataManager:getInstance()
        local function handler(name)
            local f = function(percent) progress[#progress + 1] = name .. " " .. percent end
            alive[f] = name
            return f
        end
        m:addArmatureFileInfoAsync(figurePath, handler("figure"))
        m:addArmatureFileInfoAsync("", "", secondPath, handler("second"))
    )");
    EXPECT_EQ(eval("return #progress"), "0") << "nothing is reported before the frames deliver it";
    // The number of frames that loading takes is not fixed, so the test runs frames until both
    // reports are there and does not count on a certain number.
    ASSERT_TRUE(runFramesUntil([&] { return eval("return #progress") == "2"; }));
    // The number is the share of queued files that are done: one of two gives 0.5, two of two give
    // 1. The reports keep the order in which the files were queued.
    EXPECT_EQ(eval("return table.concat(progress, ', ')"), "figure 0.5, second 1");
    EXPECT_EQ(eval("return mcs.Armature:create('second'):getBone('arm') ~= nil"), "true");

    // The list is emptied first so that old reports cannot be mistaken for the new one. No frame
    // runs before the check, which shows that the handler is called during the call itself.
    run("progress = {} mcs.ArmatureDataManager:getInstance():addArmatureFileInfoAsync(figurePath, function(p) "
        "progress[#progress + 1] = 'again ' .. p end)");
    EXPECT_EQ(eval("return table.concat(progress, ', ')"), "again 1") << "a loaded file reports at once";

    // The second argument is no function, so there is nothing to call back. The two frames give a
    // late report its chance to arrive before the handlers are counted.
    run("mcs.ArmatureDataManager:getInstance():addArmatureFileInfoAsync(42, 'not a function')");
    frame();
    frame();
    // An empty table means that each handler was released after its report, including the one
    // whose file had to be loaded in the background.
    EXPECT_EQ(eval("collectgarbage() return next(alive) == nil"), "true");
}

} // namespace
} // namespace mica::test
