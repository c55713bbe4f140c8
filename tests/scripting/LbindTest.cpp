// The binding runtime seen from scripts: class tables, lookups through the class tree, peers,
// overrides, operators, the "lbind" module, argument checks and error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LuaTestSupport.h"

namespace mica::test {
namespace {

using testing::HasSubstr;

// Adds nothing to LuaTest; the tests work on the inherited state L. Scripts passed to run and eval
// share one set of globals within a test, so a value set up by run can be read by a later eval or
// by lua_getglobal. run is compared with error texts, eval with the script's result written as
// text, which is why nil, booleans and numbers appear as strings in the expectations.
class LbindTest : public LuaTest {};

TEST_F(LbindTest, LookupsFollowTheClassTree)
{
    // Each entry is a name for the failure message, a script and the text it must return. The
    // scripts create their own boxes in locals, so no case depends on a tag left by another.
    const ScriptCase cases[] = {
        {"static function through the class table", "return test.Node.create ~= nil", "true"},
        {"base static function through a derived class table", "return test.Sprite.create == test.Node.create",
         "true"},
        {"base method on a derived box", "local s = test.Sprite.createSprite(); s:setTag(4); return s:getTag()", "4"},
        {"own method on a derived box", "return test.Sprite.createSprite():getFrame()", "7"},
        {"object pushed as its most derived class", "return lbind.type(test.Sprite.createSprite())", "test.Sprite"},
        {"variable getter", "local n = test.Node.create(); n:setTag(9); return n.tag", "9"},
        {"variable setter", "local n = test.Node.create(); n.tag = 5; return n:getTag()", "5"},
        {"unknown key reads nil", "return test.Node.create().nothing", "nil"},
        {"class table is marked", "return rawget(test.Node, '.isclass')", "true"},
        {"derived method is not on the base", "return test.Node.create().getFrame", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, PeersHoldScriptValuesAndShadowMethods)
{
    // Writing a name the class does not have creates the peer on first use, so getpeer is nil
    // before a write and a table after it. The shadowing case sets a function under a method's
    // name and gets 99 back, which shows that the peer is asked before the class.
    const ScriptCase cases[] = {
        {"new name stored in the peer", "local n = test.Node.create(); n.foo = 1; return lbind.getpeer(n).foo", "1"},
        {"peer value read back", "local n = test.Node.create(); n.foo = 'x'; return n.foo", "x"},
        {"peer shadows a method",
         "local n = test.Node.create(); n.getTag = function() return 99 end; return n:getTag()", "99"},
        {"peer is per box", "local a, b = test.Node.create(), test.Node.create(); a.foo = 1; return b.foo", "nil"},
        {"no peer before a write", "return lbind.getpeer(test.Node.create())", "nil"},
        {"setpeer installs a table", "local n = test.Node.create(); lbind.setpeer(n, {bar = 2}); return n.bar", "2"},
        {"setpeer nil removes the peer",
         "local n = test.Node.create(); n.foo = 1; lbind.setpeer(n, nil); return tostring(lbind.getpeer(n)) .. tostring(n.foo)",
         "nilnil"},
        // The environment of a userdata must be a table: anything else removes the peer.
        {"setpeer with a non-table removes the peer",
         "local n = test.Node.create(); n.foo = 1; lbind.setpeer(n, 5); return lbind.getpeer(n)", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
    EXPECT_EQ(run("lbind.setpeer(5, {})"), "Invalid argument #1 to setpeer: userdata expected.");
    // A missing argument must give the same text as one of the wrong type.
    EXPECT_EQ(run("lbind.setpeer()"), "Invalid argument #1 to setpeer: userdata expected.");
    // A file keeps its closer in its environment: scripts neither replace nor reach it.
    EXPECT_EQ(run("lbind.setpeer(io.tmpfile(), {})"), "Invalid argument #1 to setpeer: userdata expected.");
    // The peer is read while the file is still open, and the file is closed before returning.
    // Closing needs the environment, so this also shows that asking for the peer left it in place.
    EXPECT_EQ(eval("local f = io.tmpfile() local peer = lbind.getpeer(f) f:close() return peer"), "nil");
}

TEST_F(LbindTest, ScriptOverridesReplaceNativeMembersAndKeepThem)
{
    // native has to be taken before the assignment, because afterwards test.Node.getTag gives the
    // script function. Both boxes are made before the override as well, so the cases show that it
    // reaches boxes that already exist.
    ASSERT_EQ(run("native = test.Node.getTag\n"
                  "node, sprite = test.Node.create(), test.Sprite.createSprite()\n"
                  "test.Node.getTag = function(self) return 42 end"),
              "");
    // The order matters here, since the cases share one state: the override returning 42 must be
    // checked before a later case replaces it with one returning 43. That second replacement must
    // not save the first script function over the native one. select('#', ...) counts results, so
    // "0" means no value at all, which a plain nil would not show. In the describe case the saved
    // member is called first ("native"), then the override on the sprite ("script"), then the
    // untouched base ("native").
    const ScriptCase cases[] = {
        {"node boxes call the override", "return node:getTag()", "42"},
        {"derived boxes call the override", "return sprite:getTag()", "42"},
        {"native kept in the backup of the level that held it",
         "return rawget(getmetatable(test.Node), '.backup').getTag == native", "true"},
        {"getcfunction of the class", "return lbind.getcfunction(test.Node, 'getTag') == native", "true"},
        {"getcfunction of a box", "return lbind.getcfunction(node, 'getTag') == native", "true"},
        {"getcfunction of a derived box", "return lbind.getcfunction(sprite, 'getTag') == native", "true"},
        {"second override keeps the first saved member",
         "test.Node.getTag = function() return 43 end; return lbind.getcfunction(node, 'getTag') == native", "true"},
        {"nothing replaced gives no value", "return select('#', lbind.getcfunction(node, 'setTag'))", "0"},
        {"override on a derived class saves the base member",
         "test.Sprite.describe = function() return 'script' end\n"
         "return lbind.getcfunction(test.Sprite, 'describe')(sprite) .. sprite:describe() .. node:describe()",
         "nativescriptnative"},
        {"new class member without a native one", "test.Node.extra = 1; return node.extra", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
    // The member name must really be a string. Lua would readily convert the number 5 to one, but
    // the check refuses it.
    EXPECT_EQ(run("lbind.getcfunction(node, 5)"), "Invalid argument #2 to getcfunction: string expected.");
    EXPECT_EQ(run("lbind.getcfunction(5, 'x')"), "Invalid argument #1 to getcfunction: class or object expected.");
}

// A native member that ignores its arguments. The returned 1 tells Lua how many values on top of
// the stack are results.
int lateMember(lua_State* L)
{
    lua_pushstring(L, "late");
    return 1;
}

// Lookups go through a per-class table of inherited members; every later change to a class must
// show, on the class and on its subclasses.
TEST_F(LbindTest, LookupsSeeMembersAddedAfterEarlierLookups)
{
    // This must run before the class changes below: it makes lookups go through the sprite's class
    // first, so that anything remembered from them would be out of date afterwards. The result
    // joins getFrame's 7 and describe's "native".
    ASSERT_EQ(eval("sprite = test.Sprite.createSprite() return sprite:getFrame() .. sprite:describe()"), "7native");
    // Modules are opened from the outside in, with nullptr standing for the globals, and each
    // lbind_beginmodule needs its own lbind_endmodule. Node is closed before Sprite is opened
    // because both are entries of test, whatever their inheritance.
    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "test");
    lbind_beginmodule(L, "Node");
    lbind_function(L, "late", lateMember);
    // Node already has a method called describe, so this gives one level both a method and a
    // getter of the same name. A read must still give the function.
    lbind_variable(L, "describe", nodeDescribe, nullptr);
    lbind_endmodule(L);
    lbind_beginmodule(L, "Sprite");
    lbind_variable(L, "frameNumber", spriteGetFrame, nullptr);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // The cases build on each other: scripted is added to the base by one and removed by a later
    // one, after which the sprite must read nil again and not a remembered function. In the last
    // case '1' is a string key on the class table, yet a box treats it as a number and so does not
    // find the member stored there.
    const ScriptCase cases[] = {
        {"native member added to the base", "return sprite:late()", "late"},
        {"script member added to the base", "function test.Node:scripted() return 's' end return sprite:scripted()", "s"},
        {"a method stays ahead of a getter of the same level", "return type(sprite.describe)", "function"},
        {"getter added to the leaf", "return sprite.frameNumber", "7"},
        {"member removed by a script", "test.Node.scripted = nil return sprite.scripted", "nil"},
        {"numeric-looking keys never reach the methods", "test.Node['1'] = 5 return sprite['1']", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, NumericKeysAndArrayVariables)
{
    // rawset puts the entries straight into the class metatable, past any assignment hook. '.geti'
    // and '.seti' serve numeric keys, while a table under '.get' in place of a getter function
    // marks an array variable. Ownership is taken so that the vector is deleted along with its
    // box.
    ASSERT_EQ(run("local meta = getmetatable(test.Vec)\n"
                  "rawset(meta, '.geti', function(self, k) return k * 2 end)\n"
                  "rawset(meta, '.seti', function(self, k, v) lastSet = k .. '=' .. v end)\n"
                  "rawset(meta, '.get', {items = {__index = function(p, k) return k .. '!' end}})\n"
                  "vec = test.Vec.new(); lbind.takeownership(vec)"),
              "");
    // '.geti' doubles its key, so vec[3] gives 6 and the string '4' gives 8, which shows that
    // numeric strings take the same path as numbers. The setter joins key and value into the
    // global lastSet, giving "2=x". Reading vec.items gives a proxy table whose own __index
    // appends '!' to the key, so .a gives "a!". The rawequal case reads the variable twice and
    // needs the same table both times, which a proxy built anew for each read would fail.
    const ScriptCase cases[] = {
        {"index getter for a number", "return vec[3]", "6"},
        {"index getter for a numeric string", "return vec['4']", "8"},
        {"method names are not numbers", "return type(vec.new)", "function"},
        {"index setter", "vec[2] = 'x'; return lastSet", "2=x"},
        {"array variable proxy", "return vec.items.a", "a!"},
        {"proxy carries the address", "return type(rawget(vec.items, '.self'))", "userdata"},
        {"proxy cached in the peer", "return rawequal(vec.items, vec.items)", "true"},
        {"numeric keys of a class without index functions use the peer",
         "local n = test.Node.create(); n[1] = 'one'; return n[1]", "one"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, OperatorsAndCallsOnClasses)
{
    // The addition is answered by the class's own operator, which returns the text "added". Node
    // has no such operator, so the same expression on a node raises an error further down.
    EXPECT_EQ(eval("local v = test.Vec.new(); lbind.takeownership(v); return v + 1"), "added");
    // Two nodes are two objects, so their boxes differ; the next check compares a box with itself.
    EXPECT_EQ(eval("return test.Node.create() == test.Node.create()"), "false");
    EXPECT_EQ(eval("local n = test.Node.create(); return n == n"), "true");
    EXPECT_EQ(run("local x = test.Node.create() + 1"), "test:1: Attempt to perform operation on an invalid operand");
    EXPECT_EQ(run("local x = test.Node.create() < test.Node.create()"),
              "test:1: Attempt to perform operation on an invalid operand");
    // This must come before '.call' is installed below, because both use the same class in the
    // same state. A class table can be called only once its metatable has a '.call' entry.
    EXPECT_EQ(run("test.Node()"), "test:1: Attempt to call a non-callable object.");
    // ".call" receives the class metatable in place of the class table.
    EXPECT_EQ(eval("rawset(getmetatable(test.Node), '.call', function(meta, a) return lbind.type(meta) .. a end)\n"
                   "return test.Node('!')"),
              "class test.Node!");
}

TEST_F(LbindTest, TypeNames)
{
    // The class table itself is reported as a plain table; only its metatable carries the "class "
    // prefix. A missing argument has its own name, distinct from nil. newproxy() makes a userdata
    // without a metatable and newproxy(true) one with a fresh metatable that belongs to no class,
    // so the two separate "userdata" from "[undefined]".
    const ScriptCase cases[] = {
        {"class table", "return lbind.type(test.Node)", "table"},
        {"class metatable", "return lbind.type(getmetatable(test.Node))", "class test.Node"},
        {"box", "return lbind.type(test.Node.create())", "test.Node"},
        {"no argument", "return lbind.type()", "[no object]"},
        {"number", "return lbind.type(1)", "number"},
        {"last argument counts", "return lbind.type(1, 'a')", "string"},
        {"plain table", "return lbind.type({})", "table"},
        {"userdata without metatable", "return lbind.type(newproxy())", "userdata"},
        {"userdata of an unknown class", "return lbind.type(newproxy(true))", "[undefined]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, OwnershipOnlyForCollectableNonCountedClasses)
{
    // The counter is static and shared between tests, so it is cleared before the first vector is
    // made. A collection that happens to run during the cases then still counts towards the total.
    TestVec::destroyed = 0;
    // Two of these vectors end up owned. In the first case the second take is refused but the
    // first still holds; in the second case ownership is given up and then taken again before
    // returning, so that this vector is deleted too. The other cases expect a refusal and create
    // no TestVec, so they do not change the count.
    const ScriptCase cases[] = {
        {"take twice", "local v = test.Vec.new(); return tostring(lbind.takeownership(v)) .. tostring(lbind.takeownership(v))",
         "truefalse"},
        {"release what was taken",
         "local v = test.Vec.new(); lbind.takeownership(v)\n"
         "local r = tostring(lbind.releaseownership(v)) .. tostring(lbind.releaseownership(v))\n"
         "lbind.takeownership(v); return r",
         "truefalse"},
        {"class without a collector", "return lbind.takeownership(test.Plain.new())", "false"},
        {"reference-counted engine object", "return lbind.takeownership(test.Node.create())", "false"},
        {"not a box", "return lbind.takeownership({})", "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
    // Both owned vectors are destroyed by their collector once unreferenced.
    ASSERT_EQ(run("collectgarbage('collect')"), "");
    EXPECT_EQ(TestVec::destroyed, 2);
}

// A class metatable's ".collector" is reachable from the globals; only the collector itself may run
// it. Called by a script with anything (its own object, another class's, a dead box,
// a plain value) it raises and frees nothing.
TEST_F(LbindTest, CollectorEntriesRefuseScriptCalls)
{
    // Cleared before owned is created, so that the later counts of 0 and 1 speak of that one
    // vector alone.
    TestVec::destroyed = 0;
    ASSERT_EQ(run("owned = test.Vec.new() lbind.takeownership(owned) dead = test.Node.create()"), "");
    // The pool holds the node behind dead. Clearing it destroys the object while the script still
    // holds the box, and isnull confirms that the box now points to nothing.
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(eval("return lbind.isnull(dead)"), "true");
    // Alive until the pool is cleared again, at the test's end.
    ASSERT_EQ(run("node = test.Node.create()"), "");
    // Each text is pasted into the script as the argument of the collector entry. pcall returns
    // false when the call raises, so finding "false" in the result is enough and the wording of
    // the error is left open.
    for (const char* value : {"owned", "node", "dead", "1", "'x'", "{}", "nil", "getmetatable(test.Vec)"}) {
        SCOPED_TRACE(value);
        EXPECT_THAT(eval(std::string("local ok, e = pcall(getmetatable(test.Vec)['.collector'], ") + value +
                         ") return tostring(ok) .. ' ' .. tostring(e)"),
                    testing::HasSubstr("false"));
    }
    // No refused call may have deleted anything: the vector is still counted as alive, and neither
    // box has been turned into a null one.
    EXPECT_EQ(TestVec::destroyed, 0);
    EXPECT_EQ(eval("return lbind.isnull(node) or lbind.isnull(owned)"), "false");
    // The collector itself still runs it.
    ASSERT_EQ(run("owned = nil collectgarbage('collect')"), "");
    // Once the global is cleared, the garbage collector is the only one left to finish the box. A
    // count of exactly 1 shows that the refused calls left its ownership intact.
    EXPECT_EQ(TestVec::destroyed, 1);
}

// A box with a peer carries another metatable than its class's; ownership, collection and
// retyping must see the class all the same.
TEST_F(LbindTest, BoxesWithPeersKeepOwnershipAndRetyping)
{
    // All three cases below leave their vector owned, the first by taking it again after the
    // release, so a full collection must bring this counter to 3.
    TestVec::destroyed = 0;
    const ScriptCase cases[] = {
        {"ownership taken before the peer, released after",
         "local v = test.Vec.new() lbind.takeownership(v) v.x = 1 "
         "local r = tostring(lbind.releaseownership(v)) lbind.takeownership(v) return r",
         "true"},
        {"ownership taken after the peer", "local v = test.Vec.new() v.x = 1 return lbind.takeownership(v)", "true"},
        {"operators of the class", "local v = test.Vec.new() lbind.takeownership(v) v.x = 1 return v + 1", "added"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
    ASSERT_EQ(run("collectgarbage('collect')"), "");
    EXPECT_EQ(TestVec::destroyed, 3);

    // A box made for a base class, given a peer, then pushed as its own class.
    auto* sprite = new TestSprite;
    // The reference from new is handed to the pool, so the sprite lives until the pool is next
    // cleared and needs no release here.
    sprite->autorelease();
    // The object is pushed under its base class on purpose, so its box starts out as test.Node.
    // The global early keeps that box alive; without it the box could be collected and the second
    // push would have nothing to find.
    lbind_pushusertype(L, sprite, "test.Node");
    lua_setglobal(L, "early");
    ASSERT_EQ(run("early.x = 'peer'"), "");
    // Pushing the same object again must reuse its box and move it to the more derived class. By
    // now the box has a peer, so its metatable is not the class's own, and the change must still
    // keep the peer's values.
    lbind_pushusertype(L, sprite, "test.Sprite");
    lua_setglobal(L, "late");
    const ScriptCase retyped[] = {
        {"the same box", "return rawequal(early, late)", "true"},
        {"now of the derived class", "return lbind.type(late)", "test.Sprite"},
        {"derived methods", "return late:getFrame()", "7"},
        {"the peer still first", "return late.x", "peer"},
    };
    for (const auto& c : retyped)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, ArgumentTypeTestsFollowTheBaseSets)
{
    // The sprite gets a peer before the checks, so the type tests also have to work through the
    // metatable that a peer brings. holder is a plain table that stands in for the sprite's box.
    ASSERT_EQ(run("sprite, node = test.Sprite.createSprite(), test.Node.create()\n"
                  "holder = {}; lbind.inherit(holder, sprite); sprite.x = 1"),
              "");
    // value is a Lua expression, type the class asked for and expected the raw result. A sprite
    // passes for its own class, its base and the const form of both, but a node never passes for
    // the derived class. nil passes because it stands for a null object.
    const struct {
        const char* value;
        const char* type;
        int expected;
    } cases[] = {
        {"sprite", "test.Sprite", 1},       {"sprite", "test.Node", 1},      {"sprite", "const test.Sprite", 1},
        {"sprite", "const test.Node", 1},   {"sprite", "test.Vec", 0},       {"sprite", "const test.Vec", 0},
        {"sprite", "lbind_commonclass", 0}, {"node", "test.Sprite", 0},      {"node", "const test.Sprite", 0},
        {"holder", "test.Node", 1},         {"nil", "test.Node", 1},         {"5", "test.Node", 0},
    };
    for (const auto& c : cases) {
        // luaL_dostring leaves the returned value on top of the stack, which is where index -1
        // finds it. ASSERT stops the test if the expression fails, since -1 would then hold an
        // error message and not the value.
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.value).c_str()), 0);
        EXPECT_EQ(lbind_isusertype(L, -1, c.type, 0, nullptr), c.expected) << c.value << " as " << c.type;
        lua_settop(L, 0);
    }
}

TEST_F(LbindTest, RegisteredObjectIsCollectedOnce)
{
    // Cleared here because other tests count with the same static member.
    TestVec::destroyed = 0;
    lbind_pushusertype(L, new TestVec, "test.Vec");
    // The first registration makes the box the owner and reports 1. The second finds it already
    // registered and reports 0, so the object is not entered for deletion twice.
    EXPECT_EQ(lbind_register_gc(L, -1), 1);
    EXPECT_EQ(lbind_register_gc(L, -1), 0);
    // The stack held the only reference to the box. Once it is popped, the full collection below
    // finds the box unreachable and deletes the vector.
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(TestVec::destroyed, 1);
}

TEST_F(LbindTest, CastRetypesOnlyWithinTheObjectsOwnClass)
{
    ASSERT_EQ(run("node, sprite = test.Node.create(), test.Sprite.createSprite()"), "");
    // A successful cast returns the very same box, which rawequal checks, and never narrows its
    // class: a sprite cast to test.Node still reports test.Sprite. A refused cast returns nil
    // without raising. The last case casts first and asks for the type afterwards, to show that a
    // refusal leaves the class alone.
    const ScriptCase cases[] = {
        {"to a base keeps the box and its class",
         "local c = lbind.cast(sprite, 'test.Node'); return tostring(rawequal(c, sprite)) .. lbind.type(c)",
         "truetest.Sprite"},
        {"to its own class", "return rawequal(lbind.cast(node, 'test.Node'), node)", "true"},
        {"to the const twin", "return rawequal(lbind.cast(node, 'const test.Node'), node)", "true"},
        {"a node is not a sprite", "return lbind.cast(node, 'test.Sprite')", "nil"},
        {"unrelated class", "return lbind.cast(node, 'test.Plain')", "nil"},
        {"unknown class", "return lbind.cast(node, 'test.Nothing')", "nil"},
        {"not an object", "return lbind.cast({}, 'test.Node')", "nil"},
        {"after a refused cast the box is unchanged", "lbind.cast(node, 'test.Sprite'); return lbind.type(node)",
         "test.Node"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, CastOfAnAddressFindsOnlyAnExistingBox)
{
    auto* sprite = new TestSprite;
    sprite->autorelease();
    // Creates the box that the cast has to find, while the global keeps it alive. The light
    // userdata set below carries only the address, with no class and no link to the box.
    stack->pushObject(sprite, "test.Node");
    lua_setglobal(L, "sprite");
    lua_pushlightuserdata(L, sprite);
    lua_setglobal(L, "address");
    // A valid address that was never pushed as an object, so there is no box for it. The cast must
    // answer nil and not make a new box around it. It is static only to have a fixed place in
    // memory.
    static int unboxed = 0;
    lua_pushlightuserdata(L, &unboxed);
    lua_setglobal(L, "stray");
    EXPECT_EQ(eval("return rawequal(lbind.cast(address, 'test.Node'), sprite)"), "true");
    EXPECT_EQ(eval("return lbind.cast(stray, 'test.Node')"), "nil");
}

TEST_F(LbindTest, IsNullAndInherit)
{
    // isnull answers true for anything that is no userdata, so scripts can ask it about any value.
    // inherit keeps the box in the table under '.c_instance', and native functions then accept the
    // table as self. The last case also gives the table an entry of its own, t[1], which must not
    // get in the way; "0" is the tag of a fresh node.
    const ScriptCase cases[] = {
        {"not a userdata", "return lbind.isnull(5)", "true"},
        {"live box", "return lbind.isnull(test.Node.create())", "false"},
        {"inherit stores the box", "local t, n = {}, test.Node.create(); lbind.inherit(t, n); return rawequal(rawget(t, '.c_instance'), n)",
         "true"},
        {"a table standing in for its box", "local t = {}; lbind.inherit(t, test.Node.create()); t[1] = 0; return test.Node.getTag(t)",
         "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.name;
}

TEST_F(LbindTest, ModuleVariables)
{
    // The functions of a local struct cannot use automatic variables of the enclosing function, so
    // the value they share has to be static.
    static int level = 3;
    struct Module {
        static int get(lua_State* L)
        {
            lua_pushinteger(L, level);
            return 1;
        }
        static int set(lua_State* L)
        {
            // The value being assigned arrives as the second argument of a setter. Nothing is
            // returned to the script, hence 0 results.
            level = static_cast<int>(lua_tointeger(L, 2));
            return 0;
        }
    };
    lbind_beginmodule(L, nullptr);
    // The module has to exist before lbind_beginmodule can open it, so it is created first, inside
    // the globals opened above.
    lbind_module(L, "game", 1);
    lbind_beginmodule(L, "game");
    lbind_variable(L, "level", Module::get, Module::set);
    lbind_constant(L, "MAX", 10);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Balanced begin and end calls must leave nothing behind on the stack.
    EXPECT_EQ(lua_gettop(L), 0);
    // The getter supplies 3 and the constant 10, which gives "13".
    EXPECT_EQ(eval("return game.level + game.MAX"), "13");
    // rawget bypasses the getter. Its nil shows that the write went to the setter and left no
    // plain field, which would hide the variable from later reads. The C++ side must hold 8
    // afterwards.
    EXPECT_EQ(eval("game.level = 8; return rawget(game, 'level')"), "nil");
    EXPECT_EQ(level, 8);
    // A name without a setter is stored as an ordinary field of the module.
    EXPECT_EQ(eval("game.other = 1; return rawget(game, 'other')"), "1");
    EXPECT_EQ(eval("return game.missing"), "nil");
}

TEST_F(LbindTest, ArgumentErrorTexts)
{
    // These scripts are passed to run, because the error text is what is compared. self counts as
    // argument #1, so the first value given to n:setTag(...) is #2. Only a bad self brings the
    // hint about calling with ':'. A nil self passes the type check, as nil stands for a null
    // object, and is then stopped by the separate check of self, which explains its different
    // message.
    const ScriptCase cases[] = {
        {"wrong self", "test.Node.getTag(5)",
         "test:1: error in function 'getTag'.\n     argument #1 is 'number'; 'test.Node' expected.\n"
         "     (called with '.' ; use :getTag on a test.Node)"},
        {"missing self", "test.Node.getTag()",
         "test:1: error in function 'getTag'.\n     argument #1 is '[no object]'; 'test.Node' expected.\n"
         "     (called with '.' ; use :getTag on a test.Node)"},
        {"base box where a derived class is expected", "test.Sprite.getFrame(test.Node.create())",
         "test:1: error in function 'getFrame'.\n     argument #1 is 'test.Node'; 'test.Sprite' expected.\n"
         "     (called with '.' ; use :getFrame on a test.Sprite)"},
        {"wrong argument", "test.Node.create():setTag('x')",
         "test:1: error in function 'setTag'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"nil self reads as null", "test.Node.getTag(nil)", "test:1: invalid 'self' in function 'getTag'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.name;
}

// Runs body inside a protected call and returns the error text ("" when none was raised).
std::string raised(lua_State* L, const std::function<void(lua_State*)>& body)
{
    // lua_pushcfunction takes a plain function pointer, so the lambda below cannot capture body
    // and reaches it through this static pointer. The pointer is set anew on every call, and body
    // outlives the lua_pcall that uses it.
    static const std::function<void(lua_State*)>* current = nullptr;
    current = &body;
    // The body runs in a call frame of its own with an empty stack. Index 1 is therefore the first
    // value it pushes, whatever the test has left on the outer stack.
    lua_pushcfunction(L, [](lua_State* state) -> int {
        (*current)(state);
        return 0;
    });
    std::string text;
    if (lua_pcall(L, 0, 0, 0)) {
        // The text is copied before the pop, because the pointer from lua_tostring is only sure to
        // be valid while the string is on the stack. The error value is expected to be a string.
        text = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    return text;
}

TEST_F(LbindTest, ErrorFunction)
{
    // The record names the failing stack index and the expected type; the actual type is read from
    // the stack when the error is raised.
    lbind_Error err;
    err.index = 2;
    err.type = "mc.Node";
    // The nil only fills index 1, so that the number lands at index 2, where the record points.
    // The "#f" prefix is cut off and selects the wording for a function argument. No "test:1:"
    // appears in front, since no Lua code is calling here.
    EXPECT_EQ(raised(L, [&](lua_State* s) {
                  lua_pushnil(s);
                  lua_pushnumber(s, 1);
                  lbind_error(s, "#ferror in function 'getInstance'.", &err);
              }),
              "error in function 'getInstance'.\n     argument #2 is 'number'; 'mc.Node' expected.\n");
    // "#v" selects the wording for an assigned value, which leaves out the argument number.
    EXPECT_EQ(raised(L, [&](lua_State* s) {
                  lua_pushnil(s);
                  lua_pushstring(s, "x");
                  lbind_error(s, "#vbad value.", &err);
              }),
              "bad value.\n     value is 'string'; 'mc.Node' expected.\n");
    // With array set, both the found and the expected type are reported as "array of". The other
    // fields of the record are kept from above.
    err.array = 1;
    EXPECT_EQ(raised(L, [&](lua_State* s) {
                  lua_pushnil(s);
                  lua_pushnumber(s, 1);
                  lbind_error(s, "#fin 'f'.", &err);
              }),
              "in 'f'.\n     argument #2 is array of 'number'; array of 'mc.Node' expected.\n");
    // A message is never a format: its own % signs stay as they are.
    EXPECT_EQ(raised(L, [](lua_State* s) { lbind_error(s, "100% done %s %d", nullptr); }), "100% done %s %d");
    // A '#' followed by an unknown letter returns without raising, so the helper reports an empty
    // text.
    EXPECT_EQ(raised(L, [](lua_State* s) { lbind_error(s, "#xnot raised", nullptr); }), "");
}

TEST_F(LbindTest, ArgumentChecks)
{
    // Stack for every case: 1 = 10 (number), 2 = "10", 3 = "10a", 4 = nil, 5 = true, 6 = {}, 7 = node box,
    // 8 = the class table test.Node.
    ASSERT_EQ(run("node = test.Node.create()"), "");
    // Rebuilds the stack before each case, because a check may replace the value it looks at, as
    // the type check does with a table standing in for a box. Fetching the class pushes test at 8
    // and Node at 9; removing test moves Node down to 8. Eight values remain, so indexes 9 and 10
    // are both past the top.
    auto prepare = [&] {
        lua_settop(L, 0);
        lua_pushnumber(L, 10);
        lua_pushstring(L, "10");
        lua_pushstring(L, "10a");
        lua_pushnil(L);
        lua_pushboolean(L, 1);
        lua_newtable(L);
        lua_getglobal(L, "node");
        lua_getglobal(L, "test");
        lua_getfield(L, -1, "Node");
        lua_remove(L, -2);
    };
    // type is compared only when it is not null. The valuenil check works the other way round from
    // the rest: it fills the record when it answers 1, so its entry for nil has both expected 1
    // and a type.
    struct Case {
        const char* name;
        std::function<int(lbind_Error*)> check;
        int expected;
        const char* type; // error record's type on failure
    };
    // The 0 or 1 before the error record says whether the argument has a default: index 10 is
    // missing and passes only with 1. nil is accepted for strings, booleans and objects but not
    // for numbers or tables. The string "10" passes as a number because all of it converts, while
    // "10a" does not. In the last case -2 is index 7, the node box, since the stack holds eight
    // values.
    const Case cases[] = {
        {"number accepts a number", [&](lbind_Error* e) { return lbind_isnumber(L, 1, 0, e); }, 1, nullptr},
        {"number accepts the string 10", [&](lbind_Error* e) { return lbind_isnumber(L, 2, 0, e); }, 1, nullptr},
        {"number rejects the string 10a", [&](lbind_Error* e) { return lbind_isnumber(L, 3, 0, e); }, 0, "number"},
        {"number rejects nil", [&](lbind_Error* e) { return lbind_isnumber(L, 4, 0, e); }, 0, "number"},
        {"string accepts a number", [&](lbind_Error* e) { return lbind_isstring(L, 1, 0, e); }, 1, nullptr},
        {"string accepts nil", [&](lbind_Error* e) { return lbind_isstring(L, 4, 0, e); }, 1, nullptr},
        {"string rejects a table", [&](lbind_Error* e) { return lbind_isstring(L, 6, 0, e); }, 0, "string"},
        {"boolean accepts nil", [&](lbind_Error* e) { return lbind_isboolean(L, 4, 0, e); }, 1, nullptr},
        {"boolean rejects a number", [&](lbind_Error* e) { return lbind_isboolean(L, 1, 0, e); }, 0, "boolean"},
        {"table accepts a table", [&](lbind_Error* e) { return lbind_istable(L, 6, 0, e); }, 1, nullptr},
        {"table rejects nil", [&](lbind_Error* e) { return lbind_istable(L, 4, 0, e); }, 0, "table"},
        {"missing with default", [&](lbind_Error* e) { return lbind_istable(L, 10, 1, e); }, 1, nullptr},
        {"missing without default", [&](lbind_Error* e) { return lbind_isnumber(L, 10, 0, e); }, 0, "number"},
        {"noobj beyond the top", [&](lbind_Error* e) { return lbind_isnoobj(L, 9, e); }, 1, nullptr},
        {"noobj on a value", [&](lbind_Error* e) { return lbind_isnoobj(L, 7, e); }, 0, "[no object]"},
        {"usertype accepts nil", [&](lbind_Error* e) { return lbind_isusertype(L, 4, "test.Node", 0, e); }, 1, nullptr},
        {"usertype accepts its box", [&](lbind_Error* e) { return lbind_isusertype(L, 7, "test.Node", 0, e); }, 1,
         nullptr},
        {"usertype accepts the const twin",
         [&](lbind_Error* e) { return lbind_isusertype(L, 7, "const test.Node", 0, e); }, 1, nullptr},
        {"usertype rejects a subclass", [&](lbind_Error* e) { return lbind_isusertype(L, 7, "test.Sprite", 0, e); },
         0, "test.Sprite"},
        {"usertype rejects a number", [&](lbind_Error* e) { return lbind_isusertype(L, 1, "test.Node", 0, e); }, 0,
         "test.Node"},
        {"usertable accepts the class table",
         [&](lbind_Error* e) { return lbind_isusertable(L, 8, "test.Node", 0, e); }, 1, nullptr},
        {"usertable accepts the class table for the const twin",
         [&](lbind_Error* e) { return lbind_isusertable(L, 8, "const test.Node", 0, e); }, 1, nullptr},
        {"usertable rejects another class",
         [&](lbind_Error* e) { return lbind_isusertable(L, 8, "test.Sprite", 0, e); }, 0, "test.Sprite"},
        {"usertable rejects a box", [&](lbind_Error* e) { return lbind_isusertable(L, 7, "test.Node", 0, e); }, 0,
         "test.Node"},
        {"usertable rejects a number", [&](lbind_Error* e) { return lbind_isusertable(L, 1, "test.Node", 0, e); }, 0,
         "test.Node"},
        {"valuenil on nil", [&](lbind_Error* e) { return lbind_isvaluenil(L, 4, e); }, 1, "value"},
        {"valuenil on a value", [&](lbind_Error* e) { return lbind_isvaluenil(L, 1, e); }, 0, nullptr},
        {"valuenil on a missing value", [&](lbind_Error* e) { return lbind_isvaluenil(L, 10, e); }, 0, nullptr},
        {"negative index", [&](lbind_Error* e) { return lbind_isusertype(L, -2, "test.Node", 0, e); }, 1, nullptr},
    };
    for (const auto& c : cases) {
        prepare();
        // A fresh record for each case, so that a type left by an earlier failure cannot satisfy
        // the comparison.
        lbind_Error err;
        EXPECT_EQ(c.check(&err), c.expected) << c.name;
        if (c.type) {
            EXPECT_STREQ(err.type, c.type) << c.name;
        }
    }
}

TEST_F(LbindTest, TableWithInstanceStandsInForItsBox)
{
    ASSERT_EQ(run("node = test.Node.create(); holder = {}; lbind.inherit(holder, node)"), "");
    lua_getglobal(L, "holder");
    lbind_Error err;
    // A successful check also swaps the table at index 1 for the box it holds, as the next line
    // shows. Code that runs after the check therefore finds a real box in that place.
    EXPECT_EQ(lbind_isusertype(L, 1, "test.Node", 0, &err), 1);
    EXPECT_EQ(lua_type(L, 1), LUA_TUSERDATA);
    // The slot now holds the box, so the table is pushed again to show that lbind_tousertype makes
    // the same swap without a check before it.
    lua_settop(L, 0);
    lua_getglobal(L, "holder");
    EXPECT_NE(lbind_tousertype(L, 1, nullptr), nullptr);
    EXPECT_EQ(lua_type(L, 1), LUA_TUSERDATA);
}

TEST_F(LbindTest, ReadsOfMissingAndForeignValues)
{
    // Clears the stack so that the fixed indexes below hold: 1 is the string, 2 the boolean false
    // and 3 the foreign userdata. Higher indexes are missing arguments at first.
    lua_settop(L, 0);
    lua_pushstring(L, "12");
    lua_pushboolean(L, 0);
    lua_newuserdata(L, sizeof(void*)); // a userdata that is no box of this runtime
    EXPECT_EQ(lbind_tonumber(L, 1, 0), 12);
    // Index 5 is past the top, so the default is returned; the string at index 1 was converted
    // instead.
    EXPECT_EQ(lbind_tonumber(L, 5, 3), 3);
    EXPECT_STREQ(lbind_tostring(L, 4, "def"), "def");
    // A default replaces only a missing argument. false is present, so the default is ignored, and
    // as Lua cannot turn a boolean into a string the result is null. The same rule makes the next
    // read false although its default is true.
    EXPECT_EQ(lbind_tostring(L, 2, "def"), nullptr);
    EXPECT_FALSE(lbind_toboolean(L, 2, true));
    EXPECT_TRUE(lbind_toboolean(L, 9, true));
    // A userdata that is no box must give null, and its memory must not be taken for an object
    // pointer. A value of another kind, such as the string at index 1, gives null as well.
    EXPECT_EQ(lbind_tousertype(L, 3, nullptr), nullptr);
    EXPECT_EQ(lbind_tousertype(L, 1, nullptr), nullptr);
    lua_newtable(L);
    lua_pushnumber(L, 2.5);
    lua_rawseti(L, -2, 1);
    // Field 1 of the table holds 2.5 and is read as it is; field 2 is absent, so the next read
    // returns its default of 7.
    EXPECT_EQ(lbind_tofieldnumber(L, -1, 1, 0), 2.5);
    EXPECT_EQ(lbind_tofieldnumber(L, -1, 2, 7), 7);
}

// Reads of boxes remember the last class metatable and, per class, the last getter found: what
// they remember must never answer for another value, key or a changed class.
TEST_F(LbindTest, RememberedMetatablesAndGettersAnswerOnlyForTheirOwn)
{
    // peered is given a peer and so carries another metatable than node, although both are of the
    // same class. foreign has a metatable that belongs to no class, yet has an __index like a
    // class does.
    ASSERT_EQ(run("node = test.Node.create() node:setTag(4) sprite = test.Sprite.createSprite() sprite:setTag(9) "
                  "peered = test.Node.create() peered:setTag(2) peered.extra = 1 "
                  "foreign = newproxy(true) getmetatable(foreign).__index = {}"),
              "");
    // The order makes each read follow one of a value with a different metatable. foreign comes
    // once after node and once after peered, so a metatable remembered from a box must not make it
    // pass, and node is read again at the end to show that a refusal in between does no harm.
    const struct {
        const char* global;
        int tag; // -1: not a box
    } reads[] = {{"node", 4}, {"foreign", -1}, {"sprite", 9}, {"peered", 2}, {"foreign", -1}, {"node", 4}};
    for (const auto& read : reads) {
        lua_settop(L, 0);
        lua_getglobal(L, read.global);
        void* address = lbind_tousertype(L, 1, nullptr);
        if (read.tag < 0) {
            EXPECT_EQ(address, nullptr) << read.global;
            continue;
        }
        ASSERT_NE(address, nullptr) << read.global;
        // The box holds the object as a Ref, so the void pointer is turned back into a Ref* first
        // and only then into the derived type. A direct cast from void* to TestNode* would skip
        // any adjustment between the two.
        EXPECT_EQ(static_cast<TestNode*>(static_cast<Ref*>(address))->tag, read.tag) << read.global;
    }
    lua_settop(L, 0);

    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "test");
    lbind_beginmodule(L, "Sprite");
    // Gives the sprite a getter of its own beside tag, which it inherits from Node, so the reads
    // below can switch between two getters on one class.
    lbind_variable(L, "frameNumber", spriteGetFrame, nullptr);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Each pass reads 9, 7 and 4, changing key and then class between reads, and the second pass
    // repeats this after getters have been remembered: "974" twice.
    EXPECT_EQ(eval("local s = '' for i = 1, 2 do s = s .. sprite.tag .. sprite.frameNumber .. node.tag end return s"),
              "974974");
    // Reads that find nothing, by number and by name, must neither return the last getter's value
    // nor spoil the read of tag that follows.
    EXPECT_EQ(eval("return tostring(sprite[1]) .. tostring(sprite.missing) .. sprite.tag"), "nilnil9");
    lbind_beginmodule(L, nullptr);
    lbind_beginmodule(L, "test");
    lbind_beginmodule(L, "Node");
    // Replaces the getter on the base class while the sprite may still remember the old one.
    // spriteGetFrame returns 7 where the old getter gave 9, so the result tells which of them
    // answered.
    lbind_variable(L, "tag", spriteGetFrame, nullptr);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    EXPECT_EQ(eval("return sprite.tag"), "7") << "a replaced getter";
}

// A box is known by its place in the list of live boxes. As boxes come and go in any order (the
// list grows, and new boxes take the places of collected ones), every box Lua still holds must be
// found and no box Lua has collected stay listed.
TEST_F(LbindTest, LiveBoxesAreFoundAsTheyComeAndGo)
{
    // Compares addresses only and never looks inside block, so it can be asked about a box that
    // Lua has already freed.
    const auto listed = [](const void* block) {
        for (unsigned i = 0; i < lbind_liveBoxCount; ++i) {
            if (lbind_liveBoxes[i] == block)
                return true;
        }
        return false;
    };
    lua_settop(L, 0);
    // This table is the only thing that keeps boxes alive between steps: a box lives while it is
    // in here and can be collected once its entry is gone.
    lua_newtable(L);
    const int kept = lua_gettop(L);
    // Holds the reference from new for every node until the end. As no node is freed in between,
    // no two pushes can meet at the same object address.
    std::vector<TestNode*> nodes;
    std::vector<std::pair<const void*, int>> held; // box address, key in the kept table
    int nextKey = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<const void*> dropped;
        for (int i = 0; i < 400; ++i) {
            nodes.push_back(new TestNode);
            // A new object has no box yet, so each push makes one. Its address in Lua must be the
            // one lbind_tobox reports.
            lbind_pushusertype(L, nodes.back(), "test.Node");
            const void* block = lua_touserdata(L, -1);
            ASSERT_EQ(lbind_tobox(L, -1), block);
            // The share of boxes kept shrinks from round to round: every second of the 400 in
            // round 0, which is 200, then every third, down to every sixth in round 4. Boxes that
            // stay and boxes that go are thus mixed differently each time.
            if (i % (round + 2) == 0) {
                held.emplace_back(block, ++nextKey);
                // lua_rawseti also pops the box, so both branches leave the stack as they found
                // it. Keys only ever grow, and a cleared entry is never filled again.
                lua_rawseti(L, kept, nextKey);
            } else {
                dropped.push_back(block);
                lua_pop(L, 1);
            }
        }
        // Let go of every third box held so far, from different places in the set.
        for (std::size_t h = round % 3; h < held.size(); h += 3) {
            // Storing nil removes the table's reference to the box. The starting offset is round %
            // 3, so successive rounds drop different positions.
            lua_pushnil(L);
            lua_rawseti(L, kept, held[h].second);
            dropped.push_back(held[h].first);
            // Only marks the entry. Erasing it here would shift the later ones and upset the step
            // of three, so the marked entries are removed together after the loop.
            held[h].first = nullptr;
        }
        held.erase(std::remove_if(held.begin(), held.end(), [](const auto& h) { return !h.first; }), held.end());
        lua_gc(L, LUA_GCCOLLECT, 0);
        for (const void* block : dropped)
            EXPECT_FALSE(listed(block)) << "round " << round;
        // Each box still held must be found at its original address and still lead to its object,
        // even after others around it have left the list.
        for (const auto& h : held) {
            lua_rawgeti(L, kept, h.second);
            ASSERT_EQ(lbind_tobox(L, -1), h.first) << "round " << round;
            EXPECT_EQ(lbind_tousertype(L, -1, nullptr), lbind_tobox(L, -1)->object);
            lua_pop(L, 1);
        }
    }
    // Drops the table and with it the last references to the boxes. They are collected before the
    // nodes are released, so no node is released while Lua still has a box for it.
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (TestNode* node : nodes)
        node->release();
}

TEST_F(LbindTest, PushingUnderAnUnknownTypePushesNothing)
{
    lua_settop(L, 0);
    int object = 0;
    // With an unknown type not even nil is pushed, so a caller cannot count on finding a value on
    // the stack afterwards.
    lbind_pushusertype(L, &object, "test.Nothing");
    EXPECT_EQ(lua_gettop(L), 0);
    // With a known type a null object becomes nil, and so does a null string below. Scripts thus
    // see nil and not a box around nothing.
    lbind_pushusertype(L, nullptr, "test.Node");
    EXPECT_TRUE(lua_isnil(L, -1));
    lbind_pushstring(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(LbindTest, OpenTwiceIsHarmless)
{
    lua_settop(L, 0);
    ASSERT_EQ(run("lbind.marker = 1"), "");
    // The marker is a field set by a script on the module table. It survives only if the second
    // call keeps the existing table and does not put a new one in its place, and the call must
    // also leave the stack empty.
    lbind_open(L);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("return lbind.marker"), "1");
}

} // namespace
} // namespace mica::test
