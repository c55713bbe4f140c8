// One Lua value per engine object, disarmed when the object dies; handler ids.
#include <gtest/gtest.h>

#include <vector>

#include "LuaTestSupport.h"

namespace mica::test {
namespace {

class IdentityTest : public LuaTest {};

TEST_F(IdentityTest, OneBoxPerObjectForItsWholeLife)
{
    auto* node = new TestNode;
    stack->pushObject(node, "test.Node");
    stack->pushObject(node, "test.Node");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_EQ(node->getLuaId(), static_cast<int>(node->getObjectId()));
    // The box survives Lua's collector while the object lives, with what scripts stored in it.
    lua_setglobal(L, "a");
    lua_pop(L, 1);
    ASSERT_EQ(run("a.mark = 'kept'; a = nil; collectgarbage('collect')"), "");
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "b");
    EXPECT_EQ(eval("return b.mark"), "kept");
    node->release();
}

TEST_F(IdentityTest, ObjectIsPushedAsItsMostDerivedBoundClass)
{
    auto* sprite = new TestSprite;
    stack->pushObject(sprite, "test.Node");
    lua_setglobal(L, "s");
    EXPECT_EQ(eval("return lbind.type(s) .. s:getFrame()"), "test.Sprite7");
    sprite->release();
}

TEST_F(IdentityTest, RetypingOnlyMovesTowardsTheDerivedClass)
{
    TestSprite sprite; // never reaches the identity layer
    lbind_pushusertype(L, &sprite, "test.Node");
    lbind_pushusertype(L, &sprite, "test.Sprite");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_STREQ(lbind_typename(L, -1), "test.Sprite");
    lua_pop(L, 1);
    lbind_pushusertype(L, &sprite, "test.Node");
    EXPECT_STREQ(lbind_typename(L, -1), "test.Sprite");
    lua_settop(L, 0);
}

TEST_F(IdentityTest, DestroyedObjectLeavesADisarmedBox)
{
    auto* node = new TestNode;
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "n");
    ASSERT_EQ(run("n.extra = 1"), "");
    node->release();
    EXPECT_EQ(eval("return lbind.isnull(n)"), "true");
    EXPECT_EQ(run("n:getTag()"), "test:1: invalid 'self' in function 'getTag'");
    EXPECT_EQ(eval("return lbind.getpeer(n)"), "nil");
    EXPECT_EQ(eval("return n.extra"), "nil");
    // A new object at the same address gets a box of its own.
    auto* other = new TestNode;
    stack->pushObject(other, "test.Node");
    lua_setglobal(L, "o");
    EXPECT_EQ(eval("return rawequal(n, o)"), "false");
    other->release();
}

TEST_F(IdentityTest, DestroyedObjectIsForgottenWithoutAnEngine)
{
    ScriptEngineManager::destroyInstance();
    auto* node = new TestNode;
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "n");
    const int id = node->getLuaId();
    node->release();
    EXPECT_EQ(eval("return lbind.isnull(n)"), "true");
    EXPECT_EQ(run("n:getTag()"), "test:1: invalid 'self' in function 'getTag'");
    EXPECT_EQ(lbindfix_remove_mcobject_by_refid(L, id), -2);

    static TestPlain plain;
    lbindfix_pushusertype_object(L, &plain, "test.Plain");
    lua_setglobal(L, "p");
    ScriptEngineManager::removeScriptObjectByAddress(&plain);
    EXPECT_EQ(eval("return lbind.isnull(p)"), "true");
}

TEST_F(IdentityTest, RemovalResults)
{
    auto* node = new TestNode;
    stack->pushObject(node, "test.Node");
    lua_pop(L, 1);
    const int id = node->getLuaId();
    EXPECT_EQ(lbindfix_remove_mcobject_by_refid(L, 0), -1);
    EXPECT_EQ(lbindfix_remove_mcobject_by_refid(L, id + 100000), -2);
    EXPECT_EQ(lbindfix_remove_mcobject_by_refid(L, id), 0);
    EXPECT_EQ(lbindfix_remove_mcobject_by_refid(L, id), -2);
    EXPECT_EQ(lua_gettop(L), 0);
    node->release();
}

TEST_F(IdentityTest, NullObjectPushesNil)
{
    int luaId = 0;
    EXPECT_EQ(lbindfix_pushusertype_mcobject(L, 1, &luaId, nullptr, "test.Node"), -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    TestNode node;
    EXPECT_EQ(lbindfix_pushusertype_mcobject(L, 1, nullptr, &node, "test.Node"), -1);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(getLuaTypeName<TestNode>(nullptr, "test.Node"), nullptr);
    lua_settop(L, 0);
}

TEST_F(IdentityTest, HandlerIdsAreNeverReused)
{
    ASSERT_EQ(run("f = function(x) result = x end"), "");
    lua_getglobal(L, "f");
    const int first = lbindfix_ref_function(L, 1, 0);
    const int second = lbindfix_ref_function(L, 1, 0);
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    lbindfix_remove_function_by_refid(L, first);
    const int third = lbindfix_ref_function(L, 1, 0);
    EXPECT_EQ(third, second + 1);
    lua_settop(L, 0);

    stack->pushInt(5);
    stack->executeFunctionByHandler(second, 1);
    EXPECT_EQ(eval("return result"), "5");
    lbindfix_get_function_by_refid(L, first);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    lua_pushnumber(L, 1);
    EXPECT_EQ(lbindfix_ref_function(L, 1, 0), 0);
    lua_settop(L, 0);
}

TEST_F(IdentityTest, FunctionCheck)
{
    lua_settop(L, 0);
    lua_pushnumber(L, 1);
    lbind_Error err;
    EXPECT_EQ(lbindfix_isfunction(L, 1, "function", 0, &err), 0);
    EXPECT_STREQ(err.type, "[not function]");
    EXPECT_EQ(lbindfix_isfunction(L, 2, "function", 1, &err), 0);
    EXPECT_EQ(err.index, 2);
    luaL_loadstring(L, "return 1");
    EXPECT_EQ(lbindfix_isfunction(L, 2, "function", 0, &err), 1);
    lua_settop(L, 0);
}

TEST_F(IdentityTest, ObjectsMayOutliveTheirLastScriptReference)
{
    // The engine keeps boxes alive (value root), so collection never disarms a live object.
    auto* node = new TestNode;
    node->tag = 12;
    stack->pushObject(node, "test.Node");
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "n");
    EXPECT_EQ(eval("return n:getTag()"), "12");
    node->release();
}

// Rooted boxes are found through the root alone; every way out of it keeps one box per object.
TEST_F(IdentityTest, BoxesLeavingTheRootKeepTheirIdentity)
{
    auto* node = new TestNode;
    stack->pushObject(node, "test.Node");
    lua_setglobal(L, "n");
    ASSERT_EQ(run("n.mark = 'kept'"), "");
    // Taken out of the root while the object lives: later pushes still find the same box.
    lbind_remove_value_from_root(L, node);
    EXPECT_EQ(lbind_pushroot(L, node), 0);
    lbind_pushusertype(L, node, "test.Node");
    lua_getglobal(L, "n");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    // Rooted again by a later push, then destroyed: the one box is disarmed.
    lbind_pushusertype_and_addtoroot(L, node, "test.Node");
    EXPECT_EQ(lbind_pushroot(L, node), 1);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    node->release();
    EXPECT_EQ(eval("return tostring(lbind.isnull(n)) .. tostring(n.mark)"), "truenil");
    EXPECT_EQ(lbind_pushroot(L, node), 0);

    // Rooted by hand: the value is taken off the stack and held until removed.
    static int marker;
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lbind_add_value_to_root(L, &marker);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lbind_pushroot(L, &marker), 1);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lbind_remove_value_from_root(L, &marker);
    EXPECT_EQ(lbind_pushroot(L, &marker), 0);
    lua_settop(L, 0);

    // A box pushed outside the root first is the one that gets rooted.
    auto* late = new TestSprite;
    lbind_pushusertype(L, late, "test.Node");
    stack->pushObject(late, "test.Sprite");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_STREQ(lbind_typename(L, -1), "test.Sprite");
    lua_settop(L, 0);
    late->release();
}

// An object that reaches several states is disarmed in each, whichever state saw it first and
// whether that state is still open.
TEST_F(IdentityTest, EveryStateDisarmsItsBoxOfADestroyedObject)
{
    enum class Order { MainFirst, OtherFirst, FirstStateClosed };
    for (Order order : {Order::MainFirst, Order::OtherFirst, Order::FirstStateClosed}) {
        LuaStack* other = LuaStack::create();
        ASSERT_NE(other, nullptr);
        other->retain();
        lua_State* O = other->getLuaState();
        registerTestClasses(O);
        auto* node = new TestNode;
        LuaStack* first = order == Order::MainFirst ? stack : other;
        LuaStack* second = order == Order::MainFirst ? other : stack;
        first->pushObject(node, "test.Node");
        lua_setglobal(first->getLuaState(), "n");
        if (order == Order::FirstStateClosed) {
            other->release();
            other = nullptr;
        }
        second->pushObject(node, "test.Node");
        lua_setglobal(second->getLuaState(), "n");
        node->release();
        EXPECT_EQ(eval("return lbind.isnull(n)"), "true") << static_cast<int>(order);
        EXPECT_EQ(run("n:getTag()"), "test:1: invalid 'self' in function 'getTag'") << static_cast<int>(order);
        if (other) {
            EXPECT_EQ(evalScript(O, "return lbind.isnull(n)"), "true") << static_cast<int>(order);
            other->release();
        }
        ASSERT_EQ(run("n = nil"), "");
    }
}

// Many objects made and destroyed in a scrambled order: each keeps its box while it lives and
// every destroyed one is disarmed, whatever the records' hashing does with their addresses.
TEST_F(IdentityTest, ManyObjectsComeAndGo)
{
    constexpr int kCount = 600;
    std::vector<TestNode*> nodes;
    ASSERT_EQ(run("boxes = {}"), "");
    for (int i = 0; i < kCount; ++i) {
        nodes.push_back(new TestNode);
        nodes.back()->tag = i;
        lua_getglobal(L, "boxes");
        stack->pushObject(nodes.back(), "test.Node");
        lua_rawseti(L, -2, i + 1);
        lua_settop(L, 0);
    }
    for (int i = 0; i < kCount; i += 3) {
        nodes[static_cast<std::size_t>(i)]->release();
        nodes[static_cast<std::size_t>(i)] = nullptr;
    }
    for (int i = kCount - 1; i >= 0; i -= 3) {
        if (auto*& node = nodes[static_cast<std::size_t>(i)]) {
            node->release();
            node = nullptr;
        }
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    int alive = 0;
    for (int i = 0; i < kCount; ++i) {
        TestNode* node = nodes[static_cast<std::size_t>(i)];
        lua_getglobal(L, "boxes");
        lua_rawgeti(L, -1, i + 1);
        void* held = lbind_tousertype(L, -1, nullptr);
        if (node) {
            ++alive;
            EXPECT_EQ(held, node) << i;
            stack->pushObject(node, "test.Node");
            EXPECT_TRUE(lua_rawequal(L, -1, -2)) << i;
        } else {
            EXPECT_EQ(held, nullptr) << i;
        }
        lua_settop(L, 0);
    }
    EXPECT_GT(alive, 0);
    for (TestNode* node : nodes) {
        if (node)
            node->release();
    }
    EXPECT_EQ(eval("local armed = 0 for _, b in ipairs(boxes) do if not lbind.isnull(b) then armed = armed + 1 end "
                   "end return armed"),
              "0");
}

// The Lua type of a native class is remembered by type; any change to the table is seen.
TEST_F(IdentityTest, TypeTableChangesReachLaterPushes)
{
    auto* sprite = new TestSprite;
    EXPECT_STREQ(getLuaTypeName<TestNode>(sprite, "test.Node"), "test.Sprite");
    g_luaType[typeid(TestSprite).name()] = "test.Node";
    EXPECT_STREQ(getLuaTypeName<TestNode>(sprite, "fallback"), "test.Node");
    g_luaType.clear();
    EXPECT_STREQ(getLuaTypeName<TestNode>(sprite, "fallback"), "fallback");
    g_luaType[typeid(TestNode).name()] = "test.Node";
    g_luaType[typeid(TestSprite).name()] = "test.Sprite";
    EXPECT_STREQ(getLuaTypeName<TestNode>(sprite, "fallback"), "test.Sprite");
    sprite->release();
}

} // namespace
} // namespace mica::test
