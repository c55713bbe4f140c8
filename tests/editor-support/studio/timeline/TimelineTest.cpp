#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/PositionKeys.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace studio::timeline {
namespace {

using mica::Node;
using mica::Vec2;
using test::positionKeys;

class TimelineTest : public mica::test::RunningSceneFixture {
protected:
    /// Event frames named by their index, bound to a node, in an action timeline that records
    /// what fires.
    Timeline* events(const std::vector<unsigned int>& indices)
    {
        Timeline* timeline = unboundEvents(indices);
        timeline->setNode(Node::create());
        return timeline;
    }

    Timeline* unboundEvents(const std::vector<unsigned int>& indices)
    {
        Timeline* timeline = Timeline::create();
        for (unsigned int index : indices) {
            EventFrame* frame = EventFrame::create();
            frame->setFrameIndex(index);
            frame->setEvent(std::to_string(index));
            timeline->addFrame(frame);
        }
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
    Timeline* timeline = positionKeys({{0, 0}, {10, 100}});
    timeline->setNode(node);
    for (int f = 0; f <= 12; ++f) {
        timeline->stepToFrame(f);
        EXPECT_FLOAT_EQ(node->getPositionX(), f <= 10 ? 10.0f * f : 100.0f) << "frame " << f;
    }
}

TEST_F(TimelineTest, SingleKeyFrameShowsItsValueEverywhere)
{
    for (int f : {0, 3, 5, 9}) {
        Node* node = Node::create();
        Timeline* timeline = positionKeys({{5, 42}});
        timeline->setNode(node);
        timeline->gotoFrame(f);
        EXPECT_FLOAT_EQ(node->getPositionX(), 42.0f) << "frame " << f;
    }
}

TEST_F(TimelineTest, JumpBeforeTheFirstKeyFrameShowsIt)
{
    Node* node = Node::create();
    Timeline* timeline = positionKeys({{10, 7}, {20, 50}});
    timeline->setNode(node);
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

// From past the end back to 4: a jump enters the key frame it lands in; a step back fires the
// keys it passes, last first, and not the one it lands behind.
TEST_F(TimelineTest, AfterTheEndAJumpBackEntersItsIntervalAndAStepBackFiresWhatItPasses)
{
    struct Case {
        const char* name;
        bool step;
        std::vector<std::string> fired;
    };
    for (const Case& c : {Case{"gotoFrame", false, {"3"}}, Case{"stepToFrame", true, {"9", "6"}}}) {
        SCOPED_TRACE(c.name);
        fired.clear();
        Timeline* timeline = events({3, 6, 9});
        timeline->stepToFrame(12);
        fired.clear();
        if (c.step)
            timeline->stepToFrame(4);
        else
            timeline->gotoFrame(4);
        EXPECT_EQ(fired, c.fired);
    }
}

// After a jump or a step back, play a frame at a time: every event fires once, at its own frame
// and in frame order, never early because the walk resumed past the play head. A jump enters the
// key frame it lands in; a step back fires the keys from where it lands up to the old play head.
TEST_F(TimelineTest, EventsFireAtTheirOwnFramesAfterJumpsAndStepsBack)
{
    struct Move {
        bool jump;
        int frame;
        int playTo;
    };
    struct Case {
        const char* name;
        std::vector<unsigned int> events;
        std::vector<Move> moves;
        std::string expected;
    };
    const Case cases[] = {
        {"jump to 0", {10, 50}, {{true, 0, 60}}, "10@10 50@50"},
        {"jump before the first again", {10, 50}, {{true, 0, 30}, {true, 5, 60}}, "10@10 10@10 50@50"},
        {"step back before the first", {10, 50}, {{true, 0, 30}, {false, 5, 60}}, "10@10 10@5 10@10 50@50"},
        {"step back into an earlier interval", {3, 6, 9}, {{true, 0, 8}, {false, 4, 12}}, "3@3 6@6 6@4 6@6 9@9"},
        {"step back from past the end", {3, 6, 9}, {{true, 0, 12}, {false, 7, 12}}, "3@3 6@6 9@9 9@7 9@9"},
        {"step back onto a key", {3, 6, 9}, {{true, 0, 8}, {false, 3, 7}}, "3@3 6@6 6@3 3@3 6@6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline* timeline = events(c.events);
        int at = 0;
        std::string log;
        action->setFrameEventCallFunc([&](Frame* frame) {
            log += (log.empty() ? "" : " ") + static_cast<EventFrame*>(frame)->getEvent() + "@" + std::to_string(at);
        });
        for (const Move& move : c.moves) {
            at = move.frame;
            if (move.jump)
                timeline->gotoFrame(at);
            else
                timeline->stepToFrame(at);
            while (at < move.playTo)
                timeline->stepToFrame(++at);
        }
        EXPECT_EQ(log, c.expected);
    }
}

// Played a frame at a time down and up again, each key fires on the frame that reaches it, from
// either side, and never when the play head only enters its interval from above.
TEST_F(TimelineTest, StepsBothWaysFireEachKeyWhereThePlayHeadReachesIt)
{
    Timeline* timeline = events({10, 30});
    int at = 0;
    std::string log;
    action->setFrameEventCallFunc([&](Frame* frame) {
        log += (log.empty() ? "" : " ") + static_cast<EventFrame*>(frame)->getEvent() + "@" + std::to_string(at);
    });
    timeline->gotoFrame(0);
    while (at < 30)
        timeline->stepToFrame(++at);
    while (at > 0)
        timeline->stepToFrame(--at);
    while (at < 30)
        timeline->stepToFrame(++at);
    EXPECT_EQ(log, "10@10 30@30 10@10 10@10 30@30");
}

TEST_F(TimelineTest, EventBeforeThePlayHeadDoesNotFire)
{
    Timeline* timeline = events({5});
    timeline->gotoFrame(2);
    EXPECT_TRUE(fired.empty());
    timeline->stepToFrame(5);
    EXPECT_EQ(fired, (std::vector<std::string>{"5"}));
}

// An event frame belongs to its node: with none bound, or once the node is gone, entering or
// passing the frame reports nothing.
TEST_F(TimelineTest, EventsWithoutTheirNodeDoNotFire)
{
    struct Case {
        const char* name;
        void (*bind)(Timeline* timeline);
    };
    const Case cases[] = {
        {"never bound", [](Timeline*) {}},
        {"node gone",
         [](Timeline* timeline) {
             mica::AutoreleasePool pool;
             timeline->setNode(Node::create());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fired.clear();
        Timeline* timeline = unboundEvents({0, 3});
        c.bind(timeline);
        timeline->gotoFrame(0);
        timeline->stepToFrame(5);
        EXPECT_EQ(fired, std::vector<std::string>{});
        // The same frames fire again once a node is there.
        timeline->setNode(Node::create());
        timeline->gotoFrame(0);
        timeline->stepToFrame(5);
        EXPECT_EQ(fired, (std::vector<std::string>{"0", "3"}));
    }
}

// A handler that changes the key list while a step passes its key: the step goes on while the
// passed key is still listed, wherever the change moved it, and stops once it is gone.
TEST_F(TimelineTest, AStepGoesOnWhileThePassedKeyIsListed)
{
    struct Case {
        const char* name;
        void (*change)(Timeline* timeline);
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"nothing", [](Timeline*) {}, {"3", "6", "9"}},
        {"removes the key before it", [](Timeline* t) { t->removeFrame(t->getFrames().at(0)); }, {"3", "6", "9"}},
        {"inserts a key before it", [](Timeline* t) { t->insertFrame(EventFrame::create(), 0); }, {"3", "6", "9"}},
        {"removes its own key", [](Timeline* t) { t->removeFrame(t->getFrames().at(1)); }, {"3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline* timeline = events({1, 3, 6, 9});
        timeline->gotoFrame(2);
        fired.clear();
        bool changed = false;
        action->setFrameEventCallFunc([&](Frame* frame) {
            const std::string event = static_cast<EventFrame*>(frame)->getEvent();
            fired.push_back(event);
            if (event == "3" && !changed) {
                changed = true;
                c.change(timeline);
            }
        });
        timeline->stepToFrame(10);
        EXPECT_EQ(fired, c.fired);
    }
}

// A key stored past the int range (a script's frame index of math.huge) lies beyond every frame
// a play can reach: the keys before it fire once each as the play head reaches them, and the
// interval before it holds the play head however far it goes.
TEST_F(TimelineTest, KeysPastTheIntRangeLieBeyondEveryFrame)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    struct Case {
        const char* name;
        std::vector<unsigned int> keys;
        int from;
        int to;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {"the last key", {0, 10, 4294967295u}, 0, 40, {"10"}},
        {"keys at the int range's edge and just past it", {0, kMax - 1, kMax, 2147483648u}, kMax - 3, kMax,
         {"2147483646", "2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline* timeline = events(c.keys);
        timeline->gotoFrame(c.from);
        fired.clear();
        for (int f = c.from; f < c.to; ++f)
            timeline->stepToFrame(f + 1);
        // A play held at the range's edge steps to its last frame again.
        timeline->stepToFrame(c.to);
        timeline->stepToFrame(c.to);
        EXPECT_EQ(fired, c.fired);
    }
}

TEST_F(TimelineTest, JumpInsideTheCurrentIntervalOnlyReapplies)
{
    Timeline* timeline = events({3, 6, 9});
    timeline->gotoFrame(4);
    fired.clear();
    timeline->gotoFrame(5);
    timeline->gotoFrame(3);
    EXPECT_EQ(fired, std::vector<std::string>{});
}

TEST_F(TimelineTest, FramesOutOfOrderNeverHangEitherWalk)
{
    Node* node = Node::create();
    const std::vector<std::vector<std::pair<unsigned int, float>>> lists = {
        {{10, 1}, {0, 2}, {20, 3}},
        {{30, 1}, {5, 2}, {40, 3}, {1, 4}},
        {{7, 1}, {7, 2}, {3, 3}},
    };
    for (const auto& keys : lists) {
        Timeline* timeline = positionKeys(keys);
        timeline->setNode(node);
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
    Timeline* timeline = positionKeys({{0, 0}, {10, 100}});
    timeline->setNode(node);
    timeline->retain();
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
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
    Timeline* timeline = positionKeys({{0, 0}, {10, 100}});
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

    PositionFrame* stranger = PositionFrame::create();
    stranger->setTimeline(timeline);
    timeline->removeFrame(stranger);
    EXPECT_EQ(stranger->getTimeline(), nullptr);
    EXPECT_EQ(timeline->getFrames().size(), 2);
}

TEST_F(TimelineTest, DestroyedNodeIsNeverTouched)
{
    Timeline* timeline = positionKeys({{0, 0}, {10, 100}});
    timeline->retain();
    timeline->setNode(Node::create());
    timeline->stepToFrame(3);
    mica::PoolManager::getInstance()->getCurrentPool()->clear(); // the node goes, the timeline stays

    EXPECT_EQ(timeline->getNode(), nullptr);
    EXPECT_EQ(timeline->getFrames().at(0)->getNode(), nullptr);
    timeline->stepToFrame(5);
    timeline->gotoFrame(10);
    timeline->gotoFrame(1);
    timeline->release();
}

} // namespace
} // namespace studio::timeline
