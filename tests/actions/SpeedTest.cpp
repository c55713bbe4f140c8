/*
 * Checks how Speed scales the time it passes to an inner action, and how it owns that action. The
 * fixture puts a node in the running scene; tests run a Speed on it and step the action manager by
 * hand, so no clock is involved. A RecordingInterval inside shows which progress arrived. The
 * ownership tests at the end run nothing and read reference counts, which depend on create()
 * leaving one reference with the autorelease pool.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RecordingInterval.h"
#include "actions/ActionManager.h"
#include "actions/Repeat.h"
#include "actions/Speed.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using test::RecordingInterval;

class SpeedTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        node = Node::create();
        scene->addChild(node);
    }
    // A quarter second is exact in binary, as are the factors used here, so progress can be
    // compared with EXPECT_EQ.
    void frame() { director->getActionManager()->update(0.25f); }

    Node* node{nullptr};
};

TEST_F(SpeedTest, FactorScalesFrameTimeAfterTheFirstFrame)
{
    struct Case {
        const char* name;
        float speed;
        // Double speed on a 1 s action: the first frame gives progress 0, the next two add 0.5
        // each, so it is done after 3. Half speed adds 0.125 a frame and needs 8 after the first.
        int framesUntilDone; // 0: never
    };
    // Frames are 0.25 s; the first frame's delta is never counted.
    const Case cases[] = {
        {"double speed ends 0.5 s after the first frame", 2, 3},
        {"normal speed ends 1 s after the first frame", 1, 5},
        {"half speed ends 2 s after the first frame", 0.5f, 9},
        {"factor 0 never ends", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* inner = RecordingInterval::create(1);
        auto* speed = Speed::create(inner, c.speed);
        node->runAction(speed);
        EXPECT_EQ(inner->starts, 1);

        int frames = 0;
        // Factor 0 keeps the action running, so the cap is what ends the loop for that case.
        while (node->getNumberOfRunningActions() > 0 && frames < 50) {
            frame();
            ++frames;
        }
        if (c.framesUntilDone == 0) {
            EXPECT_EQ(frames, 50);
            EXPECT_EQ(inner->updates.back(), 0);
            EXPECT_EQ(inner->stops, 0);
            node->stopAllActions();
        } else {
            EXPECT_EQ(frames, c.framesUntilDone);
            EXPECT_EQ(inner->updates.front(), 0);
            EXPECT_EQ(inner->updates.back(), 1);
            EXPECT_EQ(inner->stops, 1) << "stopping the Speed stops its inner action";
            EXPECT_EQ(inner->getTarget(), nullptr);
            EXPECT_EQ(inner->getOriginalTarget(), node);
        }
    }
}

TEST_F(SpeedTest, ChangingTheFactorWhileRunningAppliesFromTheNextFrame)
{
    auto* inner = RecordingInterval::create(1);
    auto* speed = Speed::create(inner, 1);
    node->runAction(speed);
    frame();
    frame();
    // Two frames have brought the inner action to 0.25; the third adds 0.25 × 3 = 0.75 and lands
    // exactly on 1.
    speed->setSpeed(3);
    frame();
    EXPECT_EQ(inner->updates, (std::vector<float>{0, 0.25f, 1}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(SpeedTest, WithoutInnerActionItDoesNothingAndIsDroppedAfterOneFrame)
{
    auto* speed = Speed::create(nullptr, 2);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->getInnerAction(), nullptr);
    EXPECT_NE(speed->clone(), nullptr);
    EXPECT_EQ(speed->reverse(), nullptr);

    node->runAction(speed);
    frame();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

TEST_F(SpeedTest, CloneAndReverseWrapNewInnerActionsWithTheSameFactor)
{
    auto* inner = RecordingInterval::create(1);
    auto* speed = Speed::create(inner, 2);
    node->runAction(speed);
    frame();
    frame();

    Speed* copy = speed->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSpeed(), 2);
    ASSERT_NE(copy->getInnerAction(), nullptr);
    EXPECT_NE(copy->getInnerAction(), inner);
    EXPECT_EQ(copy->getInnerAction()->getDuration(), 1);
    EXPECT_EQ(copy->getInnerAction()->getElapsed(), 0) << "a clone is unstarted";
    EXPECT_EQ(copy->getTarget(), nullptr);
    EXPECT_EQ(inner->getElapsed(), 0.5f) << "cloning leaves the running action alone";

    Speed* reversed = speed->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->getSpeed(), 2);
    EXPECT_TRUE(static_cast<RecordingInterval*>(reversed->getInnerAction())->reversed);

    EXPECT_EQ(Speed::create(RecordingInterval::create(1, false), 2)->reverse(), nullptr)
        << "no reverse when the inner action has none";
}

TEST_F(SpeedTest, SetInnerActionSwapsOwnership)
{
    auto* first = RecordingInterval::create(1);
    auto* second = RecordingInterval::create(1);
    auto* speed = Speed::create(first, 1);
    // One reference belongs to the autorelease pool, the other to the Speed.
    EXPECT_EQ(first->getReferenceCount(), 2u);

    speed->setInnerAction(first);
    EXPECT_EQ(first->getReferenceCount(), 2u) << "setting the current action changes nothing";

    speed->setInnerAction(second);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(second->getReferenceCount(), 2u);
    EXPECT_EQ(speed->getInnerAction(), second);

    speed->setInnerAction(nullptr);
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_TRUE(speed->isDone());
}

// The setter must retain the new action before it releases the old one. Here the old Repeat holds
// the last reference to inner, so releasing it first would destroy the action about to be stored.
TEST_F(SpeedTest, AnInnerActionOwnedOnlyByTheOldOneSurvivesTheSwap)
{
    auto* inner = RecordingInterval::create(1);
    auto* outer = Repeat::create(inner, 2);
    outer->retain();
    auto* speed = Speed::create(outer, 1);
    speed->retain();
    outer->release();
    // Clearing drops the pool's references: the Repeat lives on through the Speed, the Speed
    // through the retain above, and inner through the Repeat.
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(inner->getReferenceCount(), 1u) << "held by the old inner action alone";

    speed->setInnerAction(inner);
    EXPECT_EQ(speed->getInnerAction(), inner);
    EXPECT_EQ(inner->getReferenceCount(), 1u);
    speed->release();
}

} // namespace
} // namespace mica
