/*
 * Sends node events through the script engine manager to a recording engine, and checks the
 * fixed-size texts of CommonScriptArgs. Each fixture test installs a NodeEventEngine in the
 * process-wide ScriptEngineManager, calls the static send helpers and then reads what the engine
 * recorded. The manager owns an installed engine, so the tests keep a plain pointer and leave
 * deletion to the manager. TearDown destroys the manager, so an engine from one test does not
 * receive the events of the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/ScriptEngineManager.h"
#include "core/frame/ScriptSupport.h"
#include "support/FakeScriptEngine.h"

namespace mica {
namespace {

// Keeps the "called from script" state and copies each node event's data.
class NodeEventEngine : public test::FakeScriptEngine {
public:
    // The flag is optional. When one is given, the destructor writes to it, so it has to outlive
    // the engine.
    explicit NodeEventEngine(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~NodeEventEngine() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == kNodeEvent) {
            auto* data = static_cast<NodeScriptArgs*>(event->data);
            nodes.push_back(data->nativeObject);
            // The action is copied out of the event instead of keeping its pointer, because the
            // tests compare it after the sending call has returned.
            actions.push_back(*static_cast<int*>(data->value));
        }
        return FakeScriptEngine::sendEvent(event);
    }
    void setCalledFromScript(bool called) override { calledFromScript = called; }
    bool isCalledFromScript() override { return calledFromScript; }

    bool calledFromScript = false;
    std::vector<void*> nodes;
    std::vector<int> actions;

private:
    bool* m_deleted;
};

class ScriptEngineManagerTest : public testing::Test {
protected:
    void TearDown() override { ScriptEngineManager::destroyInstance(); }

    NodeEventEngine* install()
    {
        auto* engine = new NodeEventEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        return engine;
    }

    // The address of a plain int serves as the node. It can be passed on and compared, but must
    // not be read through as a Node.
    Node* node() { return reinterpret_cast<Node*>(&m_nodeStandIn); }

private:
    int m_nodeStandIn = 0;
};

TEST_F(ScriptEngineManagerTest, InstallingTheSameEngineKeepsItAnotherDeletesTheFirst)
{
    bool firstDeleted = false;
    auto* first = new NodeEventEngine(&firstDeleted);
    auto* manager = ScriptEngineManager::getInstance();
    manager->setScriptEngine(first);
    // Installing the engine that is already installed must not delete it, or the manager would be
    // left holding a destroyed object.
    manager->setScriptEngine(first);
    EXPECT_FALSE(firstDeleted);
    EXPECT_EQ(manager->getScriptEngine(), first);

    auto* second = new NodeEventEngine();
    manager->setScriptEngine(second);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(manager->getScriptEngine(), second);
}

TEST_F(ScriptEngineManagerTest, NodeEventToLuaCarriesTheNodeAndTheAction)
{
    NodeEventEngine* engine = install();
    ScriptEngineManager::sendNodeEventToLua(node(), kNodeOnCleanup);
    ScriptEngineManager::sendNodeEventToLua(node(), kNodeOnEnter);
    EXPECT_EQ(engine->nodes, (std::vector<void*>{node(), node()}));
    // Cleanup arrives as 4 and enter as 0, in the order they were sent.
    EXPECT_EQ(engine->actions, (std::vector<int>{4, 0}));
}

TEST_F(ScriptEngineManagerTest, NodeEventsToJSRespectTheCalledFromScriptState)
{
    struct Case {
        const char* name;
        bool (*send)(Node*, int);
        // Tells whether a refused send also resets the engine's called-from-script state to false.
        bool clearsState;
    };
    const Case cases[] = {
        {"plain", &ScriptEngineManager::sendNodeEventToJS, true},
        {"extended", &ScriptEngineManager::sendNodeEventToJSExtended, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeEventEngine* engine = install();
        engine->sendEventResult = 1;

        // While the state is set, both helpers return false and send no event, although the engine
        // would have answered 1. The plain helper also clears the state; the extended one leaves
        // it set.
        engine->calledFromScript = true;
        EXPECT_FALSE(c.send(node(), kNodeOnExit));
        EXPECT_TRUE(engine->actions.empty());
        EXPECT_EQ(engine->calledFromScript, !c.clearsState);

        engine->calledFromScript = false;
        // With the state clear the event goes out and the result follows the engine's answer: 1
        // gives true, 0 gives false. Both events are recorded either way, exit as 1 and the
        // finished transition as 2.
        EXPECT_TRUE(c.send(node(), kNodeOnExit));
        engine->sendEventResult = 0;
        EXPECT_FALSE(c.send(node(), kNodeOnEnterTransitionDidFinish));
        EXPECT_EQ(engine->actions, (std::vector<int>{1, 2}));
        // The next round then installs its own engine into a manager that holds none.
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }
}

TEST_F(ScriptEngineManagerTest, NodeEventHelpersWithoutAnEngineSendNothing)
{
    // No engine is installed here, so the Lua helper has to return quietly and the JS helpers have
    // to report false.
    ScriptEngineManager::sendNodeEventToLua(node(), kNodeOnEnter);
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node(), kNodeOnEnter));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJSExtended(node(), kNodeOnEnter));
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
}

TEST(CommonScriptArgsTest, TextsAreHeldAndAlwaysZeroTerminated)
{
    const std::string longName(100, 'x');
    // 63 bytes is the longest text that is kept whole; the 100 byte name above is cut to that
    // length.
    const std::string fitting(63, 'y');
    struct Case {
        const char* name;
        const char* eventName;
        const char* className;
        std::string expectedName;
        std::string expectedClass;
    };
    const Case cases[] = {
        {"short texts", "touch", "mc.Node", "touch", "mc.Node"},
        {"null class name is empty", "touch", nullptr, "touch", ""},
        {"63 bytes fit", fitting.c_str(), nullptr, fitting, ""},
        {"longer texts are cut to 63 bytes", longName.c_str(), longName.c_str(), std::string(63, 'x'),
         std::string(63, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonScriptArgs args(5, c.eventName, nullptr, c.className);
        EXPECT_EQ(args.handler, 5);
        EXPECT_EQ(std::string(args.eventName), c.expectedName);
        EXPECT_EQ(std::string(args.eventSourceClassName), c.expectedClass);
        // Building a std::string stops at the first zero, so the comparisons above say nothing
        // about the end of the array. The last byte is checked on its own.
        EXPECT_EQ(args.eventName[CommonScriptArgs::kTextSize - 1], '\0');
        EXPECT_EQ(args.eventSourceClassName[CommonScriptArgs::kTextSize - 1], '\0');
    }
}

} // namespace
} // namespace mica
