/*
 * Checks how the ids of Lua functions are bound to engine objects under a kind, and when those ids
 * are released. A bound id belongs to the registry: binding another under the same object and
 * kind, removing it, or destroying the object ends it. The tests take ids from the fixture's
 * `handler`, bind them in C++ or through the Lua class, and then ask `idNamesFunction` or run the
 * id to see which function it still names. Custom kinds are numbered separately for each object,
 * and a cloned action gets an id of its own for the same function.
 */
#include <gtest/gtest.h>

#include <string>

#include "scene/Node.h"
#include "scripting/LuaEngineSupport.h"
#include "scripting/lua-bindings/manual/LuaCallFunc.h"

namespace mica {
namespace {

using Kind = ScriptHandlerMgr::HandlerType;
using test::LuaEngineTest;

using ScriptHandlerMgrTest = LuaEngineTest;

TEST_F(ScriptHandlerMgrTest, RebindingReleasesTheOldId)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    Node* layer = Node::create();
    const int first = handler("function() return 1 end");
    const int second = handler("function() return 2 end");
    mgr->addObjectHandler(layer, first, Kind::LAYER_TOUCHES);
    // The same object and kind as the line before, so this replaces the binding and releases
    // `first` instead of keeping two.
    mgr->addObjectHandler(layer, second, Kind::LAYER_TOUCHES);
    EXPECT_FALSE(idNamesFunction(first));
    EXPECT_TRUE(idNamesFunction(second));
    EXPECT_EQ(mgr->getObjectHandler(layer, Kind::LAYER_TOUCHES), second);

    mgr->removeObjectHandler(layer, Kind::LAYER_TOUCHES);
    EXPECT_FALSE(idNamesFunction(second));
    EXPECT_EQ(mgr->getObjectHandler(layer, Kind::LAYER_TOUCHES), 0);
    EXPECT_EQ(mgr->getObjectHandler(nullptr, Kind::LAYER_TOUCHES), 0);
    mgr->addObjectHandler(nullptr, first, Kind::NODE);
    mgr->removeObjectAllHandlers(Node::create()) /* no entry: nothing to do */;
}

TEST_F(ScriptHandlerMgrTest, CustomKindsCountPerObjectFrom10000)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    Node* fresh = Node::create();
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(fresh, handler("function() end"))), 10000);
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(fresh, handler("function() end"))), 10001);

    Node* emptied = Node::create();
    // A real kind that was added and removed again leaves no trace in the count, so the first
    // custom kind is still 10000.
    mgr->addObjectHandler(emptied, handler("function() end"), Kind::NODE);
    mgr->removeObjectHandler(emptied, Kind::NODE);
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(emptied, handler("function() end"))), 10000);

    Node* mixed = Node::create();
    mgr->addCustomHandler(mixed, handler("function() end"));
    // Kind 5 is now the newest entry. Counting on from the newest would give 6, but the next
    // custom kind has to follow 10000.
    mgr->addObjectHandler(mixed, handler("function() end"), static_cast<Kind>(5));
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(mixed, handler("function() end"))), 10001)
        << "a real kind registered last is not the custom kinds' base";

    Node* realFirst = Node::create();
    // LAYER_TOUCHES is 4, so a custom kind counted on from it would be 5 and would collide with
    // LAYER_KEYPAD.
    mgr->addObjectHandler(realFirst, handler("function() end"), Kind::LAYER_TOUCHES);
    const int own = handler("function() end");
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(realFirst, own)), 10000);
    EXPECT_NE(mgr->getObjectHandler(realFirst, Kind::LAYER_KEYPAD), own) << "kind 5 stays the layer keypad's";

    Node* reused = Node::create();
    mgr->addCustomHandler(reused, handler("function() end"));
    const int second = handler("function() end");
    mgr->addCustomHandler(reused, second);
    // This removes the highest custom kind while 10000 stays. Taking the highest remaining one
    // plus one would hand out 10001 again.
    mgr->removeObjectHandler(reused, static_cast<Kind>(10001));
    EXPECT_EQ(static_cast<int>(mgr->addCustomHandler(reused, handler("function() end"))), 10002)
        << "a custom kind is never handed out twice";
}

TEST_F(ScriptHandlerMgrTest, LuaClassRegistersAndUnregisters)
{
    Node* node = Node::create();
    engine->getLuaStack()->pushObject(node, "mc.Ref");
    lua_setglobal(L, "node");
    // Lua passes the kind as a number, and 4.7 is cut down to 4. The call with a nil object must
    // return without an error.
    run(R"(
        mgr = ScriptHandlerMgr:getInstance()
        mgr:registerScriptHandler(node, function() return 11 end, 4.7)
        mgr:registerScriptHandler(nil, function() end, 4)
    )");
    auto* registry = ScriptHandlerMgr::getInstance();
    const int id = registry->getObjectHandler(node, Kind::LAYER_TOUCHES);
    ASSERT_NE(id, 0) << "the kind is truncated to 4";
    EXPECT_EQ(engine->executeSchedule(id, 0), 11);
    run("mgr:unregisterScriptHandler(node, 4)");
    EXPECT_EQ(registry->getObjectHandler(node, Kind::LAYER_TOUCHES), 0);
    EXPECT_FALSE(idNamesFunction(id));
    run("mgr:registerScriptHandler(node, function() end, 40) mgr:removeObjectAllHandlers(node)");
    EXPECT_EQ(registry->getObjectHandler(node, Kind::EVENT_TOUCH_BEGAN), 0);

    struct BadCall {
        const char* code;
        const char* message;
    };
    // Each call must raise an error that names the method. luaL_dostring is used because it
    // returns the failure and leaves the message on the stack.
    for (const BadCall& c : {
             BadCall{"mgr:registerScriptHandler(node, 5, 4)", "registerScriptHandler"},
             BadCall{"mgr:registerScriptHandler(node, function() end)", "registerScriptHandler"},
             BadCall{"mgr:unregisterScriptHandler(node, 'x', 1)", "unregisterScriptHandler"},
             BadCall{"mgr:removeObjectAllHandlers(node, 1)", "removeObjectAllHandlers"},
         }) {
        SCOPED_TRACE(c.code);
        ASSERT_NE(luaL_dostring(L, c.code), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.message), std::string::npos) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
}

TEST_F(ScriptHandlerMgrTest, LuaCallFuncClonesWithItsOwnId)
{
    auto* mgr = ScriptHandlerMgr::getInstance();
    run("count = 0");
    Node* target = Node::create();
    std::vector<std::pair<void*, Node*>> seen;
    auto* action = LuaCallFunc::create([&seen](void* self, Node* node) { seen.emplace_back(self, node); });
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->clone(), nullptr) << "no kind-2 handler yet";

    const int id = handler("function() count = count + 1 return count end");
    mgr->addObjectHandler(action, id, Kind::CALLFUNC);
    LuaCallFunc* copy = action->clone();
    ASSERT_NE(copy, nullptr);
    // Keeps the copy alive when the pool is cleared below, so that the two actions end at
    // different times.
    copy->retain();
    const int copyId = mgr->getObjectHandler(copy, Kind::CALLFUNC);
    EXPECT_NE(copyId, 0);
    EXPECT_NE(copyId, id);
    // Both ids raise the same global counter, hence 1 and then 2.
    EXPECT_EQ(engine->executeSchedule(id, 0), 1);
    EXPECT_EQ(engine->executeSchedule(copyId, 0), 2) << "the same Lua function";

    action->setTarget(target);
    action->execute();
    copy->execute();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(static_cast<void*>(action), target));
    EXPECT_EQ(seen[1].first, static_cast<void*>(copy));

    // The first action goes; only its own id goes with it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(idNamesFunction(id));
    EXPECT_TRUE(idNamesFunction(copyId));
    // This is the copy's last reference, so its destruction releases its id.
    copy->release();
    EXPECT_FALSE(idNamesFunction(copyId));
}

} // namespace
} // namespace mica
