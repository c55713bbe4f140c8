/*
 * Plays small movements on armatures built in code and checks the bones' tween data, their
 * displays, the callbacks and, last, two rendered pictures. The usual path is addMovement, which
 * turns rows of Key into movement data in the shared ArmatureDataManager, then walker, which
 * creates an armature with recording callbacks, then play and step, which updates it in frames of
 * 1/60 s. Callbacks write short strings, so a test compares order and timing in one list. The
 * removal tests also empty the pool, so that a bone is destroyed as soon as its armature lets go
 * of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ArmatureFixture.h"
#include "core/base/PoolManager.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

namespace studio {
namespace {

constexpr float kFrame = 1.0f / 60;

/// One key frame as the tests write it.
struct Key {
    int index;
    float x{0};
    // Index into the bone's list of displays; -1 shows none.
    int display{0};
    std::string event{};
    // Here 0 is linear, -1 takes the curve from params, and 10000 leaves the span after the key
    // unwritten.
    int easing{0};
    // When false, the pose of this key is held up to the next one instead of moving towards it.
    bool tweenFrame{true};
    float rotation{0};
    std::vector<float> params{};
};

class ArmatureAnimationTest : public test::ArmatureFixture {
protected:
    void SetUp() override
    {
        ArmatureFixture::SetUp();
        // A body on the origin of the armature and an arm on it; their set-up poses are zero
        // so that the tween data reads as the pose.
        addArmature("walker", {{"body", "", 0, 0, 0, {"white.png"}}, {"arm", "body", 0, 0, 0, {"red.png", "blue.png"}}});
    }

    // Registers a movement under an armature that must already have been added, since the lookup
    // result is used unchecked. Of the lengths in frames, durationTo is the transition into the
    // movement and durationTween the time one pass takes, where 0 leaves it at duration. The
    // registered object itself is returned, so a test can still change it before playing.
    MovementData* addMovement(const std::string& name, int duration, int durationTo, bool loop,
                              const std::map<std::string, std::vector<Key>>& bones, int durationTween = 0,
                              float scale = 1, const std::string& armatureName = "walker")
    {
        MovementData* movement = MovementData::create();
        movement->name = name;
        movement->duration = duration;
        movement->durationTo = durationTo;
        movement->durationTween = durationTween;
        movement->loop = loop;
        movement->scale = scale;
        for (const auto& bone : bones) {
            MovementBoneData* frames = MovementBoneData::create();
            frames->name = bone.first;
            for (const Key& key : bone.second) {
                FrameData* frame = FrameData::create();
                frame->frameIndex = key.index;
                frame->x = key.x;
                frame->displayIndex = key.display;
                frame->eventName = key.event;
                frame->tweenEasing = key.easing;
                frame->tweenFrame = key.tweenFrame;
                // Two skews of equal size and opposite sign turn the bone without shearing it.
                frame->skewX = -key.rotation;
                frame->skewY = key.rotation;
                if (!key.params.empty()) {
                    frame->easingParamCount = static_cast<int>(key.params.size());
                    // The frame keeps this array; nothing in the test deletes it.
                    frame->easingParams = new float[key.params.size()];
                    std::copy(key.params.begin(), key.params.end(), frame->easingParams);
                }
                frames->addFrameData(frame);
            }
            movement->addMovementBoneData(frames);
        }
        ArmatureDataManager::getInstance()->getAnimationData(armatureName)->addMovement(movement);
        return movement;
    }

    // The armature is not retained, so a test that clears the pool must do that itself. Movement
    // events are recorded as "type id @update", where type 0 is start, 1 complete and 2 loop
    // complete; frame events as "bone:event@key".
    Armature* walker()
    {
        Armature* armature = Armature::create("walker");
        EXPECT_NE(armature, nullptr);
        armature->getAnimation()->setMovementEventCallFunc(
            [this](Armature*, MovementEventType type, const std::string& id) {
                movementEvents.push_back(std::to_string(type) + " " + id + " @" + std::to_string(updates));
            });
        armature->getAnimation()->setFrameEventCallFunc([this](Bone* bone, const std::string& event, int key, int) {
            frameEvents.push_back(bone->getName() + ":" + event + "@" + std::to_string(key));
        });
        return armature;
    }

    // The counter goes up before the update, so an event carries the number of the update that
    // raised it, and one raised inside play after a reset carries 0. Direct calls of update are
    // not counted.
    void step(Armature* armature, int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            ++updates;
            armature->update(kFrame);
        }
    }

    // Reads the offset from the set-up pose, which is zero for both walker bones. The bone must
    // exist.
    static float xOf(Armature* armature, const char* bone) { return armature->getBone(bone)->getTweenData()->x; }

    std::vector<std::string> movementEvents;
    std::vector<std::string> frameEvents;
    int updates{0};
};

TEST_F(ArmatureAnimationTest, LinearKeyFramesGivePosesAtChosenFrames)
{
    addMovement("slide", 11, 0, false, {{"body", {{0, 0}, {10, 100}}}});
    Armature* armature = walker();
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("slide");
    EXPECT_EQ(animation->getCurrentMovementID(), "slide");
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 0);
    // Without a transition the update that play runs starts the movement; then each frame of
    // 1/60 s moves a frame: percent k / 11, played frame 10 k / 11.
    EXPECT_EQ(movementEvents, (std::vector<std::string>{"0 slide @0"}));
    for (int frame = 1; frame <= 10; ++frame) {
        step(armature);
        EXPECT_NEAR(xOf(armature, "body"), 100.0f * static_cast<float>(frame) / 11.0f, 1e-3f) << frame;
    }
    // The eleventh frame makes the percent 1: the last key shows, the completion is raised and the
    // current movement's name is emptied.
    step(armature);
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 100);
    EXPECT_EQ(movementEvents.back(), "1 slide @11");
    EXPECT_TRUE(animation->isComplete());
    EXPECT_EQ(animation->getCurrentMovementID(), "");

    // Long frames are dropped whole; the bone's world follows its tween data.
    animation->play("slide", 0, 0);
    // That is 90 frames, far more than the movement's 11; x still at 0 shows that none of the time
    // was used.
    armature->update(1.5f);
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 0);
    armature->update(5.5f * kFrame);
    EXPECT_NEAR(xOf(armature, "body"), 50, 1e-3f) << "percent 0.5, played frame 5";
    EXPECT_NEAR(armature->getBone("body")->getWorldInfo()->x, 50, 1e-3f);
}

TEST_F(ArmatureAnimationTest, CustomCurveNeedsItsEightParameters)
{
    // A curve of eight parameters bends the span; fewer (a hand-made file) leave it linear.
    const auto bezier = [](float t) { return 3 * t * t * (1 - t) + t * t * t; };
    // The eight numbers are four points whose x values are 0 and whose y values are 0, 0, 1, 1.
    // The first two terms of the curve vanish, which leaves the polynomial above. At t = 5/11 it
    // gives 0.432, so x is 43.2 where the linear span gives 45.5.
    const struct {
        const char* name;
        std::vector<float> params;
        bool bent;
    } cases[] = {
        {"eight", {0, 0, 0, 0, 0, 1, 0, 1}, true},
        {"one", {0.5f}, false},
        {"seven", {0, 0, 0, 0, 0, 1, 0}, false},
    };
    for (const auto& c : cases) {
        // Easing -1 asks for the custom curve in each case, so the number of parameters alone
        // decides. The case name serves as the movement's name, which keeps the three apart.
        addMovement(c.name, 11, 0, false, {{"body", {{0, 0, 0, "", -1, true, 0, c.params}, {10, 100}}}});
        Armature* armature = walker();
        armature->getAnimation()->play(c.name);
        step(armature, 5);
        const float t = 5.0f / 11.0f;
        EXPECT_NEAR(xOf(armature, "body"), 100 * (c.bent ? bezier(t) : t), 1e-3f) << c.name;
    }
}

TEST_F(ArmatureAnimationTest, LoopsTransitionsAndCompletion)
{
    addMovement("loop", 30, 10, true, {{"body", {{0, 0}, {29, 29}}}}, 30);
    addMovement("once", 30, 10, false, {{"body", {{0, 0}, {29, 29}}}}, 30);
    Armature* armature = walker();
    armature->getAnimation()->play("loop");
    // Ten frames of transition, then passes of 30: the start comes at 10 and the loops at 40 and
    // 70. The next would come at 100, beyond the 80 steps.
    step(armature, 80);
    EXPECT_EQ(movementEvents, (std::vector<std::string>{"0 loop @10", "2 loop @40", "2 loop @70"}));

    movementEvents.clear();
    updates = 0;
    armature->getAnimation()->play("once");
    // Five steps more than the 40 needed, to show that completion is reported once and nothing
    // follows it.
    step(armature, 45);
    EXPECT_EQ(movementEvents, (std::vector<std::string>{"0 once @10", "1 once @40"}));
    EXPECT_TRUE(armature->getAnimation()->isComplete());

    // No transition: the start comes with the first update.
    movementEvents.clear();
    updates = 0;
    // The 0 overrides the movement's own transition of 10 frames. The event reads "@0" because it
    // is raised within play, before step has counted anything.
    armature->getAnimation()->play("once", 0);
    step(armature);
    EXPECT_EQ(movementEvents, (std::vector<std::string>{"0 once @0"}));
}

TEST_F(ArmatureAnimationTest, TransitionEasesIntoTheNextMovement)
{
    addMovement("out", 11, 0, false, {{"body", {{0, 0}, {10, 100}}}});
    addMovement("back", 11, 10, false, {{"body", {{0, 0}, {10, 0}}}});
    Armature* armature = walker();
    armature->getAnimation()->play("out");
    // One step more than the 11 frames, so the movement has ended and rests at 100 when the next
    // one takes over.
    step(armature, 12);
    ASSERT_FLOAT_EQ(xOf(armature, "body"), 100);

    armature->getAnimation()->play("back");
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 100) << "the pose held when the movement started";
    step(armature, 5);
    // Half of the 10 transition frames: the sine of 45 degrees is 0.707, so x has gone from 100 to
    // 29.3, ahead of the linear 50.
    EXPECT_NEAR(xOf(armature, "body"), 100 - 100 * std::sin(0.5 * M_PI / 2), 1e-3);
    step(armature, 5);
    EXPECT_NEAR(xOf(armature, "body"), 0, 1e-3);
}

TEST_F(ArmatureAnimationTest, FrameEventsArriveOnceInOrder)
{
    addMovement("steps", 30, 0, false,
                {{"body", {{0, 0, 0, "a"}, {5, 0, 0, "b"}, {6, 0, 0, "c"}, {20, 0, 0, "d"}, {29, 0}}}});
    Armature* armature = walker();
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("steps");
    step(armature);
    EXPECT_EQ(frameEvents, (std::vector<std::string>{"body:a@0"}));
    // Eleven frames in all put the played frame at 29 * 11 / 30 = 10.6. One update thus passes the
    // keys at 5 and 6, and both events must arrive, in that order.
    armature->update(10 * kFrame);
    EXPECT_EQ(frameEvents, (std::vector<std::string>{"body:a@0", "body:b@5", "body:c@6"}));
    // Now 26 frames, played frame 25.1: past the key at 20 and short of the last one.
    armature->update(15 * kFrame);
    EXPECT_EQ(frameEvents.back(), "body:d@20");
    EXPECT_EQ(frameEvents.size(), 4u);

    // A jump passes frames without events; 5 of 30 frames is 5/29 of the movement.
    frameEvents.clear();
    animation->play("steps");
    step(armature);
    // Drops the "a" that the restart raised, so that what follows can come from the jumps alone.
    frameEvents.clear();
    animation->gotoAndPlay(25);
    EXPECT_TRUE(frameEvents.empty());
    animation->gotoAndPlay(5);
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), 5.0f / 29);
    EXPECT_TRUE(frameEvents.empty());
    // A movement of 30 frames has the frames 0 to 29, so 30 is already outside and the percent
    // stays where it was.
    animation->gotoAndPlay(30);
    EXPECT_FLOAT_EQ(animation->getCurrentPercent(), 5.0f / 29) << "outside the movement: nothing";

    // Without a callback nothing is queued.
    animation->setFrameEventCallFunc(nullptr);
    // The steps pass the key at 0 and stay below the one at 5. An "a" arriving after the new
    // callback is set would therefore have been kept from before.
    animation->play("steps");
    step(armature, 3);
    animation->setFrameEventCallFunc([this](Bone*, const std::string& event, int, int) { frameEvents.push_back(event); });
    step(armature);
    EXPECT_TRUE(frameEvents.empty());
}

TEST_F(ArmatureAnimationTest, OneFrameAndEmptyMovements)
{
    addMovement("pose", 1, 0, false, {{"body", {{0, 5}}}});
    addMovement("still", 0, 0, false, {{"body", {{0, 7}}}});
    Armature* armature = walker();
    ArmatureAnimation* animation = armature->getAnimation();
    animation->play("pose");
    // The percent of a jump is the frame over the last frame, as in 5/29 above. With a single
    // frame that would be 0/0, which is NaN.
    animation->gotoAndPlay(0);
    EXPECT_FALSE(std::isnan(animation->getCurrentPercent()));
    // Each tween has a percent of its own and needs the same care.
    for (Tween* tween : animation->getActiveTweens())
        EXPECT_FALSE(std::isnan(tween->getCurrentPercent()));
    step(armature, 3);
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 5);

    // No duration: the first frame shows and no events come.
    movementEvents.clear();
    animation->play("still");
    step(armature, 5);
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 7);
    EXPECT_TRUE(movementEvents.empty());
}

TEST_F(ArmatureAnimationTest, PlayListsAndSpeed)
{
    addMovement("a", 5, 0, false, {{"body", {{0, 0}, {4, 4}}}});
    addMovement("b", 5, 0, false, {{"body", {{0, 10}, {4, 14}}}});
    Armature* armature = walker();
    ArmatureAnimation* animation = armature->getAnimation();
    // Picks the completions (type 1) and takes one character after "1 " as the name, so it works
    // for movements with names of one letter.
    const auto completions = [this] {
        std::vector<std::string> done;
        for (const std::string& event : movementEvents)
            if (event[0] == '1')
                done.push_back(event.substr(2, 1));
        return done;
    };
    animation->playWithNames({"a", "b"}, 0, false);
    // Leaves 20 steps over after both movements of 5 frames, enough to show that a list without
    // looping stops.
    step(armature, 30);
    EXPECT_EQ(completions(), (std::vector<std::string>{"a", "b"}));

    movementEvents.clear();
    // Indexes 1 and 2 are "a" and "b"; 7 does not exist and is skipped. The list then repeats, and
    // 30 steps of 5 frames each give six completions.
    animation->playWithIndexes({1, 2, 7}, 0, true);
    step(armature, 30);
    EXPECT_EQ(completions(), (std::vector<std::string>{"a", "b", "a", "b", "a", "b"}));

    // Twice the speed: half the frames.
    movementEvents.clear();
    updates = 0;
    animation->setSpeedScale(2);
    animation->play("a");
    // Four steps at double speed cover 8 frames, enough for the 5 of "a"; at normal speed it would
    // still be playing.
    step(armature, 4);
    EXPECT_EQ(completions(), (std::vector<std::string>{"a"}));
    // The movement's own scale multiplies the animation's: 0.5 * 2 = 1.
    addMovement("slow", 5, 0, false, {{"body", {{0, 0}, {4, 4}}}}, 0, 0.5f);
    animation->play("slow");
    EXPECT_FLOAT_EQ(animation->getProcessScale(), 1);
    // There is no such index, so the movement being played stays current.
    animation->playWithIndex(99);
    EXPECT_EQ(animation->getCurrentMovementID(), "slow");
}

// A scale that is not finite, or one whose product with the movement's is not, once left every
// pose NaN until the next play.
TEST_F(ArmatureAnimationTest, SpeedScalesWithNoFiniteProgressLeaveThePoseAlone)
{
    // Both movements loop, so there is always a pose being written while the speed changes.
    addMovement("loop", 11, 0, true, {{"body", {{0, 0}, {10, 100}}}});
    // With a scale of 4, the largest float is a legal speed by itself, but the product overflows
    // to infinity.
    addMovement("fast", 11, 0, true, {{"body", {{0, 0}, {10, 100}}}}, 0, 4);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        const char* movement;
        float scale;
        // Whether setSpeedScale stores the value. A refused one is logged, an accepted one is not.
        bool taken;
    };
    const Case cases[] = {
        {"NaN", "loop", std::numeric_limits<float>::quiet_NaN(), false},
        {"infinite", "loop", inf, false},
        {"minus infinite", "loop", -inf, false},
        {"finite, infinite with the movement's", "fast", std::numeric_limits<float>::max(), true},
        {"large", "loop", 1e30f, true},
    };
    for (const Case& c : cases) {
        Armature* armature = walker();
        ArmatureAnimation* animation = armature->getAnimation();
        animation->play(c.movement);
        step(armature, 3);
        mica::test::LogCapture log;
        animation->setSpeedScale(c.scale);
        // NaN equals nothing, itself included, so for that case the log check below is what shows
        // the refusal.
        EXPECT_EQ(animation->getSpeedScale() == c.scale, c.taken) << c.name;
        EXPECT_EQ(log.lines().empty(), c.taken) << c.name;
        step(armature, 3);
        EXPECT_TRUE(std::isfinite(xOf(armature, "body"))) << c.name;
        // A NaN kept anywhere in the running progress would come through again here, since the
        // movement is not restarted.
        animation->setSpeedScale(1);
        step(armature, 3);
        EXPECT_TRUE(std::isfinite(xOf(armature, "body"))) << c.name << ", back at speed 1";
    }
}

TEST_F(ArmatureAnimationTest, KeyFramesDriveDisplaysAndHolds)
{
    addMovement("swap", 21, 0, false,
                {{"arm", {{0, 0, 0}, {10, 50, 1, "", 10000}, {20, 100, -1}}}, {"body", {{0, 0, 0, "", 0, false}, {20, 40}}}});
    Armature* armature = walker();
    Bone* arm = armature->getBone("arm");
    armature->getAnimation()->play("swap");
    step(armature);
    EXPECT_EQ(arm->getDisplayManager()->getCurrentDisplayIndex(), 0);
    step(armature, 5);
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 0) << "a frame that does not tween holds its pose";
    // Six steps put the played frame at 20 * 6 / 21 = 5.71, which is 0.571 of the first span of
    // 10, so x is 28.6.
    EXPECT_NEAR(xOf(armature, "arm"), 50.0f * 6.0f / 21.0f * 20.0f / 10.0f, 1e-3f);
    // Twelve steps in all, played frame 11.4: just past the key at 10.
    step(armature, 6);
    EXPECT_EQ(arm->getDisplayManager()->getCurrentDisplayIndex(), 1) << "the key frame's display";
    // The held value is read and not assumed to be 50: what counts is that it stays the same up to
    // played frame 15.2, still inside the span.
    const float held = xOf(armature, "arm");
    step(armature, 4);
    EXPECT_FLOAT_EQ(xOf(armature, "arm"), held) << "easing 10000: the span is not written";
    // The 22nd step lies beyond the 21 frames, so the last key applies.
    step(armature, 6);
    EXPECT_EQ(arm->getDisplayRenderNode(), nullptr) << "display -1 hides it";

    // A forced display stays.
    armature->getAnimation()->play("swap");
    arm->changeDisplayWithIndex(1, true);
    step(armature, 3);
    EXPECT_EQ(arm->getDisplayManager()->getCurrentDisplayIndex(), 1);
}

TEST_F(ArmatureAnimationTest, BonesWithoutFramesLoseTheirDisplay)
{
    addMovement("body only", 10, 0, false, {{"body", {{0, 0}, {9, 9}}}});
    Armature* armature = walker();
    armature->getAnimation()->play("body only");
    EXPECT_EQ(armature->getBone("arm")->getDisplayRenderNode(), nullptr);

    // Gives the arm a display again. Otherwise the last check would look at a bone that the first
    // play had already hidden.
    armature->getAnimation()->play("stand");
    // A bone with this flag keeps its display although the movement has no frames for it.
    armature->getBone("arm")->setIgnoreMovementBoneData(true);
    armature->getAnimation()->play("body only");
    EXPECT_NE(armature->getBone("arm")->getDisplayRenderNode(), nullptr);
}

TEST_F(ArmatureAnimationTest, CallbackMayPlayAnotherMovement)
{
    addMovement("a", 5, 0, false, {{"body", {{0, 0}, {4, 4}}}});
    addMovement("b", 5, 0, false, {{"body", {{0, 10}, {4, 14}}}});
    Armature* armature = walker();
    armature->getAnimation()->setMovementEventCallFunc([](Armature* a, MovementEventType type, const std::string& id) {
        // Tests the name too, so that the completion of "b" does not start "b" over again.
        if (type == kMovementComplete && id == "a")
            a->getAnimation()->play("b");
    });
    armature->getAnimation()->play("a");
    // The fifth step completes "a", and its callback starts "b" inside that same update. What is
    // left of the update must not write the pose of "a" over the first key of "b", which is x =
    // 10.
    step(armature, 5);
    EXPECT_EQ(armature->getAnimation()->getCurrentMovementID(), "b");
    EXPECT_FLOAT_EQ(xOf(armature, "body"), 10);
}

// A bone taken out while its movement plays goes at once (nothing else holds it); the tween
// that drove it must neither write into it nor raise its events afterwards.
TEST_F(ArmatureAnimationTest, BoneRemovedWhilePlayingIsLeftAlone)
{
    // The moments differ in what is running: nothing, the delivery of the bone's own frame event,
    // or the report of a movement event.
    enum class When { BetweenUpdates, ByItsFrameEvent, ByAMovementEvent };
    struct Case {
        const char* name;
        const char* bone;
        bool recursion;
        When when;
    };
    const Case cases[] = {
        {"child bone between updates", "arm", false, When::BetweenUpdates},
        {"root bone and its sub-tree between updates", "body", true, When::BetweenUpdates},
        {"child bone by its own frame event", "arm", false, When::ByItsFrameEvent},
        {"root bone by its own frame event", "body", true, When::ByItsFrameEvent},
        {"child bone by a movement event", "arm", false, When::ByAMovementEvent},
    };
    // Every frame of "arm" raises "hit" twice over (two frame events queued in one update).
    addMovement("swing", 10, 0, true,
                {{"body", {{0, 0, 0, "hit"}, {1, 1, 0, "hit"}, {9, 9}}},
                 {"arm", {{0, 0, 0, "hit"}, {1, 1, 1, "hit"}, {2, 2, 0, "hit"}, {9, 9, 1}}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Armature* armature = walker();
        // Clearing the pool below would otherwise destroy the armature too; the release at the end
        // of the loop matches this.
        armature->retain();
        ArmatureAnimation* animation = armature->getAnimation();
        const std::string target = c.bone;
        int removals = 0;
        // Looks the bone up by name on each call, so further events after the removal find nothing
        // and the count stays at 1.
        auto remove = [&](Armature* owner) {
            if (Bone* bone = owner->getBone(target)) {
                owner->removeBone(bone, c.recursion);
                ++removals;
            }
        };
        if (c.when == When::ByItsFrameEvent) {
            animation->setFrameEventCallFunc([&](Bone* bone, const std::string&, int, int) {
                // The bone handed over stays usable through its own removal.
                EXPECT_FALSE(bone->getName().empty());
                if (bone->getName() == target && bone->getArmature())
                    remove(bone->getArmature());
            });
        } else if (c.when == When::ByAMovementEvent) {
            animation->setMovementEventCallFunc([&](Armature* owner, MovementEventType, const std::string&) { remove(owner); });
        }
        // One frame of transition puts the start and the first keys into the updates after the
        // pool is cleared, not into play itself.
        animation->play("swing", 0, 1);
        // Only the armature's lists hold the bones from here.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        step(armature, 2);
        if (c.when == When::BetweenUpdates)
            remove(armature);
        // More than two lengths of the loop, so that a tween left behind would have passed its
        // event keys again.
        step(armature, 25);
        EXPECT_EQ(removals, 1);
        EXPECT_EQ(armature->getBone(target), nullptr);
        for (Tween* tween : animation->getActiveTweens())
            EXPECT_NE(tween->getMovementBoneData()->name, target) << "the removed bone's tween still plays";
        // The movement still has frames for the removed bone, so playing it again must cope with a
        // name that matches no bone.
        animation->play("swing");
        step(armature, 3);
        renderNode(armature);
        armature->release();
    }
}

// A key frame that plays a nested armature runs that armature's callbacks inside the outer
// tween's update. One that removes the outer bone there ends the bone while its tween is still
// updating: the rest of that update must reach neither the bone nor its pose.
TEST_F(ArmatureAnimationTest, BoneRemovedFromInsideItsOwnKeyFrame)
{
    addArmature("gem", {{"stone", "", 0, 0, 0, {"green.png"}}});
    // No transition: the play's own update reaches the first key frame and its event.
    addMovement("glint", 10, 0, true, {{"stone", {{0, 0, 0, "flash"}, {9, 9}}}}, 0, 1, "gem");
    // The display "gem@" stands for the armature "gem" and not a picture, which is why
    // getChildArmature finds one below.
    addArmature("holder", {{"hand", "", 0, 0, 0, {"gem@"}}, {"thumb", "hand", 0, 0, 0, {"white.png"}}});
    MovementData* wave = addMovement("wave", 10, 0, true,
                                     {{"hand", {{0, 0}, {4, 4}, {9, 9}}}, {"thumb", {{0, 0}, {9, 9}}}}, 0, 1,
                                     "holder");
    // Key has no field for this, so it is set on the registered data: when the hand's tween
    // reaches the key at frame 4, it plays "glint" on the nested armature.
    wave->getMovementBoneData("hand")->frameList.at(1)->movementName = "glint";

    for (const bool recursion : {false, true}) {
        SCOPED_TRACE(recursion ? "with its sub-tree" : "alone");
        Armature* holder = Armature::create("holder");
        ASSERT_NE(holder, nullptr);
        holder->retain();
        holder->getAnimation()->play("wave", 0, 1);
        // The first key frame shows the nested armature.
        Armature* gem = holder->getBone("hand")->getChildArmature();
        ASSERT_NE(gem, nullptr);
        int removals = 0;
        gem->getAnimation()->setFrameEventCallFunc([&](Bone*, const std::string& event, int, int) {
            // This runs deep inside the holder's update: the hand's tween reaches its key, "glint"
            // starts, and its first frame raises "flash". The lookup lets a later "flash" pass
            // without a second removal.
            if (Bone* hand = holder->getBone("hand"); hand && event == "flash") {
                holder->removeBone(hand, recursion);
                ++removals;
            }
        });
        // Only the armature's lists hold the bones from here.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        // The key at 4 is reached in the sixth update, one of them being transition. The rest run
        // past the end of the loop with the hand gone.
        step(holder, 12);
        EXPECT_EQ(removals, 1);
        EXPECT_EQ(holder->getBone("hand"), nullptr);
        for (Tween* tween : holder->getAnimation()->getActiveTweens())
            EXPECT_NE(tween->getMovementBoneData()->name, "hand") << "the removed bone's tween still plays";
        renderNode(holder);
        // Empties the pool once more while the holder still stands, so that anything left there
        // from the updates goes before it.
        mica::PoolManager::getInstance()->getCurrentPool()->clear();
        holder->release();
    }
}

// Two frames of a walk on the figure of the set-up golden.
TEST_F(ArmatureAnimationTest, WalkFramesMatchTheGoldens)
{
    addTexture("red", 0.0f, 0.5f);
    addArmature("figure", {{"hips", "", 0, 10, 0, {"blue.png"}},
                           {"torso", "hips", 0, 10, 0, {"white.png"}},
                           {"head", "torso", 0, 9, 0, {"green.png"}},
                           {"arm", "torso", 2, 2, 0.5f, {"red.png"}, 1}});
    MovementData* walk = MovementData::create();
    walk->name = "walk";
    walk->duration = 20;
    walk->loop = true;
    // Each key is a frame index with its x and its rotation, the latter written as a pair of
    // opposite skews.
    const auto bone = [&](const char* name, std::vector<std::pair<int, std::pair<float, float>>> keys) {
        MovementBoneData* frames = MovementBoneData::create();
        frames->name = name;
        for (const auto& key : keys) {
            FrameData* frame = FrameData::create();
            frame->frameIndex = key.first;
            frame->x = key.second.first;
            frame->skewX = -key.second.second;
            frame->skewY = key.second.second;
            frames->addFrameData(frame);
        }
        walk->addMovementBoneData(frames);
    };
    // First and last keys are equal, so the loop closes without a jump.
    bone("hips", {{0, {-6, 0}}, {10, {6, 0}}, {20, {-6, 0}}});
    // Torso and head stay still but need frames all the same: a bone the movement does not mention
    // loses its display.
    bone("torso", {{0, {0, 0}}, {20, {0, 0}}});
    bone("head", {{0, {0, 0}}, {20, {0, 0}}});
    bone("arm", {{0, {0, 0.6f}}, {10, {0, -0.9f}}, {20, {0, 0.6f}}});
    ArmatureDataManager::getInstance()->getAnimationData("figure")->addMovement(walk);

    Armature* armature = Armature::create("figure");
    armature->setPosition(32, 8);
    // Without a transition, one update is enough to show the start of the walk.
    armature->getAnimation()->play("walk", 0);
    armature->update(kFrame);
    // Clears before drawing, as it is called for both pictures and the second must not contain the
    // first pose.
    const auto frame = [&] {
        clearFrame();
        renderNode(armature);
    };
    EXPECT_TRUE(mica::test::renderedFrameMatchesGolden("editor-support/studio/armature/goldens/walk_0.png", kViewSize,
                                                       kViewSize, 1, frame, {8, 0.01}));
    // Brings the walk close to its keys at 10, where hips and arm are at the opposite end of their
    // swing.
    for (int i = 0; i < 10; ++i)
        armature->update(kFrame);
    EXPECT_TRUE(mica::test::renderedFrameMatchesGolden("editor-support/studio/armature/goldens/walk_10.png", kViewSize,
                                                       kViewSize, 1, frame, {8, 0.01}));
}

} // namespace
} // namespace studio
