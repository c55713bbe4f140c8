/*
 * Drives the engine's Lua bindings with single-line scripts and compares the text that comes back,
 * error messages included, with the expected text. The first two tests walk the registration
 * tables and compare them with the live metatables; the later ones run tables of scripts, mostly
 * through runCases. The scripts of one test share the Lua state L, so a global set by one script
 * or by native code is read by later ones and their order matters. Objects made by scripts belong
 * to the current autorelease pool, and clearing that pool is how a test destroys whatever nobody
 * has retained. The fixture purges the director before and after each test, because it outlives a
 * single Lua state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/files/FileUtils.h"
#include "core/files/UserDefault.h"
#include "core/frame/Director.h"
#include "lua_mica_mc_auto.hpp"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsWorld.h"
#include "platform/linux/Application.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scripting/CoreSurfaceFixture.h"
#include "scripting/LuaTestSupport.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"


namespace mica::test {
namespace {

// Turns a comma-separated list into a set, so order and repeats in the text do not matter. "
// create, getTag ,,create" gives {"create", "getTag"}. An empty text gives an empty set. The text
// must not be null, since a string is built from it, and only spaces are trimmed: a tab or line
// break would stay part of the name.
std::set<std::string> splitNames(const char* text)
{
    std::set<std::string> names;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ',')) {
        // A piece made of spaces alone empties here: find_first_not_of returns npos, and erasing
        // npos characters from position 0 removes everything. On an emptied piece the next line
        // erases from npos + 1, which wraps to 0 and does no harm.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        // Pieces between two commas, or after a trailing one, are empty and would otherwise enter
        // the set as a name that no metatable holds.
        if (!name.empty())
            names.insert(name);
    }
    return names;
}

// Collects the names that the pending table lists for one Lua type, given in its full form such as
// "mc.Node". A type without entries gives an empty set, which the caller reads as "everything
// documented must be registered".
std::set<std::string> pendingOf(const std::string& luaType)
{
    std::set<std::string> names;
    // The table has no length of its own: an entry with a null luaType ends it, so that entry must
    // stay last. The text comparison below relies on the same check, since it must not be handed a
    // null.
    for (const auto* p = k_mc_pendingFunctions; p->luaType; ++p) {
        if (luaType == p->luaType)
            names.insert(p->luaName);
    }
    return names;
}

// Wraps the base fixture's set-up and tear-down in two purges of the director. Several tests
// depend on the director being in its starting state, for instance those that expect no running
// scene, a frame rate of 0 and a default scheduler with a time scale of 1.
class CoreBindingsTest : public LuaTest {
protected:
    void SetUp() override
    {
        // The purge comes before the base set-up, so that the Lua state a test gets is not set up
        // around a director still carrying scenes or settings from an earlier test in the same
        // process.
        Director::getInstance()->purgeDirector();
        LuaTest::SetUp();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture goes first and the director is purged last, so
        // what the director drops is dropped after the base tear-down has run.
        LuaTest::TearDown();
        Director::getInstance()->purgeDirector();
    }

    /// The function names stored in the metatable of a Lua type (events and markers left out).
    std::set<std::string> registeredFunctions(const std::string& luaType)
    {
        std::set<std::string> names;
        // The type must be registered already. For an unknown name this pushes nil instead of a
        // table, and lua_next below needs a table to walk. The walk is raw, so it sees this
        // class's own level and not the functions inherited from a base.
        luaL_getmetatable(L, luaType.c_str());
        // lua_next replaces the key on top with the next key and its value. The pop in the loop
        // header drops the value and leaves the key for the following step, and it runs after a
        // continue as well, so skipped entries keep the stack level. When the walk ends the last
        // key is gone and just the metatable remains, which the pop after the loop removes.
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            // The type of the key is tested before lua_tostring is used on it. On a number key
            // lua_tostring would change the value in place to a string, and lua_next would then
            // lose its position in the table.
            if (lua_type(L, -2) != LUA_TSTRING || !lua_iscfunction(L, -1))
                continue;
            const std::string key = lua_tostring(L, -2);
            // Metamethods such as __index are C functions too, and keys starting with '.' are
            // markers of the binding runtime. Neither belongs to the documented surface, so
            // leaving them in would make the surface test report them as undocumented.
            if (key.rfind("__", 0) == 0 || key[0] == '.')
                continue;
            names.insert(key);
        }
        lua_pop(L, 1);
        return names;
    }
};

// Checks the class tree from the Lua side. Each entry of kCoreClassOrder pairs a class with its
// base, both without the "mc." prefix, and an empty base marks the top of a tree.
TEST_F(CoreBindingsTest, EveryClassIsRegisteredUnderItsBase)
{
    for (const auto& entry : kCoreClassOrder) {
        SCOPED_TRACE(entry[0]);
        const std::string name = entry[0];
        const std::string base = entry[1];
        EXPECT_EQ(eval("return mc." + name + "['.isclass']"), "true");
        // The class's metatable inherits from the base's metatable, so base functions are found.
        luaL_getmetatable(L, ("mc." + name).c_str());
        // ASSERT is used here because the next calls index the value on top of the stack. After
        // both lines the class's metatable is at -2 and that metatable's own metatable, the parent
        // level, at -1.
        ASSERT_TRUE(lua_istable(L, -1));
        ASSERT_TRUE(lua_getmetatable(L, -1));
        if (base.empty()) {
            // For a class without a base the parent level is used as a key into the registry,
            // which replaces it on the stack with the name stored for it, if there is one. That
            // name must not begin with "mc.": if it did, a root class would be inheriting from
            // some other bound class.
            lua_rawget(L, LUA_REGISTRYINDEX);
            EXPECT_FALSE(lua_isstring(L, -1) && std::string(lua_tostring(L, -1)).rfind("mc.", 0) == 0);
        } else {
            luaL_getmetatable(L, ("mc." + base).c_str());
            // Tables are compared by identity, without calling an __eq metamethod. A parent level
            // that merely held the same functions would not do, because later changes to the base
            // would then not reach the derived class.
            EXPECT_TRUE(lua_rawequal(L, -1, -2));
            lua_pop(L, 1);
        }
        // Clears what both branches leave behind, so that each class starts with an empty stack
        // and the negative indexes above keep their meaning.
        lua_settop(L, 0);
    }
    // Registration also fills two lookup tables: one from the native type's typeid name to the Lua
    // type, and one from the bare class name to the Lua type. A sample of each is enough to show
    // that they were filled with the prefixed names.
    EXPECT_EQ(g_luaType[typeid(Node).name()], "mc.Node");
    EXPECT_EQ(g_luaType[typeid(FileUtils).name()], "mc.FileUtils");
    EXPECT_EQ(g_typeCast["Texture2D"], "mc.Texture2D");
}

// Holds the registered functions against kCoreSurface in both directions, so adding, dropping or
// renaming a binding fails here until the tables agree. A class is checked in three steps: its
// base, its set of names, and then whether each name behaves as static or as an instance function.
TEST_F(CoreBindingsTest, SurfaceMatchesTheDocumentedOne)
{
    std::set<std::string> unbuilt;
    for (const char* const* c = k_mc_unbuiltClasses; *c; ++c)
        unbuilt.insert(*c);
    for (const auto& cls : kCoreSurface) {
        const std::string type = std::string("mc.") + cls.name;
        SCOPED_TRACE(type);
        // The class has to appear in both tables, with the same base in each. The lookup goes by
        // the bare name, and the ASSERT after it protects the dereference of the iterator that
        // follows.
        const auto inOrder = std::find_if(std::begin(kCoreClassOrder), std::end(kCoreClassOrder),
                                          [&](const auto& entry) { return std::string(entry[0]) == cls.name; });
        ASSERT_NE(inOrder, std::end(kCoreClassOrder));
        EXPECT_STREQ((*inOrder)[1], cls.base);
        const std::set<std::string> documented = splitNames(cls.functions);
        const std::set<std::string> pending = pendingOf(type);
        std::set<std::string> registered = registeredFunctions(type);
        // The hand-written members join the generated ones on the same tables.
        for (const ManualAddition* a = k_mc_manualAdditions; a->type; ++a) {
            // A hand-written function that the surface does not list is taken out of the
            // registered set, so it is not reported as undocumented. One that the surface does
            // list stays in, and so counts towards what the documentation promises.
            if (type == a->type && !documented.count(a->name))
                registered.erase(a->name);
        }
        for (const auto& name : registered)
            EXPECT_TRUE(documented.count(name)) << name << " is registered but not documented";
        // A documented name has two allowed states: registered and not pending, or pending and not
        // registered. Binding a pending function therefore also means taking it off the pending
        // list, otherwise the second expectation fails.
        for (const auto& name : documented) {
            if (!pending.count(name))
                EXPECT_TRUE(registered.count(name)) << name << " is documented but missing";
            else
                EXPECT_FALSE(registered.count(name)) << name << " is pending but registered";
        }
        // Static functions never read argument 1: called on the class table with far too many
        // arguments they report the count; instance functions refuse the class table as self.
        const std::set<std::string> statics = splitNames(cls.statics);
        // Each registered name is called once with the class table as receiver and twenty numbers
        // after it. For an instance function the expected error is about self although the count
        // is wrong as well, which pins the order of the checks: self first, then the number of
        // arguments.
        for (const auto& name : registered) {
            // The function is fetched with a bracketed string rather than a dot, so the script
            // also parses for a name that is a reserved word in Lua. A failing script does not
            // stop the test here: run hands back the error text, which is then searched for the
            // expected part.
            const std::string result =
                run("mc." + std::string(cls.name) + "['" + name + "'](mc." + cls.name +
                    ", 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20)");
            if (statics.count(name))
                EXPECT_NE(result.find("has wrong number of arguments: 20"), std::string::npos) << name << ": " << result;
            else
                EXPECT_NE(result.find("invalid 'self'"), std::string::npos) << name << ": " << result;
        }
    }
}

// The general conventions, through functions of the classes built so far.
TEST_F(CoreBindingsTest, ConventionsOfEveryBinding)
{
    // Each case is a name, a script and the exact result. Scripts are compiled as a chunk called
    // "test" and written on one line, hence the "test:1:" in front of errors raised by a line of
    // script. The trailing blanks and line breaks of count errors differ between kinds of binding
    // and belong to the expected text, so they must not be tidied.
    const ScriptCase cases[] = {
        {"static call through a dot", "local ok, e = pcall(function() return mc.Director.getInstance() end) return e",
         "test:1: mc.Director.getInstance called with '.' ; use mc.Director:getInstance"},
        {"static call", "return mc.Director:getInstance() == mc.Director:getInstance()", "true"},
        {"explicit trailing nil counts", "local ok, e = pcall(function() return mc.Node:create():getTag(nil) end) return e",
         "test:1: mc.Node:getTag has wrong number of arguments: 1, was expecting 0 \n"},
        {"numeric string to an integer", "local n = mc.Node:create() n:setTag('7') return n:getTag()", "7"},
        {"non-numeric string to an integer",
         "local ok, e = pcall(function() mc.Node:create():setTag('seven') end) return e",
         "test:1: invalid arguments in function 'lua_mica_Node_setTag': argument #1 must be number, got string"},
        {"number to a string", "local n = mc.Node:create() n:setName(12) return n:getName()", "12"},
        {"nil to a string", "local n = mc.Node:create() n:setName('a') n:setName(nil) return '[' .. n:getName() .. ']'",
         "[]"},
        {"nil to a boolean", "local d = mc.Director:getInstance() d:setDisplayStats(true) d:setDisplayStats(nil) return d:isDisplayStats()",
         "false"},
        {"a number is no boolean", "local ok, e = pcall(function() mc.Director:getInstance():setDisplayStats(1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Director_setDisplayStats': argument #1 must be boolean, got number"},
        {"integers truncate toward zero", "local n = mc.Node:create() n:setTag(1.9) local a = n:getTag() n:setTag(-1.9) return a .. ' ' .. n:getTag()",
         "1 -1"},
        {"16 matrix entries needed",
         "local t = {} for i = 1, 15 do t[i] = 0 end local ok, e = pcall(function() mc.Director:getInstance():loadMatrix(0, t) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Director_loadMatrix': argument #2 must be table of 16 numbers, got table"},
        {"matrix round trip",
         "local d = mc.Director:getInstance() local t = {} for i = 1, 16 do t[i] = i end d:pushMatrix(0) d:loadMatrix(0, t) local m = d:getMatrix(0) d:popMatrix(0) return m[1] + m[16]",
         "17"},
        {"same object, same userdata", "local n = mc.Node:create() local p = mc.Node:create() p:addChild(n) return p:getChildren()[1] == n",
         "true"},
        {"object of an unrelated class as self",
         "local ok, e = pcall(function() mc.Node.getTag(mc.Director:getInstance()) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_Node_getTag': called with '.' ; use object:getTag on a mc.Node"},
        {"instance call through a dot", "local ok, e = pcall(function() mc.Node.getTag() end) return e",
         "test:1: invalid 'self' in function 'lua_mica_Node_getTag': called with '.' ; use object:getTag on a mc.Node"},
        {"a table carrying an instance", "local n = mc.Node:create() n:setTag(4) return mc.Node.getTag({['.c_instance'] = n})",
         "4"},
        {"base functions on a derived object", "local s = mc.Scene:create() s:retain() local c = s:getReferenceCount() s:release() return c",
         "2"},
        {"a subclass object passes a base parameter", "local p = mc.Node:create() p:addChild(mc.Scene:create()) return p:getChildrenCount()",
         "1"},
        {"an object of another class fails a parameter",
         "local ok, e = pcall(function() mc.Node:create():reorderChild(mc.Director:getInstance(), 1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Node_reorderChild': argument #1 must be mc.Node, got mc.Director"},
        {"nil object parameter reaches the native side as null",
         "local n = mc.Node:create() n:setUserObject(nil) n:setParent(nil) return n:getParent()", "nil"},
    };
    // Some results worked out: the matrix holds 1 to 16, so m[1] + m[16] is 17, and the push and
    // pop around it leave the director's matrix stack as it was. The scene's count of 2 is 1 from
    // creation plus 1 from retain. Tags 1.9 and -1.9 lose their fraction and give 1 and -1. A
    // trailing nil that is written out is an argument, so getTag(nil) counts 1.
    runCases(cases, std::size(cases));
}

// Follows objects to their end by two routes, a script's own release and the draining of the pool,
// while a global keeps the Lua box reachable. The box outlives the native object, so calls through
// it have to be refused rather than passed on.
TEST_F(CoreBindingsTest, DestroyedObjectsRefuseCalls)
{
    const ScriptCase cases[] = {
        {"release to zero", "local n = mc.Node:create() n:retain() "
                            "_G.keep = n return n:getReferenceCount()",
         "2"},
    };
    runCases(cases, std::size(cases));
    // The node stands at 2: one reference from creation, which the pool gives back here, and one
    // from the script's retain. The clear leaves 1, so the first release in the next script
    // destroys the node and the second one meets a dead box.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("keep:release() local ok, e = pcall(function() keep:release() end) return e"),
              "test:1: invalid 'self' in function 'lua_mica_Ref_release'");
    // Made by "new", not retained: gone once the pool drains.
    // A destroyed object with script fields: the fields go with it and calls still refuse it.
    EXPECT_EQ(eval("_G.peered = mc.Scene:create() peered.speed = 2 return peered:getReferenceCount()"), "1");
    // The scene was never retained, so its count of 1 belongs to the pool and this destroys it.
    // Reading a field of the dead box is still allowed and gives nil, and so does getpeer, while a
    // method call raises. That is why the expected text starts with "nilnil" and the error follows
    // at once.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("local ok, e = pcall(function() return peered:getReferenceCount() end) "
                   "return tostring(peered.speed) .. tostring(lbind.getpeer(peered)) .. e"),
              "nilniltest:1: invalid 'self' in function 'lua_mica_Ref_getReferenceCount'");
    EXPECT_EQ(eval("_G.t = mc.Touch:new() return t:getId()"), "0");
    // The same for an object made by new instead of create: it too is owned by the pool. The error
    // that follows names the native function, Touch_getID, although scripts call it getId.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("local ok, e = pcall(function() return t:getId() end) return e"),
              "test:1: invalid 'self' in function 'lua_mica_Touch_getID'");
}

// A destroyed object given as an argument is taken as nil: the conversion logs its two lines,
// the method receives null and the call goes on; an overloaded binding calls the list the
// arguments fit, never a count error. Only a destroyed self raises.
TEST_F(CoreBindingsTest, DestroyedObjectsAsArgumentsAreTakenAsNil)
{
    // Four objects, of which two are meant to die. live and act are retained and survive the next
    // clear with a count of 1, while gone and goneScene have just the pool's reference. The action
    // gets a live target first, so that a later case can show a null replacing it. An empty string
    // from run means the script raised nothing.
    ASSERT_EQ(run("gone = mc.Node:create() goneScene = mc.Scene:create() live = mc.Node:create() live:retain() "
                  "act = mc.DelayTime:create(1) act:retain() act:setOriginalTarget(live)"),
              "");
    PoolManager::getInstance()->getCurrentPool()->clear();
    const struct {
        const char* name;
        const char* code;
        const char* result;
        const char* line; // what the method did with the null it received
    } cases[] = {
        {"overloaded, first list", "live:addChild(gone) return live:getChildrenCount()", "0", "Node: addChild: null child"},
        {"overloaded, a later list", "live:addChild(gone, 1) return live:getChildrenCount()", "0",
         "Node: addChild: null child"},
        {"overloaded, an object of a subclass", "live:addChild(goneScene, 1, 2) return live:getChildrenCount()", "0",
         "Node: addChild: null child"},
        {"overloaded, the list with a name", "live:addChild(gone, 1, 'top') return live:getChildrenCount()", "0",
         "Node: addChild: null child"},
        {"one list: the null replaces what was set", "act:setOriginalTarget(gone) return act:getOriginalTarget()", "nil",
         nullptr},
    };
    // Each case gets its own LogCapture, so a line logged by one case cannot satisfy the next. The
    // two conversion lines are expected each time; the third is the method's own complaint about
    // the null, and it is absent where the method accepts null in silence, as setOriginalTarget
    // does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(eval(c.code), c.result) << c.code;
        EXPECT_TRUE(log.contains("Function: luaval_to_object")) << c.code;
        EXPECT_TRUE(log.contains("Invalid Native Object")) << c.code;
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << c.code;
    }
    // Taking a dead object as nil must not soften the other checks. A live object of the wrong
    // class is still a type error, and a dead self still raises even when the argument is good.
    // The last case uses a dot but passes the object by hand, so self is valid; the hint about the
    // dot is then added to the error of argument #2.
    const ScriptCase refused[] = {
        {"an object of another class", "local ok, e = pcall(function() live:addChild(mc.Director:getInstance():getScheduler()) end) return e",
         "test:1: invalid arguments in function 'mc.Node:addChild': argument #1 must be mc.Node, got mc.Scheduler"},
        {"a destroyed self", "local ok, e = pcall(function() gone:addChild(live) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_Node_addChild'"},
        {"a later argument written with '.'",
         "local ok, e = pcall(function() live.addChild(live, mc.Node:create(), 'top') end) return e",
         "test:1: invalid arguments in function 'mc.Node:addChild': argument #2 must be number, got string "
         "(called with '.' ; use object:addChild)"},
    };
    runCases(refused, std::size(refused));
    // Gives back the two retains taken at the start of the test. The action's target is nil by
    // now, so releasing it first has no bearing on live.
    EXPECT_EQ(run("act:release() live:release()"), "");
}

// A script gives back only what it took: a release past its own retains would free the object
// under its other owners (here the parent that holds it).
TEST_F(CoreBindingsTest, ReleaseIsRefusedPastTheScriptsOwnRetains)
{
    const char* const kRefused = "release() without a matching retain()";
    // The counts after the next clear are what the cases rest on. parent goes 1, 2 with the
    // retain, then back to 1, held by the script. child goes 1, 2 when it is added, then back to
    // 1, held by its parent. The box of child holds no reference of its own, so the script has
    // nothing to give back for it.
    ASSERT_EQ(run("parent = mc.Node:create() parent:retain() child = mc.Node:create() parent:addChild(child)"), "");
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The cases build on each other: child must be back at a count of 1 after each one, and the
    // third checks what the refused release before it left behind. Where release is handed to
    // pcall directly, no line of script stands between them, so the message has no "test:1:" in
    // front. The last case calls release through mc.Ref on a scene, which must use the same tally
    // as s:retain().
    const ScriptCase cases[] = {
        {"balanced retains and releases",
         "child:retain() child:retain() child:release() child:release() return child:getReferenceCount()", "1"},
        {"a release with no retain", "local ok, e = pcall(child.release, child) return tostring(ok) .. ' ' .. e",
         "false release() without a matching retain(): the script holds no reference to give back"},
        {"the refused release left the object whole",
         "return child:getReferenceCount() .. ' ' .. parent:getChildrenCount()", "1 1"},
        {"one release more than the retains",
         "child:retain() child:release() return (select(2, pcall(child.release, child))) ~= nil and "
         "child:getReferenceCount()",
         "1"},
        {"a base function reached through a subclass counts the same",
         "local s = mc.Scene:create() s:retain() mc.Ref.release(s) return (pcall(mc.Ref.release, s))", "false"},
    };
    runCases(cases, std::size(cases));
    EXPECT_NE(eval("return select(2, pcall(child.release, child))").find(kRefused), std::string::npos);
    // This is the one retain the script does hold, so it is accepted. It takes parent to 0 and
    // lets the child go with it.
    ASSERT_EQ(run("parent:release()"), "");
}

// Retains a script still holds when its state closes end with it.
TEST_F(CoreBindingsTest, ClosingTheStateGivesBackTheScriptsRetains)
{
    // The count is followed through the whole test: 1 from create, 2 after the native retain, then
    // 3 and 4 from the script. The native retain is what keeps the node alive to be inspected
    // after the Lua state is gone.
    Node* node = Node::create();
    node->retain();
    stack->pushObject(node, "mc.Node");
    lua_setglobal(L, "held");
    ASSERT_EQ(run("held:retain() held:retain()"), "");
    EXPECT_EQ(node->getReferenceCount(), 4u);
    // Takes away the pool's reference and leaves 3: one held by this test and two by the script.
    // Closing the state has to account for exactly those two.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The engine that was given the stack is destroyed before the stack is released, so it does
    // not stay behind with a state that is being closed. Releasing the stack is meant to close the
    // state, and with that the script's two retains are handed back.
    ScriptEngineManager::destroyInstance();
    stack->release();
    // stack and L belong to the fixture, so both are pointed at a new state and the engine is
    // installed again. Otherwise the tear-down would work on the pair that has just been released.
    stack = LuaStack::create();
    stack->retain();
    L = stack->getLuaState();
    ScriptEngineManager::getInstance()->setScriptEngine(new StackEngine(stack));
    // From 3 down to 1: the script's two references are gone and the native one is untouched. The
    // release that follows is this test giving back its own.
    EXPECT_EQ(node->getReferenceCount(), 1u);
    node->release();
}


// a box that gets a peer switches to a lookup that reads the peer first. Both must keep every
// rule of the class tree.
TEST_F(CoreBindingsTest, LookupsKeepTheClassRulesWithAndWithoutPeers)
{
    // Several cases call a method before they change a table, so that an answer remembered from
    // the earlier lookup would show up as a stale result. The override case expects "ss11": the
    // override is seen through both boxes, and once it is removed both read their real count of 1
    // again. The two raw members have different names because the cases share the class tables,
    // and one must not answer for the other.
    const ScriptCase cases[] = {
        {"peer shadows an inherited method",
         "local s = mc.Scene:create() s.getReferenceCount = function() return 99 end return s:getReferenceCount()",
         "99"},
        {"peer values stay with their box",
         "local a, b = mc.Node:create(), mc.Node:create() a.speed = 3 return tostring(a.speed) .. tostring(b.speed)",
         "3nil"},
        {"methods and the self check on a box with a peer",
         "local s = mc.Scene:create() s.x = 1 return s:getReferenceCount() .. mc.Node.getReferenceCount(s)", "11"},
        {"setpeer installs and removes",
         "local n = mc.Node:create() lbind.setpeer(n, {foo = 'f', getReferenceCount = 5}) local before = n.foo "
         "lbind.setpeer(n, nil) return before .. n:getReferenceCount() .. tostring(n.foo)",
         "f1nil"},
        {"scripts see the class metatable of a box with a peer",
         "local n = mc.Node:create() local m = getmetatable(n) n.x = 1 "
         "return tostring(rawequal(getmetatable(n), m)) .. tostring(rawequal(m, getmetatable(mc.Node)))",
         "truetrue"},
        {"a box with a peer keeps its type", "local s = mc.Scene:create() s.x = 1 return lbind.type(s)", "mc.Scene"},
        {"a box with a peer passes object arguments",
         "local p, c = mc.Node:create(), mc.Scene:create() c.x = 1 p:addChild(c) return p:getChildrenCount()", "1"},
        {"an override made after lookups reaches derived boxes, and its removal too",
         "local s, t = mc.Scene:create(), mc.Scene:create() t.x = 1 s:getReferenceCount() t:getReferenceCount() "
         "mc.Node.getReferenceCount = function() return 's' end local r = s:getReferenceCount() .. t:getReferenceCount() "
         "mc.Node.getReferenceCount = nil return r .. s:getReferenceCount() .. t:getReferenceCount()",
         "ss11"},
        {"a member written raw into a base level after lookups",
         "local s = mc.Scene:create() s:getReferenceCount() "
         "rawset(getmetatable(mc.Node), 'rawMember', function() return 'raw' end) "
         "return s:rawMember() .. tostring(s.otherMissing)",
         "rawnil"},
        {"a member written raw into a base level, read through a box with a peer",
         "local s = mc.Scene:create() s.x = 1 s:getReferenceCount() "
         "rawset(getmetatable(mc.Node), 'rawPeered', function() return 'raw' end) return s:rawPeered()",
         "raw"},
        {"a peer's own metatable is read before the class",
         "local s = mc.Scene:create() lbind.setpeer(s, setmetatable({}, {__index = {getReferenceCount = "
         "function() return 'meta' end}})) return s:getReferenceCount() .. tostring(s:isRunning())",
         "metafalse"},
        {"numeric keys go to the peer", "local n = mc.Node:create() n[1] = 'one' return n[1] .. tostring(n[2])",
         "onenil"},
        {"keys of other types read nil", "local n = mc.Node:create() return tostring(n[true]) .. tostring(n[n])",
         "nilnil"},
        {"equality with and without a peer",
         "local a, b = mc.Node:create(), mc.Node:create() a.x = 1 return tostring(a == a) .. tostring(a == b)",
         "truefalse"},
        {"the class-tree slot that self checks trust is neither shown nor replaced",
         "mc.Node[1] = 5 return tostring(mc.Node[1]) .. mc.Scene:create():getReferenceCount()", "nil1"},
        // A self check remembers the last metatable that passed: the one after must still decide
        // on its own, whatever came before it.
        {"self checks one after another on boxes of other classes, with peers, and impostors",
         "local n, s, p, d = mc.Node:create(), mc.Scene:create(), mc.Scene:create(), mc.Director:getInstance() "
         "p.speed = 1 local fake = setmetatable({}, getmetatable(n)) local r = {} "
         "for _, self in ipairs({n, n, d, d, s, p, fake, s, 'x', p, d, n, io.stdout, n}) do "
         "r[#r + 1] = pcall(mc.Node.getTag, self) and 'y' or 'n' end return table.concat(r)",
         "yynnyynynynyny"},
    };
    // The long self-check case reads position by position. The nodes n and the scenes s and p give
    // y, since a scene is a node. The director d, the plain table with a node's metatable, the
    // string and io.stdout give n. Good and bad receivers alternate, so an answer carried over
    // from the call before would change at least one letter.
    runCases(cases, std::size(cases));
    // A destroyed object loses its peer; its box still refuses calls.
    ASSERT_EQ(eval("local n = mc.Node:create() n.x = 1 n:retain() keep = n return keep.x"), "1");
    // The node is held by the pool and by one retain. This leaves 1, and the release in the next
    // script destroys it; the field x set earlier must then read nil although the box still
    // exists.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("keep:release() local ok, e = pcall(function() return keep:getReferenceCount() end) "
                   "return tostring(keep.x) .. ' ' .. e"),
              "nil test:1: invalid 'self' in function 'lua_mica_Ref_getReferenceCount'");
}

// Bound calls read a box's own bytes for self, without asking for its metatable: whatever a
// script gives a class metatable, and however closely a userdata copies a box's bytes, only a
// box that this runtime made and Lua has not collected is read as an object.
TEST_F(CoreBindingsTest, OnlyBoxesOfThisRuntimeAreReadAsObjects)
{
    // The retain keeps n alive past the pool clear near the end of this test. The tag 5 is a value
    // that can be recognised later, when other nodes have been given tags of their own.
    ASSERT_EQ(run("n = mc.Node:create() n:setTag(5) n:retain()"), "");
    lua_getglobal(L, "n");
    // The pointer stays good while Lua can reach the userdata, which the global n and the stack
    // both ensure. It is checked before it is used as the source of the copy.
    const auto* box = static_cast<const lbind_Box*>(lua_touserdata(L, -1));
    ASSERT_NE(box, nullptr);
    // Builds a forgery as close as it can be: the same size, the same bytes and, further down, the
    // same metatable. Just its address differs from that of a box the runtime made.
    auto* copy = static_cast<lbind_Box*>(lua_newuserdata(L, sizeof(lbind_Box)));
    std::memcpy(static_cast<void*>(copy), box, sizeof(lbind_Box));
    // With n at -2 and the copy at -1, this pushes the metatable of n. The next call then sets it
    // on the copy, which has moved to -2, and pops it again. Swapping the two lines or changing an
    // index would put the metatable on the wrong value.
    lua_getmetatable(L, -2);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "copy");
    // The light userdata carries the address of the copy. The copy is held by a global of its own,
    // so that address stays allocated while the script uses it.
    lua_pushlightuserdata(L, copy);
    lua_setglobal(L, "light");
    lua_settop(L, 0);
    // Light userdata share one metatable in Lua, so the script that changes it puts the old one
    // back; io.stdout gets its own back too, since the library still needs it. In the case that
    // expects "02", the refused copy added no child, and n is at 2 from its creation and the
    // script's retain.
    const ScriptCase cases[] = {
        {"the box itself", "return n:getTag()", "5"},
        {"a copy of its bytes with its metatable", "return (pcall(mc.Node.getTag, copy))", "false"},
        {"a copy as an object argument is no object",
         "local p = mc.Node:create() pcall(p.addChild, p, copy) return p:getChildrenCount() .. n:getReferenceCount()",
         "02"},
        {"a copy is not cast", "return tostring(lbind.cast(copy, 'mc.Node'))", "nil"},
        {"a light userdata given the class metatable",
         "local old = debug.getmetatable(light) debug.setmetatable(light, getmetatable(n)) "
         "local ok = pcall(mc.Node.getTag, light) debug.setmetatable(light, old) return ok",
         "false"},
        {"a library's userdata given the class metatable",
         "local old = debug.getmetatable(io.stdout) debug.setmetatable(io.stdout, getmetatable(n)) "
         "local ok = pcall(mc.Node.getTag, io.stdout) debug.setmetatable(io.stdout, old) return ok",
         "false"},
        // Also collected under the class's collector event, which must not read it either.
        {"an empty userdata given the class metatable",
         "local p = newproxy() debug.setmetatable(p, getmetatable(n)) local ok = pcall(mc.Node.getTag, p) "
         "p = nil collectgarbage() return ok",
         "false"},
        {"a class table keeps the collector event that unlists boxes",
         "mc.Node.__gc = nil return tostring(rawget(getmetatable(mc.Node), '__gc') ~= nil)", "true"},
    };
    runCases(cases, std::size(cases));
    // Boxes collected and their places in the list taken by new ones.
    ASSERT_EQ(run("for i = 1, 50 do mc.Node:create() end"), "");
    // The fifty nodes die here, but their boxes are still waiting for the Lua collector. This
    // order gives the next script dead boxes to collect before it makes new ones.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Lua runs a userdata's finaliser in one collection and frees its memory in a later one, hence
    // the two calls. Fifty new nodes then take up the freed places with tags 1 to 50. n must still
    // read its own 5, and the copied bytes must still be refused after the reshuffle.
    EXPECT_EQ(eval("collectgarbage() collectgarbage() for i = 1, 50 do mc.Node:create():setTag(i) end "
                   "return n:getTag() .. tostring(pcall(mc.Node.getTag, copy))"),
              "5false");
    ASSERT_EQ(run("n:release()"), "");
}

// Covers objects that were never given any content: a texture without an image, a console without
// clients, a node without a shader program. The getters must answer with zero, false or nil
// instead of raising.
TEST_F(CoreBindingsTest, TexturesConsoleAndDrawingPrograms)
{
    // An overloaded function picks its argument list by count and type, and the count error then
    // names one number that does not depend on what was passed: seven arguments to initWithString
    // report "expecting 3". The default alpha format is a class-wide setting, so the script reads
    // the new value first, puts the old one back and then returns what it read.
    const ScriptCase cases[] = {
        {"an empty texture",
         "local t = mc.Texture2D:new() return lbind.type(t) .. ' ' .. t:getPixelsWide() .. 'x' .. t:getPixelsHigh() "
         ".. ' ' .. t:getName() .. ' ' .. tostring(t:hasMipmaps())",
         "mc.Texture2D 0x0 0 false"},
        {"bits per pixel of a given format", "return mc.Texture2D:new():getBitsPerPixelForFormat(2)", "32"},
        {"bits per pixel given an extra nil",
         "local ok, e = pcall(function() return mc.Texture2D:new():getBitsPerPixelForFormat(nil) end) return e",
         "test:1: invalid arguments in function 'mc.Texture2D:getBitsPerPixelForFormat': argument #1 must be number, got nil"},
        {"texture coordinates",
         "local t = mc.Texture2D:new() t:setMaxS(0.5) t:setMaxT(0.25) return t:getMaxS() .. ' ' .. t:getMaxT()",
         "0.5 0.25"},
        {"no image gives false", "return mc.Texture2D:new():initWithImage(nil)", "false"},
        {"initWithImage with a wrong count",
         "local ok, e = pcall(function() return mc.Texture2D:new():initWithImage() end) return e",
         "test:1: mc.Texture2D:initWithImage has wrong number of arguments: 0, was expecting 1 \n"},
        {"default alpha pixel format",
         "local old = mc.Texture2D:getDefaultAlphaPixelFormat() mc.Texture2D:setDefaultAlphaPixelFormat(8) "
         "local now = mc.Texture2D:getDefaultAlphaPixelFormat() mc.Texture2D:setDefaultAlphaPixelFormat(old) return now",
         "8"},
        {"a texture without a program", "local t = mc.Texture2D:new() t:setGLProgram(nil) return t:getGLProgram()",
         "nil"},
        {"initWithString: a table second is a font definition",
         "return mc.Texture2D:new():initWithString('', {fontName = 'DejaVu Sans', fontSize = 12})", "false"},
        {"initWithString: font name and size", "return mc.Texture2D:new():initWithString('', 'DejaVu Sans', 12)", "false"},
        {"initWithString: a string second is no font definition",
         "local ok, e = pcall(function() mc.Texture2D:new():initWithString('a', 'DejaVu Sans') end) return e",
         "test:1: invalid arguments in function 'mc.Texture2D:initWithString': argument #2 must be font definition table, got string"},
        {"initWithString: too many arguments",
         "local ok, e = pcall(function() mc.Texture2D:new():initWithString('a', 'f', 1, {width = 1, height = 1}, 1, 0, 0) end) return e",
         "test:1: mc.Texture2D:initWithString has wrong number of arguments: 7, was expecting 3 \n"},
        {"the director's console", "return lbind.type(mc.Director:getInstance():getConsole())", "mc.Console"},
        {"console log without clients", "mc.Director:getInstance():getConsole():log('hello') return 'ok'", "ok"},
        {"scene of a given size",
         "local z = mc.Scene:createWithSize({width = 10, height = 20}):getContentSize() return z.width .. 'x' .. z.height",
         "10x20"},
        {"a node without a program",
         "local n = mc.Node:create() n:setGLProgram(nil) return tostring(n:getGLProgram()) .. tostring(n:getGLProgramState())",
         "nilnil"},
    };
    runCases(cases, std::size(cases));
    // render draws through the renderer it is given: nil is refused before the native call.
    EXPECT_THAT(eval("local ok, e = pcall(function() mc.Scene:create():render(nil) end) return e"),
                testing::HasSubstr("must not be nil"));
    // Stored in a global so that the box survives the script. The texture itself was not retained,
    // so the clear on the next line destroys it and the call after that has to be refused.
    EXPECT_EQ(eval("_G.tex = mc.Texture2D:new() return tex:getPixelsWide()"), "0");
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("local ok, e = pcall(function() return tex:getPixelsWide() end) return e"),
              "test:1: invalid 'self' in function 'lua_mica_Texture2D_getPixelsWide'");
}

// Looks at how the overloads of the node functions are told apart, and at what a script gets back
// for objects it did not make through that same variable.
TEST_F(CoreBindingsTest, NodesAndScenes)
{
    // The third argument of addChild is tried as a number before it is taken as a name: '5'
    // becomes the tag 5, while 'hero' cannot be converted and becomes the name. A name made of
    // digits therefore ends up as a tag. The z order 1.9 loses its fraction and gives 1.
    const ScriptCase cases[] = {
        {"addChild with a numeric-string tag",
         "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c, 1, '5') return c:getTag() .. ' ' .. c:getLocalZOrder()",
         "5 1"},
        {"addChild with a name", "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c, 1, 'hero') return c:getName()",
         "hero"},
        {"addChild z-order truncates", "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c, 1.9) return c:getLocalZOrder()",
         "1"},
        {"addChild with a wrong count",
         "local ok, e = pcall(function() local p = mc.Node:create() p:addChild(p, 1, 2, 3) end) return e",
         "test:1: mc.Node:addChild has wrong number of arguments: 4, was expecting 3 \n"},
        {"addChild with an unconvertible tag keeps the count error",
         "local ok, e = pcall(function() local p = mc.Node:create() p:addChild(mc.Node:create(), 1, {}) end) return e",
         "test:1: invalid arguments in function 'mc.Node:addChild': argument #3 must be number, got table"},
        {"removeChild cleans up by default",
         "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c) p:removeChild(c) return p:getChildrenCount()", "0"},
        {"removeChildByName expects 1",
         "local ok, e = pcall(function() mc.Node:create():removeChildByName() end) return e",
         "test:1: mc.Node:removeChildByName has wrong number of arguments: 0, was expecting 1 \n"},
        {"removeChildByTag with a bad flag",
         "local ok, e = pcall(function() mc.Node:create():removeChildByTag(1, 0) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Node_removeChildByTag': argument #2 must be boolean, got number"},
        {"removeAllChildren with cleanup",
         "local p = mc.Node:create() p:addChild(mc.Node:create()) p:removeAllChildren(true) return p:getChildrenCount()", "0"},
        {"removeAllChildren with a number",
         "local ok, e = pcall(function() mc.Node:create():removeAllChildren(0) end) return e",
         "test:1: invalid arguments in function 'mc.Node:removeAllChildren': argument #1 must be boolean, got number"},
        {"removeFromParent(nil) is the cleanup form",
         "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c) c:removeFromParent(nil) return p:getChildrenCount()", "0"},
        {"removeFromParent(0)",
         "local ok, e = pcall(function() mc.Node:create():removeFromParent(0) end) return e",
         "test:1: invalid arguments in function 'mc.Node:removeFromParent': argument #1 must be boolean, got number"},
        {"no native-only names", "return tostring(mc.Node.removeAllChildrenWithCleanup) .. tostring(mc.Node.removeFromParentAndCleanup)",
         "nilnil"},
        {"children come back as their own class",
         "local p = mc.Node:create() p:addChild(mc.Scene:create()) return lbind.type(p:getChildren()[1])", "mc.Scene"},
        {"getChildByTag and getParent", "local p, c = mc.Node:create(), mc.Node:create() p:addChild(c, 0, 9) return p:getChildByTag(9) == c and c:getParent() == p",
         "true"},
        {"getChildByName of a missing child", "return mc.Node:create():getChildByName('x')", "nil"},
        {"scene create", "return lbind.type(mc.Scene:create())", "mc.Scene"},
        {"enter callback is cleared, never called",
         "local called = false local n = mc.Node:create() n:setOnEnterCallback(function() called = true end) return called",
         "false"},
    };
    // In removeFromParent(nil) the nil counts as one argument, so the form with the cleanup flag
    // is chosen and the flag reads as false. A 0 is not a boolean and raises. A child comes back
    // from getChildren under its own class, here mc.Scene, although it was added through a node's
    // function.
    runCases(cases, std::size(cases));
}

// The commonest slips of a first game: a dot for a colon, and a value table of the wrong form.
// Each is an error that says what to write; the right forms keep working.
TEST_F(CoreBindingsTest, NewcomersSlipsAreNamed)
{
    // A static function accepts the class table or an object of the class as its receiver, so
    // mc.Scene.create(s) works just as s:create() does; with neither it names the colon form. A
    // value table needs at least one known field, and the missing ones read as zero: {x = 10}
    // gives "10,0". {10, 20} has neither x nor y and is refused.
    const ScriptCase cases[] = {
        {"static with a dot and no argument", "local ok, e = pcall(function() mc.Scene.create() end) return e",
         "test:1: mc.Scene.create called with '.' ; use mc.Scene:create"},
        {"static with a dot and a file name", "local ok, e = pcall(function() mc.Sprite.create('x.png') end) return e",
         "test:1: mc.Sprite.create called with '.' ; use mc.Sprite:create"},
        {"static with a dot and the class given", "return lbind.type(mc.Scene.create(mc.Scene))", "mc.Scene"},
        {"static through an object", "return lbind.type(mc.Scene:create():create())", "mc.Scene"},
        {"static with a dot on an object, the receiver s:create() passes", "local s = mc.Scene:create() return lbind.type(mc.Scene.create(s))",
         "mc.Scene"},
        {"method with a dot", "local n = mc.Node:create() local ok, e = pcall(function() n.setPosition(10, 20) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_Node_setPosition': called with '.' ; use object:setPosition on a mc.Node"},
        {"method on an object of another class keeps its error",
         "local ok, e = pcall(function() mc.Sprite.setFlippedX(mc.Node:create(), true) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_Sprite_setFlippedX': called with '.' ; use object:setFlippedX on a mc.Sprite"},
        {"point as an array", "local ok, e = pcall(function() mc.Node:create():setPosition({10, 20}) end) return e",
         "test:1: invalid arguments in function 'mc.Node:setPosition': "
         "argument #1 must be table {x, y}, got a table with none of those fields"},
        {"point with one field", "local n = mc.Node:create() n:setPosition({x = 10}) return n:getPositionX() .. ',' .. n:getPositionY()",
         "10,0"},
        {"size as an array", "local ok, e = pcall(function() mc.Node:create():setContentSize({100, 50}) end) return e",
         "test:1: invalid arguments in function 'mc.Node:setContentSize': "
         "argument #1 must be table {width, height}, got a table with none of those fields"},
        {"anchor as an array", "local ok, e = pcall(function() mc.Node:create():setAnchorPoint({0.5, 0.5}) end) return e",
         "test:1: invalid arguments in function 'mc.Node:setAnchorPoint': "
         "argument #1 must be table {x, y}, got a table with none of those fields"},
        {"size with its fields", "local n = mc.Node:create() n:setContentSize({width = 100}) return n:getContentSize().width", "100"},
        {"colour as an array", "local ok, e = pcall(function() mc.LayerColor:create({255, 0, 0, 255}) end) return e",
         "test:1: invalid arguments in function 'mc.LayerColor:create': "
         "argument #1 must be table {r, g, b, a}, got a table with none of those fields"},
        {"colour with its fields", "local c = mc.LayerColor:create({r = 255, a = 255}):getColor() return c.r .. ',' .. c.g", "255,0"},
        {"colour3 as an array", "local ok, e = pcall(function() mc.Node:create():setColor({255, 0, 0}) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Node_setColor': "
         "argument #1 must be table {r, g, b}, got a table with none of those fields"},
        {"rectangle as an array",
         "local ok, e = pcall(function() mc.Sprite:create():setTextureRect({0, 0, 10, 10}) end) return e",
         "test:1: invalid arguments in function 'mc.Sprite:setTextureRect': "
         "argument #1 must be table {x, y, width, height}, got a table with none of those fields"},
        {"draw colour as an array",
         "local ok, e = pcall(function() mc.DrawNode:create():drawPolygon({{x = 0, y = 0}, {x = 9, y = 0}, {x = 0, y = 9}}, 3, "
         "{1, 0, 0, 1}, 1, {r = 1, a = 1}) end) return e",
         "test:1: invalid arguments in function 'mc.DrawNode:drawPolygon': "
         "argument #3 must be table {r, g, b, a}, got a table with none of those fields"},
        {"rectangle of a size alone",
         "local s = mc.Sprite:create() s:setTextureRect({width = 4, height = 3}) return s:getTextureRect().height", "3"},
    };
    // The function in an error is spelled in two ways in these cases. Overloaded bindings say
    // 'mc.Node:setPosition', bindings with one argument list say 'lua_mica_Node_setColor', and
    // complaints about self use the second spelling throughout. Turning a single-list binding into
    // an overloaded one therefore changes these texts.
    runCases(cases, std::size(cases));
}

// The hand-written class functions refuse a dot for a colon as the generated ones do.
TEST_F(CoreBindingsTest, HandWrittenClassFunctionsNameTheColonForm)
{
    // pcall returns false and the message, and select(2, ...) keeps what follows the first value;
    // the outer parentheses cut that to a single result. The string and number cases matter
    // because there a receiver is present, but of the wrong kind, and it must be reported as the
    // missing class and not as a bad argument.
    const ScriptCase cases[] = {
        {"no argument", "return (select(2, pcall(function() mc.Menu.create() end)))",
         "test:1: mc.Menu.create called with '.' ; use mc.Menu:create"},
        {"a string first", "return (select(2, pcall(function() mc.MenuItemFont.create('Play') end)))",
         "test:1: mc.MenuItemFont.create called with '.' ; use mc.MenuItemFont:create"},
        {"a number first", "return (select(2, pcall(function() mc.BezierTo.create(1, {}) end)))",
         "test:1: mc.BezierTo.create called with '.' ; use mc.BezierTo:create"},
        {"the colon form", "return lbind.type(mc.Menu:create())", "mc.Menu"},
        {"the class given to the dot form", "return lbind.type(mc.EventListenerKeyboard.create(mc.EventListenerKeyboard))",
         "mc.EventListenerKeyboard"},
    };
    runCases(cases, std::size(cases));
}

// Every hand-written reader of a point, size or colour table: a table of none of the fields (an
// array, the commonest slip) is an error naming the form, where it once drew, built or moved
// nothing without a word.
TEST_F(CoreBindingsTest, EveryReaderOfAValueTableNamesItsForm)
{
    // Differs from ScriptCase in that expected is just a part of the message. This lets some rows
    // check the whole phrase and others no more than the entry number.
    struct Case {
        const char* name;
        const char* call;
        const char* expected;
    };
    // Lists of points are checked entry by entry and numbered from 1 as in Lua: in {{x = 0, y =
    // 0}, {9, 0}, ...} the first entry is good and the error names entry #2. The font files named
    // here need not exist, because the message expected is the one about the argument. Inside a
    // font definition the error names the field instead of an argument number.
    const Case cases[] = {
        {"draw node polygon points", "mc.DrawNode:create():drawPolygon({{0, 0}, {9, 0}, {0, 9}}, 3, {r = 1, a = 1}, 1, {a = 1})",
         "argument #1 must be a list of tables {x, y}, entry #1 is a table with none of those fields"},
        {"draw node solid polygon points, a later entry",
         "mc.DrawNode:create():drawSolidPoly({{x = 0, y = 0}, {9, 0}, {x = 0, y = 9}}, 3, {a = 1})", "entry #2"},
        {"draw node spline points", "mc.DrawNode:create():drawCatmullRom({{0, 0}, {9, 9}}, 4, {a = 1})",
         "'mc.DrawNode:drawCatmullRom': argument #1 must be a list of tables {x, y}"},
        {"bezier control points", "mc.BezierTo:create(1, {{0, 0}, {1, 1}, {2, 2}})",
         "'mc.BezierTo:create': argument #2 must be a list of tables {x, y}"},
        {"spline points", "mc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {1, 1}}, 0.5)", "entry #2"},
        {"label dimensions", "mc.Label:createWithTTF('a', 'missing.ttf', 12, {100, 50})",
         "'mc.Label:createWithTTF': argument #4 must be table {width, height}, got a table with none of those fields"},
        {"physics polygon points", "mc.PhysicsBody:createPolygon({{0, 0}, {10, 0}, {0, 10}})",
         "argument #1 must be a list of tables {x, y}"},
        {"physics polygon offset", "mc.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}}, {}, {5, 5})",
         "argument #3 must be table {x, y}"},
        {"physics shape polygon offset",
         "mc.PhysicsShapePolygon:create({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}}, {}, {5, 5})",
         "argument #3 must be table {x, y}"},
        {"physics recentre centre", "mc.PhysicsShape:recenterPoints({{x = 0, y = 0}}, {1, 1})", "argument #2 must be table {x, y}"},
        {"deprecated label dimensions", "mc.LabelTTF:create('a', 'Arial', 12, {100, 50})",
         "argument #4 must be table {width, height}"},
        {"deprecated label fill colour", "mc.LabelTTF:create():setFontFillColor({255, 0, 0})", "argument #1 must be table {r, g, b}"},
        {"deprecated label stroke colour", "mc.LabelTTF:create():enableStroke({255, 0, 0}, 2)", "argument #1 must be table {r, g, b}"},
        {"deprecated label shadow offset", "mc.LabelTTF:create():enableShadow({2, 2}, 1, 1)",
         "argument #1 must be table {width, height}"},
        {"deprecated label setDimensions", "mc.LabelTTF:create():setDimensions({100, 50})",
         "argument #1 must be table {width, height}"},
        {"deprecated bitmap label offset", "mc.LabelBMFont:create():setFntFile('missing.fnt', {1, 2})",
         "argument #2 must be table {x, y}"},
        {"font definition's fill colour", "mc.LabelTTF:createWithFontDefinition('a', {fontName = 'Arial', fontSize = 12, fontFillColor = {255, 0, 0}})",
         "field 'fontFillColor' must be table {r, g, b}, got a table with none of those fields"},
        {"font definition's shadow offset",
         "mc.LabelTTF:createWithFontDefinition('a', {fontName = 'Arial', shadowEnabled = true, shadowOffset = {2, 2}})",
         "field 'shadowOffset' must be table {width, height}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // If the call raised nothing, e would be nil and the text returned would not contain the
        // expected part. A reader that silently accepts the array therefore fails this check too.
        EXPECT_THAT(eval(std::string("local ok, e = pcall(function() ") + c.call + " end) return e"),
                    testing::HasSubstr(c.expected));
    }
    // The fields' forms still read, and an empty table is still the zero record.
    const ScriptCase kept[] = {
        {"polygon offset with its fields",
         "return lbind.type(mc.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}}, {}, {x = 5}))",
         "mc.PhysicsBody"},
        {"spline of points", "return lbind.type(mc.CardinalSplineBy:create(1, {{x = 0, y = 0}, {x = 1}}, 0.5))",
         "mc.CardinalSplineBy"},
        {"deprecated colour with its fields",
         "local l = mc.LabelTTF:create() l:setFontFillColor({r = 255}) return 'ok'", "ok"},
        {"label with empty dimensions",
         "return lbind.type(mc.LabelTTF:create('a', 'Arial', 12, {}))", "mc.LabelTTF"},
    };
    runCases(kept, std::size(kept));
}

// Checks how numbers, colours and tables are converted on their way into a node and back, and how
// a component gets its owner.
TEST_F(CoreBindingsTest, NodeTransformsAndComponents)
{
    // Opacity and colour components keep their low eight bits instead of being clamped: 300 - 256
    // = 44, 256 gives 0 and -1 gives 255. "234" is three results run together: the y scale 2 after
    // setScale(2), then 3 and 4 after setScale(3, 4). A node at (10, 20) maps the point (1, 2) to
    // y = 20 + 2 = 22.
    const ScriptCase cases[] = {
        {"setPosition with a number is a count error",
         "local ok, e = pcall(function() mc.Node:create():setPosition(5) end) return e",
         "test:1: invalid arguments in function 'mc.Node:setPosition': argument #1 must be table {x, y}, got number"},
        {"setPosition with a partial table", "local n = mc.Node:create() n:setPosition({x = 5}) return n:getPositionX() .. ' ' .. n:getPositionY()",
         "5 0"},
        {"setPosition with two numbers", "local n = mc.Node:create() n:setPosition(1, '2') return n:getPositionY()", "2"},
        {"setScale overloads", "local n = mc.Node:create() n:setScale(2) local a = n:getScaleY() n:setScale(3, 4) return a .. n:getScaleX() .. n:getScaleY()",
         "234"},
        {"opacity keeps the low 8 bits", "local n = mc.Node:create() n:setOpacity(300) return n:getOpacity()", "44"},
        {"colour components keep the low 8 bits",
         "local n = mc.Node:create() n:setColor({r = 256, g = -1, b = 300}) local c = n:getColor() return c.r .. ' ' .. c.g .. ' ' .. c.b",
         "0 255 44"},
        {"content size table", "local n = mc.Node:create() return n:getContentSize().width", "0"},
        {"transform is a 16-number array", "return #mc.Node:create():getNodeToParentTransform()", "16"},
        {"affine transform table", "return mc.Node:create():getNodeToParentAffineTransform().a", "1"},
        {"world space conversion", "local n = mc.Node:create() n:setPosition(10, 20) return n:convertToWorldSpace({x = 1, y = 2}).y", "22"},
        {"camera mask expects 1", "local ok, e = pcall(function() mc.Node:create():setCameraMask() end) return e",
         "test:1: mc.Node:setCameraMask has wrong number of arguments: 0, was expecting 1 \n"},
        {"draw with a renderer other than nil",
         "local ok, e = pcall(function() mc.Node:create():draw(mc.Node:create(), {}, 0) end) return e",
         "test:1: invalid arguments in function 'mc.Node:draw': argument #1 must be mc.Renderer, got mc.Node"},
        {"component create", "local c = mc.Component:create() return lbind.type(c) .. ' ' .. tostring(c:getOwner())",
         "mc.Component nil"},
        {"component update count", "local ok, e = pcall(function() mc.Component:create():update() end) return e",
         "test:1: mc.Component:update has wrong number of arguments: 0, was expecting 1 \n"},
        {"component enabled from nil", "local c = mc.Component:create() c:setEnabled(nil) return c:isEnabled()", "false"},
        {"component on a node", "local n, c = mc.Node:create(), mc.Component:create() c:setName('hp') n:addComponent(c) "
                                "return n:getComponent('hp') == c and c:getOwner() == n",
         "true"},
        {"removeComponent by object, then by name",
         "local n, c = mc.Node:create(), mc.Component:create() c:setName('a') n:addComponent(c) "
         "return tostring(n:removeComponent(c)) .. ' ' .. tostring(n:removeComponent('a'))",
         "true false"},
    };
    // In the last case one component is removed twice: first by object, which succeeds, then by
    // the name it had, which finds nothing and gives false.
    runCases(cases, std::size(cases));
}

// A native subclass that is never registered with Lua. It stands for classes a game adds in native
// code, which the bindings know through their base alone.
class UnboundNode : public Node {
public:
    // Follows the ownership rule of the engine's own creators: autorelease hands the first
    // reference to the pool, so the caller owns nothing. A node that is not added to a parent or
    // retained is gone at the next clear.
    static UnboundNode* create()
    {
        auto* node = new UnboundNode;
        node->init();
        node->autorelease();
        return node;
    }
};

TEST_F(CoreBindingsTest, UnboundSubclassesComeBackAsTheirBoundBase)
{
    // Nothing is retained, since the pool is not cleared in this test and its reference keeps the
    // parent alive. The unbound child gets tag 3 so that a script can ask for it on its own.
    Node* parent = Node::create();
    parent->addChild(Node::create());
    parent->addChild(UnboundNode::create(), 0, 3);
    stack->pushObject(parent, "mc.Node");
    lua_setglobal(L, "p");
    // The two results differ on purpose. The list is filled with objects whose own class has a Lua
    // type, so the unbound child is left out and the length is 1, while getChildrenCount asks the
    // native side and gives 2.
    EXPECT_EQ(eval("return #p:getChildren() .. ' ' .. p:getChildrenCount()"), "1 2");
    // A getter for a single object knows its declared type and falls back on it, so the child
    // missing from the list above can still be reached here, as a mc.Node.
    EXPECT_EQ(eval("return lbind.type(p:getChildByTag(3))"), "mc.Node");
}

// The physics classes are bound by a module of their own: declaring their Lua types is enough
// for the node and scene members to hand bodies and worlds across.
TEST_F(CoreBindingsTest, PhysicsMembersOfNodesAndScenes)
{
    // These two lines have to come before the first object of either type is pushed, because the
    // later checks read the type back through lbind.type.
    lbind_usertype(L, "mc.PhysicsBody");
    lbind_usertype(L, "mc.PhysicsWorld");
    Node* node = Node::create();
    PhysicsBody* body = PhysicsBody::createBox(Size(4, 4));
    node->setPhysicsBody(body);
    stack->pushObject(node, "mc.Node");
    lua_setglobal(L, "n");
    // The order matters near the end: the case that moves the body leaves n without one, so the
    // cases that read the body of n stand before it. The last case is refused while its argument
    // is being checked, before the node is touched.
    const ScriptCase cases[] = {
        {"a scene without physics has no world", "return tostring(mc.Scene:create():getPhysicsWorld())", "nil"},
        {"a physics scene and its world",
         "local s = mc.Scene:createWithPhysics() local w = s:getPhysicsWorld() "
         "return lbind.type(s) .. ' ' .. lbind.type(w) .. ' ' .. tostring(w == s:getPhysicsWorld())",
         "mc.Scene mc.PhysicsWorld true"},
        {"createWithPhysics is static, without arguments",
         "local ok, e = pcall(function() mc.Scene:createWithPhysics(1) end) return e",
         "test:1: mc.Scene:createWithPhysics has wrong number of arguments: 1, was expecting 0\n "},
        {"a node's body", "return lbind.type(n:getPhysicsBody()) .. ' ' .. tostring(n:getPhysicsBody() == n:getPhysicsBody())",
         "mc.PhysicsBody true"},
        {"a node without a body", "return tostring(mc.Node:create():getPhysicsBody())", "nil"},
        {"the body moves to another node",
         "local m = mc.Node:create() m:setPhysicsBody(n:getPhysicsBody()) "
         "return tostring(m:getPhysicsBody() ~= nil) .. ' ' .. tostring(n:getPhysicsBody())",
         "true nil"},
        {"another kind of object is no body",
         "local ok, e = pcall(function() n:setPhysicsBody(mc.Node:create()) end) return e",
         "test:1: invalid arguments in function 'lua_mica_Node_setPhysicsBody': argument #1 must be mc.PhysicsBody, got mc.Node"},
    };
    runCases(cases, std::size(cases));
    // nil clears the body.
    node->setPhysicsBody(body);
    // An earlier case moved the body to another node, so the native call just above puts it back;
    // without that, nil would be expected for the wrong reason. The native getter is asked as
    // well, to show that the node itself changed and not merely what Lua sees.
    EXPECT_EQ(eval("n:setPhysicsBody(nil) return tostring(n:getPhysicsBody())"), "nil");
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    // The world a script holds goes with its scene: the box no longer reaches it.
    ASSERT_EQ(eval("_G.w = mc.Scene:createWithPhysics():getPhysicsWorld() return lbind.type(w)"), "mc.PhysicsWorld");
    // The script kept the world but not its scene. The pool held the scene's one reference, so the
    // scene goes and takes the world with it. A global that holds the box does not keep the native
    // object alive, and isnull is how a script can find that out.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(eval("return tostring(lbind.isnull(w))"), "true");
}

// A cache made by new has to be independent of the director's and must answer when it holds
// nothing, without loading a file or needing a view.
TEST_F(CoreBindingsTest, TextureCacheOfTheDirectorAndOfItsOwn)
{
    // A missing file and a nil image both give nil rather than an error. addImage takes a file
    // name or an image with a key; for a single argument that fits neither, the error names the
    // string form. In the removal case waitForQuit comes last, after the calls that still use the
    // loader.
    const ScriptCase cases[] = {
        {"the director's cache",
         "local d = mc.Director:getInstance() return lbind.type(d:getTextureCache()) .. ' ' .. tostring(d:getTextureCache() == d:getTextureCache())",
         "mc.TextureCache true"},
        {"new makes a separate cache",
         "local c = mc.TextureCache:new() return lbind.type(c) .. ' ' .. tostring(c ~= mc.Director:getInstance():getTextureCache())",
         "mc.TextureCache true"},
        {"a missing file", "return tostring(mc.TextureCache:new():addImage('no/such/file.png'))", "nil"},
        {"no image for a key", "return tostring(mc.TextureCache:new():addImage(nil, 'k'))", "nil"},
        {"addImage counts", "local ok, e = pcall(function() mc.TextureCache:new():addImage() end) return e",
         "test:1: mc.TextureCache:addImage has wrong number of arguments: 0, was expecting 1 \n"},
        {"addImage with a value of neither form",
         "local ok, e = pcall(function() mc.TextureCache:new():addImage({}) end) return e",
         "test:1: invalid arguments in function 'mc.TextureCache:addImage': argument #1 must be string, got table"},
        {"lookups of an empty cache",
         "local c = mc.TextureCache:new() return tostring(c:getTextureForKey('k')) .. ' ' .. tostring(c:reloadTexture('no/such/file.png'))",
         "nil false"},
        {"descriptions", "local c = mc.TextureCache:new() return type(c:getDescription()) .. ' ' .. type(c:getCachedTextureInfo())",
         "string string"},
        {"removals and the loader on an empty cache",
         "local c = mc.TextureCache:new() c:removeTexture(nil) c:removeTextureForKey('k') c:removeUnusedTextures() "
         "c:removeAllTextures() c:unbindImageAsync('k') c:unbindAllImageAsync() c:waitForQuit() return 'ok'",
         "ok"},
        {"removeTexture refuses another class",
         "local ok, e = pcall(function() mc.TextureCache:new():removeTexture(mc.Node:create()) end) return e",
         "test:1: invalid arguments in function 'lua_mica_TextureCache_removeTexture': argument #1 must be mc.Texture2D, got mc.Node"},
    };
    runCases(cases, std::size(cases));
}

// Many of these results are starting values, so they hold because SetUp has purged the director:
// no running scene, a frame rate of 0 and four frame statistics of 0.
TEST_F(CoreBindingsTest, DirectorViewAndScheduler)
{
    // A constructor reports itself under the class's own name, hence "mc.Scheduler:Scheduler". The
    // script name is endToLua because end is a reserved word, so d:end() could not be written. The
    // new scheduler runs at a time scale of 2 while the director's stays at 1, which shows that
    // they are two objects.
    const ScriptCase cases[] = {
        {"director has no Ref functions", "local d = mc.Director:getInstance() return tostring(d.retain) .. tostring(d.getReferenceCount)",
         "nilnil"},
        {"endToLua, and no end", "return tostring(mc.Director['end']) .. ' ' .. type(mc.Director.endToLua)", "nil function"},
        {"setAnimationInterval keeps the double",
         "local d = mc.Director:getInstance() d:setAnimationInterval(1/60) return d:getAnimationInterval() == 1/60", "true"},
        {"scheduler new is independent",
         "local s = mc.Scheduler:new() s:setTimeScale(2) return s:getTimeScale() .. ' ' .. mc.Director:getInstance():getScheduler():getTimeScale()",
         "2 1"},
        {"scheduler new takes no argument",
         "local ok, e = pcall(function() mc.Scheduler:new(1) end) return e",
         "test:1: mc.Scheduler:Scheduler has wrong number of arguments: 1, was expecting 0 \n"},
        {"GL context attributes have no Lua form", "return mc.GLView:getGLContextAttrs()", "nil"},
        {"setGLContextAttrs refuses every value",
         "local ok, e = pcall(function() mc.GLView:setGLContextAttrs({}) end) return e",
         "test:1: invalid arguments in function 'lua_mica_GLView_setGLContextAttrs'"},
        {"setGLContextAttrs count",
         "local ok, e = pcall(function() mc.GLView:setGLContextAttrs() end) return e",
         "test:1: mc.GLView:setGLContextAttrs has wrong number of arguments: 0, was expecting 1\n "},
        {"running scene", "local d = mc.Director:getInstance() return tostring(d:getRunningScene())", "nil"},
        {"frame rate before statistics were shown", "return mc.Director:getInstance():getFrameRate()", "0"},
        {"frame statistics before the first frame",
         "local d = mc.Director:getInstance() return d:getLastFrameTime() .. ' ' .. d:getLastFrameDrawCalls() .. ' ' .. "
         "d:getLastFrameVertices() .. ' ' .. d:getLastFrameAllocations()",
         "0 0 0 0"},
        {"setDefaultValues reads the configured frame rate again",
         "local d = mc.Director:getInstance() d:setAnimationInterval(0.5) d:setDefaultValues() return d:getAnimationInterval() == 1/60",
         "true"},
        {"nil refused where the director needs an object",
         "local ok, e = pcall(function() mc.Director:getInstance():setScheduler(nil) end) return e",
         "test:1: argument #1 of function 'lua_mica_Director_setScheduler' must not be nil, expected mc.Scheduler"},
        {"nil refused: event dispatcher",
         "local ok, e = pcall(function() mc.Director:getInstance():setEventDispatcher(nil) end) "
         "return e .. ' ' .. tostring(mc.Director:getInstance():getEventDispatcher() ~= nil)",
         "test:1: argument #1 of function 'lua_mica_Director_setEventDispatcher' must not be nil, expected mc.EventDispatcher true"},
    };
    // setGLContextAttrs checks the count first, so a call without arguments gives a count error,
    // while the table passed in the case before is refused as a value. For the event dispatcher
    // the script also looks afterwards: the refused nil must have left the old dispatcher in
    // place.
    runCases(cases, std::size(cases));
}

// A nil scene given to the scene stack does nothing, and a nil scene given to a transition is
// refused: either is said once, naming the call and what the argument takes.
TEST_F(CoreBindingsTest, ANilSceneIsSaidOnce)
{
    // line is null where the script raises an error instead of logging. The error is then the one
    // notice, and the log has to stay empty.
    struct Case {
        const char* code;
        const char* result;
        const char* line;
    };
    const Case cases[] = {
        {"local d = mc.Director:getInstance() d:runWithScene(nil) return tostring(d:getRunningScene())", "nil",
         "mc.Director:runWithScene: argument #1 is nil, not a mc.Scene: nothing done\n"},
        {"mc.Director:getInstance():pushScene(nil) return 'ok'", "ok",
         "mc.Director:pushScene: argument #1 is nil, not a mc.Scene: nothing done\n"},
        {"mc.Director:getInstance():replaceScene(nil) return 'ok'", "ok",
         "mc.Director:replaceScene: argument #1 is nil, not a mc.Scene: nothing done\n"},
        {"local ok, e = pcall(function() mc.TransitionFade:create(1, nil) end) return e",
         "test:1: argument #2 of function 'lua_mica_TransitionFade_create' must not be nil, expected mc.Scene", nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(eval(c.code), c.result) << c.code;
        // The complete log is compared with a list of one line or none, not searched for a match.
        // A second message about the same nil, from the binding or from the engine below it, would
        // fail the case.
        const std::vector<std::string> expected = c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected) << c.code;
    }
}

// Goes through layers, menus and their items, where indexes, sizes and lists of objects pass
// between Lua and the native side.
TEST_F(CoreBindingsTest, LayersAndMenus)
{
    // A size comes back as a table of its own: z is read before changeWidth(30) and still says
    // 10x20, while a new call gives 30. LayerColor:create takes one or three arguments, and two
    // report "expecting 1". Native indexes start at 0 although Lua lists start at 1, so
    // switchTo(1) shows the second layer, b.
    const ScriptCase cases[] = {
        {"a plain layer", "return lbind.type(mc.Layer:create())", "mc.Layer"},
        {"colour layer of a size",
         "local l = mc.LayerColor:create({r = 1, g = 2, b = 3, a = 4}, 10, 20) local z = l:getContentSize() "
         "l:changeWidth(30) return lbind.type(l) .. ' ' .. z.width .. 'x' .. z.height .. ' ' .. l:getContentSize().width",
         "mc.LayerColor 10x20 30"},
        {"colour layer with two arguments",
         "local ok, e = pcall(function() mc.LayerColor:create({r = 1, g = 2, b = 3, a = 4}, 10) end) return e",
         "test:1: mc.LayerColor:create has wrong number of arguments: 2, was expecting 1"},
        {"colour layer with a string width",
         "local ok, e = pcall(function() mc.LayerColor:create({r = 1, g = 2, b = 3, a = 4}, 'wide', 10) end) return e",
         "test:1: invalid arguments in function 'mc.LayerColor:create': argument #2 must be number, got string"},
        {"gradient with one colour",
         "local ok, e = pcall(function() mc.LayerGradient:create({r = 1, g = 2, b = 3, a = 4}) end) return e",
         "test:1: mc.LayerGradient:create has wrong number of arguments: 1, was expecting 3"},
        {"gradient with two colours and a direction",
         "local g = mc.LayerGradient:create({r = 255, g = 0, b = 0, a = 255}, {r = 0, g = 0, b = 255, a = 128}, {x = 1, y = 0}) "
         "local e, v = g:getEndColor(), g:getVector() return e.b .. ' ' .. g:getEndOpacity() .. ' ' .. v.x .. ',' .. v.y",
         "255 128 1,0"},
        {"gradient opacity keeps the low 8 bits",
         "local g = mc.LayerGradient:create() g:setStartOpacity(300) local a = g:getStartOpacity() g:setStartOpacity(255) "
         "return a .. ' ' .. g:getStartOpacity()",
         "44 255"},
        {"gradient colours and interpolation",
         "local g = mc.LayerGradient:create() g:setStartColor({r = 9, g = 8, b = 7}) g:setCompressedInterpolation(false) "
         "return g:getStartColor().r .. ' ' .. tostring(g:isCompressedInterpolation())",
         "9 false"},
        {"multiplex switches layers",
         "local a, b = mc.Layer:create(), mc.Layer:create() local m = mc.LayerMultiplex:create(a) m:addLayer(b) m:switchTo(1) "
         "return tostring(m:getChildren()[1] == b) .. ' ' .. m:getChildrenCount()",
         "true 1"},
        {"item state and rect",
         "local n = mc.Node:create() n:setContentSize(40, 20) local i = mc.MenuItemSprite:create(n, mc.Node:create()) "
         "i:setPosition(100, 50) i:selected() local s = i:isSelected() i:unselected() local r = i:rect() "
         "return tostring(s) .. ' ' .. tostring(i:isSelected()) .. ' ' .. r.x .. ' ' .. r.y .. ' ' .. r.width .. 'x' .. r.height",
         "true false 80 40 40x20"},
        {"item images are any nodes",
         "local i = mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create()) local d = mc.Scene:create() i:setDisabledImage(d) "
         "return tostring(i:getDisabledImage() == d) .. ' ' .. lbind.type(i:getNormalImage())",
         "true mc.Node"},
        {"toggle sub-items from a table, others skipped",
         "local function item() return mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create()) end "
         "local a, b = item(), item() local t = mc.MenuItemToggle:create(item()) t:setSubItems({a, 1, 'two', b}) "
         "t:setSelectedIndex(1) return tostring(t:getSelectedItem() == b)",
         "true"},
        {"toggle index outside the list",
         "local t = mc.MenuItemToggle:create(mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create())) "
         "t:setSelectedIndex(5) return t:getSelectedIndex()",
         "0"},
        {"toggle emptied by setSubItems",
         "local t = mc.MenuItemToggle:create(mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create())) "
         "t:setSubItems({}) return tostring(t:getSelectedItem())",
         "nil"},
        {"toggle sub-items need a table",
         "local i = mc.MenuItemSprite:create(mc.Node:create(), mc.Node:create()) local t = mc.MenuItemToggle:create(i) "
         "local ok, e = pcall(function() t:setSubItems(i) end) return e",
         "test:1: invalid arguments in function 'lua_mica_MenuItemToggle_setSubItems': argument #1 must be table of mc.MenuItem, got mc.MenuItemSprite"},
        {"menu switch and alignment",
         "local m = mc.Menu:create() m:setEnabled(false) local e = m:isEnabled() m:alignItemsVerticallyWithPadding(3) "
         "m:alignItemsHorizontally() return tostring(e) .. ' ' .. lbind.type(m)",
         "false mc.Menu"},
        {"a menu is a layer", "return tostring(mc.Menu:create().registerScriptTouchHandler ~= nil)", "true"},
    };
    // The item's rectangle follows from a centred anchor: position (100, 50) and size 40x20 give x
    // = 100 - 20 = 80 and y = 50 - 10 = 40. From {a, 1, 'two', b} the two values that are no items
    // are skipped, so b moves up to index 1. An index outside the list leaves the selection at 0,
    // and an emptied toggle has no selected item.
    runCases(cases, std::size(cases));
}

// Combines three small surfaces: children a node keeps apart from its normal ones, the device
// queries, and the view and application factories before either object exists.
TEST_F(CoreBindingsTest, ProtectedNodesDeviceAndViewFactories)
{
    // Protected children live in a list of their own: the child is found by its tag 7, yet
    // getChildrenCount stays at 0. The density is checked by type alone because its value depends
    // on the machine. The view cases stop at the argument checks, so no window is opened.
    const ScriptCase cases[] = {
        {"protected child with z order and tag",
         "local p, c = mc.ProtectedNode:create(), mc.Node:create() p:addProtectedChild(c, 1, 7) "
         "return tostring(p:getProtectedChildByTag(7) == c) .. ' ' .. c:getLocalZOrder() .. ' ' .. p:getChildrenCount()",
         "true 1 0"},
        {"protected child with a string z order",
         "local ok, e = pcall(function() mc.ProtectedNode:create():addProtectedChild(mc.Node:create(), 'x') end) return e",
         "test:1: invalid arguments in function 'mc.ProtectedNode:addProtectedChild': argument #2 must be number, got string"},
        {"removal by tag, with and without cleanup",
         "local p, a, b = mc.ProtectedNode:create(), mc.Node:create(), mc.Node:create() p:addProtectedChild(a, 0, 1) "
         "p:addProtectedChild(b, 0, 2) p:removeProtectedChildByTag(1) p:removeProtectedChildByTag(2, false) "
         "return tostring(p:getProtectedChildByTag(1)) .. tostring(p:getProtectedChildByTag(2))",
         "nilnil"},
        {"removal with a bad cleanup flag",
         "local ok, e = pcall(function() mc.ProtectedNode:create():removeProtectedChildByTag(1, 5) end) return e",
         "test:1: invalid arguments in function 'lua_mica_ProtectedNode_removeProtectedChildByTag': argument #2 must be boolean, got number"},
        {"a nil protected child is refused",
         "local ok, e = pcall(function() mc.ProtectedNode:create():addProtectedChild(nil) end) return e",
         "test:1: argument #1 of function 'lua_mica_ProtectedNode_addProtectedChild' must not be nil, expected mc.Node"},
        {"screen density", "return type(mc.Device:getDPI())", "number"},
        {"density takes nothing", "local ok, e = pcall(function() mc.Device:getDPI(1) end) return e",
         "test:1: mc.Device:getDPI has wrong number of arguments: 1, was expecting 0\n "},
        {"device switches", "mc.Device:setKeepScreenOn(true) mc.Device:setKeepScreenOn(false) return 'ok'", "ok"},
        {"view from a name alone", "local ok, e = pcall(function() mc.GLViewImpl:createWithRect('game') end) return e",
         "test:1: mc.GLViewImpl:createWithRect has wrong number of arguments: 1, was expecting 2\n "},
        {"view frame that is no rect",
         "local ok, e = pcall(function() mc.GLViewImpl:createWithRect('game', 5) end) return e",
         "test:1: invalid arguments in function 'lua_mica_GLViewImpl_createWithRect': argument #2 must be table {x, y, width, height}, got number"},
        {"no application before one is made", "return tostring(mc.Application:getInstance())", "nil"},
    };
    runCases(cases, std::size(cases));
}

// The smallest application that can be made: it overrides the three lifecycle functions and does
// nothing in them. It is not registered with Lua, so scripts have to see it as its bound base.
class QuietApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

TEST_F(CoreBindingsTest, TheApplication)
{
    // Making the object is what gives mc.Application:getInstance() something to return; the test
    // before this one expects nil there. It lives on the stack of the test, so it has to be
    // declared before the scripts run and stay in scope until they are done.
    QuietApp app;
    // expected is a std::string and not a plain pointer, because one row is put together at run
    // time from what the application itself reports. Platform and language differ between
    // machines, so fixed values would tie the test to one of them.
    struct Case {
        const char* name;
        const char* code;
        std::string expected;
    };
    const Case cases[] = {
        {"the game's own class shows as the bound one", "return lbind.type(mc.Application:getInstance())", "mc.Application"},
        {"one object", "return mc.Application:getInstance() == mc.Application:getInstance()", "true"},
        {"platform and language",
         "local a = mc.Application:getInstance() return a:getTargetPlatform() .. ' ' .. a:getCurrentLanguage() .. ' ' .. "
         "a:getCurrentLanguageCode()",
         std::to_string(app.getTargetPlatform()) + " " + std::to_string(app.getCurrentLanguage()) + " " +
             app.getCurrentLanguageCode()},
        {"a URL the system does not take", "return mc.Application:getInstance():openURL('')", "false"},
        {"no Ref functions", "return tostring(mc.Application:getInstance().retain)", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eval(c.code), c.expected);
    }
}

// Works with real files and stored preferences, so it keeps to a temporary directory and to keys
// with a prefix of their own.
TEST_F(CoreBindingsTest, FilesAndPreferences)
{
    TempDir dir;
    // The path is handed over as a global instead of being pasted into the scripts, so characters
    // that need escaping in a Lua string cause no trouble.
    lua_pushstring(L, dir.path().c_str());
    lua_setglobal(L, "dir");
    // The search-path script uses find with its plain flag, since a path may contain characters
    // such as '-' or '.' that are special in Lua patterns. It accepts a match at position 1, so a
    // separator added at the end does no harm, and it restores the old paths before returning.
    // Some count errors name the native function where the Lua name is shorter, as for
    // loadFilenameLookup.
    const ScriptCase cases[] = {
        {"getInstance is a plain object", "return lbind.type(mc.FileUtils:getInstance())", "mc.FileUtils"},
        {"loadFilenameLookup count",
         "local ok, e = pcall(function() mc.FileUtils:getInstance():loadFilenameLookup() end) return e",
         "test:1: mc.FileUtils:loadFilenameLookupDictionaryFromFile has wrong number of arguments: 0, was expecting 1 \n"},
        {"search paths round trip",
         "local f = mc.FileUtils:getInstance() local old = f:getSearchPaths() f:setSearchPaths({dir}) "
         "local found = false for _, p in ipairs(f:getSearchPaths()) do found = found or p:find(dir, 1, true) == 1 end "
         "f:setSearchPaths(old) return found",
         "true"},
        {"writeToFile and read back",
         "local f = mc.FileUtils:getInstance() local p = dir .. '/m.plist' local ok = f:writeToFile({a = 1, b = 'x'}, p) "
         "local m = f:getValueMapFromFile(p) return tostring(ok) .. ' ' .. m.a .. m.b",
         "true 1x"},
        {"getValueMapFromData uses the given count",
         "local f = mc.FileUtils:getInstance() local t = '{}' return type(f:getValueMapFromData(t, 0))", "table"},
        {"saved preferences are reachable",
         "local u = mc.UserDefault:getInstance() u:setIntegerForKey('script5.n', 9) "
         "return lbind.type(u) .. ' ' .. u:getIntegerForKey('script5.n') .. ' ' .. tostring(u == mc.UserDefault:getInstance())",
         "mc.UserDefault 9 true"},
        {"getInstance takes no argument",
         "local ok, e = pcall(function() return mc.UserDefault:getInstance(1) end) return e",
         "test:1: mc.UserDefault:getInstance has wrong number of arguments: 1, was expecting 0\n"},
        {"UserDefault getter with an unconvertible default",
         "local ok, e = pcall(function() mc.UserDefault.getIntegerForKey(mc.UserDefault, 'k', {}) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_UserDefault_getIntegerForKey': called with '.' ; use object:getIntegerForKey on a mc.UserDefault"},
    };
    runCases(cases, std::size(cases));
    // A store object reached from native code: the overloaded getters.
    object_to_luaval<UserDefault>(L, "mc.UserDefault", UserDefault::getInstance());
    lua_setglobal(L, "ud");
    // With a valid object as self the checks get as far as the arguments, which the class table
    // used in the last case above never does. The default of 5 comes back because nothing was
    // stored under that key, and a table given as the default is an error for argument #2, not a
    // value to be ignored.
    const ScriptCase store[] = {
        {"integer default", "return ud:getIntegerForKey('script3.missing', 5)", "5"},
        {"bad default is a count error", "local ok, e = pcall(function() ud:getIntegerForKey('k', {}) end) return e",
         "test:1: invalid arguments in function 'mc.UserDefault:getIntegerForKey': argument #2 must be number, got table"},
        {"string round trip", "ud:setStringForKey('script3.s', 'v') return ud:getStringForKey('script3.s')", "v"},
    };
    runCases(store, std::size(store));
}

// The store object a script kept names a deleted singleton once destroyInstance ran: every call
// through it is refused, setters and getters alike, and a fresh getInstance works again.
TEST_F(CoreBindingsTest, APreferenceObjectKeptPastDestroyInstanceIsRefused)
{
    // The number is stored before the instance is destroyed, so a later case can show that it
    // survived. kept is a global, so its box is still reachable when the native object is gone.
    ASSERT_EQ(run("kept = mc.UserDefault:getInstance() kept:setIntegerForKey('script6.n', 4) "
                  "mc.UserDefault:destroyInstance()"),
              "");
    // The last case calls getInstance and so creates a new store. It stands at the end so that the
    // refusals before it are tested while no instance exists at all.
    const ScriptCase cases[] = {
        {"a getter", "local ok, e = pcall(function() return kept:getIntegerForKey('script6.n') end) return tostring(ok)",
         "false"},
        {"a setter", "local ok, e = pcall(function() kept:setStringForKey('script6.s', 'v') end) return tostring(ok)",
         "false"},
        {"flush", "local ok, e = pcall(function() kept:flush() end) return tostring(ok)", "false"},
        {"the box reads as null", "return lbind.isnull(kept)", "true"},
        {"a new instance reads what was stored", "return mc.UserDefault:getInstance():getIntegerForKey('script6.n')",
         "4"},
    };
    runCases(cases, std::size(cases));
    // Asked again once a new instance exists: the old box must not start to work because there is
    // a store again. A script has to fetch the new object itself.
    EXPECT_EQ(eval("return select(2, pcall(function() return kept:getIntegerForKey('script6.n') end))"),
              "test:1: invalid 'self' in function 'lua_mica_UserDefault_getIntegerForKey'");
}

// Covers the creators of the scene transitions and the functions that hand out their actions. Each
// creator needs a scene, so wrong types and nil are tried on both the single-list and the
// overloaded creators.
TEST_F(CoreBindingsTest, SceneTransitions)
{
    // The first script gathers in bad the names whose creator returned another class. When all are
    // right it stays empty, and the result begins straight with the two transitions that need a
    // third argument and are made separately. A creator that is registered under the wrong class
    // is thus named in the failure text.
    const ScriptCase cases[] = {
        {"every creator makes its own class",
         "local s = mc.Scene:create() local bad = '' "
         "for _, n in ipairs({'TransitionScene', 'TransitionMoveInL', 'TransitionMoveInB', 'TransitionMoveInT', "
         "'TransitionMoveInR', 'TransitionRotoZoom', 'TransitionFlipX', 'TransitionProgress', "
         "'TransitionProgressVertical', 'TransitionFlipAngular', 'TransitionZoomFlipAngular', 'TransitionFadeTR', "
         "'TransitionFadeDown', 'TransitionProgressHorizontal', 'TransitionSplitCols', 'TransitionShrinkGrow', "
         "'TransitionJumpZoom', 'TransitionFlipY', 'TransitionFadeBL', 'TransitionTurnOffTiles', 'TransitionSplitRows', "
         "'TransitionProgressRadialCCW', 'TransitionZoomFlipX', 'TransitionCrossFade', 'TransitionSlideInL', "
         "'TransitionSlideInT', 'TransitionProgressInOut', 'TransitionZoomFlipY', 'TransitionFade', 'TransitionFadeUp', "
         "'TransitionProgressOutIn', 'TransitionProgressRadialCW', 'TransitionSlideInR', 'TransitionSlideInB'}) do "
         "  local t = mc[n]:create(0.5, s) "
         "  if lbind.type(t) ~= 'mc.' .. n then bad = bad .. n .. ' ' end "
         "end "
         "local o = mc.TransitionSceneOriented:create(0.5, s, 1) local p = mc.TransitionPageTurn:create(0.5, s, true) "
         "return bad .. lbind.type(o) .. ' ' .. lbind.type(p)",
         "mc.TransitionSceneOriented mc.TransitionPageTurn"},
        {"the flips take an orientation",
         "local s = mc.Scene:create() return lbind.type(mc.TransitionFlipX:create(1, s, 0)) .. ' ' .. "
         "lbind.type(mc.TransitionZoomFlipY:create(1, s, 1))",
         "mc.TransitionFlipX mc.TransitionZoomFlipY"},
        {"a duration alone", "local ok, e = pcall(function() mc.TransitionScene:create(1) end) return e",
         "test:1: mc.TransitionScene:create has wrong number of arguments: 1, was expecting 2\n "},
        {"a string for the scene",
         "local ok, e = pcall(function() mc.TransitionCrossFade:create(1, 'scene') end) return e",
         "test:1: invalid arguments in function 'lua_mica_TransitionCrossFade_create': argument #2 must be mc.Scene, got string"},
        {"a node that is no scene",
         "local ok, e = pcall(function() mc.TransitionMoveInB:create(1, mc.Node:create()) end) return e",
         "test:1: invalid arguments in function 'lua_mica_TransitionMoveInB_create': argument #2 must be mc.Scene, got mc.Node"},
        {"an orientation that is no number",
         "local ok, e = pcall(function() mc.TransitionSceneOriented:create(1, mc.Scene:create(), 'left') end) return e",
         "test:1: invalid arguments in function 'lua_mica_TransitionSceneOriented_create': argument #3 must be number, got string"},
        {"a flip with four arguments",
         "local ok, e = pcall(function() mc.TransitionFlipX:create(1, mc.Scene:create(), 0, 0) end) return e",
         "test:1: mc.TransitionFlipX:create has wrong number of arguments: 4, was expecting 3"},
        {"a flip with a string for the scene", "local ok, e = pcall(function() mc.TransitionFlipX:create(1, 'x') end) return e",
         "test:1: invalid arguments in function 'mc.TransitionFlipX:create': argument #2 must be mc.Scene, got string"},
        {"a flip with a string for the orientation",
         "local ok, e = pcall(function() mc.TransitionFlipY:create(1, mc.Scene:create(), 'up') end) return e",
         "test:1: invalid arguments in function 'mc.TransitionFlipY:create': argument #3 must be number, got string"},
        {"a fade with a colour that is no table",
         "local ok, e = pcall(function() mc.TransitionFade:create(1, mc.Scene:create(), 'red') end) return e",
         "test:1: invalid arguments in function 'mc.TransitionFade:create': argument #3 must be table {r, g, b}, got string"},
        {"a nil scene is refused",
         "local ok, e = pcall(function() mc.TransitionScene:create(1, nil) end) return e",
         "test:1: argument #2 of function 'lua_mica_TransitionScene_create' must not be nil, expected mc.Scene"},
        {"a nil scene is refused by the overloaded creators",
         "local ok, e = pcall(function() mc.TransitionFade:create(1, nil, {r = 1, g = 2, b = 3}) end) "
         "local ok2, e2 = pcall(function() mc.TransitionZoomFlipAngular:create(1, nil) end) return e .. '|' .. e2",
         "test:1: argument #2 of function 'lua_mica_TransitionFade_create' must not be nil, expected mc.Scene|"
         "test:1: argument #2 of function 'lua_mica_TransitionZoomFlipAngular_create' must not be nil, expected mc.Scene"},
        {"hideOutShowIn shows the incoming scene",
         "local s = mc.Scene:create() s:setVisible(false) local t = mc.TransitionScene:create(1, s) t:hideOutShowIn() "
         "return s:isVisible()",
         "true"},
        {"hideOutShowIn takes nothing",
         "local ok, e = pcall(function() mc.TransitionScene:create(1, mc.Scene:create()):hideOutShowIn(1) end) return e",
         "test:1: mc.TransitionScene:hideOutShowIn has wrong number of arguments: 1, was expecting 0 \n"},
        {"the moves reach action and easing through their base",
         "local s = mc.Scene:create() local r = mc.TransitionMoveInR:create(1, s) local t = mc.TransitionMoveInT:create(1, s) "
         "local b = mc.TransitionMoveInB:create(1, s) "
         "return lbind.type(r:action()) .. ' ' .. lbind.type(t:easeActionWithAction(b:action()))",
         "mc.MoveTo mc.EaseOut"},
        {"the slides have their own action",
         "local s = mc.Scene:create() return lbind.type(mc.TransitionSlideInT:create(1, s):action()) .. ' ' .. "
         "lbind.type(mc.TransitionSlideInL:create(1, s):easeActionWithAction(mc.MoveBy:create(1, {x = 1, y = 0})))",
         "mc.MoveBy mc.EaseOut"},
        {"split rows reach the columns' functions",
         "local t = mc.TransitionSplitRows:create(1, mc.Scene:create()) "
         "return lbind.type(t:action()) .. ' ' .. lbind.type(t:easeActionWithAction(t:action()))",
         "mc.SplitRows mc.EaseInOut"},
        {"the tile fades reach actionWithSize",
         "local s = mc.Scene:create() local size = {width = 4, height = 3} "
         "return lbind.type(mc.TransitionFadeTR:create(1, s):actionWithSize(size)) .. ' ' .. "
         "lbind.type(mc.TransitionFadeUp:create(1, s):actionWithSize(size)) .. ' ' .. "
         "lbind.type(mc.TransitionFadeBL:create(1, s):easeActionWithAction(mc.MoveBy:create(1, {x = 1, y = 0})))",
         "mc.FadeOutTRTiles mc.FadeOutUpTiles mc.MoveBy"},
        {"turning tiles off keeps the action as it is",
         "local a = mc.MoveBy:create(1, {x = 1, y = 0}) "
         "return mc.TransitionTurnOffTiles:create(1, mc.Scene:create()):easeActionWithAction(a) == a",
         "true"},
        {"shrinking eases", "return lbind.type(mc.TransitionShrinkGrow:create(1, mc.Scene:create()):easeActionWithAction(mc.MoveBy:create(1, {x = 1, y = 0})))",
         "mc.EaseOut"},
        {"an easing without an action", "return tostring(mc.TransitionMoveInL:create(1, mc.Scene:create()):easeActionWithAction(nil))",
         "nil"},
        {"action takes nothing",
         "local ok, e = pcall(function() mc.TransitionMoveInL:create(1, mc.Scene:create()):action(1) end) return e",
         "test:1: mc.TransitionMoveInL:action has wrong number of arguments: 1, was expecting 0 \n"},
        {"a page turn's backwards flag takes nil as false",
         "local t = mc.TransitionPageTurn:create(1, mc.Scene:create(), nil) return lbind.type(t:actionWithSize({width = 2, height = 2}))",
         "mc.PageTurn3D"},
        {"a page turned backwards reverses its turn (an unbound class, shown as its base)",
         "local t = mc.TransitionPageTurn:create(1, mc.Scene:create(), true) return lbind.type(t:actionWithSize({width = 2, height = 2}))",
         "mc.ActionInterval"},
        {"a page turn without its flag",
         "local ok, e = pcall(function() mc.TransitionPageTurn:create(1, mc.Scene:create()) end) return e",
         "test:1: mc.TransitionPageTurn:create has wrong number of arguments: 2, was expecting 3\n "},
        {"initialising a page turn again lets the first scenes go",
         "local a = mc.Scene:create() local b = mc.Scene:create() "
         "local a0, b0 = a:getReferenceCount(), b:getReferenceCount() "
         "local t = mc.TransitionPageTurn:create(1, a, false) local ok = t:initWithDuration(2, b, true) "
         "return tostring(ok) .. ' ' .. (a:getReferenceCount() - a0) .. ' ' .. (b:getReferenceCount() - b0) .. ' ' .. "
         "lbind.type(t:actionWithSize({width = 2, height = 2}))",
         "true 0 1 mc.ActionInterval"},
        {"initWithDuration refuses a nil scene",
         "local t = mc.TransitionPageTurn:create(1, mc.Scene:create(), false) "
         "local ok, e = pcall(function() t:initWithDuration(1, nil, false) end) return e",
         "test:1: argument #2 of function 'lua_mica_TransitionPageTurn_initWithDuration' must not be nil, expected mc.Scene"},
        {"the easing interface refuses the transitions as self",
         "local t = mc.TransitionMoveInL:create(1, mc.Scene:create()) "
         "local ok, e = pcall(function() mc.TransitionEaseScene.easeActionWithAction(t, t:action()) end) return e",
         "test:1: invalid 'self' in function 'lua_mica_TransitionEaseScene_easeActionWithAction': called with '.' ; use object:easeActionWithAction on a mc.TransitionEaseScene"},
    };
    // For the page turn the counts are taken before the transition exists and compared as
    // differences. The transition holds its incoming scene, so a goes up by 1; the second
    // initialisation gives a back and takes b, hence "0 1". The easing interface is not a base of
    // the transitions in Lua, so its function refuses them as self even though they have a
    // function of the same name.
    runCases(cases, std::size(cases));
}

// Covers events built by scripts, the touch object and a separate dispatcher, without sending
// anything through the director's own dispatcher.
TEST_F(CoreBindingsTest, EventsAndTouches)
{
    // "1.522" is three values run together: scroll x 1.5, scroll y 2 and button 2. A custom
    // listener added with nil instead of a function is still returned, but checkAvailable gives
    // false for it, so a script has to ask before relying on it. Leaving the function out
    // altogether is a count error instead, because a written nil counts as an argument.
    const ScriptCase cases[] = {
        {"custom event name", "return mc.EventCustom:new('boom'):getEventName()", "boom"},
        {"keyboard event count", "local ok, e = pcall(function() mc.EventKeyboard:new(5) end) return e",
         "test:1: mc.EventKeyboard:EventKeyboard has wrong number of arguments: 1, was expecting 2 \n"},
        {"keyboard event conversion", "local ok, e = pcall(function() mc.EventKeyboard:new(5, 1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_EventKeyboard_constructor': argument #2 must be boolean, got number"},
        {"keyboard event with nil pressed", "return lbind.type(mc.EventKeyboard:new(5, nil))", "mc.EventKeyboard"},
        {"touch id", "local t = mc.Touch:new() t:setTouchInfo(3, 1, 2) return t:getId() .. ' ' .. t:getLocationInView().x",
         "3 1"},
        {"no getID on a touch", "return tostring(mc.Touch:new().getID)", "nil"},
        {"touch info count", "local ok, e = pcall(function() mc.Touch:new():setTouchInfo(1) end) return e",
         "test:1: mc.Touch:setTouchInfo has wrong number of arguments: 1, was expecting 3 \n"},
        {"event touch code", "local e = mc.EventTouch:new() e:setEventCode(2) return e:getEventCode()", "2"},
        {"mouse event", "local m = mc.EventMouse:new(0) m:setScrollData(1.5, 2) m:setMouseButton(2) return m:getScrollX() .. m:getScrollY() .. m:getMouseButton()",
         "1.522"},
        {"stopPropagation", "local e = mc.EventCustom:new('x') e:stopPropagation() return e:isStopped()", "true"},
        {"dispatcher new", "return lbind.type(mc.EventDispatcher:new())", "mc.EventDispatcher"},
        {"custom listener added with a function is available",
         "local d = mc.EventDispatcher:new() local l = d:addCustomEventListener('ev', function() end) "
         "return lbind.type(l) .. ' ' .. tostring(l:checkAvailable())",
         "mc.EventListenerCustom true"},
        {"custom listener added without a function is left unregistered",
         "local d = mc.EventDispatcher:new() local l = d:addCustomEventListener('ev', nil) "
         "return lbind.type(l) .. ' ' .. tostring(l:checkAvailable())",
         "mc.EventListenerCustom false"},
        {"addCustomEventListener count", "local ok, e = pcall(function() mc.EventDispatcher:new():addCustomEventListener('ev') end) return e",
         "test:1: mc.EventDispatcher:addCustomEventListener has wrong number of arguments: 1, was expecting 2 \n"},
        {"addCustomEventListener name conversion",
         "local ok, e = pcall(function() mc.EventDispatcher:new():addCustomEventListener({}, 1) end) return e",
         "test:1: invalid arguments in function 'lua_mica_EventDispatcher_addCustomEventListener': argument #1 must be string, got table"},
        {"listener create functions are the hand-written ones",
         "return type(mc.EventListenerMouse.create) .. ' ' .. type(mc.EventListenerCustom.create)", "function function"},
        {"pause for a target with one argument",
         "local d = mc.EventDispatcher:new() d:pauseEventListenersForTarget(mc.Node:create()) d:resumeEventListenersForTarget(mc.Node:create(), false) return 1",
         "1"},
    };
    runCases(cases, std::size(cases));
}

} // namespace
} // namespace mica::test
