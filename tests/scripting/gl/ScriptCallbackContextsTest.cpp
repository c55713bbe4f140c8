// Bindings that keep or call a script's function or value, set up from each place a game's code
// runs (the main chunk, a coroutine since collected, a scheduler function, a draw handler) and
// fired later from the frame and from input: every place must give what the main chunk gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/Renderer.h"
#include "scripting/gl/UIBindingsFixture.h"

namespace mica::test {
namespace {

// Each case: arm(s) from the place under test (s is the case's own table), fire(s) later from the
// main chunk, observe(s) after a few frames, a tap and a full collection.
constexpr const char* kCases = R"(
    sched = mc.Director:getInstance():getScheduler()
    events = mc.Director:getInstance():getEventDispatcher()
    stage = mc.Node:create()
    scene:addChild(stage)

    local function gone(t) collectgarbage() return next(t) == nil end
    local function weakly(v) return setmetatable({v}, {__mode = "v"}) end

    cases = {
        {"enumerateChildren hands each child",
         arm = function(s)
             local parent = mc.Node:create()
             for i, name in ipairs({"a", "b", "a"}) do
                 local child = mc.Node:create()
                 child:setName(name)
                 child:setTag(i)
                 parent:addChild(child)
             end
             local seen = {}
             parent:enumerateChildren("a", function(child) seen[#seen + 1] = tostring(child and child:getTag()) end)
             s.result = table.concat(seen, ",")
         end,
         observe = function(s) return s.result end},
        {"call-function action with a data table",
         arm = function(s)
             local n = mc.Node:create()
             n:setTag(7)
             stage:addChild(n)
             n:runAction(mc.CallFunc:create(function(node, data)
                 s.result = tostring(node and node:getTag()) .. ":" .. tostring(data and data.v)
             end, {v = "x"}))
         end,
         observe = function(s) return s.result end},
        {"data of a call-function action never run",
         arm = function(s)
             local data = {}
             s.data = weakly(data)
             mc.CallFunc:create(function() end, data)
         end,
         observe = function(s) return gone(s.data) end},
        {"data of a cancelled sequence",
         arm = function(s)
             local data = {}
             s.data = weakly(data)
             s.node = mc.Node:create()
             stage:addChild(s.node)
             s.node:runAction(mc.Sequence:create(mc.DelayTime:create(100), mc.CallFunc:create(function() end, data)))
         end,
         fire = function(s) s.node:stopAllActions() end,
         observe = function(s) return gone(s.data) end},
        {"node event handler",
         arm = function(s)
             s.node = mc.Node:create()
             s.events = {}
             s.node:registerScriptHandler(function(event) s.events[#s.events + 1] = event end)
             stage:addChild(s.node)
         end,
         fire = function(s) s.node:removeFromParent() end,
         observe = function(s) return table.concat(s.events, " ") end},
        {"node enter and exit callbacks",
         arm = function(s)
             s.node = mc.Node:create()
             s.events = {}
             local function note(name) return function(...) s.events[#s.events + 1] = name .. select("#", ...) end end
             s.node:setOnEnterCallback(note("enter"))
             s.node:setonEnterTransitionDidFinishCallback(note("entered"))
             s.node:setonExitTransitionDidStartCallback(note("leaving"))
             s.node:setOnExitCallback(note("exit"))
             stage:addChild(s.node)
         end,
         fire = function(s) s.node:removeFromParent() end,
         observe = function(s) return table.concat(s.events, " ") end},
        {"node update",
         arm = function(s)
             local n = mc.Node:create()
             stage:addChild(n)
             n:scheduleUpdateWithPriorityLua(function(dt)
                 s.result = type(dt)
                 n:unscheduleUpdate()
             end, 0)
         end,
         observe = function(s) return s.result end},
        {"scheduler function",
         arm = function(s)
             local id
             id = sched:scheduleScriptFunc(function(dt)
                 s.ticks = (s.ticks or 0) + 1
                 sched:unscheduleScriptEntry(id)
             end, 0, false)
         end,
         observe = function(s) return s.ticks end},
        {"custom event listener",
         arm = function(s)
             s.listener = mc.EventListenerCustom:create("probe", function(event) s.result = event:getEventName() end)
             events:addEventListenerWithFixedPriority(s.listener, 1)
         end,
         fire = function(s)
             events:dispatchEvent(mc.EventCustom:new("probe"))
             events:removeEventListener(s.listener)
         end,
         observe = function(s) return s.result end},
        {"custom event listener added by the dispatcher",
         arm = function(s)
             s.got = {}
             s.listener = events:addCustomEventListener("probe2", function(event) s.got[#s.got + 1] = event:getEventName() end)
         end,
         fire = function(s)
             events:dispatchEvent(mc.EventCustom:new("probe2"))
             events:dispatchEvent(mc.EventCustom:new("other"))
             events:removeEventListener(s.listener)
             events:dispatchEvent(mc.EventCustom:new("probe2"))
         end,
         observe = function(s) return table.concat(s.got, ",") end},
        {"keyboard listener",
         arm = function(s)
             s.listener = mc.EventListenerKeyboard:create()
             s.listener:registerScriptHandler(function(code, event) s.result = code .. " " .. lbind.type(event) end, 38)
             events:addEventListenerWithFixedPriority(s.listener, 1)
         end,
         fire = function(s)
             events:dispatchEvent(mc.EventKeyboard:new(7, true))
             events:removeEventListener(s.listener)
         end,
         observe = function(s) return s.result end},
        {"layer touch handler",
         arm = function(s)
             s.seen = {}
             local layer = mc.Layer:create()
             layer:registerScriptTouchHandler(function(kind, x, y)
                 s.seen[#s.seen + 1] = string.format("%s %d %d", kind, x, y)
                 return true
             end)
             layer:setTouchEnabled(true)
             stage:addChild(layer)
         end,
         observe = function(s) return table.concat(s.seen, ", ") end},
        {"touch listener",
         arm = function(s)
             s.seen = {}
             local listener = mc.EventListenerTouchOneByOne:create()
             listener:registerScriptHandler(function(touch, event)
                 s.seen[#s.seen + 1] = "began " .. lbind.type(touch) .. " " .. lbind.type(event)
                 return true
             end, 40)
             listener:registerScriptHandler(function(touch) s.seen[#s.seen + 1] = "ended" end, 42)
             local n = mc.Node:create()
             stage:addChild(n)
             events:addEventListenerWithSceneGraphPriority(listener, n)
         end,
         observe = function(s) return table.concat(s.seen, ", ") end},
        {"widget touch, click and editor-event listeners",
         arm = function(s)
             s.seen = {}
             local box = mcui.CheckBox:create()
             box:ignoreContentAdaptWithSize(false)
             box:setContentSize({width = 40, height = 40})
             box:setPosition({x = 100, y = 100})
             box:setTouchEnabled(true)
             -- The touch goes on to the listeners below the box.
             box:setSwallowTouches(false)
             box:addTouchEventListener(function(sender, event) s.seen[#s.seen + 1] = "touch " .. event end)
             box:addClickEventListener(function(sender) s.seen[#s.seen + 1] = "click " .. lbind.type(sender) end)
             box:addMCSEventListener(function(sender, event) s.seen[#s.seen + 1] = "mcs " .. event end)
             stage:addChild(box)
         end,
         observe = function(s) return table.concat(s.seen, ", ") end},
    }

    function arm(place)
        results = {}
        local states = {}
        local armed = false
        local function armAll()
            if armed then return end
            armed = true
            for _, c in ipairs(cases) do
                states[c[1]] = {}
                c.arm(states[c[1]])
            end
        end
        activeStates = states
        if place == "main" then
            armAll()
        elseif place == "coroutine" then
            local co = coroutine.create(armAll)
            assert(coroutine.resume(co))
        elseif place == "scheduler" then
            local id
            id = sched:scheduleScriptFunc(function()
                sched:unscheduleScriptEntry(id)
                armAll()
            end, 0, false)
        elseif place == "draw" then
            drawer = mc.GLNode:create()
            drawer:registerScriptDrawHandler(armAll)
            stage:addChild(drawer)
        end
    end

    function fire()
        for _, c in ipairs(cases) do
            if c.fire and activeStates[c[1]] then c.fire(activeStates[c[1]]) end
        end
    end

    function observe()
        local lines = {}
        for _, c in ipairs(cases) do
            local s = activeStates[c[1]]
            lines[#lines + 1] = c[1] .. ": " .. (s and tostring(c.observe(s)) or "never armed")
        end
        return table.concat(lines, "\n")
    end

    function clear()
        stage:removeAllChildren()
        activeStates = nil
        drawer = nil
    end
)";

// Runs one table of Lua cases four times, armed from a different place each time, and compares the
// reports as text. A case arms a callback and writes what it sees into its own state table; some
// also have a fire step, run later from the main chunk. The C++ side sets the timetable: arm,
// collect garbage, frames and a draw, fire, a tap, another collection, observe, clear. That order
// is part of the test, because two of the places arm nothing until a frame or a draw has run.
class ScriptCallbackContextsTest : public UIBindingsFixture {
protected:
    // Visiting queues the scene's draw commands and rendering runs them. A script's draw handler
    // is called from the second step, so this is what arms the cases when the place is "draw".
    void drawScene()
    {
        Renderer* renderer = director->getRenderer();
        scene->visit(renderer, Mat4::IDENTITY, 0);
        renderer->render();
    }

    /// What the cases observe when armed from `place`.
    std::string observeFrom(const std::string& place)
    {
        // For "main" and "coroutine" the cases are armed when this returns. For "scheduler" and
        // "draw" it just registers the function that will arm them, and an error raised there
        // leaves the cases after it to be reported as "never armed".
        run("arm('" + place + "')");
        // The coroutine and whatever it alone held are gone before anything fires.
        run("collectgarbage()");
        // The scheduler step arms the "scheduler" place and the draw after it arms the "draw"
        // place. Both come before fire(), which works on the states the arming made and skips a
        // case that has none.
        frame();
        drawScene();
        // Two more frames give the callbacks that need no fire step, such as the call-function
        // action, the node update and the scheduled function, time to run even when they were
        // armed as late as the draw above.
        frame();
        frame();
        // Called from the main chunk whatever the place was, so a callback armed in a coroutine is
        // reached after that coroutine has ended and been collected.
        run("fire()");
        // The tap lands on the 40 by 40 check box placed at (100, 100). Because the box does not
        // swallow touches, the same tap also reaches the layer handler and the touch listener, so
        // this one pair of events feeds three cases.
        touch(EventTouch::EventCode::BEGAN, 100, 100);
        touch(EventTouch::EventCode::ENDED, 100, 100);
        frame();
        // The two data cases hold their table through a weak reference alone. Once the action is
        // gone and garbage is collected, that reference must be empty, which the report shows as
        // "true".
        run("collectgarbage()");
        const std::string seen = eval("return observe()");
        // Empties the stage and forgets the states, so the next place starts with none of this
        // one's nodes. The frame after it drains the pool, which lets go of objects that were
        // waiting there.
        run("clear()");
        frame();
        return seen;
    }
};

TEST_F(ScriptCallbackContextsTest, EveryPlaceAScriptRunsGivesWhatTheMainChunkGives)
{
    // Defines the cases and the functions arm, fire, observe and clear as globals, once for all
    // four places. The stage node is made here too and is emptied, not replaced, between them.
    run(kCases);
    const std::string main = observeFrom("main");
    // The main chunk's report is written out in full so that the reference is itself checked.
    // Children "a", "b", "a" are tagged 1, 2, 3, and asking for "a" gives "1,3". The scheduled
    // function counts 1 over several frames because it unschedules itself on its first call. The
    // dispatcher's listener reports "probe2" once: the event "other" is not its own, and the
    // second "probe2" is sent after it was removed.
    EXPECT_EQ(main, "enumerateChildren hands each child: 1,3\n"
                    "call-function action with a data table: 7:x\n"
                    "data of a call-function action never run: true\n"
                    "data of a cancelled sequence: true\n"
                    "node event handler: enter enterTransitionFinish exitTransitionStart exit cleanup\n"
                    "node enter and exit callbacks: enter0 entered0 leaving0 exit0\n"
                    "node update: number\n"
                    "scheduler function: 1\n"
                    "custom event listener: probe\n"
                    "custom event listener added by the dispatcher: probe2\n"
                    "keyboard listener: 7 mc.EventKeyboard\n"
                    "layer touch handler: began 100 100, ended 100 100\n"
                    "touch listener: began mc.Touch mc.EventTouch, ended\n"
                    "widget touch, click and editor-event listeners: touch 0, touch 2, click mcui.CheckBox, mcs 0");
    // Compared with the main chunk's report, not with the text above, so a failure here means that
    // the place made a difference, even if the expected text is out of step as well.
    for (const char* place : {"coroutine", "scheduler", "draw"})
        EXPECT_EQ(observeFrom(place), main) << "armed from " << place;
}

} // namespace
} // namespace mica::test
