/*
 * Checks how a Timeline moves its play head over key frames with stepToFrame and gotoFrame, and
 * what each does to the bound node and to events. Position tests bind a node and read its x back;
 * event tests put the timeline into an ActionTimeline whose callback appends to a list of strings.
 * The rest covers copying and lifetime: objects from create() are held by the current pool, so a
 * test that clears the pool first retains the timeline, which then is the sole owner of its
 * frames, while the node is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace studio::timeline {
namespace {

using mica::Node;
using mica::Vec2;

class TimelineTest : public mica::test::RunningSceneFixture {
protected:
    /// Position frames whose x is the value, tweened, at the given indices.
    static Timeline* positions(const std::vector<std::pair<unsigned int, float>>& keys)
    {
        Timeline* timeline = Timeline::create();
        for (const auto& [index, x] : keys) {
            PositionFrame* frame = PositionFrame::create();
            frame->setFrameIndex(index);
            frame->setPosition(Vec2(x, 0));
            timeline->addFrame(frame);
        }
        return timeline;
    }

    /// Event frames named by their index, in an action timeline that records what fires.
    Timeline* events(const std::vector<unsigned int>& indices)
    {
        Timeline* timeline = Timeline::create();
        for (unsigned int index : indices) {
            EventFrame* frame = EventFrame::create();
            frame->setFrameIndex(index);
            frame->setEvent(std::to_string(index));
            timeline->addFrame(frame);
        }
        // Each call replaces the action and its timeline but leaves the fired list as it was, so a
        // test that calls this twice clears the list in between.
        action = ActionTimeline::create();
        action->addTimeline(timeline);
        action->setFrameEventCallFunc([this](Frame* frame) {
            fired.push_back(static_cast<EventFrame*>(frame)->getEvent());
        });
        return timeline;
    }

    ActionTimeline* action{nullptr};
    std::vector<std::string> fired;
};

TEST_F(TimelineTest, SteppingInterpolatesAndHoldsTheLastValue)
{
    Node* node = Node::create();
    Timeline* timeline = positions({{0, 0}, {10, 100}});
    timeline->setNode(node);
    // Runs two frames past the last key: frame 3 expects 30, frames 10 to 12 expect 100.
    for (int f = 0; f <= 12; ++f) {
        timeline->stepToFrame(f);
        EXPECT_FLOAT_EQ(node->getPositionX(), f <= 10 ? 10.0f * f : 100.0f) << "frame " << f;
    }
}

TEST_F(TimelineTest, SingleKeyFrameShowsItsValueEverywhere)
{
    for (int f : {0, 3, 5, 9}) {
        // A fresh node and timeline for each frame, so that no value is carried over from the
        // previous jump.
        Node* node = Node::create();
        Timeline* timeline = positions({{5, 42}});
        timeline->setNode(node);
        timeline->gotoFrame(f);
        EXPECT_FLOAT_EQ(node->getPositionX(), 42.0f) << "frame " << f;
    }
}

TEST_F(TimelineTest, JumpBeforeTheFirstKeyFrameShowsIt)
{
    Node* node = Node::create();
    Timeline* timeline = positions({{10, 7}, {20, 50}});
    timeline->setNode(node);
    // Puts x at 28.5, halfway from 7 to 50, so the jump to frame 2 has to write 7 again.
    timeline->gotoFrame(15);
    timeline->gotoFrame(2);
    EXPECT_FLOAT_EQ(node->getPositionX(), 7.0f);
}

TEST_F(TimelineTest, StepFiresEveryPassedEventButJumpOnlyTheCurrent)
{
    events({3, 6, 9})->stepToFrame(10);
    EXPECT_EQ(fired, (std::vector<std::string>{"3", "6", "9"}));

    fired.clear();
    events({3, 6, 9})->gotoFrame(10);
    EXPECT_EQ(fired, (std::vector<std::string>{"9"}));
}

TEST_F(TimelineTest, AfterTheEndBothMovesBackEnterOnlyTheFirstInterval)
{
    struct Case {
        const char* name;
        bool step;
    };
    for (const Case& c : {Case{"gotoFrame", false}, Case{"stepToFrame", true}}) {
        SCOPED_TRACE(c.name);
        fired.clear();
        Timeline* timeline = events({3, 6, 9});
        // Running past the end fires all three; they are cleared so that only the move back
        // counts. Frame 4 lies between 3 and 6, hence "3" alone.
        timeline->stepToFrame(12);
        fired.clear();
        if (c.step)
            timeline->stepToFrame(4);
        else
            timeline->gotoFrame(4);
        EXPECT_EQ(fired, (std::vector<std::string>{"3"}));
    }
}

TEST_F(TimelineTest, EventBeforeThePlayHeadDoesNotFire)
{
    Timeline* timeline = events({5});
    // A lone key frame shows its value even ahead of its index, but its event must wait until the
    // play head gets there.
    timeline->gotoFrame(2);
    EXPECT_TRUE(fired.empty());
    timeline->stepToFrame(5);
    EXPECT_EQ(fired, (std::vector<std::string>{"5"}));
}

TEST_F(TimelineTest, JumpInsideTheCurrentIntervalOnlyReapplies)
{
    Timeline* timeline = events({3, 6, 9});
    // Enters the interval from 3 up to 6 and fires "3". Frames 5 and 3 belong to the same
    // interval, its start included, so neither jump enters anything.
    timeline->gotoFrame(4);
    fired.clear();
    timeline->gotoFrame(5);
    timeline->gotoFrame(3);
    EXPECT_EQ(fired, std::vector<std::string>{});
}

TEST_F(TimelineTest, FramesOutOfOrderNeverHangEitherWalk)
{
    Node* node = Node::create();
    // The keys are added in the order written. The third list also repeats index 7, which gives an
    // interval of no length.
    const std::vector<std::vector<std::pair<unsigned int, float>>> lists = {
        {{10, 1}, {0, 2}, {20, 3}},
        {{30, 1}, {5, 2}, {40, 3}, {1, 4}},
        {{7, 1}, {7, 2}, {3, 3}},
    };
    for (const auto& keys : lists) {
        Timeline* timeline = positions(keys);
        timeline->setNode(node);
        // Forward, past the end, back and below zero. No pose is checked: the test passes by
        // coming back from each call.
        for (int f : {0, 2, 6, 15, 25, 35, 50, 4, -3})
            timeline->stepToFrame(f);
        for (int f : {0, 2, 6, 15, 25, 35, 50, 4, -3})
            timeline->gotoFrame(f);
    }
    SUCCEED();
}

TEST_F(TimelineTest, RemovingTheCurrentKeyFrameLeavesNoDanglingPlayHead)
{
    Node* node = Node::create();
    Timeline* timeline = positions({{0, 0}, {10, 100}});
    timeline->setNode(node);
    timeline->retain();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    // Makes the key at 0 the current one; removing it then destroys it, so the next moves must
    // find their place from the key at 10 alone.
    timeline->gotoFrame(2);
    Frame* current = timeline->getFrames().at(0);
    timeline->removeFrame(current); // its last reference
    timeline->gotoFrame(3);
    timeline->stepToFrame(4);
    timeline->release();
}

TEST_F(TimelineTest, CloneAndFrameBookkeeping)
{
    Node* node = Node::create();
    Timeline* timeline = positions({{0, 0}, {10, 100}});
    timeline->setActionTag(77);
    timeline->setNode(node);
    EXPECT_EQ(timeline->getNode(), node);

    Timeline* copy = timeline->clone();
    EXPECT_EQ(copy->getActionTag(), 77);
    EXPECT_EQ(copy->getNode(), nullptr);
    ASSERT_EQ(copy->getFrames().size(), 2);
    for (long i = 0; i < 2; ++i) {
        EXPECT_NE(copy->getFrames().at(i), timeline->getFrames().at(i));
        EXPECT_EQ(copy->getFrames().at(i)->getFrameIndex(), timeline->getFrames().at(i)->getFrameIndex());
        EXPECT_EQ(copy->getFrames().at(i)->getTimeline(), copy);
        EXPECT_EQ(copy->getFrames().at(i)->getNode(), nullptr);
    }

    // It points at the timeline but is not in its list: removal clears the pointer and leaves the
    // two real frames.
    PositionFrame* stranger = PositionFrame::create();
    stranger->setTimeline(timeline);
    timeline->removeFrame(stranger);
    EXPECT_EQ(stranger->getTimeline(), nullptr);
    EXPECT_EQ(timeline->getFrames().size(), 2);
}

TEST_F(TimelineTest, DestroyedNodeIsNeverTouched)
{
    Timeline* timeline = positions({{0, 0}, {10, 100}});
    timeline->retain();
    timeline->setNode(Node::create());
    timeline->stepToFrame(3);
    mica::PoolManager::getInstance()->getCurrentPool()->clear(); // the node goes, the timeline stays

    EXPECT_EQ(timeline->getNode(), nullptr);
    // Frames hold a node pointer of their own, which has to be cleared along with the timeline's.
    EXPECT_EQ(timeline->getFrames().at(0)->getNode(), nullptr);
    timeline->stepToFrame(5);
    timeline->gotoFrame(10);
    timeline->gotoFrame(1);
    timeline->release();
}

} // namespace
} // namespace studio::timeline
