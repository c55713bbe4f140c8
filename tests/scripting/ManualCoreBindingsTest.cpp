#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionInterval.h"
#include "actions/CallFunc.h"
#include "core/Director.h"
#include "core/Scheduler.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventMouse.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "scene/Layer.h"
#include "scene/Node.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica {
namespace {

class ManualCoreBindingsTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        dispatcher = Director::getInstance()->getEventDispatcher();
        wasEnabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        run("collectgarbage()");
        dispatcher->removeAllEventListeners();
        dispatcher->setEnabled(wasEnabled);
        test::LuaEngineTest::TearDown();
    }

    /// The engine object held by a Lua global.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        T* object = lua_isuserdata(L, -1) ? detail::objectFromAddress<T>(detail::luaObjectAddress(L, -1)) : nullptr;
        lua_settop(L, 0);
        return object;
    }

    std::vector<std::string> dispatchTouch(EventTouch::EventCode code, Touch* touch)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({touch});
        dispatcher->dispatchEvent(&event);
        return takeCalls();
    }

    EventDispatcher* dispatcher{nullptr};
    bool wasEnabled{false};
};

TEST_F(ManualCoreBindingsTest, NodeMembers)
{
    run(R"(
        node = mc.Node:create()
        node:setPosition({x = 3, y = 4})
        local x, y = node:getPosition(1, 2)
        assert(x == 3 and y == 4, "two numbers, extra ones ignored")
        node:setContentSize(100, 50)
        local a = node:getContentSize()
        node:setContentSize({width = 1, height = 1})
        node:setContentSize({width = 100, height = 50})
        local b = node:getContentSize()
        assert(a.width == 100 and a.height == 50 and b.width == a.width and b.height == a.height)
        node:setAnchorPoint(0.25, 0.75)
        local p = node:getAnchorPoint()
        assert(p.x == 0.25 and p.y == 0.75)
        node:setAnchorPoint({x = 0, y = 1})
        assert(node:getAnchorPoint().y == 1)
        node:setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 5, ty = 6})
        node:setAdditionalTransform({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 0, 1})
    )");
    EXPECT_NE(errorOf("node:setContentSize(1, 2, 3)").find("mc.Node:setContentSize has wrong number of arguments: 3, was expecting 1 \n"),
              std::string::npos);
    EXPECT_NE(errorOf("node:setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 5})")
                  .find("mc.Node:setAdditionalTransform has wrong number of arguments: 1, was expecting 1 \n"),
              std::string::npos)
        << "a table of neither shape counts as a wrong count";
    EXPECT_NE(errorOf("node:getPosition(1, 2, 3)").find("mc.Node:getPosition function in Node has wrong number of arguments: 3"),
              std::string::npos);
    EXPECT_NE(errorOf("mc.Node.getPosition({})").find("invalid 'self'"), std::string::npos);
}

TEST_F(ManualCoreBindingsTest, NodeHandlersAndSearch)
{
    run(R"(
        parent = mc.Node:create()
        for i, name in ipairs({"a", "b", "a"}) do
            local child = mc.Node:create()
            child:setName(name)
            child:setTag(i)
            parent:addChild(child)
        end
        seen = {}
        parent:enumerateChildren("a", function(child) seen[#seen + 1] = child:getTag() end)
        assert(#seen == 2 and seen[1] == 1 and seen[2] == 3, "every match without a true result")
        seen = {}
        parent:enumerateChildren("a", function(child) seen[#seen + 1] = child:getTag() return true end)
        assert(#seen == 1, "true stops the search")

        parent:registerScriptHandler(recorder())
        parent:registerScriptHandler(function(event) calls[#calls + 1] = "new " .. event end)
    )");
    auto* parent = global<Node>("parent");
    ASSERT_NE(parent, nullptr);
    parent->onEnter();
    parent->onExit();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"new enter", "new exit"})) << "only the new handler";
    run("parent:unregisterScriptHandler()");
    parent->onEnter();
    parent->onExit();
    EXPECT_TRUE(takeCalls().empty());

    parent->onEnter();
    run("parent:scheduleUpdateWithPriorityLua(recorder(), 0)");
    Director::getInstance()->getScheduler()->update(0.5f);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"0.5"});
    run("parent:unscheduleUpdate()");
    Director::getInstance()->getScheduler()->update(0.5f);
    EXPECT_TRUE(takeCalls().empty());
    parent->onExit();
    parent->removeAllChildren();
}

TEST_F(ManualCoreBindingsTest, ScriptTimers)
{
    run(R"(
        scheduler = mc.Director:getInstance():getScheduler()
        local f = recorder()
        first = scheduler:scheduleScriptFunc(f, 0, false)
        second = scheduler:scheduleScriptFunc(f, 0, false)
        assert(first ~= second, "distinct ids")
        scheduler:unscheduleScriptEntry(first)
    )");
    // The first frame only starts a timer's clock.
    Director::getInstance()->getScheduler()->update(0.25f);
    Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"0.25"}) << "the other timer still runs";
    run("scheduler:unscheduleScriptEntry(second)");
    Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_NE(errorOf("scheduler:scheduleScriptFunc(function() end)").find("mc.Scheduler:scheduleScriptFunc has wrong number of arguments: 1, was expecting 3\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, CallFuncData)
{
    run(R"(
        target = mc.Node:create()
        target:setTag(9)
        got = {}
        local function note(node, data)
            got[#got + 1] = tostring(node and node:getTag()) .. ":" .. tostring(data and data.v)
        end
        withTable = mc.CallFunc:create(note, {v = "x"})
        withNumber = mc.CallFunc:create(note, 5)
        plain = mc.CallFunc:create(note)
    )");
    auto* target = global<Node>("target");
    for (const char* name : {"withTable", "withNumber", "plain"}) {
        auto* action = global<CallFunc>(name);
        ASSERT_NE(action, nullptr) << name;
        action->startWithTarget(target);
        action->execute();
        action->execute();
        CallFunc* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        copy->startWithTarget(target);
        copy->execute();
    }
    run(R"(
        local expected = {"9:x", "9:nil", "9:nil", "9:nil", "9:nil", "9:nil", "9:nil", "9:nil", "9:nil"}
        assert(#got == #expected, "nine calls, got " .. #got)
        for i = 1, #expected do assert(got[i] == expected[i], i .. ": " .. got[i]) end
    )");
    EXPECT_NE(errorOf("mc.CallFunc:create()").find("mc.CallFunc:create has wrong number of arguments: 0, was expecting 1\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, ActionsFromListsAndPoints)
{
    run(R"(
        local pts = {{x = 0, y = 100}, {x = 100, y = 100}, {x = 100, y = 0}}
        a, b, c = mc.BezierBy:create(1, pts), mc.BezierBy:create(2, pts), mc.BezierTo:create(3, pts)
        fromList = mc.Sequence:create({a, b, c})
        fromArgs = mc.Sequence:create(a, b, c)
        withGap = mc.Spawn:create(a, nil, c)
        assert(select("#", mc.BezierTo:create(1, {{x = 0, y = 0}, {x = 1, y = 1}})) == 0, "two points give nothing")
        assert(mc.BezierBy:create("slow", pts) == nil)
        mover = mc.BezierBy:create(1, pts)
    )");
    auto* fromList = global<ActionInterval>("fromList");
    auto* fromArgs = global<ActionInterval>("fromArgs");
    auto* withGap = global<ActionInterval>("withGap");
    ASSERT_TRUE(fromList && fromArgs && withGap);
    EXPECT_FLOAT_EQ(fromList->getDuration(), 6.0f);
    EXPECT_FLOAT_EQ(fromArgs->getDuration(), 6.0f);
    EXPECT_FLOAT_EQ(withGap->getDuration(), 3.0f) << "the nil is skipped";

    auto* mover = global<ActionInterval>("mover");
    auto* node = Node::create();
    node->setPosition(Vec2(10, 10));
    mover->startWithTarget(node);
    mover->step(0.0f);
    mover->step(0.5f);
    const Vec2 middle = node->getPosition();
    // A cubic Bézier from (0,0) through (0,100), (100,100) to (100,0), halfway: (50, 75).
    EXPECT_NEAR(middle.x, 60.0f, 1e-3);
    EXPECT_NEAR(middle.y, 85.0f, 1e-3);
    mover->step(0.5f);
    EXPECT_NEAR(node->getPosition().x, 110.0f, 1e-3);
    EXPECT_NEAR(node->getPosition().y, 10.0f, 1e-3);
    run(R"(
        spline = mc.CatmullRomTo:create(2, {{x = 0, y = 0}, {x = 10, y = 0}, {x = 10, y = 10}})
        cardinal = mc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 5, y = 5}}, 0.5)
        assert(spline and cardinal, "splines from point tables")
        assert(select("#", mc.CardinalSplineBy:create(1, {{x = 0, y = 0}}, "taut")) == 0, "a tension that is no number")
    )");
    EXPECT_NE(errorOf("mc.CatmullRomTo:create(1, {})").find("mc.CatmullRomTo:create has wrong number of arguments: 2, was expecting 2\n"),
              std::string::npos);
    EXPECT_FLOAT_EQ(global<ActionInterval>("spline")->getDuration(), 2.0f);
    EXPECT_NE(errorOf("mc.Sequence:create()").find("mc.Sequence:create has wrong number of arguments: 0, was expecting 1\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, TouchListeners)
{
    Touch touch;
    touch.setTouchInfo(1, 10, 10);
    run(R"(
        quiet = mc.EventListenerTouchOneByOne:create()
        quiet:registerScriptHandler(function(t, e) calls[#calls + 1] = "began " .. lbind.type(t) end, 40)
        quiet:registerScriptHandler(recorder(), 41)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(quiet, 1)
    )");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch), std::vector<std::string>{"began mc.Touch"});
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::MOVED, &touch).empty()) << "an unclaimed touch has no later phases";

    run(R"(
        quiet:registerScriptHandler(function() return true end, 40)
        quiet:setSwallowTouches(true)
        copy = quiet:clone()
        assert(copy:isSwallowTouches(), "the copy swallows too")
        quiet:setSwallowTouches(false)
        all = mc.EventListenerTouchAllAtOnce:create()
        all:registerScriptHandler(recorder(), 41)
        all:registerScriptHandler(function(touches) calls[#calls + 1] = "all " .. #touches end, 44)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(all, 2)
    )");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch), std::vector<std::string>{"all 1"});
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::MOVED, &touch), std::vector<std::string>{"mc.Touch mc.EventTouch"})
        << "claimed now; kind 41 on an all-at-once listener was ignored";
}

TEST_F(ManualCoreBindingsTest, KeyboardMouseAndCustomListeners)
{
    run(R"(
        local d = mc.Director:getInstance():getEventDispatcher()
        keys = mc.EventListenerKeyboard:create()
        keys:registerScriptHandler(recorder(), 39)
        d:addEventListenerWithFixedPriority(keys, 1)
        mouse = mc.EventListenerMouse:create()
        mouse:registerScriptHandler(function() calls[#calls + 1] = "down" end, 48)
        mouse:registerScriptHandler(function() calls[#calls + 1] = "scroll" end, 51)
        mouseCopy = mouse:clone()
        d:addEventListenerWithFixedPriority(mouseCopy, 2)
        custom = mc.EventListenerCustom:create("director_after_draw", recorder())
        d:addEventListenerWithFixedPriority(custom, 3)
    )");
    EventKeyboard pressed(static_cast<EventKeyboard::KeyCode>(124), true);
    dispatcher->dispatchEvent(&pressed);
    EXPECT_TRUE(takeCalls().empty()) << "no handler for presses";
    EventKeyboard released(static_cast<EventKeyboard::KeyCode>(124), false);
    dispatcher->dispatchEvent(&released);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"124 mc.EventKeyboard"});

    // Only the copy is added: it calls the same functions on its own ids.
    for (auto type : {EventMouse::MouseEventType::MOUSE_DOWN, EventMouse::MouseEventType::MOUSE_UP,
                      EventMouse::MouseEventType::MOUSE_MOVE, EventMouse::MouseEventType::MOUSE_SCROLL}) {
        EventMouse event(type);
        dispatcher->dispatchEvent(&event);
    }
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"down", "scroll"}));

    dispatcher->dispatchCustomEvent("director_after_draw");
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"mc.EventCustom"});
    EXPECT_NE(errorOf("mc.EventListenerKeyboard:create(1)").find("mc.EventListenerKeyboard:create has wrong number of arguments: 1, was expecting 0\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, LayerMultiplexFromLayers)
{
    for (const char* name : {"a", "b", "c"}) {
        object_to_luaval<Layer>(L, "mc.Layer", Layer::create());
        lua_setglobal(L, name);
    }
    run("plex = mc.LayerMultiplex:create(a, b, 'skipped', c)");
    auto* plex = global<LayerMultiplex>("plex");
    ASSERT_NE(plex, nullptr);
    ASSERT_EQ(plex->getChildrenCount(), 1) << "shows the first layer";
    EXPECT_EQ(plex->getChildren().at(0), global<Layer>("a"));
    EXPECT_NE(errorOf("mc.LayerMultiplex:create(a, mc.Node:create())").find("error in lbind_mica_LayerMultiplex_create"),
              std::string::npos)
        << "an engine object that is not a layer is refused";
    EXPECT_NE(errorOf("mc.LayerMultiplex:create()").find("mc.LayerMultiplex:create has wrong number of arguments: 0, was expecting 1\n"),
              std::string::npos);
}

} // namespace
} // namespace mica
