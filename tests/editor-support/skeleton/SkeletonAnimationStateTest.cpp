/*
 * Drives the skeleton animation state through its C-style calls and checks poses, clocks and the
 * order of notifications. The fixture's listeners turn what they hear into text lines in a journal
 * reached through the state's owner pointer; a test steps the clock, takes the lines and compares
 * them with literal ones. A journal hook lets a test change tracks from inside a notification. The
 * mix tests at the end build their own skeleton and state instead, and judge a mix by bone values
 * alone. In both, an update has to come before the apply that shows its result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "editor-support/skeleton/AnimationState.h"
#include "support/LogCapture.h"
#include "SkeletonFixture.h"

namespace mica {
namespace skeleton {
namespace {

using test::DataBuilder;
using test::SkeletonHolder;

/// What the listeners heard, as "entry start 0 walk", "state complete 0 walk 2", "state event 0 walk e3".
struct Journal {
    // Lines stay in the order heard, so a test compares order and content at once.
    std::vector<std::string> lines;
    /// Runs after a line is written, with the state and the line: a listener's own action.
    std::function<void(skAnimationState*, const std::string&)> react;
};

// Indexes the table with the enum value and checks no range, so the names must stand in the
// numeric order of skEventType.
const char* typeName(skEventType type)
{
    static const char* const kNames[] = {"start", "end", "complete", "event"};
    return kNames[type];
}

// Turns one notification into a journal line. The animation name comes from the track's current
// entry at that moment, not from an argument, so a line such as "state end 0 a" also shows that a
// was still current while its end was being told. A track with no current entry gives "-".
void record(const char* who, skAnimationState* state, int32_t trackIndex, skEventType type, skEvent* event,
            int32_t loopCount)
{
    // The owner is cast unchecked, so any state that uses these listeners must have a Journal as
    // its owner before its first notification.
    auto* journal = static_cast<Journal*>(state->owner);
    skTrackEntry* entry = skAnimationState_getCurrent(state, trackIndex);
    std::string line = std::string(who) + " " + typeName(type) + " " + std::to_string(trackIndex);
    line += std::string(" ") + (entry ? entry->animation->name : "-");
    if (type == SK_ANIMATION_COMPLETE)
        line += " " + std::to_string(loopCount);
    // The name and intValue are joined without a space: key 3 of an animation made by events()
    // reads "e3".
    if (event)
        line += std::string(" ") + event->data->name + std::to_string(event->intValue);
    // The line is stored before react runs, so lines caused by react's own calls come after the
    // one that triggered them.
    journal->lines.push_back(line);
    // React may replace or clear the entry just named. It runs last because entry and event are no
    // longer needed by then.
    if (journal->react)
        journal->react(state, line);
}

// Differs from entryListener only in the tag it writes, which is how a test tells who was told
// first.
void stateListener(skAnimationState* state, int32_t trackIndex, skEventType type, skEvent* event, int32_t loopCount)
{
    record("state", state, trackIndex, type, event, loopCount);
}

void entryListener(skAnimationState* state, int32_t trackIndex, skEventType type, skEvent* event, int32_t loopCount)
{
    record("entry", state, trackIndex, type, event, loopCount);
}

/// One bone moved by four animations: "a" to x 10, "b" to x 20, "c" to x 30, each 1 s long;
/// "steps" fires one event per frame given.
class SkeletonAnimationStateTest : public ::testing::Test {
protected:
    // Sets owner and listener before any animation is played, since record() follows owner at the
    // first notification. The root's set-up position is 0, so x values of 10, 20 and 30 come from
    // the animations alone.
    SkeletonAnimationStateTest()
    {
        builder.bone("root", nullptr, 0, 0, 0);
        a = moveTo("a", 10);
        b = moveTo("b", 20);
        c = moveTo("c", 30);
        mixData = skAnimationStateData_create(builder.data());
        state = skAnimationState_create(mixData);
        state->owner = &journal;
        state->listener = stateListener;
        skeleton = std::make_unique<SkeletonHolder>(builder.data());
    }
    // The state goes before the mix data it was created from. The members are still alive here,
    // journal included. The disposal test leaves state null, so this call can be given null.
    ~SkeletonAnimationStateTest() override
    {
        skAnimationState_dispose(state);
        skAnimationStateData_dispose(mixData);
    }

    // One key at time 0 holds x for the whole animation. The pose then doesn't depend on the
    // clock, and a mix between two of these shows nothing but its weight.
    skAnimation* moveTo(const char* name, float x, float duration = 1)
    {
        skTranslateTimeline* timeline = skTranslateTimeline_create(1);
        timeline->boneIndex = 0;
        skTranslateTimeline_setFrame(timeline, 0, 0, x, 0);
        return builder.animation(name, {timeline}, duration);
    }

    // Builds an animation that moves no bone and only fires events. Its event data is also added
    // to the skeleton data's own list.
    skAnimation* events(const char* name, const std::vector<float>& times, float duration, const char* eventName = "e")
    {
        skEventData* data = skEventData_create(eventName);
        test::append(builder.data()->events, builder.data()->eventsCount, data);
        skEventTimeline* timeline = skEventTimeline_create(static_cast<int32_t>(times.size()));
        for (size_t i = 0; i < times.size(); ++i) {
            skEvent* event = skEvent_create(data);
            // The key's index travels as the event's integer, so the journal can tell keys apart
            // though they share one name.
            event->intValue = static_cast<int32_t>(i);
            skEventTimeline_setFrame(timeline, static_cast<int32_t>(i), times[i], event);
        }
        return builder.animation(name, {timeline}, duration);
    }

    // Plays one frame: clocks first, then the pose at the new times.
    void step(float delta)
    {
        skAnimationState_update(state, delta);
        skBone* root = (*skeleton)->bones[0];
        // Without this reset a frame that applied nothing would still show the last x, and a mix
        // could start from it. With it, rootX() shows just what this apply wrote.
        root->x = 0;
        skAnimationState_apply(state, skeleton->skeleton);
    }

    float rootX() const { return (*skeleton)->bones[0]->x; }

    // Hands over the lines and leaves the journal empty, so each check sees only what was heard
    // since the last take(). Tests also call it just to throw away set-up noise.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }

    // Declared first and so destroyed last, after the skeleton built on its data.
    DataBuilder builder;
    skAnimation* a{nullptr};
    skAnimation* b{nullptr};
    skAnimation* c{nullptr};
    skAnimationStateData* mixData{nullptr};
    skAnimationState* state{nullptr};
    std::unique_ptr<SkeletonHolder> skeleton;
    Journal journal;
};

using Lines = std::vector<std::string>;

// A pair has a direction: a to b is set while b to a still falls back to the default. Setting a
// pair again replaces its value, 0.2 by 0.3, and the default set afterwards doesn't override pairs
// already stored.
TEST_F(SkeletonAnimationStateTest, MixTableKeepsOneDurationPerPairAndFallsBackToTheDefault)
{
    skAnimationStateData_setMix(mixData, a, b, 0.2f);
    skAnimationStateData_setMix(mixData, a, b, 0.3f);
    skAnimationStateData_setMixByName(mixData, "b", "c", 0.4f);
    // An unknown name must change nothing; the b to c value checked below stays 0.4.
    skAnimationStateData_setMixByName(mixData, "b", "nowhere", 9);
    mixData->defaultMix = 0.05f;
    EXPECT_FLOAT_EQ(skAnimationStateData_getMix(mixData, a, b), 0.3f);
    EXPECT_FLOAT_EQ(skAnimationStateData_getMix(mixData, b, c), 0.4f);
    EXPECT_FLOAT_EQ(skAnimationStateData_getMix(mixData, b, a), 0.05f);
}

// Follows one replacement from start to finish: the notifications, the link to the outgoing entry,
// the weights and the release of that entry.
TEST_F(SkeletonAnimationStateTest, SetAnimationNotifiesEntryThenStateAndMixesTheReplacedAnimationOut)
{
    skAnimationStateData_setMix(mixData, a, b, 0.2f);
    skTrackEntry* first = skAnimationState_setAnimation(state, 0, a, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(take(), (Lines{"state start 0 a"})) << "an empty track: no end";
    step(0.5f);
    EXPECT_FLOAT_EQ(rootX(), 10);

    skTrackEntry* second = skAnimationState_setAnimation(state, 0, b, 1);
    // Attached after setAnimation has returned, so b's start was heard by the state's listener
    // alone.
    second->listener = entryListener;
    EXPECT_EQ(take(), (Lines{"state end 0 a", "state start 0 b"})) << "the end names the entry that ends";
    EXPECT_EQ(second->previous, first);

    // The weight of b rises with the mix time over a's full pose.
    struct Case {
        float delta, x;
    };
    // The weight is mix time over the 0.2 s duration. The first step gives 0.05 / 0.2 = 0.25, so x
    // is 10 + 0.25 * (20 - 10) = 12.5; the fourth reaches weight 1 and x 20.
    for (const Case& s : {Case{0.05f, 12.5f}, Case{0.05f, 15}, Case{0.05f, 17.5f}, Case{0.05f, 20}}) {
        step(s.delta);
        EXPECT_NEAR(rootX(), s.x, 1e-3) << "mix time " << second->mixTime;
    }
    EXPECT_EQ(second->previous, nullptr) << "a is gone once the mix is complete";
    step(0.1f);
    EXPECT_FLOAT_EQ(rootX(), 20);
}

// When a mix is itself replaced, only one of its two entries can go on as the outgoing one. At
// 0.05 of 0.2 s b has weight 0.25, so a is kept; at 0.1 s the weight is exactly 0.5, and the tie
// goes to b.
TEST_F(SkeletonAnimationStateTest, ReplacingAMixKeepsTheEntryThatShowsMore)
{
    skAnimationStateData_setMix(mixData, a, b, 0.2f);
    skAnimationStateData_setMix(mixData, b, c, 0.2f);
    struct Case {
        const char* name;
        float mixed;
        const char* kept;
    };
    for (const Case& k : {Case{"less than half mixed", 0.05f, "a"}, Case{"half mixed", 0.1f, "b"}}) {
        skAnimationState_clearTracks(state);
        skAnimationState_setAnimation(state, 0, a, 1);
        step(0.1f);
        skAnimationState_setAnimation(state, 0, b, 1);
        step(k.mixed);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, c, 1);
        ASSERT_NE(entry->previous, nullptr) << k.name;
        EXPECT_STREQ(entry->previous->animation->name, k.kept) << k.name;
        // The outgoing entry has none behind it: the chain never grows past one, however quickly
        // animations replace each other here.
        EXPECT_EQ(entry->previous->previous, nullptr) << k.name;
    }
}

// A queued entry starts when the last applied time of the current one, not its freshly updated
// time, reaches the delay. The start is therefore seen one update after the clock gets there.
TEST_F(SkeletonAnimationStateTest, QueuedEntriesStartWhenTheClockPassesTheirDelay)
{
    skAnimationStateData_setMix(mixData, a, b, 0.25f);
    skTrackEntry* first = skAnimationState_addAnimation(state, 0, a, 0, 0);
    EXPECT_EQ(skAnimationState_getCurrent(state, 0), first);
    EXPECT_TRUE(take().empty()) << "current at once, without a start";
    skTrackEntry* queued = skAnimationState_addAnimation(state, 0, b, 0, 0);
    // A delay of 0 is worked out from the entry in front: its duration less the mix into the new
    // one, 1 - 0.25 = 0.75, so that the mix ends when a does.
    EXPECT_FLOAT_EQ(queued->delay, 0.75f);
    skTrackEntry* fixed = skAnimationState_addAnimation(state, 0, c, 0, 2);
    EXPECT_FLOAT_EQ(fixed->delay, 2) << "a positive delay is kept";

    step(0.5f);
    // The clock is now at 0.75, but the update compared the 0.5 of the apply before. These steps
    // are exact in binary floating point, so the equality reached next doesn't hang on rounding.
    step(0.25f);
    EXPECT_EQ(skAnimationState_getCurrent(state, 0), first) << "the last applied time was 0.5";
    step(0.125f);
    EXPECT_EQ(skAnimationState_getCurrent(state, 0), queued) << "0.75 reached";
    // The entry starts with the time by which the delay was passed, 0.75 - 0.75 = 0. The 0.125 of
    // the current step is not added.
    EXPECT_FLOAT_EQ(queued->time, 0);
    EXPECT_EQ(take(), (Lines{"state end 0 a", "state start 0 b"}));
}

// Covers completion for a looping track, then for a one-shot on a second track while the first
// keeps looping.
TEST_F(SkeletonAnimationStateTest, CompletionCountsLoopsAndANonLoopingEntryEndsAfterItsLastTime)
{
    skAnimationState_setAnimation(state, 0, a, 1);
    take();
    struct Case {
        float delta;
        Lines heard;
    };
    // The clock goes 0.9, 2.3, 2.7, 3.1. The step to 2.3 passes two loop ends yet gives one
    // notification, which carries the total of 2.
    const std::vector<Case> looping = {
        {0.9f, {}}, {1.4f, {"state complete 0 a 2"}}, {0.4f, {}}, {0.4f, {"state complete 0 a 3"}}};
    for (const Case& k : looping) {
        step(k.delta);
        EXPECT_EQ(take(), k.heard) << "clock " << skAnimationState_getCurrent(state, 0)->time;
    }

    skAnimationState_setAnimation(state, 1, b, 0);
    take();
    // The clock goes 0.6, 1.2, and the completion comes as it passes 1. The end comes only with
    // the next update, which finds the applied time past the duration; after that the track is
    // empty and silent.
    const std::vector<Case> once = {
        {0.6f, {}}, {0.6f, {"state complete 1 b 1"}}, {0.6f, {"state end 1 b"}}, {0.6f, {}}};
    for (const Case& k : once) {
        skAnimationState_update(state, k.delta);
        skAnimationState_apply(state, skeleton->skeleton);
        std::vector<std::string> heard;
        // Track 0 goes on looping and is filtered out by looking for " 1". That works because its
        // loop counts here are 4 and 5; a count beginning with 1 would slip through the filter.
        for (const std::string& line : take())
            if (line.find(" 1") != std::string::npos)
                heard.push_back(line);
        EXPECT_EQ(heard, k.heard);
    }
    EXPECT_EQ(skAnimationState_getCurrent(state, 1), nullptr);
}

// A one-shot entry waits past its end for a queued one: its times are limited alike, so it looks
// like no loop wrap and fires nothing more, whatever the queued delay.
TEST_F(SkeletonAnimationStateTest, AnEntryPastItsEndFiresNothingWhileTheQueuedOneWaits)
{
    // The last key sits exactly at the duration, so the count of 3 also proves that the final key
    // fires, and fires only once while the entry waits.
    skAnimation* walk = events("walk", {0, 0.5f, 1}, 1);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float delay;
        size_t walkEvents;
        bool queuedStarts;
    };
    // The run lasts 4 s, so a delay of 3 is reached while 1e30 and infinity are not. With minus
    // infinity b takes over before walk is applied even once, hence no walk events.
    const Case cases[] = {
        {3, 3, true}, {1e30f, 3, false}, {inf, 3, false},
        // Not a number reads as no delay: right after the one-shot ends.
        {std::numeric_limits<float>::quiet_NaN(), 3, true},
        // Infinitely before the one-shot's end: at the first update.
        {-inf, 0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.delay);
        skAnimationState_clearTracks(state);
        skAnimationState_setAnimation(state, 0, walk, 0);
        skAnimationState_addAnimation(state, 0, b, 1, k.delay);
        take();
        size_t walkEvents = 0;
        bool started = false;
        // 240 frames of 1/60 s. Small steps matter: a one-shot that was taken to wrap while
        // waiting would fire its keys again and raise the count.
        for (int frame = 0; frame < 240; ++frame) {
            step(1.0f / 60);
            for (const std::string& line : take()) {
                // The prefix match adds 1 for each walk event, whichever key it is.
                walkEvents += line.rfind("state event 0 walk", 0) == 0;
                started = started || line == "state start 0 b";
            }
            ASSERT_TRUE(std::isfinite(rootX()));
        }
        EXPECT_EQ(walkEvents, k.walkEvents);
        EXPECT_EQ(started, k.queuedStarts);
        EXPECT_TRUE(std::isfinite(skAnimationState_getCurrent(state, 0)->time));
    }
}

// A hostile time scale for a few frames, then a sane one: the entry plays on as a fresh one does.
TEST_F(SkeletonAnimationStateTest, AHostileTimeScaleLeavesTheClockUsable)
{
    skAnimation* beat = events("beat", {0.5f}, 1);
    const float inf = std::numeric_limits<float>::infinity();
    for (float scale : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(scale);
        skAnimationState_clearTracks(state);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, beat, 1);
        step(0.25f);
        state->timeScale = scale;
        for (int frame = 0; frame < 3; ++frame)
            step(1.0f / 60);
        // The scale belongs to the state and outlives clearTracks, so it is put back here. The
        // take() that follows drops whatever the bad frames fired.
        state->timeScale = 1;
        take();
        // 150 frames are 2.5 s, more than two loops. Wherever in the loop the clock was left, the
        // key at 0.5 and a loop end must both be passed.
        for (int frame = 0; frame < 150; ++frame)
            step(1.0f / 60);
        size_t beats = 0, completes = 0;
        for (const std::string& line : take()) {
            beats += line.rfind("state event 0 beat", 0) == 0;
            completes += line.rfind("state complete 0 beat", 0) == 0;
        }
        EXPECT_GE(beats, 1u);
        EXPECT_GE(completes, 1u);
        EXPECT_TRUE(std::isfinite(entry->time));
        EXPECT_LT(std::fabs(entry->time), kLoopClockLimit);
    }
}

// Shows that shortening a far clock loses neither the place in the loop nor the number of loops
// played.
TEST_F(SkeletonAnimationStateTest, ALoopingClockFarFromZeroDropsWholeLoopsAndKeepsItsCount)
{
    skTrackEntry* entry = skAnimationState_setAnimation(state, 0, a, 1);
    take();
    step(0.25f);
    // 0.25 + 4999.875 is 5000.125, so 5000 loops are complete. The clock is then cut to the
    // remaining 0.125, and the count has to be kept apart from it.
    step(4999.875f);
    EXPECT_EQ(take(), (Lines{"state complete 0 a 5000"}));
    EXPECT_FLOAT_EQ(entry->time, 0.125f) << "its place in the loop is kept";
    step(1.0f / 64);
    EXPECT_FLOAT_EQ(entry->time, 0.125f + 1.0f / 64) << "a frame's step moves it again";
    // The clock gets to 0.125 + 0.015625 + 0.875 = 1.015625 and passes one loop end. The 5001
    // shows that the dropped loops still count.
    step(0.875f);
    EXPECT_EQ(take(), (Lines{"state complete 0 a 5001"}));
}

/// The events heard since the last call, as "e<index>".
std::vector<std::string> firedKeys(const std::vector<std::string>& lines, const std::string& animation)
{
    // Matches only the state listener's lines on track 0, so an entry listener hearing the same
    // event wouldn't double it. The closing space keeps "walk" from matching a longer name that
    // begins with it, and the rest of the line is the key, such as "e0".
    const std::string prefix = "state event 0 " + animation + " ";
    std::vector<std::string> keys;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            keys.push_back(line.substr(prefix.size()));
    return keys;
}

// Played backwards, a one-shot holds at its start and fires nothing more; a looping one comes
// back in from its end and fires each key it passes once, last key first.
TEST_F(SkeletonAnimationStateTest, BackwardPlayHoldsAOneShotAndWrapsALoop)
{
    skAnimation* walk = events("walk", {0, 0.25f, 0.5f, 0.75f}, 1);
    struct Case {
        int32_t loop;
        float forwardFirst; // seconds played forwards before turning back
        float backward;     // seconds then played backwards, in 1/64 s steps
        Lines keys;         // events fired while going backwards
        float timeAfter;
    };
    // In the last case the clock runs from 0.125 back to -2.125, which lies at 0.875 in the loop.
    // It passes e0 first, then two whole loops of e3 to e0, and stops short of e3 at 0.75: nine
    // keys.
    const Case cases[] = {
        {0, 0, 10, {"e0"}, 0},
        // Arriving at the start passes the key there.
        {0, 0.625f, 10, {"e2", "e1", "e0"}, 0},
        // A whole loop back from the start comes to it again.
        {1, 0, 1, {"e0", "e3", "e2", "e1", "e0"}, 0},
        {1, 0.125f, 2.25f, {"e0", "e3", "e2", "e1", "e0", "e3", "e2", "e1", "e0"}, 0.875f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.loop) + " after " + std::to_string(k.forwardFirst));
        skAnimationState_clearTracks(state);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, walk, k.loop);
        // With nothing played forwards there is no earlier apply, so the first backward one is the
        // entry's first and still fires e0 at its start.
        if (k.forwardFirst > 0)
            step(k.forwardFirst);
        take();
        entry->timeScale = -1;
        const int steps = static_cast<int>(k.backward * 64);
        for (int i = 0; i < steps; ++i)
            step(1.0f / 64);
        const Lines lines = take();
        EXPECT_EQ(firedKeys(lines, "walk"), k.keys);
        // Passing the start backwards isn't a completed loop, so no completion may be heard.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("complete") != std::string::npos; }),
                  0);
        EXPECT_FLOAT_EQ(entry->time, k.timeAfter);
        // The clock has to stay inside one loop, from 0 up to but not including the duration of 1
        // s, backwards as well.
        EXPECT_GE(entry->time, 0);
        EXPECT_LT(entry->time, 1);
    }
}

// A door rewound past its start and opened again fires its keys on time, however far back it went.
TEST_F(SkeletonAnimationStateTest, ARewoundOneShotPlaysForwardFromItsStart)
{
    skAnimation* door = events("door", {0.25f, 0.5f}, 1);
    for (float rewind : {2.0f, 1e30f}) {
        SCOPED_TRACE(rewind);
        skAnimationState_clearTracks(state);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, door, 0);
        step(0.375f);
        entry->timeScale = -1;
        // One huge step: whether it asks for 2 s or 1e30 s, the clock stops at 0.
        step(rewind);
        EXPECT_EQ(entry->time, 0);
        take();
        entry->timeScale = 1;
        std::vector<int> firedAt;
        // At 1/64 s a step, the key at 0.25 is reached on step 16 and the one at 0.5 on step 32.
        // Running to step 40 would also show a key fired twice.
        for (int i = 1; i <= 40; ++i) {
            step(1.0f / 64);
            if (!firedKeys(take(), "door").empty())
                firedAt.push_back(i);
        }
        // Step numbers are compared rather than a count, so keys that fire late fail too.
        EXPECT_EQ(firedAt, (std::vector<int>{16, 32}));
    }
}

// A queue waits on the whole time the entry before it played, loops a far clock dropped included.
TEST_F(SkeletonAnimationStateTest, AQueuedEntryBehindAFarLoopStartsOnItsDelay)
{
    struct Case {
        int queuedAfter; // 10 s steps played before the entry is queued
        float delay;
        int startsAt;
        float startTime;
    };
    // First case: step 501 applies 5010 s, update 502 sees it and starts b at 5010 - 5005 = 5.
    // Second case: 5000 s are already applied, so the next update starts b at 5000 - 105 = 4895.
    // If only the shortened clock counted, both entries would start much later.
    const Case cases[] = {
        // Reached past the clock's fold (from 4,096 s on), and seen one update later.
        {0, 5005, 502, 5},
        // Queued behind a clock already folded: the 5,000 s played count at once.
        {500, 105, 501, 4895},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.delay);
        skAnimationState_clearTracks(state);
        skAnimationState_setAnimation(state, 0, a, 1);
        for (int i = 0; i < k.queuedAfter; ++i)
            step(10);
        skAnimationState_addAnimation(state, 0, b, 0, k.delay);
        take();
        int startedAt = 0;
        // Stops at the very step that starts b. A one-shot of 1 s already at 5 or 4895 s would be
        // gone one update later, and the check on its time needs it to be current.
        for (int i = k.queuedAfter + 1; i <= 1000 && startedAt == 0; ++i) {
            step(10);
            for (const std::string& line : take())
                if (line == "state start 0 b")
                    startedAt = i;
        }
        EXPECT_EQ(startedAt, k.startsAt);
        EXPECT_FLOAT_EQ(skAnimationState_getCurrent(state, 0)->time, k.startTime);
    }
}

// Posing applies what the next apply would, with no event and no clock moved.
TEST_F(SkeletonAnimationStateTest, PoseAgreesWithTheNextZeroStepApply)
{
    skAnimation* walk = events("walk", {0}, 1);
    skAnimationState_setAnimation(state, 0, walk, 0);
    skTrackEntry* entry = skAnimationState_setAnimation(state, 1, b, 1);
    take();
    skAnimationState_pose(state, skeleton->skeleton);
    EXPECT_FLOAT_EQ(rootX(), 20);
    EXPECT_TRUE(take().empty());
    // The last time is still -1, as before a first apply. Had posing moved it, the key at 0 would
    // count as passed and e0 would be missing below.
    EXPECT_EQ(entry->lastTime, -1);
    // step() zeroes the root first, so the 20 that follows comes from the apply and isn't left
    // over from the pose.
    step(0);
    EXPECT_FLOAT_EQ(rootX(), 20);
    EXPECT_EQ(firedKeys(take(), "walk"), (Lines{"e0"})) << "the first frame still fires the keys at 0";
}

// 0.25 * 2 * 0.5 = 0.25. Using only the state's scale would give 0.5, only the entry's 0.125.
TEST_F(SkeletonAnimationStateTest, TimeScalesMultiply)
{
    skTrackEntry* entry = skAnimationState_setAnimation(state, 0, a, 1);
    state->timeScale = 2;
    entry->timeScale = 0.5f;
    step(0.25f);
    EXPECT_FLOAT_EQ(entry->time, 0.25f);
}

// A negative index is refused by the calls that add and ignored by those that clear or look up, as
// is one past the last track.
TEST_F(SkeletonAnimationStateTest, TrackIndicesOutsideTheTracksAreRefusedOrIgnored)
{
    EXPECT_EQ(skAnimationState_setAnimation(state, -1, a, 1), nullptr);
    EXPECT_EQ(skAnimationState_addAnimation(state, -3, a, 1, 0), nullptr);
    EXPECT_EQ(state->tracksCount, 0);
    skAnimationState_clearTrack(state, -1);
    skAnimationState_clearTrack(state, 7);
    EXPECT_EQ(skAnimationState_getCurrent(state, -1), nullptr);
    EXPECT_EQ(skAnimationState_getCurrent(state, 7), nullptr);

    // Tracks 0 to 2 come into being empty along with track 3. Lookup gives null for them, and
    // clearing them sends no end.
    skAnimationState_setAnimation(state, 3, a, 1);
    EXPECT_EQ(state->tracksCount, 4);
    EXPECT_EQ(skAnimationState_getCurrent(state, 1), nullptr);
    skAnimationState_clearTracks(state);
    EXPECT_EQ(skAnimationState_getCurrent(state, 3), nullptr);
    EXPECT_EQ(take(), (Lines{"state start 3 a", "state end 3 a"}));
}

// Every track up to the index is allocated and walked each frame: past the cap the call is
// refused before anything grows.
TEST_F(SkeletonAnimationStateTest, TrackIndicesPastTheCapAreRefused)
{
    mica::test::LogCapture log;
    const int32_t last = kDefaultMaxTracks - 1;
    for (int32_t index : {kDefaultMaxTracks, 100000000, 2147483647}) {
        log.clear();
        EXPECT_EQ(skAnimationState_setAnimation(state, index, a, 1), nullptr) << index;
        EXPECT_EQ(skAnimationState_addAnimation(state, index, a, 1, 0), nullptr) << index;
        EXPECT_EQ(state->tracksCount, 0) << index;
        // Each of the two refused calls logs one line, and the log names the setting that governs
        // the cap.
        EXPECT_EQ(log.lines().size(), 2u) << index;
        EXPECT_TRUE(log.contains(kMaxTracksSetting)) << index;
    }
    EXPECT_NE(skAnimationState_setAnimation(state, last, a, 1), nullptr);
    EXPECT_NE(skAnimationState_addAnimation(state, last, b, 1, 0), nullptr);
    EXPECT_EQ(state->tracksCount, kDefaultMaxTracks);

    // The new value counts for a state that already exists and has grown past it: index 2 is
    // refused although that track is there, and index 1 still works.
    Settings::getInstance()->set(kMaxTracksSetting, "2");
    EXPECT_EQ(skAnimationState_setAnimation(state, 2, a, 1), nullptr);
    EXPECT_NE(skAnimationState_setAnimation(state, 1, a, 1), nullptr);
    // Settings are shared by the whole process, so a value left behind would reach other tests.
    // The checks above are EXPECTs, which don't return early, so this line is still reached when
    // one fails.
    Settings::getInstance()->unset(kMaxTracksSetting);
}

// Puts 150 keys into one apply, the last at 149 * 0.005 = 0.745, so a step to 0.9 passes them all
// at once.
TEST_F(SkeletonAnimationStateTest, EveryEventOfOneApplyIsDeliveredInFrameOrder)
{
    std::vector<float> times;
    for (int i = 0; i < 150; ++i)
        times.push_back(i * 0.005f);
    skAnimation* many = events("many", times, 1);
    skAnimationState_setAnimation(state, 0, many, 1);
    take();
    step(0.9f);
    std::vector<std::string> heard = take();
    ASSERT_EQ(heard.size(), 150u);
    EXPECT_EQ(heard.front(), "state event 0 many e0");
    EXPECT_EQ(heard.back(), "state event 0 many e149");

    // Across the loop end the events after the last time come first, then the wrapped ones.
    step(0.2f);
    heard = take();
    // No key lies between 0.9 and 1, so only the wrapped part fires: keys 0 to 20, the last at
    // 0.1, make 21 events. The completion follows them. The size is asserted first because front()
    // and back() need a filled list.
    ASSERT_EQ(heard.size(), 21u + 1u);
    EXPECT_EQ(heard.front(), "state event 0 many e0") << "0.9 to 1.1 wraps to 0 .. 0.1";
    EXPECT_EQ(heard.back(), "state complete 0 many 1");
}

// Once a listener replaces or clears the entry being notified, the rest of that entry's
// notifications are dropped, including the same event for the listener next in line.
TEST_F(SkeletonAnimationStateTest, ListenersThatChangeTheirTrackStopItsNotifications)
{
    skAnimation* two = events("two", {0.1f, 0.9f}, 1);
    struct Case {
        std::string name;
        std::string trigger;
        std::function<void(skAnimationState*)> action;
        Lines heard;
    };
    // The entry's listener is told before the state's. A change made by the first therefore keeps
    // the second from hearing that event, as in the first case; a change made by the second comes
    // after both have heard it. The replacement has no listener of its own, so only the state
    // reports its start.
    const std::vector<Case> cases = {
        {"set on an entry's event", "entry event 0 two e0",
         [&](skAnimationState* s) { skAnimationState_setAnimation(s, 0, b, 1); },
         {"entry event 0 two e0", "entry end 0 two", "state end 0 two", "state start 0 b"}},
        {"clear on the state's event", "state event 0 two e0",
         [](skAnimationState* s) { skAnimationState_clearTrack(s, 0); },
         {"entry event 0 two e0", "state event 0 two e0", "entry end 0 two", "state end 0 two"}},
        {"set on complete", "entry complete 0 two 1",
         [&](skAnimationState* s) { skAnimationState_setAnimation(s, 0, c, 1); },
         {"entry event 0 two e0", "state event 0 two e0", "entry event 0 two e1", "state event 0 two e1",
          "entry event 0 two e0", "state event 0 two e0", "entry complete 0 two 1", "entry end 0 two", "state end 0 two", "state start 0 c"}},
    };
    for (const Case& k : cases) {
        skAnimationState_clearTracks(state);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, two, 1);
        entry->listener = entryListener;
        take();
        // The hook refers to this round's case and is taken out after the steps, so clearing the
        // tracks for the next round can't set it off.
        journal.react = [&](skAnimationState* s, const std::string& line) {
            if (line == k.trigger)
                k.action(s);
        };
        step(0.5f);
        // The clock goes from 0.5 to 1.1: e1 at 0.9, then the wrapped e0 at 0.1, then the
        // completion. Only the third case still has its entry playing by then.
        step(0.6f);
        journal.react = nullptr;
        EXPECT_EQ(take(), k.heard) << k.name;
    }
}

// An apply run from an event listener must not replace the events the outer apply is delivering.
TEST_F(SkeletonAnimationStateTest, AnApplyFromInsideAnEventListenerKeepsTheOuterEvents)
{
    skAnimation* two = events("two", {0.1f, 0.2f}, 1);
    std::vector<float> times;
    // Twice SK_MAX_FIRED_EVENTS, so the inner animation carries more keys than that constant.
    for (int i = 0; i < SK_MAX_FIRED_EVENTS * 2; ++i)
        times.push_back(i * 0.001f);
    skAnimation* many = events("many", times, 1, "f");
    skAnimationState_setAnimation(state, 0, two, 1);
    take();
    bool once = false;
    journal.react = [&](skAnimationState* s, const std::string& line) {
        if (line != "state event 0 two e0" || once)
            return;
        // Set before the nested calls, so hearing e0 again while they run can't start another
        // round inside this one.
        once = true;
        skAnimationState_setAnimation(s, 1, many, 1);
        skAnimationState_update(s, 0.5f);
        skAnimationState_apply(s, skeleton->skeleton);
    };
    step(0.5f);
    journal.react = nullptr;
    const Lines heard = take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "state event 0 two e0");
    EXPECT_EQ(heard.back(), "state event 0 two e1") << "the outer apply goes on with its own second event";
    // The outer apply goes on after track 1 has been added, and must not fire that track's first
    // key a second time.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "state event 1 many f0"), 1);
}

// An end must carry the name of the entry that is leaving, also when that entry became current
// without a start or when an earlier entry on the track has already ended.
TEST_F(SkeletonAnimationStateTest, EndNamesTheEntryThatEnds)
{
    struct Case {
        const char* name;
        std::function<void()> run;
        Lines heard;
    };
    const std::vector<Case> cases = {
        {"cleared, queued on the empty track, cleared again",
         [&] {
             skAnimationState_setAnimation(state, 0, a, 1);
             skAnimationState_clearTrack(state, 0);
             // On an empty track b becomes current at once and without a start. The end that
             // follows is the only line about b.
             skAnimationState_addAnimation(state, 0, b, 0, 0);
             skAnimationState_clearTrack(state, 0);
         },
         {"state start 0 a", "state end 0 a", "state end 0 b"}},
        {"every track cleared",
         [&] {
             skAnimationState_setAnimation(state, 0, a, 1);
             skAnimationState_setAnimation(state, 2, c, 1);
             skAnimationState_clearTracks(state);
         },
         {"state start 0 a", "state start 2 c", "state end 0 a", "state end 2 c"}},
        {"a non-looping entry ending on its own",
         [&] {
             skAnimationState_setAnimation(state, 0, b, 0);
             // Passes the 1 s duration and brings the completion; the short step after it brings
             // the end.
             step(1.5f);
             step(0.1f);
         },
         {"state start 0 b", "state complete 0 b 1", "state end 0 b"}},
    };
    for (const Case& k : cases) {
        // The lines from clearing what the last case left are thrown away before the case runs.
        skAnimationState_clearTracks(state);
        take();
        k.run();
        EXPECT_EQ(take(), k.heard) << k.name;
        EXPECT_EQ(skAnimationState_getCurrent(state, 0), nullptr) << k.name;
    }
}

// Under ASan: the entry being ended must outlive its end notification, whatever the listener does.
TEST_F(SkeletonAnimationStateTest, EndListenersMayChangeTheTrackTheyAreNotifiedFor)
{
    skAnimationStateData_setMix(mixData, a, b, 0.2f);
    struct Case {
        std::string name;
        std::function<void()> cause;
        std::function<void(skAnimationState*)> onEnd;
        const char* current;
        Lines heard;
    };
    const std::vector<Case> cases = {
        {"set while replaced by setAnimation", [&] { skAnimationState_setAnimation(state, 0, b, 1); },
         [&](skAnimationState* s) { skAnimationState_setAnimation(s, 0, c, 1); }, "c",
         {"state end 0 a", "state start 0 c"}},
        {"set and cleared again while replaced by setAnimation", [&] { skAnimationState_setAnimation(state, 0, b, 1); },
         [&](skAnimationState* s) {
             skAnimationState_setAnimation(s, 0, c, 1);
             skAnimationState_clearTrack(s, 0);
         },
         "b", {"state end 0 a", "state start 0 c", "state end 0 c", "state start 0 b"}},
        {"cleared while replaced by setAnimation", [&] { skAnimationState_setAnimation(state, 0, b, 1); },
         [](skAnimationState* s) { skAnimationState_clearTrack(s, 0); }, "b", {"state end 0 a", "state start 0 b"}},
        {"set while cleared", [&] { skAnimationState_clearTrack(state, 0); },
         [&](skAnimationState* s) { skAnimationState_setAnimation(s, 0, c, 0); }, "c",
         {"state end 0 a", "state start 0 c"}},
        {"queued while cleared", [&] { skAnimationState_clearTrack(state, 0); },
         [&](skAnimationState* s) { skAnimationState_addAnimation(s, 0, c, 0, 0); }, "c", {"state end 0 a"}},
        {"every track cleared while replaced", [&] { skAnimationState_setAnimation(state, 0, b, 1); },
         [](skAnimationState* s) { skAnimationState_clearTracks(s); }, "b", {"state end 0 a", "state start 0 b"}},
        {"set while ending at its last time", [&] { step(1.5f); },
         [&](skAnimationState* s) { skAnimationState_setAnimation(s, 0, c, 1); }, "c",
         {"state end 0 a", "state start 0 c"}},
    };
    for (const Case& k : cases) {
        skAnimationState_clearTracks(state);
        skAnimationState_setAnimation(state, 0, a, 0);
        step(0.1f);
        // Brings a to 1.1 s, past its 1 s duration but still current. Its completion is already
        // out, and the next update will end it, which the last case relies on.
        step(1.0f);
        take();
        bool once = true;
        journal.react = [&](skAnimationState* s, const std::string& line) {
            // The listener acts on the first end of a only. Should that end come again, it shows
            // as an extra line instead of a recursion.
            if (line == "state end 0 a" && once) {
                once = false;
                k.onEnd(s);
            }
        };
        k.cause();
        journal.react = nullptr;
        EXPECT_EQ(take(), k.heard) << k.name;
        skTrackEntry* entry = skAnimationState_getCurrent(state, 0);
        ASSERT_NE(entry, nullptr) << k.name;
        EXPECT_STREQ(entry->animation->name, k.current) << k.name;
        // Together 0.6 s, longer than the 0.2 s mix from a to b, so an outgoing entry is applied
        // and then released under the memory checker too.
        step(0.3f);
        step(0.3f);
    }
}

// Disposes of a state holding a current entry, one being mixed out and one queued, and records
// which entries pass through the hook.
TEST_F(SkeletonAnimationStateTest, DisposalGoesThroughTheHookPreviousEntriesFirst)
{
    // The hook is a plain function pointer, so its lambda can't capture anything. A static pointer
    // gives it access to the local list.
    static std::vector<std::string>* disposed = nullptr;
    std::vector<std::string> names;
    disposed = &names;
    state->disposeTrackEntry = [](skTrackEntry* entry) {
        disposed->push_back(entry->animation->name);
        // The hook takes the place of the default disposal and has to call it itself. The name is
        // noted first, while the entry still exists.
        _spAnimationState_disposeTrackEntry(entry);
    };
    skAnimationStateData_setMix(mixData, a, b, 0.2f);
    skAnimationState_setAnimation(state, 0, a, 1);
    skAnimationState_setAnimation(state, 0, b, 1);
    skAnimationState_addAnimation(state, 0, c, 1, 5);
    EXPECT_TRUE(names.empty()) << "a is mixed out, c queued";
    take();
    skAnimationState_dispose(state);
    // Keeps the fixture's destructor from disposing of the same state again.
    state = nullptr;
    // The current entry comes first, then the one it was mixing out, then the queue.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(take().empty()) << "no end when the state goes";
}


// Gives the C-style dispose call to unique_ptr, so the data is released even when an ASSERT leaves
// the test early.
struct MixDataDeleter {
    void operator()(skAnimationStateData* data) const { skAnimationStateData_dispose(data); }
};
// Declare the state's pointer after the mix data's: locals are destroyed in reverse order, so the
// state goes first.
struct StateDeleter {
    void operator()(skAnimationState* state) const { skAnimationState_dispose(state); }
};
using MixDataPtr = std::unique_ptr<skAnimationStateData, MixDataDeleter>;
using StatePtr = std::unique_ptr<skAnimationState, StateDeleter>;

// A mix is two poses and a weight: whichever way and however fast the clocks run, every bone stays
// between what the two animations and the set-up pose give it. A bone the outgoing animation does
// not key creeps towards the incoming pose from wherever it was, never past it.
TEST(SkeletonMixTest, AMixAtAnyTimeScaleStaysWithinItsTwoPoses)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    builder.bone("hip", "root", 0, 0, 0);
    builder.bone("arm", "hip", 0, 0, 0);
    auto translate = [](int32_t bone, float x0, float y0, float x1, float y1) {
        skTranslateTimeline* timeline = skTranslateTimeline_create(2);
        timeline->boneIndex = bone;
        skTranslateTimeline_setFrame(timeline, 0, 0, x0, y0);
        skTranslateTimeline_setFrame(timeline, 1, 1, x1, y1);
        return timeline;
    };
    auto rotate = [](int32_t bone, float a0, float a1) {
        skRotateTimeline* timeline = skRotateTimeline_create(2);
        timeline->boneIndex = bone;
        skRotateTimeline_setFrame(timeline, 0, 0, a0);
        skRotateTimeline_setFrame(timeline, 1, 1, a1);
        return timeline;
    };
    auto scale = [](int32_t bone, float s) {
        skScaleTimeline* timeline = skScaleTimeline_create(1);
        timeline->boneIndex = bone;
        // The scale timeline is filled through the translate timeline's setter, with s on both
        // axes. Its single key holds the scale for the whole animation.
        skTranslateTimeline_setFrame(timeline, 0, 0, s, s);
        return timeline;
    };
    skAnimation* from = builder.animation("from", {translate(1, 0, 0, 10, 5), rotate(1, 10, 40), scale(2, 1.5f)}, 1);
    // Only the incoming animation moves the root.
    skAnimation* to = builder.animation(
        "to", {translate(0, 0, 100, 0, 100), translate(1, 20, 0, 30, 10), rotate(1, 50, 60), scale(2, 0.5f)}, 1);
    const MixDataPtr mixData(skAnimationStateData_create(builder.data()));
    skAnimationStateData_setMix(mixData.get(), from, to, 0.5f);

    // Set-up pose and both animations' keys.
    struct Range {
        const char* what;
        float lo, hi;
    };
    // Each range spans the set-up value and the keys of both animations. Hip x has 0 in the set-up
    // pose, 0 to 10 in one and 20 to 30 in the other, so 0 to 30. The order must match the values
    // array below.
    const Range ranges[] = {{"root x", 0, 0}, {"root y", 0, 100}, {"hip x", 0, 30}, {"hip y", 0, 10},
                            {"hip rotation", 0, 60}, {"arm scale", 0.5f, 1.5f}};
    struct Case {
        const char* name;
        std::vector<std::pair<float, int>> scales; // time scale, frames at 1/60 s
    };
    // The frame counts decide how far the mix gets. "Forward then rewound" runs 12 / 60 = 0.2 s of
    // the 0.5 s mix and then goes back for 2 s, far beyond its beginning.
    const Case cases[] = {
        {"rewound", {{-1, 120}}},
        {"held", {{0, 120}}},
        {"slow", {{0.5f, 120}}},
        {"forward", {{1, 120}}},
        {"fast", {{2, 120}}},
        {"forward then rewound", {{1, 12}, {-1, 120}}},
        {"rewound then forward", {{-1, 30}, {1, 120}}},
        {"fast, rewound, slow", {{2, 6}, {-1, 20}, {0.5f, 120}}},
        {"rewound, held, fast", {{-1, 10}, {0, 10}, {2, 120}}},
        {"rewound, forward, rewound", {{-1, 16}, {1, 20}, {-2, 60}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new skeleton and state for each case. The bones carry over from frame to frame, so a
        // shared skeleton would take one case's pose into the next.
        SkeletonHolder skeleton(builder.data());
        const StatePtr holder(skAnimationState_create(mixData.get()));
        skAnimationState* state = holder.get();
        skAnimationState_setAnimation(state, 0, from, 1);
        // The outgoing animation is 0.3 s in when the mix begins, so its pose lies between its
        // keys: hip x is 3.
        skAnimationState_update(state, 0.3f);
        skAnimationState_apply(state, skeleton.skeleton);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, to, 1);
        int frame = 0;
        for (const auto& [timeScale, frames] : k.scales) {
            state->timeScale = timeScale;
            // The frame number runs on across the changes of scale, so a failure message gives the
            // place in the whole case.
            for (int i = 0; i < frames; ++i, ++frame) {
                // The bones are not reset between frames, as on a shown skeleton.
                skAnimationState_update(state, 1.0f / 60);
                skAnimationState_apply(state, skeleton.skeleton);
                const skBone* const* bones = skeleton->bones;
                const float values[] = {bones[0]->x, bones[0]->y, bones[1]->x, bones[1]->y, bones[1]->rotation,
                                        bones[2]->scaleX};
                for (size_t v = 0; v < std::size(ranges); ++v) {
                    ASSERT_TRUE(std::isfinite(values[v])) << ranges[v].what << ", frame " << frame;
                    ASSERT_GE(values[v], ranges[v].lo - 1e-3f) << ranges[v].what << ", frame " << frame;
                    ASSERT_LE(values[v], ranges[v].hi + 1e-3f) << ranges[v].what << ", frame " << frame;
                }
                // Once the mix is complete there is no outgoing entry and its time is no longer
                // checked. Until then it must stay between 0 and the duration in both directions.
                if (entry->previous != nullptr) {
                    ASSERT_GE(entry->mixTime, 0) << "frame " << frame;
                    ASSERT_LE(entry->mixTime, entry->mixDuration) << "frame " << frame;
                }
            }
        }
    }
}

// Rewound, a mix runs back towards the outgoing pose and holds there; played forwards again it
// runs on to the incoming one.
TEST(SkeletonMixTest, ARewoundMixGoesBackToTheOutgoingPoseAndForwardAgain)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    auto moveTo = [&](const char* name, float x) {
        skTranslateTimeline* timeline = skTranslateTimeline_create(1);
        timeline->boneIndex = 0;
        skTranslateTimeline_setFrame(timeline, 0, 0, x, 0);
        return builder.animation(name, {timeline}, 1);
    };
    skAnimation* a = moveTo("a", 10);
    skAnimation* b = moveTo("b", 20);
    const MixDataPtr mixData(skAnimationStateData_create(builder.data()));
    skAnimationStateData_setMix(mixData.get(), a, b, 0.4f);
    SkeletonHolder skeleton(builder.data());
    const StatePtr holder(skAnimationState_create(mixData.get()));
    skAnimationState* state = holder.get();
    skAnimationState_setAnimation(state, 0, a, 1);
    skTrackEntry* entry = skAnimationState_setAnimation(state, 0, b, 1);
    // The root isn't zeroed between steps, unlike in the fixture's step().
    auto step = [&](float delta) {
        skAnimationState_update(state, delta);
        skAnimationState_apply(state, skeleton.skeleton);
        return skeleton->bones[0]->x;
    };
    EXPECT_NEAR(step(0.1f), 12.5f, 1e-3);
    state->timeScale = -1;
    // The mix time falls from 0.1 to 0.05, weight 0.125, so x is 11.25. The next step brings it to
    // 0.
    EXPECT_NEAR(step(0.05f), 11.25f, 1e-3);
    EXPECT_NEAR(step(0.05f), 10, 1e-3);
    EXPECT_NEAR(step(1), 10, 1e-3) << "held at the outgoing pose";
    // Weight 0 on the way back is not the end of the mix: the outgoing entry must stay, or there
    // would be nothing to mix from afterwards.
    EXPECT_NE(entry->previous, nullptr);
    state->timeScale = 1;
    // 0.2 / 0.4 gives weight 0.5 and x 15 at once. Had the 1 s rewind been counted below 0, x
    // would still be 10 here.
    EXPECT_NEAR(step(0.2f), 15, 1e-3);
    EXPECT_NEAR(step(0.2f), 20, 1e-3);
    EXPECT_EQ(entry->previous, nullptr) << "the mix completes going forwards";
}

// The mix runs by the state's clock whatever the outgoing track's own time scale: a track played
// backwards, faster, slower or frozen hands over to the next one after the mix duration.
TEST(SkeletonMixTest, AMixOutOfATrackPlayedBackwardsRunsAndCompletes)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    auto moveTo = [&](const char* name, float x) {
        skTranslateTimeline* timeline = skTranslateTimeline_create(1);
        timeline->boneIndex = 0;
        skTranslateTimeline_setFrame(timeline, 0, 0, x, 0);
        return builder.animation(name, {timeline}, 1);
    };
    skAnimation* a = moveTo("a", 0);
    skAnimation* b = moveTo("b", 100);
    const MixDataPtr mixData(skAnimationStateData_create(builder.data()));
    skAnimationStateData_setMix(mixData.get(), a, b, 0.4f);
    struct Case {
        const char* name;
        float outgoingScale;
        float stateScale;
        std::vector<float> rootAfterEachTenth; // root x after each 0.1 s step
        bool completes;
    };
    // At state scale 1 each 0.1 s step adds 0.1 / 0.4 = 25, whatever the outgoing scale. At half
    // the state's speed it adds 12.5 and stands at 50 after four steps, unfinished. A rewound
    // state stays at 0, and an infinite one finishes the mix in a single step.
    const Case cases[] = {
        {"forward", 1, 1, {25, 50, 75, 100}, true},
        {"backward", -1, 1, {25, 50, 75, 100}, true},
        {"backward, twice as fast", -2, 1, {25, 50, 75, 100}, true},
        {"forward, twice as fast", 2, 1, {25, 50, 75, 100}, true},
        {"backward, half as fast", -0.5f, 1, {25, 50, 75, 100}, true},
        {"forward, half as fast", 0.5f, 1, {25, 50, 75, 100}, true},
        {"frozen for a hit-stop", 0, 1, {25, 50, 75, 100}, true},
        {"frozen, state half as fast", 0, 0.5f, {12.5f, 25, 37.5f, 50}, false},
        {"backward, state rewound", -1, -1, {0, 0, 0}, false},
        {"forward, infinitely fast", INFINITY, 1, {25, 50, 75, 100}, true},
        {"backward, infinitely fast", -INFINITY, 1, {25, 50, 75, 100}, true},
        {"state infinitely fast", 1, INFINITY, {100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonHolder skeleton(builder.data());
        const StatePtr holder(skAnimationState_create(mixData.get()));
        skAnimationState* state = holder.get();
        skTrackEntry* outgoing = skAnimationState_setAnimation(state, 0, a, 1);
        outgoing->timeScale = c.outgoingScale;
        // Runs at the state's scale of 1 with the outgoing scale already set, so an infinite or
        // backward track has had its effect on its own clock before the mix begins.
        skAnimationState_update(state, 0.25f);
        skAnimationState_apply(state, skeleton.skeleton);
        skTrackEntry* entry = skAnimationState_setAnimation(state, 0, b, 1);
        // Set only now, so the state's scale acts on the mix and not on the lead-in.
        state->timeScale = c.stateScale;
        for (size_t i = 0; i < c.rootAfterEachTenth.size(); ++i) {
            skAnimationState_update(state, 0.1f);
            skAnimationState_apply(state, skeleton.skeleton);
            EXPECT_NEAR(skeleton->bones[0]->x, c.rootAfterEachTenth[i], 1e-3) << "step " << i;
        }
        // Completion is judged by the release of the outgoing entry, which the position alone
        // wouldn't show.
        EXPECT_EQ(entry->previous == nullptr, c.completes);
    }
}
} // namespace
} // namespace skeleton
} // namespace mica
