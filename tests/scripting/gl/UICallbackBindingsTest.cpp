// Widget callbacks from scripts: each event kind of a widget holds one Lua handler (replacing one
// kind lets only that kind's function go, a clone keeps the callbacks it copied), check box and
// page view events and focus changes reaching Lua handlers in order, and the focus listener's
// script functions with their error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/gl/UIBindingsFixture.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/RichText.h"
#include "widgets/ScrollView.h"
#include "widgets/Widget.h"

namespace mica::test {
namespace {

class UICallbackBindingsTest : public UIBindingsFixture {
protected:
    void SetUp() override
    {
        UIBindingsFixture::SetUp();
        // Functions put in "alive" (weak keys, their names as values) stay there while referred to.
        run(R"(
            alive = setmetatable({}, {__mode = 'k'})
            function named(name)
                local f = function(sender, event) calls[#calls + 1] = name .. " " .. event end
                alive[f] = name
                return f
            end
        )");
    }
    /// The names of the functions in "alive" that survive a full collection, sorted.
    std::string survivors()
    {
        return eval("collectgarbage() local names = {} for _, name in pairs(alive) do names[#names + 1] = name end "
                    "table.sort(names) return table.concat(names, ' ')");
    }
};

TEST_F(UICallbackBindingsTest, EachEventKindHoldsOneHandler)
{
    run(R"(
        list = mcui.ListView:create()
        scene:addChild(list)
        list:addTouchEventListener(named("touch1"))
        list:addEventListener(named("list1"))
        list:addScrollViewEventListener(named("scroll1"))
    )");
    EXPECT_EQ(survivors(), "list1 scroll1 touch1");
    run("list:addTouchEventListener(named('touch2'))");
    EXPECT_EQ(survivors(), "list1 scroll1 touch2") << "a second touch listener lets only the first go";
    run("list:addScrollViewEventListener(named('scroll2')) list:addEventListener(named('list2'))");
    EXPECT_EQ(survivors(), "list2 scroll2 touch2");
    run("list:addEventListener(nil)");
    EXPECT_EQ(survivors(), "scroll2 touch2") << "a listener that is not a function replaces it too";
    run("list:removeFromParent() list = nil");
    frame();
    EXPECT_EQ(survivors(), "") << "the rest go with the list";
}

// Click and editor-event functions are held like the touch one: one per kind, the replaced one
// let go at once, a clone's copies kept past their widget, the rest gone with the widgets.
TEST_F(UICallbackBindingsTest, ClickAndEditorEventFunctionsAreHeldLikeTouchOnes)
{
    run(R"(
        box = mcui.CheckBox:create()
        box:ignoreContentAdaptWithSize(false)
        box:setContentSize({width = 40, height = 40})
        box:setPosition({x = 50, y = 50})
        box:setTouchEnabled(true)
        scene:addChild(box)
        box:addClickEventListener(named("click1"))
        box:addMCSEventListener(named("mcs1"))
    )");
    EXPECT_EQ(survivors(), "click1 mcs1");
    run("box:addClickEventListener(named('click2'))");
    EXPECT_EQ(survivors(), "click2 mcs1");
    EXPECT_EQ(errorOf("box:addMCSEventListener(42)"), "");
    EXPECT_EQ(survivors(), "click2") << "a value that is no function clears, as a nil does";
    run("box:addMCSEventListener(named('mcs2'))");
    EXPECT_EQ(survivors(), "click2 mcs2");
    run("box:addMCSEventListener(nil)");
    EXPECT_EQ(survivors(), "click2") << "a nil clears";
    run(R"(
        box:addClickEventListener(function(sender) calls[#calls + 1] = "click " .. sender:getName() end)
        box:addMCSEventListener(function(sender, event) calls[#calls + 1] = "mcs " .. sender:getName() .. " " .. event end)
        copy = box:clone()
        box:removeFromParent()
        box = nil
        copy:setName("copy")
        scene:addChild(copy)
    )");
    frame();
    run("collectgarbage()");
    touch(EventTouch::EventCode::BEGAN, 50, 50);
    touch(EventTouch::EventCode::ENDED, 50, 50);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"click copy", "mcs copy 0"}));
    EXPECT_EQ(survivors(), "");
}

// A clone copies the touch callback: the handler must outlive the widget it was set on.
TEST_F(UICallbackBindingsTest, CloneKeepsTheTouchHandlerOfAWidgetGoneSince)
{
    run(R"(
        local w = mcui.Widget:create()
        w:ignoreContentAdaptWithSize(false)
        w:setContentSize({width = 100, height = 50})
        w:setPosition({x = 100, y = 100})
        w:setTouchEnabled(true)
        w:addTouchEventListener(function(sender, event) calls[#calls + 1] = sender:getName() .. " " .. event end)
        copy = w:clone()
        copy:setName("copy")
        scene:addChild(copy)
    )");
    frame(); // the original, never on the stage, goes with the pool
    run("collectgarbage()");
    touch(EventTouch::EventCode::BEGAN, 100, 100);
    touch(EventTouch::EventCode::ENDED, 100, 100);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"copy 0", "copy 2"}));
}

TEST_F(UICallbackBindingsTest, CheckBoxClicksAndPageTurnsReachLuaInOrder)
{
    run(R"(
        box = mcui.CheckBox:create()
        box:ignoreContentAdaptWithSize(false)
        box:setContentSize({width = 40, height = 40})
        box:setPosition({x = 50, y = 50})
        box:setName("box")
        box:addEventListener(function(sender, event)
            calls[#calls + 1] = lbind.type(sender) .. " " .. event .. " " .. tostring(sender:isSelected())
        end)
        box:addTouchEventListener(function(sender, event) calls[#calls + 1] = "touch " .. event end)
        scene:addChild(box)
    )");
    for (int i = 0; i < 2; ++i) {
        touch(EventTouch::EventCode::BEGAN, 50, 50);
        touch(EventTouch::EventCode::ENDED, 50, 50);
    }
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"touch 0", "touch 2", "mcui.CheckBox 0 true", "touch 0", "touch 2",
                                                     "mcui.CheckBox 1 false"}))
        << "the touch handler hears the release before the check box reports it";

    run(R"(
        pages = mcui.PageView:create()
        pages:setContentSize({width = 100, height = 50})
        for i = 1, 3 do
            local page = mcui.Layout:create()
            page:setContentSize({width = 100, height = 50})
            pages:addPage(page)
        end
        pages:addEventListener(function(sender, event)
            calls[#calls + 1] = lbind.type(sender) .. " " .. event .. " " .. sender:getCurPageIndex()
        end)
        scene:addChild(pages)
        pages:scrollToPage(2)
    )");
    auto* pages = global<ui::PageView>("pages");
    ASSERT_NE(pages, nullptr);
    for (int i = 0; i < 60; ++i)
        pages->update(1.0f / 30);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcui.PageView 0 2"}));
}

// A scroll view and a page view a script builds, dragged from a child that lets touches through:
// the view follows the finger once, and a drag that moved it is no click of it; a tap is.
TEST_F(UICallbackBindingsTest, ADragFromAChildThatLetsTouchesThroughMovesTheViewOnceAndIsNoClick)
{
    run(R"(
        function watch(view, name)
            view:addClickEventListener(function() calls[#calls + 1] = name .. " click" end)
            view:addTouchEventListener(function(sender, event)
                if event >= 2 then calls[#calls + 1] = name .. " touch " .. event end
            end)
        end
        local function child(width, height)
            local w = mcui.Widget:create()
            w:ignoreContentAdaptWithSize(false)
            w:setContentSize({width = width, height = height})
            w:setAnchorPoint({x = 0, y = 0})
            w:setTouchEnabled(true)
            w:setSwallowTouches(false)
            return w
        end
        scroll = mcui.ScrollView:create()
        scroll:setContentSize({width = 100, height = 100})
        scroll:setInnerContainerSize({width = 100, height = 400})
        scroll:setInertiaScrollEnabled(false)
        scroll:addChild(child(100, 400))
        watch(scroll, "scroll")
        scene:addChild(scroll)
        pages = mcui.PageView:create()
        pages:setContentSize({width = 100, height = 100})
        pages:setPosition({x = 200, y = 0})
        for i = 1, 2 do
            local page = mcui.Layout:create()
            page:addChild(child(100, 100))
            pages:addPage(page)
        end
        watch(pages, "pages")
        scene:addChild(pages)
    )");
    auto* scroll = global<ui::ScrollView>("scroll");
    auto* pages = global<ui::PageView>("pages");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(pages, nullptr);
    pages->doLayout();
    touch(EventTouch::EventCode::BEGAN, 50, 20);
    for (int y = 30; y <= 80; y += 10)
        touch(EventTouch::EventCode::MOVED, 50, static_cast<float>(y));
    EXPECT_NEAR(scroll->getInnerContainer()->getPosition().y, -300.0f + 60.0f, 0.5f);
    touch(EventTouch::EventCode::ENDED, 50, 80);
    touch(EventTouch::EventCode::BEGAN, 280, 50);
    for (int x = 270; x >= 240; x -= 10)
        touch(EventTouch::EventCode::MOVED, static_cast<float>(x), 50);
    EXPECT_NEAR(pages->getPage(0)->getPosition().x, -40.0f, 0.5f);
    touch(EventTouch::EventCode::ENDED, 240, 50);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"scroll touch 3", "pages touch 3"}));
    touch(EventTouch::EventCode::BEGAN, 50, 50);
    touch(EventTouch::EventCode::ENDED, 50, 50);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"scroll touch 2", "scroll click"}));
}

// A chat list a script builds: a link in a row's rich text clicks on a tap; a drag from a button
// that lets touches through and takes itself away at touch-down scrolls the list one to one; a
// list inside a scroll view takes the drag, the scroll view none of it.
TEST_F(UICallbackBindingsTest, LinksClickAndViewsFollowTheFingerFromScripts)
{
    run(R"(
        local function row(i)
            local panel = mcui.Layout:create()
            panel:setContentSize({width = 100, height = 40})
            panel:setTouchEnabled(true)
            local rich = mcui.RichText:create()
            rich:ignoreContentAdaptWithSize(false)
            rich:setContentSize({width = 100, height = 40})
            rich:setAnchorPoint({x = 0, y = 0})
            local link = mcui.Text:create("line " .. i, "Arial", 16)
            link:setTouchEnabled(true)
            link:addClickEventListener(function() calls[#calls + 1] = "link " .. i end)
            rich:pushBackElement(mcui.RichElementCustomNode:create(0, {r = 255, g = 255, b = 255}, 255, link))
            panel:addChild(rich)
            return panel
        end
        local function list()
            local l = mcui.ListView:create()
            l:setContentSize({width = 100, height = 100})
            l:setInertiaScrollEnabled(false)
            for i = 0, 19 do l:pushBackCustomItem(row(i)) end
            return l
        end
        chat = list()
        scene:addChild(chat)
        gone = mcui.Button:create()
        gone:ignoreContentAdaptWithSize(false)
        gone:setContentSize({width = 100, height = 40})
        gone:setAnchorPoint({x = 0, y = 0})
        gone:setTouchEnabled(true)
        gone:setSwallowTouches(false)
        gone:addTouchEventListener(function(sender, event)
            if event == 0 then sender:removeFromParent() end
        end)
        chat:getItem(1):addChild(gone)
        outer = mcui.ScrollView:create()
        outer:setContentSize({width = 100, height = 100})
        outer:setInnerContainerSize({width = 100, height = 300})
        outer:setInertiaScrollEnabled(false)
        outer:setPosition({x = 200, y = 0})
        inner = list()
        inner:setAnchorPoint({x = 0, y = 0})
        inner:setPosition({x = 0, y = 200})
        outer:addChild(inner)
        scene:addChild(outer)
    )");
    auto* chat = global<ui::ListView>("chat");
    auto* outer = global<ui::ScrollView>("outer");
    auto* inner = global<ui::ListView>("inner");
    ASSERT_NE(chat, nullptr);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    for (ui::ListView* l : {chat, inner}) {
        l->doLayout();
        l->getInnerContainer()->doLayout();
        for (ui::Widget* item : l->getItems())
            static_cast<ui::RichText*>(item->getChildren().at(0))->formatText();
    }
    // The first row shows at 60..100, its link's line at the top of it.
    touch(EventTouch::EventCode::BEGAN, 10, 90);
    touch(EventTouch::EventCode::ENDED, 10, 90);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"link 0"}));
    // The second row's button, at 20..60, goes at touch-down; the list follows 60 for 60.
    const float top = chat->getInnerContainer()->getPosition().y;
    touch(EventTouch::EventCode::BEGAN, 80, 40);
    for (int y = 50; y <= 100; y += 10)
        touch(EventTouch::EventCode::MOVED, 80, static_cast<float>(y));
    touch(EventTouch::EventCode::ENDED, 80, 100);
    EXPECT_NEAR(chat->getInnerContainer()->getPosition().y - top, 60.0f, 0.5f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{}));
    // The nested list takes the whole drag.
    const float innerTop = inner->getInnerContainer()->getPosition().y;
    const float outerTop = outer->getInnerContainer()->getPosition().y;
    touch(EventTouch::EventCode::BEGAN, 280, 20);
    for (int y = 30; y <= 80; y += 10)
        touch(EventTouch::EventCode::MOVED, 280, static_cast<float>(y));
    touch(EventTouch::EventCode::ENDED, 280, 80);
    EXPECT_NEAR(inner->getInnerContainer()->getPosition().y - innerTop, 60.0f, 0.5f);
    EXPECT_EQ(outer->getInnerContainer()->getPosition().y, outerTop);
}

// A script's chat whose rows its own functions replace while the player drags one (new data,
// the first line dropped), and rows whose handlers take their button away or turn its touch off
// mid-drag: the list follows the finger one to one to its lift.
TEST_F(UICallbackBindingsTest, AListFollowsTheFingerWhileAScriptReplacesItsRows)
{
    run(R"(
        local function row(i, leave)
            local b = mcui.Button:create()
            b:ignoreContentAdaptWithSize(false)
            b:setContentSize({width = 100, height = 40})
            b:setTouchEnabled(true)
            if leave then
                b:addTouchEventListener(function(sender, event)
                    if event == 1 then
                        if leave == "remove" then sender:removeFromParent() else sender:setTouchEnabled(false) end
                    end
                end)
            end
            return b
        end
        chat = mcui.ListView:create()
        chat:setContentSize({width = 100, height = 100})
        chat:setInertiaScrollEnabled(false)
        function fill(leave)
            chat:removeAllItems()
            for i = 0, 19 do chat:pushBackCustomItem(row(i, i == 1 and leave or nil)) end
        end
        function trim() chat:removeItem(0) end
        fill(nil)
        scene:addChild(chat)
    )");
    auto* chat = global<ui::ListView>("chat");
    ASSERT_NE(chat, nullptr);
    const char* changes[] = {"fill(nil)", "trim()", "fill('remove')", "fill('touch off')"};
    for (const char* change : changes) {
        const bool leaves = std::string(change).find('\'') != std::string::npos;
        if (leaves)
            run(change);
        chat->jumpToTop();
        chat->doLayout();
        chat->getInnerContainer()->doLayout();
        // The second row shows at 20..60.
        touch(EventTouch::EventCode::BEGAN, 50, 40);
        float followed = 0;
        for (int y = 50; y <= 100; y += 10) {
            if (y == 80 && !leaves)
                run(change);
            const float before = chat->getInnerContainer()->getPosition().y;
            touch(EventTouch::EventCode::MOVED, 50, static_cast<float>(y));
            followed += chat->getInnerContainer()->getPosition().y - before;
            chat->doLayout();
            chat->getInnerContainer()->doLayout();
        }
        touch(EventTouch::EventCode::ENDED, 50, 100);
        EXPECT_NEAR(followed, 60.0f, 0.5f) << change;
    }
}

// A list's refresh sizes its container and so raises SCROLLING: what a Lua handler changes then
// (the list's size, new rows, even another refresh) is refreshed by the next layout pass.
TEST_F(UICallbackBindingsTest, AListsScrollHandlerMayChangeItDuringItsRefresh)
{
    run(R"(
        local function row()
            local r = mcui.Widget:create()
            r:ignoreContentAdaptWithSize(false)
            r:setContentSize({width = 100, height = 50})
            return r
        end
        list = mcui.ListView:create()
        list:setContentSize({width = 200, height = 120})
        for i = 1, 3 do list:pushBackCustomItem(row()) end
        scene:addChild(list)
        local changed = false
        list:addScrollViewEventListener(function(sender, event)
            if event ~= 4 then return end
            calls[#calls + 1] = "scrolling"
            sender:refreshView()
            if changed then return end
            changed = true
            sender:setContentSize({width = 150, height = 120})
            local r = row()
            sender:pushBackCustomItem(r)
            sender:pushBackCustomItem(r)
            sender:insertCustomItem(r, 0)
        end)
        list:doLayout()
    )");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"scrolling"}));
    EXPECT_EQ(eval("return #list:getItems()"), "4") << "the same row pushed twice and inserted is one item";
    run("list:doLayout()");
    EXPECT_EQ(eval("return wh(list:getInnerContainerSize())"), "150x200");
    run("list:getInnerContainer():forceDoLayout()");
    EXPECT_EQ(eval("return list:getItem(3):getBottomBoundary()"), "0") << "the last row within reach";
}

// A Lua handler that takes the list out of the scene, its only owner, while a script call or a
// frame is still stepping it: the step ends with a live list, which the script may go on using.
TEST_F(UICallbackBindingsTest, AScrollHandlerMayRemoveItsListMidStep)
{
    const char* const calls[] = {
        "list:setInnerContainerSize({width = 200, height = 2000})",
        "list:jumpToBottom() list:setInnerContainerSize({width = 200, height = 100})",
        "list:scrollToBottom(0.3, true)",
        "list:scrollToPercentVertical(50, 0.2, false)",
    };
    for (const char* call : calls) {
        run(R"(
            local holder = mcui.Layout:create()
            scene:addChild(holder)
            list = mcui.ListView:create()
            list:setContentSize({width = 200, height = 120})
            for i = 1, 10 do
                local r = mcui.Widget:create()
                r:ignoreContentAdaptWithSize(false)
                r:setContentSize({width = 100, height = 50})
                list:pushBackCustomItem(r)
            end
            holder:addChild(list)
            list:doLayout()
            list:addScrollViewEventListener(function(sender, event)
                calls[#calls + 1] = "event " .. event
                if holder then holder:removeFromParent() end
                holder = nil
            end)
        )");
        frame();
        takeCalls();
        run(call);
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_FALSE(takeCalls().empty()) << call;
        EXPECT_EQ(eval("return (pcall(function() return list:getDescription() end))"), "false")
            << call << ": the list went with its parent once the step was over";

    }
}

// Handlers that take away what the touch or the frame is walking (the view, its parent, the
// rows, the pages) on the roads a player's drag or a settle takes; the script sees a live view
// until the step is over, and no error.
TEST_F(UICallbackBindingsTest, HandlersMayTakeAwayWhatADragOrASettleWalks)
{
    struct Case {
        const char* name;
        const char* handlers;
    };
    const Case cases[] = {
        {"a list's handler removes the page view it sits in",
         "list:addScrollViewEventListener(function(s, e) if pages then pages:removeFromParent() pages = nil "
         "s:jumpToTop() s:removeAllItems() end end)"},
        {"a row's selection empties the list and drops it",
         "list:addEventListener(function(s, e) s:removeAllItems() s:removeItem(0) s:removeItem(-1) "
         "s:removeItem(99) s:removeFromParent() list = nil collectgarbage() end)"},
        {"a selection removes the same row twice and inserts it back",
         "list:addEventListener(function(s, e) local r = s:getItem(0) if r then r:retain() s:removeItem(0) "
         "s:removeItem(0) s:insertCustomItem(r, 0) r:release() end end)"},
        {"a handler replaces itself and forgets the list",
         "list:addScrollViewEventListener(function(s, e) s:addScrollViewEventListener(nil) s:removeFromParent() "
         "list = nil pages = nil collectgarbage() end)"},
        {"a handler re-adds the list elsewhere",
         "list:addScrollViewEventListener(function(s, e) if s:getParent() ~= scene then s:retain() "
         "s:removeFromParent() scene:addChild(s) s:release() end end)"},
        {"a turning handler removes every page",
         "pages:addEventListener(function(s, e) s:removeAllPages() s:removeFromParent() pages = nil list = nil "
         "collectgarbage() end)"},
        {"a handler sizes the container on every event",
         "list:addScrollViewEventListener(function(s, e) s:setInnerContainerSize({width = 100, height = 100 + e * 50}) "
         "end)"},
    };
    for (const Case& c : cases) {
        run(R"(
            pages = mcui.PageView:create()
            pages:setContentSize({width = 200, height = 200})
            local page = mcui.Layout:create()
            page:setContentSize({width = 200, height = 200})
            pages:addPage(page)
            pages:addPage(mcui.Layout:create())
            list = mcui.ListView:create()
            list:setContentSize({width = 100, height = 120})
            for i = 1, 6 do
                local r = mcui.Button:create()
                r:ignoreContentAdaptWithSize(false)
                r:setContentSize({width = 100, height = 50})
                list:pushBackCustomItem(r)
            end
            page:addChild(list)
            scene:addChild(pages)
        )");
        global<ui::PageView>("pages")->doLayout();
        global<ui::ListView>("list")->doLayout();
        global<ui::ListView>("list")->getInnerContainer()->doLayout();
        std::string handlers = c.handlers;
        handlers.insert(handlers.find("function(s, e) ") + 15, "ran = true ");
        run("ran = false " + handlers);
        SCOPED_TRACE(c.name);
        // A drag up by a row, past the bottom edge, then a flick back and a drag across the pages.
        touch(EventTouch::EventCode::BEGAN, 50, 60);
        for (int y = 60; y <= 300; y += 40)
            touch(EventTouch::EventCode::MOVED, 50, static_cast<float>(y));
        touch(EventTouch::EventCode::ENDED, 50, 300);
        for (int i = 0; i < 20; ++i)
            frame();
        touch(EventTouch::EventCode::BEGAN, 50, 100);
        frame();
        touch(EventTouch::EventCode::MOVED, 50, 20);
        touch(EventTouch::EventCode::ENDED, 50, 20);
        touch(EventTouch::EventCode::BEGAN, 150, 100);
        touch(EventTouch::EventCode::MOVED, 10, 100);
        touch(EventTouch::EventCode::ENDED, 10, 100);
        for (int i = 0; i < 30; ++i)
            frame();
        EXPECT_EQ(eval("return ran"), "true");
        // Either is gone already when a handler dropped it: the call then raises, as it should.
        run("pcall(function() pages:removeFromParent() end) pcall(function() list:removeFromParent() end) "
            "pages = nil list = nil collectgarbage()");
        frame();
    }
}

TEST_F(UICallbackBindingsTest, FocusChangesReachTheScriptListener)
{
    run(R"(
        listener = mc.EventListenerFocus:create()
        listener:registerScriptHandler(function(lost, got) calls[#calls + 1] = "replaced" end)
        listener:registerScriptHandler(function(lost, got)
            calls[#calls + 1] = (lost and lbind.type(lost) .. " " .. lost:getName() or "nil") .. " -> " ..
                (got and got:getName() or "nil")
        end)
        scene:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
        a = mcui.Widget:create() a:setName("a") scene:addChild(a)
        b = mcui.Button:create() b:setName("b") scene:addChild(b)
        a:requestFocus()
        b:requestFocus()
    )");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"nil -> a", "mcui.Widget a -> b"}));

    // The clone has a handler of its own: it goes on after its source is gone.
    run(R"(
        local f = function(lost, got) calls[#calls + 1] = "clone " .. (got and got:getName() or "nil") end
        alive[f] = "focus"
        local source = mc.EventListenerFocus:create()
        source:registerScriptHandler(f)
        f = nil
        scene:getEventDispatcher():addEventListenerWithFixedPriority(source:clone(), 2)
        scene:getEventDispatcher():removeEventListener(listener)
        listener = nil
    )");
    frame();
    EXPECT_EQ(survivors(), "focus") << "the clone's handler keeps the function";
    run("a:requestFocus()");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"clone a"}));

    expectCases(R"(
        local l = mc.EventListenerFocus:create()
        cases = {
            {"create", function() return lbind.type(l) end, "mc.EventListenerFocus"},
            {"create with one", function() mc.EventListenerFocus:create(1) end,
                error = "mc.EventListenerFocus:create has wrong number of arguments: 1, was expecting 0\n"},
            {"handler with none", function() l:registerScriptHandler() end,
                error = "mc.EventListenerFocus:registerScriptHandler has wrong number of arguments: 0, was expecting 1\n"},
            {"clone with one", function() l:clone(1) end,
                error = "mc.EventListenerFocus:clone has wrong number of arguments: 1, was expecting 0\n"},
            {"clone without a handler", function() return lbind.type(l:clone()) end, "mc.EventListenerFocus"},
            {"handler on another listener", function() l.registerScriptHandler(mc.Node:create(), print) end,
                errorHas = "invalid 'self'"},
            {"handler on nil", function() l.clone(nil) end, errorHas = "invalid 'self'"},
        }
    )");
}

// A focus event made by a script reaches the focus listeners with its two widgets, also when the
// script dispatches it after the widgets have left the scene: the event holds them.
TEST_F(UICallbackBindingsTest, ScriptFocusEventsHoldTheirWidgets)
{
    run(R"(
        listener = mc.EventListenerFocus:create()
        listener:registerScriptHandler(function(lost, got)
            calls[#calls + 1] = (lost and lbind.type(lost) .. " " .. lost:getName() or "nil") .. " -> " ..
                (got and lbind.type(got) .. " " .. got:getName() or "nil")
        end)
        scene:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
        local a = mcui.Widget:create() a:setName("a") scene:addChild(a)
        local b = mcui.Button:create() b:setName("b")
        event = mc.EventFocus:new(a, b)
        event:retain()
        a:removeFromParent()
    )");
    frame();
    run("collectgarbage() scene:getEventDispatcher():dispatchEvent(event) "
        "scene:getEventDispatcher():dispatchEvent(mc.EventFocus:new(nil, nil)) event:release() event = nil");
    frame();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"mcui.Widget a -> mcui.Button b", "nil -> nil"}));

    expectCases(R"(
        cases = {
            {"its type", function() return lbind.type(mc.EventFocus:new(nil, mcui.Widget:create())) end, "mc.EventFocus"},
            {"one widget", function() mc.EventFocus:new(mcui.Widget:create()) end,
                error = "mc.EventFocus:EventFocus has wrong number of arguments: 1, was expecting 2 \n"},
            {"a node for a widget", function() mc.EventFocus:new(nil, mc.Node:create()) end,
                error = "invalid arguments in function 'lua_mica_EventFocus_constructor': "
                        .. "argument #2 must be mcui.Widget, got mc.Node"},
        }
    )");
}

} // namespace
} // namespace mica::test
