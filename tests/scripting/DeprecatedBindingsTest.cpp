/*
 * Runs short Lua scripts against the MC-prefixed value and container classes, the kmGL matrix
 * calls, the two label classes and lbind.cast, and compares what each script returns, as text,
 * with an expected string. Most tests first create globals with run(), then hand a table of named
 * cases to runCases(). The cases of one table share a single Lua state, so in several tables a
 * case relies on what earlier ones left behind and the order matters. Failures are provoked
 * through pcall, so an expected error becomes an ordinary result. The matrix and destruction tests
 * also look at the engine from C++.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/frame/Director.h"
#include "core/base/PoolManager.h"
#include "core/base/Ref.h"
#include "core/math/Mat4.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

namespace mica {
namespace {

// Adds a known matrix state to the Lua fixture. The Director is a singleton, so a matrix loaded by
// one test would otherwise still be there for the next.
class DeprecatedBindingsTest : public test::LuaEngineTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first on the way in and last on the way out, so the matrix reset
        // and the final collection both run inside its lifetime.
        test::LuaEngineTest::SetUp();
        Director::getInstance()->resetMatrixStack();
    }
    void TearDown() override
    {
        // A full collection while the Lua state is still open: finalizers of values the test
        // dropped run here, before the base class tears its part down.
        run("collectgarbage()");
        Director::getInstance()->resetMatrixStack();
        test::LuaEngineTest::TearDown();
    }

    void runCases(const test::ScriptCase* cases, std::size_t count) { test::expectScriptCases(L, cases, count); }

    // Asks the Director again on each call, so after a push or pop it gives the matrix that is
    // current then.
    const Mat4& modelView() const
    {
        return Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
};

TEST_F(DeprecatedBindingsTest, ValueClassesBuildTables)
{
    // Two idioms recur in these scripts. Extra parentheses cut a call to its first result, so
    // (pcall(...)) yields just the status. select(2, pcall(...)) drops that status and keeps the
    // message, and match('^[^\n]*') trims it to its first line. A method called with a dot needs
    // its class passed by hand, as in pcall(MCSize.new, MCSize, 5), which therefore supplies one
    // number where two are needed.
    const test::ScriptCase cases[] = {
        {"point called as the class", "local p = MCPoint(3, 4) return p.x .. ' ' .. p.y", "3 4"},
        {"point without arguments", "local p = MCPoint:new() return p.x .. ' ' .. p.y", "0 0"},
        {"rect", "local r = MCRect:new(1, 2, 3, 4) return r.x .. r.y .. r.width .. r.height", "1234"},
        {"size through new_local", "local s = MCSize.new_local(MCSize, 5, 6) return s.width .. ' ' .. s.height", "5 6"},
        {"numbers become floats", "return MCPoint(1.5, 2).x", "1.5"},
        {"one number too few", "return (select(2, pcall(MCSize.new, MCSize, 5)):match('^[^\\n]*'))", "error in function 'new'."},
        {"not called on the class", "return (pcall(MCPoint.new, {}, 1, 2))", "false"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(DeprecatedBindingsTest, ArrayHoldsEngineObjects)
{
    // Globals, because each case is a separate chunk and could not see another's locals.
    run(R"(
        a = MCArray:create()
        s = MCString:create("one")
        n = mc.Node:create()
    )");
    // The cases build on each other. The array goes from empty to [s]; the refused additions leave
    // it so; adding n gives [s, n]. The exchange makes it [n, s] and the reversal [s, n] again,
    // which is why first is n while slot 0 ends as s. Replacing slot 1 gives [s, s], so the last
    // object is s, until everything is removed. An absent object is reported as 4294967295, which
    // is -1 read as an unsigned 32-bit number.
    const test::ScriptCase cases[] = {
        {"empty", "return a:count() .. ' ' .. tostring(a:lastObject()) .. ' ' .. tostring(a:randomObject())", "0 nil nil"},
        {"a string object goes in", "a:addObject(s) return a:count()", "1"},
        {"an array does not: its class is not an engine object's",
         "return (select(2, pcall(a.addObject, a, MCArray:create())):match('^[^\\n]*'))",
         "error in function 'addObject'."},
        {"nil is not stored", "return (pcall(a.addObject, a, nil))", "false"},
        {"objects arrive as their own class", "a:addObject(n) return lbind.type(a:objectAtIndex(1))", "mc.Node"},
        {"index of an absent object", "return a:indexOfObject(mc.Node:create())", "4294967295"},
        {"index of nil", "return a:indexOfObject(nil)", "4294967295"},
        {"contains", "return tostring(a:containsObject(s)) .. tostring(a:containsObject(nil))", "truefalse"},
        {"exchange and reverse",
         "a:exchangeObjectAtIndex(0, 1) local first = a:objectAtIndex(0) a:reverseObjects() "
         "return tostring(rawequal(first, n)) .. tostring(rawequal(a:objectAtIndex(0), s))",
         "truetrue"},
        {"same objects are equal", "local b = MCArray:create() b:addObjectsFromArray(a) "
                                  "return tostring(b:isEqualToArray(a)) .. tostring(a:isEqualToArray(nil))",
         "truefalse"},
        {"capacity", "return MCArray:createWithCapacity(10):capacity()", "10"},
        {"replace", "a:replaceObjectAtIndex(1, s) return rawequal(a:objectAtIndex(1), s)", "true"},
        {"the last object", "return rawequal(a:lastObject(), s)", "true"},
        {"remove all", "a:removeAllObjects() return a:count()", "0"},
        {"a destroyed array as self", "return (select(2, pcall(MCArray.count, nil)))",
         "invalid 'self' in function 'count'"},
    };
    runCases(cases, std::size(cases));
}

// Indexes name slots of the array; anything else is an error (or nil for a read), never a read or
// write outside it.
TEST_F(DeprecatedBindingsTest, ArrayIndexesAreChecked)
{
    run(R"(
        a = MCArray:create()
        a:addObject(MCString:create("x"))
        a:addObject(MCString:create("y"))
    )");
    // Starts with two elements, so index 2 is past the end for a read but is the one allowed place
    // to append. After that insert the slots are 0 to 2, and 3 is refused for removal, exchange
    // and replacement alike. The count of 3 near the end shows that no refused call added or
    // removed anything. NaN needs its own case because every ordered comparison with it is false,
    // so a check written as "index < 0 or index >= count" would let it through. The message says
    // argument #2 because self is the first.
    const test::ScriptCase cases[] = {
        {"read past the end", "return a:objectAtIndex(2)", "nil"},
        {"negative read", "return a:objectAtIndex(-1)", "nil"},
        {"NaN read", "return a:objectAtIndex(0/0)", "nil"},
        {"insert at the end is allowed", "a:insertObject(MCString:create('z'), 2) return a:count()", "3"},
        {"insert past the end", "return (pcall(a.insertObject, a, MCString:create('z'), 4))", "false"},
        {"remove past the end", "return (pcall(a.removeObjectAtIndex, a, 3))", "false"},
        {"fast remove past the end", "return (pcall(a.fastRemoveObjectAtIndex, a, 1e10))", "false"},
        {"exchange with a slot outside", "return (pcall(a.exchangeObjectAtIndex, a, 0, 3))", "false"},
        {"replace outside", "return (pcall(a.replaceObjectAtIndex, a, -1, MCString:create('w')))", "false"},
        {"the message names the function",
         "return (select(2, pcall(a.removeObjectAtIndex, a, 7)))",
         "index out of range as argument #2 in function 'removeObjectAtIndex'"},
        {"nothing changed", "return a:count()", "3"},
        {"removing the last of an empty array", "local e = MCArray:create() e:removeLastObject() return e:count()", "0"},
        {"a capacity no memory can hold", "return (pcall(MCArray.createWithCapacity, MCArray, 1e12))", "false"},
        {"a negative capacity", "return (pcall(MCArray.createWithCapacity, MCArray, -1))", "false"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(DeprecatedBindingsTest, RemovalReleasesUnlessAskedNotTo)
{
    run(R"(
        a = MCArray:create()
        s = MCString:create("kept")
        a:addObject(s)
    )");
    // One reference dates from the creation and the other is held by the array.
    EXPECT_EQ(test::evalScript(L, "return s:getReferenceCount()"), "2");
    // A plain removal gives the array's reference back, so the count falls to 1 together with the
    // array becoming empty.
    EXPECT_EQ(test::evalScript(L, "a:removeObject(s) return s:getReferenceCount() .. ' ' .. a:count()"), "1 0");
    // With false as second argument the slot is emptied but the reference is not given back: the
    // count stays at 2 although the array holds nothing.
    run("a:addObject(s) a:removeObject(s, false)");
    EXPECT_EQ(test::evalScript(L, "return s:getReferenceCount() .. ' ' .. a:count()"), "2 0");
    // Pays back the reference that the removal with false left over; without this the string would
    // outlive the test.
    run("s:release()");
}

TEST_F(DeprecatedBindingsTest, StringObjects)
{
    // Each case makes its own strings, so the order is free here. intValue cuts 12.5 to 12, and
    // equality goes by the text: two separate objects holding 'a' are equal. The length given to
    // createWithData is clamped to the data at both ends, 1e9 to the 3 bytes of 'abc' and -5 to 0.
    const test::ScriptCase cases[] = {
        {"numbers", "local s = MCString:create('12.5') return s:intValue() .. ' ' .. s:floatValue() .. ' ' .. s:doubleValue()",
         "12 12.5 12.5"},
        {"text and length", "local s = MCString:create('abc') return s:getCString() .. s:length()", "abc3"},
        {"truth", "return tostring(MCString:create('0'):boolValue()) .. tostring(MCString:create('x'):boolValue())",
         "falsetrue"},
        {"compare", "return MCString:create('b'):compare('a') > 0", "true"},
        {"equal strings", "return MCString:create('a'):isEqual(MCString:create('a'))", "true"},
        {"other objects and nil are not equal",
         "local s = MCString:create('a') return tostring(s:isEqual(mc.Node:create())) .. tostring(s:isEqual(nil))",
         "falsefalse"},
        {"data: the first bytes", "return MCString:createWithData('abcdef', 2):getCString()", "ab"},
        {"data: a length past the string stops at its end", "return MCString:createWithData('abc', 1e9):getCString()", "abc"},
        {"data: a negative length is empty", "return MCString:createWithData('abc', -5):length()", "0"},
        {"create from nil", "return MCString:create(nil)", "nil"},
        {"a wrong argument", "return (select(2, pcall(MCString.compare, MCString:create('a'), {})):match('^[^\\n]*'))",
         "error in function 'compare'."},
        {"an array as a string's self", "return (pcall(MCString.getCString, MCArray:create()))", "false"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(DeprecatedBindingsTest, MatrixStackFunctions)
{
    // Twelve numbers for sixteen entries: they fill m[0] to m[11] in order, which puts the scale
    // factors 2, 3 and 4 on the diagonal.
    run("kmGLLoadMatrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0})");
    // This reference is read only before the push below. The later checks call modelView() again,
    // so they do not depend on where the stack keeps its top.
    const Mat4& loaded = modelView();
    EXPECT_FLOAT_EQ(loaded.m[0], 2);
    EXPECT_FLOAT_EQ(loaded.m[5], 3);
    EXPECT_FLOAT_EQ(loaded.m[10], 4);
    // The last four keep the identity's values.
    EXPECT_FLOAT_EQ(loaded.m[12], 0);
    EXPECT_FLOAT_EQ(loaded.m[15], 1);

    run("kmGLPushMatrix() kmGLTranslatef(1, 2, 3)");
    // The translation is multiplied onto the loaded scale instead of replacing it: 2 * 1 = 2 for x
    // and 3 * 2 = 6 for y.
    EXPECT_FLOAT_EQ(modelView().m[12], 2);
    EXPECT_FLOAT_EQ(modelView().m[13], 6);
    run("kmGLPopMatrix()");
    // The pop brings back the matrix saved by the push, whose translation was still 0.
    EXPECT_FLOAT_EQ(modelView().m[12], 0);

    const test::ScriptCase refusals[] = {
        {"more than 16 numbers", "return (pcall(kmGLLoadMatrix, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}))", "false"},
        {"a non-number entry", "return (pcall(kmGLLoadMatrix, {1, 'x'}))", "false"},
        {"not a table", "return (pcall(kmGLLoadMatrix, 5))", "false"},
        {"translate needs three numbers", "return (pcall(kmGLTranslatef, 1, 2))", "false"},
        {"push takes nothing", "return (select(2, pcall(kmGLPushMatrix, 1)):match('^[^\\n]*'))",
         "error in function 'kmGLPushMatrix'."},
    };
    runCases(refusals, std::size(refusals));
    // The refused tables both begin with 1, so a load that wrote entries before checking them all
    // would leave 1 here instead of 2.
    EXPECT_FLOAT_EQ(modelView().m[0], 2);
}

TEST_F(DeprecatedBindingsTest, LabelClasses)
{
    // Messages are compared in full, including the trailing newline and space some of them end
    // with, so tidying that text in the bindings breaks these cases. The counts leave out self:
    // setString called with the label alone reports 0. A wrong count and a right count with an
    // unusable argument give different messages, and both kinds are covered. Note also that create
    // and initWithString differ in their default alignment, 1 against 0.
    const test::ScriptCase cases[] = {
        {"TTF create centres", "local l = mc.LabelTTF:create('hi', 'Arial', 24) "
                               "return l:getHorizontalAlignment() .. ' ' .. l:getDimensions().width .. ' ' .. l:getFontSize()",
         "1 0 24"},
        {"TTF init aligns left", "local l = mc.LabelTTF:new() l:initWithString('hi', 'Arial', 24) "
                                 "return l:getHorizontalAlignment() .. l:getString() .. l:getFontName()",
         "0hiArial"},
        {"TTF is a node", "return lbind.type(mc.LabelTTF:create())", "mc.LabelTTF"},
        {"TTF setters", "local l = mc.LabelTTF:create() l:setString('a') l:setFontSize(10) l:setDimensions({width = 5, height = 6}) "
                        "return l:getString() .. l:getFontSize() .. l:getDimensions().height",
         "a106"},
        {"a flag that does not convert is ignored", "local l = mc.LabelTTF:create() l:disableShadow(5) return 'ok'", "ok"},
        {"blend function round trip", "local l = mc.LabelTTF:create() l:setBlendFunc({src = 1, dst = 771}) "
                                      "local b = l:getBlendFunc() return b.src .. ' ' .. b.dst",
         "1 771"},
        {"TTF wrong count", "return select(2, pcall(mc.LabelTTF.setString, mc.LabelTTF:create()))",
         "mc.LabelTTF:setString has wrong number of arguments: 0, was expecting 1 \n"},
        {"TTF create with two arguments", "return select(2, pcall(mc.LabelTTF.create, mc.LabelTTF, 'a', 'b'))",
         "mc.LabelTTF:create has wrong number of arguments: 2, was expecting 3"},
        {"TTF font definition form", "return select(2, pcall(mc.LabelTTF.createWithFontDefinition, mc.LabelTTF))",
         "mc.LabelTTF:createWithFontDefinition has wrong number of arguments: 0, was expecting 2\n "},
        {"BMFont create with one argument", "return select(2, pcall(mc.LabelBMFont.create, mc.LabelBMFont, 'x'))",
         "mc.LabelBMFont:create has wrong number of arguments: 1, was expecting 2"},
        // The count it expects, with an argument that does not convert: the arguments are refused.
        {"TTF create with a size that is no number",
         "return select(2, pcall(mc.LabelTTF.create, mc.LabelTTF, 'a', 'Arial', {}))",
         "invalid arguments in function 'mc.LabelTTF:create'"},
        {"BMFont create with a font file that is no text",
         "return select(2, pcall(mc.LabelBMFont.create, mc.LabelBMFont, 'x', {}))",
         "invalid arguments in function 'mc.LabelBMFont:create'"},
        {"BMFont new", "local l = mc.LabelBMFont:new() l:setString('abc') return lbind.type(l) .. l:getString()",
         "mc.LabelBMFontabc"},
        {"BMFont with a missing font", "return mc.LabelBMFont:create('x', 'missing.fnt')", "nil"},
        {"a node as self", "return (select(2, pcall(mc.LabelTTF.getString, mc.Node:create())))",
         "invalid 'self' in function 'mc.LabelTTF:getString'"},
        {"a TTF label as a BMFont's self", "return (pcall(mc.LabelBMFont.getString, mc.LabelTTF:create()))", "false"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(DeprecatedBindingsTest, CastMapsOldNames)
{
    run("node = mc.Node:create() sprite = mc.Sprite:create() s = MCString:create('x')");
    // Where rawequal is used, the cast must return the very same Lua value, not a second one for
    // the object. 'Sprite' is accepted as a bare name, while 'MCSprite' only loses its prefix and
    // the remaining 'Sprite' is not looked up as a bare name again, hence nil. Casting to a base
    // succeeds but leaves the value typed as mc.Sprite.
    const test::ScriptCase cases[] = {
        {"bare name", "return rawequal(lbind.cast(node, 'Node'), node)", "true"},
        {"Lua name", "return rawequal(lbind.cast(node, 'mc.Node'), node)", "true"},
        {"bare name of the own class", "return lbind.type(lbind.cast(sprite, 'Sprite'))", "mc.Sprite"},
        {"prefixed name stripped to a bare one is no Lua type", "return lbind.cast(sprite, 'MCSprite')", "nil"},
        {"nil object", "return lbind.cast(nil, 'Node')", "nil"},
        {"no name", "return lbind.cast(node)", "nil"},
        {"the prefix alone", "return lbind.cast(node, 'MC')", "nil"},
        {"an excluded name is not stripped", "return rawequal(lbind.cast(s, 'MCString'), s)", "true"},
        {"an excluded name further on", "return lbind.cast(s, 'MCxMCString')", "nil"},
        {"to a base keeps the class", "return lbind.type(lbind.cast(sprite, 'mc.Node'))", "mc.Sprite"},
        {"a table carrying the box", "return rawequal(lbind.cast({['.c_instance'] = node}, 'Node'), node)", "true"},
    };
    runCases(cases, std::size(cases));
}

// A cast hands out an object only as a class it really is.
TEST_F(DeprecatedBindingsTest, CastRefusesWhatTheObjectIsNot)
{
    run("node = mc.Node:create() sprite = mc.Sprite:create() s = MCString:create('x') a = MCArray:create()");
    // Static storage gives an address that is real and stays valid, yet belongs to no engine
    // object.
    static int notAnObject = 0;
    lua_pushlightuserdata(L, &notAnObject);
    lua_setglobal(L, "stray");
    lua_getglobal(L, "sprite");
    // The sprite's value is on top of the stack, so index -1 names it; the light userdata then
    // carries the bare address, without any class attached.
    lua_pushlightuserdata(L, detail::luaObjectAddress(L, -1));
    lua_setglobal(L, "address");
    lua_settop(L, 0);
    // Downcasts, sideways casts and non-objects all give nil instead of an error. The fourth case
    // repeats a refused cast and then reads the type, since a cast that retyped the value before
    // checking would spoil it for later users. A bare address works only if it belongs to a live
    // object, and then under the same class rules.
    const test::ScriptCase cases[] = {
        {"a sprite is not a label", "return lbind.cast(sprite, 'mc.Label')", "nil"},
        {"a sprite is not a layer", "return lbind.cast(sprite, 'Layer')", "nil"},
        {"a node is not a sprite", "return lbind.cast(node, 'Sprite')", "nil"},
        {"the refused box keeps its class", "lbind.cast(node, 'Sprite') return lbind.type(node)", "mc.Node"},
        {"a string is not an array", "return lbind.cast(s, 'MCArray')", "nil"},
        {"an array is not a string", "return lbind.cast(a, 'MCString')", "nil"},
        {"a number as an object", "return lbind.cast(5, 'Node')", "nil"},
        {"a string as an object", "return lbind.cast('x', 'Node')", "nil"},
        {"an address no object was handed out at", "return lbind.cast(stray, 'Node')", "nil"},
        {"the address of a live object", "return rawequal(lbind.cast(address, 'Sprite'), sprite)", "true"},
        {"an address cast only along the chain", "return lbind.cast(address, 'mc.Label')", "nil"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(DeprecatedBindingsTest, CastOfADestroyedObjectIsNil)
{
    // The extra retain keeps the node alive independently of the pool, so the test decides when it
    // dies.
    run("node = mc.Node:create() node:retain()");
    lua_getglobal(L, "node");
    auto* node = detail::objectFromAddress<Ref>(detail::luaObjectAddress(L, -1));
    lua_settop(L, 0);
    // The address is stored while the node still exists; afterwards it serves only as a value to
    // look up.
    lua_pushlightuserdata(L, node);
    lua_setglobal(L, "address");
    node->release();
    // The release above undoes the script's retain, and clearing the pool drops the reference left
    // from creation. Only both together destroy the node.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Both routes must notice the death: the Lua value that scripts still hold, and the bare
    // address, which now matches no live object.
    EXPECT_EQ(test::evalScript(L, "return lbind.cast(node, 'Node')"), "nil");
    EXPECT_EQ(test::evalScript(L, "return lbind.cast(address, 'Node')"), "nil");
}

} // namespace
} // namespace mica
