// The button, check box, image view, text, character-map text, loading bar, scroll view, list view
// and slider as scripts use them ("mcui"): per class, calls with their results or exact error
// texts; the hand-written event listeners; and a screen of a list of buttons and a slider built
// from Lua, touched and scrolled, drawn against a golden.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "core/base/WeakRef.h"
#include "core/math/Mat4.h"
#include "platform/linux/PngWriter.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/SpriteFrameCache.h"
#include "scripting/gl/UIBindingsFixture.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"
#include "widgets/WidgetImages.h"

namespace mica::test {
namespace {

/// The widget frames of the widget tests ("bar", "progress", "ball", "ball_pressed",
/// "ball_disabled", "image", "other") in the sprite-frame cache, named by texType 1.
class UIWidgetBindingsTest : public UIBindingsFixture {
protected:
    // The base fixture is set up before the frames are added, and TearDown undoes this in reverse.
    // The cases lean on the frames' sizes: "bar" is 40 x 10 and "image" is 20 x 20, so a result
    // such as "40x10" also tells which image a widget took its size from. Changing a frame's size
    // changes the expected texts and the touch points in the tests below.
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        addWidgetFrames();
    }
    // Each step needs something that a later one takes away: the collection needs the Lua state,
    // and the pool and the frame cache are emptied before the base fixture ends the rest. Keep the
    // base call last.
    void TearDown() override
    {
        // A full collection lets go of widgets that scripts reached through locals, which are
        // garbage once their chunk has returned. Globals such as `screen` are still reachable
        // here, so what they name stays until the base fixture's own tear-down.
        run("collectgarbage()");
        // Objects made with create() are autoreleased, and a test that runs no frame after its
        // script still has them waiting in the current pool. Clearing the pool here drops those
        // references before the frame cache is emptied.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The cache is a singleton that outlives the test object, so frames left in it would still
        // be found by name in whatever test runs next in the same process.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        UIBindingsFixture::TearDown();
    }
};

// The script leaves a global table `cases`. Each entry holds a label, a function and either the
// expected result in third place or the exact message under `error`. Entries share the widgets
// made above the table and change them as they go, so their order matters: the image view is given
// scale-9 and cap insets in one case, and a later one turns scale-9 off before it loads "bar" and
// reads 40x10.
TEST_F(UIWidgetBindingsTest, ButtonCheckBoxImageView)
{
    // Error texts are compared to the last character, and some end in a space and a line feed
    // where others do not. The count they name is not a list of what is accepted: Button:create
    // works with none and with four arguments, yet five gives "was expecting 0". In the cap inset
    // case x is 1, 2 and 3 for the normal, pressed and disabled image, so "true123" shows that
    // each state keeps its own rectangle; equal values would not reveal a mix-up.
    expectCases(R"(
        local b = mcui.Button:create("image", "other", "bar", 1)
        button = b
        local c = mcui.CheckBox:create("image", "other", "ball", "bar", "ball_disabled", 1)
        local i = mcui.ImageView:create("image", 1)
        cases = {
            {"button type", function() return lbind.type(b) end, "mcui.Button"},
            {"button size from its normal image", function() return wh(b:getVirtualRendererSize()) end, "20x20"},
            {"button without images", function() return lbind.type(mcui.Button:create()) end, "mcui.Button"},
            {"button create with five arguments", function() mcui.Button:create("a", "b", "c", 0, 1) end,
                error = "mcui.Button:create has wrong number of arguments: 5, was expecting 0"},
            {"a frame name as the normal image", function()
                local n = mcui.Button:create() n:loadTextureNormal("bar", 1) return wh(n:getVirtualRendererSize()) end,
                "40x10"},
            {"two images are normal and pressed", function()
                local n = mcui.Button:create() n:loadTextures("bar", "image", "", 1) n:loadTextures("other", "image")
                return wh(n:getVirtualRendererSize()) end, "40x10"},
            {"loadTextureNormal with three arguments", function() b:loadTextureNormal("a", 0, 1) end,
                error = "mcui.Button:loadTextureNormal has wrong number of arguments: 3, was expecting 1 \n"},
            {"loadTextureNormal with a table", function() b:loadTextureNormal({}) end,
                error = "invalid arguments in function 'lua_mica_ui_Button_loadTextureNormal': argument #1 must be string, got table"},
            {"loadTextures with one name", function() b:loadTextures("a") end,
                error = "mcui.Button:loadTextures has wrong number of arguments: 1, was expecting 2 \n"},
            {"title", function()
                b:setTitleText("Go") b:setTitleFontSize(18) b:setTitleColor({r = 1, g = 2, b = 3})
                return b:getTitleText() .. " " .. b:getTitleFontSize() .. " " .. rgb(b:getTitleColor()) .. " " ..
                    lbind.type(b:getTitleRenderer()) end, "Go 18 1,2,3 mc.Label"},
            {"title font name", function() b:setTitleFontName("Helvetica") return b:getTitleFontName() end, "Helvetica"},
            {"zoom scale", function() b:setZoomScale(0.5) b:setPressedActionEnabled(true) return b:getZoomScale() end, 0.5},
            {"cap insets per state", function()
                b:setScale9Enabled(true)
                b:setCapInsetsNormalRenderer({x = 1, y = 1, width = 2, height = 2})
                b:setCapInsetsPressedRenderer({x = 2, y = 2, width = 2, height = 2})
                b:setCapInsetsDisabledRenderer({x = 3, y = 3, width = 2, height = 2})
                return tostring(b:isScale9Enabled()) .. b:getCapInsetsNormalRenderer().x .. b:getCapInsetsPressedRenderer().x ..
                    b:getCapInsetsDisabledRenderer().x end, "true123"},
            {"button createInstance", function() return lbind.type(mcui.Button:createInstance()) end, "mcui.Button"},

            {"check box type", function() return lbind.type(c) end, "mcui.CheckBox"},
            {"selection", function() c:setSelected(true) return c:isSelected() end, true},
            {"check box create with four names", function() mcui.CheckBox:create("a", "b", "c", "d") end,
                error = "mcui.CheckBox:create has wrong number of arguments: 4, was expecting 0"},
            {"check box loadTextures with four names", function() c:loadTextures("a", "b", "c", "d") end,
                error = "mcui.CheckBox:loadTextures has wrong number of arguments: 4, was expecting 5 \n"},
            {"single loaders", function()
                c:loadTextureBackGround("bar", 1) c:loadTextureBackGroundSelected("bar", 1) c:loadTextureFrontCross("ball", 1)
                c:loadTextureBackGroundDisabled("bar", 1) c:loadTextureFrontCrossDisabled("ball", 1)
                return wh(c:getContentSize()) end, "40x10"},
            {"check box listener without a function", function() c:addEventListener() end,
                error = "'addEventListener' function of CheckBox has wrong number of arguments: 0, was expecting 1\n"},
            {"check box createInstance", function() return lbind.type(mcui.CheckBox:createInstance()) end, "mcui.CheckBox"},

            {"image view size", function() return lbind.type(i) .. " " .. wh(i:getContentSize()) end, "mcui.ImageView 20x20"},
            {"image view create with a name and a table", function() mcui.ImageView:create("image", {}) end,
                error = "invalid arguments in function 'mcui.ImageView:create': argument #2 must be number, got table"},
            {"image cap insets", function()
                i:setScale9Enabled(true) i:setCapInsets({x = 4, y = 4, width = 8, height = 8})
                local r = i:getCapInsets() return tostring(i:isScale9Enabled()) .. r.x .. r.width end, "true48"},
            {"image reload and texture rect", function()
                i:setScale9Enabled(false) i:loadTexture("bar", 1) i:setTextureRect({x = 0, y = 0, width = 10, height = 10})
                return wh(i:getContentSize()) end, "40x10"},
            {"image createInstance", function() return lbind.type(mcui.ImageView:createInstance()) end, "mcui.ImageView"},
        }
    )");
    // Created objects are autoreleased: nothing keeps them past the frame.
    frame();
    // The global `button` keeps the Lua value reachable, so the question here is whether the
    // native widget behind it is gone, not whether the variable is. eval hands back its result as
    // text, hence the comparison with "true".
    EXPECT_EQ(eval("return lbind.isnull(button)"), "true");
}

// A pressed-zoom button made scale-9 starts zoom actions on its renderers; never put on screen,
// they never run, and the renderers hold the action manager that holds them. The Director's end
// drops those actions, so the renderers go with it. (The title is asked for first: a title made
// later takes the zoom's end scale without an action.)
TEST_F(UIWidgetBindingsTest, RenderersOfAZoomButtonNeverShownGoWithTheDirector)
{
    // `title` and `normal` are globals because the C++ side fetches them by name, while the button
    // itself is a local that ends with the chunk. `normal` is read after setScale9Enabled, so it
    // is the renderer the button has once the switch is made. Enabling the pressed action has to
    // come before the switch, as it is a button that already zooms whose actions are under test.
    run(R"(
        local b = mcui.Button:create("image", "other", "bar", 1)
        title = b:getTitleRenderer()
        b:setPressedActionEnabled(true)
        b:setScale9Enabled(true)
        normal = b:getVirtualRenderer()
    )");
    // Weak references watch the two nodes without keeping them alive, and get() turns null when a
    // node is destroyed. They have to be taken while the Lua globals still exist, since those are
    // how the nodes are found.
    WeakRef<Node> title(global<Node>("title"));
    WeakRef<Node> normal(global<Node>("normal"));
    ASSERT_NE(title.get(), nullptr);
    ASSERT_NE(normal.get(), nullptr);
    // This guards the point of the test. Without an action on the title, nothing but Lua, the
    // button and the pool would hold it, and the null checks at the end would pass without showing
    // anything about the Director.
    ASSERT_GT(director->getActionManager()->getNumberOfRunningActionsInTarget(title.get()), 0);
    // From here Lua's references go first: both globals are cleared and a full collection follows.
    // The pool's references go next. What can still hold the renderers after these two steps is
    // the ring between them and the action manager, which leaves the purge as the step that has to
    // free them.
    run("title = nil normal = nil collectgarbage()");
    PoolManager::getInstance()->getCurrentPool()->clear();
    director->purgeDirector();
    // The member is fetched again so that nothing which runs later, TearDown included, goes on
    // with the pointer obtained before the purge.
    director = Director::getInstance();
    // Both renderers are checked because each is held separately: the title is a label and the
    // other the image renderer, so one could be freed while the other stays.
    EXPECT_EQ(title.get(), nullptr);
    EXPECT_EQ(normal.get(), nullptr);
}

// Three widgets are shared by the cases: `t` is a text, `a` a character-map text and `bar` a
// loading bar whose image does not exist, which still gives a bar at 0. Later cases see what
// earlier ones left. For example, `t` starts as "hi" at size 20 and ends as "hello" at 9, so a new
// case that reads `t` has to fit its place in the table.
TEST_F(UIWidgetBindingsTest, TextTextAtlasLoadingBar)
{
    // The directory object has to stay in scope until expectCases returns, because the script
    // loads the image from this path while the cases run.
    TempDir dir{"mica-ui-bindings"};
    const std::string digits = (dir.path() / "digits.png").string();
    // The image is one row of ten cells, each 8 wide and 16 high, for "0" to "9": 10 x 8 = 80
    // across. The buffer is 80 x 16 x 4 = 5120 bytes of 0xFF, which is opaque white. The script
    // passes the same 8, 16 and "0" to TextAtlas, so the sizes must change together. ASSERT stops
    // the test here if the file can't be written, as the cases that load it would then fail for an
    // unrelated reason.
    ASSERT_TRUE(PngWriter::writeRGBA(digits, 80, 16, std::vector<uint8_t>(80 * 16 * 4, 0xFF)));
    // The path differs from run to run, so it reaches the script as the global `digits` rather
    // than inside the literal. lua_pushstring copies the text, and lua_setglobal pops it again,
    // which leaves the Lua stack as it was.
    lua_pushstring(L, digits.c_str());
    lua_setglobal(L, "digits");
    // Four characters of 8 x 16 give "32x16". Stretched to a content size of 64 x 8, the
    // renderer's x scale is 64 / 32 = 2. The TrueType case compares widgets with a label set up
    // directly at size 31, so it needs no fixed numbers from the font, but the DejaVu file has to
    // be installed at the given path. Alignments 2 and 1 are joined as "21". The loading bar keeps
    // fractions (42.5 stays) and holds 150 at 100.
    expectCases(R"(
        local t = mcui.Text:create("hi", "Helvetica", 20)
        local a = mcui.TextAtlas:create("0123", digits, 8, 16, "0")
        local bar = mcui.LoadingBar:create("no-such-image.png")
        cases = {
            {"text", function() return lbind.type(t) .. " " .. t:getString() .. " " .. t:getFontSize() .. " " ..
                t:getStringLength() .. " " .. t:getFontName() .. " " .. t:getType() end, "mcui.Text hi 20 2 Helvetica 0"},
            {"a font file makes it TrueType", function()
                local n = mcui.Text:create("x", "Helvetica", 12)
                n:setFontName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf") return n:getType() end, 1},
            {"a font name before a size: the size is read at once", function()
                local ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                local l = mc.Label:create() l:setTTFConfig({fontFilePath = ttf, fontSize = 31}) l:setString("Wide")
                local n = mcui.Text:create() n:setString("Wide") n:setFontName(ttf) n:setFontSize(31)
                local b = mcui.Button:create() b:setTitleText("Wide") b:setTitleFontName(ttf) b:setTitleFontSize(31)
                return wh(n:getContentSize()) == wh(l:getContentSize()) and
                    wh(n:getVirtualRendererSize()) == wh(l:getContentSize()) and
                    wh(b:getContentSize()) == wh(l:getContentSize()) end, true},
            {"text create with two strings", function() mcui.Text:create("a", "b") end,
                error = "mcui.Text:create has wrong number of arguments: 2, was expecting 0"},
            {"text create with a table for the size", function() mcui.Text:create("a", "b", {}) end,
                error = "invalid arguments in function 'mcui.Text:create': argument #3 must be number, got table"},
            {"shadow with its defaults", function() t:enableShadow() return true end, true},
            {"shadow with a colour", function() t:enableShadow({r = 1, g = 2, b = 3, a = 4}) return true end, true},
            {"shadow with four arguments", function() t:enableShadow({}, {}, 1, 2) end,
                error = "mcui.Text:enableShadow has wrong number of arguments: 4, was expecting 0 \n"},
            {"outline with a colour only", function() t:enableOutline({r = 255, g = 0, b = 0, a = 255}) return true end, true},
            {"outline without a colour", function() t:enableOutline() end,
                error = "mcui.Text:enableOutline has wrong number of arguments: 0, was expecting 1 \n"},
            {"glow and none", function() t:enableGlow({r = 1, g = 1, b = 1, a = 1}) t:disableEffect() return true end, true},
            {"text colour", function()
                t:setTextColor({r = 10, g = 20, b = 30, a = 40}) local c = t:getTextColor()
                return c.r .. "," .. c.g .. "," .. c.b .. "," .. c.a end, "10,20,30,40"},
            {"alignments", function()
                t:setTextHorizontalAlignment(2) t:setTextVerticalAlignment(1)
                return t:getTextHorizontalAlignment() .. t:getTextVerticalAlignment() end, "21"},
            {"text area", function() t:setTextAreaSize({width = 50, height = 20}) return wh(t:getTextAreaSize()) end, "50x20"},
            {"scale change on touch", function()
                t:setTouchScaleChangeEnabled(true) return t:isTouchScaleChangeEnabled() end, true},
            {"string and size", function() t:setString("hello") t:setFontSize(9) return t:getString() .. t:getFontSize() end,
                "hello9"},
            {"text createInstance", function() return lbind.type(mcui.Text:createInstance()) end, "mcui.Text"},

            {"char map text", function() return lbind.type(a) .. " " .. a:getString() .. " " .. a:getStringLength() .. " " ..
                wh(a:getContentSize()) end, "mcui.TextAtlas 0123 4 32x16"},
            {"char map text stretched", function()
                a:ignoreContentAdaptWithSize(false) a:setContentSize({width = 64, height = 8}) a:adaptRenderers()
                return a:getVirtualRenderer():getScaleX() end, 2},
            {"char map string", function() a:setString("42") return a:getString() end, "42"},
            {"setProperty", function() a:setProperty("7", digits, 8, 16, "0") return a:getString() end, "7"},
            {"setProperty with four arguments", function() a:setProperty("7", digits, 8, 16) end,
                error = "mcui.TextAtlas:setProperty has wrong number of arguments: 4, was expecting 5 \n"},
            {"char map create with four arguments", function() mcui.TextAtlas:create("7", digits, 8, 16) end,
                error = "mcui.TextAtlas:create has wrong number of arguments: 4, was expecting 0"},
            {"char map createInstance", function() return lbind.type(mcui.TextAtlas:createInstance()) end, "mcui.TextAtlas"},

            {"a bar from one image starts at 0", function() return lbind.type(bar) .. " " .. bar:getPercent() end,
                "mcui.LoadingBar 0"},
            {"a bar with a percentage", function() return mcui.LoadingBar:create("x.png", 30):getPercent() end, 30},
            {"fractional percentage", function() bar:setPercent(42.5) return bar:getPercent() end, 42.5},
            {"past 100", function() bar:setPercent(150) return bar:getPercent() end, 100},
            {"direction", function() bar:setDirection(1) return bar:getDirection() end, 1},
            {"bar image from a frame", function() bar:loadTexture("bar", 1) return wh(bar:getVirtualRendererSize()) end, "40x10"},
            {"bar cap insets", function()
                bar:setScale9Enabled(true) bar:setCapInsets({x = 2, y = 2, width = 4, height = 4})
                return tostring(bar:isScale9Enabled()) .. bar:getCapInsets().width end, "true4"},
            {"loadTexture without a name", function() bar:loadTexture() end,
                error = "mcui.LoadingBar:loadTexture has wrong number of arguments: 0, was expecting 1 \n"},
            {"bar create with three arguments", function() mcui.LoadingBar:create("a", 1, 2) end,
                error = "mcui.LoadingBar:create has wrong number of arguments: 3, was expecting 0"},
            {"bar createInstance", function() return lbind.type(mcui.LoadingBar:createInstance()) end, "mcui.LoadingBar"},
        }
    )");
}

// These cases form one running story, above all for the list: items are added, refused, made from
// a model and removed, and names() shows the whole order after each step. Item indices start at 0,
// as in getItem(0), whereas the table from getItems() is a plain Lua array from 1, so its [3] is
// the item at index 2. Moving or dropping a list case changes what the later ones must expect.
TEST_F(UIWidgetBindingsTest, ScrollViewListViewSlider)
{
    // The scroll view shows 100 of 300, so its container's y runs from 100 - 300 = -200 at the top
    // to 0 at the bottom, and 50 percent is -100. An insert may use any index from 0 to the item
    // count: with three items, 3 appends; with four, 5 and -1 are refused. With six items,
    // removeItem(6) changes nothing, removeItem(1) takes "a" and removeLastItem the final "m",
    // leaving "m,b,c,d". Setting a nil model keeps the former one. Unlike the loading bar, the
    // slider cuts 42.9 to 42.
    expectCases(R"(
        local sv = mcui.ScrollView:create()
        sv:setContentSize({width = 100, height = 100})
        sv:setInnerContainerSize({width = 100, height = 300})
        local list = mcui.ListView:create()
        local function item(name) local w = mcui.Button:create("bar", "", "", 1) w:setName(name) return w end
        local s = mcui.Slider:create()
        local function names()
            local out = {}
            for k, w in ipairs(list:getItems()) do out[k] = w:getName() end
            return table.concat(out, ",")
        end
        cases = {
            {"scroll view", function() return lbind.type(sv) .. " " .. lbind.type(sv:getInnerContainer()) end,
                "mcui.ScrollView mcui.Layout"},
            {"inner size", function() return wh(sv:getInnerContainerSize()) end, "100x300"},
            {"a direction on a scroll view", function() sv:setDirection(3) return sv:getDirection() end, 3},
            {"jumps", function() sv:setDirection(1) sv:jumpToBottom() local b = sv:getInnerContainer():getPositionY()
                sv:jumpToTop() return b .. "," .. sv:getInnerContainer():getPositionY() end, "0,-200"},
            {"percent jump", function() sv:jumpToPercentVertical(50) return sv:getInnerContainer():getPositionY() end, -100},
            {"both-direction jump on a vertical view does nothing", function()
                sv:jumpToPercentBothDirection({x = 0, y = 0}) return sv:getInnerContainer():getPositionY() end, -100},
            {"scroll with nil for attenuated", function() sv:scrollToBottom(0.5, nil) return true end, true},
            {"scroll with a string for attenuated", function() list:scrollToBottom(0.5, "yes") end,
                error = "invalid arguments in function 'lua_mica_ui_ScrollView_scrollToBottom': argument #2 must be boolean, got string"},
            {"scrollToTop with one argument", function() sv:scrollToTop(0.5) end,
                error = "mcui.ScrollView:scrollToTop has wrong number of arguments: 1, was expecting 2 \n"},
            {"percent scroll with two arguments", function() sv:scrollToPercentVertical(10, 1) end,
                error = "mcui.ScrollView:scrollToPercentVertical has wrong number of arguments: 2, was expecting 3 \n"},
            {"bounce and inertia", function()
                sv:setBounceEnabled(true) sv:setInertiaScrollEnabled(false)
                return tostring(sv:isBounceEnabled()) .. tostring(sv:isInertiaScrollEnabled()) end, "truefalse"},
            {"scroll view listener with two arguments", function() sv:addEventListener(print, 1) end,
                error = "'addEventListener' function of ScrollView has wrong number of arguments: 2, was expecting 1\n"},
            {"scroll view createInstance", function() return lbind.type(mcui.ScrollView:createInstance()) end,
                "mcui.ScrollView"},

            {"an empty list", function() return #list:getItems() .. " " .. tostring(list:getItem(0)) end, "0 nil"},
            {"a list keeps directions 1 and 2 only", function()
                local d = list:getDirection() list:setDirection(3) list:setDirection(0) return d .. list:getDirection() end,
                "11"},
            {"items", function()
                list:pushBackCustomItem(item("a")) list:pushBackCustomItem(item("c")) list:insertCustomItem(item("b"), 1)
                return names() end, "a,b,c"},
            {"items arrive typed", function() return lbind.type(list:getItem(0)) .. " " .. lbind.type(list:getItems()[3]) end,
                "mcui.Button mcui.Button"},
            {"index of an item, of a stranger and of nil", function()
                return list:getIndex(list:getItem(2)) .. "," .. list:getIndex(mcui.Widget:create()) .. "," .. list:getIndex(nil)
            end, "2,-1,-1"},
            {"insert at the end", function() list:insertCustomItem(item("d"), 3) return names() end, "a,b,c,d"},
            {"insert past the end", function() list:insertCustomItem(item("x"), 5) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_insertCustomItem'"},
            {"insert before the start", function() list:insertCustomItem(item("x"), -1) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_insertCustomItem'"},
            {"insert nil", function() list:insertCustomItem(nil, 0) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_insertCustomItem': argument #1 must be mcui.Widget, got nil"},
            {"push nil", function() list:pushBackCustomItem(nil) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_pushBackCustomItem': argument #1 must be mcui.Widget, got nil"},
            {"push a node", function() list:pushBackCustomItem(mc.Node:create()) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_pushBackCustomItem': argument #1 must be mcui.Widget, got mc.Node"},
            {"insertCustomItem with one argument", function() list:insertCustomItem(item("x")) end,
                error = "mcui.ListView:insertCustomItem has wrong number of arguments: 1, was expecting 2 \n"},
            {"nothing was added by the refusals", function() return names() end, "a,b,c,d"},
            {"default items need a model", function() list:insertDefaultItem(0) list:pushBackDefaultItem() return names() end,
                "a,b,c,d"},
            {"default item out of range", function() list:insertDefaultItem(9) end,
                error = "invalid arguments in function 'lua_mica_ui_ListView_insertDefaultItem'"},
            {"default items from the model", function()
                list:setItemModel(item("m")) list:setItemModel(nil) list:insertDefaultItem(0) list:pushBackDefaultItem()
                return names() end, "m,a,b,c,d,m"},
            {"removing", function()
                list:removeItem(6) list:removeItem(1) list:removeLastItem() return names() end, "m,b,c,d"},
            {"margin and gravity", function()
                list:setItemsMargin(3) list:setGravity(2) list:requestRefreshView() list:refreshView() list:doLayout()
                return list:getItemsMargin() end, 3},
            {"no selection yet", function() return list:getCurSelectedIndex() end, 0},
            {"remove all", function() list:removeAllItems() return #list:getItems() end, 0},
            {"list create with an argument", function() mcui.ListView:create(1) end,
                error = "mcui.ListView:create has wrong number of arguments: 1, was expecting 0\n "},
            {"list listeners without a function", function() list:addScrollViewEventListener() end,
                error = "'addScrollViewEventListener' function of ListView has wrong number of arguments: 0, was expecting 1\n"},
            {"list createInstance", function() return lbind.type(mcui.ListView:createInstance()) end, "mcui.ListView"},

            {"slider", function() return lbind.type(s) .. " " .. s:getPercent() end, "mcui.Slider 0"},
            {"a fractional percentage is cut", function() s:setPercent(42.9) return s:getPercent() end, 42},
            {"past 100", function() s:setPercent(150) return s:getPercent() end, 100},
            {"slider images from frames", function()
                s:loadBarTexture("bar", 1) s:loadProgressBarTexture("progress", 1)
                s:loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", 1)
                s:loadSlidBallTextureNormal("ball", 1) s:loadSlidBallTexturePressed("ball_pressed", 1)
                s:loadSlidBallTextureDisabled("ball_disabled", 1)
                return wh(s:getVirtualRendererSize()) end, "40x10"},
            {"ball textures with two names", function() s:loadSlidBallTextures("a", "b") end,
                error = "mcui.Slider:loadSlidBallTextures has wrong number of arguments: 2, was expecting 3 \n"},
            {"slider cap insets", function()
                s:setScale9Enabled(true) s:setCapInsets({x = 1, y = 1, width = 2, height = 2})
                s:setCapInsetsBarRenderer({x = 3, y = 1, width = 2, height = 2})
                s:setCapInsetProgressBarRebderer({x = 4, y = 1, width = 2, height = 2})
                return tostring(s:isScale9Enabled()) .. s:getCapInsetsBarRenderer().x .. s:getCapInsetsProgressBarRebderer().x
            end, "true34"},
            {"slider createInstance", function() return lbind.type(mcui.Slider:createInstance()) end, "mcui.Slider"},
            {"widgets from new are initialised", function()
                local l = mcui.ListView:new() l:pushBackCustomItem(mcui.Button:new())
                return lbind.type(l:getInnerContainer()) .. " " .. #l:getItems() .. " " ..
                    lbind.type(mcui.Button:new():getTitleRenderer()) .. " " .. mcui.Slider:new():getPercent() .. " " ..
                    lbind.type(mcui.Text:new():getVirtualRenderer()) end, "mcui.Layout 1 mc.Label 0 mc.Label"},
        }
    )");
}

// A vertical list of four buttons over a slider, built from Lua in a 128 x 96 area: a button is
// pressed, the list is dragged up by 12 points and the slider's ball dragged to three quarters;
// the handlers see each event, and the frame is drawn against a golden.
TEST_F(UIWidgetBindingsTest, ListOfButtonsAndSliderTouchedAndScrolled)
{
    // Handlers append text to the global `calls`, which takeCalls reads. A button reports event 2
    // alone, its release; the list reports each event with the selected index; scroll events are
    // counted when they are 4, since their number depends on the drag. Bounce and inertia are off
    // so that the list stays where the finger leaves it. Switching off the adapted size lets the
    // list keep its own 64 x 50. forceDoLayout comes last, once all items are in, so that they
    // have their places before the first touch.
    run(R"(
        screen = mcui.Layout:create()
        screen:setContentSize({width = 128, height = 96})
        screen:setBackGroundColorType(1)
        screen:setBackGroundColor({r = 0, g = 0, b = 64})

        list = mcui.ListView:create()
        list:setDirection(1)
        list:setBounceEnabled(false)
        list:setInertiaScrollEnabled(false)
        list:setGravity(2)
        list:setItemsMargin(4)
        list:ignoreContentAdaptWithSize(false)
        list:setContentSize({width = 64, height = 50})
        list:setPosition({x = 8, y = 40})
        for i = 1, 4 do
            local b = mcui.Button:create(i % 2 == 1 and "image" or "other", "bar", "", 1)
            b:setName("b" .. i)
            b:addTouchEventListener(function(sender, event)
                if event == 2 then calls[#calls + 1] = "pressed " .. sender:getName() .. " " .. lbind.type(sender) end
            end)
            list:pushBackCustomItem(b)
        end
        list:addEventListener(function(sender, event)
            calls[#calls + 1] = "list " .. event .. " " .. sender:getCurSelectedIndex()
        end)
        scrolled = 0
        list:addScrollViewEventListener(function(sender, event) if event == 4 then scrolled = scrolled + 1 end end)
        screen:addChild(list)

        slider = mcui.Slider:create()
        slider:loadBarTexture("bar", 1)
        slider:loadProgressBarTexture("progress", 1)
        slider:loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", 1)
        slider:setAnchorPoint({x = 0, y = 0})
        slider:setPosition({x = 80, y = 10})
        slider:setTouchEnabled(true)
        slider:addEventListener(function(sender, event)
            calls[#calls + 1] = lbind.type(sender) .. " " .. event .. " " .. sender:getPercent()
        end)
        screen:addChild(slider)
        scene:addChild(screen)
        list:forceDoLayout()
    )");
    // One whole frame runs with the new screen in the scene before any touch is sent, so the
    // touches meet widgets that have already been laid out and drawn.
    director->drawScene();
    // The result is dropped on purpose: it empties the record, so that the first comparison holds
    // nothing but what the tap causes.
    takeCalls();

    // The first item, 20 high at the list's top (8..72 across, 40..90 up).
    touch(EventTouch::EventCode::BEGAN, 40, 80);
    // The touch ends at the very point where it began, which makes it a tap and not a drag. The
    // point (40, 80) lies in the top item's 70..90.
    touch(EventTouch::EventCode::ENDED, 40, 80);
    // The list's two entries are its start and end events, 0 and 1, each with index 0 for the
    // first item. The comparison covers the whole vector, so an extra call or another order fails
    // too.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"list 0 0", "list 1 0", "pressed b1 mcui.Button"}))
        << "the list hears the item's touch before the item's own handler";

    // A drag of 12 points up on the third item scrolls the list; it presses nothing.
    touch(EventTouch::EventCode::BEGAN, 40, 50);
    // The drag goes from 50 to 62 in two moves of 6, and the touch ends where the last move left
    // it, so the release adds no distance of its own.
    touch(EventTouch::EventCode::MOVED, 40, 56);
    touch(EventTouch::EventCode::MOVED, 40, 62);
    touch(EventTouch::EventCode::ENDED, 40, 62);
    // The list may report its own selection events during the drag, so the loop doesn't demand an
    // empty record. It looks for "pressed", the word that the buttons' handlers write.
    for (const std::string& call : takeCalls())
        EXPECT_EQ(call.find("pressed"), std::string::npos) << call;
    // The test asks for more than zero events and not an exact count, as the number follows how
    // the moves are split up.
    EXPECT_EQ(eval("return scrolled > 0"), "true") << "scroll events reached the scroll listener";
    // At the top, the container's y equals the list's height minus the container's height.
    // Subtracting that leaves the distance scrolled, whatever the items add up to: 0 at the top
    // and 12 after this drag. Adding 0.5 before math.floor rounds to the nearest whole number, so
    // a float such as 11.9999 still gives "12".
    EXPECT_EQ(eval("return math.floor(list:getInnerContainer():getPositionY() - list:getContentSize().height + "
                   "list:getInnerContainerSize().height + 0.5)"),
              "12");

    // The slider: 40 wide from x = 80; its ball, at 0, is taken and moved to 30 of 40.
    touch(EventTouch::EventCode::BEGAN, 81, 15);
    // The percentage follows from the touch's place along the bar: (110 - 80) / 40 = 0.75, so 75.
    touch(EventTouch::EventCode::MOVED, 110, 15);
    touch(EventTouch::EventCode::ENDED, 110, 15);
    const std::vector<std::string> sliderCalls = takeCalls();
    // back() on an empty vector is undefined, so this has to be an ASSERT, which leaves the test,
    // rather than an EXPECT. Only the last call is compared, because the press and the move may
    // each report a value on the way to 75.
    ASSERT_FALSE(sliderCalls.empty());
    EXPECT_EQ(sliderCalls.back(), "mcui.Slider 0 75");
    // The percentage is also read from the slider after the touch, which shows that the value its
    // handler saw is the one it kept.
    EXPECT_EQ(eval("return slider:getPercent()"), "75");

    // Drawn in a 128 x 96 frame at the origin.
    Renderer* renderer = director->getRenderer();
    renderer->initGLView();
    Mat4 projection;
    // One unit is one pixel, with the origin at the bottom left, so the points used for the
    // touches above are also pixel positions in the golden. The depth range of -1024 to 1024
    // leaves room on both sides of z = 0, where the widgets lie.
    Mat4::createOrthographicOffCenter(0, 128, 0, 96, -1024, 1024, &projection);
    auto* screen = global<Node>("screen");
    // The pointer is used inside the drawing callback, so a missing global has to end the test
    // here. The node stays alive through the scene, which has it as a child.
    ASSERT_NE(screen, nullptr);
    // The callback captures `projection`, `screen` and `renderer` by reference, which holds as
    // long as it is run before this statement ends. It sets its own projection, viewport and clear
    // colour, so the picture doesn't depend on what drawScene left behind. The scrolled list and
    // the slider at 75 are part of the image, so a change to the touches above needs a new golden.
    EXPECT_TRUE(renderedFrameMatchesGolden("scripting/gl/goldens/lua_list_and_slider.png", 128, 96, 1, [&] {
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        glViewport(0, 0, 128, 96);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The screen is visited on its own with an identity parent, so the scene's transform has
        // no part in the picture. The dirty flag makes the nodes work out their transforms again
        // rather than reuse those of the earlier frame. The visit has to come before render(),
        // which draws what the visit handed to the renderer.
        screen->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }));
}

} // namespace
} // namespace mica::test
