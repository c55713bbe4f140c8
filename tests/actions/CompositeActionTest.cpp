/*
 * Drives the composite actions (sequence, spawn, repeat, repeat forever, reverse time, targeted)
 * and checks which inner actions they start, update and stop, and with what progress. Some tests
 * call startWithTarget, then update or step, directly on a composite whose inner actions record
 * their calls; others run it on a node of the fixture's scene and advance the action manager frame
 * by frame. In both ways the first step only starts the clock and its delta is dropped, so
 * expected values count time from the second step. Many tests are tables of cases whose numbers
 * follow from the durations, and inner actions write to logs or counters that the test owns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <typeinfo>
#include <string>
#include <vector>

#include "RecordingInstant.h"
#include "RecordingInterval.h"
#include "actions/ActionEase.h"
#include "actions/ActionManager.h"
#include "actions/CallFunc.h"
#include "actions/DelayTime.h"
#include "actions/ExtraAction.h"
#include "actions/MoveBy.h"
#include "actions/Repeat.h"
#include "actions/ReverseTime.h"
#include "actions/Sequence.h"
#include "actions/Spawn.h"
#include "actions/Speed.h"
#include "actions/TargetedAction.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "scene/Node.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using test::RecordingInstant;
using test::RecordingInterval;
using Log = std::vector<std::string>;

// Compares a recorder's whole update history, so an extra or missing update fails as surely as a
// wrong value.
void expectProgress(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // The sizes must match before the loop, which indexes both vectors by the first one's size. A
    // failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "update " << i;
}

// Builds the argument for the create overloads that take a Vector, as opposed to the variadic
// forms that end in nullptr.
Vector<FiniteTimeAction*> list(std::initializer_list<FiniteTimeAction*> actions)
{
    Vector<FiniteTimeAction*> result;
    for (FiniteTimeAction* action : actions)
        result.pushBack(action);
    return result;
}

class CompositeActionTest : public test::RunningSceneFixture {
protected:
    // The node has to be in the fixture's scene for the actions it runs to advance with frame().
    Node* runningNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
    // Advances the action manager alone by a delta the test picks, so results don't depend on real
    // time. The first frame after runAction only starts the action's clock.
    void frame(float dt = 0.016f) { director->getActionManager()->update(dt); }
};

// Progress is split at first / (first + second). For durations 1 and 3 the split is 0.25: progress
// 0.1 gives the first action 0.1 / 0.25 = 0.4, and progress 0.5 finishes the first with 1, then
// gives the second (0.5 - 0.25) / 0.75 = 1/3.
TEST_F(CompositeActionTest, SequenceHandsProgressToTheActionOfTheMoment)
{
    struct Case {
        const char* name;
        float first;
        float second;
        std::vector<float> progress;
        std::vector<float> firstUpdates;
        std::vector<float> secondUpdates;
        // Starts and stops show the handover. Going back from 0.75 to 0.25 takes the second action
        // to 0 and stops it, then starts the first again, hence two starts but one stop of the
        // first.
        int firstStarts, firstStops, secondStarts, secondStops;
    };
    const Case cases[] = {
        {"within the first", 1, 1, {0, 0.25f}, {0, 0.5f}, {}, 1, 0, 0, 0},
        {"crossing the split completes the first", 1, 1, {0, 0.75f}, {0, 1}, {0.5f}, 1, 1, 1, 0},
        {"a skipped first runs whole", 1, 1, {0.75f}, {1}, {0.5f}, 1, 1, 1, 0},
        {"backwards into the first", 1, 1, {0.75f, 0.25f}, {1, 0.5f}, {0.5f, 0}, 2, 1, 1, 1},
        {"uneven split", 1, 3, {0.1f, 0.5f, 1}, {0.4f, 1}, {1.0f / 3, 1}, 1, 1, 1, 0},
        {"the end", 1, 1, {1}, {1}, {1}, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* first = RecordingInterval::create(c.first);
        auto* second = RecordingInterval::create(c.second);
        auto* sequence = Sequence::createWithTwoActions(first, second);
        EXPECT_FLOAT_EQ(sequence->getDuration(), c.first + c.second);
        // A null target is enough here, because the recorders only note their calls.
        sequence->startWithTarget(nullptr);
        for (float t : c.progress)
            sequence->update(t);
        expectProgress(first->updates, c.firstUpdates);
        expectProgress(second->updates, c.secondUpdates);
        EXPECT_EQ(first->starts, c.firstStarts);
        EXPECT_EQ(first->stops, c.firstStops);
        EXPECT_EQ(second->starts, c.secondStarts);
        // The sequence itself is never stopped here, so the second action has no stop even when
        // progress has reached 1.
        EXPECT_EQ(second->stops, c.secondStops);
    }
}

// A sequence remembers which inner action it ran last and passes stop() to that one alone. Before
// any update there is none, so stop() must reach neither action.
TEST_F(CompositeActionTest, SequenceStopStopsOnlyTheActionThatRanLast)
{
    auto* first = RecordingInterval::create(1);
    auto* second = RecordingInterval::create(1);
    auto* sequence = Sequence::createWithTwoActions(first, second);
    sequence->startWithTarget(nullptr);
    sequence->stop();
    EXPECT_EQ(first->stops + second->stops, 0) << "nothing ran yet";

    // Starting again must work after a stop that came before any update. Progress 0.25 is half of
    // the first action, so only that one has run when the second stop comes.
    sequence->startWithTarget(nullptr);
    sequence->update(0.25f);
    sequence->stop();
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 0);
}

// Instants take next to no time, so both are called in the very first frame, although its delta is
// dropped. The sequence still counts as running until a second step finds it done.
TEST_F(CompositeActionTest, SequenceOfInstantsRunsBothOnTheFirstFrame)
{
    Log log;
    Node* node = runningNode();
    node->runAction(Sequence::create(RecordingInstant::create(&log, "a"), RecordingInstant::create(&log, "b"),
                                     nullptr));
    frame();
    EXPECT_EQ(log, (Log{"a", "b"}));
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
    frame();
    EXPECT_EQ(log, (Log{"a", "b"})) << "a finished instant is not run again";
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
}

// The elapsed time after the three frames is 0, 0.5 and 1 second. The third frame both completes
// the move with progress 1 and runs the instant; the call must not wait for a fourth frame.
TEST_F(CompositeActionTest, SequenceCallsItsLastStepOnTheFrameTheMoveCompletes)
{
    Log log;
    Node* node = runningNode();
    auto* move = RecordingInterval::create(1);
    node->runAction(Sequence::create(move, RecordingInstant::create(&log, "call"), nullptr));
    frame(0.5f); // the first frame's delta is discarded
    frame(0.5f);
    EXPECT_TRUE(log.empty());
    frame(0.5f);
    EXPECT_EQ(log, Log{"call"});
    expectProgress(move->updates, {0, 0.5f, 1});
}

// A list is folded in pairs, so three actions become a pair holding a pair. Durations show the
// rule: a sequence adds them, 1 + 2 + 4 = 7, while a spawn takes the longest, 4. An empty list, or
// a null as the first argument, gives null.
TEST_F(CompositeActionTest, ListFormsFoldFromTheLeftAndRefuseEmptyOrNullLists)
{
    using Make = std::function<ActionInterval*()>;
    // The three actions are shared by several composites below. That works because none of them is
    // started: only durations are read.
    auto* a = RecordingInterval::create(1);
    auto* b = RecordingInterval::create(2);
    auto* c = RecordingInterval::create(4);
    struct Case {
        const char* name;
        Make make;
        bool null;
        float duration;
    };
    const Case cases[] = {
        {"sequence of three", [&] { return Sequence::create(a, b, c, nullptr); }, false, 7},
        {"sequence of one pairs an extra action", [&] { return Sequence::create(a, nullptr); }, false, 1},
        {"sequence vector", [&] { return Sequence::create(list({a, b})); }, false, 3},
        {"sequence empty vector", [&] { return Sequence::create(Vector<FiniteTimeAction*>()); }, true, 0},
        {"sequence null first", [&] { return Sequence::create(nullptr); }, true, 0},
        {"spawn of three", [&] { return Spawn::create(a, b, c, nullptr); }, false, 4},
        {"spawn of one", [&] { return Spawn::create(b, nullptr); }, false, 2},
        {"spawn empty vector", [&] { return Spawn::create(Vector<FiniteTimeAction*>()); }, true, 0},
        {"spawn null first", [&] { return Spawn::create(nullptr); }, true, 0},
    };
    // The loop's c hides the action c declared above. The lambdas in the table were bound to the
    // action, so the two don't mix.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInterval* action = c.make();
        EXPECT_EQ(action == nullptr, c.null);
        // The null cases have no duration to read; their 0 in the table is only a filler.
        if (action) {
            EXPECT_FLOAT_EQ(action->getDuration(), c.duration);
        }
    }
}

// A composite can't be built around a null inner action: create returns null for either position
// of a pair and for each single holder.
TEST_F(CompositeActionTest, NullInnerActionsGiveANullCreate)
{
    auto* action = RecordingInterval::create(1);
    auto* node = Node::create();
    std::vector<std::pair<const char*, std::function<Action*()>>> cases = {
        {"sequence first", [&] { return Sequence::createWithTwoActions(nullptr, action); }},
        {"sequence second", [&] { return Sequence::createWithTwoActions(action, nullptr); }},
        {"spawn first", [&] { return Spawn::createWithTwoActions(nullptr, action); }},
        {"spawn second", [&] { return Spawn::createWithTwoActions(action, nullptr); }},
        {"repeat", [&] { return Repeat::create(nullptr, 3); }},
        {"repeat forever", [&] { return RepeatForever::create(nullptr); }},
        {"reverse time", [&] { return ReverseTime::create(nullptr); }},
        {"targeted", [&] { return TargetedAction::create(node, nullptr); }},
    };
    for (auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(make(), nullptr);
    }

    // An inner action taken away later leaves a composite that runs as an empty one.
    auto* repeat = Repeat::create(RecordingInterval::create(1), 2);
    // Taking the inner action away is allowed after creation, unlike passing null to create.
    // Starting, stepping and stopping must then cope with the null, while clone() and reverse()
    // have nothing to copy and return null.
    repeat->setInnerAction(nullptr);
    auto* forever = RepeatForever::create(RecordingInterval::create(1));
    forever->setInnerAction(nullptr);
    // The list type is spelled out because Repeat and RepeatForever pointers have no common type
    // that bare braces could deduce.
    for (ActionInterval* emptied : std::initializer_list<ActionInterval*>{repeat, forever}) {
        emptied->startWithTarget(node);
        emptied->step(0);
        emptied->step(1);
        emptied->stop();
        EXPECT_EQ(emptied->clone(), nullptr);
        EXPECT_EQ(emptied->reverse(), nullptr);
    }
}

// The deltas vary from 0.10 to 0.16 seconds, so cycles of 2 seconds mostly end in the middle of a
// frame and the overshoot is carried over. About 130 seconds pass, some 65 cycles, so even a small
// drift per cycle would take x out of 0 to 100.
TEST_F(CompositeActionTest, RepeatForeverOfAMoveAndItsReturnKeepsTheNodeOnItsPath)
{
    Node* node = runningNode();
    auto* go = MoveBy::create(1, Vec2(100, 0));
    node->runAction(RepeatForever::create(Sequence::create(go, go->reverse(), nullptr)));
    for (int i = 0; i < 1000; ++i) {
        frame(0.1f + 0.01f * static_cast<float>(i % 7));
        ASSERT_GE(node->getPosition().x, -1e-3f);
        ASSERT_LE(node->getPosition().x, 100 + 1e-3f);
    }
    EXPECT_EQ(node->getNumberOfRunningActions(), 1);
}

// A MoveBy of exactly that class is driven by the Sequence without virtual calls; a subclass
// and every other kind go through their own update. Both ways keep what moved the node in
// between and skip an action of the moment that is already done.
class CountingMove : public MoveBy {
public:
    // A factory of its own is needed, since the inherited one would make an exact MoveBy. The
    // autorelease hands the new object to the pool, so the caller owns nothing and must not
    // release it.
    static CountingMove* create(float duration, const Vec2& delta)
    {
        auto* ret = new CountingMove();
        ret->initWithDuration(duration, delta);
        ret->autorelease();
        return ret;
    }
    // Counts first, then lets MoveBy do the moving. The count reveals whether the sequence called
    // this override or bypassed it.
    void update(float time) override
    {
        ++updates;
        MoveBy::update(time);
    }
    int updates{0};
};

// Both kinds of move must give the same positions. A move adds to where the node is now instead of
// setting an absolute position, so shifts made by others between frames survive.
TEST_F(CompositeActionTest, SequenceOfMovesKeepsOtherDisplacementsAndSkipsADoneMove)
{
    struct Case {
        const char* name;
        std::function<MoveBy*(float, const Vec2&)> make;
    };
    const Case cases[] = {
        {"exactly MoveBy", [](float d, const Vec2& v) -> MoveBy* { return MoveBy::create(d, v); }},
        {"a subclass", [](float d, const Vec2& v) -> MoveBy* { return CountingMove::create(d, v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        MoveBy* right = c.make(1, Vec2(100, 0));
        MoveBy* up = c.make(1, Vec2(0, 100));
        node->runAction(Sequence::createWithTwoActions(right, up));
        frame(0.5f); // the first frame's delta is discarded
        frame(0.5f);
        EXPECT_EQ(node->getPosition(), Vec2(50, 0));
        // The move is at (50, 0) here. The shift to (50, 7) must not be undone when the next frame
        // completes the move at (100, 7).
        node->setPosition(node->getPosition() + Vec2(0, 7));
        frame(0.5f);
        EXPECT_EQ(node->getPosition(), Vec2(100, 7)) << "the nudge is carried forward";
        frame(0.5f);
        EXPECT_EQ(node->getPosition(), Vec2(100, 57));
        node->setPosition(node->getPosition() + Vec2(-3, 0));
        frame(0.5f);
        // The elapsed time is now the full 2 seconds. The second move ends at y 107, its 100 on
        // top of the earlier 7, and x keeps the shift of -3.
        EXPECT_EQ(node->getPosition(), Vec2(97, 107));
        // The cast gives null for the exact MoveBy, which has no counter. Both moves come from the
        // same maker, so the static cast below holds once this one succeeds. Each is updated three
        // times, because the frame that lands on the split finishes the first move and also starts
        // the second.
        if (auto* counting = dynamic_cast<CountingMove*>(right)) {
            EXPECT_EQ(counting->updates, 3) << "the subclass's own update ran every time";
            EXPECT_EQ(static_cast<CountingMove*>(up)->updates, 3);
        }

        // An action of the moment that is done (stepped to its end elsewhere) is not updated.
        MoveBy* done = c.make(1, Vec2(10, 0));
        // The test keeps a pointer to the first move so it can step it behind the sequence's back.
        // The pair lasts 2 seconds, so progress 0.1 is 0.2 of the first move, which puts x at 2.
        auto* sequence = Sequence::createWithTwoActions(done, c.make(1, Vec2(0, 10)));
        Node* other = runningNode();
        sequence->startWithTarget(other);
        sequence->update(0.1f);
        EXPECT_EQ(other->getPosition(), Vec2(2, 0));
        // The first step drops its delta, so a second one is needed to reach the end.
        done->step(0);
        done->step(1);
        ASSERT_TRUE(done->isDone());
        // Back at the origin, any further update of the finished move would show as a changed x.
        other->setPosition(0, 0);
        sequence->update(0.2f);
        EXPECT_EQ(other->getPosition(), Vec2(0, 0));
    }
}

// The shorter action is paired with a delay that fills the difference, here 1 + 2 seconds against
// 3. Progress 1/6 of 3 seconds is 0.5 of the short action but 1/6 of the long one, and progress
// 0.5 lies beyond the short one's end, so it gets its final 1.
TEST_F(CompositeActionTest, SpawnPadsTheShorterActionAndStopsBoth)
{
    auto* shortOne = RecordingInterval::create(1);
    auto* longOne = RecordingInterval::create(3);
    auto* spawn = Spawn::createWithTwoActions(shortOne, longOne);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 3);

    spawn->startWithTarget(nullptr);
    spawn->update(1.0f / 6);
    spawn->update(0.5f);
    expectProgress(shortOne->updates, {0.5f, 1});
    expectProgress(longOne->updates, {1.0f / 6, 0.5f});
    spawn->stop();
    // This single stop came when the split at 1/3 was crossed. At the end the delay was the one
    // running, so stopping the spawn must not stop the short action again.
    EXPECT_EQ(shortOne->stops, 1) << "the padded sequence stops the action that ran last";
    EXPECT_EQ(longOne->stops, 1);

    // Reversed, the delay comes first for the shorter action.
    auto* reversed = Spawn::createWithTwoActions(RecordingInterval::create(1), RecordingInterval::create(3))->reverse();
    ASSERT_NE(reversed, nullptr);
    reversed->startWithTarget(nullptr);
    reversed->update(0.5f);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 3);
}

// Progress times the number of cycles tells where the inner action is. With 3 cycles, 0.8 gives
// 2.4: finish the first cycle, run the second whole, then 0.4 of the third. That makes three
// starts and two stops.
TEST_F(CompositeActionTest, RepeatCompletesAndRestartsEachCycle)
{
    struct Case {
        const char* name;
        float innerDuration;
        unsigned times;
        std::vector<float> progress;
        std::vector<float> innerUpdates;
        int starts, stops;
        bool done;
    };
    // A boundary belongs to the cycle that ends there: at 1/3 the inner action gets its 1 but is
    // neither stopped nor restarted until progress goes on. At progress 1 the last cycle is
    // stopped too, so starts and stops are equal.
    const Case cases[] = {
        {"within the first cycle", 1, 3, {0, 0.2f}, {0, 0.6f}, 1, 0, false},
        {"into the second cycle", 1, 3, {0, 0.5f}, {0, 1, 0.5f}, 2, 1, false},
        {"exactly at a boundary", 1, 3, {0, 1.0f / 3}, {0, 1}, 1, 0, false},
        {"across two cycles in one step", 1, 3, {0, 0.8f}, {0, 1, 1, 0.4f}, 3, 2, false},
        {"the end", 1, 3, {0, 0.5f, 1}, {0, 1, 0.5f, 1, 1}, 3, 3, true},
        {"one large step to the end", 2, 2, {1}, {1, 1}, 2, 2, true},
        {"times 0 updates once with 0", 1, 0, {0}, {0}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* inner = RecordingInterval::create(c.innerDuration);
        auto* repeat = Repeat::create(inner, c.times);
        // Zero cycles give the smallest positive duration used here instead of 0.
        EXPECT_FLOAT_EQ(repeat->getDuration(), c.times ? c.innerDuration * static_cast<float>(c.times) : FLT_EPSILON);
        repeat->startWithTarget(nullptr);
        for (float t : c.progress)
            repeat->update(t);
        expectProgress(inner->updates, c.innerUpdates);
        EXPECT_EQ(inner->starts, c.starts);
        EXPECT_EQ(inner->stops, c.stops);
        EXPECT_EQ(repeat->isDone(), c.done);
    }
}

// The split of a Repeat's last cycle is a float product that may round below 1: the last cycle
// must still complete once, with nothing run again after it, however the Repeat is wrapped.
TEST_F(CompositeActionTest, RepeatRunsItsInnerActionExactlyTimesOverWhateverTheDuration)
{
    struct Wrapper {
        const char* name;
        std::function<Action*(Repeat*)> wrap;
    };
    const Wrapper wrappers[] = {
        {"bare", [](Repeat* r) { return r; }},
        {"in a Speed", [](Repeat* r) { return Speed::create(r, 1); }},
        {"in an EaseIn", [](Repeat* r) { return EaseIn::create(r, 2); }},
        {"in a Spawn", [](Repeat* r) { return Spawn::createWithTwoActions(r, DelayTime::create(0.001f)); }},
    };
    int failures = 0;
    for (const Wrapper& wrapper : wrappers) {
        for (float duration : {0.01f, 0.05f, 0.1f, 1.0f / 3}) {
            // The loops stop doing work after five failures, so a general fault doesn't flood the
            // output.
            for (unsigned times = 1; times <= 50 && failures < 5; ++times) {
                // The callback holds a reference to this counter, which lives for one pass of the
                // loop. Both nodes are removed before the pass ends.
                int calls = 0;
                Node* moved = runningNode();
                moved->runAction(wrapper.wrap(Repeat::create(MoveBy::create(duration, Vec2(10, 0)), times)));
                Node* called = runningNode();
                called->runAction(wrapper.wrap(Repeat::create(
                    Sequence::createWithTwoActions(CallFunc::create([&] { ++calls; }), DelayTime::create(duration)),
                    times)));
                // Enough frames for the whole run plus 4 spare ones, which cover the dropped first
                // delta and any rounding. For 50 cycles of 0.1 seconds that is 5 seconds, about
                // 300 + 4 frames. Calls made after the end would be counted as well.
                const int frames = static_cast<int>(duration * static_cast<float>(times) * 60) + 4;
                for (int i = 0; i < frames; ++i)
                    frame(1.0f / 60);
                const bool right = std::abs(moved->getPosition().x - 10.0f * static_cast<float>(times)) < 1e-3f &&
                                   calls == static_cast<int>(times) && moved->getNumberOfRunningActions() == 0 &&
                                   called->getNumberOfRunningActions() == 0;
                EXPECT_TRUE(right) << wrapper.name << ", " << times << " times " << duration << " s: ends at x "
                                   << moved->getPosition().x << ", the call ran " << calls << " times";
                failures += right ? 0 : 1;
                moved->removeFromParent();
                called->removeFromParent();
            }
        }
    }
}

TEST_F(CompositeActionTest, RepeatRunsAnInstantActionAsManyTimesAsAsked)
{
    // Alone, inside a sequence after a timed action, and inside a spawn.
    const struct Wrapper {
        const char* name;
        std::function<FiniteTimeAction*(FiniteTimeAction*)> wrap;
    } wrappers[] = {
        {"alone", [](FiniteTimeAction* a) { return a; }},
        {"in a sequence", [](FiniteTimeAction* a) { return Sequence::create(DelayTime::create(0.02f), a, nullptr); }},
        {"in a spawn", [](FiniteTimeAction* a) { return Spawn::create(DelayTime::create(0.02f), a, nullptr); }},
    };
    for (const Wrapper& wrapper : wrappers) {
        for (unsigned times : {0u, 1u, 2u, 3u, 5u}) {
            SCOPED_TRACE(std::string(wrapper.name) + ", " + std::to_string(times) + " times");
            Log log;
            Node* node = runningNode();
            node->runAction(static_cast<Action*>(wrapper.wrap(Repeat::create(RecordingInstant::create(&log, "x"), times))));
            for (int i = 0; i < 6; ++i)
                frame();
            EXPECT_EQ(log.size(), times);
            EXPECT_EQ(node->getNumberOfRunningActions(), 0);
            node->removeFromParent();
        }
    }
}

// Cycles that take time are bounded by the frame's own time: no count of them is refused, and
// each frame runs what the elapsed time reaches, at any frame time and speed.
TEST_F(CompositeActionTest, TimedCyclesAreNeverRefusedWhateverTheirCount)
{
    // Captures what is logged during the whole test, so the last check can demand that no step was
    // cut short.
    test::LogCapture log;
    // Each move adds one unit of x in the same time, which makes x a direct measure of how much
    // action time has been played.
    const auto moves = [](int count, float each) {
        Vector<FiniteTimeAction*> list;
        for (int i = 0; i < count; ++i)
            list.pushBack(MoveBy::create(each, Vec2(1, 0)));
        return Sequence::create(list);
    };
    struct Nest {
        const char* name;
        // The nest for the node, and the seconds one unit of its x takes.
        std::function<ActionInterval*(Node*)> make;
        float secondsPerUnit;
    };
    const Nest nests[] = {
        {"a sequence of 100 moves 20,000 times", [&](Node*) { return Repeat::create(moves(100, 0.01f), 20000); }, 0.01f},
        {"12 one-second moves 99,999 times", [&](Node*) { return Repeat::create(moves(12, 1), 99999); }, 1},
        {"waves of repeated moves 1,000 times",
         [&](Node*) {
             // The wave plays 5 single moves, then 5 pairs, which is 15 units in 0.3 seconds. Both
             // halves move at the same rate, so x stays linear across the split.
             auto* wave = Sequence::createWithTwoActions(Repeat::create(moves(1, 0.02f), 5),
                                                         Repeat::create(moves(2, 0.02f), 5));
             return Repeat::create(wave, 1000);
         },
         0.02f},
        {"forever a repeat of 50 moves 25,000 times",
         [&](Node*) { return RepeatForever::create(Repeat::create(moves(50, 0.03f), 25000)); }, 0.03f},
        {"eased and targeted nests of a million cycles",
         [&](Node* node) {
             // The ease has rate 1, which leaves progress unchanged; another rate would bend the
             // curve and break the linear check. The two counts multiply to a million cycles.
             auto* inner = Repeat::create(TargetedAction::create(node, moves(1, 0.05f)), 1000);
             return Repeat::create(EaseIn::create(inner, 1), 1000);
         },
         0.05f},
    };
    // About a sixtieth of a second, kept in double so that the expected time adds up with less
    // rounding than the actions' own floats.
    const double host = 16666666e-9;
    // At speed 3 the slow frame of 0.1 seconds plays 0.3 seconds of action, which is 30 of the
    // 0.01 second moves in a single step.
    const struct Frames {
        const char* name;
        std::vector<double> dts;
    } framings[] = {
        {"the host's frame", std::vector<double>(12, host)},
        {"jitter", {host, host * 0.5, host * 1.7, host, host * 0.9, host * 1.3, host}},
        {"a slow frame", {host, host, 0.1, host, host}},
    };
    for (const Nest& nest : nests) {
        for (const Frames& framing : framings) {
            for (float speed : {0.25f, 1.0f, 3.0f}) {
                SCOPED_TRACE(std::string(nest.name) + ", " + framing.name + ", speed " + std::to_string(speed));
                Node* node = runningNode();
                ActionInterval* action = nest.make(node);
                ASSERT_NE(action, nullptr);
                node->runAction(Speed::create(action, speed));
                // For example, 12 equal frames count as 11, about 0.1833 seconds. At speed 3 and
                // 0.01 seconds per unit, x must then be close to 55.
                double elapsed = -framing.dts.front(); // the first step starts the clock
                for (double dt : framing.dts) {
                    frame(static_cast<float>(dt));
                    elapsed += dt;
                }
                // Units of x are linear in time: what the frames reached, and no more.
                EXPECT_NEAR(node->getPosition().x, speed * elapsed / nest.secondsPerUnit, 2e-3);
                // The shortest nest lasts 300 seconds, far more than the frames play, so an action
                // that is gone here was ended early.
                EXPECT_EQ(node->getNumberOfRunningActions(), 1);
                node->removeFromParent();
            }
        }
    }
    EXPECT_TRUE(log.lines().empty()) << (log.lines().empty() ? "" : log.lines().front());
}

// Cycles of actions that take no time all fall within one frame: each step of an action may run
// "repeat.max_times" of them, counted through every nest however it was built or changed; a
// step past that is cut short and its action stopped, with a log line.
TEST_F(CompositeActionTest, ZeroTimeRunsPastTheStepShareAreCutShort)
{
    Log runs;
    const auto place = [&] { return RecordingInstant::create(&runs, "x"); };
    // Each call makes a new instant, but all of them write to the same log, so its size is the
    // number of runs across the whole nest.
    const auto repeat = [&](unsigned times) { return Repeat::create(place(), times); };
    // A low limit keeps the cases small enough to count. Settings is a shared instance, so the
    // value is unset again at the end.
    Settings::getInstance()->set(Repeat::kMaxTimesSetting, "100");
    struct Case {
        const char* name;
        std::function<FiniteTimeAction*()> make;
        bool cut;
        size_t runs; // in the first frames, when not cut short
    };
    // Nested counts multiply: 8 repeats of 8 are 64 runs and pass, while 50 of 50 are 2500 and are
    // cut. Clones, reverses and wrappers must not hide a nest from the count. The largest unsigned
    // count has to be cut just as quickly as 101.
    const Case cases[] = {
        {"a repeat of an instant at the share", [&] { return repeat(100); }, false, 100},
        {"a repeat of an instant past the share", [&] { return repeat(101); }, true, 0},
        {"the largest count", [&] { return repeat(4294967295u); }, true, 0},
        {"a repeat of a zero-duration move past the share",
         [&] { return Repeat::create(MoveBy::create(0, Vec2(1, 0)), 200); }, true, 0},
        {"a small repeat of repeats", [&] { return Repeat::create(repeat(8), 8); }, false, 64},
        {"a repeat of repeats past the share", [&] { return Repeat::create(repeat(50), 50); }, true, 0},
        {"a sequence holding one repeat twice, doubled 30 times",
         [&] {
             FiniteTimeAction* nest = repeat(60);
             // Each turn puts the same object in both places, so 30 small sequences stand for 60 *
             // 2^30 runs, over 64 billion. The cut has to come after about a hundred of them.
             for (int i = 0; i < 30; ++i)
                 nest = Sequence::createWithTwoActions(nest, nest);
             return nest;
         },
         true, 0},
        {"a spawn of instants, doubled 6 times",
         [&] {
             // Six doublings hold 64 instants, fewer than the 100 allowed, yet a cut is expected.
             // The share is therefore not just one count for each instant in the nest.
             FiniteTimeAction* nest = place();
             for (int i = 0; i < 6; ++i)
                 nest = Spawn::createWithTwoActions(nest, nest);
             return nest;
         },
         true, 0},
        {"a spawn of repeats", [&] { return Spawn::createWithTwoActions(repeat(40), repeat(40)); }, false, 80},
        {"eased repeats past the share", [&] { return Repeat::create(EaseIn::create(repeat(20), 2), 20); }, true, 0},
        {"a reversed nest past the share", [&] { return ReverseTime::create(Repeat::create(repeat(20), 20)); }, true, 0},
        {"targeted repeats past the share",
         [&] { return Repeat::create(TargetedAction::create(nullptr, repeat(50)), 3); }, true, 0},
        {"a clone of a nest past the share", [&] { return Repeat::create(repeat(50), 50)->clone(); }, true, 0},
        {"a reverse of a nest past the share", [&] { return Repeat::create(repeat(50), 50)->reverse(); }, true, 0},
        {"an inner repeat's action replaced after nesting",
         [&] {
             // When nested, the inner repeat accounts for only 3 * 4 * 1 = 12 runs. Replacing its
             // action afterwards raises that to 3 * 4 * 50 = 600, which a total worked out at
             // creation would miss.
             Repeat* inner = Repeat::create(repeat(1), 4);
             Repeat* outer = Repeat::create(inner, 3);
             inner->setInnerAction(repeat(50));
             return outer;
         },
         true, 0},
        {"zero-time nests after a delay", [&] { return Sequence::createWithTwoActions(DelayTime::create(0.03f), Repeat::create(repeat(50), 50)); },
         true, 0},
        {"timed cycles around zero-time ones within the share",
         [&] { return Repeat::create(Sequence::createWithTwoActions(DelayTime::create(0.04f), repeat(90)), 1000); }, false,
         90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        // A new capture for each case keeps one case's message from counting for the next.
        test::LogCapture log;
        FiniteTimeAction* action = c.make();
        ASSERT_NE(action, nullptr);
        Node* node = runningNode();
        node->runAction(action);
        size_t mostInAFrame = 0;
        // Four frames reach 0.05 seconds, since the first delta is dropped. That passes the delays
        // of 0.03 and 0.04 seconds once, so the timed nest gets one batch of 90 runs and does not
        // reach a second.
        for (int i = 0; i < 4; ++i) {
            const size_t before = runs.size();
            frame(16666666e-9f);
            // The share is per step, so the largest number in one frame matters, not the total
            // over all frames.
            mostInAFrame = std::max(mostInAFrame, runs.size() - before);
        }
        // Allows one run above the share of 100, as the check is for a bound on the work and not
        // for the exact place of the cut.
        EXPECT_LE(mostInAFrame, 101u) << "runs in one frame";
        EXPECT_EQ(log.contains("a step ran more than 100 actions that take no time (setting \"repeat.max_times\"): "
                               "its action is stopped"),
                  c.cut);
        // A cut action must be gone from its node. The number of runs is compared only for the
        // other cases, where the table has a real value.
        if (c.cut)
            EXPECT_EQ(node->getNumberOfRunningActions(), 0);
        else
            EXPECT_EQ(runs.size(), c.runs);
        node->removeFromParent();
    }

    // Updated directly, outside the action manager, the step is cut short the same way.
    test::LogCapture log;
    Repeat* direct = Repeat::create(repeat(50), 50);
    direct->startWithTarget(runningNode());
    runs.clear();
    direct->update(1);
    EXPECT_LE(runs.size(), 101u);
    // The wording differs from the one above: with no action manager driving the step, the rest of
    // the update is dropped and no running action is stopped.
    EXPECT_TRUE(log.contains("the rest of it is left out"));
    runs.clear();
    Repeat* small = repeat(30);
    small->startWithTarget(runningNode());
    // The update before this one used up its whole share. All 30 runs must still happen here, so
    // nothing of that count may be left over.
    small->update(1);
    EXPECT_EQ(runs.size(), 30u) << "the next step has a share of its own";
    Settings::getInstance()->unset(Repeat::kMaxTimesSetting);
}

// A step of 1.2 finishes the 1 second cycle with progress 1 and leaves 0.2. The inner action is
// then restarted, stepped by 0 to start its clock, and stepped by the 0.2, which explains the
// updates 0, 1, 0, 0.2.
TEST_F(CompositeActionTest, RepeatForeverCarriesTheOvershootIntoTheNextCycle)
{
    auto* inner = RecordingInterval::create(1);
    auto* forever = RepeatForever::create(inner);
    forever->startWithTarget(nullptr);
    forever->step(0);
    forever->step(1.2f);
    expectProgress(inner->updates, {0, 1, 0, 0.2f});
    EXPECT_NEAR(inner->getElapsed(), 0.2f, 1e-6f);
    EXPECT_FALSE(forever->isDone());

    // Several whole cycles in one step are bounded to less than one.
    forever->step(5.5f);
    EXPECT_NEAR(inner->getElapsed(), 0.7f, 1e-5f);

    forever->update(0.5f);
    forever->stop();
    EXPECT_EQ(inner->stops, 0) << "stopping a RepeatForever leaves its inner action alone";
}

// Both halves last 0.5 seconds, so the carried 0.2 is 0.4 of the first action. The second gets
// just one update, its 1 at the end of the first cycle, because the new cycle has not reached it
// yet.
TEST_F(CompositeActionTest, RepeatForeverOfASequenceCarriesTheOvershootToo)
{
    // A Sequence inside is stepped without virtual calls: the restart must behave the same.
    auto* first = RecordingInterval::create(0.5f);
    auto* second = RecordingInterval::create(0.5f);
    auto* sequence = Sequence::createWithTwoActions(first, second);
    auto* forever = RepeatForever::create(sequence);
    forever->startWithTarget(nullptr);
    forever->step(0);
    forever->step(1.2f);
    EXPECT_NEAR(sequence->getElapsed(), 0.2f, 1e-6f);
    expectProgress(first->updates, {0, 1, 0, 0.4f});
    expectProgress(second->updates, {1});
    EXPECT_EQ(first->starts, 2);
    EXPECT_EQ(second->starts, 1);

    forever->step(5.5f);
    EXPECT_NEAR(sequence->getElapsed(), 0.7f, 1e-5f);
    // At 0.7 of the cycle the second action is at (0.7 - 0.5) / 0.5 = 0.4.
    EXPECT_NEAR(second->updates.back(), 0.4f, 1e-5f);
    EXPECT_FALSE(forever->isDone());
}

// The inner action can change between steps or during one. In both cases RepeatForever must look
// at the action it holds now, see that it is done and restart it.
TEST_F(CompositeActionTest, RepeatForeverStepsTheInnerActionItHoldsNow)
{
    struct Case {
        const char* name;
        bool replaceDuringStep;
    };
    for (const Case& c : {Case{"replaced between steps", false}, Case{"replaced by its own step", true}}) {
        SCOPED_TRACE(c.name);
        auto* plain = RecordingInterval::create(1);
        // Already at its end, so the step that finds it must restart it.
        plain->startWithTarget(nullptr);
        plain->step(0);
        plain->step(1);
        ASSERT_TRUE(plain->isDone());

        // Declared before the callback, which captures it by reference: the RepeatForever can only
        // be made once the sequence holding that callback exists.
        RepeatForever* forever = nullptr;
        auto* moving = RecordingInterval::create(1);
        auto* replace = CallFunc::create([&] { forever->setInnerAction(plain); });
        forever = RepeatForever::create(Sequence::createWithTwoActions(replace, moving));
        forever->startWithTarget(nullptr);
        if (!c.replaceDuringStep)
            forever->setInnerAction(plain);
        forever->step(0);
        // The first start was the test's own, above; the second must come from the step that found
        // the action at its end.
        EXPECT_EQ(plain->starts, 2) << "the done replacement was restarted";
        if (!c.replaceDuringStep) {
            EXPECT_TRUE(moving->updates.empty()) << "the old sequence is not stepped";
        }
        forever->step(0.25f);
        // Only the last update is compared, as the earlier ones come from the preparation and the
        // restart.
        expectProgress({plain->updates.back()}, {0.25f});
    }
}

// A call inside the inner action replaces it while it runs: the holder was its only owner, so the
// old inner action (a Sequence in the middle of its update) must live until its update returns.
TEST_F(CompositeActionTest, InnerActionReplacedByItsOwnCallbackOutlivesItsStep)
{
    // Hides the concrete type behind three functions, since the setters and getters are called on
    // each class separately. Every function must be given a holder made by the same entry, as the
    // casts are not checked.
    struct Holder {
        const char* name;
        std::function<Action*(ActionInterval*)> make;
        std::function<void(Action*, ActionInterval*)> replace;
        std::function<Action*(Action*)> inner;
    };
    const Holder holders[] = {
        {"Speed", [](ActionInterval* a) { return Speed::create(a, 1); },
         [](Action* h, ActionInterval* a) { static_cast<Speed*>(h)->setInnerAction(a); },
         [](Action* h) -> Action* { return static_cast<Speed*>(h)->getInnerAction(); }},
        {"Repeat", [](ActionInterval* a) { return Repeat::create(a, 3); },
         [](Action* h, ActionInterval* a) { static_cast<Repeat*>(h)->setInnerAction(a); },
         [](Action* h) -> Action* { return static_cast<Repeat*>(h)->getInnerAction(); }},
        {"RepeatForever", [](ActionInterval* a) { return RepeatForever::create(a); },
         [](Action* h, ActionInterval* a) { static_cast<RepeatForever*>(h)->setInnerAction(a); },
         [](Action* h) -> Action* { return static_cast<RepeatForever*>(h)->getInnerAction(); }},
    };
    for (const Holder& holder : holders) {
        for (bool callFirst : {true, false}) {
            SCOPED_TRACE(std::string(holder.name) + (callFirst ? ", the call first" : ", the call after a move"));
            Node* node = runningNode();
            // Filled in below, after the callback that captures it has been built; the callback
            // runs only once frames advance.
            Action* running = nullptr;
            ActionInterval* replacement = MoveBy::create(1, Vec2(1, 0));
            // Holds the replacement through the clearing of the pool below, where its autorelease
            // reference goes. It is balanced by the release at the end of the pass.
            replacement->retain();
            int calls = 0;
            auto* call = CallFunc::create([&] {
                ++calls;
                holder.replace(running, replacement);
            });
            auto* move = MoveBy::create(0.05f, Vec2(10, 0));
            // With the call first, the sequence still has its move ahead when it is replaced. With
            // the call last, replacement comes as the sequence finishes, after 0.05 seconds, which
            // the eight frames pass.
            running = holder.make(callFirst ? Sequence::createWithTwoActions(call, move)
                                            : Sequence::createWithTwoActions(move, call));
            node->runAction(running);
            // Only the holder owns its Sequence now.
            PoolManager::getInstance()->getCurrentPool()->clear();
            for (int i = 0; i < 8; ++i)
                frame(1.0f / 60);
            // A second call would mean the old sequence was restarted, which Repeat and
            // RepeatForever would do had the replacement not taken effect.
            EXPECT_EQ(calls, 1);
            // With the pool cleared, the pointer to the holder is used only while the node still
            // runs it.
            if (node->getNumberOfRunningActions() > 0) {
                EXPECT_EQ(holder.inner(running), replacement);
            }
            node->removeFromParent();
            replacement->release();
        }
    }
}

// Reversing the reversed action must give back the original kind, not a second wrapper around the
// first.
TEST_F(CompositeActionTest, ReverseTimeDrivesTheOtherBackwards)
{
    auto* source = RecordingInterval::create(2);
    auto* reversed = ReverseTime::create(source);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 2);
    reversed->startWithTarget(nullptr);
    reversed->update(0);
    reversed->update(0.25f);
    reversed->stop();
    EXPECT_TRUE(source->updates.empty()) << "it plays its own clone";

    auto* again = reversed->reverse();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(dynamic_cast<RecordingInterval*>(again), nullptr);
}

// The node that runs the action and the node it changes are different: the action is counted on
// the first, while the inner action is started with the second as its target.
TEST_F(CompositeActionTest, TargetedActionChangesItsForcedTarget)
{
    Node* a = runningNode();
    Node* b = runningNode();
    auto* inner = RecordingInterval::create(1);
    auto* targeted = TargetedAction::create(b, inner);
    a->runAction(targeted);
    frame();
    EXPECT_EQ(inner->getTarget(), b);
    EXPECT_EQ(targeted->getTarget(), a);
    // This step completes the 1 second action, so the manager removes it and the inner action is
    // stopped exactly once.
    frame(1);
    EXPECT_EQ(a->getNumberOfRunningActions(), 0);
    EXPECT_EQ(inner->stops, 1);
    EXPECT_EQ(targeted->getTarget(), a) << "stopping leaves its own target set";

    targeted->setForcedTarget(a);
    EXPECT_EQ(targeted->getForcedTarget(), a);
}

// A zero duration is kept as a tiny positive one. The first step drops its delta, so no action is
// done yet; the second step of 0.016 is far longer than any of these durations.
TEST_F(CompositeActionTest, ZeroDurationActionsFinishOnTheSecondStep)
{
    std::vector<std::pair<const char*, ActionInterval*>> cases = {
        {"delay", DelayTime::create(0)},
        {"sequence of extras", Sequence::createWithTwoActions(ExtraAction::create(), ExtraAction::create())},
        {"spawn of zero delays", Spawn::createWithTwoActions(DelayTime::create(0), DelayTime::create(0))},
        {"repeat of a zero delay", Repeat::create(DelayTime::create(0), 4)},
        {"reverse of a zero delay", ReverseTime::create(DelayTime::create(0))},
    };
    for (auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        EXPECT_GT(action->getDuration(), 0);
        // The bound is set by the repeat, which adds up four such tiny durations; the sequence
        // adds two.
        EXPECT_LE(action->getDuration(), 4 * FLT_EPSILON);
        action->startWithTarget(nullptr);
        action->step(0.016f);
        EXPECT_FALSE(action->isDone());
        action->step(0.016f);
        EXPECT_TRUE(action->isDone());
    }
}

// Clone and reverse must keep the class and the duration. If an inner action can't be reversed,
// the whole reverse is null, not a composite with a piece missing.
TEST_F(CompositeActionTest, ReverseAndCloneOfEachComposite)
{
    auto reversible = [] { return RecordingInterval::create(1); };
    // The second argument makes a recorder whose reverse() gives null.
    auto irreversible = [] { return RecordingInterval::create(1, false); };
    struct Case {
        const char* name;
        std::function<ActionInterval*(RecordingInterval*, RecordingInterval*)> make;
    };
    const Case cases[] = {
        {"sequence", [](auto* x, auto* y) { return Sequence::createWithTwoActions(x, y); }},
        {"spawn", [](auto* x, auto* y) { return Spawn::createWithTwoActions(x, y); }},
        {"repeat", [](auto* x, auto*) { return Repeat::create(x, 2); }},
        {"repeat forever", [](auto* x, auto*) { return RepeatForever::create(x); }},
        {"targeted", [](auto* x, auto*) { return TargetedAction::create(nullptr, x); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInterval* action = c.make(reversible(), reversible());
        ActionInterval* reversed = action->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(typeid(*reversed), typeid(*action));
        EXPECT_FLOAT_EQ(reversed->getDuration(), action->getDuration());
        ActionInterval* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*action));
        EXPECT_FLOAT_EQ(copy->getDuration(), action->getDuration());

        // The irreversible action goes first because the single holders use only their first
        // argument. The line after the loop covers the second place of a sequence.
        EXPECT_EQ(c.make(irreversible(), reversible())->reverse(), nullptr);
    }
    EXPECT_EQ(Sequence::createWithTwoActions(reversible(), irreversible())->reverse(), nullptr);
    EXPECT_NE(dynamic_cast<DelayTime*>(DelayTime::create(2)->reverse()), nullptr);
    EXPECT_NE(dynamic_cast<ExtraAction*>(ExtraAction::create()->reverse()), nullptr);
}

// In the reverse, progress 0.5 falls 2 seconds into the 3 second action. The originals stay
// without updates, so reversing must not borrow or disturb the actions it was made from.
TEST_F(CompositeActionTest, SequenceReverseRunsTheReversedActionsInReverseOrder)
{
    auto* first = RecordingInterval::create(1);
    auto* second = RecordingInterval::create(3);
    auto* reversed = Sequence::createWithTwoActions(first, second)->reverse();
    reversed->startWithTarget(nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 4);
    reversed->update(0.5f);
    // 0.5 of 4 seconds lies in the 3-second action, which now comes first.
    EXPECT_TRUE(first->updates.empty());
    EXPECT_TRUE(second->updates.empty()) << "the reverse holds new actions";
}

} // namespace
} // namespace mica
