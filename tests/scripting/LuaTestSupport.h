#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "core/base/ScriptEngineManager.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "support/FakeScriptEngine.h"

namespace mica::test {

/// Forwards object removal to a stack, as the Lua engine does, so that a destroyed Ref disarms
/// its box.
class StackEngine : public FakeScriptEngine {
public:
    explicit StackEngine(LuaStack* stack) : m_stack(stack) {}
    void removeScriptObjectByObject(Ref* object) override { m_stack->removeScriptObjectByObject(object); }
    void removeScriptObjectByAddress(const void* address) override
    {
        m_stack->removeScriptObjectByAddress(address);
    }

private:
    LuaStack* m_stack;
};

// A small class tree bound as "test.Node" <- "test.Sprite", plus non-counted "test.Vec" (with a
// collector) and "test.Plain" (without one).
struct TestNode : Ref {
    int tag = 0;
};
struct TestSprite : TestNode {
    int frame = 7;
};
struct TestVec {
    static inline int destroyed = 0;
    double x = 0;
    ~TestVec() { ++destroyed; }
};
struct TestPlain {
    int value = 3;
};

inline TestNode* checkSelf(lua_State* L, const char* type, const char* function)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, type, 0, &err)) {
        const std::string text = std::string("#ferror in function '") + function + "'.";
        lbind_error(L, text.c_str(), &err);
    }
    auto* self = static_cast<TestNode*>(lbind_tousertype(L, 1, nullptr));
    if (!self)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    return self;
}

inline int nodeCreate(lua_State* L)
{
    auto* node = new TestNode;
    node->autorelease();
    LuaStack::fromState(L)->pushObject(node, "test.Node");
    return 1;
}
inline int spriteCreate(lua_State* L)
{
    auto* sprite = new TestSprite;
    sprite->autorelease();
    // Named as the base class on purpose: the object's own bound class wins.
    LuaStack::fromState(L)->pushObject(sprite, "test.Node");
    return 1;
}
inline int nodeGetTag(lua_State* L)
{
    lua_pushinteger(L, checkSelf(L, "test.Node", "getTag")->tag);
    return 1;
}
inline int nodeSetTag(lua_State* L)
{
    TestNode* self = checkSelf(L, "test.Node", "setTag");
    lbind_Error err;
    if (!lbind_isnumber(L, 2, 0, &err))
        lbind_error(L, "#ferror in function 'setTag'.", &err);
    self->tag = static_cast<int>(lbind_tonumber(L, 2, 0));
    return 0;
}
inline int nodeTagGetter(lua_State* L) { return nodeGetTag(L); }
inline int nodeTagSetter(lua_State* L) { return nodeSetTag(L); }
inline int nodeDescribe(lua_State* L)
{
    lua_pushstring(L, "native");
    return 1;
}
inline int spriteGetFrame(lua_State* L)
{
    lua_pushinteger(L, static_cast<TestSprite*>(checkSelf(L, "test.Sprite", "getFrame"))->frame);
    return 1;
}
inline int vecNew(lua_State* L)
{
    lbind_pushusertype(L, new TestVec, "test.Vec");
    return 1;
}
inline int vecCollect(lua_State* L)
{
    void** slot = static_cast<void**>(lua_touserdata(L, 1));
    delete static_cast<TestVec*>(*slot);
    *slot = nullptr;
    return 0;
}
inline int vecAdd(lua_State* L)
{
    lua_pushstring(L, "added");
    return 1;
}
inline int plainNew(lua_State* L)
{
    static TestPlain plain;
    lbind_pushusertype(L, &plain, "test.Plain");
    return 1;
}

inline void registerTestClasses(lua_State* L)
{
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "test", 0);
    lbind_beginmodule(L, "test");

    lbind_cclass(L, "Node", "test.Node", "", nullptr);
    lbind_beginmodule(L, "Node");
    lbind_function(L, "create", nodeCreate);
    lbind_function(L, "getTag", nodeGetTag);
    lbind_function(L, "setTag", nodeSetTag);
    lbind_function(L, "describe", nodeDescribe);
    lbind_variable(L, "tag", nodeTagGetter, nodeTagSetter);
    lbind_endmodule(L);

    lbind_cclass(L, "Sprite", "test.Sprite", "test.Node", nullptr);
    lbind_beginmodule(L, "Sprite");
    lbind_function(L, "createSprite", spriteCreate);
    lbind_function(L, "getFrame", spriteGetFrame);
    lbind_endmodule(L);

    lbind_cclass(L, "Vec", "test.Vec", "", vecCollect);
    lbind_beginmodule(L, "Vec");
    lbind_function(L, "new", vecNew);
    lbind_function(L, ".add", vecAdd);
    lbind_endmodule(L);

    lbind_cclass(L, "Plain", "test.Plain", "", nullptr);
    lbind_beginmodule(L, "Plain");
    lbind_function(L, "new", plainNew);
    lbind_endmodule(L);

    lbind_endmodule(L);
    lbind_endmodule(L);

    g_luaType[typeid(TestNode).name()] = "test.Node";
    g_luaType[typeid(TestSprite).name()] = "test.Sprite";
}

/// A named script and the text its result (or error) should have.
struct ScriptCase {
    const char* name;
    const char* code;
    const char* expected;
};

/// Runs code that ends in "return <expr>" and gives the result's text (via tostring), or
/// "error: <message>".
inline std::string evalScript(lua_State* L, const std::string& code)
{
    const int top = lua_gettop(L);
    std::string result;
    if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 1, 0)) {
        result = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
        lua_getglobal(L, "tostring");
        lua_insert(L, -2);
        lua_call(L, 1, 1);
        result = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return result;
}

/// Runs each case and expects its result text.
inline void expectScriptCases(lua_State* L, const ScriptCase* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(evalScript(L, cases[i].code), cases[i].expected) << cases[i].code;
    }
}

/// The engine's script stack for fixtures of another kind (GL fixtures): open it in SetUp after
/// the base fixture, close it in TearDown before.
struct ScriptStack {
    void openScriptStack()
    {
        stack = LuaStack::create();
        ASSERT_NE(stack, nullptr);
        stack->retain();
        L = stack->getLuaState();
        ScriptEngineManager::getInstance()->setScriptEngine(new StackEngine(stack));
    }
    void closeScriptStack()
    {
        lua_settop(L, 0);
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        stack->release();
    }
    std::string eval(const std::string& code) { return evalScript(L, code); }
    void runCases(const ScriptCase* cases, std::size_t count) { expectScriptCases(L, cases, count); }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

/// A fresh stack per test with the test classes bound and a script engine that disarms boxes.
class LuaTest : public testing::Test {
protected:
    void SetUp() override
    {
        stack = LuaStack::create();
        ASSERT_NE(stack, nullptr);
        stack->retain();
        L = stack->getLuaState();
        ScriptEngineManager::getInstance()->setScriptEngine(new StackEngine(stack));
        registerTestClasses(L);
    }
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
        stack->release();
    }

    /// Runs code; "" on success, else the error message.
    std::string run(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0))
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-string error)";
        lua_settop(L, top);
        return error;
    }

    /// Runs code that ends in "return <expr>" and gives the result's text (via tostring).
    std::string eval(const std::string& code) { return evalScript(L, code); }
    void runCases(const ScriptCase* cases, std::size_t count) { expectScriptCases(L, cases, count); }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

/// XXTEA-encrypts whole words with a key used as 16 bytes (the counterpart of the loader's
/// decryption; nothing in the engine writes encrypted scripts).
inline std::vector<std::uint32_t> encryptWords(std::vector<std::uint32_t> v, const std::string& key)
{
    const std::size_t n = v.size();
    std::uint32_t k[4] = {};
    for (std::size_t i = 0; i < 16 && i < key.size(); ++i)
        k[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])) << (8 * (i % 4));
    const std::uint32_t delta = 0x9E3779B9u;
    std::uint32_t rounds = 6 + static_cast<std::uint32_t>(52 / n), sum = 0, z = v[n - 1], y;
    while (rounds-- > 0) {
        sum += delta;
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
        }
        y = v[0];
        z = v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    }
    return v;
}

inline std::string wordsToBytes(const std::vector<std::uint32_t>& v)
{
    std::string out;
    for (std::size_t i = 0; i < 4 * v.size(); ++i)
        out += static_cast<char>(v[i / 4] >> (8 * (i % 4)));
    return out;
}

/// An encrypted script as the tools that produce them write it: the signature, then the
/// plaintext padded to whole words plus a last word holding its length, encrypted as one block.
inline std::string encryptScript(const std::string& plain, const std::string& key, const std::string& sign = "QRVX")
{
    std::vector<std::uint32_t> v((plain.size() + 3) / 4 + 1, 0);
    for (std::size_t i = 0; i < plain.size(); ++i)
        v[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(plain[i])) << (8 * (i % 4));
    v.back() = static_cast<std::uint32_t>(plain.size());
    return sign + wordsToBytes(encryptWords(v, key));
}

} // namespace mica::test
