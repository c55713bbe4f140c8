/*
 * Checks the Lua engine against a real Lua state: what arguments handlers receive, which number
 * comes back to native code, and that the Lua stack returns to depth 0. The event tests bind
 * recording closures to objects, deliver a record through sendEvent or handleEvent, and compare
 * the recorded lines and the result with a table. Other tests cover data source results, error
 * tracebacks, strict globals, notification observers, unbound types and the release of handlers
 * with their objects. The last group starts processes from Lua with io.popen and os.execute and
 * reads /proc to find inherited descriptors and unreaped children, so it depends on Linux.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/event/Acceleration.h"
#include "core/event/EventCustom.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/ScriptSupport.h"
#include "core/legacy/DeprecatedNotificationCenter.h"
#include "scene/Node.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace mica {
namespace {

using Kind = ScriptHandlerMgr::HandlerType;
using test::LuaEngineTest;

/// Objects an event case may use; fresh per case, released with the pool.
struct Objects {
    // Node::create already leaves its object to the autorelease pool, so unlike the three objects
    // made with new it is not autoreleased again in the constructor.
    Node* node = Node::create();
    Touch* touch1 = new Touch();
    Touch* touch2 = new Touch();
    EventCustom* event = new EventCustom("custom");

    // Gives the reference that each new created to the current pool, so clearing the pool at the
    // end of a case is what destroys these objects. The ids 3 and 4 and the points set here are
    // the source of the numbers in the expected touch lines.
    Objects()
    {
        touch1->autorelease();
        touch2->autorelease();
        event->autorelease();
        touch1->setTouchInfo(3, 10, 20);
        touch2->setTouchInfo(4, 30, 40);
    }
};

// One row of the event table: send binds and delivers, then the recorded lines and the returned
// number are compared. A row without a bind shows what the engine does when the object has no
// handler.
struct EventCase {
    const char* name;
    /// Binds the handlers the case needs and delivers the event; the engine's result.
    std::function<int(Objects&)> send;
    // One entry for each handler call, in call order. An empty list means that no handler ran,
    // while a list holding one empty string means that a handler ran without arguments, because
    // the recorder then joins nothing into its line.
    std::vector<std::string> calls;
    // What the engine returns, which is not always what the handler returned: the "armature
    // movement" handler returns 5 and its call is recorded, yet 0 is expected. A 0 therefore does
    // not prove that no handler ran, which is why the calls are compared as well.
    int result;
};

TEST_F(LuaEngineTest, EventKindsCallTheirHandlersWithFixedArguments)
{
    // The text in returns is pasted into Lua source, so "7" builds recorder(7), a handler that
    // answers 7. The default of 1 keeps a handler's answer distinct from the 0 expected when
    // nothing is dispatched.
    auto bind = [this](Ref* object, Kind kind, const char* returns = "1") {
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler(std::string("recorder(") + returns + ")"), kind);
    };
    // The data pointer refers to locals of the row's lambda, so the engine has to finish reading
    // them before sendEvent returns.
    auto send = [this](ScriptEventType type, void* data) {
        ScriptEvent event(type, data);
        return engine->sendEvent(&event);
    };
    // Delivers by handler kind instead of by event type, with the kind's own record wrapped
    // together with the object whose handler is looked up.
    auto handle = [this](Kind kind, Ref* object, void* record) {
        NodeScriptArgs args(object, record);
        return engine->handleEvent(kind, &args);
    };
    // Layer handlers receive touch positions in GL coordinates. The expected texts go through the
    // same conversion and through Lua's own number formatting, so the rows do not fix a particular
    // view size. The inputs must stay equal to the points set in Objects.
    Director* director = Director::getInstance();
    const Vec2 gl1 = director->convertToGL(Vec2(10, 20));
    const Vec2 gl2 = director->convertToGL(Vec2(30, 40));
    const std::string x1 = luaText(gl1.x), y1 = luaText(gl1.y), x2 = luaText(gl2.x), y2 = luaText(gl2.y);

    // Rows whose numbers need explaining: the mask 0b101 runs two handlers, each of which receives
    // the whole mask as 5, and the result is the 6 of one handler, not the sum 10. The layer
    // accelerometer row expects 0.1 after narrowing to float, which Lua prints with extra digits,
    // while the acceleration listener row expects plain 0.1, so the two paths differ in precision.
    // A list of touches arrives flattened as x, y, id triples, so two touches make one table of
    // six values.
    const std::vector<EventCase> cases = {
        {"node enter", [&](Objects& o) { bind(o.node, Kind::NODE, "7"); int a = kNodeOnEnter; NodeScriptArgs r(o.node, &a); return send(kNodeEvent, &r); }, {"enter"}, 7},
        {"node cleanup", [&](Objects& o) { bind(o.node, Kind::NODE); int a = kNodeOnCleanup; NodeScriptArgs r(o.node, &a); return send(kNodeEvent, &r); }, {"cleanup"}, 1},
        {"node transition", [&](Objects& o) { bind(o.node, Kind::NODE); int a = kNodeOnExitTransitionDidStart; NodeScriptArgs r(o.node, &a); return send(kNodeEvent, &r); }, {"exitTransitionStart"}, 1},
        {"node action 5", [&](Objects& o) { bind(o.node, Kind::NODE); int a = 5; NodeScriptArgs r(o.node, &a); return send(kNodeEvent, &r); }, {}, 0},
        {"node without handler", [&](Objects& o) { int a = kNodeOnEnter; NodeScriptArgs r(o.node, &a); return send(kNodeEvent, &r); }, {}, 0},
        {"menu item", [&](Objects& o) { bind(o.node, Kind::MENU_CLICKED); o.node->setTag(12); NodeScriptArgs r(o.node, nullptr); return send(kMenuClickedEvent, &r); }, {"12 mc.Node"}, 1},
        {"call-function with target", [&](Objects& o) { Node* action = Node::create(); bind(action, Kind::CALLFUNC); NodeScriptArgs r(action, o.node); return send(kCallFuncEvent, &r); }, {"mc.Node"}, 1},
        {"call-function without target", [&](Objects& o) { bind(o.node, Kind::CALLFUNC); NodeScriptArgs r(o.node, nullptr); return send(kCallFuncEvent, &r); }, {""}, 1},
        {"timer", [&](Objects&) { ScheduleScriptArgs r(handler("recorder(3)"), 0.5f, nullptr); return send(kScheduleEvent, &r); }, {"0.5"}, 3},
        {"timer without handler", [&](Objects&) { ScheduleScriptArgs r(0, 0.5f, nullptr); return send(kScheduleEvent, &r); }, {}, 0},
        {"layer touch", [&](Objects& o) { bind(o.node, Kind::LAYER_TOUCHES); LayerTouchScriptArgs r(0, o.node, o.touch1, nullptr); return send(kTouchEvent, &r); }, {"began " + x1 + " " + y1}, 1},
        {"layer touch code 4", [&](Objects& o) { bind(o.node, Kind::LAYER_TOUCHES); LayerTouchScriptArgs r(4, o.node, o.touch1, nullptr); return send(kTouchEvent, &r); }, {}, 0},
        {"layer touches", [&](Objects& o) { bind(o.node, Kind::LAYER_TOUCHES); std::vector<Touch*> t{o.touch1, o.touch2}; LayerTouchesScriptArgs r(1, o.node, &t, nullptr); return send(kTouchesEvent, &r); },
         {"moved {" + x1 + "," + y1 + ",3," + x2 + "," + y2 + ",4}"}, 1},
        {"layer touches empty", [&](Objects& o) { bind(o.node, Kind::LAYER_TOUCHES); std::vector<Touch*> t; LayerTouchesScriptArgs r(1, o.node, &t, nullptr); return send(kTouchesEvent, &r); }, {}, 0},
        {"keypad back", [&](Objects& o) { bind(o.node, Kind::LAYER_KEYPAD); KeypadScriptArgs r(7, o.node); return send(kKeypadEvent, &r); }, {"backClicked"}, 1},
        {"keypad menu", [&](Objects& o) { bind(o.node, Kind::LAYER_KEYPAD); KeypadScriptArgs r(18, o.node); return send(kKeypadEvent, &r); }, {"menuClicked"}, 1},
        {"keypad other key", [&](Objects& o) { bind(o.node, Kind::LAYER_KEYPAD); KeypadScriptArgs r(6, o.node); return send(kKeypadEvent, &r); }, {}, 0},
        {"accelerometer", [&](Objects& o) { bind(o.node, Kind::LAYER_ACCELEROMETER); Acceleration a; a.x = 0.1; a.y = -1; a.z = 2; a.timestamp = 3; NodeScriptArgs r(o.node, &a); return send(kAccelerometerEvent, &r); },
         {luaText(0.1f) + " -1 2 3"}, 1},
        {"control mask 0b101", [&](Objects& o) { bind(o.node, Kind::CONTROL_TOUCH_DOWN, "4"); bind(o.node, static_cast<Kind>(9), "6"); int mask = 0b101; NodeScriptArgs r(o.node, &mask); return send(kControlEvent, &r); },
         {"mc.Node 5", "mc.Node 5"}, 6},
        {"named event, no class", [&](Objects& o) { CommonScriptArgs r(handler("recorder(2)"), "tick", o.node, ""); return send(kCommonEvent, &r); }, {"tick mc.Node"}, 2},
        {"named event with class", [&](Objects& o) { CommonScriptArgs r(handler("recorder(2)"), "tick", o.node, "mc.Node"); return send(kCommonEvent, &r); }, {"tick mc.Node"}, 2},
        {"named event without source", [&](Objects&) { CommonScriptArgs r(handler("recorder(2)"), "tick"); return send(kCommonEvent, &r); }, {"tick"}, 2},
        {"kind outside 0-9", [&](Objects& o) { int a = 0; NodeScriptArgs r(o.node, &a); return send(static_cast<ScriptEventType>(10), &r); }, {}, 0},

        {"scroll view", [&](Objects& o) { bind(o.node, Kind::SCROLLVIEW_SCROLL); int any = 1; return handle(Kind::SCROLLVIEW_SCROLL, o.node, &any); }, {"mc.Node"}, 1},
        {"table cell touched", [&](Objects& o) { bind(o.node, Kind::TABLECELL_TOUCHED); Node* cell = Node::create(); return handle(Kind::TABLECELL_TOUCHED, o.node, cell); }, {"mc.Node mc.Node"}, 1},
        {"assets progress", [&](Objects& o) { bind(o.node, Kind::ASSETSMANAGER_PROGRESS); int code = 42; return handle(Kind::ASSETSMANAGER_PROGRESS, o.node, &code); }, {"42"}, 1},
        {"assets success", [&](Objects& o) { bind(o.node, Kind::ASSETSMANAGER_SUCCESS); int code = 0; return handle(Kind::ASSETSMANAGER_SUCCESS, o.node, &code); }, {""}, 1},
        {"armature movement", [&](Objects& o) { bind(o.node, Kind::ARMATURE_EVENT, "5"); Node* armature = Node::create(); ArmatureMovementEventData m{armature, 1, "walk"}; ArmatureScriptArgs r{0, &m}; return handle(Kind::ARMATURE_EVENT, o.node, &r); },
         {"mc.Node 1 walk"}, 0},
        {"armature frame", [&](Objects& o) { bind(o.node, Kind::ARMATURE_EVENT); Node* bone = Node::create(); ArmatureFrameEventData f{bone, "hit", 2, 3}; ArmatureScriptArgs r{1, &f}; return handle(Kind::ARMATURE_EVENT, o.node, &r); },
         {"mc.Node hit 2 3"}, 0},
        {"armature load", [&](Objects& o) { bind(o.node, Kind::ARMATURE_EVENT); ArmatureLoadEventData l{0.5f}; ArmatureScriptArgs r{2, &l}; return handle(Kind::ARMATURE_EVENT, o.node, &r); }, {"0.5"}, 0},
        {"acceleration listener", [&](Objects& o) { bind(o.node, Kind::EVENT_ACC); Acceleration a; a.x = 0.1; a.y = 1; a.z = 2; a.timestamp = 4; AccelerationScriptArgs r{&a, o.event}; return handle(Kind::EVENT_ACC, o.node, &r); },
         {"mc.EventCustom 0.1 1 2 4"}, 1},
        {"custom listener", [&](Objects& o) { bind(o.node, Kind::EVENT_CUSTIOM); return handle(Kind::EVENT_CUSTIOM, o.node, o.event); }, {"mc.EventCustom"}, 1},
        {"key released", [&](Objects& o) { bind(o.node, Kind::EVENT_KEYBOARD_RELEASED); KeyboardScriptArgs r{27, o.event}; return handle(Kind::EVENT_KEYBOARD_RELEASED, o.node, &r); }, {"27 mc.EventCustom"}, 1},
        {"touch began", [&](Objects& o) { bind(o.node, Kind::EVENT_TOUCH_BEGAN); ListenerTouchScriptArgs r{o.touch1, o.event}; return handle(Kind::EVENT_TOUCH_BEGAN, o.node, &r); }, {"mc.Touch mc.EventCustom"}, 1},
        {"touch without event", [&](Objects& o) { bind(o.node, Kind::EVENT_TOUCH_BEGAN); ListenerTouchScriptArgs r{o.touch1, nullptr}; return handle(Kind::EVENT_TOUCH_BEGAN, o.node, &r); }, {}, 0},
        {"touches ended", [&](Objects& o) { bind(o.node, Kind::EVENT_TOUCHES_ENDED); ListenerTouchesScriptArgs r{{o.touch1, o.touch2}, o.event}; return handle(Kind::EVENT_TOUCHES_ENDED, o.node, &r); },
         {"{mc.Touch,mc.Touch} mc.EventCustom"}, 1},
        {"mouse scroll", [&](Objects& o) { bind(o.node, Kind::EVENT_MOUSE_SCROLL); MouseScriptArgs r{o.event}; return handle(Kind::EVENT_MOUSE_SCROLL, o.node, &r); }, {"mc.EventCustom"}, 1},
        {"kind 30 has no dispatch", [&](Objects& o) { bind(o.node, Kind::XMLHTTPREQUEST_READY_STATE_CHANGE); int any = 1; return handle(Kind::XMLHTTPREQUEST_READY_STATE_CHANGE, o.node, &any); }, {}, 0},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so a handler bound by an earlier row cannot answer for this
        // one.
        Objects objects;
        EXPECT_EQ(c.send(objects), c.result);
        // takeCalls also empties the Lua list, so the next row starts from no calls even when this
        // comparison fails.
        EXPECT_EQ(takeCalls(), c.calls);
        EXPECT_EQ(lua_gettop(L), 0) << "the stack is left clean";
        // Destroys the row's objects, including nodes that its lambda created, and with them their
        // handlers. The pointers in objects must not be used after this.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// Data source handlers answer with values instead of a single number, so the engine passes them to
// a reader callback while they are still on the Lua stack.
TEST_F(LuaEngineTest, TableDataSourceResultsReachTheReader)
{
    Node* view = Node::create();
    auto* mgr = ScriptHandlerMgr::getInstance();
    mgr->addObjectHandler(view, handler("function(v, i) return 44, 55 end"), Kind::TABLECELL_SIZE_FOR_INDEX);
    mgr->addObjectHandler(view, handler("function(v) return 9 end"), Kind::TABLEVIEW_NUMS_OF_CELLS);
    // The record points to this variable instead of holding the number, so it has to outlive both
    // handleEvent calls that are given args.
    int64_t index = 3;
    TableViewDataSourceArgs record{&index};
    NodeScriptArgs args(view, &record);

    std::vector<double> read;
    // The results lie on top of the stack with the first one deepest. For count 2 the loop reads
    // index -2, which is 44, and then -1, which is 55, so the values come out in the order the
    // handler returned them.
    auto reader = [&read](lua_State* state, int count) {
        for (int i = count; i >= 1; --i)
            read.push_back(lua_tonumber(state, -i));
    };
    // The 1 says that the reader got its results; the handler's own values, 44 and 55, appear only
    // in read.
    EXPECT_EQ(engine->handleEvent(Kind::TABLECELL_SIZE_FOR_INDEX, &args, 2, reader), 1);
    EXPECT_EQ(read, (std::vector<double>{44, 55}));
    read.clear();
    // Asks for one value this time, and the return is again 1 although the handler answered 9.
    EXPECT_EQ(engine->handleEvent(Kind::TABLEVIEW_NUMS_OF_CELLS, &args, 1, reader), 1);
    EXPECT_EQ(read, (std::vector<double>{9}));
    read.clear();
    EXPECT_EQ(engine->handleEvent(Kind::TABLECELL_AT_INDEX, &args, 0, reader), 0) << "no results asked";
    EXPECT_EQ(engine->handleEvent(Kind::TABLECELL_TOUCHED, &args, 1, reader), 0) << "not a data source kind";
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, HandlerErrorsReachTheTracebackAtAnyDepth)
{
    // The traceback is taken inside the error function because the failing frames still exist
    // there; after unwinding, the name "deep" could no longer be found. The "+ 0" keeps the
    // recursion from being a tail call, which would drop the callers' frames and leave a chain of
    // one frame at any depth.
    run(R"(
        caught = {}
        function __G__TRACKBACK__(message)
            caught[#caught + 1] = { message = tostring(message), traceback = debug.traceback() }
            return message
        end
        function deep(n)
            if n <= 1 then error("boom at the bottom") end
            return deep(n - 1) + 0
        end
    )");
    // Storing the result in r before returning it avoids a tail call here too, so the handler's
    // own frame stays on the stack below deep.
    const int failing = handler("function(depth) local r = deep(depth) return r end");
    // The depth travels as the timer's float argument, the only value the handler gets. With 30,
    // deep calls itself 29 more times before it raises the error. At 200 Lua shortens the middle
    // of the traceback but keeps both ends, so the checks below still find the function's name.
    for (int depth : {1, 30, 200}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(engine->executeSchedule(failing, static_cast<float>(depth)), 0);
        EXPECT_EQ(lua_gettop(L), 0);
        // Reads the newest entry and empties the list in one chunk, so each depth sees only its
        // own error. The two returned strings stay on the stack for the reads that follow.
        ASSERT_EQ(luaL_dostring(L, R"(
            local c = caught[#caught]
            caught = {}
            return c.message, c.traceback
        )"), 0);
        // Both texts are copied into std::string before the stack is reset, since Lua owns the
        // memory that lua_tostring points to and may collect it once the values are popped.
        const std::string message = lua_tostring(L, -2);
        const std::string traceback = lua_tostring(L, -1);
        lua_settop(L, 0);
        EXPECT_NE(message.find("boom at the bottom"), std::string::npos) << message;
        EXPECT_NE(traceback.find("stack traceback:"), std::string::npos);
        EXPECT_NE(traceback.find("deep"), std::string::npos) << traceback;
    }
    // The native caller went on, and the next call works.
    EXPECT_EQ(engine->executeSchedule(handler("function(dt) return dt * 2 end"), 4.0f), 8);
}

TEST_F(LuaEngineTest, ForwardsAndConfig)
{
    EXPECT_EQ(engine->getScriptType(), kScriptTypeLua);
    EXPECT_EQ(engine->executeString("return 5"), 5);
    // Source that does not compile gives 0 and the test goes on, so the caller cannot tell this
    // failure from the result alone.
    EXPECT_EQ(engine->executeString("this is not lua"), 0);
    run("function answer() return 42 end");
    EXPECT_EQ(engine->executeGlobalFunction("answer"), 42);
    EXPECT_FALSE(engine->parseConfig(ScriptEngineProtocol::ConfigType::STUDIO, "{}")) << "no __onParseConfig";
    run("function __onParseConfig(kind, text) seen = kind .. ':' .. text return 1 end");
    EXPECT_TRUE(engine->parseConfig(ScriptEngineProtocol::ConfigType::STUDIO, "{}"));
    // A boolean true comes back as 1. The compared text also fixes what the parser receives:
    // STUDIO arrives as the number 1, followed by the unchanged configuration text.
    EXPECT_EQ(engine->executeString("return seen == '1:{}'"), 1);
    EXPECT_FALSE(engine->handleAssert("x")) << "no script call in progress";
    EXPECT_EQ(lua_gettop(L), 0);

    const int id = handler("function() return 3 end");
    // The copy is a second id for the same function. Removing the first id must leave the second
    // one callable, so each id has to be released separately.
    const int copy = engine->reallocateScriptHandler(id);
    EXPECT_NE(copy, id);
    EXPECT_EQ(engine->executeSchedule(copy, 0), 3);
    engine->removeScriptHandler(id);
    EXPECT_FALSE(idNamesFunction(id));
    EXPECT_TRUE(idNamesFunction(copy));
    EXPECT_EQ(lua_gettop(L), 0);
}

// A game may make its globals strict (an __index on _G that raises for any undefined name) at any
// time: every global the engine reads, the optional ones above all, is read past it.
TEST_F(LuaEngineTest, StrictGlobalsNeverTripTheEnginesOwnReads)
{
    run("function answer() return 42 end");
    // The __index function runs only for names that are absent from _G, so "answer" is still found
    // as usual, while an ordinary read of "missing" or "__onParseConfig" would raise an error.
    run("setmetatable(_G, {__index = function(_, name) error('undefined global ' .. tostring(name), 2) end})");
    LuaStack* stack = engine->getLuaStack();
    const struct {
        const char* name;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"a configuration without its parser",
         [&] { return engine->parseConfig(ScriptEngineProtocol::ConfigType::STUDIO, "{}") ? 1 : 0; }, 0},
        {"a global function that is not defined", [&] { return engine->executeGlobalFunction("missing"); }, 0},
        {"a global function that is defined", [&] { return engine->executeGlobalFunction("answer"); }, 42},
        {"a search path added", [&] { engine->addSearchPath("/nowhere"); return 0; }, 0},
        {"a module searcher added", [&] { engine->addLuaLoader([](lua_State*) { return 0; }); return 0; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A lookup that raised inside a protected call could still end in the expected 0.
        // Comparing the error count before and after tells a quiet miss from a caught error.
        const int errorsBefore = stack->getErrorCount();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(stack->getErrorCount(), errorsBefore);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // And the parser, once defined, still gets the configuration.
    lua_pushcfunction(L, [](lua_State* state) {
        // Index 2 is the second argument, the configuration text, and stays valid as an absolute
        // index after the key is pushed. The raw write puts the pair into the globals table
        // without involving its metatable.
        lua_pushstring(state, "parsed");
        lua_pushvalue(state, 2);
        lua_rawset(state, LUA_GLOBALSINDEX);
        return 0;
    });
    // Assigning a new global works here because the metatable defines only __index, which affects
    // reads and not writes.
    lua_setglobal(L, "__onParseConfig");
    engine->parseConfig(ScriptEngineProtocol::ConfigType::STUDIO, "{\"a\": 1}");
    // The chunk uses rawget because an ordinary read of "parsed" would raise if the parser had not
    // run, hiding a plain mismatch behind an error.
    EXPECT_EQ(engine->executeString("return rawget(_G, 'parsed') == '{\"a\": 1}' and 1 or 0"), 1);
    // Restores ordinary lookups, where an undefined name reads as nil.
    run("setmetatable(_G, nil)");
}

TEST_F(LuaEngineTest, NotificationsReachTheFirstObserverOfTheirName)
{
    // The center is passed to the engine explicitly on each call, and a null center is accepted as
    // well and gives 0.
    __NotificationCenter* center = __NotificationCenter::getInstance();
    EXPECT_EQ(engine->executeNotificationEvent(center, "paused"), 0) << "no observers yet";
    center->addScriptObserver("paused", handler("function(name) return #name end"));
    center->addScriptObserver("paused", handler("function() return 99 end"));
    center->addScriptObserver("resumed", handler("function() return 7 end"));

    // The name has six letters, so 6 shows two things at once: the observer added first was
    // chosen, and it received the name as its argument. The second observer would have answered
    // 99.
    EXPECT_EQ(engine->executeNotificationEvent(center, "paused"), 6);
    EXPECT_EQ(engine->executeNotificationEvent(center, "resumed"), 7);
    EXPECT_EQ(engine->executeNotificationEvent(center, "Paused"), 0) << "names match exactly";
    EXPECT_EQ(center->getObserverHandlerByName(""), 0);
    EXPECT_EQ(engine->executeNotificationEvent(nullptr, "paused"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // The center is a singleton that the fixture does not destroy, so without this its observers
    // would still be registered when another test runs.
    __NotificationCenter::destroyInstance();
}

TEST_F(LuaEngineTest, ObjectsOfAnUnboundTypeArriveAsNil)
{
    // Handlers keep their argument positions even before a class is bound.
    const int id = handler("recorder(1)");
    // A type of its own, paired with a class name that was never declared to Lua, so the push
    // cannot find a class for it.
    struct Unbound : Ref {};
    auto* object = new Unbound();
    object->autorelease();
    // The push must still take up one stack slot, as nil. If it left nothing, the 5 would move
    // into the first argument's place and the count of 2 passed below would reach beyond the
    // pushed arguments.
    engine->getLuaStack()->pushObject(object, "mc.NotBoundYet");
    engine->getLuaStack()->pushInt(5);
    EXPECT_EQ(engine->getLuaStack()->executeFunctionByHandler(id, 2), 1);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"nil 5"});
}

TEST_F(LuaEngineTest, DestroyingAnObjectReleasesItsHandlers)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    // Both ways are needed because an object that was pushed to Lua is also known to the Lua side
    // as userdata, while one that was never pushed has only its handler entry to clean up.
    for (bool pushed : {false, true}) {
        SCOPED_TRACE(pushed ? "pushed to Lua" : "never pushed");
        auto* node = Node::create();
        // This extra reference keeps the node alive when the pool is cleared, so the later release
        // is the one that destroys it, at a known point before the checks.
        node->retain();
        const int id = handler("function() end");
        mgr->addObjectHandler(node, id, Kind::NODE);
        if (pushed) {
            engine->getLuaStack()->pushObject(node, "mc.Node");
            lua_settop(L, 0);
        }
        // Serves only as a lookup key once the node is gone; it must not be dereferenced after the
        // release.
        const Ref* address = node;
        PoolManager::getInstance()->getCurrentPool()->clear();
        node->release();
        EXPECT_FALSE(idNamesFunction(id));
        // A new object at the same address starts without handlers.
        EXPECT_EQ(mgr->getObjectHandler(const_cast<Ref*>(address), Kind::NODE), 0);
    }
}

// A process a script starts may outlive the game: it must not hold the game's sockets (a transfer's
// connection, made without close-on-exec, would stay open as long as it lives).
TEST_F(LuaEngineTest, ProcessesAScriptStartsGetNoneOfTheGamesDescriptors)
{
    int sockets[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    // F_DUPFD returns the lowest free number from 200 upwards and leaves close-on-exec off, so a
    // plain fork and exec would pass this descriptor on. The high number keeps it apart from the
    // low descriptors that the shell opens for itself.
    const int held = fcntl(sockets[0], F_DUPFD, 200);
    ASSERT_GE(held, 200);
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(held) + " ] && echo held || echo closed";
    // io.popen gives the probe's output directly. os.execute returns only a status, so that case
    // sends the output to a temporary file and reads it back.
    const struct {
        const char* road;
        std::string code;
    } cases[] = {
        {"io.popen", "local p = io.popen('" + probe + "') local out = p:read('*l') p:close() return out"},
        {"os.execute", "local name = os.tmpname() os.execute('(" + probe + ") > ' .. name)"
                       " local f = io.open(name) local out = f:read('*l') f:close() os.remove(name) return out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        EXPECT_EQ(test::evalScript(L, c.code), "closed");
        // The game's own descriptor still works.
        EXPECT_EQ(write(held, "x", 1), 1);
    }
    close(held);
    close(sockets[0]);
    close(sockets[1]);
}

// A transfer starting on a worker thread opens its socket (without close-on-exec) at any moment,
// also while a script is starting a process: that socket must not reach the process either.
TEST_F(LuaEngineTest, ProcessesAScriptStartsGetNoSocketAnotherThreadOpensMeanwhile)
{
    std::atomic<bool> stop{false};
    std::thread worker([&stop] {
        // Holds up to 16 sockets after each round: the seventeenth makes the oldest close. Once it
        // has filled up, there are open sockets at any moment a process starts, and new ones keep
        // appearing during the start.
        std::deque<int> open;
        while (!stop) {
            open.push_back(socket(AF_INET, SOCK_STREAM, 0));
            if (open.size() > 16) {
                close(open.front());
                open.pop_front();
            }
        }
        for (int fd : open)
            close(fd);
    });
    // Each of the 60 rounds starts two processes, giving 120 chances to hit the moment between
    // opening a socket and starting a command. ls lists its own descriptors, and an inherited
    // socket shows up as a link to "socket:[...]". The names of the calls that leaked are
    // collected, so a failure tells which one it was.
    const std::string held = test::evalScript(L, R"(
        local held = {}
        for i = 1, 60 do
            local p = io.popen('ls -l /proc/self/fd')
            local out = p:read('*a')
            p:close()
            if out:find('socket:') then held[#held + 1] = 'io.popen' end
            local name = os.tmpname()
            os.execute('ls -l /proc/self/fd > ' .. name)
            local f = io.open(name)
            out = f:read('*a')
            f:close()
            os.remove(name)
            if out:find('socket:') then held[#held + 1] = 'os.execute' end
        end
        return table.concat(held, ' ')
    )");
    // The flag must be set before the join, or the worker would loop forever. The join itself must
    // happen before the thread object leaves scope, because destroying a joinable std::thread
    // terminates the program.
    stop = true;
    worker.join();
    EXPECT_EQ(held, "");
}

// The started process is still Lua's: results, files and errors as the standard library gives them.
TEST_F(LuaEngineTest, ProcessesAScriptStartsAnswerAsLuasOwn)
{
    // os.execute returns the raw wait status, where the exit code sits in the second byte: 3 * 256
    // = 768 and 127 * 256 = 32512. A bad mode gives nil, a message that starts with the command,
    // and error number 22, which is EINVAL.
    const test::ScriptCase cases[] = {
        {"exit status", "return os.execute('exit 3')", "768"},
        {"success", "return os.execute('true')", "0"},
        {"no shell to start gives 127", "return os.execute('exec /nonexistent/program 2>/dev/null')", "32512"},
        {"whether there is a shell", "return os.execute() ~= 0", "true"},
        {"a command that starts with a dash is no option", "return os.execute('-x 2>/dev/null') ~= 0", "true"},
        {"lines read", "local p = io.popen('echo a; echo b') local t = {} for l in p:lines() do t[#t + 1] = l end"
                       " p:close() return table.concat(t, ',')", "a,b"},
        {"written", "local name = os.tmpname() local p = io.popen('cat > ' .. name, 'w') p:write('hi') p:close()"
                    " local f = io.open(name) local s = f:read('*a') f:close() os.remove(name) return s", "hi"},
        {"close waits and answers true", "local p = io.popen('exit 5') return p:close()", "true"},
        {"a file of the io library", "local p = io.popen('true') local t = io.type(p) io.close(p)"
                                     " return t .. ' ' .. io.type(p)", "file closed file"},
        {"a mode neither r nor w", "local f, message, code = io.popen('true', 'x') return tostring(f) .. ' ' .. message"
                                   " .. ' ' .. code", "nil true: Invalid argument 22"},
        {"both r and w", "return select(2, io.popen('true', 'rw'))", "true: Invalid argument"},
        {"a file left open is closed when collected",
         "io.popen('true') collectgarbage() collectgarbage() return 'ok'", "ok"},
        {"a command that is no string", "return pcall(io.popen, {})", "false"},
    };
    test::expectScriptCases(L, cases, std::size(cases));
}

/// Children of this process that ended and were not reaped.
int zombieChildren()
{
    int count = 0;
    DIR* proc = opendir("/proc");
    // Without /proc nothing can be counted, and the answer is 0 as if there were no zombies.
    if (!proc)
        return 0;
    while (const dirent* entry = readdir(proc)) {
        const std::string stat = std::string("/proc/") + entry->d_name + "/stat";
        // Only numeric entries are processes. One may end between being listed and being opened,
        // so a failed open just skips it.
        FILE* f = entry->d_name[0] >= '0' && entry->d_name[0] <= '9' ? std::fopen(stat.c_str(), "r") : nullptr;
        if (!f)
            continue;
        char state = 0;
        int parent = 0;
        // The name in parentheses may hold blanks; what follows its last ')' is fixed.
        char line[512] = {};
        // One byte less than the buffer is read, so the zeroed last byte ends the string for
        // strrchr.
        const size_t read = std::fread(line, 1, sizeof line - 1, f);
        std::fclose(f);
        const char* end = std::strrchr(line, ')');
        // For a line such as "812 (my sh) Z 77 ...", the text after the last parenthesis gives
        // state Z and parent 77. Both fields must be parsed, and the parent must be this process,
        // or zombies of unrelated programs would be counted.
        if (read > 0 && end && std::sscanf(end + 1, " %c %d", &state, &parent) == 2 && parent == getpid()
            && state == 'Z')
            ++count;
    }
    closedir(proc);
    return count;
}

// Commands and files a script hands over as it likes: each answers as Lua's own, and no child is
// left behind (a zombie) once its file is closed or collected.
TEST_F(LuaEngineTest, ProcessesAScriptStartsSurviveHostileUse)
{
    // 300000 characters exceed what Linux accepts as one argument, so starting the shell fails:
    // io.popen reports error 7, E2BIG, and os.execute gives 127 * 256 = 32512. The zero byte ends
    // the command as a C string, so only "exit 3" runs, giving 768. Death by a signal puts its
    // number in the low bits unshifted, hence 9. The numbers 1 to 200 add up to 200 * 201 / 2 =
    // 20100.
    const test::ScriptCase cases[] = {
        {"a mode with a plus", "return select(2, io.popen('true', 'r+'))", "true: Invalid argument"},
        {"an empty mode", "return select(2, io.popen('true', ''))", "true: Invalid argument"},
        {"a command past the argument limit (popen)",
         "local f, message, code = io.popen(string.rep('x', 300000)) return tostring(f) .. ' ' .. code", "nil 7"},
        {"a command past the argument limit (execute)", "return os.execute(string.rep(':', 300000))", "32512"},
        {"a command cut at a zero byte", "return os.execute('exit 3\\0; exit 4')", "768"},
        {"killed by a signal", "return os.execute('kill -9 $$')", "9"},
        {"a reader closed early while the command still writes",
         "local p = io.popen('yes') local l = p:read('*l') return l .. ' ' .. tostring(p:close())", "y true"},
        {"a writer closed while the command still reads",
         "local p = io.popen('cat > /dev/null', 'w') p:write(string.rep('x', 200000)) return p:close()", "true"},
        {"files left open, collected while their commands run",
         "for i = 1, 50 do io.popen('cat', 'w') io.popen('yes') end collectgarbage() collectgarbage() return 'ok'",
         "ok"},
        {"a closed file refuses reading", "local p = io.popen('echo a') p:close() return (pcall(p.read, p))",
         "false"},
        {"many files open at once",
         "local t = {} for i = 1, 200 do t[i] = io.popen('echo ' .. i) end local sum = 0"
         " for i = 1, 200 do sum = sum + t[i]:read('*n') t[i]:close() end return sum",
         "20100"},
    };
    test::expectScriptCases(L, cases, std::size(cases));

    // Every child is reaped, those of collected files once they end and something else starts.
    for (int i = 0; i < 500 && zombieChildren() > 0; ++i)
        test::evalScript(L, "os.execute('sleep 0.01')");
    // The loop above stops after 500 attempts, so a child that is never reaped fails here instead
    // of hanging the test. The count covers all children of the test process, whichever test
    // started them.
    EXPECT_EQ(zombieChildren(), 0);
}

// A file the script forgot is collected at any frame, and at the game's end: collection must not
// wait for a command that is still running (a "tail -f" would hold the frame, or the quit, for as
// long as it lives). The command is reaped once it ends, without a wait either.
TEST_F(LuaEngineTest, ProcessesOfCollectedFilesAreNotWaitedFor)
{
    // A zombie still has its /proc entry, so the entry disappears only when the process has been
    // reaped. False therefore means more than "no longer running".
    const auto exists = [](pid_t pid) { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; };
    // The exec replaces the shell but keeps its process id, so the printed id is that of the sleep
    // itself. Setting p to nil drops the last reference and lets the collector finalize the file.
    const std::string pid = test::evalScript(L, R"(
        local p = io.popen('echo $$; exec sleep 30')
        local pid = p:read('*l')
        p = nil
        collectgarbage()
        collectgarbage()
        return pid
    )");
    const pid_t child = static_cast<pid_t>(std::atoi(pid.c_str()));
    // atoi gives 0 for text without a number, and kill with 0 would signal the test's whole
    // process group, so the test must stop here.
    ASSERT_GT(child, 0) << pid;
    // Signal 0 delivers nothing and only checks that the process exists. Had the collection waited
    // out the 30 seconds and reaped the command, this call would fail.
    EXPECT_EQ(kill(child, 0), 0) << "the collection did not wait for the command to end";
    // Ends the command now, so the test does not have to wait out the rest of the 30 seconds.
    kill(child, SIGKILL);
    // Reaped by a later start once it has ended: no zombie is left.
    for (int i = 0; i < 500 && exists(child); ++i)
        test::evalScript(L, "os.execute('sleep 0.01')");
    EXPECT_FALSE(exists(child));

    // An explicit close still waits, as Lua's does: the command has ended and is reaped when it answers.
    const std::string waited = test::evalScript(L, "local p = io.popen('echo $$; exec sleep 0.2')"
                                                   " local pid = p:read('*l') p:close() return pid");
    const pid_t closed = static_cast<pid_t>(std::atoi(waited.c_str()));
    ASSERT_GT(closed, 0) << waited;
    // There is no retry loop this time: the entry must be gone as soon as the script returns,
    // which shows that p:close() itself waited for the command and reaped it.
    EXPECT_FALSE(exists(closed));
}

} // namespace
} // namespace mica
