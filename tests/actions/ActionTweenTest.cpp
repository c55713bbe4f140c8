/*
 * Checks that a tween action reports interpolated values under its key to a target that implements
 * the delegate interface, and that other nodes get nothing. TweenedNode stores each report, and
 * runToEnd attaches an action and runs three manager updates, which gives progress 0, 0.5 and 1
 * for the one-second actions used here. The tests then compare the stored list, clearing it before
 * each new run.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "actions/ActionManager.h"
#include "actions/ActionTween.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

/// A node that records every tweened value with its key.
class TweenedNode : public Node, public ActionTweenDelegate {
public:
    static TweenedNode* create()
    {
        auto* ret = new TweenedNode();
        ret->init();
        ret->autorelease();
        return ret;
    }
    void updateTweenAction(float value, const std::string& key) override { received.emplace_back(value, key); }

    std::vector<std::pair<float, std::string>> received;
};

using Reports = std::vector<std::pair<float, std::string>>;

class ActionTweenTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        target = TweenedNode::create();
        // The scene keeps the node alive after its pool reference is gone and, being active, lets
        // its actions run.
        scene->addChild(target);
    }
    // Frames of 0.5 s after the first, which counts as progress 0.
    void runToEnd(Node* node, Action* action)
    {
        node->runAction(action);
        for (int i = 0; i < 3; ++i)
            director->getActionManager()->update(0.5f);
    }

    TweenedNode* target{nullptr};
};

TEST_F(ActionTweenTest, ReportsTheValueUnderItsKeyAndReverseRunsBack)
{
    struct Case {
        const char* name;
        ActionInterval* (*make)();
        Reports expected;
    };
    // Each value is from + (to - from) * progress, so -4 to 4 gives 0 halfway. Reversing swaps the
    // two ends and keeps the key and the duration.
    const Case cases[] = {
        {"forward", [] { return static_cast<ActionInterval*>(ActionTween::create(1, "zoom", 0, 100)); },
         {{0, "zoom"}, {50, "zoom"}, {100, "zoom"}}},
        {"reverse", [] { return static_cast<ActionInterval*>(ActionTween::create(1, "zoom", 0, 100)->reverse()); },
         {{100, "zoom"}, {50, "zoom"}, {0, "zoom"}}},
        {"clone", [] { return static_cast<ActionInterval*>(ActionTween::create(1, "x", -4, 4)->clone()); },
         {{-4, "x"}, {0, "x"}, {4, "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target->received.clear();
        ActionInterval* tween = c.make();
        EXPECT_EQ(tween->getDuration(), 1);
        runToEnd(target, tween);
        EXPECT_EQ(target->received, c.expected);
        EXPECT_EQ(target->getNumberOfRunningActions(), 0);
    }
}

TEST_F(ActionTweenTest, RunningAgainStartsFromItsOwnFromValue)
{
    auto* tween = ActionTween::create(1, "k", 10, 20);
    // The manager lets go of an action once it finishes, so this reference keeps the tween for its
    // second run.
    tween->retain();
    runToEnd(target, tween);
    target->received.clear();
    runToEnd(target, tween);
    EXPECT_EQ(target->received, (Reports{{10, "k"}, {15, "k"}, {20, "k"}}));
    tween->release();
}

TEST_F(ActionTweenTest, TargetWithoutTheInterfaceReceivesNothing)
{
    Node* plain = Node::create();
    scene->addChild(plain);
    runToEnd(plain, ActionTween::create(1, "zoom", 0, 1));
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0) << "it still runs its course";
}

} // namespace
} // namespace mica
