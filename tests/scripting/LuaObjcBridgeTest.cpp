/*
 * Checks how Lua scripts call registered static methods through LuaObjcBridge, and how values and
 * functions cross in both directions. The set-up registers methods under the class name
 * TestBridge; a script calls callStaticMethod and gets true with the converted result, or false
 * with a negative code. Methods that take arguments store what they received in the fixture, where
 * the tests read it after the call. Functions cross as integer ids with a retain count, raised by
 * the call for its own duration and by a method that wants to keep the function.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

class LuaObjcBridgeTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        test::LuaEngineTest::SetUp();
        LuaObjcBridge::removeAllMethods();
        auto constant = [](char, Value value) {
            return [value](const ValueMap*) { return value; };
        };
        LuaObjcBridge::registerStaticMethod("TestBridge", "count", 'i', constant('i', Value(42)));
        LuaObjcBridge::registerStaticMethod("TestBridge", "flag", 'c', constant('c', Value(true)));
        // Holds the same true as "flag" but is registered with 'B', so the pair shows that the
        // type character decides the conversion: 'c' gives true, 'B' gives nil and a log line.
        LuaObjcBridge::registerStaticMethod("TestBridge", "flagB", 'B', constant('B', Value(true)));
        LuaObjcBridge::registerStaticMethod("TestBridge", "ratio", 'f', constant('f', Value(0.25f)));
        LuaObjcBridge::registerStaticMethod("TestBridge", "nothing", 'v', constant('v', Value()));
        LuaObjcBridge::registerStaticMethod("TestBridge", "boom:", 'v', [](const ValueMap*) -> Value {
            throw std::runtime_error("no such thing");
        });
        // Keeps a copy of the arguments and returns them, so one call tests the way in and the way
        // back.
        LuaObjcBridge::registerStaticMethod("TestBridge", "echo:", '@', [this](const ValueMap* args) {
            received = *args;
            return Value(*args);
        });
        LuaObjcBridge::registerStaticMethod("TestBridge", "keep:", 'i', [this](const ValueMap* args) {
            kept = args->at("callback").asInt();
            // Adds the method's own retain and records the count while the call still holds its
            // one.
            countDuringCall = LuaBridge::retainLuaFunctionById(kept);
            return Value(kept);
        });
    }
    void TearDown() override
    {
        // Some registered methods capture this fixture, so they must be gone before it is
        // destroyed.
        LuaObjcBridge::removeAllMethods();
        test::LuaEngineTest::TearDown();
    }

    /// "ok code-or-result" of a call written in Lua.
    std::string call(const std::string& arguments)
    {
        // The results go through a global as text, since run does not hand them back: a count of
        // 42 reads "true 42", a missing class "false -2".
        run("local ok, r = LuaObjcBridge.callStaticMethod(" + arguments + ") out = tostring(ok) .. ' ' .. tostring(r)");
        lua_getglobal(L, "out");
        std::string text = lua_tostring(L, -1);
        lua_settop(L, 0);
        return text;
    }

    ValueMap received;
    int kept{0};
    int countDuringCall{0};
};

TEST_F(LuaObjcBridgeTest, ResultsAndFailureCodes)
{
    struct Case {
        const char* arguments;
        const char* expected;
    };
    // The call takes exactly three arguments, so two or four give -1, as does a table for the
    // class or a boolean for the method. The number 7 passes as a string, as Lua numbers do, and
    // fails later with -2 because no such class exists. An empty name or one with a space gives
    // -3, an exception -4, an unknown selector -5. "boom" with a table finds "boom:".
    const Case cases[] = {
        {"'TestBridge', 'count'", "false -1"},
        {"'TestBridge', 'count', nil, 4", "false -1"},
        {"{}, 'count', nil", "false -1"},
        {"'TestBridge', true, nil", "false -1"},
        {"'Nope', 'count', nil", "false -2"},
        {"7, 'count', nil", "false -2"},
        {"'TestBridge', '', nil", "false -3"},
        {"'TestBridge', 'a b', nil", "false -3"},
        {"'TestBridge', 'missing', nil", "false -5"},
        {"'TestBridge', 'count', {}", "false -5"}, // with a table the selector is "count:"
        {"'TestBridge', 'boom', {}", "false -4"},
        {"'TestBridge', 'count', nil", "true 42"},
        {"'TestBridge', 'flag', nil", "true true"},
        {"'TestBridge', 'flagB', nil", "true nil"},
        {"'TestBridge', 'ratio', nil", "true 0.25"},
        {"'TestBridge', 'nothing', nil", "true nil"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(call(c.arguments), c.expected) << c.arguments;
    }
    test::LogCapture log;
    call("'TestBridge', 'boom', {}");
    EXPECT_TRUE(log.contains("EXCEPTION THROW: no such thing"));
    call("'TestBridge', 'flagB', nil");
    EXPECT_TRUE(log.contains("not support return type = B"));
}

TEST_F(LuaObjcBridgeTest, ArgumentDictionary)
{
    run("f = function() end "
        "ok, back = LuaObjcBridge.callStaticMethod('TestBridge', 'echo', {10, 'x', f, 0.1, true, nested = {1}})");
    // Positions become the string keys "1" to "5"; of the six entries only "nested" is dropped.
    ASSERT_EQ(received.size(), 5u) << "the nested table has no platform form";
    EXPECT_EQ(received["1"].getType(), Value::Type::FLOAT);
    EXPECT_EQ(received["1"].asFloat(), 10.0f);
    EXPECT_EQ(received["2"].asString(), "x");
    EXPECT_EQ(received["4"].asFloat(), 0.1f) << "numbers are narrowed to single precision";
    EXPECT_EQ(received["5"].getType(), Value::Type::BOOLEAN);
    // The function arrives as its integer id.
    const int id = received["3"].asInt();
    EXPECT_GT(id, 0);
    // The call's own retain of the function ends with the call.
    EXPECT_EQ(LuaBridge::getRetainCount(id), 0);
    run("assert(ok == true and type(back) == 'table' and back['2'] == 'x' and back['5'] == true, 'echo')");
    // Single precision makes 0.1 about 0.1000000015. The difference of roughly 1.5e-9 lies between
    // the two bounds, which shows a narrowed value and not a wrong one.
    run("assert(math.abs(back['4'] - 0.1) > 1e-12 and math.abs(back['4'] - 0.1) < 1e-7, 'float')");
}

TEST_F(LuaObjcBridgeTest, FunctionIdsLiveWhileRetained)
{
    run("cb = function() return 'called' end "
        "ok, first = LuaObjcBridge.callStaticMethod('TestBridge', 'keep', {callback = cb})");
    const int id = kept;
    EXPECT_EQ(countDuringCall, 2) << "the call's retain and the method's";
    EXPECT_EQ(LuaBridge::getRetainCount(id), 1) << "kept by the method";
    run("ok, second = LuaObjcBridge.callStaticMethod('TestBridge', 'keep', {callback = cb})");
    EXPECT_EQ(kept, id) << "the same function keeps its id";
    // The second call adds two retains and gives back its own, so the count goes from 1 to 2.
    EXPECT_EQ(LuaBridge::getRetainCount(id), 2);

    // Pushing the function does not change its count: the first release below still leaves 1 of 2.
    LuaBridge::pushLuaFunctionById(id);
    ASSERT_TRUE(lua_isfunction(L, -1));
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "called");
    lua_settop(L, 0);

    EXPECT_EQ(LuaBridge::releaseLuaFunctionById(id), 1);
    EXPECT_EQ(LuaBridge::releaseLuaFunctionById(id), 0);
    EXPECT_EQ(LuaBridge::releaseLuaFunctionById(id), -1) << "an id released to zero is gone";
    LuaBridge::pushLuaFunctionById(id);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    // A new retain of the same function gets a new id.
    lua_getglobal(L, "cb");
    int count = 0;
    // The release to zero also forgot which id the function had, so it is registered afresh with a
    // count of 1.
    EXPECT_NE(LuaBridge::retainLuaFunction(L, -1, &count), id);
    EXPECT_EQ(count, 1);
    lua_settop(L, 0);
}

TEST_F(LuaObjcBridgeTest, PushValueConvertsPlatformObjects)
{
    ValueMap inner{{"depth", Value(2)}};
    ValueMap outer{{"inner", Value(inner)},
                   {"list", Value(ValueVector{Value(1), Value(2)})},
                   {"name", Value("mica")},
                   {"on", Value(true)},
                   {"half", Value(0.5)}};
    // Maps become tables at each level, while the array arrives as one string, so the script can
    // only search it for its elements.
    LuaObjcBridge::pushValue(L, Value(outer));
    lua_setglobal(L, "v");
    run("assert(v.inner.depth == 2 and v.name == 'mica' and v.on == true and v.half == 0.5, 'fields') "
        "assert(type(v.list) == 'string' and v.list:find('1') and v.list:find('2'), 'an array arrives as its description')");
    LuaObjcBridge::pushValue(L, Value());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

} // namespace
} // namespace mica
