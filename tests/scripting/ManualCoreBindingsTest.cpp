/*
 * Runs the hand-written Lua bindings for nodes, actions, listeners, layers and menus against live
 * engine objects. A test builds objects in a Lua chunk, fetches the ones it needs as C++ pointers
 * by their global names, drives them with events, scheduler steps or direct calls, and compares
 * the entries that script handlers appended to the Lua table calls. Reading those entries also
 * empties the record, so a check sees what happened since the last one. Wrong calls are checked by
 * their error text or log line. The director's dispatcher is shared between tests, so the fixture
 * restores it afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionInterval.h"
#include "actions/CallFunc.h"
#include "core/base/PoolManager.h"
#include "core/event/EventAcceleration.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventMouse.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/AccelerometerDispatcher.h"
#include "scene/Layer.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "scene/Node.h"
#include "support/LogCapture.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica {
namespace {

// Adds event dispatch to the Lua engine fixture. Events go through the director's own dispatcher,
// so listeners added by a script and events built in C++ meet in the same place. Handlers run
// inside dispatchEvent, which is why the helpers below can collect the recorded calls right after
// it.
class ManualCoreBindingsTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        dispatcher = Director::getInstance()->getEventDispatcher();
        // The dispatcher outlives the test, so its flag is saved before it is forced on, and
        // TearDown writes the saved value back.
        wasEnabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
    }
    void TearDown() override
    {
        // The collection comes first, while the Lua state and the listeners are still in place.
        // The listeners go next, and the base fixture is torn down last, since run needs its
        // state.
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
        // A global that is not userdata gives null, so callers check the result before using it.
        // No reference is taken here: the pointer holds only as long as the pool, a parent or an
        // explicit retain keeps the object, which matters in tests that drain the pool.
        T* object = lua_isuserdata(L, -1) ? detail::objectFromAddress<T>(detail::luaObjectAddress(L, -1)) : nullptr;
        lua_settop(L, 0);
        return object;
    }

    // Single-touch form of dispatchTouches. Tests also call it with CANCELLED and drop the result:
    // that ends a claimed touch before the next BEGAN and empties the record at the same time.
    std::vector<std::string> dispatchTouch(EventTouch::EventCode code, Touch* touch)
    {
        return dispatchTouches(code, {touch});
    }

    std::vector<std::string> dispatchTouches(EventTouch::EventCode code, std::vector<Touch*> touches)
    {
        // The event lives on the stack for the length of the dispatch, and the touches stay owned
        // by the test. What comes back is everything the handlers recorded since the last
        // takeCalls, so leftovers from an earlier unchecked step would show up here.
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(std::move(touches));
        dispatcher->dispatchEvent(&event);
        return takeCalls();
    }

    std::vector<std::string> dispatchKey(int code, bool pressed)
    {
        // The key is a plain number as scripts see it, cast to the engine's enum. A press and a
        // release are separate events that differ in the flag alone.
        EventKeyboard event(static_cast<EventKeyboard::KeyCode>(code), pressed);
        dispatcher->dispatchEvent(&event);
        return takeCalls();
    }

    /// How the layer handler sees a touch's view location: GL coordinates, in Lua's number text.
    std::string glText(const Touch& touch)
    {
        // The expected text goes through the director's conversion instead of fixed numbers, so it
        // follows the current view size. luaText writes the coordinates the way Lua would, which
        // lets the result be compared with the handler's own tostring output.
        const Vec2 p = Director::getInstance()->convertToGL(touch.getLocationInView());
        return luaText(p.x) + " " + luaText(p.y);
    }

    // Borrowed from the director and fetched in SetUp; the fixture does not own it.
    EventDispatcher* dispatcher{nullptr};
    bool wasEnabled{false};
};

TEST_F(ManualCoreBindingsTest, NodeMembers)
{
    // The content size is set to 1 by 1 between the two reads, so the second read can match only
    // if the table form really stored 100 by 50. The additional transform is accepted both as six
    // named fields and as a list of sixteen numbers; those two calls only have to raise no error.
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
    // The reported count leaves out self: the three numbers give 3, although the call passes four
    // values to the binding.
    EXPECT_NE(errorOf("node:setContentSize(1, 2, 3)").find("mc.Node:setContentSize has wrong number of arguments: 3, was expecting 1 \n"),
              std::string::npos);
    EXPECT_NE(errorOf("node:setAdditionalTransform({a = 1, b = 0, c = 0, d = 1, tx = 5})")
                  .find("mc.Node:setAdditionalTransform has wrong number of arguments: 1, was expecting 1 \n"),
              std::string::npos)
        << "a table of neither shape counts as a wrong count";
    EXPECT_NE(errorOf("node:getPosition(1, 2, 3)").find("mc.Node:getPosition function in Node has wrong number of arguments: 3"),
              std::string::npos);
    // With a dot instead of a colon the first argument takes the place of self, so the empty table
    // is what the binding checks and refuses.
    EXPECT_NE(errorOf("mc.Node.getPosition({})").find("invalid 'self'"), std::string::npos);
}

TEST_F(ManualCoreBindingsTest, NodeHandlersAndSearch)
{
    // Each child's tag is its place in the list, so the tags 1 and 3 show both which children
    // named "a" were visited and in what order. The second registerScriptHandler call replaces the
    // recorder, which is why the checks below expect a single entry for each stage event.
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
    // The stage events are called directly, so no running scene is needed. After
    // unregisterScriptHandler the same two calls must leave no entry.
    parent->onEnter();
    parent->onExit();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"new enter", "new exit"})) << "only the new handler";
    run("parent:unregisterScriptHandler()");
    parent->onEnter();
    parent->onExit();
    EXPECT_TRUE(takeCalls().empty());

    // The node is entered again before the update is scheduled and left only at the end, so both
    // scheduler steps fall while it is on stage. The first passes 0.5 to the handler; the second,
    // after unscheduleUpdate, must not reach it.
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

// Enter and exit callbacks from scripts: a second function replaces the first (which is let go),
// anything but a function clears, and the one in place goes with the node.
TEST_F(ManualCoreBindingsTest, NodeStageCallbacks)
{
    // The table alive has weak keys, so it does not keep a callback from being collected: an entry
    // stays only while something else holds the function. survivors forces a collection and lists
    // the remaining names in sorted order, because pairs has no fixed one. Each call of named
    // makes a new closure, so the functions are distinct keys.
    run(R"(
        alive = setmetatable({}, {__mode = "k"})
        local function named(name)
            local f = function() calls[#calls + 1] = name end
            alive[f] = name
            return f
        end
        node = mc.Node:create()
        node:retain()
        node:setOnEnterCallback(named("enter1"))
        node:setOnEnterCallback(named("enter2"))
        node:setOnExitCallback(named("exit"))
        function survivors()
            collectgarbage()
            local names = {}
            for _, name in pairs(alive) do names[#names + 1] = name end
            table.sort(names)
            return table.concat(names, " ")
        end
    )");
    auto* node = global<Node>("node");
    ASSERT_NE(node, nullptr);
    node->onEnter();
    node->onExit();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"enter2", "exit"}));
    // The callback enter1 was replaced before the node was ever entered. Its absence here shows
    // that the replacement also let go of the function, beyond no longer calling it.
    run("assert(survivors() == 'enter2 exit', survivors())");
    // Passing nil is the way to clear a callback and is different from passing nothing, which is a
    // wrong argument count and raises an error, as checked below.
    run("node:setOnExitCallback(nil)");
    node->onEnter();
    node->onExit();
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"enter2"});
    run("assert(survivors() == 'enter2', survivors())");
    EXPECT_NE(errorOf("node:setOnEnterCallback()").find("mc.Node:setOnEnterCallback has wrong number of arguments: 0, was expecting 1 \n"),
              std::string::npos);
    // The script's own retain is given back first, then the pool drain drops the reference from
    // creation. With the node gone, nothing holds enter2 any more and survivors returns an empty
    // string.
    run("node:release() node = nil");
    PoolManager::getInstance()->getCurrentPool()->clear();
    run("assert(survivors() == '', survivors())");
}

// The parent holds the only reference: the handler's removal destroys the node it runs for.
TEST_F(ManualCoreBindingsTest, UpdateHandlerMayRemoveItsOwnNode)
{
    run("holder = mc.Node:create()");
    auto* holder = global<Node>("holder");
    ASSERT_NE(holder, nullptr);
    // This reference keeps the holder through the pool drain below and is given back at the end of
    // the test. The child gets no such reference, since its destruction is the point.
    holder->retain();
    holder->onEnter();
    run(R"(
        local child = mc.Node:create()
        holder:addChild(child)
        child:scheduleUpdateWithPriorityLua(function()
            calls[#calls + 1] = "removed"
            child:removeFromParent()
        end, 0)
    )");
    // The drain drops the child's reference from creation, which leaves the one its parent holds.
    // Without this step the pool would keep the child alive through removeFromParent, and the
    // handler would not run on a node being destroyed.
    PoolManager::getInstance()->getCurrentPool()->clear();
    Director::getInstance()->getScheduler()->update(0.5f);
    // The second step would call the handler again, or use a freed node, if the schedule had
    // outlived its node. One "removed" entry shows that it went with it.
    Director::getInstance()->getScheduler()->update(0.5f);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"removed"});
    EXPECT_EQ(holder->getChildrenCount(), 0);
    holder->onExit();
    holder->release();
}

TEST_F(ManualCoreBindingsTest, ScriptTimers)
{
    // The same function is scheduled twice, so the function alone cannot tell the two timers
    // apart. Removing the first by its id must leave the second running.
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
    // Two timers were scheduled and one was removed, so this step yields one entry. Two entries
    // would mean that unscheduleScriptEntry had no effect, and none would mean that it matched by
    // function.
    Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"0.25"}) << "the other timer still runs";
    // No entry has an id outside the unsigned range: such ids (and NaN) leave every timer running.
    run(R"(
        for _, id in ipairs({0, -1, 2 ^ 32, 2 ^ 32 + second, -2 ^ 32 + second, 2 ^ 53, 1e300, 0 / 0, math.huge, -math.huge}) do
            scheduler:unscheduleScriptEntry(id)
        end
    )");
    // The ids 2 ^ 32 + second and -2 ^ 32 + second would both wrap to the running timer's id if
    // they were cut to 32 bits. The single entry here shows that they were refused and not
    // wrapped.
    Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"0.25"});
    run("scheduler:unscheduleScriptEntry(second)");
    Director::getInstance()->getScheduler()->update(0.25f);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_NE(errorOf("scheduler:scheduleScriptFunc(function() end)").find("mc.Scheduler:scheduleScriptFunc has wrong number of arguments: 1, was expecting 3\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, CallFuncData)
{
    // The note function reads data.v whenever data is set, and indexing the number 5 that way
    // would raise an error. The entries "9:nil" for withNumber therefore show that data other than
    // a table arrives as nil.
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
        // Each action runs three times: twice itself and once through its clone. The data table
        // comes with the first run only, so withTable gives "9:x", "9:nil", "9:nil". The other two
        // actions give "9:nil" each time, which makes nine entries for the three actions.
        action->execute();
        // The clone is made after the data has been handed out, so it has none to pass on, yet it
        // still calls the same function with its own target.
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

// A copy a script makes of a call-function action is one too: sequences take it and run it.
TEST_F(ManualCoreBindingsTest, CallFuncCopiesGoIntoSequences)
{
    // The two clones are made before any of them runs. The data table goes with the first one and
    // the second gets none, so the order of the clone calls decides which entry carries "x".
    run(R"(
        target = mc.Node:create()
        target:setTag(4)
        local original = mc.CallFunc:create(function(node, data)
            calls[#calls + 1] = tostring(node and node:getTag()) .. ":" .. tostring(data and data.v)
        end, {v = "x"})
        copy = original:clone()
        assert(lbind.type(copy) == "mc.CallFunc", lbind.type(copy))
        both = mc.Sequence:create(copy, original:clone())
        assert(both, "a sequence of the copies")
    )");
    auto* sequence = global<FiniteTimeAction>("both");
    ASSERT_NE(sequence, nullptr);
    sequence->startWithTarget(global<Node>("target"));
    // Jumping straight to progress 1 makes the sequence finish both of its instant actions in one
    // update, in their order: "4:x" from the first copy, then "4:nil" from the second.
    sequence->update(1);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"4:x", "4:nil"}));
}

// Data kept by an action that outlives its Lua state: the action runs and goes without touching
// the closed state.
TEST_F(ManualCoreBindingsTest, CallFuncDataOutlivesItsState)
{
    run("kept = mc.CallFunc:create(function() end, {})");
    auto* action = global<CallFunc>("kept");
    ASSERT_NE(action, nullptr);
    // The action must live past the pool drain and past the engine, so the test takes its own
    // reference. The release at the end destroys it while a different Lua state is current, which
    // is the case under test.
    action->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ScriptEngineManager::destroyInstance();
    // The old engine is gone, so the fixture's engine and L are both set to the new one; the old
    // pointers must not be used again. The helpers and the base TearDown then work on the new
    // state.
    engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    L = engine->getLuaStack()->getLuaState();
    // The new state starts without the calls table that takeCalls reads, so it is created here.
    run("calls = {}");
    Node* target = Node::create();
    action->startWithTarget(target);
    action->execute();
    action->release();
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(ManualCoreBindingsTest, ActionsFromListsAndPoints)
{
    // Where select("#", ...) gives 0, the binding returned no value at all, which a comparison
    // with nil could not tell apart from a returned nil. The mover is a separate action because a,
    // b and c are already part of the sequences and the spawn.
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
    // A sequence adds up its parts, 1 + 2 + 3 = 6 seconds, whether they come as a list or as
    // arguments. The spawn runs a and c side by side, so it lasts as long as the longer one, 3
    // seconds.
    EXPECT_FLOAT_EQ(fromList->getDuration(), 6.0f);
    EXPECT_FLOAT_EQ(fromArgs->getDuration(), 6.0f);
    EXPECT_FLOAT_EQ(withGap->getDuration(), 3.0f) << "the nil is skipped";

    auto* mover = global<ActionInterval>("mover");
    auto* node = Node::create();
    node->setPosition(Vec2(10, 10));
    mover->startWithTarget(node);
    // The mover lasts one second, so the steps of 0, 0.5 and 0.5 bring it to its start, its middle
    // and its end.
    mover->step(0.0f);
    mover->step(0.5f);
    const Vec2 middle = node->getPosition();
    // A cubic Bézier from (0,0) through (0,100), (100,100) to (100,0), halfway: (50, 75).
    EXPECT_NEAR(middle.x, 60.0f, 1e-3);
    // Halfway, the four points weigh 1/8, 3/8, 3/8 and 1/8. That gives x = 37.5 + 12.5 = 50 and y
    // = 37.5 + 37.5 = 75. The points are offsets from where the node started, so (10, 10) is added
    // and the result is (60, 85). The end is (100, 0) plus the same start, (110, 10).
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
    // The count is right here, but the empty point list is refused with the message for a wrong
    // count, which is why it reads "2, was expecting 2".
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
    // The handler for kind 40 records the touch but returns nothing, which leaves the touch
    // unclaimed. The recorder on kind 41 would log a move, so the empty result for MOVED shows
    // that the missing answer was taken as a refusal.
    run(R"(
        quiet = mc.EventListenerTouchOneByOne:create()
        quiet:registerScriptHandler(function(t, e) calls[#calls + 1] = "began " .. lbind.type(t) end, 40)
        quiet:registerScriptHandler(recorder(), 41)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(quiet, 1)
    )");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch), std::vector<std::string>{"began mc.Touch"});
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::MOVED, &touch).empty()) << "an unclaimed touch has no later phases";

    // Registering kind 40 again replaces the first handler with one that claims the touch and
    // records nothing. Swallowing is turned on just long enough to be copied and then off again,
    // so that the touch still reaches the second listener. The copy is never added to the
    // dispatcher.
    run(R"(
        quiet:registerScriptHandler(function() return true end, 40)
        quiet:setSwallowTouches(true)
        copy = quiet:clone()
        assert(copy:isSwallowTouches(), "the copy swallows too")
        quiet:setSwallowTouches(false)
        all = mc.EventListenerTouchAllAtOnce:create()
        all:registerScriptHandler(recorder(), 41) -- a one-by-one kind: nothing
        all:registerScriptHandler(function(touches) calls[#calls + 1] = "all " .. #touches end, 44)
        mc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(all, 2)
    )");
    // The one-by-one listener claims the touch silently, so the single entry comes from the
    // all-at-once listener and counts the touches in its list.
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch), std::vector<std::string>{"all 1"});
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::MOVED, &touch), std::vector<std::string>{"mc.Touch mc.EventTouch"})
        << "claimed now; kind 41 on an all-at-once listener was ignored";
}

TEST_F(ManualCoreBindingsTest, KeyboardMouseAndCustomListeners)
{
    // The key listener gets a handler for kind 39 alone, which is called on release. The mouse
    // listener itself is not added, so any mouse entry must come from its clone.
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

// A handler left nil (or any value that is no function) registers no handler, id 0, with one line
// naming the call and the argument: a menu whose handlers are not written yet, an optional callback
// passed through a helper. A kind number a listener does not take does nothing, said the same way;
// a kind given as a name is still an error.
TEST_F(ManualCoreBindingsTest, NilHandlersAndOtherKindsRegisterNothing)
{
    // The global done is nil and stands for a handler that was not written yet. The node, layer
    // and dispatcher are shared by the rows below, so a row that registered something by mistake
    // could affect the later ones.
    run(R"(
        node = mc.Node:create()
        layer = mc.Layer:create()
        d = mc.Director:getInstance():getEventDispatcher()
        done = nil
    )");
    struct Case {
        const char* code;
        const char* line;
    };
    // Each row pairs a chunk that must run without an error with a piece of the log line it must
    // cause. The expected text is matched as a part of the line, so some rows give just the end of
    // it. The scheduler row also passes the returned id straight back to unscheduleScriptEntry,
    // which must accept it although no timer exists. The value 2^31 is the first one past the
    // signed 32-bit range.
    const Case cases[] = {
        {"local a = mc.CallFunc:create(done) node:runAction(a) node:update(0) assert(a)",
         "mc.CallFunc:create: argument #1 is nil, not a function: no handler registered"},
        {"node:registerScriptHandler(done) mc.Director:getInstance():getRunningScene()",
         "mc.Node:registerScriptHandler: argument #1 is nil, not a function"},
        {"node:scheduleUpdateWithPriorityLua(42, 0)", "mc.Node:scheduleUpdateWithPriorityLua: argument #1 is number"},
        {"node:scheduleUpdateWithPriorityLua(function() end, 'first')",
         "mc.Node:scheduleUpdateWithPriorityLua: argument #2 is string, not a number: nothing scheduled"},
        {"node:enumerateChildren('x', done)", "mc.Node:enumerateChildren: argument #2 is nil"},
        {"layer:registerScriptTouchHandler(done)", "mc.Layer:registerScriptTouchHandler: argument #1 is nil"},
        {"layer:registerScriptKeypadHandler({})", "argument #1 is table, not a function"},
        {"assert(mc.EventListenerCustom:create('e', done))", "mc.EventListenerCustom:create: argument #2 is nil"},
        {"assert(d:addCustomEventListener('e', done))", "mc.EventDispatcher:addCustomEventListener: argument #2 is nil"},
        {"assert(mc.EventListenerAcceleration:create(done))", "mc.EventListenerAcceleration:create: argument #1 is nil"},
        {"local id = mc.Director:getInstance():getScheduler():scheduleScriptFunc(done, 0, false)"
         " mc.Director:getInstance():getScheduler():unscheduleScriptEntry(id)",
         "mc.Scheduler:scheduleScriptFunc: argument #1 is nil"},
        {"mc.Director:getInstance():getTextureCache():addImageAsync('missing.png', done)",
         "mc.TextureCache:addImageAsync: argument #2 is nil"},
        {"mc.EventListenerKeyboard:create():registerScriptHandler(function() end, 41)",
         "mc.EventListenerKeyboard:registerScriptHandler: argument #2, kind 41, is not a handler kind from 38 to 39: nothing registered"},
        {"mc.EventListenerTouchOneByOne:create():registerScriptHandler(function() end, 44)",
         "kind 44, is not a handler kind from 40 to 43"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, 0)",
         "kind 0, is not a handler kind from 48 to 51"},
        // Written as a game computes them: NaN as "nan" (the C library says "-nan"), no cast.
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, 0/0)",
         "argument #2, kind nan, is not a handler kind from 48 to 51"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, -(0/0))", "kind nan, is not"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, 1/0)", "kind inf, is not"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, -1/0)", "kind -inf, is not"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, 1e300)", "kind 1e+300, is not"},
        {"mc.EventListenerMouse:create():registerScriptHandler(function() end, 2^31)", "kind 2147483648, is not"},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // one.
        test::LogCapture log;
        EXPECT_EQ(errorOf(c.code), "") << c.code;
        EXPECT_TRUE(log.contains(c.line)) << c.code;
    }
    EXPECT_TRUE(takeCalls().empty());
    // A kind of the wrong type is treated more strictly than a number outside the range: it raises
    // an error that names the accepted kinds and the type received.
    EXPECT_NE(errorOf("mc.EventListenerTouchOneByOne:create():registerScriptHandler(function() end, 'began')")
                  .find("argument #2 must be a handler kind from 40 to 43, got string"),
              std::string::npos);
}

// Hand-written bindings that take objects take a destroyed one as nil, in one line naming the
// argument (or the entry of a list), and go on as with nil: no error, and nothing freed is used.
TEST_F(ManualCoreBindingsTest, DestroyedObjectsAsArgumentsAreTakenAsNil)
{
    run("gone = mc.Node:create() goneItem = mc.MenuItemLabel:create(mc.Node:create()) "
        "goneAction = mc.DelayTime:create(1) goneLayer = mc.Layer:create()");
    // The drain drops the references from creation, which destroys the four objects while the Lua
    // globals still hold their boxes. The rows below pass those boxes as arguments.
    PoolManager::getInstance()->getCurrentPool()->clear();
    const struct {
        const char* code;
        const char* result;
        const char* line;
    } cases[] = {
        {"return mc.Sequence:create(mc.DelayTime:create(1), goneAction):getDuration()", "1",
         "mc.Sequence:create: argument #2 is a destroyed mc.DelayTime: taken as nil"},
        {"return mc.Spawn:create({mc.DelayTime:create(1), goneAction}):getDuration()", "1",
         "mc.Spawn:create: argument #1 holds a destroyed mc.DelayTime: taken as nil"},
        {"return mc.Menu:create(goneItem):getChildrenCount()", "0",
         "mc.Menu:create: argument #1 is a destroyed mc.MenuItemLabel: taken as nil"},
        {"return mc.MenuItemToggle:create(goneItem, mc.MenuItemLabel:create(mc.Node:create())):getSelectedIndex()", "0",
         "mc.MenuItemToggle:create: argument #1 is a destroyed mc.MenuItemLabel: taken as nil"},
        {"return mc.MenuItemLabel:create(gone):getLabel()", "nil",
         "mc.MenuItemLabel:create: argument #1 is a destroyed mc.Node: taken as nil"},
        {"return mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create(), gone):getDisabledImage()", "nil",
         "mc.MenuItemSprite:create: argument #3 is a destroyed mc.Node: taken as nil"},
        {"return #mc.utils:findChildren(gone, 'x')", "0",
         "mc.utils:findChildren: argument #1 is a destroyed mc.Node: taken as nil"},
        {"return mc.LayerMultiplex:create(mc.Layer:create(), goneLayer):getChildrenCount()", "1",
         "mc.LayerMultiplex:create: argument #2 is a destroyed mc.Layer: taken as nil"},
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        // The wrapper turns the row's return value into text in the global result. tostring raises
        // an error when it gets no value at all, so a row that expects "nil" needs a binding that
        // really returns nil.
        ASSERT_EQ(errorOf(std::string("result = tostring((function() ") + c.code + " end)())"), "") << c.code;
        lua_getglobal(L, "result");
        EXPECT_EQ(std::string(lua_tostring(L, -1)), c.result) << c.code;
        lua_settop(L, 0);
        EXPECT_TRUE(log.contains(c.line)) << c.code;
    }
    // What is no object is still skipped, without the line; a live object of another class is
    // still refused where it was.
    test::LogCapture log;
    EXPECT_EQ(errorOf("assert(mc.Sequence:create(mc.DelayTime:create(1), 'skipped'))"), "");
    EXPECT_EQ(errorOf("assert(mc.Menu:create(mc.Node:create()))"), "");
    EXPECT_FALSE(log.contains("taken as nil"));
    EXPECT_NE(errorOf("mc.LayerMultiplex:create(mc.Node:create())").find("error in lbind_mica_LayerMultiplex_create"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, LayerMultiplexFromLayers)
{
    for (const char* name : {"a", "b", "c"}) {
        // The layers are made in C++ and pushed under their bound class name, which lets the
        // script use them through the globals a, b and c like layers of its own.
        object_to_luaval<Layer>(L, "mc.Layer", Layer::create());
        lua_setglobal(L, name);
    }
    run("plex = mc.LayerMultiplex:create(a, b, 'skipped', c)");
    auto* plex = global<LayerMultiplex>("plex");
    ASSERT_NE(plex, nullptr);
    ASSERT_EQ(plex->getChildrenCount(), 1) << "shows the first layer";
    // The multiplex adds just the layer on show as a child, so a count of 1 is right although
    // three layers were passed. The child must be the same object as the global a.
    EXPECT_EQ(plex->getChildren().at(0), global<Layer>("a"));
    EXPECT_NE(errorOf("mc.LayerMultiplex:create(a, mc.Node:create())").find("error in lbind_mica_LayerMultiplex_create"),
              std::string::npos)
        << "an engine object that is not a layer is refused";
    EXPECT_NE(errorOf("mc.LayerMultiplex:create()").find("mc.LayerMultiplex:create has wrong number of arguments: 0, was expecting 1\n"),
              std::string::npos);
}

TEST_F(ManualCoreBindingsTest, LayerInputSettings)
{
    // A fresh layer returns no value from its getters, which select("#", ...) can tell apart from
    // false or nil. Registering with a function alone gives touch mode 1 with swallowing on. The
    // longer call gives whether to take several touches, the priority and whether to swallow; true
    // turns the mode to 0. The switch set by setTouchEnabled is separate from all of these.
    run(R"(
        layer = mc.Layer:create()
        assert(select("#", layer:isTouchEnabled()) == 0, "a fresh layer has no settings")
        assert(select("#", layer:getTouchMode()) == 0)
        layer:registerScriptTouchHandler(function() end)
        assert(layer:getTouchMode() == 1 and layer:isSwallowsTouches() == true, "one at a time, swallowing")
        assert(layer:isTouchEnabled() == false, "registering does not turn touch on")
        layer:setTouchEnabled(true)
        assert(layer:isTouchEnabled() == true)
        layer:setTouchEnabled(false)
        assert(layer:isTouchEnabled() == false)
        layer:registerScriptTouchHandler(function() end, true, 0, false)
        assert(layer:getTouchMode() == 0 and layer:isSwallowsTouches() == false)
        layer:setTouchMode(1)
        assert(layer:getTouchMode() == 1)
        layer:setTouchMode("fast")
        assert(layer:getTouchMode() == 1, "a mode that is no number changes nothing")
        assert(layer:isKeyboardEnabled() == false and layer:isAccelerometerEnabled() == false)

        own = mc.Layer:create()
        own:setUserObject(mc.Node:create())
        own:setTouchEnabled(true)
        assert(own:isTouchEnabled() == true, "the script's own user object does not stand in the way")
        own:setUserObject(mc.Node:create())
        assert(own:isTouchEnabled() == true, "nor does replacing it drop the settings")
    )");
    struct Case {
        const char* code;
        const char* message;
    };
    // The counts leave out self. The last row passes a node where a layer is needed, so it stops
    // at the check of self before the arguments matter.
    const Case cases[] = {
        {"layer:registerScriptTouchHandler()", "mc.Layer:registerScriptTouchHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:registerScriptTouchHandler(print, true, 1, true, 5)",
         "mc.Layer:registerScriptTouchHandler has wrong number of arguments: 5, was expecting 1\n"},
        {"layer:unregisterScriptTouchHandler(1)", "mc.Layer:unregisterScriptTouchHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"layer:registerScriptKeypadHandler()", "mc.Layer:registerScriptKeypadHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:registerScriptAccelerateHandler(print, 1)",
         "mc.Layer:registerScriptAccelerateHandler has wrong number of arguments: 2, was expecting 1\n"},
        {"layer:setTouchEnabled()", "mc.Layer:setTouchEnabled has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:isTouchEnabled(true)", "mc.Layer:isTouchEnabled has wrong number of arguments: 1, was expecting 0\n"},
        {"layer:setTouchMode()", "mc.Layer:setTouchMode has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:getTouchMode(1)", "mc.Layer:getTouchMode has wrong number of arguments: 1, was expecting 0\n"},
        {"layer:setSwallowsTouches()", "mc.Layer:setSwallowsTouches has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:setKeyboardEnabled(true, 1)", "mc.Layer:setKeyboardEnabled has wrong number of arguments: 2, was expecting 1\n"},
        {"layer:setAccelerometerEnabled()", "mc.Layer:setAccelerometerEnabled has wrong number of arguments: 0, was expecting 1\n"},
        {"layer:setAccelerometerInterval()", "mc.Layer:setAccelerometerInterval has wrong number of arguments: 0, was expecting 1\n"},
        {"mc.Layer.setTouchEnabled(mc.Node:create(), true)", "invalid 'self'"},
    };
    // The streamed errorOf runs the code a second time, but gtest evaluates it only when the check
    // fails.
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.code).find(c.message), std::string::npos) << c.code << ": " << errorOf(c.code);
}

TEST_F(ManualCoreBindingsTest, LayerTouchHandlers)
{
    Touch touch;
    touch.setTouchInfo(1, 30, 40);
    Touch second;
    second.setTouchInfo(2, 50, 60);
    // The handler reads the global claim at the time of the call, so a later chunk can change its
    // answer without registering it again. Neither layer in this test enters a scene: the fixed
    // priorities 1 and 2 get them their touches and put the first ahead of the second.
    run(R"(
        layer = mc.Layer:create()
        claim = nil
        layer:registerScriptTouchHandler(function(phase, x, y)
            calls[#calls + 1] = phase .. " " .. tostring(x) .. " " .. tostring(y)
            return claim
        end, false, 1)
    )");
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).empty()) << "silent until touch is enabled";
    run("layer:setTouchEnabled(true)");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch), std::vector<std::string>{"began " + glText(touch)});
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::MOVED, &touch).empty()) << "an unanswered began claims nothing";
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::ENDED, &touch).empty());

    // With claim set to true the same handler now owns the touch, so the later phases are
    // delivered. ENDED finishes the touch and leaves nothing claimed for the next part.
    run("claim = true");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).size(), 1u);
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::MOVED, &touch), std::vector<std::string>{"moved " + glText(touch)});
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::ENDED, &touch), std::vector<std::string>{"ended " + glText(touch)});

    // A claiming, swallowing layer ahead of another: changing the flag replaces the listener at once.
    run(R"(
        behind = mc.Layer:create()
        behind:registerScriptTouchHandler(function(phase) calls[#calls + 1] = "behind " .. phase end, false, 2)
        behind:setTouchEnabled(true)
    )");
    // One entry means that the layer behind got nothing. The swallow flag was never passed for the
    // front layer, so this also covers its default.
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).size(), 1u) << "swallowed";
    // The front layer has claimed the touch. Cancelling it ends that claim before the same Touch
    // object is sent as BEGAN again.
    dispatchTouch(EventTouch::EventCode::CANCELLED, &touch);
    run("layer:setSwallowsTouches(true)");
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).size(), 1u) << "the same value changes nothing";
    dispatchTouch(EventTouch::EventCode::CANCELLED, &touch);
    run("layer:setSwallowsTouches(false)");
    // With swallowing off both handlers run, and the entries follow the priorities: 1 for the
    // front layer, then 2 for the one behind.
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch),
              (std::vector<std::string>{"began " + glText(touch), "behind began"}));
    dispatchTouch(EventTouch::EventCode::CANCELLED, &touch);
    run("behind:setTouchEnabled(false)");

    // Multi-touch: the phase and one flat list of x, y, id triples.
    run("layer:registerScriptTouchHandler(recorder(), true, 1)");
    // Builds the part of the expected list that one touch adds. glText gives "x y", so the space
    // becomes a comma and the touch's ID is appended. Two touches then make one list of six
    // numbers, with no table for each touch.
    auto triple = [&](const Touch& t) {
        std::string text = glText(t);
        text.replace(text.find(' '), 1, ",");
        return text + "," + std::to_string(t.getID());
    };
    EXPECT_EQ(dispatchTouches(EventTouch::EventCode::BEGAN, {&touch, &second}),
              std::vector<std::string>{"began {" + triple(touch) + "," + triple(second) + "}"});
    // Removing the handler must silence the layer even though its touch switch stays on; the
    // switch is checked separately in the next chunk.
    run("layer:unregisterScriptTouchHandler()");
    EXPECT_TRUE(dispatchTouches(EventTouch::EventCode::ENDED, {&touch, &second}).empty());
    run("assert(layer:isTouchEnabled() == true, 'unregistering leaves the switch on')");
}

TEST_F(ManualCoreBindingsTest, FixedPriorityTouchListenerGoesWithItsLayer)
{
    Touch touch;
    touch.setTouchInfo(1, 10, 10);
    run(R"(
        local layer = mc.Layer:create()
        layer:registerScriptTouchHandler(recorder(true), false, 3)
        layer:setTouchEnabled(true)
    )");
    // This dispatch shows that the listener works while the layer lives. Without it, the empty
    // result after the drain could also come from a listener that was never added.
    EXPECT_EQ(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).size(), 1u);
    dispatchTouch(EventTouch::EventCode::CANCELLED, &touch);
    // Nothing keeps the layer: the pool drain destroys it, and its listener must not outlive it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(dispatchTouch(EventTouch::EventCode::BEGAN, &touch).empty());
}

// The touch mode serves as the probe because it has a getter that shows the converted number:
// 1e300 becomes 2147483647, NaN becomes 0 and -1e300 becomes -2147483648. The other calls have no
// result to compare and just have to raise no error, the fractional kind 40.5 among them.
TEST_F(ManualCoreBindingsTest, OutOfRangeIntegersSaturate)
{
    // NaN and numbers past the 32-bit range read as 0 and the nearest bound (a bare cast of them
    // is undefined).
    run(R"(
        huge, nan = 1e300, 0/0
        local node = mc.Node:create()
        node:scheduleUpdateWithPriorityLua(function() end, nan)
        node:scheduleUpdateWithPriorityLua(function() end, -huge)
        node:unscheduleUpdate()

        layer = mc.Layer:create()
        layer:registerScriptTouchHandler(function() end, false, huge, true)
        layer:setTouchMode(huge)
        assert(layer:getTouchMode() == 2147483647, "saturated: " .. tostring(layer:getTouchMode()))
        layer:setTouchMode(nan)
        assert(layer:getTouchMode() == 0, "NaN reads as 0")
        layer:setTouchMode(-huge)
        assert(layer:getTouchMode() == -2147483648)

        local listener = mc.EventListenerTouchOneByOne:create()
        -- Kinds past the range (or NaN) are no kind of the listener: nothing, never converted.
        for _, kind in ipairs({nan, huge, -huge}) do
            listener:registerScriptHandler(function() error("never") end, kind)
        end
        listener:registerScriptHandler(function() end, 40.5)
    )");
}

TEST_F(ManualCoreBindingsTest, LayerKeypadAndAccelerometer)
{
    run(R"(
        layer = mc.Layer:create()
        layer:registerScriptKeypadHandler(recorder())
        other = mc.Layer:create()
    )");
    auto* layer = global<Layer>("layer");
    ASSERT_NE(layer, nullptr);
    // The layer is on stage from here to the end of the test, so an empty result below comes from
    // a switch or a missing handler and not from a layer outside the stage.
    layer->onEnter();
    EXPECT_TRUE(dispatchKey(7, false).empty()) << "registering does not turn the keypad on";
    run("layer:setKeyboardEnabled(true)");
    EXPECT_TRUE(dispatchKey(7, true).empty()) << "presses do nothing";
    // The handler gets a word and not the key: the release of 7 arrives as "backClicked" and that
    // of 18 as "menuClicked". Any new key would need its own word before scripts could see it.
    EXPECT_EQ(dispatchKey(7, false), std::vector<std::string>{"backClicked"});
    EXPECT_EQ(dispatchKey(18, false), std::vector<std::string>{"menuClicked"});
    EXPECT_TRUE(dispatchKey(124, false).empty()) << "other keys reach no script";
    // Unregistering removes the handler and leaves the keyboard switch on, so the silence that
    // follows is due to the missing handler.
    run("layer:unregisterScriptKeypadHandler() assert(layer:isKeyboardEnabled())");
    EXPECT_TRUE(dispatchKey(7, false).empty());

    auto* device = AccelerometerDispatcher::getInstance();
    run("layer:registerScriptAccelerateHandler(recorder()) layer:setAccelerometerEnabled(true)");
    EXPECT_TRUE(device->isAccelerometerEnabled());
    run("layer:setAccelerometerInterval(0.5)");
    EXPECT_FLOAT_EQ(device->getAccelerometerInterval(), 0.5f);
    // The four values all differ, so a handler that received them in the wrong order would show in
    // the text "0.5 -1 2 3".
    Acceleration sample;
    sample.x = 0.5;
    sample.y = -1;
    sample.z = 2;
    sample.timestamp = 3;
    EventAcceleration event(sample);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"0.5 -1 2 3"});
    // The other layer never turned the accelerometer on, yet its call switches the device off for
    // the first layer too. The event below is sent through the dispatcher by hand and does not
    // depend on the device.
    run("other:setAccelerometerEnabled(false)");
    EXPECT_FALSE(device->isAccelerometerEnabled()) << "the device switch is process-wide";
    run("layer:unregisterScriptAccelerateHandler()");
    dispatcher->dispatchEvent(&event);
    EXPECT_TRUE(takeCalls().empty());
    // The device object is shared across the process, so the interval is set to 1/60 of a second
    // and the 0.5 from this test does not reach later ones.
    device->setAccelerometerInterval(1.0f / 60.0f);
    layer->onExit();
}

TEST_F(ManualCoreBindingsTest, MenusAndTapHandlers)
{
    // The two menu items start with tags 1 and 2, which the tap handlers later report. The
    // alignment checks compare positions with each other and not with fixed numbers, so they do
    // not depend on item sizes or padding. The string arguments and the nil must be skipped
    // without ending the list: b comes after both and is still added.
    run(R"(
        local function item(tag)
            local i = mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create())
            i:setTag(tag)
            return i
        end
        a, b = item(1), item(2)
        assert(a:getDisabledImage() == nil, "two images give no disabled one")
        assert(lbind.type(a) == "mc.MenuItemSprite")
        assert(mc.Menu:create():getChildrenCount() == 0)
        menu = mc.Menu:create(a, nil, "x", b)
        local children = menu:getChildren()
        assert(#children == 2 and children[1] == a and children[2] == b, "items in argument order, others skipped")
        menu:alignItemsInColumns(1, 1)
        assert(a:getPositionY() > b:getPositionY(), "one item a row")
        menu:alignItemsInColumns(2)
        assert(a:getPositionY() == b:getPositionY(), "both in one row")
        menu:alignItemsInRows(2)
        assert(a:getPositionX() == b:getPositionX() and a:getPositionY() > b:getPositionY(), "both in one column")

        a:registerScriptTapHandler(recorder())
        on, off = item(3), item(4)
        toggle = mc.MenuItemToggle:create(on, "x", off)
        toggle:setTag(9)
        assert(toggle:getSelectedIndex() == 0 and toggle:getSelectedItem() == on, "shows the first")
        toggle:registerScriptTapHandler(recorder())
        empty = mc.MenuItemImage:create()
        assert(lbind.type(empty) == "mc.MenuItemImage")
    )");
    // Each handler receives the item's tag and the item itself, bound under its own class.
    // Activating the toggle also moves its selection from the first item to the second.
    run("a:activate() toggle:activate()");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"1 mc.MenuItemSprite", "9 mc.MenuItemToggle"}));
    run("assert(toggle:getSelectedItem() == off)");
    // The item is enabled again in the same chunk, so that the silence checked after the next
    // steps comes from the removed handler and not from a disabled item.
    run("a:setEnabled(false) a:activate() a:setEnabled(true)");
    EXPECT_TRUE(takeCalls().empty()) << "a disabled item gets no tap";
    // Neither activate call may leave an entry. The record is read only after the block below, so
    // that one check also covers the nil handler.
    run("a:unregisterScriptTapHandler() a:activate() toggle:unregisterScriptTapHandler() toggle:activate()");
    {
        // A tap handler not written yet: no handler, said in a line; the menu still runs.
        test::LogCapture log;
        EXPECT_EQ(errorOf("toggle:registerScriptTapHandler(nil) toggle:activate()"), "");
        EXPECT_TRUE(log.contains("mc.MenuItem:registerScriptTapHandler: argument #1 is nil, not a function: no handler registered"));
    }
    EXPECT_TRUE(takeCalls().empty());

    struct Case {
        const char* code;
        const char* message;
    };
    // The wording differs between bindings, so whole messages are compared. Calling mc.Menu.create
    // with a dot leaves out the class argument and gets a hint to use the colon, while the last
    // row fails on self because a node is no menu item.
    const Case cases[] = {
        {"mc.MenuItemImage:create('a.png')", "mc.MenuItemImage:create has wrong number of arguments: 1, was expecting 0\n"},
        {"mc.MenuItemImage:create('a', 'b', 'c', 'd')", "mc.MenuItemImage:create has wrong number of arguments: 4, was expecting 0\n"},
        {"mc.MenuItemSprite:create(mc.Node:create())", "mc.MenuItemSprite:create has wrong number of arguments: 1, was expecting 3\n"},
        {"mc.MenuItemToggle:create()", "mc.MenuItemToggle:create has wrong number of arguments: 0, was expecting 1\n"},
        {"mc.Menu.create()", "mc.Menu.create called with '.' ; use mc.Menu:create"},
        {"menu:alignItemsInColumns()",
         "'alignItemsInColumns' has wrong number of arguments in lbind_mica_Menu_alignItemsInColumns: 0, was expecting 1\n"},
        {"menu:alignItemsInRows()", "'alignItemsInRows' has wrong number of arguments in lbind_mica_Menu_alignItemsInRows: 0, was expecting 1\n"},
        {"a:registerScriptTapHandler()", "mc.MenuItem:registerScriptTapHandler has wrong number of arguments: 0, was expecting 1\n"},
        {"a:unregisterScriptTapHandler(1)", "mc.MenuItem:unregisterScriptTapHandler has wrong number of arguments: 1, was expecting 0\n"},
        {"mc.MenuItem.registerScriptTapHandler(mc.Node:create(), print)", "invalid 'self'"},
    };
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.code).find(c.message), std::string::npos) << c.code << ": " << errorOf(c.code);
}

} // namespace
} // namespace mica
