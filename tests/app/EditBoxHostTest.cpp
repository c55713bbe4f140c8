#include <gtest/gtest.h>

#include <string>

#include "AppDelegate.h"
#include "AppTest.h"
#include "GameResources.h"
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

class EditBoxHostTest : public test::AppTest {
protected:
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
    ASSERT_TRUE(controller.didFinishLaunching());
    Director* director = Director::getInstance();
    for (int frame = 0; frame < 100 && !(director->getRunningScene() && director->getRunningScene()->isRunning());
         ++frame)
        FrameDriver::getInstance()->tick();
    ASSERT_TRUE(director->getRunningScene() && director->getRunningScene()->isRunning());
    auto* box = dynamic_cast<ui::EditBox*>(director->getRunningScene()->getChildByName("box"));
    ASSERT_NE(box, nullptr);
    auto* impl = static_cast<ui::EditBoxImplLinux*>(box->getImpl());
    m_scale = controller.getView()->getContentScaleFactor();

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

} // namespace
} // namespace mica
