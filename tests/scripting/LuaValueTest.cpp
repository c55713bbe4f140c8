/*
 * Pushes LuaValue objects onto a Lua stack and checks what arrives, then checks how copies treat
 * nested data and engine objects. A small Lua function turns an arrived value into one line of
 * text, so nested tables can be compared with a plain string. Ownership is read from the node's
 * reference count, which a value holding the node raises by one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/Node.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaValue.h"

namespace mica {
namespace {

using LuaValueTest = test::LuaEngineTest;

/// Pushes the value and describes what arrived: tables with sorted keys, objects by Lua type.
std::string pushed(test::LuaEngineTest& t, lua_State* L, LuaStack* stack, const LuaValue& value)
{
    (void)t;
    // luaL_dostring leaves the returned function on the stack, so the value pushed next lands
    // above it as the one argument of lua_call. Keys are sorted by their text because pairs gives
    // no fixed order.
    luaL_dostring(L, R"(
        return function(v)
            local function text(x)
                if type(x) == "table" then
                    local keys = {}
                    for k in pairs(x) do keys[#keys + 1] = k end
                    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                    local parts = {}
                    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. text(x[k]) end
                    return "{" .. table.concat(parts, ",") .. "}"
                end
                if type(x) == "userdata" then return lbind.type(x) end
                return type(x) .. ":" .. tostring(x)
            end
            return text(v)
        end
    )");
    stack->pushLuaValue(value);
    lua_call(L, 1, 1);
    std::string out = lua_tostring(L, -1);
    lua_settop(L, 0);
    return out;
}

TEST_F(LuaValueTest, PushesByKind)
{
    LuaStack* stack = engine->getLuaStack();
    Node* node = Node::create();
    LuaValueArray inner{LuaValue::dictValue({{"deep", LuaValue::booleanValue(true)}}), LuaValue::intValue(2)};
    struct Case {
        const char* name;
        LuaValue value;
        const char* expected;
    };
    // The byte check after the loop takes the text row as cases[3], so a row added before it would
    // shift that index.
    const Case cases[] = {
        {"int", LuaValue::intValue(-3), "number:-3"},
        {"float", LuaValue::floatValue(0.5f), "number:0.5"},
        {"boolean", LuaValue::booleanValue(false), "boolean:false"},
        {"text", LuaValue::stringValue(std::string("a\0b", 3)), nullptr},
        {"null text", LuaValue::stringValue(static_cast<const char*>(nullptr)), "string:"},
        {"empty array", LuaValue::arrayValue({}), "{}"},
        {"dict of array of dict", LuaValue::dictValue({{"list", LuaValue::arrayValue(inner)}, {"n", LuaValue::intValue(1)}}),
         "{list={1={deep=boolean:true},2=number:2},n=number:1}"},
        {"object", LuaValue::ccobjectValue(node, "mc.Node"), "mc.Node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text row has a null here: its zero byte would cut the C string that the result is
        // built from, so it is measured by length instead.
        if (c.expected) {
            EXPECT_EQ(pushed(*this, L, stack, c.value), c.expected);
        }
    }
    // Texts keep their bytes, embedded zeros included.
    stack->pushLuaValue(cases[3].value);
    std::size_t length = 0;
    lua_tolstring(L, -1, &length);
    EXPECT_EQ(length, 3u);
    lua_settop(L, 0);
}

TEST_F(LuaValueTest, CopiesAreDeepAndObjectsStayRetained)
{
    Node* node = Node::create();
    const unsigned base = node->getReferenceCount();
    {
        auto first = std::make_unique<LuaValue>(LuaValue::ccobjectValue(node, "mc.Node"));
        EXPECT_EQ(node->getReferenceCount(), base + 1);
        LuaValue copy(*first);
        EXPECT_EQ(node->getReferenceCount(), base + 2);
        first.reset();
        EXPECT_EQ(node->getReferenceCount(), base + 1) << "the copy keeps the object alive";
        EXPECT_EQ(copy.ccobjectValue(), node);
        EXPECT_EQ(copy.getObjectTypename(), "mc.Node");

        LuaValue dict = LuaValue::dictValue({{"k", LuaValue::stringValue("v")}});
        LuaValue other = dict;
        other = LuaValue::arrayValue({LuaValue::intValue(1)});
        EXPECT_EQ(dict.dictValue().at("k").stringValue(), "v");
        // Now copy and dict each hold the node, which makes base + 2. The end of the block drops
        // both references again.
        dict = copy;
        EXPECT_EQ(node->getReferenceCount(), base + 2);
    }
    EXPECT_EQ(node->getReferenceCount(), base);
}

} // namespace
} // namespace mica
