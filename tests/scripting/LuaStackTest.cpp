// The Lua stack: state set-up, printing, protected calls, handler calls, reloads, assertions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "core/base/Log.h"
#include "core/frame/ProcessExit.h"
#include "core/legacy/DeprecatedArray.h"
#include "core/legacy/DeprecatedString.h"
#include "scene/Node.h"
#include "support/LogCapture.h"

namespace mica::test {
namespace {

using testing::HasSubstr;

class LuaStackTest : public LuaTest {
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        m_sink = addLogSink([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override
    {
        removeLogSink(m_sink);
        LuaTest::TearDown();
    }

    /// Installs a "__G__TRACKBACK__" that records the message in the global "lastError".
    void recordErrors() { ASSERT_EQ(run("__G__TRACKBACK__ = function(msg) lastError = msg end"), ""); }

    std::vector<std::string> logged;

private:
    int m_sink = 0;
};

TEST_F(LuaStackTest, PrintIsSilentAndReleasePrintLogs)
{
    ASSERT_EQ(run("print('a', nil, true)"), "");
    EXPECT_TRUE(logged.empty());
    ASSERT_EQ(run("release_print('a', nil, true)"), "");
    ASSERT_EQ(run("release_print()"), "");
    ASSERT_EQ(run("release_print(1.5, {}, print, newproxy(), coroutine.create(function() end), test.Node.create())"), "");
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0], "[LUA-print] a\tnil\ttrue\n");
    EXPECT_EQ(logged[1], "[LUA-print] \n");
    EXPECT_EQ(logged[2], "[LUA-print] 1.5\ttable\tfunction\tuserdata\tthread\tuserdata\n");
}

TEST_F(LuaStackTest, StateHasNoDynamicLoadingOfCModules)
{
    const ScriptCase cases[] = {
        {"no loadlib", "return package.loadlib", "nil"},
        {"preload, engine loader, Lua file searcher", "return #package.loaders", "3"},
        {"no C path", "return package.cpath", ""},
        {"path holds only absolute folders, never the working folder",
         "for e in package.path:gmatch('[^;]+') do if e:sub(1, 1) ~= '/' then return e end end return 'ok'", "ok"},
        {"standard libraries", "return type(string.format) .. type(os.time) .. type(debug.traceback)",
         "functionfunctionfunction"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LuaStackTest, SearchPathIgnoresTheEnvironment)
{
    setenv("LUA_PATH", "/tmp/elsewhere/?.lua", 1);
    LuaStack* other = LuaStack::create();
    unsetenv("LUA_PATH");
    ASSERT_NE(other, nullptr);
    lua_State* state = other->getLuaState();
    lua_getglobal(state, "package");
    lua_getfield(state, -1, "path");
    EXPECT_EQ(std::string(lua_tostring(state, -1)).find("elsewhere"), std::string::npos);
    lua_settop(state, 0);
}

TEST_F(LuaStackTest, AddSearchPathAppendsAnEntry)
{
    const std::string before = eval("return package.path");
    stack->addSearchPath("scripts/lib");
    EXPECT_EQ(eval("return package.path"), before + ";scripts/lib/?.lua");
}

TEST_F(LuaStackTest, ResultConversion)
{
    struct Case {
        const char* name;
        const char* code;
        int expected;
    };
    const Case cases[] = {
        {"numeric string", "return '12'", 12},
        {"positive fraction truncates", "return 2.9", 2},
        {"negative fraction truncates toward zero", "return -2.9", -2},
        {"table", "return {}", 0},
        {"true", "return true", 1},
        {"false", "return false", 0},
        {"nothing", "local x = 1", 0},
        {"too large saturates", "return 1e12", INT_MAX},
        {"too small saturates", "return -1e12", INT_MIN},
        {"not a number", "return 0/0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stack->executeString(c.code), c.expected) << c.name;
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
    }
}

TEST_F(LuaStackTest, ErrorsEndAtTheProtectedCall)
{
    EXPECT_EQ(stack->executeString("error('boom')"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(stack->executeString("this is not lua"), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    recordErrors();
    EXPECT_EQ(stack->executeString("error('boom')"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("boom"));
    EXPECT_EQ(stack->executeString("return 3"), 3);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, GlobalFunctions)
{
    ASSERT_EQ(run("answer = function() return 42 end; config = {}"), "");
    EXPECT_EQ(stack->executeGlobalFunction("answer"), 42);
    lua_pushnumber(L, 1);
    EXPECT_EQ(stack->executeGlobalFunction("config"), 0);
    EXPECT_EQ(stack->executeGlobalFunction("missing"), 0);
    EXPECT_EQ(stack->executeGlobalFunction(nullptr), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
}

TEST_F(LuaStackTest, HandlerCalls)
{
    ASSERT_EQ(run("sum = function(a, b) return a + b end"), "");
    lua_getglobal(L, "sum");
    const int handler = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);

    stack->pushInt(2);
    stack->pushInt(3);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 2), 5);
    EXPECT_EQ(lua_gettop(L), 0);

    // An unknown id drops the arguments too.
    stack->pushInt(2);
    EXPECT_EQ(stack->executeFunctionByHandler(987654, 1), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    // A failing handler returns 0 and leaves nothing.
    stack->pushString("x");
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 2), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    // Without arguments, whatever lies below stays out of the call.
    ASSERT_EQ(run("answer = function(...) return 40 + select('#', ...) end"), "");
    lua_getglobal(L, "answer");
    const int answer = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(answer, 0), 40);
    stack->pushInt(9);
    stack->pushString("below");
    EXPECT_EQ(stack->executeFunctionByHandler(answer, 0), 40);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(stack->executeFunctionByHandler(answer, -1), 0);

    // More arguments announced than the stack holds: nothing is called.
    ASSERT_EQ(run("calls = 0 count = function() calls = calls + 1 return 1 end"), "");
    lua_getglobal(L, "count");
    const int counter = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(counter, 3), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("return calls"), "0");

    // With the scripts' message handler below them, the arguments still arrive in order.
    recordErrors();
    ASSERT_EQ(run("difference = function(a, b) return a - b end"), "");
    lua_getglobal(L, "difference");
    const int difference = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    stack->pushInt(7);
    stack->pushInt(3);
    EXPECT_EQ(stack->executeFunctionByHandler(difference, 2), 4);
    stack->pushString("x");
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 2), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("arithmetic"));
}

// os.exit asks the host to end the game with the code and unwinds the script at once: on every
// call path no handler hears of it, nothing is logged or counted as an error, and the script does
// not run past the call. The first request's code stays.
TEST_F(LuaStackTest, OsExitAsksForTheEndAndUnwindsTheScript)
{
    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = tostring(m) end "
                  "leave = function(code) reached = 'before'; os.exit(code); reached = 'after' end "
                  "leaveQuietly = function() reached = 'before'; os.exit(); reached = 'after' end"),
              "");
    lua_getglobal(L, "leave");
    const int leave = lbindfix_ref_function(L, 1, 0);
    lua_getglobal(L, "leaveQuietly");
    const int leaveQuietly = lbindfix_ref_function(L, 2, 0);
    lua_settop(L, 0);

    struct Path {
        const char* name;
        int code;
        std::function<int()> call;
    };
    const Path paths[] = {
        {"executeString", 3, [&] { return stack->executeString("leave(3)"); }},
        {"executeFunctionByHandler", 4,
         [&] {
             stack->pushInt(4);
             return stack->executeFunctionByHandler(leave, 1);
         }},
        {"executeFunctionByHandler, no code", 0, [&] { return stack->executeFunctionByHandler(leaveQuietly, 0); }},
        {"executeFunction with a reader", 5,
         [&] {
             stack->pushInt(5);
             return stack->executeFunction(leave, 1, 1, [](lua_State*, int) {});
         }},
        {"inside a coroutine's wrap", 6,
         [&] { return stack->executeString("coroutine.wrap(function() leave(6) end)()"); }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        clearExitRequest();
        ASSERT_EQ(run("lastError = nil reached = nil"), "");
        logged.clear();
        const int errorsBefore = stack->getErrorCount();
        path.call();
        EXPECT_TRUE(isExitRequested());
        EXPECT_EQ(requestedExitCode(), path.code);
        EXPECT_EQ(eval("return reached"), "before");
        EXPECT_EQ(eval("return lastError"), "nil");
        EXPECT_EQ(stack->getErrorCount(), errorsBefore);
        EXPECT_TRUE(logged.empty()) << logged.front();
        EXPECT_EQ(lua_gettop(L), 0);
    }

    // Codes no int holds: NaN fails, the rest saturates.
    const struct {
        const char* code;
        int expected;
    } codes[] = {{"0/0", EXIT_FAILURE}, {"1e300", INT_MAX}, {"-1/0", INT_MIN}, {"2.7", 2}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        clearExitRequest();
        stack->executeString((std::string("leave(") + c.code + ")").c_str());
        EXPECT_EQ(requestedExitCode(), c.expected);
    }

    // A second request does not replace the first one's code.
    clearExitRequest();
    stack->executeString("leave(9)");
    stack->executeString("leave(2)");
    EXPECT_EQ(requestedExitCode(), 9);
    clearExitRequest();
}

/// What the engine does while a script waits on it (dispatchEvent, a key listener): calls each
/// function given as a callback through its handler, in turn.
int engineCallsBack(lua_State* L)
{
    LuaStack* stack = LuaStack::fromState(L);
    std::vector<int> handlers;
    for (int i = 1; i <= lua_gettop(L); ++i)
        handlers.push_back(lbindfix_ref_function(L, i, 0));
    for (const int handler : handlers)
        stack->executeFunctionByHandler(handler, 0);
    for (const int handler : handlers)
        stack->removeScriptHandler(handler);
    return 0;
}

// os.exit ends the script that asked, wherever it is: nothing of it runs past the call, not the
// code after an engine call whose callback asked, nor after a pcall, an xpcall or a coroutine
// around it, and no handler hears of it. Once unwound, the next call runs as usual.
TEST_F(LuaStackTest, OsExitStopsTheScriptThroughCallbacksProtectedCallsAndCoroutines)
{
    lua_register(L, "engineCallsBack", engineCallsBack);
    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = tostring(m) end"), "");
    const ScriptCase cases[] = {
        {"in a callback the script waits on", "engineCallsBack(function() os.exit(4) end)", "4"},
        {"the engine's next callbacks are not run",
         "engineCallsBack(function() os.exit(4) end, function() reached = 'next callback' end)", "4"},
        {"in a pcall", "pcall(os.exit, 5)", "5"},
        {"in a pcall in a callback", "engineCallsBack(function() pcall(os.exit, 5) reached = 'inside' end)", "5"},
        {"in an xpcall", "xpcall(function() os.exit(6) end, function(e) handled = type(e) end)", "6"},
        {"a callback in an xpcall", "xpcall(function() engineCallsBack(function() os.exit(6) end) end, "
                                    "function(e) handled = type(e) end)", "6"},
        {"a resumed coroutine", "coroutine.resume(coroutine.create(function() os.exit(7) end))", "7"},
        {"a callback in a coroutine",
         "coroutine.wrap(function() engineCallsBack(function() os.exit(8) end) reached = 'coroutine' end)()", "8"},
        {"a callback in a coroutine in a coroutine",
         "coroutine.resume(coroutine.create(function() coroutine.wrap(function() "
         "engineCallsBack(function() os.exit(9) end) reached = 'inner' end)() reached = 'outer' end))", "9"},
        {"the code -1", "engineCallsBack(function() os.exit(-1) end)", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearExitRequest();
        ASSERT_EQ(run("lastError = nil reached = nil handled = nil"), "");
        logged.clear();
        const int errorsBefore = stack->getErrorCount();
        stack->executeString((std::string(c.code) + " reached = 'after'").c_str());
        EXPECT_TRUE(isExitRequested());
        EXPECT_EQ(std::to_string(requestedExitCode()), c.expected);
        EXPECT_EQ(eval("return reached"), "nil");
        EXPECT_EQ(eval("return handled"), "nil");
        EXPECT_EQ(eval("return lastError"), "nil");
        EXPECT_EQ(stack->getErrorCount(), errorsBefore);
        EXPECT_TRUE(logged.empty()) << logged.front();
        EXPECT_EQ(lua_gettop(L), 0);
        // The unwinding is over: the next calls run, callbacks included.
        stack->executeString("engineCallsBack(function() reached = 'again' end) reached = reached .. ' and on'");
        EXPECT_EQ(eval("return reached"), "again and on");
    }
    clearExitRequest();
}

// pcall, xpcall, coroutine.resume and coroutine.wrap keep Lua's own behaviour for everything else.
TEST_F(LuaStackTest, ProtectedCallsAndCoroutinesBehaveAsLuasOwn)
{
    const ScriptCase cases[] = {
        {"pcall's results", "return select('#', pcall(function() return 1, 2, 3 end))", "4"},
        {"pcall's error", "local ok, e = pcall(error, 'boom', 0) return tostring(ok) .. ' ' .. e", "false boom"},
        {"pcall without a function", "local ok, e = pcall() return tostring(ok)", "error: test:1: bad argument #1 to 'pcall' (value expected)"},
        {"xpcall's handler", "local ok, e = xpcall(function() error('x', 0) end, function(m) return 'h:' .. m end) "
                             "return tostring(ok) .. ' ' .. e", "false h:x"},
        {"xpcall's results", "return select('#', xpcall(function() return 1, 2 end, print))", "3"},
        {"xpcall with a handler that fails", "return (select(2, xpcall(error, function() error('again') end)))",
         "error in error handling"},
        {"a handler's error value other than text", "return type(select(2, xpcall(function() error({}) end, "
                                                    "function(e) return e end)))", "table"},
        {"resume's values", "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
                            "local _, x = coroutine.resume(co, 1) local _, y = coroutine.resume(co, 5) return x .. ' ' .. y",
         "2 10"},
        {"resume of a dead coroutine", "local co = coroutine.create(function() end) coroutine.resume(co) "
                                       "return select(2, coroutine.resume(co))", "cannot resume dead coroutine"},
        {"resume of no coroutine", "return (pcall(coroutine.resume, 1))", "false"},
        {"wrap's values", "local f = coroutine.wrap(function(a) coroutine.yield(a, a) return 'done' end) "
                          "local x, y = f(3) return x .. y .. f()", "33done"},
        {"wrap's error with the caller's position",
         "local f = coroutine.wrap(function() error('inner', 0) end) local ok, e = pcall(f) return e", "inner"},
        {"wrap of no function", "return (pcall(coroutine.wrap, 1))", "false"},
        {"a status inside", "local co co = coroutine.create(function() return coroutine.status(co) end) "
                            "return select(2, coroutine.resume(co))", "running"},
    };
    runCases(cases, std::size(cases));
}

// Every call path reports an error through the scripts' "__G__TRACKBACK__" as it is defined then:
// a handler defined, replaced or removed between calls is the one that hears of the next error,
// and an error nobody handles is logged once.
TEST_F(LuaStackTest, ScriptTracebackHearsOfErrorsOnEveryPath)
{
    ASSERT_EQ(run("fail = function(a, b) error('boom ' .. tostring(a) .. tostring(b)) end "
                  "failOnItsOwn = function() fail(1, 2) end"),
              "");
    lua_getglobal(L, "fail");
    const int fail = lbindfix_ref_function(L, 1, 0);
    lua_getglobal(L, "failOnItsOwn");
    const int failOnItsOwn = lbindfix_ref_function(L, 2, 0);
    lua_settop(L, 0);

    struct Path {
        const char* name;
        std::function<int()> call;
    };
    const Path paths[] = {
        {"executeString", [&] { return stack->executeString("fail(1, 2)"); }},
        {"executeFunctionByHandler",
         [&] {
             stack->pushInt(1);
             stack->pushInt(2);
             return stack->executeFunctionByHandler(fail, 2);
         }},
        {"executeFunctionByHandler without arguments", [&] { return stack->executeFunctionByHandler(failOnItsOwn, 0); }},
        {"callHandlerWithNumbers", [&] { return stack->callHandlerWithNumbers(fail, {1, 2}); }},
        {"callHandler", [&] {
             return stack->callHandler(fail, [](LuaStack& s) {
                 s.pushInt(1);
                 s.pushString("2");
             });
         }},
        {"executeFunction with a reader",
         [&] {
             stack->pushInt(1);
             stack->pushInt(2);
             return stack->executeFunction(fail, 2, 1, [](lua_State*, int) {});
         }},
        {"executeFunctionReturnArray",
         [&] {
             __Array* array = __Array::create();
             stack->pushInt(1);
             stack->pushInt(2);
             return stack->executeFunctionReturnArray(fail, 2, 1, *array);
         }},
    };
    struct Handler {
        const char* name;
        const char* install;
        const char* seen; // how "lastError" starts afterwards
        bool logged;
    };
    const Handler handlers[] = {
        {"none", "__G__TRACKBACK__ = nil", "nil", true},
        {"not a function", "__G__TRACKBACK__ = {}", "nil", true},
        {"defined after start-up", "__G__TRACKBACK__ = function(m) lastError = 'first: ' .. m end", "first: ", false},
        {"replaced", "__G__TRACKBACK__ = function(m) lastError = 'second: ' .. m end", "second: ", false},
        // A handler that fails leaves the error it was told of logged, with where it was raised.
        {"raising itself", "__G__TRACKBACK__ = function(m) lastError = 'raised' error('again') end", "raised", true},
        {"recursing past the stack",
         "__G__TRACKBACK__ = function(m) lastError = 'recursed' local function r() return 1 + r() end r() end",
         "recursed", true},
        {"yielding", "__G__TRACKBACK__ = function(m) lastError = 'yielded' coroutine.yield() end", "yielded", true},
    };
    for (const auto& handler : handlers) {
        ASSERT_EQ(run(handler.install), "") << handler.name;
        for (const auto& path : paths) {
            const std::string what = std::string(handler.name) + " / " + path.name;
            ASSERT_EQ(run("lastError = nil"), "");
            logged.clear();
            const int errorsBefore = stack->getErrorCount();
            EXPECT_EQ(path.call(), 0) << what;
            EXPECT_EQ(stack->getErrorCount(), errorsBefore + 1) << what << ": every failed call is counted";
            EXPECT_EQ(lua_gettop(L), 0) << what;
            const std::string seen = eval("return lastError");
            EXPECT_EQ(seen.rfind(handler.seen, 0), 0u) << what << ": " << seen;
            if (seen.find(':') != std::string::npos) {
                EXPECT_THAT(seen, HasSubstr("boom 12")) << what;
            }
            ASSERT_EQ(logged.size(), handler.logged ? 1u : 0u) << what;
            if (handler.logged) {
                EXPECT_THAT(logged[0], HasSubstr("boom 12")) << what;
                if (std::string(handler.seen) != "nil") {
                    EXPECT_THAT(logged[0], HasSubstr("stack traceback:")) << what;
                    EXPECT_THAT(logged[0], HasSubstr("\n\ttest:1: in ")) << what;
                }
            }
        }
    }

    // After all that, calls that succeed still pass their arguments in order.
    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = m end lastError = nil "
                  "concat = function(a, b, c) return tonumber(a .. b .. c) end"),
              "");
    lua_getglobal(L, "concat");
    const int concat = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    stack->pushInt(1);
    stack->pushInt(2);
    stack->pushInt(3);
    const int errors = stack->getErrorCount();
    EXPECT_EQ(stack->executeFunctionByHandler(concat, 3), 123);
    EXPECT_EQ(stack->callHandlerWithNumbers(concat, {4, 5, 6}), 456);
    // Below what the caller had on the stack, which stays.
    lua_pushinteger(L, 9);
    EXPECT_EQ(stack->callHandlerWithNumbers(concat, {7, 8, 9}), 789);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(stack->getErrorCount(), errors);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("return lastError"), "nil");
}

// Strict globals raise from __index for every name never defined, "__G__TRACKBACK__" among them:
// the handler is read past them, so every error is still logged (or heard by a handler defined
// later, or logged with its traceback when that handler reads an undefined name itself).
TEST_F(LuaStackTest, StrictGlobalsLoseNoError)
{
    ASSERT_EQ(run("fail = function() error('boom strict') end "
                  "setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k, 2) end, "
                  "                  __newindex = function(t, k, v) rawset(t, k, v) end})"),
              "");
    lua_getglobal(L, "fail");
    const int fail = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    struct Case {
        const char* name;
        const char* install;
        const char* logged; // "" when nothing is logged
    };
    const Case cases[] = {
        {"no handler", "", "boom strict"},
        {"handler reading an undefined global", "rawset(_G, '__G__TRACKBACK__', function(m) return noSuchName end)",
         "undefined global noSuchName"},
        {"handler that works", "rawset(_G, '__G__TRACKBACK__', function(m) rawset(_G, 'seen', m) end)", ""},
    };
    const std::function<int()> paths[] = {
        [&] { return stack->executeFunctionByHandler(fail, 0); },
        [&] { return stack->callHandlerWithNumbers(fail, {0.5}); },
        [&] { return stack->executeString("fail()"); },
        [&] { return stack->callHandler(fail, [](LuaStack& s) { s.pushInt(1); }); },
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(c.install), "") << c.name;
        for (std::size_t i = 0; i < std::size(paths); ++i) {
            logged.clear();
            const int errors = stack->getErrorCount();
            EXPECT_EQ(paths[i](), 0) << c.name << " / path " << i;
            EXPECT_EQ(stack->getErrorCount(), errors + 1) << c.name << " / path " << i;
            EXPECT_EQ(lua_gettop(L), 0);
            if (*c.logged == 0) {
                EXPECT_TRUE(logged.empty()) << c.name << " / path " << i;
                EXPECT_THAT(eval("return rawget(_G, 'seen')"), HasSubstr("boom strict"));
                continue;
            }
            ASSERT_EQ(logged.size(), 1u) << c.name << " / path " << i;
            EXPECT_THAT(logged[0], HasSubstr("boom strict")) << c.name << " / path " << i;
            EXPECT_THAT(logged[0], HasSubstr(c.logged)) << c.name << " / path " << i;
        }
    }
}

// A script callback that installs a handler while it runs and then fails is reported to the new
// one (the handler is read when the error happens); a script run by executeString keeps the one
// it started with, which the start-up report relies on.
TEST_F(LuaStackTest, HandlerInstalledDuringTheCall)
{
    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = 'old: ' .. m end "
                  "switch = function() __G__TRACKBACK__ = function(m) lastError = 'new: ' .. m end error('x') end"),
              "");
    lua_getglobal(L, "switch");
    const int handler = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("new: "));

    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = 'old: ' .. m end"), "");
    EXPECT_EQ(stack->executeString("switch()"), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("old: "));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, HandlersRegisterFromRelativeIndices)
{
    ASSERT_EQ(run("one = function() return 1 end; two = function() return 2 end"), "");
    lua_getglobal(L, "one");
    lua_getglobal(L, "two");
    lua_pushinteger(L, 5);
    const int two = lbindfix_ref_function(L, -2, 0);
    const int one = lbindfix_ref_function(L, -3, 0);
    EXPECT_EQ(lbindfix_ref_function(L, -1, 0), 0) << "a number is not a function";
    EXPECT_EQ(lua_gettop(L), 3) << "the stack is left as it was";
    lua_settop(L, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(one, 0), 1);
    EXPECT_EQ(stack->executeFunctionByHandler(two, 0), 2);
}

// Called handlers are kept one lookup away in a small cache keyed by id: ids that share a place,
// removals and re-registrations must never call the wrong function or keep a removed one alive.
TEST_F(LuaStackTest, HandlerCallsStayRightThroughTheCache)
{
    constexpr int kCount = 3 * lbindfix_FunctionCache::kSlots + 5;
    ASSERT_EQ(run("make = function(i) return function() return i end end"), "");
    std::vector<int> ids;
    for (int i = 1; i <= kCount; ++i) {
        ASSERT_EQ(run("f = make(" + std::to_string(i) + ")"), "");
        lua_getglobal(L, "f");
        ids.push_back(lbindfix_ref_function(L, 1, 0));
        lua_settop(L, 0);
    }
    auto callAll = [&](auto removed) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < kCount; ++i) {
                // Forwards, then backwards: ids one cache size apart alternate in a slot.
                const int k = pass == 0 ? i : kCount - 1 - i;
                EXPECT_EQ(stack->executeFunctionByHandler(ids[k], 0), removed(k) ? 0 : k + 1) << "handler " << k;
                EXPECT_EQ(lua_gettop(L), 0);
            }
        }
    };
    callAll([](int) { return false; });
    // Remove every third: some are in the cache, some were pushed out of it by a neighbour.
    for (int k = 0; k < kCount; k += 3)
        stack->removeScriptHandler(ids[k]);
    callAll([](int k) { return k % 3 == 0; });
    for (int k = 0; k < kCount; k += 3) {
        lbindfix_get_function_by_refid(L, ids[k]);
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_settop(L, 0);
    }

    // A removed handler that was just called is not kept alive by the cache.
    ASSERT_EQ(run("seen = setmetatable({}, {__mode = 'k'}) g = function() return 9 end seen[g] = true"), "");
    lua_getglobal(L, "g");
    const int handler = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 9);
    stack->pushInt(1);
    EXPECT_TRUE(stack->executeFunction(handler, 1, 1, nullptr));
    lua_settop(L, 0);
    stack->removeScriptHandler(handler);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 0);
    EXPECT_EQ(eval("g = nil collectgarbage() collectgarbage() return next(seen) == nil"), "true");
}

// A finalizer that runs as a state closes reaches no bound method, even on an object that is
// still alive and a box not yet collected; the states still open call them as before, and so
// does the next one.
TEST_F(LuaStackTest, BoundMethodsRefuseFinalizersAtTheClose)
{
    static std::vector<std::string> heard;
    heard.clear();
    Node* node = Node::create();
    node->retain();
    node->setTag(5);
    LuaStack* closing = LuaStack::create();
    ASSERT_NE(closing, nullptr);
    closing->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    lua_State* C = closing->getLuaState();
    lua_register(C, "hear", [](lua_State* L) {
        heard.emplace_back(luaL_checkstring(L, 1));
        return 0;
    });
    closing->pushObject(node, "mc.Node");
    lua_setglobal(C, "node");
    // Made after the box: finalized before it.
    ASSERT_EQ(luaL_dostring(C, R"(
        assert(node:getTag() == 5)
        local proxy = newproxy(true)
        getmetatable(proxy).__gc = function()
            for _, call in ipairs({function() return node:getTag() end, function() node:setTag(7) end}) do
                local ok, err = pcall(call)
                hear(tostring(ok) .. " " .. tostring(err))
            end
        end
        kept = proxy
    )"),
              0);
    test::LogCapture capture;
    closing->release();
    // Lua drops a finalizer's error at the close: the refusal is logged, naming the call.
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("mc.Node:getTag refused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("mc.Node:setTag refused"), std::string::npos) << lines[1];
    ASSERT_EQ(heard.size(), 2u);
    for (const std::string& line : heard) {
        EXPECT_EQ(line.rfind("false ", 0), 0u) << line;
        EXPECT_NE(line.find("cannot be called while the scripts close"), std::string::npos) << line;
    }
    EXPECT_EQ(node->getTag(), 5);
    node->release();
    EXPECT_EQ(eval("local n = mc.Node:create() n:setTag(3) return n:getTag()"), "3");
    LuaStack* next = LuaStack::create();
    ASSERT_NE(next, nullptr);
    next->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(luaL_dostring(next->getLuaState(), "local n = mc.Node:create() n:setTag(4) assert(n:getTag() == 4)"), 0);
    next->release();
}

// Self checks remember class metatables by address; a closed state's addresses come back in the
// next, so every close must move the count that those memories are checked against.
TEST_F(LuaStackTest, ClosingAStateMovesTheClosedStatesCount)
{
    const unsigned before = lbind_closedStates;
    LuaStack* other = LuaStack::create();
    ASSERT_NE(other, nullptr);
    other->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(luaL_dostring(other->getLuaState(), "local n = mc.Node:create() n:setTag(3) assert(n:getTag() == 3)"), 0);
    EXPECT_EQ(lbind_closedStates, before);
    other->release();
    EXPECT_EQ(lbind_closedStates, before + 1);
}

TEST_F(LuaStackTest, HandlerCallsWithAReader)
{
    recordErrors();
    ASSERT_EQ(run("three = function(x) return x, 'a', true end; fail = function() error('no') end"), "");
    lua_getglobal(L, "three");
    lua_getglobal(L, "fail");
    const int three = lbindfix_ref_function(L, 1, 0);
    const int fail = lbindfix_ref_function(L, 2, 0);
    lua_settop(L, 0);

    std::vector<std::string> seen;
    int readerCalls = 0;
    auto reader = [&](lua_State*, int) { ++readerCalls; };
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunction(three, 1, 2, [&](lua_State* s, int n) {
                  for (int i = -n; i < 0; ++i)
                      seen.push_back(lua_isboolean(s, i) ? "bool" : lua_tostring(s, i));
              }),
              1);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "a"}));
    EXPECT_EQ(lua_gettop(L), 2); // the results stay for the caller, the handler is gone
    lua_settop(L, 0);

    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunction(424242, 1, 1, reader), 1);
    EXPECT_EQ(lua_gettop(L), 1); // no function: the arguments stay
    lua_settop(L, 0);

    EXPECT_EQ(stack->executeFunction(fail, 0, 1, reader), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(readerCalls, 0);
}

TEST_F(LuaStackTest, HandlerCallsIntoAnArray)
{
    recordErrors();
    ASSERT_EQ(run("three = function(x) return x, 'a', true end; fail = function() error('no') end;"
                  "mixed = function() return nil, {}, test.Node.create() end"),
              "");
    lua_getglobal(L, "three");
    lua_getglobal(L, "fail");
    lua_getglobal(L, "mixed");
    const int three = lbindfix_ref_function(L, 1, 0);
    const int fail = lbindfix_ref_function(L, 2, 0);
    const int mixed = lbindfix_ref_function(L, 3, 0);
    lua_settop(L, 0);

    __Array* array = __Array::create();
    lua_pushstring(L, "below"); // what the caller had before the arguments stays untouched
    stack->pushInt(1);
    ASSERT_EQ(stack->executeFunctionReturnArray(three, 1, 3, *array), 1);
    ASSERT_EQ(array->count(), 3);
    auto* first = dynamic_cast<__Bool*>(array->getObjectAtIndex(0));
    auto* second = dynamic_cast<__String*>(array->getObjectAtIndex(1));
    auto* third = dynamic_cast<__Double*>(array->getObjectAtIndex(2));
    ASSERT_TRUE(first && second && third); // last result first
    EXPECT_TRUE(first->getValue());
    EXPECT_STREQ(second->getCString(), "a");
    EXPECT_EQ(third->getValue(), 1.0);
    EXPECT_EQ(lua_gettop(L), 1);

    array->removeAllObjects();
    ASSERT_EQ(stack->executeFunctionReturnArray(mixed, 0, 3, *array), 1);
    ASSERT_EQ(array->count(), 1); // nil and the table are no objects
    EXPECT_NE(dynamic_cast<TestNode*>(array->getObjectAtIndex(0)), nullptr);
    EXPECT_EQ(lua_gettop(L), 1);

    struct Case {
        const char* name;
        int handler;
        int numResults;
        int expected;
    };
    const Case cases[] = {
        {"no such handler", 424242, 1, 1},
        {"failing call", fail, 1, 0},
        {"no results asked for", three, 0, 0},
    };
    for (const Case& c : cases) {
        array->removeAllObjects();
        stack->pushInt(1);
        EXPECT_EQ(stack->executeFunctionReturnArray(c.handler, 1, c.numResults, *array), c.expected) << c.name;
        EXPECT_EQ(array->count(), 0) << c.name;
        EXPECT_EQ(lua_gettop(L), 1) << c.name;
    }
}

TEST_F(LuaStackTest, ReallocatedHandlerKeepsTheOldOne)
{
    ASSERT_EQ(run("f = function() return 7 end"), "");
    lua_getglobal(L, "f");
    const int handler = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);
    const int copy = stack->reallocateScriptHandler(handler);
    lua_settop(L, 0);
    EXPECT_GT(copy, handler);
    EXPECT_EQ(stack->executeFunctionByHandler(copy, 0), 7);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 7);
    stack->removeScriptHandler(handler);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 0), 0);
    EXPECT_EQ(stack->executeFunctionByHandler(copy, 0), 7);
    EXPECT_EQ(stack->reallocateScriptHandler(handler), -1);
}

TEST_F(LuaStackTest, ReloadRunsAModuleAgain)
{
    ASSERT_EQ(run("package.preload.counter = function() loads = (loads or 0) + 1; return true end"), "");
    EXPECT_EQ(stack->reload(""), 1);
    EXPECT_EQ(stack->reload(nullptr), 1);
    EXPECT_EQ(stack->executeScriptFile("counter"), 1);
    EXPECT_EQ(stack->executeScriptFile("counter"), 1);
    EXPECT_EQ(eval("return loads"), "1");
    EXPECT_EQ(stack->reload("counter"), 1);
    EXPECT_EQ(eval("return loads"), "2");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ModuleNamesNeverBecomeCode)
{
    const char* names[] = {"x\") injected = true --", "x') injected = true --", "x]] injected = true --"};
    for (const char* name : names) {
        EXPECT_EQ(stack->executeScriptFile(name), 0) << name;
        EXPECT_EQ(stack->reload(name), 0) << name;
    }
    EXPECT_EQ(eval("return injected"), "nil");
}

int probeLoader(lua_State*) { return 0; }

TEST_F(LuaStackTest, AddedLoaderRunsSecond)
{
    ASSERT_EQ(run("local l = package.loaders; package.loaders = {l[1], 'a', 'b', 'c'}"), "");
    stack->addLuaLoader(probeLoader);
    stack->addLuaLoader(nullptr);
    EXPECT_EQ(eval("local l = package.loaders; return #l .. l[3] .. l[4] .. l[5]"), "5abc");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tocfunction(L, -1), &probeLoader);
    lua_settop(L, 0);
}

TEST_F(LuaStackTest, AssertionsBecomeScriptErrorsDuringACall)
{
    EXPECT_FALSE(stack->handleAssert("outside"));
    static LuaStack* current = nullptr;
    current = stack;
    lua_register(L, "failAssert", [](lua_State* state) -> int {
        current->handleAssert(lua_tostring(state, 1));
        return 0;
    });
    recordErrors();
    EXPECT_EQ(stack->executeString("failAssert('x')"), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("ASSERT FAILED ON LUA EXECUTE: x"));
    EXPECT_EQ(stack->executeString("failAssert(nil)"), 0);
    EXPECT_THAT(eval("return lastError"), HasSubstr("ASSERT FAILED ON LUA EXECUTE: unknown"));
}

/// The next call into the scripts runs a full collection before its first push.
void collectAtNextEntry(LuaStack* stack)
{
    stack->setCollectionAtEntry([stack](int) {
        stack->setCollectionAtEntry(nullptr);
        return true;
    });
}

/// A binding that calls back its argument through the engine while the script waits, the callback's
/// argument built inside the call, with a collection forced there.
int engineCallsBackCollecting(lua_State* L)
{
    LuaStack* stack = LuaStack::fromState(L);
    const int handler = lbindfix_ref_function(L, 1, 0);
    collectAtNextEntry(stack);
    stack->callHandler(handler, [](LuaStack& s) { s.pushString("argument"); });
    stack->removeScriptHandler(handler);
    return 0;
}

// Any allocation of an engine call's set-up (its arguments, the tables it builds, the chunk it
// loads) may run the collector and a finalizer with it. Such a finalizer's error is reported as the
// call's own (the call does not run), and its os.exit ends the game with its code, unwinding as
// os.exit does; on every path into the scripts, and from a callback inside a script too.
TEST_F(LuaStackTest, FinalizerRunningInACallsSetUpIsProtected)
{
    lua_register(L, "engineCallsBackCollecting", engineCallsBackCollecting);
    ASSERT_EQ(run("__G__TRACKBACK__ = function(m) lastError = tostring(m) end "
                  "target = function(a) called = (called or 0) + 1 return 5 end"),
              "");
    lua_getglobal(L, "target");
    const int target = lbindfix_ref_function(L, 1, 0);
    lua_settop(L, 0);

    struct Path {
        const char* name;
        std::function<void()> call;
    };
    const Path paths[] = {
        {"callHandler", [&] { stack->callHandler(target, [](LuaStack& s) { s.pushString("argument"); }); }},
        {"callHandler with a reader",
         [&] {
             stack->callHandler(
                 target, [](LuaStack& s) { lua_newtable(s.getLuaState()); }, 1, [](lua_State*, int) {});
             lua_settop(L, 0);
         }},
        {"callFunction",
         [&] {
             stack->callFunction([](LuaStack& s) {
                 lua_getglobal(s.getLuaState(), "target");
                 s.pushString("argument");
             });
         }},
        {"executeFunctionByHandler", [&] { stack->executeFunctionByHandler(target, 0); }},
        {"callHandlerWithNumbers", [&] { stack->callHandlerWithNumbers(target, {1.5}); }},
        {"executeFunction with a reader",
         [&] {
             stack->executeFunction(target, 0, 1, [](lua_State*, int) {});
             lua_settop(L, 0);
         }},
        {"executeFunctionReturnArray",
         [&] {
             __Array* array = __Array::create();
             stack->executeFunctionReturnArray(target, 0, 1, *array);
         }},
        {"executeString", [&] { stack->executeString("target()"); }},
        {"executeGlobalFunction", [&] { stack->executeGlobalFunction("target"); }},
        {"reload", [&] { stack->reload("no_such_module"); }},
        {"reallocateScriptHandler", [&] { stack->reallocateScriptHandler(target); }},
    };
    struct Finalizer {
        const char* name;
        const char* body;
        int exitCode; // 0: none asked
    };
    const Finalizer finalizers[] = {
        {"errs", "error('finalizer failed')", 0},
        {"calls os.exit", "os.exit(7)", 7},
    };
    // The finalizer's object is left unreachable with the collector stopped: only the forced
    // collection runs it.
    const auto armFinalizer = [&](const Finalizer& finalizer) {
        return run(std::string("collectgarbage('stop') finalized = nil called = nil lastError = nil reached = nil "
                               "do local p = newproxy(true) getmetatable(p).__gc = function() finalized = true ") +
                   finalizer.body + " end end");
    };
    for (const Finalizer& finalizer : finalizers) {
        for (const Path& path : paths) {
            const std::string what = std::string(finalizer.name) + " / " + path.name;
            clearExitRequest();
            ASSERT_EQ(armFinalizer(finalizer), "") << what;
            const int errorsBefore = stack->getErrorCount();
            collectAtNextEntry(stack);
            path.call();
            EXPECT_EQ(lua_gettop(L), 0) << what;
            EXPECT_EQ(eval("return finalized"), "true") << what;
            EXPECT_EQ(eval("return called"), "nil") << what << ": the call whose set-up failed does not run";
            if (finalizer.exitCode) {
                EXPECT_EQ(requestedExitCode(), finalizer.exitCode) << what;
                EXPECT_EQ(stack->getErrorCount(), errorsBefore) << what;
                EXPECT_EQ(eval("return lastError"), "nil") << what;
            } else {
                EXPECT_FALSE(isExitRequested()) << what;
                EXPECT_EQ(stack->getErrorCount(), errorsBefore + 1) << what;
                EXPECT_THAT(eval("return lastError"), HasSubstr("finalizer failed")) << what;
            }
            // The next call runs as usual.
            ASSERT_EQ(run("collectgarbage('restart')"), "");
            EXPECT_EQ(stack->executeGlobalFunction("target"), 5) << what;
        }

        // From a callback the script waits on: an error is the callback's, the script runs on;
        // os.exit unwinds the script too.
        const std::string what = std::string(finalizer.name) + " / in a callback inside a script";
        clearExitRequest();
        ASSERT_EQ(armFinalizer(finalizer), "") << what;
        const int errorsBefore = stack->getErrorCount();
        stack->executeString("engineCallsBackCollecting(target) reached = 'after'");
        EXPECT_EQ(eval("return finalized"), "true") << what;
        EXPECT_EQ(eval("return called"), "nil") << what;
        EXPECT_EQ(eval("return reached"), finalizer.exitCode ? "nil" : "after") << what;
        EXPECT_EQ(stack->getErrorCount(), errorsBefore + (finalizer.exitCode ? 0 : 1)) << what;
        EXPECT_EQ(requestedExitCode(), finalizer.exitCode) << what;
        ASSERT_EQ(run("collectgarbage('restart')"), "");
        EXPECT_EQ(stack->executeGlobalFunction("target"), 5) << what;
    }
    clearExitRequest();
}

// The last resort: an error raised outside every protected call ends the process through the
// host's ordered shutdown, with the code asked for (Lua's own end would be an exit with 1).
TEST_F(LuaStackTest, ErrorOutsideEveryProtectedCallEndsTheGameInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto raiseUnprotected = [this](int requested) {
        setOrderedShutdown([] { std::fprintf(stderr, "ordered shutdown ran\n"); });
        if (requested >= 0)
            requestExit(requested);
        lua_pushstring(L, "unprotected");
        lua_error(L);
    };
    EXPECT_EXIT(raiseUnprotected(7), testing::ExitedWithCode(7), "ordered shutdown ran");
    EXPECT_EXIT(raiseUnprotected(-1), testing::ExitedWithCode(EXIT_FAILURE), "ordered shutdown ran");
}

struct Tracker {
    static inline int alive = 0;
    static inline int destroyed = 0;
    std::vector<int> payload = std::vector<int>(64, 1);
    Tracker() { ++alive; }
    ~Tracker()
    {
        --alive;
        ++destroyed;
    }
};

TEST_F(LuaStackTest, ScriptErrorInsideABindingRunsItsDestructors)
{
    Tracker::alive = Tracker::destroyed = 0;
    lua_register(L, "failing", [](lua_State* state) -> int {
        Tracker held;
        std::string text(100, 'x');
        lbind_Error err;
        if (!lbind_isnumber(state, 1, 0, &err))
            lbind_error(state, "#ferror in function 'failing'.", &err);
        return 0;
    });
    EXPECT_EQ(stack->executeString("failing('no')"), 0);
    EXPECT_EQ(Tracker::alive, 0);
    EXPECT_EQ(Tracker::destroyed, 1);
}

} // namespace
} // namespace mica::test
