/*
 * Checks how the action manager walks its targets and their actions in a frame: the order of
 * steps, adding and removing from inside a step, pausing, tags and lifetime. Most tests attach
 * StepAction objects to nodes of a running scene and call frame(), which empties the shared log,
 * runs one manager update and returns the names logged in it. The last tests use real actions to
 * check that a kept action forgets a freed node, and that a manager released in the middle of its
 * own update still completes it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionEase.h"
#include "actions/ActionManager.h"
#include "actions/CallFunc.h"
#include "actions/DelayTime.h"
#include "actions/FadeTo.h"
#include "actions/MoveBy.h"
#include "actions/Repeat.h"
#include "actions/ScaleTo.h"
#include "actions/Sequence.h"
#include "actions/Speed.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// An action that finishes after a number of steps and reports what happens to it.
class StepAction : public Action {
public:
    // The log is borrowed, not owned, so it must outlive the action.
    StepAction(std::vector<std::string>* log, std::string name, int frames)
        : m_log(log), m_name(std::move(name)), m_frames(frames)
    {
    }
    // Sets the caller's flag, which lets a test see at what moment the action is freed.
    ~StepAction() override
    {
        if (destroyed)
            *destroyed = true;
    }
    static StepAction* create(std::vector<std::string>* log, const std::string& name, int frames = 1000)
    {
        // The creating reference goes to the pool, so the caller owns nothing and the action lasts
        // only if someone else, such as the manager, retains it.
        auto* action = new StepAction(log, name, frames);
        action->autorelease();
        return action;
    }

    // The count and the log entry come before the callback, so onStep may remove the action and
    // still find this step recorded.
    void step(float) override
    {
        ++steps;
        m_log->push_back(m_name);
        if (onStep)
            onStep();
    }
    // An action with a limit of 1 is done right after its first step. The default of 1000 is far
    // more than the few frames a test runs, so such an action leaves only by being removed.
    bool isDone() const override { return steps >= m_frames; }
    void stop() override
    {
        // Counted so that a test can check that finishing stops an action exactly once.
        ++stops;
        Action::stop();
    }

    std::function<void()> onStep;
    // Optional, and written by the destructor, so the bool it points to must live longer than the
    // action.
    bool* destroyed{nullptr};
    int steps{0};
    int stops{0};

private:
    std::vector<std::string>* m_log;
    std::string m_name;
    int m_frames;
};

// Overrides nothing, so the tests see the behaviour of the base class itself.
class PlainAction : public Action {
public:
    PlainAction() = default;
};

TEST(ActionTest, BaseHasNoTagNoCopyAndKeepsOriginalTargetAfterStop)
{
    PlainAction action;
    EXPECT_EQ(action.getTag(), -1);
    EXPECT_EQ(action.description(), "<Action | Tag = -1");
    EXPECT_EQ(action.clone(), nullptr);
    EXPECT_EQ(action.reverse(), nullptr);
    // The base counts as done even before it is started.
    EXPECT_TRUE(action.isDone());

    // A real node: the action holds a weak handle to it.
    Node* node = Node::create();
    action.startWithTarget(node);
    EXPECT_EQ(action.getTarget(), node);
    action.stop();
    EXPECT_EQ(action.getTarget(), nullptr);
    EXPECT_EQ(action.getOriginalTarget(), node);
}

class ActionManagerTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        manager = director->getActionManager();
    }
    // Actions of a node in the running scene are stepped at once, while those of a node outside it
    // wait, so most tests need their nodes made here.
    Node* runningNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
    // Updates the manager directly, so one call is exactly one frame of 0.016 s. The result is a
    // copy and stays valid when the next call clears the log.
    std::vector<std::string> frame()
    {
        log.clear();
        manager->update(0.016f);
        return log;
    }

    ActionManager* manager{nullptr};
    std::vector<std::string> log;
};

TEST_F(ActionManagerTest, StepsInAddOrderAndStopsFinishedActionsOnce)
{
    Node* a = runningNode();
    Node* b = runningNode();
    auto* quick = StepAction::create(&log, "quick", 1);
    a->runAction(quick);
    a->runAction(StepAction::create(&log, "slow", 2));
    b->runAction(StepAction::create(&log, "other", 1));

    // Actions go node by node in the order the nodes got their first action. After this frame slow
    // has taken 1 of its 2 steps, so it alone is left.
    EXPECT_EQ(frame(), (std::vector<std::string>{"quick", "slow", "other"}));
    EXPECT_EQ(quick->stops, 1);
    EXPECT_EQ(a->getNumberOfRunningActions(), 1) << "the finished action leaves in the same frame";
    EXPECT_EQ(b->getNumberOfRunningActions(), 0);

    EXPECT_EQ(frame(), std::vector<std::string>{"slow"});
    EXPECT_EQ(a->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(frame().empty());
}

TEST_F(ActionManagerTest, ActionRemovingItselfOutlivesItsStepAndTheNextStillSteps)
{
    Node* node = runningNode();
    bool destroyed = false;
    // Made without autorelease, so no pool keeps it alive and the flag shows exactly when the
    // manager lets go.
    auto* self = new StepAction(&log, "self", 1000);
    self->destroyed = &destroyed;
    self->onStep = [&] {
        node->stopAction(self);
        // Still alive here: the manager holds it until its step returns.
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(self->steps, 1);
    };
    node->runAction(self);
    // Gives up the creating reference and leaves the manager as the sole owner.
    self->release();
    node->runAction(StepAction::create(&log, "next"));

    EXPECT_EQ(frame(), (std::vector<std::string>{"self", "next"}));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
}

// An exact RepeatForever is stepped without virtual calls: removals from inside its step must be
// handled as for any other action, and it never finishes.
TEST_F(ActionManagerTest, ARepeatForeverIsSteppedWithTheSameCareAsAnyAction)
{
    struct Case {
        const char* name;
        std::function<void(Node*, Action*)> inStep;
        std::vector<std::string> stepped;
        ssize_t left;
    };
    // Only StepAction writes to the log, so the RepeatForever never appears in the expected names.
    // The last number counts the actions of node alone: the RepeatForever and next make 2, next by
    // itself makes 1.
    const Case cases[] = {
        {"runs on", [](Node*, Action*) {}, {"next", "other"}, 2},
        {"removes itself", [](Node* node, Action* self) { node->stopAction(self); }, {"next", "other"}, 1},
        {"stops all of its node", [](Node* node, Action*) { node->stopAllActions(); }, {"other"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        Node* other = runningNode();
        RepeatForever* forever = nullptr;
        // Captures forever by reference because it is still null here; the callback reads it
        // during the first frame, after the next line has set it.
        auto* call = CallFunc::create([&] { c.inStep(node, forever); });
        // The delay of 1 s is far longer than the four frames of 0.016 s, so the call fires once
        // and the sequence does not start over during the test.
        forever = RepeatForever::create(Sequence::createWithTwoActions(call, DelayTime::create(1)));
        node->runAction(forever);
        node->runAction(StepAction::create(&log, "next"));
        other->runAction(StepAction::create(&log, "other"));
        // Only the manager holds the actions now, so a release too early is a use after free.
        PoolManager::getInstance()->getCurrentPool()->clear();

        EXPECT_EQ(frame(), c.stepped);
        EXPECT_EQ(node->getNumberOfRunningActions(), c.left);
        for (int i = 0; i < 3; ++i)
            frame();
        EXPECT_EQ(node->getNumberOfRunningActions(), c.left) << "a RepeatForever is never done";
        // The cases share one manager, so actions left over here would show up in the log of the
        // next case.
        node->stopAllActions();
        other->stopAllActions();
    }
}

TEST_F(ActionManagerTest, StopAllActionsDuringAStepSkipsNoOtherNode)
{
    Node* a = runningNode();
    Node* b = runningNode();
    auto* first = StepAction::create(&log, "a1");
    first->onStep = [a] { a->stopAllActions(); };
    a->runAction(first);
    a->runAction(StepAction::create(&log, "a2"));
    b->runAction(StepAction::create(&log, "b"));

    // a2 is removed before its turn comes, and the loss of all of a's actions must not make the
    // walk pass over b.
    EXPECT_EQ(frame(), (std::vector<std::string>{"a1", "b"}));
    EXPECT_EQ(a->getNumberOfRunningActions(), 0);
    EXPECT_EQ(frame(), std::vector<std::string>{"b"});
}

TEST_F(ActionManagerTest, ActionsAddedDuringAStepRunInTheSameFrame)
{
    Node* a = runningNode();
    Node* b = runningNode();
    auto* spawner = StepAction::create(&log, "spawner", 1);
    // b has no action until this step, so its first one makes a new entry behind that of a, where
    // the same update still reaches it. The spawner itself finishes in this frame, which must not
    // disturb the two it added.
    spawner->onStep = [&] {
        a->runAction(StepAction::create(&log, "same node", 1));
        b->runAction(StepAction::create(&log, "new node", 1));
    };
    a->runAction(spawner);
    EXPECT_EQ(frame(), (std::vector<std::string>{"spawner", "same node", "new node"}));
}

TEST_F(ActionManagerTest, PausedEntriesWaitUntilTheirNodeRuns)
{
    Node* node = Node::create();
    auto* action = StepAction::create(&log, "waiting");
    // The node has no parent yet, so its entry is created paused: runAction starts the action, but
    // updates pass it by.
    node->runAction(action);
    EXPECT_EQ(action->getTarget(), node) << "started at once, even while paused";
    EXPECT_TRUE(frame().empty());

    scene->addChild(node);
    EXPECT_EQ(frame(), std::vector<std::string>{"waiting"});

    node->removeFromParentAndCleanup(false);
    EXPECT_TRUE(frame().empty());
    Node* otherParent = runningNode();
    otherParent->addChild(node);
    EXPECT_EQ(frame(), std::vector<std::string>{"waiting"}) << "kept without cleanup and resumed on entering";

    node->removeFromParent();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "cleanup drops the actions";
}

TEST_F(ActionManagerTest, ExistingEntryKeepsItsPausedState)
{
    Node* node = runningNode();
    manager->addAction(StepAction::create(&log, "first"), node, false);
    manager->pauseTarget(node);
    // The false given here does not wake the node. The paused argument counts only when the node's
    // entry is created, and afterwards only pauseTarget and resumeTarget change the state in this
    // test.
    manager->addAction(StepAction::create(&log, "second"), node, false);
    EXPECT_TRUE(frame().empty());
    manager->resumeTarget(node);
    EXPECT_EQ(frame(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ActionManagerTest, TagsFindAndRemoveTheRightActions)
{
    Node* node = runningNode();
    Node* other = runningNode();
    auto tagged = [&](const char* name) {
        auto* action = StepAction::create(&log, name);
        action->setTag(7);
        node->runAction(action);
        return action;
    };

    tagged("t1");
    tagged("t2");
    node->stopActionByTag(7);
    EXPECT_EQ(frame(), std::vector<std::string>{"t2"}) << "only the first is removed";
    node->stopAllActions();

    tagged("t1");
    node->runAction(StepAction::create(&log, "untagged"));
    tagged("t2");
    node->stopAllActionsByTag(7);
    EXPECT_EQ(frame(), std::vector<std::string>{"untagged"});
    node->stopAllActions();

    // Removing the last actions deletes the node's entry in the middle of the scan.
    tagged("t1");
    tagged("t2");
    node->stopAllActionsByTag(7);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(frame().empty());

    // An action filed under a node but started last on another: found by tag, not removed by tag.
    auto* moved = tagged("moved");
    // Removal by tag also compares the action's original target with the node, while the lookup
    // compares the tag alone, so both removals below leave the count at 1.
    moved->setOriginalTarget(other);
    EXPECT_EQ(node->getActionByTag(7), moved);
    node->stopActionByTag(7);
    node->stopAllActionsByTag(7);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    EXPECT_EQ(node->getActionByTag(99), nullptr);
}

TEST_F(ActionManagerTest, PauseAllReturnsOnlyWhatItPaused)
{
    Node* running = runningNode();
    Node* paused = runningNode();
    running->runAction(StepAction::create(&log, "running"));
    paused->runAction(StepAction::create(&log, "paused"));
    manager->pauseTarget(paused);

    // The node paused by hand must be missing from the result. Otherwise passing the list to
    // resumeTargets would also wake a node that was paused for another reason.
    Vector<Node*> resumed = manager->pauseAllRunningActions();
    ASSERT_EQ(resumed.size(), 1);
    EXPECT_EQ(resumed.at(0), running);
    EXPECT_TRUE(frame().empty());

    manager->resumeTargets(resumed);
    EXPECT_EQ(frame(), std::vector<std::string>{"running"});
}

TEST_F(ActionManagerTest, QueriesAndRemovalsOfUnknownThingsDoNothing)
{
    // This node never gets an action, so the manager has no entry for it in any of the calls
    // below.
    Node* node = runningNode();
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(manager->getActionByTag(1, node), nullptr);
    manager->removeAction(nullptr);
    manager->removeAllActionsFromTarget(nullptr);
    manager->removeActionByTag(1, node);
    manager->removeAllActionsByTag(1, node);
    manager->pauseTarget(node);
    manager->resumeTarget(node);

    // Lives on the stack and was never started, so there is no target to look under and the
    // manager must leave it alone.
    PlainAction neverRun;
    manager->removeAction(&neverRun);
}

// An action kept by its caller outlives its node, whether started by hand or run and dropped by
// the manager: afterwards it names no target and its calls change nothing.
TEST_F(ActionManagerTest, KeptActionsForgetTheirFreedTarget)
{
    struct Case {
        const char* name;
        std::function<Action*()> make;
    };
    // Four of the five wrap other actions, so the calls made after the node is freed also pass
    // through to inner actions.
    const Case cases[] = {
        {"MoveBy", [] { return MoveBy::create(1, Vec2(5, 5)); }},
        {"Sequence", [] { return Sequence::createWithTwoActions(FadeTo::create(1, 10), ScaleBy::create(1, 2)); }},
        {"Speed", [] { return Speed::create(MoveBy::create(1, Vec2(1, 1)), 2); }},
        {"RepeatForever", [] { return RepeatForever::create(ScaleBy::create(0.5f, 2)); }},
        {"EaseIn", [] { return EaseIn::create(MoveBy::create(1, Vec2(1, 1)), 2); }},
    };
    for (bool byManager : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byManager ? " run by the manager" : " started by hand"));
            Node* node = Node::create();
            scene->addChild(node);
            // The test takes its own reference to the node and to the action, so it decides when
            // each of them is freed.
            node->retain();
            Action* action = c.make();
            action->retain();
            // Drops the creating references now. Without this the pool would still hold the node,
            // and the release below would not free it.
            PoolManager::getInstance()->getCurrentPool()->clear();
            if (byManager)
                node->runAction(action);
            else
                action->startWithTarget(node);
            action->step(0.1f);

            node->removeFromParent();
            node->release(); // the last reference: the node is freed here

            EXPECT_EQ(action->getTarget(), nullptr);
            EXPECT_EQ(action->getOriginalTarget(), nullptr);
            // These calls have no expectations of their own: they must run through without
            // reaching for the freed node. The manager update covers the case where it once held
            // the action.
            action->step(0.1f);
            action->update(0.5f);
            action->isDone();
            action->stop();
            manager->update(0.1f);
            action->release();
        }
    }
}

// A manager that a script made and holds alone: an action it steps lets it go, and the manager
// still finishes the frame (the other actions of the target included) before it is freed.
TEST_F(ActionManagerTest, AManagerReleasedByAnActionItStepsFinishesItsUpdate)
{
    // Holds a single reference and is in no pool, so the release in the callback gives up the only
    // one the test has.
    auto* own = new ActionManager();
    Node* node = Node::create();
    int calls = 0;
    own->addAction(Sequence::createWithTwoActions(CallFunc::create([&] {
                       ++calls;
                       own->release();
                   }),
                       MoveBy::create(1, Vec2(5, 0))),
        node, false);
    // A second action on the same node and another on a second node leave work to do after the
    // callback has released the manager. Paused is false, so the nodes need not be in the scene.
    own->addAction(MoveBy::create(1, Vec2(0, 5)), node, false);
    own->addAction(MoveBy::create(1, Vec2(0, 5)), Node::create(), false);
    // Whatever the manager does not hold is freed here, so nothing outside it hides a release that
    // comes too early.
    PoolManager::getInstance()->getCurrentPool()->clear();
    own->update(0.1f);
    // The manager must not be touched after update, so the check uses a local counter.
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace mica
