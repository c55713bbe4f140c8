/*
 * Tests actions that do their whole work in one step. Some cases call startWithTarget, step and
 * stop by hand to see which call has the effect; others queue the action with runAction and let
 * frame advance the action manager. Callbacks record into locals captured by reference. Reference
 * counts are compared at set points, so the moment at which the pool is cleared matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "actions/ActionInstant.h"
#include "actions/ActionManager.h"
#include "actions/CallFunc.h"
#include "actions/Repeat.h"
#include "actions/Sequence.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

class InstantActionTest : public test::RunningSceneFixture {
protected:
    Node* runningNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
    void frame() { director->getActionManager()->update(0.016f); }
};

TEST_F(InstantActionTest, RunActionTakesEffectOnTheNextFrame)
{
    Node* node = runningNode();
    node->setVisible(false);
    node->runAction(Show::create());
    EXPECT_FALSE(node->isVisible());
    frame();
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "done and dropped in the same frame";
}

TEST_F(InstantActionTest, EachInstantChangesItsTargetAndHasItsReverseAndClone)
{
    struct Case {
        const char* name;
        std::function<ActionInstant*()> make;
        std::function<void(Node*)> prepare;
        std::function<bool(Node*)> changed;
        // A reference, since type_info cannot be copied; the object that typeid yields lasts until
        // the program ends.
        const std::type_info& reverseType;
    };
    const Case cases[] = {
        {"show", [] { return Show::create(); }, [](Node* n) { n->setVisible(false); },
         [](Node* n) { return n->isVisible(); }, typeid(Hide)},
        {"hide", [] { return Hide::create(); }, [](Node* n) { n->setVisible(true); },
         [](Node* n) { return !n->isVisible(); }, typeid(Show)},
        {"toggle from shown", [] { return ToggleVisibility::create(); }, [](Node* n) { n->setVisible(true); },
         [](Node* n) { return !n->isVisible(); }, typeid(ToggleVisibility)},
        {"toggle from hidden", [] { return ToggleVisibility::create(); }, [](Node* n) { n->setVisible(false); },
         [](Node* n) { return n->isVisible(); }, typeid(ToggleVisibility)},
        {"place", [] { return Place::create(Vec2(3, 4)); }, [](Node* n) { n->setPosition(Vec2(1, 1)); },
         [](Node* n) { return n->getPosition() == Vec2(3, 4); }, typeid(Place)},
        {"remove self", [] { return RemoveSelf::create(false); }, [](Node*) {},
         [](Node* n) { return n->getParent() == nullptr; }, typeid(RemoveSelf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool cloned : {false, true}) {
            // Both rounds get a fresh node. The pool still holds it, which keeps it readable after
            // remove self has taken it out of the scene.
            Node* node = runningNode();
            c.prepare(node);
            ActionInstant* action = c.make();
            if (cloned)
                action = action->clone();
            EXPECT_TRUE(action->isDone());
            action->startWithTarget(node);
            EXPECT_FALSE(c.changed(node)) << "starting an instant action does nothing";
            // So large a time step shows that the effect does not depend on the elapsed time.
            action->step(123);
            EXPECT_TRUE(c.changed(node));
            action->stop();
        }
        ActionInstant* reversed = c.make()->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(typeid(*reversed), c.reverseType);
        EXPECT_EQ(c.make()->getDuration(), 0);
        // Without a target an instant action changes nothing.
        c.make()->update(1);
    }
}

TEST_F(InstantActionTest, RemoveSelfRunByTheNodeItselfRemovesAndCleansUp)
{
    Node* node = runningNode();
    const ssize_t children = scene->getChildrenCount();
    bool called = false;
    node->runAction(RemoveSelf::create(true));
    // Queued after RemoveSelf, so the removal comes first; had clean-up not stopped it, this would
    // set the flag within the two frames.
    node->runAction(Sequence::create(Repeat::create(CallFunc::create([&] { called = true; }), 3), nullptr));
    // Clearing the pool drops the reference from creation. The node then dies during the frame,
    // which is why only the scene and the local flag are read afterwards.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(node->getReferenceCount(), 2u) << "parent and action manager: removal destroys it";
    frame();
    EXPECT_EQ(scene->getChildrenCount(), children - 1);
    frame();
    EXPECT_FALSE(called) << "clean-up stopped the node's other actions";
}

TEST_F(InstantActionTest, CallFuncCallsItsFunctionAndAnEmptyOneNothing)
{
    int calls = 0;
    auto* call = CallFunc::create([&] { ++calls; });
    call->step(0);
    EXPECT_EQ(calls, 1);
    // The reverse calls the same function again, so the count reaches 2.
    call->reverse()->update(0);
    EXPECT_EQ(calls, 2);

    auto* empty = CallFunc::create(nullptr);
    empty->step(0);
    EXPECT_TRUE(empty->isDone());
}

TEST_F(InstantActionTest, CloneKeepsTheTargetCallbackAndTheFunction)
{
    int calls = 0;
    auto* holder = Node::create();
    auto* call = CallFunc::create([&] { ++calls; });
    call->setTargetCallback(holder);
    // One reference comes from creation and one from the action; the clone below adds a third, and
    // setting null gives one back.
    EXPECT_EQ(holder->getReferenceCount(), 2u);

    auto* copy = call->clone();
    EXPECT_EQ(copy->getTargetCallback(), holder);
    EXPECT_EQ(holder->getReferenceCount(), 3u);
    copy->execute();
    EXPECT_EQ(calls, 1) << "a clone with a target callback still calls the function";

    call->setTargetCallback(nullptr);
    EXPECT_EQ(holder->getReferenceCount(), 2u);
}

TEST_F(InstantActionTest, CloneOfCallFuncNCallsWithItsOwnTarget)
{
    std::vector<Node*> seen;
    Node* a = runningNode();
    Node* b = runningNode();
    auto* call = CallFuncN::create([&](Node* n) { seen.push_back(n); });
    a->runAction(call);
    b->runAction(call->clone());
    frame();
    // Had the clone kept the first target, a would be listed twice; the order is that in which the
    // actions were added.
    EXPECT_EQ(seen, (std::vector<Node*>{a, b}));
}

} // namespace
} // namespace mica
