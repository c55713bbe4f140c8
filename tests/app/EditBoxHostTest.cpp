#include <gtest/gtest.h>

#include <string>

#include "AppDelegate.h"
#include "AppTest.h"
#include "GameResources.h"
#include "core/event/IMEDispatcher.h"
#include "core/math/AffineTransform.h"
#include "core/frame/Director.h"
#include "linux/AppController.h"
#include "platform/linux/FrameDriver.h"
#include "platform/linux/Injection.h"
#include "scene/Layer.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "support/LogCapture.h"
#include "widgets/EditBox.h"
#include "widgets/EditBoxImplLinux.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/ScrollView.h"

namespace mica {
namespace {

// A game with one edit box near the top of the window whose handler keeps the events' names; a
// game that submits on "return" would submit on each of them.
constexpr const char* kMainLua = R"(
function __G__TRACKBACK__(message) release_print("LUA ERROR: " .. tostring(message)) return message end
events = ""
local scene = mc.Scene:create()
local visible = mc.Director:getInstance():getVisibleSize()
box = mcui.EditBox:create({width = 200, height = 30}, mcui.Scale9Sprite:create())
box:setAnchorPoint({x = 0, y = 0})
box:setPosition({x = 20, y = visible.height - 60})
box:setText("abcdefgh")
box:registerScriptEditBoxHandler(function(name, sender) events = events .. name .. " " end)
box:setName("box")
scene:addChild(box)
mc.Director:getInstance():runWithScene(scene)
)";

// Two boxes, one under the other, whose handlers a test sets; `open` opens a box as a script does.
constexpr const char* kTwoBoxesLua = R"(
function __G__TRACKBACK__(message) release_print("LUA ERROR: " .. tostring(message)) return message end
events = ""
local scene = mc.Scene:create()
local visible = mc.Director:getInstance():getVisibleSize()
local function makeBox(name, y)
    local b = mcui.EditBox:create({width = 200, height = 30}, mcui.Scale9Sprite:create())
    b:setAnchorPoint({x = 0, y = 0})
    b:setPosition({x = 20, y = y})
    b:setName(name)
    scene:addChild(b)
    return b
end
first = makeBox("first", visible.height - 60)
second = makeBox("second", visible.height - 120)
function open(b) b:touchDownAction(b, 2) end
function note(name, sender) events = events .. sender:getName() .. ":" .. name .. " " end
mc.Director:getInstance():runWithScene(scene)
)";

class EditBoxHostTest : public test::AppTest {
protected:
    /// Launches the game and runs frames until its scene runs.
    void launch(AppController& controller)
    {
        ASSERT_TRUE(controller.didFinishLaunching());
        Director* director = Director::getInstance();
        for (int frame = 0;
             frame < 100 && !(director->getRunningScene() && director->getRunningScene()->isRunning()); ++frame)
            FrameDriver::getInstance()->tick();
        ASSERT_TRUE(director->getRunningScene() && director->getRunningScene()->isRunning());
        m_scale = controller.getView()->getContentScaleFactor();
    }
    static std::string run(const std::string& code)
    {
        lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        std::string error;
        if (luaL_dostring(L, code.c_str()))
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, 0);
        return error;
    }
    static ui::EditBox* boxNamed(const std::string& name)
    {
        return dynamic_cast<ui::EditBox*>(Director::getInstance()->getRunningScene()->getChildByName(name));
    }
    static ui::EditBoxImplLinux* implOf(ui::EditBox* box) { return static_cast<ui::EditBoxImplLinux*>(box->getImpl()); }
    /// A world point in the middle of a box.
    static Vec2 middleOf(ui::EditBox* box)
    {
        return box->convertToWorldSpace(Vec2(box->getContentSize().width / 2, box->getContentSize().height / 2));
    }
    /// Whether the host view has the keyboard up for a text field that edits: typed keys reach it.
    static bool keyboardUp() { return Injection::view()->isFirstResponder() && Injection::view()->isKeyboardShown(); }
    static bool keyboardDown()
    {
        return !Injection::view()->isFirstResponder() && !Injection::view()->isKeyboardShown() &&
               IMEDispatcher::sharedDispatcher()->getAttachedDelegate() == nullptr;
    }
    static void expectNoLuaError(const test::LogCapture& log)
    {
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
    }

    static std::string luaEvents()
    {
        lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_getglobal(L, "events");
        std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        return out;
    }
    static void clearEvents()
    {
        lua_State* L = LuaEngine::getInstance()->getLuaStack()->getLuaState();
        lua_pushstring(L, "");
        lua_setglobal(L, "events");
    }
    /// A tap at a world point, given as the window gives it: in view points, y down.
    void tap(const Vec2& world)
    {
        const Vec2 view = Director::getInstance()->convertToUI(world) / m_scale;
        ASSERT_TRUE(Injection::touchesBegan({{m_id, view.x, view.y}}));
        ASSERT_TRUE(Injection::touchesEnded({{m_id, view.x, view.y}}));
        ++m_id;
    }

    float m_scale{1.0f};
    intptr_t m_id{1};
};

TEST_F(EditBoxHostTest, ATapInTheBoxBeingEditedPlacesTheCaretAndATapOutsideEndsTheEdit)
{
    test::GameResources resources(kMainLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    auto* box = boxNamed("box");
    ASSERT_NE(box, nullptr);
    auto* impl = implOf(box);

    const Vec2 origin = box->convertToWorldSpace(Vec2::ZERO);
    const float middle = origin.y + 15;
    tap(Vec2(origin.x + 100, middle));
    ASSERT_TRUE(impl->isEditing());
    EXPECT_EQ(impl->getCaretIndex(), 8u) << "the tap that opens leaves the caret at the end";

    // Where each character edge is, as the arrow keys place the caret.
    float edges[9] = {};
    Injection::editKey(HostTextField::Key::Home);
    for (int i = 0; i <= 8; ++i) {
        edges[i] = impl->getCaret()->getPositionX();
        Injection::editKey(HostTextField::Key::Right);
    }
    clearEvents();
    for (int target : {3, 5, 0, 8, 2, 3}) {
        SCOPED_TRACE(target);
        tap(Vec2(origin.x + edges[target] + 0.5f, middle));
        EXPECT_TRUE(impl->isEditing());
        EXPECT_EQ(impl->getCaretIndex(), static_cast<size_t>(target));
    }
    EXPECT_EQ(luaEvents(), "") << "no \"ended\" or \"return\" for a tap in the box";

    Injection::insertText("X");
    EXPECT_EQ(box->getText(), "abcXdefgh") << "typing goes where the tap put the caret";
    clearEvents();
    tap(Vec2(origin.x + 100, origin.y - 40));
    EXPECT_FALSE(impl->isEditing());
    EXPECT_EQ(luaEvents(), "ended return ");
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("LUA ERROR"), std::string::npos) << line;
}

// Handlers that open a box from "return" (a chat line that reopens itself, "return moves to the
// next field"): the box opened edits with the keyboard up, takes typed text and ends on a tap
// elsewhere.
struct ReturnCase {
    const char* handlers;
    const char* edited; ///< the box that edits after the return
    const char* events; ///< up to the box opened again
    const char* ended;  ///< after the tap that ends its edit
};

class EditBoxReturnTest : public EditBoxHostTest {
protected:
    void returnOpensABox(const ReturnCase& c)
    {
        test::GameResources resources(kTwoBoxesLua);
        test::LogCapture log;
        AppDelegate app;
        AppController controller(HostOptions{});
        ASSERT_NO_FATAL_FAILURE(launch(controller));
        ASSERT_EQ(run(c.handlers), "");
        ui::EditBox* first = boxNamed("first");
        ui::EditBox* edited = boxNamed(c.edited);
        ASSERT_TRUE(first && edited);

        tap(middleOf(first));
        ASSERT_TRUE(implOf(first)->isEditing());
        Injection::insertText("hi");
        Injection::insertText("\n");
        EXPECT_EQ(luaEvents(), c.events);
        EXPECT_TRUE(implOf(edited)->isEditing());
        EXPECT_EQ(IMEDispatcher::sharedDispatcher()->getAttachedDelegate(), static_cast<IMEDelegate*>(implOf(edited)));
        EXPECT_TRUE(keyboardUp()) << "the host view still takes the keys";
        EXPECT_TRUE(implOf(edited)->getCaret()->isVisible()) << "the box opened shows its caret";

        Injection::insertText("yo");
        EXPECT_EQ(std::string(edited->getText()), "yo");
        clearEvents();
        tap(Vec2(middleOf(first).x, middleOf(boxNamed("second")).y - 80));
        EXPECT_FALSE(implOf(edited)->isEditing()) << "a tap elsewhere ends the edit";
        EXPECT_EQ(luaEvents(), c.ended);
        EXPECT_TRUE(keyboardDown());
        expectNoLuaError(log);
    }
};

TEST_F(EditBoxReturnTest, AChatLineThatReopensItselfOnReturnEditsWithTheKeyboardUp)
{
    returnOpensABox({"first:registerScriptEditBoxHandler(function(name, sender) note(name, sender)\n"
                     "    if name == 'return' and not reopened then reopened = true sender:setText('') open(sender) end end)",
                     "first", "first:began first:changed first:ended first:return first:began ", "first:ended first:return "});
}

TEST_F(EditBoxReturnTest, ReturnMovingToTheNextFieldLeavesItEditingWithTheKeyboardUp)
{
    returnOpensABox({"first:registerScriptEditBoxHandler(function(name, sender) note(name, sender)\n"
                     "    if name == 'return' then open(second) end end)\n"
                     "second:registerScriptEditBoxHandler(note)",
                     "second", "first:began first:changed first:ended first:return second:began ", "second:ended second:return "});
}

TEST_F(EditBoxHostTest, ABeganHandlerThatRemovesItsBoxLeavesTheKeyboardDown)
{
    test::GameResources resources(kTwoBoxesLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    ASSERT_EQ(run("second:registerScriptEditBoxHandler(function(name, sender) note(name, sender)\n"
                  "    if name == 'began' then sender:removeFromParent() end end)"),
              "");
    ui::EditBox* second = boxNamed("second");
    ASSERT_NE(second, nullptr);
    tap(middleOf(second));
    EXPECT_EQ(luaEvents(), "second:began second:ended second:return ");
    EXPECT_EQ(boxNamed("second"), nullptr);
    EXPECT_TRUE(keyboardDown()) << "no keyboard with nothing attached";
    Injection::insertText("lost");
    for (int i = 0; i < 3; ++i)
        FrameDriver::getInstance()->tick();

    // The other box still opens and closes as before.
    ui::EditBox* first = boxNamed("first");
    tap(middleOf(first));
    EXPECT_TRUE(implOf(first)->isEditing());
    EXPECT_TRUE(keyboardUp());
    tap(Vec2(middleOf(first).x, middleOf(first).y - 150));
    EXPECT_FALSE(implOf(first)->isEditing());
    EXPECT_TRUE(keyboardDown());
    expectNoLuaError(log);
}

// A tap ends editing unless it lands on the box as the box's own touch handling sees it: the
// square around a rotated box and the part of a box that a scroll view clips away are elsewhere.
TEST_F(EditBoxHostTest, ATapOffTheTransformedOrClippedBoxEndsEditing)
{
    test::GameResources resources(kTwoBoxesLua);
    test::LogCapture log;
    AppDelegate app;
    AppController controller(HostOptions{});
    ASSERT_NO_FATAL_FAILURE(launch(controller));
    Scene* scene = Director::getInstance()->getRunningScene();
    const Size visible = Director::getInstance()->getVisibleSize();
    const Vec2 origin = Director::getInstance()->getVisibleOrigin();

    // 45 degrees about its centre, in the middle of the screen.
    auto* rotated = ui::EditBox::create(Size(200, 30), ui::Scale9Sprite::create());
    rotated->setAnchorPoint(Vec2(0.5f, 0.5f));
    rotated->setPosition(origin + Vec2(visible.width / 2, visible.height / 2));
    rotated->setRotation(45);
    scene->addChild(rotated);

    // Half of a box above the top of a clipping scroll view, at the bottom of the screen.
    auto* scroll = ui::ScrollView::create();
    scroll->setContentSize(Size(220, 60));
    scroll->setInnerContainerSize(Size(220, 60));
    scroll->setPosition(origin + Vec2(10, 20));
    scene->addChild(scroll);
    ASSERT_TRUE(scroll->isClippingEnabled());
    auto* clipped = ui::EditBox::create(Size(200, 40), ui::Scale9Sprite::create());
    clipped->setAnchorPoint(Vec2::ZERO);
    clipped->setPosition(Vec2(10, 40));
    scroll->addChild(clipped);
    FrameDriver::getInstance()->tick();

    struct Case {
        const char* name;
        ui::EditBox* box;
        Vec2 local; ///< where the second tap lands, in the box's own coordinates
        bool stillEditing;
    } cases[] = {
        {"on the rotated box, off its middle", rotated, Vec2(180, 20), true},
        {"in the square around the rotated box, off the box", rotated, Vec2(100, 70), false},
        {"on the shown part of the clipped box", clipped, Vec2(100, 5), true},
        {"on the part of the box the scroll view clips", clipped, Vec2(100, 35), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::EditBox* box = c.box;
        const Vec2 opening = c.box == clipped ? Vec2(100, 5) : Vec2(100, 15);
        tap(box->convertToWorldSpace(opening));
        ASSERT_TRUE(implOf(box)->isEditing());
        const Vec2 world = box->convertToWorldSpace(c.local);
        if (c.box == rotated) {
            const Rect square = RectApplyTransform(Rect(0, 0, 200, 30), rotated->getNodeToWorldTransform());
            ASSERT_TRUE(square.containsPoint(world)) << "the tap falls in the box's bounding square";
        }
        tap(world);
        EXPECT_EQ(implOf(box)->isEditing(), c.stillEditing);
        EXPECT_EQ(keyboardUp(), c.stillEditing);
        if (implOf(box)->isEditing())
            box->getImpl()->closeKeyboard();
        ASSERT_TRUE(keyboardDown());
    }
    expectNoLuaError(log);
}

} // namespace
} // namespace mica
