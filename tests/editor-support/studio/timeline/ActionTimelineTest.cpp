#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/WeakRef.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/Timeline.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace studio::timeline {
namespace {

using mica::Node;
using mica::Vec2;

constexpr float kFrame = 1.0f / 60.0f;

class ActionTimelineTest : public mica::test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        root = Node::create();
        root->retain();
    }
    void TearDown() override
    {
        if (action)
            action->release();
        root->release();
        RunningSceneFixture::TearDown();
    }

    /// A child of `parent` carrying `tag` as its action tag.
    static Node* tagged(Node* parent, int tag)
    {
        Node* node = Node::create();
        node->setUserObject(ActionTimelineData::create(tag));
        parent->addChild(node);
        return node;
    }

    /// Position x equals the frame index: key frames at 0 and `last`, tweened.
    static Timeline* ramp(int tag, unsigned int last)
    {
        Timeline* timeline = Timeline::create();
        timeline->setActionTag(tag);
        for (unsigned int index : {0u, last}) {
            PositionFrame* frame = PositionFrame::create();
            frame->setFrameIndex(index);
            frame->setPosition(Vec2(static_cast<float>(index), 0));
            timeline->addFrame(frame);
        }
        return timeline;
    }

    /// An action timeline of `duration` frames with one ramp for tag 1, started on the root.
    void start(int duration)
    {
        action = ActionTimeline::create();
        action->retain();
        action->setDuration(duration);
        action->addTimeline(ramp(1, static_cast<unsigned int>(duration)));
        action->startWithTarget(root);
    }

    /// Steps until the last-frame callback has run `times` times, at most `limit` steps.
    int stepUntilLastFrame(int times, int limit = 1000)
    {
        int steps = 0;
        while (lastFrames < times && steps < limit) {
            action->step(kFrame);
            ++steps;
        }
        return steps;
    }

    void countLastFrames()
    {
        action->setLastFrameCallFunc([this] { ++lastFrames; });
    }

    Node* root{nullptr};
    ActionTimeline* action{nullptr};
    int lastFrames{0};
};

TEST_F(ActionTimelineTest, NothingMovesUntilPlayed)
{
    Node* child = tagged(root, 1);
    child->setPosition(Vec2(-5, -5));
    start(60);
    for (int i = 0; i < 5; ++i)
        action->step(kFrame);
    EXPECT_EQ(child->getPosition(), Vec2(-5, -5));
    EXPECT_FALSE(action->isPlaying());

    action->gotoFrameAndPlay(0);
    EXPECT_EQ(child->getPosition(), Vec2(0, 0));
    action->step(kFrame);
    EXPECT_FLOAT_EQ(child->getPositionX(), 1.0f);
}

TEST_F(ActionTimelineTest, LoopingPlayRestartsAtTheStartFrame)
{
    Node* child = tagged(root, 1);
    start(60);
    countLastFrames();
    action->gotoFrameAndPlay(0);
    const int steps = stepUntilLastFrame(1);
    EXPECT_GE(steps, 60);
    EXPECT_LE(steps, 61);
    EXPECT_TRUE(action->isPlaying());
    EXPECT_EQ(action->getCurrentFrame(), 0);
    EXPECT_FLOAT_EQ(child->getPositionX(), 0.0f);
    EXPECT_EQ(stepUntilLastFrame(3), 2 * steps);
}

TEST_F(ActionTimelineTest, PlayOnceStopsAtTheEnd)
{
    Node* child = tagged(root, 1);
    start(60);
    countLastFrames();
    action->gotoFrameAndPlay(0, false);
    stepUntilLastFrame(1);
    EXPECT_FALSE(action->isPlaying());
    EXPECT_DOUBLE_EQ(action->getTime(), static_cast<double>(60.0f * kFrame));
    EXPECT_FLOAT_EQ(child->getPositionX(), 60.0f);
    for (int i = 0; i < 120; ++i)
        action->step(kFrame);
    EXPECT_EQ(lastFrames, 1);
}

TEST_F(ActionTimelineTest, PlaysFromACurrentFrameAndLoopsToTheStart)
{
    Node* child = tagged(root, 1);
    start(60);
    countLastFrames();
    action->gotoFrameAndPlay(10, 20, 15, true);
    EXPECT_EQ(action->getCurrentFrame(), 15);
    EXPECT_FLOAT_EQ(child->getPositionX(), 15.0f);
    const int steps = stepUntilLastFrame(1);
    EXPECT_GE(steps, 5);
    EXPECT_LE(steps, 6);
    EXPECT_EQ(action->getCurrentFrame(), 10);
    EXPECT_FLOAT_EQ(child->getPositionX(), 10.0f);
    EXPECT_EQ(action->getStartFrame(), 10);
    EXPECT_EQ(action->getEndFrame(), 20);
}

TEST_F(ActionTimelineTest, SpeedScalesThePlayHead)
{
    tagged(root, 1);
    start(60);
    action->setTimeSpeed(2);
    action->gotoFrameAndPlay(0);
    action->step(kFrame);
    EXPECT_EQ(action->getCurrentFrame(), 2);
    action->setTimeSpeed(0);
    action->step(kFrame);
    EXPECT_EQ(action->getCurrentFrame(), 2);
}

// A speed read from a file or set by a script may be huge, infinite or not a number: the play
// head stays a valid frame, and a forward run past the end still ends the play.
TEST_F(ActionTimelineTest, HostileSpeedsKeepThePlayHeadInRange)
{
    struct Case {
        float speed;
        bool ends;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1e30f, true}, {inf, true}, {-1e30f, false}, {-inf, false}, {std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        if (action)
            action->release();
        lastFrames = 0;
        Node* child = tagged(root, 1);
        start(60);
        countLastFrames();
        action->setTimeSpeed(c.speed);
        action->gotoFrameAndPlay(0, false);
        for (int i = 0; i < 3; ++i)
            action->step(kFrame);
        EXPECT_EQ(action->isPlaying(), !c.ends);
        EXPECT_EQ(lastFrames, c.ends ? 1 : 0);
        EXPECT_TRUE(std::isfinite(child->getPositionX()));
        child->removeFromParent();
    }
}

// Key frame numbers read from a file span the whole unsigned range; a script may go to any int.
TEST_F(ActionTimelineTest, FrameNumbersAtTheRangeEdges)
{
    const unsigned int top = 0x7fffffffu;
    const std::vector<std::vector<unsigned int>> keys = {{top, top + 1}, {0, 0xffffffffu}, {1, top, top + 1}};
    for (const auto& indexes : keys) {
        Timeline* timeline = Timeline::create();
        for (unsigned int index : indexes) {
            PositionFrame* frame = PositionFrame::create();
            frame->setFrameIndex(index);
            timeline->addFrame(frame);
        }
        timeline->setNode(root);
        for (int target : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -1, 0, 1}) {
            SCOPED_TRACE(target);
            timeline->gotoFrame(target);
            timeline->stepToFrame(target);
            timeline->stepToFrame(std::numeric_limits<int>::max());
            timeline->stepToFrame(std::numeric_limits<int>::min());
            EXPECT_TRUE(std::isfinite(root->getPositionX()));
        }
    }
}

// Whatever puts the play head on a frame shows that frame at once, and a step of zero shows the
// same: no frame's time divides to the one before it.
TEST_F(ActionTimelineTest, AZeroStepShowsTheFrameThePlayHeadWasPutOn)
{
    struct Case {
        const char* name;
        std::function<void(ActionTimeline*)> put;
        int frame;
    };
    const Case cases[] = {
        {"gotoFrameAndPlay", [](ActionTimeline* a) { a->gotoFrameAndPlay(5, 50, true); }, 5},
        {"gotoFrameAndPlay late", [](ActionTimeline* a) { a->gotoFrameAndPlay(0, 50, 41, true); }, 41},
        {"setCurrentFrame", [](ActionTimeline* a) { a->setCurrentFrame(8); }, 8},
        {"setCurrentFrame late", [](ActionTimeline* a) { a->setCurrentFrame(47); }, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (action)
            action->release();
        Node* child = tagged(root, 1);
        start(60);
        action->gotoFrameAndPlay(0, 50, true);
        c.put(action);
        EXPECT_EQ(action->getCurrentFrame(), c.frame);
        EXPECT_FLOAT_EQ(child->getPositionX(), static_cast<float>(c.frame));
        action->step(0);
        EXPECT_EQ(action->getCurrentFrame(), c.frame);
        EXPECT_FLOAT_EQ(child->getPositionX(), static_cast<float>(c.frame));
        child->removeFromParent();
    }
}


// The play head in whole numbers: half frames, so that speed 0.5 counts exactly. Each step adds
// the speed, a backward head stops at the start frame, the frame is the whole frames reached, and
// a head past the end frame restarts at the start frame.
struct PlayModel {
    long long start;
    long long end;
    long long halves;
    int speedHalves;

    long long step()
    {
        halves += speedHalves;
        if (speedHalves < 0 && halves <= 2 * start)
            halves = 2 * start;
        const long long shown = halves / 2;
        if (halves > 2 * end) {
            halves = 2 * start;
            return start;
        }
        return shown;
    }
};

// From every start frame, by every road that puts the play head there, each step of 1/60 s moves
// the play head by the speed in whole frames: no frame shown twice and none skipped, also around
// 2^24 where single-precision frame times are two frames apart, and through the loop back.
TEST_F(ActionTimelineTest, EveryStepFromEveryStartFrameMovesByTheSpeed)
{
    struct Road {
        const char* name;
        // Puts the play head on `from` in a play between 0 and `end`; returns the start frame.
        int (*put)(ActionTimeline* a, int from, int end);
    };
    const Road roads[] = {
        {"gotoFrameAndPlay", [](ActionTimeline* a, int from, int end) { a->gotoFrameAndPlay(0, end, from, true); return 0; }},
        {"setCurrentFrame",
         [](ActionTimeline* a, int from, int end) {
             a->gotoFrameAndPlay(0, end, true);
             a->setCurrentFrame(from);
             return 0;
         }},
        {"gotoFrameAndPause, resume",
         [](ActionTimeline* a, int from, int end) {
             a->gotoFrameAndPlay(0, end, true);
             a->gotoFrameAndPause(from);
             a->resume();
             return from;
         }},
        {"the last-frame callback",
         [](ActionTimeline* a, int from, int end) {
             a->setLastFrameCallFunc([a, from, end] {
                 a->clearLastFrameCallFunc();
                 a->gotoFrameAndPlay(0, end, from, true);
             });
             const float speed = a->getTimeSpeed();
             a->setTimeSpeed(1);
             a->gotoFrameAndPlay(0, 0, false);
             a->step(kFrame); // past the end: the callback plays on from `from`
             a->setTimeSpeed(speed);
             return 0;
         }},
    };
    struct Speed {
        float speed;
        int halves;
    };
    const Speed speeds[] = {{1, 2}, {0.5f, 1}, {2, 4}, {-1, -2}};
    std::vector<int> froms;
    for (int from = 0; from <= 300; ++from)
        froms.push_back(from);
    for (int from = (1 << 24) - 150; from <= (1 << 24) + 150; ++from)
        froms.push_back(from);

    constexpr int kSteps = 120;
    constexpr int kLength = 100; // every speed but the backward one reaches the loop back
    int failures = 0;
    std::string first;
    Node* child = tagged(root, 1);
    for (const Road& road : roads) {
        for (const Speed& speed : speeds) {
            for (int from : froms) {
                const int end = from + kLength;
                if (action)
                    action->release();
                start(end);
                action->setTimeSpeed(speed.speed);
                const int startFrame = road.put(action, from, end);
                PlayModel model{startFrame, end, 2LL * from, speed.halves};
                for (int step = 1; step <= kSteps; ++step) {
                    action->step(kFrame);
                    const long long expected = model.step();
                    // Small frames: the ramped node shows the frame as well.
                    const bool nodeWrong = end < 1000 && std::fabs(child->getPositionX() - static_cast<float>(expected)) > 1e-3f;
                    if (action->getCurrentFrame() == expected && !nodeWrong)
                        continue;
                    if (failures++ == 0)
                        first = std::string(road.name) + " speed " + std::to_string(speed.speed) + " from " +
                            std::to_string(from) + ": step " + std::to_string(step) + " shows " +
                            std::to_string(action->getCurrentFrame()) + " (node " +
                            std::to_string(child->getPositionX()) + "), expected " + std::to_string(expected);
                    break;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first;
}


/// Event frames named by the given names at the given frames, for `tag`.
Timeline* eventKeys(int tag, const std::vector<std::pair<unsigned int, std::string>>& keys)
{
    Timeline* timeline = Timeline::create();
    timeline->setActionTag(tag);
    for (const auto& [index, name] : keys) {
        EventFrame* frame = EventFrame::create();
        frame->setFrameIndex(index);
        frame->setEvent(name);
        timeline->addFrame(frame);
    }
    return timeline;
}

// A patrol that turns on its own keys: forward at 10, back at 30. Going backwards a key fires
// when the play head reaches it, so the patrol runs the whole way between them.
TEST_F(ActionTimelineTest, APatrolTurnsOnItsOwnKeysBothWays)
{
    tagged(root, 2);
    start(60);
    action->addTimeline(eventKeys(2, {{10, "forward"}, {30, "back"}}));
    action->startWithTarget(root);
    std::string log;
    action->setFrameEventCallFunc([&](Frame* f) {
        const std::string& event = static_cast<EventFrame*>(f)->getEvent();
        log += event[0];
        action->setTimeSpeed(event == "forward" ? 1.0f : -1.0f);
    });
    action->gotoFrameAndPlay(0, 60, 10, true);
    std::string path;
    for (int step = 1; step <= 120; ++step) {
        action->step(kFrame);
        const int lap = step % 40;
        const int expected = 10 + (lap <= 20 ? lap : 40 - lap);
        if (action->getCurrentFrame() != expected) {
            ADD_FAILURE() << "step " << step << " shows " << action->getCurrentFrame() << ", expected " << expected;
            break;
        }
    }
    EXPECT_EQ(log, "fbfbfbf");
}

// Every road that runs frame events, crossed with handlers that do nothing, jump between two keys
// (by each kind of jump) or remove the tree the timeline runs on: a handler runs at most once per
// key in one call, the frame shown is the play head's, and a removed tree and its timeline go
// once the call that ran the handler has returned.
TEST_F(ActionTimelineTest, FrameEventRoadsCrossedWithHandlersThatJumpOrRemove)
{
    struct Road {
        const char* name;
        void (*run)(ActionTimeline* a);
    };
    const Road roads[] = {
        {"plain play", [](ActionTimeline* a) { a->gotoFrameAndPlay(0, 60, false); }},
        {"gotoFrameAndPlay onto a key", [](ActionTimeline* a) { a->gotoFrameAndPlay(10); }},
        {"gotoFrameAndPause onto a key", [](ActionTimeline* a) { a->gotoFrameAndPause(10); }},
        {"setCurrentFrame onto a key",
         [](ActionTimeline* a) {
             a->gotoFrameAndPlay(0, 60, true);
             a->setCurrentFrame(10);
         }},
        {"a range's loop", [](ActionTimeline* a) { a->gotoFrameAndPlay(1, 12, 11, true); }},
        {"the last-frame callback",
         [](ActionTimeline* a) {
             a->setLastFrameCallFunc([a] { a->gotoFrameAndPause(20); });
             a->gotoFrameAndPlay(42, 45, false);
         }},
    };
    enum class Handler { Nothing, SetCurrentFrame, GotoFrameAndPlay, GotoFrameAndPause, Remove };
    const std::pair<Handler, const char*> handlers[] = {
        {Handler::Nothing, "does nothing"},
        {Handler::SetCurrentFrame, "setCurrentFrame to the other key"},
        {Handler::GotoFrameAndPlay, "gotoFrameAndPlay to the other key"},
        {Handler::GotoFrameAndPause, "gotoFrameAndPause to the other key"},
        {Handler::Remove, "removes the tree"},
    };
    mica::Scheduler* scheduler = director->getScheduler();
    for (const Road& road : roads) {
        for (const auto& [handler, handlerName] : handlers) {
            SCOPED_TRACE(std::string(road.name) + ", a handler that " + handlerName);
            Node* layout = Node::create();
            scene->addChild(layout);
            Node* mover = tagged(layout, 1);
            tagged(layout, 2);
            auto* a = ActionTimeline::create();
            a->setDuration(60);
            // Events first: a step that went on after a handler's jump would show its own frame.
            a->addTimeline(eventKeys(2, {{10, "a"}, {20, "b"}, {40, "c"}}));
            a->addTimeline(ramp(1, 60));
            layout->runAction(a);
            // From here the scene alone holds the tree, and the tree alone its timeline.
            mica::PoolManager::getInstance()->getCurrentPool()->clear();
            const mica::WeakRef<Node> layoutAlive(layout);
            const mica::WeakRef<ActionTimeline> actionAlive(a);

            std::map<std::string, int> calls;
            int total = 0;
            a->setFrameEventCallFunc([&, handler = handler, a, layout](Frame* f) {
                const std::string& event = static_cast<EventFrame*>(f)->getEvent();
                ++calls[event];
                ++total;
                const int other = event == "a" ? 20 : 10;
                switch (handler) {
                case Handler::Nothing:
                    break;
                case Handler::SetCurrentFrame:
                    a->setCurrentFrame(other);
                    break;
                case Handler::GotoFrameAndPlay:
                    a->gotoFrameAndPlay(other, 60, true);
                    break;
                case Handler::GotoFrameAndPause:
                    a->gotoFrameAndPause(other);
                    break;
                case Handler::Remove:
                    layout->removeFromParent();
                    break;
                }
            });
            // After each call: no key ran its handler twice, and the node shows the play head's frame.
            auto check = [&](const std::string& call) {
                for (const auto& [event, count] : calls)
                    EXPECT_LE(count, 1) << call << ": " << event;
                calls.clear();
                // Ended, the play head may lie past the last key, at 60.
                if (actionAlive.get() != nullptr)
                    EXPECT_FLOAT_EQ(mover->getPositionX(), static_cast<float>(std::min(a->getCurrentFrame(), 60))) << call;
            };
            road.run(a);
            check("the road");
            for (int i = 0; i < 80; ++i) {
                scheduler->update(kFrame);
                mica::PoolManager::getInstance()->getCurrentPool()->clear();
                check("step " + std::to_string(i));
            }
            if (handler == Handler::Remove) {
                EXPECT_EQ(total, 1);
                EXPECT_EQ(layoutAlive.get(), nullptr);
                EXPECT_EQ(actionAlive.get(), nullptr);
            } else {
                EXPECT_GE(total, 1);
                layout->removeFromParent();
            }
        }
    }
}

// Played backwards the play head stops at the start frame, however long it runs.
TEST_F(ActionTimelineTest, BackwardPlayHoldsAtTheStartFrame)
{
    for (const float speed : {-1.0f, -7.5f}) {
        SCOPED_TRACE(speed);
        if (action)
            action->release();
        Node* child = tagged(root, 1);
        start(60);
        action->setTimeSpeed(speed);
        action->gotoFrameAndPlay(10, 50, 30, true);
        for (int i = 0; i < 600; ++i)
            action->step(kFrame);
        EXPECT_EQ(action->getCurrentFrame(), 10);
        EXPECT_FLOAT_EQ(child->getPositionX(), 10.0f);
        // Forward again, it plays on from there.
        action->setTimeSpeed(1);
        action->step(5 * kFrame);
        EXPECT_NEAR(action->getCurrentFrame(), 15, 1);
        child->removeFromParent();
    }
}

// A timeline as long as the int range fires the events of its last frames and ends.
TEST_F(ActionTimelineTest, TheLastFramesOfTheLongestTimelineFire)
{
    const int last = std::numeric_limits<int>::max();
    tagged(root, 2);
    start(last);
    Timeline* events = Timeline::create();
    events->setActionTag(2);
    for (unsigned int index : {0u, unsigned(last) - 3, unsigned(last) - 1, unsigned(last)}) {
        EventFrame* frame = EventFrame::create();
        frame->setFrameIndex(index);
        frame->setEvent(std::to_string(last - static_cast<int>(index)));
        events->addFrame(frame);
    }
    action->addTimeline(events);
    action->startWithTarget(root);
    countLastFrames();
    std::vector<std::string> fired;
    action->setFrameEventCallFunc([&](Frame* f) { fired.push_back(static_cast<EventFrame*>(f)->getEvent()); });
    action->gotoFrameAndPlay(last - 5, last, false);
    fired.clear(); // the jump enters the key frame at 0, as any jump does
    // Each key fires on the step that shows its frame, and the end comes after the last.
    std::vector<std::string> firedAt;
    for (int i = 0; i < 10 && action->isPlaying(); ++i) {
        action->step(kFrame);
        for (const std::string& event : fired)
            firedAt.push_back(event + "@" + std::to_string(last - action->getCurrentFrame()));
        fired.clear();
    }
    EXPECT_EQ(firedAt, (std::vector<std::string>{"3@3", "1@1", "0@0"}));
    EXPECT_EQ(lastFrames, 1);
    EXPECT_FALSE(action->isPlaying());
}

TEST_F(ActionTimelineTest, PauseShowsOneFrame)
{
    Node* child = tagged(root, 1);
    start(60);
    action->gotoFrameAndPause(30);
    EXPECT_FLOAT_EQ(child->getPositionX(), 30.0f);
    EXPECT_EQ(action->getEndFrame(), 0);
    action->step(kFrame);
    EXPECT_FLOAT_EQ(child->getPositionX(), 30.0f);
    EXPECT_FALSE(action->isPlaying());
}

TEST_F(ActionTimelineTest, EventsPassedInOneStepFireInOrder)
{
    tagged(root, 2);
    start(60);
    Timeline* events = Timeline::create();
    events->setActionTag(2);
    for (unsigned int index : {0u, 4u, 6u}) {
        EventFrame* frame = EventFrame::create();
        frame->setFrameIndex(index);
        frame->setEvent("e" + std::to_string(index));
        events->addFrame(frame);
    }
    action->addTimeline(events);
    action->startWithTarget(root);
    std::vector<std::string> fired;
    action->setFrameEventCallFunc([&](Frame* f) { fired.push_back(static_cast<EventFrame*>(f)->getEvent()); });
    action->gotoFrameAndPlay(0);
    EXPECT_EQ(fired, (std::vector<std::string>{"e0"}));
    action->step(10 * kFrame);
    EXPECT_EQ(fired, (std::vector<std::string>{"e0", "e4", "e6"}));
}

TEST_F(ActionTimelineTest, PlayFromTheStartFiresEachEventOnceInOrder)
{
    tagged(root, 2);
    start(60);
    Timeline* events = Timeline::create();
    events->setActionTag(2);
    for (unsigned int index : {10u, 50u}) {
        EventFrame* frame = EventFrame::create();
        frame->setFrameIndex(index);
        frame->setEvent("e" + std::to_string(index));
        events->addFrame(frame);
    }
    action->addTimeline(events);
    action->startWithTarget(root);
    std::vector<std::string> fired;
    action->setFrameEventCallFunc([&](Frame* f) { fired.push_back(static_cast<EventFrame*>(f)->getEvent()); });
    action->gotoFrameAndPlay(0, false);
    for (int i = 0; i < 30; ++i)
        action->step(kFrame);
    EXPECT_EQ(fired, (std::vector<std::string>{"e10"}));
    for (int i = 0; i < 40; ++i)
        action->step(kFrame);
    EXPECT_EQ(fired, (std::vector<std::string>{"e10", "e50"}));
}

TEST_F(ActionTimelineTest, BindsByActionTagToTheLastNodeOfTheWalk)
{
    Node* first = tagged(root, 1);
    Node* middle = Node::create();
    middle->setUserObject(Node::create()); // another kind of user object carries no tag
    root->addChild(middle);
    Node* second = tagged(middle, 1);
    start(60);
    EXPECT_EQ(action->getTag(), root->getTag());
    action->gotoFrameAndPause(5);
    EXPECT_FLOAT_EQ(second->getPositionX(), 5.0f);
    EXPECT_FLOAT_EQ(first->getPositionX(), 0.0f);
    EXPECT_FLOAT_EQ(middle->getPositionX(), 0.0f);
}

TEST_F(ActionTimelineTest, TimelineBookkeeping)
{
    tagged(root, 1);
    start(10);
    countLastFrames();
    Timeline* only = action->getTimelines().at(0);
    action->addTimeline(only);
    EXPECT_EQ(action->getTimelines().size(), 1);
    EXPECT_EQ(only->getActionTimeline(), action);

    only->retain();
    action->removeTimeline(only);
    EXPECT_EQ(only->getActionTimeline(), nullptr);
    EXPECT_TRUE(action->getTimelines().empty());
    only->release();

    // The emptied tag entry stays: the play head still runs to the end.
    action->gotoFrameAndPlay(0, false);
    stepUntilLastFrame(1, 100);
    EXPECT_EQ(lastFrames, 1);

    action->setCurrentFrame(50);
    EXPECT_NE(action->getCurrentFrame(), 50);
}

TEST_F(ActionTimelineTest, CloneStartsStillAndPlaysAlone)
{
    Node* child = tagged(root, 1);
    start(60);
    action->addTimeline(ramp(-3, 10));
    action->gotoFrameAndPlay(20);
    ActionTimeline* copy = action->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isPlaying());
    EXPECT_EQ(copy->getCurrentFrame(), 0);
    EXPECT_EQ(copy->getDuration(), 60);
    ASSERT_EQ(copy->getTimelines().size(), 2);
    EXPECT_EQ(copy->getTimelines().at(0)->getActionTag(), -3);

    copy->startWithTarget(root);
    copy->gotoFrameAndPause(40);
    EXPECT_FLOAT_EQ(child->getPositionX(), 40.0f);
    EXPECT_EQ(action->getCurrentFrame(), 20);
    EXPECT_TRUE(action->isPlaying());
}

TEST_F(ActionTimelineTest, StoppedActionAppliesNothing)
{
    Node* child = tagged(root, 1);
    start(60);
    action->stop();
    action->gotoFrameAndPause(30);
    EXPECT_FLOAT_EQ(child->getPositionX(), 0.0f);
}

TEST_F(ActionTimelineTest, NodeFreedMidTimelineIsNeverTouched)
{
    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    Node* child = tagged(root, 1);
    Node* grandchild = tagged(child, 2);
    (void)grandchild;
    action = ActionTimeline::create();
    action->retain();
    action->setDuration(60);
    action->addTimeline(ramp(1, 60));
    action->addTimeline(ramp(2, 60));
    action->startWithTarget(root);
    action->gotoFrameAndPlay(0);
    action->step(kFrame);

    mica::PoolManager::getInstance()->getCurrentPool()->clear();
    root->removeChild(child); // the last references of both nodes
    for (int i = 0; i < 70; ++i)
        action->step(kFrame);
    action->gotoFrameAndPause(3);
    for (Timeline* timeline : action->getTimelines())
        EXPECT_EQ(timeline->getNode(), nullptr);
}

} // namespace
} // namespace studio::timeline
