// The scene-builder reader as scripts use it: the reader and animation manager classes, the proxy,
// the reader's load and keyframe callbacks in Lua; a document read, driven and answered from Lua
// (golden).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "controls/ControlButton.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBWriter.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "scene/Layer.h"
#include "scene/MenuItem.h"
#include "scene/Scene.h"
#include "scripting/gl/LuaCaseTable.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/builder/MCBProxy.h"
#include "scripting/lua-bindings/manual/builder/lua_mica_builder_manual.h"
#include "scripting/lua-bindings/manual/controls/lua_mica_controls_manual.h"
#include "support/GoldenImage.h"
#include "support/SizedView.h"
#include "support/TempDir.h"
#include "widgets/Scale9Sprite.h"

namespace mica {
namespace {

using builder::MCBReader;
using builder::test::DocWriter;
using extension::Control;
using extension::ControlButton;
using Kind = ScriptHandlerMgr::HandlerType;
using PT = MCBReader::PropertyType;

// Used for the view, the viewport and the golden image alike. It equals the 64 x 64 content size
// written for the root layer, so the layer fills the picture; change one and the other, the golden
// file and the "64x64" cases have to follow.
constexpr int kFrame = 64;

/// A script-controlled document: a blue 64 x 64 colour layer ("SceneController") holding the
/// sprite "hero" (a document outlet from "box.png" at (8, 8)), a menu item calling "onPlay" on
/// the document and a button calling "onTap" on the owner when a touch ends inside it. Two
/// timelines: "intro" (id 0) with callback keyframes "onHit" (document, 0.25 s) and "onOwner"
/// (owner, 0.5 s), and "slide" (id 1), which moves the hero to (40, 40) in one second.
std::vector<std::uint8_t> sceneDocument()
{
    // The calls below write values in reading order and the values carry no labels. A count that
    // disagrees with the entries after it makes the reader take the next value for something else,
    // so adding a keyframe, property or child means raising the count in front of it as well.
    DocWriter w(true);
    // Two timelines follow, each opening with its length in seconds, its name and its id. Here
    // that is 1, "intro", 0, and further down 1, "slide", 1.
    w.u(2);
    w.f(1);
    w.cached("intro");
    w.u(0);
    w.s(-1);
    // Number of callback keyframes. Each is a time, a function name and a target, where 1 is the
    // document and 2 is the owner. The pairs (onHit, 1) and (onOwner, 2) come back from
    // getKeyframeCallbacks as "1:onHit" and "2:onOwner", and the same strings are the keys under
    // which scripts install their functions.
    w.u(2);
    w.f(0.25f);
    w.cached("onHit");
    w.u(1);
    w.f(0.5f);
    w.cached("onOwner");
    w.u(2);
    w.u(0);
    w.f(1);
    w.cached("slide");
    w.u(1);
    w.s(-1);
    w.u(0);
    w.u(0);
    w.s(-1); // no auto-play: scripts start the timelines

    // Only the root passes a controller name, which the manager later returns from
    // getDocumentControllerName. Its second argument is 0, so the root is no outlet; the sprite
    // below passes 1 and a name, and "hero" turns up among the document's outlets.
    w.node("MCLayerColor", 0, "", "SceneController");
    // Number of timelines that animate this node. The root, the menu item and the button have
    // none, so their properties follow directly; the hero writes 1 here and its keyframes come
    // before its properties.
    w.u(0);
    w.props(3);
    w.prop(PT::SIZE, "contentSize");
    w.f(64);
    w.f(64);
    w.u(0);
    w.prop(PT::COLOR3, "color");
    w.byte(20);
    w.byte(40);
    w.byte(120);
    w.prop(PT::BYTE, "opacity");
    w.byte(255);
    // Number of children, equal to the node() calls that follow. Their order is relied on by the
    // tests, which pick the sprite, the item and the button by index from getChildren.
    w.u(3);

    w.node("MCSprite", 1, "hero");
    // One timeline animates the hero: the id 1, then one animated property with its name, its type
    // and two keyframes. The id has to match the one given to "slide" above, since keyframes refer
    // to their timeline by number.
    w.u(1);
    w.u(1); // "slide"
    w.u(1);
    w.cached("position");
    w.u(static_cast<std::uint32_t>(PT::POSITION));
    w.u(2);
    // Each keyframe is a time, an easing, x and y. The hero goes from (8, 8) at 0 s to (40, 40) at
    // 1 s in a straight line, so at 0.5 s it is at 8 + 32 * 0.5 = 24 on both axes, the position
    // the golden test expects.
    for (float at : {0.0f, 1.0f}) {
        w.f(at);
        w.u(1); // linear
        w.f(at == 0 ? 8 : 40);
        w.f(at == 0 ? 8 : 40);
    }
    w.props(2);
    w.prop(PT::SPRITEFRAME, "displayFrame");
    w.cached("");
    w.cached("box.png");
    // Same place as the first keyframe of "slide", so the hero does not jump when that timeline
    // starts.
    w.prop(PT::POSITION, "position");
    w.f(8);
    w.f(8);
    w.u(0);
    // Child count of a leaf. Each of the three children ends with such a zero, and without it the
    // reader would take the next node's data for this node's children.
    w.u(0);

    w.node("MCMenuItemImage");
    w.u(0);
    w.props(1);
    w.prop(PT::BLOCK, "block");
    w.cached("onPlay");
    // Target 1 is the document, so "onPlay" is listed by the animation manager and not by the
    // reader's owner lists.
    w.u(1);
    w.u(0);

    w.node("MCControlButton");
    w.u(0);
    w.props(1);
    w.prop(PT::BLOCK_CONTROL, "mcControl");
    w.cached("onTap");
    // Target 2 is the owner, so "onTap" is listed by the reader itself. A control callback also
    // carries the mask of the events that trigger it, which the menu item's does not.
    w.u(2);
    w.u(static_cast<std::uint32_t>(Control::EventType::TOUCH_UP_INSIDE));
    w.u(0);
    return w.finish();
}

// Fixture that puts a document and its image in a temporary folder and registers the controls and
// builder classes in the Lua state. Tests talk to the C++ side through the globals proxy, reader,
// scene and manager, so those names are shared between the fixture, the test chunks and TearDown.
class BuilderBindingsTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        // Has to come first: the Lua state and the director used below belong to the base fixture.
        test::LuaGLTest::SetUp();
        // Process-wide and never destroyed: not a leak of the test's.
        builder::NodeLoaderLibrary::getInstance();
        useSizedView(kFrame, kFrame);
        // The stage is in place before a script runs, so a document root added to it later belongs
        // to the scene that the frames and scheduler updates drive.
        stage = Scene::create();
        director->pushScene(stage);
        director->setNextScene();
        // A failure here skips the test body, but GoogleTest still calls TearDown, which therefore
        // must not rely on anything set up after this line.
        ASSERT_TRUE(dir.valid());
        // The controls' classes, so that a read button arrives as one.
        register_extension_module(L);
        register_builder_module(L);
        // The document names this image without a folder. It is found because scripts pass the
        // same folder to setMCBRootPath before they load.
        writeImage("box.png");
        // Scripts ask for folder .. "scene" without the extension, and the reader finds
        // "scene.mcbi". The two names have to stay in step.
        write("scene.mcbi", sceneDocument());
        // Loads the helper chunk for the case tables and sets the global folder. The closing slash
        // matters, because scripts build paths by plain concatenation, as in folder .. "scene".
        run(std::string(test::kRunCases) + "folder = '" + dir.path().string() + "/'");
    }
    void TearDown() override
    {
        // Drops the script's references while the Lua state still exists, so it has to run before
        // the base TearDown. Assigning nil is harmless for tests that never set some of these
        // globals.
        run("scene = nil reader = nil manager = nil proxy = nil");
        // The scale is static and outlives the test. The Reader test leaves it at 2, and documents
        // read by later tests in the same process would otherwise be scaled.
        MCBReader::setResolutionScale(1);
        test::LuaGLTest::TearDown();
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        // Binary mode keeps a byte of value 10 from being expanded to a line ending of two bytes
        // on Windows, which would shift everything after it in the document.
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    /// 16 x 16: yellow, with a red left column.
    void writeImage(const std::string& name)
    {
        // Rows of four bytes per pixel, 16 * 16 * 4 = 1024 in all. Green is 0 for x below 4, which
        // gives red, and 255 otherwise, which gives yellow. The uneven columns make a mirrored
        // image visible in the golden comparison.
        std::vector<unsigned char> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels.insert(pixels.end(), {255, static_cast<unsigned char>(x < 4 ? 0 : 255), 0, 255});
        // Created with new, so this function owns the reference and gives it back with release
        // once the file is written.
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image->saveToFile(path(name), false));
        image->release();
    }

    // Each chunk fills the table cases with a name, a function and the expected result, or error
    // for the expected message. An empty string means that no case failed; otherwise the test
    // output shows the text of the failures. Cases share state and several build on earlier ones,
    // so their order matters.
    void expectCases(const std::string& chunk) { EXPECT_EQ(test::caseFailures(L, chunk), ""); }

    // Fetches a Lua global as its C++ object. The result is null when the object is not a T, so
    // callers check it before use. The pointer is borrowed: no reference is taken, and it is good
    // only while Lua or the scene graph keeps the object alive.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        // The stored address is untyped and is taken as a Ref first. The dynamic_cast then checks
        // the real class, which a direct cast from void* to T could not do.
        auto* object = dynamic_cast<T*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        // Empties the whole stack and not just the value pushed above, so do not call this while
        // other values on the stack are still needed.
        lua_settop(L, 0);
        return object;
    }

    /// Reads the scene into the global "scene" with the proxy as owner, on the stage.
    void readScene()
    {
        // The reader is called with two arguments, which makes the proxy the owner of the read;
        // "onTap" is addressed to it. The manager is fetched after the read, when it holds the
        // timelines and outlets of this document.
        run(R"(
            proxy = mc.MCBProxy:create()
            reader = proxy:createMCBReader()
            reader:setMCBRootPath(folder)
            scene = proxy:readMCBFromFile(folder .. "scene", reader)
            manager = reader:getActionManager()
        )");
        auto* root = global<Node>("scene");
        // A fatal failure leaves only this helper and the test carries on. Tests that go on to use
        // the root in C++ therefore fetch and check it again.
        ASSERT_NE(root, nullptr);
        stage->addChild(root);
    }

    test::TempDir dir;
    Scene* stage{nullptr};
};

// Checks a manager filled by the reader first and then one created empty from Lua, so that values
// that come from the document are told apart from those a script sets.
TEST_F(BuilderBindingsTest, AnimationManagerOfAReadDocument)
{
    readScene();
    // Timelines cannot be passed to Lua: getSequences has length 0 although the document holds
    // two, and setSequences with a table of other things leaves the list alone, shown by "slide"
    // still having id 1. A failed lookup gives -1 for an id and 0 for a duration, and starting an
    // unknown timeline leaves nothing running. getContainerSize(nil) answers with the root
    // container, 64x64, while a node answers with its own size, 16x16 for the hero.
    expectCases(R"(
        local hero = manager:getDocumentOutletNodes()[1]
        local function list(t) local out = {} for i, v in ipairs(t) do out[i] = tostring(v) end
            return table.concat(out, ",") end
        local function types(t) local out = {} for i, v in ipairs(t) do out[i] = lbind.type(v) end
            return table.concat(out, ",") end
        local function size(s) return s.width .. "x" .. s.height end
        cases = {
            {"type", function() return lbind.type(manager) end, "mc.MCBAnimationManager"},
            {"root", function() return rawequal(manager:getRootNode(), scene) end, true},
            {"root type", function() return lbind.type(scene) end, "mc.LayerColor"},
            {"controller", function() return manager:getDocumentControllerName() end, "SceneController"},
            {"keyframe callbacks", function() return list(manager:getKeyframeCallbacks()) end, "1:onHit,2:onOwner"},
            {"outlet names", function() return list(manager:getDocumentOutletNames()) end, "hero"},
            {"outlet nodes", function() return types(manager:getDocumentOutletNodes()) end, "mc.Sprite"},
            {"callback names", function() return list(manager:getDocumentCallbackNames()) end, "onPlay"},
            {"callback nodes", function() return types(manager:getDocumentCallbackNodes()) end, "mc.MenuItemImage"},
            {"callback events", function() return #manager:getDocumentCallbackControlEvents() end, 1},
            {"sequences have no Lua form", function() return #manager:getSequences() end, 0},
            {"sequence id", function() return manager:getSequenceId("slide") end, 1},
            {"unknown sequence id", function() return manager:getSequenceId("none") end, -1},
            {"duration", function() return manager:getSequenceDuration("intro") end, 1},
            {"unknown duration", function() return manager:getSequenceDuration("none") end, 0},
            {"nothing running", function() return manager:getRunningSequenceName() end, nil},
            {"nothing completed", function() return manager:getLastCompletedSequenceName() end, ""},
            {"unknown name runs nothing", function() manager:runAnimationsForSequenceNamed("none")
                return manager:getRunningSequenceName() end, nil},
            {"unknown id runs nothing", function() manager:runAnimationsForSequenceIdTweenDuration(7, 0)
                return manager:getRunningSequenceName() end, nil},
            {"root container", function() return size(manager:getRootContainerSize()) end, "64x64"},
            {"container of nil", function() return size(manager:getContainerSize(nil)) end, "64x64"},
            {"container of a node", function() return size(manager:getContainerSize(hero)) end, "16x16"},
            {"auto-play", function() manager:setAutoPlaySequenceId(1) return manager:getAutoPlaySequenceId() end, 1},
            {"a table of no sequences keeps the list", function() manager:setSequences({})
                manager:setSequences({scene, 5, "x"}) return manager:getSequenceId("slide") end, 1},
            {"channels take nil alone", function() return manager:actionForCallbackChannel(nil) end, nil},
            {"sound channel", function() return manager:actionForSoundChannel(nil) end, nil},
            {"a node is no channel", function() return manager:actionForCallbackChannel(scene) end,
                error = "invalid arguments in function 'lua_mica_builder_MCBAnimationManager_actionForCallbackChannel'"},
            {"base value", function() manager:setBaseValue(30, hero, "rotation") manager:setBaseValue("x", nil, "y")
                return true end, true},
            {"object refuses nil", function() manager:setObject(nil, hero, "displayFrame") end,
                error = "invalid arguments in function 'lua_mica_builder_MCBAnimationManager_setObject'"},
            {"outlet node refuses nil", function() manager:addDocumentOutletNode(nil) end,
                error = "invalid arguments in function 'lua_mica_builder_MCBAnimationManager_addDocumentOutletNode'"},
            {"callback node refuses nil", function() manager:addDocumentCallbackNode(nil) end,
                error = "invalid arguments in function 'lua_mica_builder_MCBAnimationManager_addDocumentCallbackNode'"},
            {"move from nothing", function() manager:moveAnimationsFromNode(nil, hero) manager:debug() return true end,
                true},
            {"count", function() manager:getSequenceId() end,
                error = "mc.MCBAnimationManager:getSequenceId has wrong number of arguments: 0, was expecting 1 \n"},
            {"self of another class", function() return manager.getRootNode(reader) end, error = "invalid 'self'"},
        }
    )");
    // In the "lists" case the expected "ab3311" is the outlet name "a", the callback name "b", the
    // event 33 and then two node counts of 1. Event values are stored as given, so 33 stays one
    // entry and is not split into bits. The last two cases only require that nil or a node in
    // place of an action raises no error.
    expectCases(R"(
        local m = mc.MCBAnimationManager:new()
        local node = mc.Node:create()
        local function list(t) local out = {} for i, v in ipairs(t) do out[i] = tostring(v) end
            return table.concat(out, ",") end
        cases = {
            {"new", function() return lbind.type(m) end, "mc.MCBAnimationManager"},
            {"new with an argument", function() mc.MCBAnimationManager:new(1) end,
                error = "mc.MCBAnimationManager:MCBAnimationManager has wrong number of arguments: 1, was expecting 0 \n"},
            {"init", function() return m:init() end, true},
            {"no root", function() return m:getRootNode() end, nil},
            {"root", function() m:setRootNode(node) return rawequal(m:getRootNode(), node) end, true},
            {"set container", function() m:setRootContainerSize({width = 10, height = 20})
                local s = m:getContainerSize(nil) return s.width .. "x" .. s.height end, "10x20"},
            {"lists", function()
                m:addDocumentOutletName("a") m:addDocumentOutletNode(node)
                m:addDocumentCallbackName("b") m:addDocumentCallbackNode(node) m:addDocumentCallbackControlEvents(33)
                return list(m:getDocumentOutletNames()) .. list(m:getDocumentCallbackNames()) ..
                    list(m:getDocumentCallbackControlEvents()) .. #m:getDocumentOutletNodes() ..
                    #m:getDocumentCallbackNodes() end, "ab3311"},
            {"controller", function() m:setDocumentControllerName("C") return m:getDocumentControllerName() end, "C"},
            {"object", function() m:setObject(node, node, "x") return true end, true},
            {"no sequences", function() m:runAnimationsForSequenceNamedTweenDuration("a", 1)
                return m:getRunningSequenceName() end, nil},
            {"callback action count", function() m:setCallFuncForLuaCallbackNamed(mc.CallFunc:create(print)) end,
                error = "mc.MCBAnimationManager:setCallFuncForLuaCallbackNamed has wrong number of arguments: 1, " ..
                    "was expecting 2\n"},
            {"no action stores nothing", function() m:setCallFuncForLuaCallbackNamed(nil, "1:a") return true end, true},
            {"a node is no action", function() m:setCallFuncForLuaCallbackNamed(node, "1:a") return true end, true},
        }
    )");
}

// Covers the lists the reader keeps for the owner, its forwarding to the animation manager, and
// the ways a reader is created and given, or deprived of, a manager.
TEST_F(BuilderBindingsTest, Reader)
{
    readScene();
    // The events show where each list lives. "onTap" brings 32 to the reader's owner list, and
    // adding 4 gives "32,4". A document event added through the reader lands in the manager, after
    // the 1 entered for the menu item, hence "1,8". A nil outlet node is ignored, so "x1" is one
    // name and one node. A copied reader takes over the root path but has a manager of its own,
    // and a reader without a manager gets one when it loads.
    expectCases(R"(
        local function list(t) local out = {} for i, v in ipairs(t) do out[i] = tostring(v) end
            return table.concat(out, ",") end
        cases = {
            {"type", function() return lbind.type(reader) end, "mc.MCBReader"},
            {"owner callbacks", function() return list(reader:getOwnerCallbackNames()) end, "onTap"},
            {"owner callback nodes", function() return lbind.type(reader:getOwnerCallbackNodes()[1]) end,
                "mc.ControlButton"},
            {"owner callback events", function() return list(reader:getOwnerCallbackControlEvents()) end, "32"},
            {"documents with managers", function() return rawequal(reader:getNodesWithAnimationManagers()[1], scene) end,
                true},
            {"their managers", function() return rawequal(reader:getAnimationManagersForNodes()[1], manager) end, true},
            {"root path", function() return reader:getMCBRootPath() == folder end, true},
            {"owner outlets", function() reader:addOwnerOutletName("x") reader:addOwnerOutletNode(scene)
                reader:addOwnerOutletNode(nil) return list(reader:getOwnerOutletNames()) .. #reader:getOwnerOutletNodes() end,
                "x1"},
            {"owner events", function() reader:addOwnerCallbackControlEvents(4)
                return list(reader:getOwnerCallbackControlEvents()) end, "32,4"},
            {"document events", function() reader:addDocumentCallbackControlEvents(8)
                return list(manager:getDocumentCallbackControlEvents()) end, "1,8"},
            {"text past the data", function() return reader:readUTF8() end, ""},
            {"callback keyframes without a sequence", function() return reader:readCallbackKeyframesForSeq(nil) end,
                false},
            {"sound keyframes without a sequence", function() return reader:readSoundKeyframesForSeq(nil) end, false},
            {"copy", function() local copy = mc.MCBReader:new(reader)
                return copy:getMCBRootPath() == folder and not rawequal(copy:getActionManager(), manager) end, true},
            {"new", function() return lbind.type(mc.MCBReader:new()) end, "mc.MCBReader"},
            {"new of nil", function() mc.MCBReader:new(nil) end,
                error = "invalid arguments in function 'mc.MCBReader:MCBReader': argument #1 must be mc.MCBReader, got nil"},
            {"new of a node", function() mc.MCBReader:new(scene) end,
                error = "invalid arguments in function 'mc.MCBReader:MCBReader': argument #1 must be mc.MCBReader, got mc.LayerColor"},
            {"new of five", function() mc.MCBReader:new(1, 2, 3, 4, 5) end,
                error = "mc.MCBReader:MCBReader has wrong number of arguments: 5, was expecting 0 \n"},
            {"a new reader has a manager", function() return lbind.type(mc.MCBReader:new():getActionManager()) end,
                "mc.MCBAnimationManager"},
            {"manager taken away", function() local r = mc.MCBReader:new() r:setActionManager(nil)
                return r:getActionManager() end, nil},
            {"events without a manager", function() local r = mc.MCBReader:new() r:setActionManager(nil)
                r:addDocumentCallbackControlEvents(1) return r:getActionManager() end, nil},
            {"a read without a manager gets one", function() local r = mc.MCBReader:new() r:setActionManager(nil)
                local root = r:load(folder .. "scene")
                return lbind.type(root) .. " " .. list(r:getActionManager():getKeyframeCallbacks()) end,
                "mc.LayerColor 1:onHit,2:onOwner"},
            {"manager given", function() local r = mc.MCBReader:new() r:setActionManager(manager)
                return rawequal(r:getActionManager(), manager) end, true},
            {"resolution scale", function() mc.MCBReader:setResolutionScale(2) return true end, true},
            {"resolution scale count", function() mc.MCBReader:setResolutionScale() end,
                error = "mc.MCBReader:setResolutionScale has wrong number of arguments: 0, was expecting 1\n "},
            {"count", function() reader:getMCBRootPath(1) end,
                error = "mc.MCBReader:getMCBRootPath has wrong number of arguments: 1, was expecting 0 \n"},
            {"self of another class", function() return mc.MCBReader.getMCBRootPath(manager) end,
                error = "invalid 'self'"},
        }
    )");
    // Read back in C++ to show that the Lua call changed the static value. The later call without
    // an argument fails on its count and leaves 2 in place.
    EXPECT_FLOAT_EQ(MCBReader::getResolutionScale(), 2.0f);
}

// Covers the optional arguments of load: a name, an owner and a parent size. createMCBReader is
// called on the class table here, so no proxy object is needed to obtain a reader.
TEST_F(BuilderBindingsTest, Load)
{
    // The second case reads the size left by the load in the first, so the two must stay together.
    // Without a size the view's 64x64 is used. With {width = 100} the absent height counts as 0
    // and the container becomes "100x0", although the document's own layer is still 64 x 64: the
    // container is the parent's size and not the root's. A size that is no table makes load return
    // no value at all, which select("#") tells apart from a returned nil.
    expectCases(R"(
        reader = mc.MCBProxy:createMCBReader()
        reader:setMCBRootPath(folder)
        local name = folder .. "scene"
        cases = {
            {"name alone", function() return lbind.type(reader:load(name)) end, "mc.LayerColor"},
            {"window as parent", function() local s = reader:getActionManager():getRootContainerSize()
                return s.width .. "x" .. s.height end, "64x64"},
            {"with an owner", function() return lbind.type(reader:load(name, mc.Node:create())) end, "mc.LayerColor"},
            {"parent size", function() reader:load(name, nil, {width = 100})
                local s = reader:getActionManager():getRootContainerSize() return s.width .. "x" .. s.height end,
                "100x0"},
            {"a size that is no table gives nothing", function() return select("#", reader:load(name, nil, 5)) end, 0},
            {"an owner that is no object", function() return reader:load(name, 5) end, nil},
            {"missing file", function() return reader:load(folder .. "none") end, nil},
            {"no arguments", function() reader:load() end,
                error = "mc.MCBReader:load has wrong number of arguments: 0, was expecting 1\n"},
            {"four arguments", function() reader:load(name, nil, {}, 1) end,
                error = "mc.MCBReader:load has wrong number of arguments: 4, was expecting 1\n"},
            {"self", function() reader.load(mc.Node:create(), name) end, error = "invalid 'self'"},
        }
    )");
}

TEST_F(BuilderBindingsTest, ProxyReadsAndNamesNodes)
{
    auto* scale9 = ui::Scale9Sprite::create();
    // Handed to Lua as a plain mc.Node, since this test has the object from C++ and not from a
    // script. getNodeTypeName is still expected to answer "mcui.Scale9Sprite".
    object_to_luaval<Node>(L, "mc.Node", scale9);
    lua_setglobal(L, "scale9");
    // The type names go by the most specific class that is known: a gradient, a colour layer and a
    // plain layer must each get their own name, while the proxy, a layer with no name of its own
    // here, is reported as "mc.Layer". An unlisted kind of node gives the text "No Support"; nil
    // or a number gives nil. The error texts are compared exactly, including their uneven spaces.
    expectCases(R"(
        proxy = mc.MCBProxy:create()
        reader = proxy:createMCBReader()
        local name = folder .. "scene"
        cases = {
            {"type", function() return lbind.type(proxy) end, "mc.MCBProxy"},
            {"a layer", function() proxy:setContentSize({width = 3, height = 4}) return proxy:getContentSize().width end, 3},
            {"reader", function() return lbind.type(reader) end, "mc.MCBReader"},
            {"read", function() return lbind.type(proxy:readMCBFromFile(name, reader)) end, "mc.LayerColor"},
            {"read without owner", function() return lbind.type(proxy:readMCBFromFile(name, reader, false)) end,
                "mc.LayerColor"},
            {"empty name", function() return proxy:readMCBFromFile("", reader) end, nil},
            {"no reader", function() return proxy:readMCBFromFile(name, nil) end, nil},
            {"not a reader", function() return proxy:readMCBFromFile(name, proxy) end, nil},
            {"self not a proxy reads without owner", function() return mc.MCBProxy.readMCBFromFile(nil, name, reader) ~= nil end,
                true},
            {"the proxy as self written out", function()
                local ok, root = pcall(proxy.readMCBFromFile, proxy, name, reader) return ok and root ~= nil end, true},
            {"gradient", function() return proxy:getNodeTypeName(mc.LayerGradient:create()) end, "mc.LayerGradient"},
            {"colour layer", function() return proxy:getNodeTypeName(mc.LayerColor:create()) end, "mc.LayerColor"},
            {"layer", function() return proxy:getNodeTypeName(mc.Layer:create()) end, "mc.Layer"},
            {"the proxy is a layer", function() return proxy:getNodeTypeName(proxy) end, "mc.Layer"},
            {"scale-nine sprite", function() return proxy:getNodeTypeName(scale9) end, "mcui.Scale9Sprite"},
            {"sprite", function() return proxy:getNodeTypeName(mc.Sprite:create()) end, "mc.Sprite"},
            {"menu", function() return proxy:getNodeTypeName(mc.Menu:create()) end, "mc.Menu"},
            {"read nodes", function() local root = proxy:readMCBFromFile(name, reader) local out = {}
                for i, child in ipairs(root:getChildren()) do out[i] = proxy:getNodeTypeName(child) end
                return table.concat(out, ",") end, "mc.Sprite,mc.MenuItemImage,mc.ControlButton"},
            {"plain node", function() return proxy:getNodeTypeName(mc.Node:create()) end, "No Support"},
            {"nil", function() return proxy:getNodeTypeName(nil) end, nil},
            {"not a node", function() return proxy:getNodeTypeName(5) end, nil},
            {"create count", function() mc.MCBProxy:create(1) end,
                error = "mc.MCBProxy:create function of MCBProxy has wrong number of arguments: 1, was expecting 0\n"},
            {"reader count", function() proxy:createMCBReader(1) end,
                error = "mc.MCBProxy:createMCBReader function of MCBProxy  has wrong number of arguments: 1, " ..
                    "was expecting 0\n"},
            {"read count", function() proxy:readMCBFromFile(name) end,
                error = "mc.MCBProxy:readMCBFromFile function of MCBProxy  has wrong number of arguments: 1, " ..
                    "was expecting 2\n"},
            {"name count", function() proxy:getNodeTypeName() end,
                error = " mc.MCBProxy:getNodeTypeName has wrong number of arguments: 0, was expecting 1\n"},
            {"callback count", function() proxy:setCallback(scene) end,
                error = " mc.MCBProxy:setCallback has wrong number of arguments: 1, was expecting 2\n"},
        }
    )");
    // With the third argument left out the proxy owns the read; with false nothing does.
    run("proxy:readMCBFromFile(folder .. 'scene', reader)");
    auto* proxy = global<MCBProxy>("proxy");
    auto* reader = global<MCBReader>("reader");
    // Both pointers are dereferenced or compared below, so the test stops here if either global is
    // of another class.
    ASSERT_TRUE(proxy && reader);
    EXPECT_EQ(reader->getOwner(), proxy);
    run("proxy:readMCBFromFile(folder .. 'scene', reader, false)");
    // The same reader is used for both reads, so null also shows that a read replaces the owner of
    // the one before instead of keeping it.
    EXPECT_EQ(reader->getOwner(), nullptr);
}

// Follows a Lua function from setCallback through the handler table to a real activation, and then
// through replacement and removal.
TEST_F(BuilderBindingsTest, ProxyCallbacksOnItemsAndControls)
{
    readScene();
    // The mask 33 is 1 + 32, bits 0 and 5, which are touch down and touch up inside. Each
    // recorder() adds its arguments to the list that takeCalls returns, so the tests below can
    // compare both the number of calls and what was passed.
    run(R"(
        item = scene:getChildren()[2]
        button = scene:getChildren()[3]
        hero = scene:getChildren()[1]
        proxy:setCallback(item, recorder(), 33)
        proxy:setCallback(button, recorder(), 33)
        proxy:setCallback(hero, recorder())
    )");
    auto* root = global<Node>("scene");
    ASSERT_NE(root, nullptr);
    // C++ counts children from 0 and Lua from 1, so at(0) is the node the script took with
    // getChildren()[1].
    auto* hero = root->getChildren().at(0);
    auto* item = dynamic_cast<MenuItem*>(root->getChildren().at(1));
    auto* button = dynamic_cast<ControlButton*>(root->getChildren().at(2));
    ASSERT_TRUE(item && button);
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();

    // A menu item takes kind 1 alone, whatever the mask; a control one kind per bit; a sprite none.
    EXPECT_NE(handlers->getObjectHandler(item, Kind::MENU_CLICKED), 0);
    EXPECT_EQ(handlers->getObjectHandler(item, Kind::CONTROL_TOUCH_DOWN), 0);
    const int down = handlers->getObjectHandler(button, Kind::CONTROL_TOUCH_DOWN);
    // The handler kind for event bit n is CONTROL_TOUCH_DOWN + n. The mask 33 therefore fills
    // offsets 0 and 5, and offset 1, whose bit is clear, must stay empty. The id is kept to check
    // at the end that its function has been let go.
    const int upInside = handlers->getObjectHandler(button, static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + 5));
    EXPECT_NE(down, 0);
    EXPECT_NE(upInside, 0);
    EXPECT_EQ(handlers->getObjectHandler(button, static_cast<Kind>(static_cast<int>(Kind::CONTROL_TOUCH_DOWN) + 1)), 0);
    EXPECT_EQ(handlers->getObjectHandler(hero, Kind::MENU_CLICKED), 0);

    // The tag is the first argument a menu handler receives, followed by the item, so 9 has to
    // show up in the recorded call.
    item->setTag(9);
    item->activate();
    EXPECT_EQ(takeCalls(), std::vector<std::string>({"9 mc.MenuItemImage"}));

    // Both bits in one event: the function is called once for each.
    const auto both = static_cast<Control::EventType>(1 | 32);
    // Each handler gets the full event value and not its own bit, which is why both recorded calls
    // say 33 and neither says 1 or 32.
    button->sendActionsForControlEvents(both);
    EXPECT_EQ(takeCalls(), std::vector<std::string>({"mc.ControlButton 33", "mc.ControlButton 33"}));

    // A new handler for bit 0 alone leaves bit 5 calling the first function.
    run("proxy:setCallback(button, function() calls[#calls + 1] = 'second' end)");
    button->sendActionsForControlEvents(both);
    EXPECT_EQ(takeCalls(), std::vector<std::string>({"second", "mc.ControlButton 33"}));

    // No function: the kind's handler is released and nothing is called for it.
    run("proxy:setCallback(button, nil, 32)");
    button->sendActionsForControlEvents(Control::EventType::TOUCH_UP_INSIDE);
    EXPECT_TRUE(takeCalls().empty());
    // Checked by id, because silence alone would not show that the Lua function was released; a
    // function still registered would be kept from collection.
    EXPECT_FALSE(idNamesFunction(upInside));
}

// Runs both timelines from Lua. The intro is driven by frames and checked by its callbacks, the
// slide by fixed scheduler steps, so that the hero's position and the rendered picture are the
// same on each run.
TEST_F(BuilderBindingsTest, SceneDrivenFromLuaGolden)
{
    readScene();
    // Keyframe callbacks of the intro reach Lua with the document root; then the hero slides.
    run(R"(
        hits = {}
        manager:setCallFuncForLuaCallbackNamed(mc.CallFunc:create(function(node)
            hits[#hits + 1] = "hit " .. lbind.type(node) end), "1:onHit")
        manager:setCallFuncForLuaCallbackNamed(mc.CallFunc:create(function(node)
            hits[#hits + 1] = "owner" end), "2:onOwner")
        manager:runAnimationsForSequenceNamed("intro")
    )");
    for (int i = 0; i < 40; ++i)
        frame();
    // The condition is asked in Lua: errorOf is empty once the assert holds. The second keyframe
    // is at 0.5 s and the timeline lasts 1 s, so the wait ends in between and the next cases can
    // still expect "intro" to be running.
    EXPECT_TRUE(runFramesUntil([&] { return errorOf("assert(#hits == 2)").empty(); }));
    expectCases(R"(
        cases = {
            {"calls", function() return table.concat(hits, ",") end, "hit mc.LayerColor,owner"},
            {"running", function() return manager:getRunningSequenceName() end, "intro"},
        }
    )");
    // hits is emptied first, so the count of 0 below shows that "slide", which has no callback
    // keyframes, calls nothing left over from the intro.
    run(R"(
        hits = {}
        manager:runAnimationsForSequenceNamed("slide")
    )");
    // The first update only starts the new actions and its time does not count towards them. The
    // 0.5 s after it then lands on exactly half of the movement, 24. If the first step counted as
    // well, the hero would be at about 24.5.
    director->getScheduler()->update(1.0f / 60);
    director->getScheduler()->update(0.5f);
    expectCases(R"(
        local hero = manager:getDocumentOutletNodes()[1]
        cases = {
            {"half way", function() return hero:getPositionX() .. "," .. hero:getPositionY() end, "24,24"},
            {"running", function() return manager:getRunningSequenceName() end, "slide"},
            {"no intro calls", function() return #hits end, 0},
        }
    )");
    auto* root = global<Node>("scene");
    ASSERT_NE(root, nullptr);
    // Drawn while the slide stands at half way; no scheduler update may come between the cases
    // above and this call, or the hero would no longer be where the golden image has it.
    EXPECT_TRUE(test::renderedFrameMatchesGolden("scripting/gl/goldens/lua_builder_scene.png", kFrame, kFrame, 1,
                                                 [&] {
                                                     // Viewport and background are set here so that the
                                                     // picture does not depend on GL state left by the
                                                     // frames run earlier.
                                                     glViewport(0, 0, kFrame, kFrame);
                                                     glClearColor(0, 0, 0, 1);
                                                     glClear(GL_COLOR_BUFFER_BIT);
                                                     Renderer* renderer = director->getRenderer();
                                                     // The root is visited directly with an identity
                                                     // parent transform and marked dirty, so the
                                                     // transforms are worked out again and only the
                                                     // document is drawn, not the rest of the stage.
                                                     root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
                                                     // The visit only queues draw commands; without this
                                                     // call the picture would stay at the clear colour.
                                                     renderer->render();
                                                 },
                                                 {2, 0.01}));
    // Takes the slide from 0.5 s to 1.5 s, past its length of 1 s, so the manager records it as
    // completed.
    director->getScheduler()->update(1.0f);
    expectCases(R"(
        cases = {
            {"completed", function() return manager:getLastCompletedSequenceName() end, "slide"},
        }
    )");
}

} // namespace
} // namespace mica
