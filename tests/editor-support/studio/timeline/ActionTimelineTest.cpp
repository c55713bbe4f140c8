#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/WeakRef.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/timeline/ActionTimeline.h"
#include "editor-support/studio/timeline/ActionTimelineData.h"
#include "editor-support/studio/timeline/Frame.h"
#include "editor-support/studio/timeline/PositionKeys.h"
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
        Timeline* timeline = test::positionKeys({{0u, 0.0f}, {last, static_cast<float>(last)}});
        timeline->setActionTag(tag);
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

/// A frame time as the director measures it: nanoseconds counted in a float second.
float hostDelta(long long nanoseconds)
{
    return std::chrono::duration<float>(std::chrono::nanoseconds(nanoseconds)).count();
}

constexpr long long kHostFrame = 16'666'666; // one float step short of 1/60 s
constexpr long long kSlowFrame = 100'000'000;

// The play as the rule states it, in frames: each step adds its frames (the speed times the time
// in 1/60 s), the head lying on a whole frame when within a ten-thousandth of one; a backward
// head stops at the start frame; the frame shown is the whole frames reached; a step that reaches
// a frame past the end shows the end frame, and restarts the play at the start frame or ends it.
struct PlayRule {
    long long start;
    long long end;
    long double head;
    long long shown;
    bool playing{true};

    /// One step; returns whether it reached past the end, where the last-frame callback runs.
    bool step(long double frames)
    {
        if (!playing)
            return false;
        head += frames;
        const long double whole = std::round(head);
        if (std::fabs(head - whole) < 1e-4L)
            head = whole;
        if (frames < 0 && head <= start)
            head = static_cast<long double>(start);
        shown = static_cast<long long>(head);
        if (shown <= end)
            return false;
        shown = end;
        return true;
    }
    void jump(long long frame)
    {
        head = static_cast<long double>(frame);
        shown = frame;
    }
};

// Looping and one-shot play at the host's frame times (60 Hz, 120 Hz, a slow frame, ±10 %
// jitter) and odd speeds, with jumps, replays and pauses made from a key's handler, the
// last-frame callback and a timer: every step shows the frame the rule gives, the node with it,
// and in plain looping play every frame, the end frame too, shows for as many steps as the rule.
TEST_F(ActionTimelineTest, PlayAtTheHostsFrameTimesFollowsTheRule)
{
    struct Speed {
        float speed;
        long double frames; // a 1/60 s
    };
    const Speed speeds[] = {{1, 1}, {0.25f, 0.25L}, {0.3f, 3.0L / 10}, {1.5f, 1.5L}, {3, 3}, {-0.5f, -0.5L}};
    struct Clock {
        const char* name;
        long long nanoseconds;
        int slowAt; // the step that takes 0.1 s, or 0
        bool jitter;
    };
    const Clock clocks[] = {
        {"60 Hz", kHostFrame, 0, false},
        {"120 Hz", kHostFrame / 2, 0, false},
        {"60 Hz and a slow frame", kHostFrame, 37, false},
        {"60 Hz with 10 % jitter", kHostFrame, 0, true},
    };
    enum class Op { None, Jump, Replay, Pause };
    enum class Road { FrameEvent, LastFrame, Timer };
    struct Call {
        const char* name;
        Road road;
        Op op;
    };
    const Call calls[] = {
        {"nothing", Road::Timer, Op::None},
        {"a key's handler jumps", Road::FrameEvent, Op::Jump},
        {"a key's handler replays", Road::FrameEvent, Op::Replay},
        {"a key's handler pauses", Road::FrameEvent, Op::Pause},
        {"the last-frame callback jumps", Road::LastFrame, Op::Jump},
        {"the last-frame callback replays", Road::LastFrame, Op::Replay},
        {"the last-frame callback pauses", Road::LastFrame, Op::Pause},
        {"a timer jumps", Road::Timer, Op::Jump},
        {"a timer pauses", Road::Timer, Op::Pause},
    };
    constexpr long long kEnd = 120;
    constexpr long long kKey = 60;    // the key whose handler acts
    constexpr long long kTarget = 30; // where jumps go
    constexpr int kTimerAt = 50;      // the step after which the timer acts
    constexpr int kPausedSteps = 5;   // steps a pause lasts before a timer resumes the play
    constexpr int kLaps = 3;
    Node* child = tagged(root, 1);
    tagged(root, 2);
    int failures = 0;
    std::string first;
    for (const bool loop : {true, false}) {
        for (const Speed& speed : speeds) {
            for (const Clock& clock : clocks) {
                for (const Call& call : calls) {
                    const std::string name = std::string(loop ? "looping" : "once") + ", speed " +
                        std::to_string(speed.speed) + ", " + clock.name + ", " + call.name;
                    if (action)
                        action->release();
                    start(static_cast<int>(kEnd));
                    // A later key: played backwards from the end, the jump there lands in its span.
                    action->addTimeline(eventKeys(2, {{static_cast<unsigned int>(kKey), "key"}, {90, "later"}}));
                    action->startWithTarget(root);
                    action->setTimeSpeed(speed.speed);
                    const bool backward = speed.speed < 0;
                    const long long from = backward ? kEnd : 0;
                    PlayRule rule{0, kEnd, static_cast<long double>(from), from};
                    int pausedFor = -1;
                    bool seekUnshown = false;
                    long long drawn = from;
                    bool engineActed = false;
                    bool ruleActed = false;
                    auto act = [&](bool engine) {
                        switch (call.op) {
                        case Op::None:
                            break;
                        case Op::Jump:
                        case Op::Replay:
                            // Stopped, the frame a seek puts the head on shows with the next step.
                            if (!engine)
                                rule.jump(kTarget);
                            if (!engine && !rule.playing && call.op == Op::Jump)
                                seekUnshown = true;
                            else if (call.op == Op::Jump)
                                action->setCurrentFrame(static_cast<int>(kTarget));
                            else
                                action->gotoFrameAndPlay(0, static_cast<int>(kEnd), static_cast<int>(kTarget), loop);
                            break;
                        case Op::Pause:
                            if (engine) {
                                action->pause();
                            } else {
                                rule.playing = false;
                                pausedFor = 0;
                            }
                            break;
                        }
                    };
                    action->setFrameEventCallFunc([&](Frame* f) {
                        if (call.road == Road::FrameEvent && !engineActed && static_cast<EventFrame*>(f)->getEvent() == "key") {
                            engineActed = true;
                            act(true);
                        }
                    });
                    action->setLastFrameCallFunc([&] {
                        if (call.road == Road::LastFrame && !engineActed) {
                            engineActed = true;
                            act(true);
                        }
                    });
                    action->gotoFrameAndPlay(0, static_cast<int>(kEnd), static_cast<int>(from), loop);

                    unsigned int seed = 12345;
                    const double nominal = static_cast<double>(clock.nanoseconds) / static_cast<double>(kHostFrame);
                    const auto steps = static_cast<long long>(kLaps * (kEnd + 1) / (std::fabs(speed.speed) * nominal)) + 20;
                    std::map<long long, int> shownFor;
                    for (long long step = 1; step <= steps; ++step) {
                        long long ns = step == clock.slowAt ? kSlowFrame : clock.nanoseconds;
                        if (clock.jitter) {
                            seed = seed * 1103515245u + 12345u;
                            ns = ns * (900 + static_cast<long long>((seed >> 8) % 201)) / 1000;
                        }
                        const float delta = hostDelta(ns);
                        action->step(delta);

                        // The rule's step: nominal frame times, or the jittered one as measured.
                        const long double frames = clock.jitter
                            ? static_cast<long double>(delta * speed.speed) / static_cast<long double>(kFrame)
                            : speed.frames * static_cast<long double>(ns) / static_cast<long double>(kHostFrame);
                        const long long before = rule.shown;
                        const bool wasPlaying = rule.playing;
                        const bool pastEnd = rule.step(frames);
                        const bool keyMet = wasPlaying &&
                            (backward ? rule.shown <= kKey && kKey < before : before < kKey && kKey <= rule.shown);
                        // A handler's jump or pause ends the step; so does the last-frame callback's.
                        bool settled = false;
                        if (keyMet && call.road == Road::FrameEvent && !ruleActed) {
                            ruleActed = true;
                            act(false);
                            settled = call.op != Op::None;
                        }
                        if (wasPlaying && pastEnd && !settled) {
                            if (call.road == Road::LastFrame && !ruleActed) {
                                ruleActed = true;
                                act(false);
                                settled = call.op != Op::None;
                                if (call.op == Op::Pause)
                                    rule.head = static_cast<long double>(kEnd);
                            }
                            if (!settled && loop) {
                                rule.jump(rule.start);
                            } else if (!settled) {
                                rule.playing = false;
                                rule.head = static_cast<long double>(kEnd);
                            }
                        }
                        // A timer runs after the actions: it acts once, and resumes a pause.
                        if (call.road == Road::Timer && step == kTimerAt) {
                            act(true);
                            act(false);
                        }
                        if (pausedFor >= 0 && ++pausedFor > kPausedSteps) {
                            pausedFor = -1;
                            action->resume();
                            rule.playing = true;
                            seekUnshown = false;
                        }
                        if (rule.playing)
                            ++shownFor[rule.shown];

                        if (!seekUnshown)
                            drawn = rule.shown;
                        const float x = static_cast<float>(std::clamp<long long>(drawn, 0, kEnd));
                        if (action->getCurrentFrame() == rule.shown && std::fabs(child->getPositionX() - x) < 1e-3f &&
                            action->isPlaying() == rule.playing)
                            continue;
                        if (failures++ == 0)
                            first = name + ": step " + std::to_string(step) + " shows " +
                                std::to_string(action->getCurrentFrame()) + " (node " + std::to_string(child->getPositionX()) +
                                (action->isPlaying() ? ", playing" : ", stopped") + "), expected " +
                                std::to_string(rule.shown) + (rule.playing ? ", playing" : ", stopped");
                        break;
                    }
                    // Whole steps to a frame: each frame of the range shows alike, the end frame too.
                    const long double perFrame = 1 / (std::fabs(speed.frames) * nominal);
                    if (loop && !backward && call.op == Op::None && !clock.jitter && clock.slowAt == 0 &&
                        perFrame == std::round(perFrame)) {
                        for (long long frame = 0; frame <= kEnd; ++frame) {
                            if (shownFor[frame] < kLaps * static_cast<int>(perFrame)) {
                                ADD_FAILURE() << name << ": frame " << frame << " shows for " << shownFor[frame]
                                              << " steps in " << kLaps << " laps";
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first;
}

// Jumps, seeks and pauses made from each kind of callback at the host's frame time, on a loop of
// 0 to 120 with keys every 15 frames. A jump is not play: no key between the two frames fires,
// the key it lands on fires once, from a handler too (after it returns). A pause asked at the
// end holds against the restart.
TEST_F(ActionTimelineTest, JumpsSeeksAndPausesFromEveryCallback)
{
    enum class Road { FrameEvent, LastFrame, Timer };
    struct Case {
        const char* name;
        Road road;
        int at; // the key whose handler acts, or the frame after whose step the timer acts
        bool every;
        void (*act)(ActionTimeline* a);
        float speed;
        int from;
        int steps;
        std::string expected; // the keys fired, then the play state after the steps
    };
    auto replay15 = [](ActionTimeline* a) { a->gotoFrameAndPlay(0, 120, 15, true); };
    auto seek105 = [](ActionTimeline* a) { a->setCurrentFrame(105); };
    auto seek0 = [](ActionTimeline* a) { a->setCurrentFrame(0); };
    auto seek30 = [](ActionTimeline* a) { a->setCurrentFrame(30); };
    auto pause = [](ActionTimeline* a) { a->pause(); };
    auto scrub = [](ActionTimeline* a) {
        a->pause();
        a->setCurrentFrame(30);
        a->resume();
    };
    const std::string lap = "15 30 45 60 75 90 105 120 0";
    const std::string allKeys = "0 15 30 45 60 75 90 105 120";
    const Case cases[] = {
        {"gotoFrameAndPlay to 15 from the key at 60", Road::FrameEvent, 60, false, replay15, 1, 0, 80, "0 15 30 45 60 15 30 | playing 35"},
        {"gotoFrameAndPlay to 15 from a timer at 60", Road::Timer, 60, false, replay15, 1, 0, 80, "0 15 30 45 60 15 30 | playing 35"},
        {"setCurrentFrame(105) from the key at 45", Road::FrameEvent, 45, false, seek105, 1, 0, 80, "0 15 30 45 105 120 0 15 | playing 19"},
        {"setCurrentFrame(105) from a timer at 45", Road::Timer, 45, false, seek105, 1, 0, 80, "0 15 30 45 105 120 0 15 | playing 19"},
        {"setCurrentFrame(0) from the last key, every lap", Road::FrameEvent, 120, true, seek0, 1, 0, 360,
         "0 " + lap + " " + lap + " " + lap + " | playing 0"},
        {"setCurrentFrame(0) from a timer at the last frame, every lap", Road::Timer, 120, true, seek0, 1, 0, 360,
         "0 " + lap + " " + lap + " " + lap + " | playing 0"},
        {"a restart button: setCurrentFrame(0) from a timer at 79", Road::Timer, 79, false, seek0, 1, 0, 100,
         "0 15 30 45 60 75 0 15 | playing 21"},
        {"a scrubber: paused, sought back to 30, resumed at 79", Road::Timer, 79, false, scrub, 1, 0, 100,
         "0 15 30 45 60 75 30 45 | playing 51"},
        {"setCurrentFrame(30) from the last-frame callback", Road::LastFrame, 0, false, seek30, 1, 0, 140,
         allKeys + " 30 45 | playing 49"},
        {"pause from the last-frame callback", Road::LastFrame, 0, false, pause, 1, 0, 140, allKeys + " | paused 120"},
        {"pause from the last key's handler", Road::FrameEvent, 120, false, pause, 1, 0, 140, allKeys + " | paused 120"},
        {"pause from the last key's handler at speed 3", Road::FrameEvent, 120, false, pause, 3, 1, 60,
         allKeys + " | paused 120"},
        {"pause from the last key's handler at speed 0.25", Road::FrameEvent, 120, false, pause, 0.25f, 0, 600,
         allKeys + " | paused 120"},
    };
    const float delta = hostDelta(kHostFrame);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (action)
            action->release();
        root->removeAllChildren();
        Node* child = tagged(root, 1);
        tagged(root, 2);
        start(120);
        std::vector<std::pair<unsigned int, std::string>> keys;
        for (unsigned int frame = 0; frame <= 120; frame += 15)
            keys.emplace_back(frame, std::to_string(frame));
        action->addTimeline(eventKeys(2, keys));
        action->startWithTarget(root);
        action->setTimeSpeed(c.speed);
        std::string log;
        bool acted = false;
        auto actOnce = [&] {
            if (c.every || !acted)
                c.act(action);
            acted = true;
        };
        int depth = 0;
        int deepest = 0;
        action->setFrameEventCallFunc([&](Frame* f) {
            deepest = std::max(deepest, ++depth);
            const std::string& event = static_cast<EventFrame*>(f)->getEvent();
            log += (log.empty() ? "" : " ") + event;
            if (c.road == Road::FrameEvent && event == std::to_string(c.at))
                actOnce();
            --depth;
        });
        action->setLastFrameCallFunc([&] {
            if (c.road == Road::LastFrame)
                actOnce();
        });
        action->gotoFrameAndPlay(0, 120, c.from, true);
        for (int step = 1; step <= c.steps; ++step) {
            action->step(delta);
            ASSERT_FLOAT_EQ(child->getPositionX(), static_cast<float>(std::min(action->getCurrentFrame(), 120)))
                << "step " << step;
            // A timer runs after the actions' step.
            if (c.road == Road::Timer && action->getCurrentFrame() == c.at)
                actOnce();
        }
        log += std::string(" | ") + (action->isPlaying() ? "playing " : "paused ") + std::to_string(action->getCurrentFrame());
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(deepest, 1) << "a handler ran inside another";
    }
}

// Played backwards from inside a key's span, the key the jump lands in fires once: not again
// when the play head passes it. Keys every 10 frames up to 50.
TEST_F(ActionTimelineTest, BackwardPlayFromInsideAKeysSpanFiresEachKeyOnce)
{
    struct Case {
        int from;
        const char* expected;
    };
    const Case cases[] = {
        {60, "50 40 30 20 10 0"}, {55, "50 40 30 20 10 0"}, {51, "50 40 30 20 10 0"},
        {50, "50 40 30 20 10 0"}, {45, "40 30 20 10 0"},    {5, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        if (action)
            action->release();
        root->removeAllChildren();
        tagged(root, 1);
        tagged(root, 2);
        start(60);
        action->addTimeline(eventKeys(2, {{0, "0"}, {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"}, {50, "50"}}));
        action->startWithTarget(root);
        action->setTimeSpeed(-1);
        std::string log;
        action->setFrameEventCallFunc([&](Frame* f) {
            log += (log.empty() ? "" : " ") + static_cast<EventFrame*>(f)->getEvent();
        });
        action->gotoFrameAndPlay(0, 60, c.from, true);
        for (int step = 0; step < 80; ++step)
            action->step(hostDelta(kHostFrame));
        EXPECT_EQ(log, c.expected);
        // Turned forward, a new pass meets the keys again.
        log.clear();
        action->setTimeSpeed(1);
        for (int step = 0; step < 25; ++step)
            action->step(hostDelta(kHostFrame));
        EXPECT_EQ(log, "10 20");
    }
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

// A key's handler that pauses and then seeks (stop and rewind) leaves the seek for the next step,
// but the step or jump that fired the key still shows its frame on every timeline: listed after
// the event keys, the node is not left on the frame before.
TEST_F(ActionTimelineTest, ASeekWhilePausedInAHandlerLeavesTheFrameWhole)
{
    struct Case {
        const char* name;
        void (*reach)(ActionTimeline* a); // brings the play head to frame 10
    };
    const Case cases[] = {
        {"a step", [](ActionTimeline* a) {
             a->gotoFrameAndPlay(0, 30, 9, false);
             a->step(kFrame);
         }},
        {"a jump", [](ActionTimeline* a) { a->gotoFrameAndPlay(0, 30, 10, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (action)
            action->release();
        root->removeAllChildren();
        Node* child = tagged(root, 1);
        action = ActionTimeline::create();
        action->retain();
        action->setDuration(30);
        action->addTimeline(eventKeys(1, {{10, "rewind"}}));
        action->addTimeline(ramp(1, 30));
        action->startWithTarget(root);
        action->setFrameEventCallFunc([this](Frame*) {
            action->pause();
            action->setCurrentFrame(3);
        });
        c.reach(action);
        EXPECT_FLOAT_EQ(child->getPositionX(), 10.0f);
        EXPECT_FALSE(action->isPlaying());
        // The seek shows with the next step once resumed, and fires nothing on the way.
        action->clearFrameEventCallFunc();
        action->resume();
        action->step(kFrame);
        EXPECT_EQ(action->getCurrentFrame(), 4);
        EXPECT_FLOAT_EQ(child->getPositionX(), 4.0f);
    }
}

// A range below or across frame 0 plays as any other: each frame, the first and the end frame
// too, shows for as many steps, and no frame past the end shows before the restart.
TEST_F(ActionTimelineTest, RangesBelowFrameZeroShowEachFrameAlike)
{
    struct Case {
        int from;
        int to;
        float speed;
        int steps; // per frame
    };
    const Case cases[] = {
        {-10, -5, 0.25f, 4},
        {-10, -5, 1.0f, 1},
        {-3, 2, 0.5f, 2},
        {-1, 0, 0.25f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " at " + std::to_string(c.speed));
        if (action)
            action->release();
        start(60);
        action->setTimeSpeed(c.speed);
        action->gotoFrameAndPlay(c.from, c.to, true);
        // The jump shows the start frame; two laps of steps follow it.
        std::map<int, int> shown{{c.from, 1}};
        const int lap = (c.to - c.from + 1) * c.steps;
        for (int i = 1; i < 2 * lap; ++i) {
            action->step(kFrame);
            ++shown[action->getCurrentFrame()];
        }
        std::map<int, int> expected;
        for (int f = c.from; f <= c.to; ++f)
            expected[f] = 2 * c.steps;
        EXPECT_EQ(shown, expected);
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

// A character on the root: the mover (tag 1), keyed in x, and a node for the event keys (tag 2).
class KeyedCharacterTest : public ActionTimelineTest {
protected:
    /// A fresh character and a fresh action of `duration` frames started on it: the mover's x keyed
    /// at `poseKeys` (frame, x), the events at `events`.
    void startKeyed(int duration, const std::vector<std::pair<unsigned int, float>>& poseKeys,
                    const std::vector<std::pair<unsigned int, std::string>>& events)
    {
        if (action)
            action->release();
        root->removeAllChildren();
        mover = tagged(root, 1);
        tagged(root, 2);
        action = ActionTimeline::create();
        action->retain();
        action->setDuration(duration);
        Timeline* pose = test::positionKeys(poseKeys);
        pose->setActionTag(1);
        action->addTimeline(pose);
        action->addTimeline(eventKeys(2, events));
        action->startWithTarget(root);
    }

    Node* mover{nullptr};
};

// A character's timeline in four sections: idle 0..29, walk 30..59, attack 60..89, die 90..120.
// The node's x is 100 + the frame; each section's first frame carries its event, and frame 120
// carries "end".
class CharacterTimelineTest : public KeyedCharacterTest {
protected:
    static constexpr int kLastKey = 120;

    void startCharacter()
    {
        startKeyed(kLastKey, {{0u, 100.0f}, {unsigned(kLastKey), 100.0f + kLastKey}},
                   {{0, "idle"}, {30, "walk"}, {60, "attack"}, {90, "die"}, {120, "end"}});
    }

    /// Where the node must be on `frame`: frames outside the keys show the nearest key's values.
    static float poseOf(int frame) { return 100.0f + static_cast<float>(std::clamp(frame, 0, kLastKey)); }

    /// Called with each event fired, after it is counted.
    std::function<void(const std::string&)> onEvent;
};

// The sections played the documented way, as games play them: the step that reaches a frame past
// a section's end shows and fires nothing past it; a loop restarts on its start frame (its key
// fires every lap), a play once stays on its end frame; frames before the first key show that
// key's values and fire nothing.
TEST_F(CharacterTimelineTest, SectionsEndOnTheirOwnFrames)
{
    struct Case {
        const char* name;
        float speed;
        // Plays; `step` is the step just run (0 before the first), for a timer's doing.
        std::function<void(int step)> play;
        std::string expected; // events fired, then the frame and state after 400 steps
    };
    auto section = [this](int start, int end, bool loop) {
        return [=](int step) {
            if (step == 0)
                action->gotoFrameAndPlay(start, end, loop);
        };
    };
    const Case cases[] = {
        {"walk looped", 1, section(30, 59, true), "walk 14 | 40 playing"},
        {"walk looped at 1.7", 1.7f, section(30, 59, true), "walk 23 | 36 playing"},
        {"walk looped from walk's own handler", 1,
         [this](int step) {
             if (step > 0)
                 return;
             ActionTimeline* a = action;
             onEvent = [a](const std::string& event) {
                 if (event == "walk")
                     a->gotoFrameAndPlay(30, 59, true);
             };
             a->gotoFrameAndPlay(30, 59, false);
         },
         "walk 14 | 40 playing"},
        {"walk once", 1, section(30, 59, false), "walk 1 | 59 ended"},
        {"a panel sliding in over 0..20, once", 1, section(0, 20, false), "idle 1 | 20 ended"},
        {"attack once at 0.7, then the idle loop from the last-frame callback", 0.7f,
         [this](int step) {
             if (step > 0)
                 return;
             ActionTimeline* a = action;
             a->setLastFrameCallFunc([a] {
                 if (a->getStartFrame() == 60)
                     a->gotoFrameAndPlay(0, 29, true);
             });
             a->gotoFrameAndPlay(60, 89, false);
         },
         "idle 9 attack 1 | 9 playing"},
        {"walk once, replayed from the last-frame callback", 1,
         [this](int step) {
             if (step > 0)
                 return;
             ActionTimeline* a = action;
             a->setLastFrameCallFunc([a] { a->gotoFrameAndPlay(30, 59, false); });
             a->gotoFrameAndPlay(30, 59, false);
         },
         "walk 14 | 40 playing"},
        {"one frame once", 1, section(45, 45, false), "| 45 ended"},
        {"one frame on a key, looped", 1, section(60, 60, true), "attack 401 | 60 playing"},
        {"looped from inside a key's span", 1, section(40, 50, true), "| 44 playing"},
        {"attack held 10 steps by its own handler", 1,
         [this](int step) {
             ActionTimeline* a = action;
             if (step == 0) {
                 onEvent = [a](const std::string& event) {
                     if (event == "attack")
                         a->pause();
                 };
                 a->gotoFrameAndPlay(60, 89, false);
             } else if (step == 10) {
                 a->resume();
             }
         },
         "attack 1 | 89 ended"},
        {"a lead-in before frame 0, looped", 1, section(-20, 10, true), "idle 13 | 8 playing"},
        {"a lead-in before frame 0, once", 1, section(-20, 10, false), "idle 1 | 10 ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCharacter();
        onEvent = nullptr;
        std::map<std::string, int> counts;
        action->setFrameEventCallFunc([this, &counts](Frame* f) {
            const std::string event = static_cast<EventFrame*>(f)->getEvent();
            ++counts[event];
            if (onEvent)
                onEvent(event);
        });
        action->setTimeSpeed(c.speed);
        c.play(0);
        const float delta = hostDelta(kHostFrame);
        bool shownWrong = false;
        for (int step = 1; step <= 400; ++step) {
            action->step(delta);
            const int frame = action->getCurrentFrame();
            if (!shownWrong && (frame < action->getStartFrame() || frame > action->getEndFrame() ||
                                std::fabs(mover->getPositionX() - poseOf(frame)) > 1e-3f)) {
                shownWrong = true;
                ADD_FAILURE() << "step " << step << " shows " << frame << " at x " << mover->getPositionX() << " in "
                              << action->getStartFrame() << ".." << action->getEndFrame();
            }
            c.play(step);
        }
        std::string log;
        for (const char* event : {"idle", "walk", "attack", "die", "end"})
            if (counts[event] > 0)
                log += std::string(event) + " " + std::to_string(counts[event]) + " ";
        log += "| " + std::to_string(action->getCurrentFrame()) + (action->isPlaying() ? " playing" : " ended");
        EXPECT_EQ(log, c.expected);
    }
}

// Sections at the start, middle and end of the timeline, one-frame ones and a lead-in, looped and
// once, at odd speeds and the host's frame times, alone or chained by a state machine from the
// last-frame callback or from event handlers: after every step the frame lies in the section in
// force and the node shows it, and every key fired lies in that section.
TEST_F(CharacterTimelineTest, SectionSweepAgainstTheSectionInForce)
{
    struct Section {
        int start;
        int end;
    };
    const Section sections[] = {{0, 29}, {30, 59}, {90, 120}, {45, 45}, {60, 60}, {-20, 10}};
    const float speeds[] = {0.3f, 0.7f, 1, 1.7f, -0.5f};
    struct Clock {
        const char* name;
        int slowAt;
        bool jitter;
    };
    const Clock clocks[] = {{"60 Hz", 0, false}, {"60 Hz and a slow frame", 37, false}, {"60 Hz with 10 % jitter", 0, true}};
    enum class Chain { None, LastFrame, FrameEvent };
    const std::pair<Chain, const char*> chains[] = {
        {Chain::None, "alone"}, {Chain::LastFrame, "chained from the last-frame callback"},
        {Chain::FrameEvent, "chained from event handlers"}};
    constexpr int kSections = sizeof(sections) / sizeof(sections[0]);
    int failures = 0;
    std::string first;
    for (const bool loop : {true, false}) {
        for (int s = 0; s < kSections; ++s) {
            for (const float speed : speeds) {
                for (const Clock& clock : clocks) {
                    for (const auto& [chain, chainName] : chains) {
                        const std::string name = std::to_string(sections[s].start) + ".." + std::to_string(sections[s].end) +
                            (loop ? " looped" : " once") + ", speed " + std::to_string(speed) + ", " + clock.name + ", " + chainName;
                        startCharacter();
                        action->setTimeSpeed(speed);
                        int next = s;
                        // Backward, a section plays from its end frame down.
                        auto playNext = [&, loop, speed] {
                            next = (next + 1) % kSections;
                            const Section& n = sections[next];
                            action->gotoFrameAndPlay(n.start, n.end, speed < 0 ? n.end : n.start, loop);
                        };
                        std::string fault;
                        int events = 0;
                        action->setFrameEventCallFunc([&, chain = chain](Frame* f) {
                            const int key = static_cast<int>(f->getFrameIndex());
                            const int start = action->getStartFrame();
                            const int end = action->getEndFrame();
                            if ((key < start || key > end) && fault.empty())
                                fault = "key " + std::to_string(key) + " fired in " + std::to_string(start) + ".." + std::to_string(end);
                            if (chain == Chain::FrameEvent && ++events % 3 == 0)
                                playNext();
                        });
                        if (chain == Chain::LastFrame)
                            action->setLastFrameCallFunc(playNext);
                        action->gotoFrameAndPlay(sections[s].start, sections[s].end,
                                                 speed < 0 ? sections[s].end : sections[s].start, loop);
                        unsigned int seed = 12345;
                        for (int step = 1; step <= 240 && fault.empty(); ++step) {
                            long long ns = step == clock.slowAt ? kSlowFrame : kHostFrame;
                            if (clock.jitter) {
                                seed = seed * 1103515245u + 12345u;
                                ns = ns * (900 + static_cast<long long>((seed >> 8) % 201)) / 1000;
                            }
                            action->step(hostDelta(ns));
                            const int frame = action->getCurrentFrame();
                            if (frame < action->getStartFrame() || frame > action->getEndFrame() ||
                                std::fabs(mover->getPositionX() - poseOf(frame)) > 1e-3f)
                                fault = "step " + std::to_string(step) + " shows " + std::to_string(frame) + " at x " +
                                    std::to_string(mover->getPositionX()) + " in " + std::to_string(action->getStartFrame()) +
                                    ".." + std::to_string(action->getEndFrame());
                        }
                        if (!fault.empty() && failures++ == 0)
                            first = name + ": " + fault;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first;
}

// A play once that ended on a key and is then held on its end frame (paused there or sought to
// it, from the last-frame callback or later, as a pause menu freezes every animation) starts no
// new pass: the key has fired for the pass that showed it. A play started again is a new pass.
TEST_F(CharacterTimelineTest, AHoldOnTheFrameAPlayEndedOnFiresNoKeyAgain)
{
    struct Case {
        const char* name;
        int start;
        int end;
        float speed;
        void (*onLast)(ActionTimeline* a); // from the last-frame callback, or null
        void (*later)(ActionTimeline* a); // from a timer once the play has ended, or null
        std::string expected; // events fired, then the frame and state
    };
    auto holdEnd = [](ActionTimeline* a) { a->gotoFrameAndPause(a->getEndFrame()); };
    auto seekEnd = [](ActionTimeline* a) { a->setCurrentFrame(a->getEndFrame()); };
    auto freeze = [](ActionTimeline* a) { a->gotoFrameAndPause(a->getCurrentFrame()); };
    auto seekHere = [](ActionTimeline* a) {
        a->setCurrentFrame(a->getCurrentFrame());
        a->resume();
    };
    auto replay = [](ActionTimeline* a) { a->gotoFrameAndPlay(a->getStartFrame(), a->getEndFrame(), false); };
    const Case cases[] = {
        {"die held on its end key by the last-frame callback", 90, 120, 1, holdEnd, nullptr, "die 1 end 1 | 120 ended"},
        {"the same at speed 1.7", 90, 120, 1.7f, holdEnd, nullptr, "die 1 end 1 | 120 ended"},
        {"die sought to its end key by the last-frame callback", 90, 120, 1.7f, seekEnd, nullptr, "die 1 end 1 | 120 playing"},
        {"an ended attack frozen by a pause menu", 60, 89, 1, nullptr, freeze, "attack 1 | 89 ended"},
        {"an ended attack sought to its frame and resumed", 60, 89, 1, nullptr, seekHere, "attack 1 | 89 ended"},
        {"die replayed by the last-frame callback", 90, 120, 1, replay, nullptr, "die 3 end 2 | 100 playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCharacter();
        std::map<std::string, int> counts;
        action->setFrameEventCallFunc([&counts](Frame* f) { ++counts[static_cast<EventFrame*>(f)->getEvent()]; });
        ActionTimeline* a = action;
        bool ended = false;
        action->setLastFrameCallFunc([&ended, a, onLast = c.onLast] {
            ended = true;
            if (onLast)
                onLast(a);
        });
        action->setTimeSpeed(c.speed);
        action->gotoFrameAndPlay(c.start, c.end, false);
        bool laterDone = false;
        for (int step = 1; step <= 72; ++step) {
            action->step(hostDelta(kHostFrame));
            if (ended && c.later && !laterDone) {
                laterDone = true;
                c.later(action);
            }
        }
        std::string log;
        for (const char* event : {"idle", "walk", "attack", "die", "end"})
            if (counts[event] > 0)
                log += std::string(event) + " " + std::to_string(counts[event]) + " ";
        log += "| " + std::to_string(action->getCurrentFrame()) + (action->isPlaying() ? " playing" : " ended");
        EXPECT_EQ(log, c.expected);
    }
}





// A play head that lies past the end frame before the step (a play started beyond its end, a
// range given backwards, a resume after `gotoFrameAndPause` past the section's end) ends there:
// it does not turn back to the end frame and fire the keys between.
TEST_F(CharacterTimelineTest, AHeadPastTheEndFrameDoesNotTurnBack)
{
    struct Case {
        const char* name;
        void (*play)(ActionTimeline* a);
        std::string expected; // the keys fired by the steps, then the frame and x
    };
    const Case cases[] = {
        {"walk looped, started at 80", [](ActionTimeline* a) { a->gotoFrameAndPlay(30, 59, 80, true); },
         "walk | 31 131"},
        {"walk once, started at 80", [](ActionTimeline* a) { a->gotoFrameAndPlay(30, 59, 80, false); }, "| 80 180"},
        {"the whole range given backwards", [](ActionTimeline* a) { a->gotoFrameAndPlay(120, 0, true); }, "end | 120 220"},
        {"walk looped, paused on 100 and resumed",
         [](ActionTimeline* a) {
             a->gotoFrameAndPlay(30, 59, true);
             a->gotoFrameAndPause(100);
             a->resume();
         },
         "| 100 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCharacter();
        std::set<std::string> fired;
        action->setFrameEventCallFunc([&fired](Frame* f) { fired.insert(static_cast<EventFrame*>(f)->getEvent()); });
        c.play(action);
        fired.clear();
        for (int step = 1; step <= 2; ++step)
            action->step(hostDelta(kHostFrame));
        std::string log;
        for (const std::string& event : fired)
            log += event + " ";
        log += "| " + std::to_string(action->getCurrentFrame()) + " " + std::to_string(static_cast<int>(mover->getPositionX()));
        EXPECT_EQ(log, c.expected);
    }
}

// A character keyed as games key sound cues: no section starts on a key. Idle 0..29 blinks at 10
// and readies at 25, walk 30..59 steps at 37 and 52, attack 60..89 swings at 75; the node's x is
// the frame (pose keys on the cue frames, 0 and 120), all times `scale`.
class SoundCueTimelineTest : public KeyedCharacterTest {
protected:
    struct Cue {
        int frame;
        const char* name;
    };
    static constexpr Cue kCues[] = {{10, "blink"}, {25, "ready"}, {37, "stepL"}, {52, "stepR"}, {75, "swing"}};
    static constexpr int kLastKey = 120;

    void startCues(int scale)
    {
        std::vector<std::pair<unsigned int, float>> pose;
        for (unsigned int index : {0u, 10u, 25u, 37u, 52u, 75u, unsigned(kLastKey)})
            pose.emplace_back(index * scale, static_cast<float>(index * scale));
        std::vector<std::pair<unsigned int, std::string>> cues;
        for (const Cue& cue : kCues)
            cues.emplace_back(cue.frame * scale, cue.name);
        startKeyed(kLastKey * scale, pose, cues);
    }

    /// The cues a pass over start..end fires up to `upTo`: those from its start frame on. A key
    /// before the start frame is in force there, but not of the section.
    static std::string passOf(int start, int end, int upTo, int scale)
    {
        std::string fired;
        for (const Cue& cue : kCues)
            if (cue.frame * scale >= start && cue.frame * scale <= std::min(end, upTo))
                fired += std::string(cue.name) + " ";
        return fired;
    }
};

// Sound cues looped by section, 600 host frames each: a loop whose start frame lies in an earlier key's
// span shows that key's values but never fires it, neither at the jump that starts it nor at a
// restart, however many keys of its own the section holds.
TEST_F(SoundCueTimelineTest, ALoopFiresNoKeyOutsideItsSectionAtARestart)
{
    struct Case {
        const char* name;
        void (*play)(ActionTimeline* a);
        const char* landing; // the key outside the section
        int expected; // times it fires: by the intro's own play alone
        const char* own; // a key of the section's own, which fires every lap, or null
    };
    const Case cases[] = {
        {"walk 30..59 looped", [](ActionTimeline* a) { a->gotoFrameAndPlay(30, 59, true); }, "ready", 0, "stepL"},
        {"40..59 inside stepL's span, holding stepR", [](ActionTimeline* a) { a->gotoFrameAndPlay(40, 59, true); },
         "stepL", 0, "stepR"},
        {"a beat loop 30..90 after an intro played 0..30",
         [](ActionTimeline* a) {
             a->setLastFrameCallFunc([a] {
                 if (a->getEndFrame() == 30)
                     a->gotoFrameAndPlay(30, 90, true);
             });
             a->gotoFrameAndPlay(0, 30, false);
         },
         "ready", 1, "swing"},
        {"walk replayed once from its last-frame callback",
         [](ActionTimeline* a) {
             a->setLastFrameCallFunc([a] { a->gotoFrameAndPlay(30, 59, false); });
             a->gotoFrameAndPlay(30, 59, false);
         },
         "ready", 0, "stepR"},
        {"60..74 holding no key of its own", [](ActionTimeline* a) { a->gotoFrameAndPlay(60, 74, true); }, "stepR", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCues(1);
        std::map<std::string, int> counts;
        action->setFrameEventCallFunc([&counts](Frame* f) { ++counts[static_cast<EventFrame*>(f)->getEvent()]; });
        c.play(action);
        for (int step = 1; step <= 600; ++step) {
            action->step(hostDelta(kHostFrame));
            // The values in force on every frame, the restart's start frame too.
            ASSERT_FLOAT_EQ(mover->getPositionX(), static_cast<float>(action->getCurrentFrame())) << "step " << step;
        }
        EXPECT_EQ(counts[c.landing], c.expected);
        if (c.own != nullptr)
            EXPECT_GE(counts[c.own], 9) << c.own; // every lap
    }
}

// A state machine moving from idle to the walk cycle 40..59, which starts inside stepL's span: the
// jump into the new section shows stepL's values but fires it not, whatever played before it and
// whichever handler makes the jump, nor do the laps after it.
TEST_F(SoundCueTimelineTest, AJumpIntoAnotherSectionFiresNoKeyBeforeIt)
{
    struct Case {
        const char* name;
        bool idleLoops;
        // Chains to the walk cycle: from the frame-event or last-frame callback, or from a timer.
        void (*onEvent)(ActionTimeline* a, const std::string& event);
        void (*onLast)(ActionTimeline* a);
        void (*later)(ActionTimeline* a); // a few steps after idle's end (or after step 45)
    };
    auto walk = [](ActionTimeline* a) { a->gotoFrameAndPlay(40, 59, true); };
    const Case cases[] = {
        {"from idle's ready handler", true,
         [](ActionTimeline* a, const std::string& e) {
             if (e == "ready" && a->getStartFrame() == 0)
                 a->gotoFrameAndPlay(40, 59, true);
         },
         nullptr, nullptr},
        {"from idle's last-frame callback", false, nullptr, walk, nullptr},
        {"by the game after idle has ended", false, nullptr, nullptr, walk},
        {"by the game while idle loops", true, nullptr, nullptr, walk},
        {"shown paused on 40 after idle, then played", false, nullptr, nullptr,
         [](ActionTimeline* a) {
             a->gotoFrameAndPause(40);
             a->gotoFrameAndPlay(40, 59, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCues(1);
        std::map<std::string, int> counts;
        ActionTimeline* a = action;
        action->setFrameEventCallFunc([&counts, a, onEvent = c.onEvent](Frame* f) {
            const std::string& event = static_cast<EventFrame*>(f)->getEvent();
            ++counts[event];
            if (onEvent)
                onEvent(a, event);
        });
        int endedAt = 0;
        int step = 0;
        action->setLastFrameCallFunc([&endedAt, &step, a, onLast = c.onLast] {
            if (endedAt == 0)
                endedAt = step;
            if (onLast && a->getStartFrame() == 0)
                onLast(a);
        });
        action->gotoFrameAndPlay(0, 29, c.idleLoops);
        for (step = 1; step <= 600; ++step) {
            action->step(hostDelta(kHostFrame));
            if (c.later && step == (c.idleLoops ? 45 : (endedAt != 0 ? endedAt + 5 : -1)))
                c.later(action);
        }
        EXPECT_EQ(action->getStartFrame(), 40);
        EXPECT_FLOAT_EQ(mover->getPositionX(), static_cast<float>(action->getCurrentFrame()));
        EXPECT_EQ(counts["stepL"], 0);
        EXPECT_GE(counts["stepR"], 20); // every lap
    }
}

// Sections with and without keys of their own, starting on a key or inside a key's span, looped
// by the engine, replayed from their own last-frame callback or started after an intro, at the
// host's frame times (with jitter), at the timeline's size and at ten times it: the cues fired
// match the model lap by lap, and the node shows every frame's values.
TEST_F(SoundCueTimelineTest, SectionSweepAgainstAModel)
{
    struct Section {
        int start;
        int end;
    };
    const Section sections[] = {{0, 29}, {30, 59}, {40, 59}, {37, 59}, {60, 74}, {26, 36}, {30, 90}, {52, 52}, {37, 52}};
    enum class Road { Loop, ReplayedFromLastFrame, AfterAnIntro, AfterIdle };
    const std::pair<Road, const char*> roads[] = {
        {Road::Loop, "looped"}, {Road::ReplayedFromLastFrame, "replayed from its last-frame callback"},
        {Road::AfterAnIntro, "looped after an intro from 0"},
        {Road::AfterIdle, "looped from the last-frame callback of idle 0..29 played once"}};
    const float speeds[] = {1, 0.7f, 1.7f};
    int failures = 0;
    std::string first;
    for (const int scale : {1, 10}) {
        for (const Section& section : sections) {
            for (const auto& [road, roadName] : roads) {
                for (const float speed : speeds) {
                    for (const bool jitter : {false, true}) {
                        const int s = section.start * scale;
                        const int e = section.end * scale;
                        const std::string name = std::to_string(s) + ".." + std::to_string(e) + " " + roadName +
                            ", speed " + std::to_string(speed) + (jitter ? ", jitter" : "") + ", scale " +
                            std::to_string(scale);
                        startCues(scale);
                        action->setTimeSpeed(speed * static_cast<float>(scale));
                        std::string fired;
                        int laps = 0; // ends seen
                        action->setFrameEventCallFunc([&fired](Frame* f) { fired += static_cast<EventFrame*>(f)->getEvent() + " "; });
                        ActionTimeline* a = action;
                        const bool intro = road == Road::AfterAnIntro && s > 0;
                        const int idleEnd = 29 * scale;
                        const bool idle = road == Road::AfterIdle && s > idleEnd;
                        action->setLastFrameCallFunc([&, a, s, e, road = road] {
                            fired += "| ";
                            ++laps;
                            if (road == Road::ReplayedFromLastFrame)
                                a->gotoFrameAndPlay(s, e, false);
                            else if (road == Road::AfterAnIntro && a->getStartFrame() == 0 && a->getEndFrame() == s)
                                a->gotoFrameAndPlay(s, e, true);
                            else if (road == Road::AfterIdle && a->getStartFrame() == 0 && a->getEndFrame() == idleEnd)
                                a->gotoFrameAndPlay(s, e, true);
                        });
                        if (intro)
                            action->gotoFrameAndPlay(0, s, false);
                        else if (idle)
                            action->gotoFrameAndPlay(0, idleEnd, false);
                        else
                            action->gotoFrameAndPlay(s, e, road != Road::ReplayedFromLastFrame);
                        std::string fault;
                        unsigned int seed = 777;
                        for (int step = 1; step <= 600 && fault.empty(); ++step) {
                            long long ns = kHostFrame;
                            if (jitter) {
                                seed = seed * 1103515245u + 12345u;
                                ns = ns * (900 + static_cast<long long>((seed >> 8) % 201)) / 1000;
                            }
                            action->step(hostDelta(ns));
                            if (std::fabs(mover->getPositionX() - static_cast<float>(action->getCurrentFrame())) > 1e-3f)
                                fault = "step " + std::to_string(step) + " shows x " + std::to_string(mover->getPositionX()) +
                                    " on " + std::to_string(action->getCurrentFrame());
                        }
                        // The model: every pass, the first one too, fires the keys of its
                        // section from its start frame on, whatever played before it.
                        std::string expected;
                        int lap = 0;
                        if (intro) {
                            expected += passOf(0, s, s, scale) + "| ";
                            ++lap;
                        } else if (idle) {
                            expected += passOf(0, idleEnd, idleEnd, scale) + "| ";
                            ++lap;
                        }
                        for (; lap <= laps; ++lap) {
                            const bool last = lap == laps;
                            expected += passOf(s, e, last ? action->getCurrentFrame() : e, scale);
                            if (!last)
                                expected += "| ";
                        }
                        if (fault.empty() && fired != expected)
                            fault = "fired \"" + fired + "\", the model \"" + expected + "\"";
                        if (!fault.empty() && failures++ == 0)
                            first = name + ": " + fault;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "first: " << first;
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
