// The widget base, its layout parameters and the layout as scripts use them ("mcui"): the binding
// conventions, each class's calls with their results and exact error texts, and a screen of
// widgets built from Lua whose touch handlers synthesized touches reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/gl/UIBindingsFixture.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "widgets/Widget.h"

namespace mica::test {
namespace {

using UIBindingsTest = UIBindingsFixture;

// The cases share the widget w and run in table order, so what one sets on it is still there for
// the next. Those that read a property back set it in the same function, which keeps them
// independent of their neighbours. runCases calls each through pcall and collects the mismatches,
// so a failing case does not hide the ones after it. Keep the setup outside the case functions
// small: an error raised there is outside pcall and ends the whole chunk.
TEST_F(UIBindingsTest, Conventions)
{
    // An "error" text must match to the last character once the script position is cut off, so
    // trailing blanks count: instance and constructor count errors end in a space and a newline,
    // static ones in a newline and a space. Argument errors name the binding function for
    // setActionTag, but "mcui.Widget:updateSizeAndPosition" for the overloaded call. Results are
    // compared through tostring, so 12 and "12" are equal here. Truncation toward zero gives -3
    // for -3.9, where rounding down would give -4, and 1e300 stops at 2147483647, the largest
    // 32-bit signed integer.
    expectCases(R"(
        local w = mcui.Widget:create()
        cases = {
            {"type of a created widget", function() return lbind.type(w) end, "mcui.Widget"},
            {"one box per object", function() return w:getVirtualRenderer() == w end, true},
            {"node functions through mc.ProtectedNode", function() w:setTag(7) return w:getTag() end, 7},
            {"createInstance typed by the object's class", function() return lbind.type(mcui.Layout:createInstance()) end,
                "mcui.Layout"},
            {"a layout is a widget", function() return lbind.type(mcui.Layout:create():clone()) end, "mcui.Layout"},
            {"static call with a point", function() mcui.Widget.create() end,
                error = "mcui.Widget.create called with '.' ; use mcui.Widget:create"},
            {"instance call with a point", function() mcui.Widget.isEnabled() end,
                errorHas = "invalid 'self'"},
            {"instance call on the class table", function() mcui.Widget:isEnabled() end, errorHas = "invalid 'self'"},
            {"self of another class", function() mcui.Layout.isLoopFocus(mcui.Widget:create()) end,
                errorHas = "invalid 'self'"},
            {"digits as an integer", function() w:setActionTag("12") return w:getActionTag() end, 12},
            {"text as an integer", function() w:setActionTag("twelve") end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_setActionTag': argument #1 must be number, got string"},
            {"nil as an integer", function() w:setActionTag(nil) end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_setActionTag': argument #1 must be number, got nil"},
            {"integers truncate toward zero", function()
                w:setActionTag(3.9) local a = w:getActionTag() w:setActionTag(-3.9) return a .. "," .. w:getActionTag() end,
                "3,-3"},
            {"integers saturate", function() w:setActionTag(1e300) return w:getActionTag() end, 2147483647},
            {"nil as a boolean", function() w:setEnabled(true) w:setEnabled(nil) return w:isEnabled() end, false},
            {"a number as a boolean", function() w:setEnabled(1) end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_setEnabled': argument #1 must be boolean, got number"},
            {"nil as a string", function() w:setCallbackName("a") w:setCallbackName(nil) return w:getCallbackName() end, ""},
            {"a Vec2 with x only", function() w:setPositionPercent({x = 1}) return xy(w:getPositionPercent()) end, "1,0"},
            {"a string as a Vec2", function() w:setPositionPercent("far") end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_setPositionPercent': argument #1 must be table {x, y}, got string"},
            {"an overload whose forms all fail", function() w:updateSizeAndPosition(5) end,
                error = "invalid arguments in function 'mcui.Widget:updateSizeAndPosition': argument #1 must be table {width, height}, got number"},
            {"instance count error", function() w:isEnabled(1) end,
                error = "mcui.Widget:isEnabled has wrong number of arguments: 1, was expecting 0 \n"},
            {"constructor count error", function() mcui.Widget:new(1) end,
                error = "mcui.Widget:Widget has wrong number of arguments: 1, was expecting 0 \n"},
            {"static overloaded form", function() mcui.Layout:create(1) end,
                error = "mcui.Layout:create has wrong number of arguments: 1, was expecting 0\n "},
            {"a base's static function on a subclass", function() return lbind.type(mcui.Layout:create()) end, "mcui.Layout"},
        }
    )");
}

// "new" runs the init create runs, so a widget from "new" is as usable as one from create; like
// create's, it is autoreleased and goes at the end of the frame unless something keeps it.
TEST_F(UIBindingsTest, NewInitialisesAndIsAutoreleased)
{
    // kept and gone are globals because the second chunk below has to reach them; locals would end
    // with this one. Both start out autoreleased, and the retain() on kept is the one difference
    // between them that decides which survives the frame. The differing anchors, 0.5,0.5 for the
    // widget and 0,0 for the layout, show that new ran the init of the class asked for. In
    // "012012" the first three digits are the layout types of the base, linear and relative
    // parameters made by new, the last three the same classes made by create.
    expectCases(R"(
        local made = mcui.Widget:new()
        kept = mcui.Layout:new()
        kept:retain()
        gone = mcui.Widget:new()
        cases = {
            {"anchor of new", function() return xy(made:getAnchorPoint()) end, "0.5,0.5"},
            {"bright as create leaves it", function() return made:isBright() end, true},
            {"a layout from new", function() return lbind.type(kept) .. " " .. xy(kept:getAnchorPoint()) end,
                "mcui.Layout 0,0"},
            {"parameters from new and create", function()
                return mcui.LayoutParameter:new():getLayoutType() .. mcui.LinearLayoutParameter:new():getLayoutType() ..
                    mcui.RelativeLayoutParameter:new():getLayoutType() .. mcui.LayoutParameter:create():getLayoutType() ..
                    mcui.LinearLayoutParameter:create():getLayoutType() .. mcui.RelativeLayoutParameter:create():getLayoutType()
            end, "012012"},
        }
    )");
    // Both objects must still be alive while the first cases run, so the frame ends only now.
    // Moving this call up would leave the anchor and type cases with released objects.
    frame();
    // The global gone still holds its Lua value although the engine object behind it was released.
    // That is why the expected text is "invalid 'self'": the binding refuses the stale value,
    // whereas a nil global would give Lua's own error about indexing nil.
    expectCases(R"(
        cases = {
            {"a new widget nothing kept", function() gone:isEnabled() end, errorHas = "invalid 'self'"},
            {"a retained one lives", function() return kept:isLoopFocus() end, false},
        }
    )");
    // Balances the retain() in the first chunk. The autoreleased reference went with the frame, so
    // without this call the layout would outlive the test.
    run("kept:release()");
}

// Covers the base parameter and its linear and relative subclasses, including calls inherited from
// the base. An inherited call reports the base's name: copyProperties called on a relative
// parameter raises an error naming LayoutParameter.
TEST_F(UIBindingsTest, LayoutParameters)
{
    // The clone is taken before any case runs, so the checks on copy do not depend on what the
    // cases do to rel. Copying a relative parameter into a linear one carries over the margin they
    // have in common and leaves gravity at 0, hence "1,2,3,4 0". A margin table with left alone
    // leaves the other sides of a fresh parameter at 0. setMargin and getMargin word their count
    // errors differently from create, and a number given to setMargin fails with Lua's indexing
    // error, not with an argument error. Gravity is stored without a range check, so 99 comes back
    // unchanged.
    expectCases(R"(
        local rel = mcui.RelativeLayoutParameter:create()
        rel:setAlign(12)
        rel:setRelativeName("me")
        rel:setRelativeToWidgetName("other")
        rel:setMargin({left = 1, top = 2, right = 3, bottom = 4})
        local copy = rel:clone()
        local lin = mcui.LinearLayoutParameter:create()
        local function margin(p) local m = p:getMargin() return m.left .. "," .. m.top .. "," .. m.right .. "," .. m.bottom end
        cases = {
            {"clone keeps the class", function() return lbind.type(copy) end, "mcui.RelativeLayoutParameter"},
            {"clone keeps alignment and names", function()
                return copy:getAlign() .. " " .. copy:getRelativeName() .. " " .. copy:getRelativeToWidgetName() end,
                "12 me other"},
            {"clone keeps the margin", function() return margin(copy) end, "1,2,3,4"},
            {"clone instance of the class", function() return lbind.type(lin:createCloneInstance()) end,
                "mcui.LinearLayoutParameter"},
            {"gravity", function() lin:setGravity(6) return lin:getGravity() end, 6},
            {"codes out of range pass", function() lin:setGravity(99) return lin:getGravity() end, 99},
            {"fresh margin", function() return margin(mcui.LayoutParameter:create()) end, "0,0,0,0"},
            {"margin with left only", function()
                local p = mcui.LayoutParameter:create() p:setMargin({left = 5}) return margin(p) end, "5,0,0,0"},
            {"copyProperties", function()
                local p = mcui.LinearLayoutParameter:create() p:copyProperties(rel) return margin(p) .. " " .. p:getGravity() end,
                "1,2,3,4 0"},
            {"copyProperties of nil keeps the margin", function()
                local p = rel:clone() p:copyProperties(nil) return margin(p) end, "1,2,3,4"},
            {"a widget as the model", function() rel:copyProperties(mcui.Widget:create()) end,
                error = "invalid arguments in function 'lua_mica_ui_LayoutParameter_copyProperties': argument #1 must be mcui.LayoutParameter, got mcui.Widget"},
            {"setMargin without a table", function() rel:setMargin() end,
                error = "'setMargin' function of LayoutParameter has wrong number of arguments: 0, was expecting 1\n"},
            {"setMargin with a number", function() rel:setMargin(5) end, errorHas = "attempt to index"},
            {"getMargin with an argument", function() rel:getMargin(1) end,
                error = "'getMargin' function of LayoutParameter has wrong number of arguments: 1, was expecting 0\n"},
            {"margin on a widget", function() mcui.LayoutParameter.getMargin(mcui.Widget:create()) end,
                errorHas = "invalid 'self'"},
            {"static create with an argument", function() mcui.LinearLayoutParameter:create(1) end,
                error = "mcui.LinearLayoutParameter:create has wrong number of arguments: 1, was expecting 0\n "},
        }
    )");
}

// Unlike the conventions, some of these cases depend on their order. "no parameter yet" must run
// before the linear parameter is set, and "nil parameter changes nothing" needs the one set by the
// case just before it. Its comparison with lin by == works because an engine object has one Lua
// value, as the conventions test checks.
TEST_F(UIBindingsTest, Widget)
{
    // Percentages multiply the size passed in: half of 200 by 100 gives 100x50, and with neither
    // an argument nor a parent the result is 0x0. The hitTest and boundaries cases set the anchor
    // to 0,0 so that the box starts at the widget's position; with the created anchor of 0.5,0.5
    // it would be centred there. At 3,4 with a size of 10 by 20 the edges are therefore 3, 3 + 10
    // = 13, 4 and 4 + 20 = 24. Dpad navigation is switched on the class, not on a widget, so its
    // case turns it off again before returning.
    expectCases(R"(
        local w = mcui.Widget:create()
        local lin = mcui.LinearLayoutParameter:create()
        cases = {
            {"created anchor", function() return xy(w:getAnchorPoint()) end, "0.5,0.5"},
            {"size percent against a given parent size", function()
                local p = mcui.Widget:create()
                p:setSizeType(1)
                p:setSizePercent({x = 0.5, y = 0.5})
                p:updateSizeAndPosition({width = 200, height = 100})
                return wh(p:getCustomSize()) .. " " .. p:getSizeType() end, "100x50 1"},
            {"no parent measures against nothing", function()
                local p = mcui.Widget:create()
                p:setSizeType(1)
                p:setSizePercent({x = 0.5, y = 0.5})
                p:updateSizeAndPosition()
                return wh(p:getCustomSize()) end, "0x0"},
            {"no parameter yet", function() return w:getLayoutParameter() end, nil},
            {"a linear parameter comes back typed", function()
                w:setLayoutParameter(lin) return lbind.type(w:getLayoutParameter()) end, "mcui.LinearLayoutParameter"},
            {"nil parameter changes nothing", function()
                w:setLayoutParameter(nil) return w:getLayoutParameter() == lin end, true},
            {"position type", function() w:setPositionType(1) return w:getPositionType() end, 1},
            {"callback names start empty", function()
                local n = mcui.Widget:create() return "[" .. n:getCallbackName() .. n:getCallbackType() .. "]" end, "[]"},
            {"callback type", function() w:setCallbackType("Click") return w:getCallbackType() end, "Click"},
            {"bright style", function() w:setBrightStyle(1) w:setBright(true) return w:isBright() end, true},
            {"flips", function() w:setFlippedX(true) return tostring(w:isFlippedX()) .. tostring(w:isFlippedY()) end,
                "truefalse"},
            {"touch", function() w:setTouchEnabled(true) return w:isTouchEnabled() end, true},
            {"swallow", function() w:setSwallowTouches(false) return w:isSwallowTouches() end, false},
            {"highlight", function() w:setHighlighted(true) return w:isHighlighted() end, true},
            {"focus", function() w:setFocusEnabled(true) w:setFocused(true) return w:isFocused() end, true},
            {"clone keeps properties", function()
                w:setActionTag(41) local c = w:clone() return lbind.type(c) .. " " .. c:getActionTag() end, "mcui.Widget 41"},
            {"hitTest", function()
                local n = mcui.Widget:create() n:setContentSize({width = 10, height = 10}) n:setAnchorPoint({x = 0, y = 0})
                return tostring(n:hitTest({x = 5, y = 5})) .. tostring(n:hitTest({x = 50, y = 5})) end, "truefalse"},
            {"boundaries", function()
                local n = mcui.Widget:create() n:setContentSize({width = 10, height = 20}) n:setAnchorPoint({x = 0, y = 0})
                n:setPosition({x = 3, y = 4})
                return n:getLeftBoundary() .. "," .. n:getRightBoundary() .. "," .. n:getBottomBoundary() .. "," ..
                    n:getTopBoundary() end, "3,13,4,24"},
            {"next focus with a bad direction", function() w:findNextFocusedWidget("left", nil) end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_findNextFocusedWidget': argument #1 must be number, got string"},
            {"next focus from a node", function() w:findNextFocusedWidget(0, mc.Node:create()) end,
                error = "invalid arguments in function 'lua_mica_ui_Widget_findNextFocusedWidget': argument #2 must be mcui.Widget, got mc.Node"},
            {"next focus of a lone widget", function() return w:findNextFocusedWidget(1, nil) end, nil},
            {"click listener with two arguments", function() w:addClickEventListener(print, 1) end,
                error = "mcui.Widget:addClickEventListener has wrong number of arguments: 2, was expecting 1 \n"},
            {"MCS listener without arguments", function() w:addMCSEventListener() end,
                error = "mcui.Widget:addMCSEventListener has wrong number of arguments: 0, was expecting 1 \n"},
            {"dpad navigation without its argument", function() mcui.Widget:enableDpadNavigation() end,
                error = "mcui.Widget:enableDpadNavigation has wrong number of arguments: 0, was expecting 1\n "},
            {"dpad navigation on and off", function()
                mcui.Widget:enableDpadNavigation(true) mcui.Widget:enableDpadNavigation(false) return true end, true},
            {"touch listener without a function", function() w:addTouchEventListener() end,
                error = "'addTouchEventListener' function of Widget has wrong number of arguments: 0, was expecting 1\n"},
        }
    )");
}

// One layout serves all the cases, and the second colour case relies on the first: it expects the
// gradient start 10,20,30 to be still in place after the solid colour has changed. Keep those two
// in this order.
TEST_F(UIBindingsTest, Layout)
{
    // The number of arguments picks the form of setBackGroundColor: one table sets the solid
    // colour, two set the start and end of the gradient. Channels and opacities keep the low eight
    // bits and are not clamped, so 300 becomes 300 - 256 = 44 and -1 becomes 255. The cap insets
    // are joined without separators, so "1234" stands for x 1, y 2, width 3 and height 4; values
    // of more than one digit would make that text ambiguous.
    expectCases(R"(
        local l = mcui.Layout:create()
        cases = {
            {"gradient colours leave the solid one", function()
                l:setBackGroundColor({r = 1, g = 2, b = 3})
                l:setBackGroundColor({r = 10, g = 20, b = 30}, {r = 40, g = 50, b = 60})
                return rgb(l:getBackGroundColor()) .. " " .. rgb(l:getBackGroundStartColor()) .. " " ..
                    rgb(l:getBackGroundEndColor()) end, "1,2,3 10,20,30 40,50,60"},
            {"one colour changes the solid one only", function()
                l:setBackGroundColor({r = 7, g = 8, b = 9})
                return rgb(l:getBackGroundColor()) .. " " .. rgb(l:getBackGroundStartColor()) end, "7,8,9 10,20,30"},
            {"a colour and a number", function() l:setBackGroundColor({r = 1, g = 2, b = 3}, 5) end,
                error = "invalid arguments in function 'mcui.Layout:setBackGroundColor': argument #2 must be table {r, g, b}, got number"},
            {"colour channels keep their low byte", function()
                l:setBackGroundColor({r = 300, g = -1, b = 0}) return rgb(l:getBackGroundColor()) end, "44,255,0"},
            {"opacity 300", function() l:setBackGroundColorOpacity(300) return l:getBackGroundColorOpacity() end, 44},
            {"opacity -1", function() l:setBackGroundImageOpacity(-1) return l:getBackGroundImageOpacity() end, 255},
            {"colour type", function() l:setBackGroundColorType(2) return l:getBackGroundColorType() end, 2},
            {"gradient vector", function()
                l:setBackGroundColorVector({x = 1, y = 0}) return xy(l:getBackGroundColorVector()) end, "1,0"},
            {"image colour", function()
                l:setBackGroundImageColor({r = 5, g = 6, b = 7}) return rgb(l:getBackGroundImageColor()) end, "5,6,7"},
            {"an empty image name changes nothing", function()
                l:setBackGroundImage("") return wh(l:getBackGroundImageTextureSize()) end, "0x0"},
            {"removing no image", function() l:removeBackGroundImage() return wh(l:getBackGroundImageTextureSize()) end,
                "0x0"},
            {"image with three arguments", function() l:setBackGroundImage("a.png", 0, 1) end,
                error = "mcui.Layout:setBackGroundImage has wrong number of arguments: 3, was expecting 1 \n"},
            {"cap insets", function()
                l:setBackGroundImageCapInsets({x = 1, y = 2, width = 3, height = 4})
                local r = l:getBackGroundImageCapInsets() return r.x .. r.y .. r.width .. r.height end, "1234"},
            {"scale 9", function()
                l:setBackGroundImageScale9Enabled(true) return l:isBackGroundImageScale9Enabled() end, true},
            {"clipping", function()
                l:setClippingType(1) l:setClippingEnabled(true)
                return l:getClippingType() .. tostring(l:isClippingEnabled()) end, "1true"},
            {"focus flags", function()
                l:setLoopFocus(true) l:setPassFocusToChild(false)
                return tostring(l:isLoopFocus()) .. tostring(l:isPassFocusToChild()) end, "truefalse"},
            {"layout type", function() l:setLayoutType(3) return l:getLayoutType() end, 3},
            {"createInstance with an argument", function() mcui.Layout:createInstance(1) end,
                error = "mcui.Layout:createInstance has wrong number of arguments: 1, was expecting 0\n "},
        }
    )");
}

// The same column is built twice, to compare a layout done on the spot with one that is merely
// requested. The forced column never joins the scene, which shows that forceDoLayout needs no
// visit; the requested one has to join it, or drawing would not reach it.
TEST_F(UIBindingsTest, VerticalLayoutPlacesItsChildrenAtOnceOrAtTheNextVisit)
{
    // Children are stacked from the top and positioned by their centres. In a layout 100 high with
    // children 30 high, the first centre is at 100 - 15 = 85 and the second 30 lower, at 55. Until
    // the visit the requested column still has its children at 0,0, because requestDoLayout places
    // nothing itself. ys and requested are globals since the chunk after the draw uses them again.
    expectCases(R"(
        local function column()
            local l = mcui.Layout:create()
            l:setContentSize({width = 100, height = 100})
            for i = 1, 2 do
                local w = mcui.Widget:create()
                w:ignoreContentAdaptWithSize(false)
                w:setContentSize({width = 20, height = 30})
                l:addChild(w)
            end
            l:setLayoutType(1)
            return l
        end
        function ys(l)
            local c = l:getChildren()
            return c[1]:getPositionY() .. "," .. c[2]:getPositionY()
        end
        forced = column()
        forced:forceDoLayout()
        requested = column()
        requested:requestDoLayout()
        scene:addChild(requested)
        cases = {
            {"forced", function() return ys(forced) end, "85,55"},
            {"requested, before a visit", function() return ys(requested) end, "0,0"},
        }
    )");
    // Drawing visits the running scene and with it the requested column, which carries out the
    // pending layout. The scene also holds a reference to the column, so it is still alive for the
    // check that follows.
    director->drawScene();
    // The same numbers as for the forced column: both ways end in the same placement and differ
    // only in when it happens.
    expectCases(R"(
        cases = {{"requested, after a visit", function() return ys(requested) end, "85,55"}}
    )");
}

// A screen of two buttons-to-be in a vertical layout, built from Lua; touches reach the handler of
// the widget under them with the widget typed by its class and the phase numbers 0-3.
TEST_F(UIBindingsTest, ScreenOfWidgetsReceivesTouches)
{
    // firstHandlers has weak keys, so it records the two functions without keeping them alive;
    // whatever is left in it after a collection is held by something else. The locals are set to
    // nil for the same reason, leaving the listener as the holder. The first function would log
    // "ignored" if it were ever called. The layout is forced because the touches below are sent
    // without drawing a frame first, and the items must already be in place.
    run(R"(
        local screen = mcui.Layout:create()
        screen:setContentSize({width = 480, height = 320})
        screen:setLayoutType(1)
        local function item(name)
            local w = mcui.Widget:create()
            w:ignoreContentAdaptWithSize(false)
            w:setContentSize({width = 100, height = 50})
            w:setName(name)
            w:setTouchEnabled(true)
            local p = mcui.LinearLayoutParameter:create()
            p:setGravity(6)
            p:setMargin({top = 10})
            w:setLayoutParameter(p)
            screen:addChild(w)
            return w
        end
        first = item("first")
        second = item("second")
        firstHandlers = setmetatable({}, {__mode = "k"})
        local ignored = function(sender, event) calls[#calls + 1] = "ignored" end
        firstHandlers[ignored] = true
        first:addTouchEventListener(ignored)
        ignored = nil
        local handler = function(sender, event)
            calls[#calls + 1] = lbind.type(sender) .. " " .. sender:getName() .. " " .. event
        end
        firstHandlers[handler] = true
        first:addTouchEventListener(handler)
        handler = nil
        second:addTouchEventListener(recorder())
        screen:forceDoLayout()
        scene:addChild(screen)
    )");
    // Items of 100 × 50 centred in a 480 × 320 column, 10 below the top and 10 apart.
    const float x = 240;
    // The centre of the first item: the view height less the margin of 10 and half the item's
    // height, 320 - 10 - 25 = 285. The item covers 260 to 310 vertically and 190 to 290
    // horizontally.
    const float firstY = 320 - 10 - 25;
    // From centre to centre it is half an item, the margin and half an item, 25 + 10 + 25 = 60,
    // which puts the second item at 225, covering 200 to 250.
    const float secondY = firstY - 60;
    // The three calls go through the fixture's single touch object with the same id, so they count
    // as one finger. Moving to x 245 stays inside the item, and the touch therefore ends with
    // phase 2.
    touch(EventTouch::EventCode::BEGAN, x, firstY);
    touch(EventTouch::EventCode::MOVED, x + 5, firstY);
    touch(EventTouch::EventCode::ENDED, x + 5, firstY);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcui.Widget first 0", "mcui.Widget first 1",
                                                     "mcui.Widget first 2"}))
        << "only the second function set on the first item is called";

    // The touch begins on the second item and moves to y 5, well below its lower edge at 200. The
    // item still gets the move, as phase 1, because the touch began on it; the end then arrives as
    // 3 instead of 2. The entries have no name because recorder() made this handler, not the
    // function that logs sender:getName().
    touch(EventTouch::EventCode::BEGAN, x, secondY);
    touch(EventTouch::EventCode::MOVED, x, 5);
    touch(EventTouch::EventCode::ENDED, x, 5);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcui.Widget 0", "mcui.Widget 1", "mcui.Widget 3"}))
        << "a touch that leaves the widget ends as cancelled";

    // The point 10,10 lies within the screen layout but left of both items, which start at x 190.
    // The layout itself was never made touchable and has no listener, so nothing is logged.
    touch(EventTouch::EventCode::BEGAN, 10, 10);
    touch(EventTouch::EventCode::ENDED, 10, 10);
    EXPECT_TRUE(takeCalls().empty()) << "nothing under the touch";

    // The replaced function was let go at once; the one in place goes with the item.
    EXPECT_EQ(eval("collectgarbage() local n = 0 for f in pairs(firstHandlers) do n = n + 1 end return n"), "1");
    // The parent's reference and the global both have to go before the item can be released, and
    // the frame then lets go of what was autoreleased. Only after that can the collection free the
    // handler and empty the weak table.
    run("first:removeFromParent() first = nil");
    frame();
    EXPECT_EQ(eval("collectgarbage() return next(firstHandlers) == nil"), "true");

    // A nil installs a listener that calls nothing; so does anything else that is no function.
    EXPECT_EQ(errorOf("second:addTouchEventListener(42)"), "");
    touch(EventTouch::EventCode::BEGAN, x, secondY);
    touch(EventTouch::EventCode::ENDED, x, secondY);
    EXPECT_TRUE(takeCalls().empty());
    run("second:addTouchEventListener(nil)");
    touch(EventTouch::EventCode::BEGAN, x, secondY);
    touch(EventTouch::EventCode::ENDED, x, secondY);
    EXPECT_TRUE(takeCalls().empty());
}

// A script's click function replaces the native callback and is called with the widget on each
// click; a second function replaces it and nil clears it.
TEST_F(UIBindingsTest, ClickListenerFromScriptsReplacesTheNativeOne)
{
    // The button is a global because the C++ side looks it up by name, and the click function set
    // later compares its sender with it.
    run(R"(
        button = mcui.Button:create()
        button:ignoreContentAdaptWithSize(false)
        button:setContentSize({width = 100, height = 100})
        button:setPosition({x = 100, y = 100})
        button:setTouchEnabled(true)
        scene:addChild(button)
    )");
    // global() returns null when the name holds no userdata, hence the fatal assertion before the
    // pointer is used. The pointer owns nothing; the scene keeps the button alive. Asking for the
    // base class is enough, since addClickEventListener is called on a ui::Widget.
    auto* button = global<ui::Widget>("button");
    ASSERT_NE(button, nullptr);
    int clicks = 0;
    // The lambda refers to the local clicks, so it must not be called after the test returns. The
    // script function set below has replaced it by then.
    button->addClickEventListener([&clicks](Ref*) { ++clicks; });
    auto click = [this] {
        touch(EventTouch::EventCode::BEGAN, 100, 100);
        touch(EventTouch::EventCode::ENDED, 100, 100);
    };
    // Shows first that the synthesized click reaches the button. Without this, a count that stays
    // at 1 later on would say nothing about replacement.
    click();
    EXPECT_EQ(clicks, 1);
    // select('#', ...) counts the arguments after the sender, so the final 0 in the expected text
    // means that the function gets the widget and nothing more. The "true" shows that the sender
    // is the very value the script already holds.
    run("button:addClickEventListener(function(sender, ...) "
        "calls[#calls + 1] = 'first ' .. lbind.type(sender) .. ' ' .. tostring(sender == button) .. ' ' .. select('#', ...) end)");
    click();
    EXPECT_EQ(clicks, 1) << "the native callback was replaced";
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"first mcui.Button true 0"});
    // The expected list holds "second" alone: the listener is a single slot, and setting a
    // function does not add to the earlier one.
    run("button:addClickEventListener(function() calls[#calls + 1] = 'second' end)");
    click();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"second"});
    run("button:addClickEventListener(nil)");
    click();
    EXPECT_TRUE(takeCalls().empty());
    // A touch that leaves the widget is no click.
    touch(EventTouch::EventCode::BEGAN, 100, 100);
    // The function is set while the touch is already down, so a listener is in place when it ends.
    // The empty result then comes from where the touch ended and not from the nil set before.
    run("button:addClickEventListener(function() calls[#calls + 1] = 'click' end)");
    // The button is 100 wide and high and placed at 100,100, so 300,300 is clear of it on both
    // axes.
    touch(EventTouch::EventCode::MOVED, 300, 300);
    touch(EventTouch::EventCode::ENDED, 300, 300);
    EXPECT_TRUE(takeCalls().empty());
}

} // namespace
} // namespace mica::test
