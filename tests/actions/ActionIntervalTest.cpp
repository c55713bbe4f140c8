/*
 * Drives a timed action by hand, with no manager and no scene, and checks the progress values it
 * passes to update. Each test creates an action, calls startWithTarget, then steps it with chosen
 * deltas and reads the recorded updates, the elapsed time and isDone. The order matters: the first
 * step after a start only reports progress 0 and its delta is dropped, so real time counts from
 * the second step on.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "RecordingInterval.h"
#include "actions/ActionInterval.h"
#include "core/frame/Director.h"
#include "scene/Node.h"
#include "support/RefLeakCheck.h"

namespace mica {
namespace {

using test::RecordingInterval;

class ActionIntervalTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        // A node brings up the director's lasting objects; they are not this test's leak.
        Director::getInstance();
        RefLeakCheck::SetUp();
    }
};

TEST_F(ActionIntervalTest, ZeroDurationBecomesEpsilonAndFinishesOnTheSecondStep)
{
    auto* action = RecordingInterval::create(0);
    // Zero is stored as FLT_EPSILON, so the action is not yet done at elapsed 0. The second delta
    // of 0.016 is far larger and takes progress straight to 1.
    EXPECT_EQ(action->getDuration(), FLT_EPSILON);

    action->startWithTarget(nullptr);
    action->step(0.016f);
    EXPECT_FALSE(action->isDone()) << "the first step only reaches progress 0";
    action->step(0.016f);
    EXPECT_TRUE(action->isDone());
    EXPECT_EQ(action->updates, (std::vector<float>{0, 1}));
}

TEST_F(ActionIntervalTest, StepTurnsDeltasIntoClampedProgress)
{
    struct Case {
        const char* name;
        std::vector<float> deltas;
        std::vector<float> progress;
        float elapsed;
        bool done;
    };
    // Progress is elapsed time over the duration of 2, limited to 0..1, while elapsed itself is
    // not limited. In the second case 0.1 is dropped, then 0.5 / 2 = 0.25 and 0.75 / 2 = 0.375.
    const Case cases[] = {
        {"first delta is discarded", {5}, {0}, 0, false},
        {"deltas accumulate", {0.1f, 0.5f, 0.25f}, {0, 0.25f, 0.375f}, 0.75f, false},
        {"exactly the duration is done", {0, 1, 1}, {0, 0.5f, 1}, 2, true},
        {"overshoot is clamped to 1", {0, 3}, {0, 1}, 3, true},
        {"negative time is clamped to 0", {0, -1}, {0, 0}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* action = RecordingInterval::create(2);
        action->startWithTarget(nullptr);
        for (float dt : c.deltas)
            action->step(dt);
        EXPECT_EQ(action->updates, c.progress);
        EXPECT_EQ(action->getElapsed(), c.elapsed);
        EXPECT_EQ(action->isDone(), c.done);
    }
}

TEST_F(ActionIntervalTest, StartResetsProgressSoAFinishedActionRunsAgain)
{
    auto* action = RecordingInterval::create(1);
    // A real node: the action holds a weak handle to it.
    Node* node = Node::create();
    action->startWithTarget(node);
    action->step(0);
    action->step(1.5f);
    ASSERT_TRUE(action->isDone());
    action->stop();

    // Clears only the recorder; the elapsed 1.5 from the first run has to be reset by
    // startWithTarget.
    action->updates.clear();
    action->startWithTarget(node);
    EXPECT_EQ(action->getElapsed(), 0);
    EXPECT_FALSE(action->isDone());
    action->step(0.7f);
    EXPECT_EQ(action->updates, std::vector<float>{0}) << "first tick again after a restart";
    EXPECT_EQ(action->getTarget(), node);
    EXPECT_EQ(action->getOriginalTarget(), node);
}

TEST_F(ActionIntervalTest, BaseKeepsNoAmplitude)
{
    auto* action = RecordingInterval::create(1);
    action->setAmplitudeRate(3);
    EXPECT_EQ(action->getAmplitudeRate(), 0);
}

} // namespace
} // namespace mica
