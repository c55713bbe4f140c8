/*
 * Checks which frame an animation action shows at a given progress, and what it announces,
 * restores and copies. FrameLog records each frame it is handed, and the tests compare that list
 * with the fixture's frames. Some tests call startWithTarget and then update with raw progress
 * values to land right at a split time. Others use runAction and manager updates, where the first
 * update counts as progress 0 whatever its delta. Start times within a loop follow each frame's
 * share of the delay units, and several loops divide the progress evenly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "actions/Animate.h"
#include "actions/Repeat.h"
#include "core/base/Value.h"
#include "core/event/EventCustom.h"
#include "core/event/EventListenerCustom.h"
#include "renderer/Texture2D.h"
#include "scene/Animation.h"
#include "scene/AnimationFrame.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrame.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

/// A sprite that only remembers the frames it is given, so no GL is needed.
class FrameLog : public Sprite {
public:
    static FrameLog* create(SpriteFrame* initial)
    {
        auto* ret = new FrameLog();
        // Names Node's init to bypass the one of Sprite, which this class has no use for.
        ret->Node::init();
        ret->m_current = initial;
        // m_current owns one reference: taken here, handed over in setSpriteFrame and given up in
        // the destructor.
        initial->retain();
        ret->autorelease();
        return ret;
    }
    ~FrameLog() override
    {
        if (m_current)
            m_current->release();
    }

    using Sprite::setSpriteFrame;
    // Retains the new frame before releasing the old one, so setting the frame that is already
    // current cannot free it. A null frame is logged as well and leaves the sprite without a
    // current frame.
    void setSpriteFrame(SpriteFrame* frame) override
    {
        shown.push_back(frame);
        if (frame)
            frame->retain();
        if (m_current)
            m_current->release();
        m_current = frame;
    }
    SpriteFrame* getSpriteFrame() const override { return m_current; }

    std::vector<SpriteFrame*> shown;

private:
    SpriteFrame* m_current{nullptr};
};

class AnimateTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        texture = new Texture2D();
        original = SpriteFrame::createWithTexture(texture, Rect(0, 0, 1, 1));
        // The rectangles differ in x, so a frame can be recognised by its rectangle even when it
        // is a copy.
        for (int i = 0; i < 4; ++i)
            frames.push_back(SpriteFrame::createWithTexture(texture, Rect(float(i), 0, 1, 1)));
        sprite = FrameLog::create(original);
        scene->addChild(sprite);
    }
    void TearDown() override
    {
        frames.clear();
        // Balances the new in SetUp. The clear above only empties a list of plain pointers and
        // releases nothing.
        texture->release();
        RunningSceneFixture::TearDown();
    }

    /// Animation frames of the given delay units over frames[0..], with user info where named.
    Animation* animation(const std::vector<float>& units, float delayPerUnit, unsigned loops,
                         const std::vector<std::string>& marks = {})
    {
        Vector<AnimationFrame*> list;
        // Units may have at most four entries, since the same index picks from frames. Marks may
        // be shorter, and the frames beyond its end then get no user info.
        for (size_t i = 0; i < units.size(); ++i) {
            ValueMap info;
            if (i < marks.size() && !marks[i].empty())
                info["mark"] = Value(marks[i]);
            list.pushBack(AnimationFrame::create(frames[i], units[i], info));
        }
        return Animation::create(list, delayPerUnit, loops);
    }

    std::vector<SpriteFrame*> expectFrames(std::initializer_list<int> indices)
    {
        std::vector<SpriteFrame*> out;
        // A negative index means the original frame.
        for (int i : indices)
            out.push_back(i < 0 ? original : frames[size_t(i)]);
        return out;
    }

    Texture2D* texture{nullptr};
    SpriteFrame* original{nullptr};
    std::vector<SpriteFrame*> frames;
    FrameLog* sprite{nullptr};
};

TEST_F(AnimateTest, FramesShowFromTheirSplitTimes)
{
    auto* animate = Animate::create(animation({1, 1, 1, 1}, 0.1f, 1));
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.4f);
    animate->startWithTarget(sprite);

    struct Step {
        float t;
        std::vector<int> newlyShown;
    };
    // Four equal frames start at 0, 0.25, 0.5 and 0.75, and each is handed over once, when its
    // start is reached. Progress 1 adds nothing because the last frame is already showing.
    const Step steps[] = {
        {0, {0}}, {0.2f, {}}, {0.25f, {1}}, {0.49f, {}}, {0.5f, {2}}, {0.99f, {3}}, {1, {}},
    };
    size_t seen = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        animate->update(s.t);
        // Takes only what this update added: seen is the length of the log after the previous
        // step.
        std::vector<SpriteFrame*> newly(sprite->shown.begin() + long(seen), sprite->shown.end());
        std::vector<SpriteFrame*> expected;
        for (int i : s.newlyShown)
            expected.push_back(frames[size_t(i)]);
        EXPECT_EQ(newly, expected);
        seen = sprite->shown.size();
    }
}

TEST_F(AnimateTest, SplitTimesFollowEachFramesDelayUnits)
{
    // Units 1, 3, 2, 2 of 8: frames start at 0, 1/8, 4/8 and 6/8.
    auto* animate = Animate::create(animation({1, 3, 2, 2}, 0.5f, 1));
    // 8 units of 0.5 s each.
    EXPECT_FLOAT_EQ(animate->getDuration(), 4);
    animate->startWithTarget(sprite);
    // The pairs lie just before and exactly on a start, which shows that a frame appears at its
    // split time and not after it. 1/8, 1/2 and 3/4 are exact as floats, so the comparison is not
    // blurred by rounding.
    for (float t : {0.0f, 0.124f, 0.125f, 0.49f, 0.5f, 0.74f, 0.75f})
        animate->update(t);
    EXPECT_EQ(sprite->shown, expectFrames({0, 1, 2, 3}));
}

TEST_F(AnimateTest, LoopsRestartTheFramesAndTheLastLoopEndsOnTheLastFrame)
{
    auto* animate = Animate::create(animation({1, 1}, 0.1f, 2));
    EXPECT_FLOAT_EQ(animate->getDuration(), 0.4f);
    animate->startWithTarget(sprite);
    // Each loop takes half of the progress, so the starts are 0, 0.25, 0.5 and 0.75. At 1.0 a
    // third loop would begin with frame 0 again, but the action has to stay on its last frame.
    for (float t : {0.0f, 0.25f, 0.4f, 0.5f, 0.75f, 1.0f})
        animate->update(t);
    EXPECT_EQ(sprite->shown, expectFrames({0, 1, 0, 1}));
}

TEST_F(AnimateTest, OneLateUpdateShowsAndAnnouncesEveryPassedFrameInOrder)
{
    auto* animate = Animate::create(animation({1, 1, 1, 1}, 0.1f, 1, {"", "one", "two", ""}));
    std::vector<std::string> marks;
    std::vector<Node*> targets;
    std::vector<EventCustom*> events;
    dispatcher->addCustomEventListener("MCAnimationFrameDisplayedNotification", [&](EventCustom* event) {
        // The target and a copy of the text are taken out while the callback runs. The event
        // pointer is kept only to be compared later.
        auto* info = static_cast<Animate::FrameDisplayedEventInfo*>(event->getUserData());
        targets.push_back(info->target);
        marks.push_back(info->userInfo->at("mark").asString());
        events.push_back(event);
    });
    animate->startWithTarget(sprite);
    animate->update(0);
    EXPECT_TRUE(marks.empty()) << "a frame without user info is not announced";
    // 0.6 is past the starts at 0.25 and 0.5 but short of 0.75, so this one call has to show two
    // frames, not just the newest.
    animate->update(0.6f);
    EXPECT_EQ(sprite->shown, expectFrames({0, 1, 2}));
    EXPECT_EQ(marks, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(targets, (std::vector<Node*>{sprite, sprite}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], events[1]) << "one event object, reused";
}

TEST_F(AnimateTest, RestoresTheOriginalFrameWhenStoppedOrFinished)
{
    for (bool restore : {true, false}) {
        for (bool stopEarly : {true, false}) {
            SCOPED_TRACE(testing::Message() << "restore " << restore << ", stop early " << stopEarly);
            sprite->setSpriteFrame(original);
            // Comes after setSpriteFrame because that call adds an entry to the log too.
            sprite->shown.clear();
            Animation* anim = animation({1, 1, 1}, 0.25f, 1);
            anim->setRestoreOriginalFrame(restore);
            auto* animate = Animate::create(anim);
            sprite->runAction(animate);
            ActionManager* manager = director->getActionManager();
            manager->update(0.25f); // the first frame counts as progress 0
            // 0.3 of 0.75 s is progress 0.4, between the starts at 1/3 and 2/3, so frame 1 is
            // showing when the action is stopped early.
            manager->update(0.3f);
            if (stopEarly) {
                // The manager removes without stopping: stopping is the caller's part.
                animate->stop();
                sprite->stopAction(animate);
            } else {
                manager->update(1);
                EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
            }
            ASSERT_FALSE(sprite->shown.empty());
            // Without restoring, the sprite keeps whatever was showing: frame 1 after the early
            // stop, frame 2 after a full run.
            SpriteFrame* expected = restore ? original : (stopEarly ? frames[1] : frames[2]);
            EXPECT_EQ(sprite->getSpriteFrame(), expected);
        }
    }
}

TEST_F(AnimateTest, RunsAgainFromItsFirstFrameInsideRepeat)
{
    sprite->runAction(Repeat::create(Animate::create(animation({1, 1}, 0.5f, 1)), 2));
    ActionManager* manager = director->getActionManager();
    manager->update(0.1f);
    // One round lasts 1 s, so four updates of 0.5 s cover both. The second of them ends round one
    // and must show frame 0 again, even though the same Animate has already passed it.
    for (int i = 0; i < 4; ++i)
        manager->update(0.5f);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
    EXPECT_EQ(sprite->shown, expectFrames({0, 1, 0, 1}));
}

TEST_F(AnimateTest, ReversePlaysTheFramesBackwardsWithTheirOwnDelays)
{
    Animation* anim = animation({1, 2, 3}, 0.1f, 2, {"a", "", "c"});
    anim->setRestoreOriginalFrame(true);
    Animate* reversed = Animate::create(anim)->reverse();
    ASSERT_NE(reversed, nullptr);
    Animation* back = reversed->getAnimation();
    EXPECT_EQ(back->getLoops(), 2u);
    EXPECT_FLOAT_EQ(back->getDelayPerUnit(), 0.1f);
    EXPECT_TRUE(back->getRestoreOriginalFrame());
    ASSERT_EQ(back->getFrames().size(), 3);
    // The delay units move with their frames: 1, 2, 3 becomes 3, 2, 1.
    const float units[] = {3, 2, 1};
    for (long i = 0; i < 3; ++i) {
        AnimationFrame* frame = back->getFrames().at(i);
        EXPECT_EQ(frame->getDelayUnits(), units[i]);
        EXPECT_EQ(frame->getUserInfo().size(), i == 1 ? 0u : 1u);
        EXPECT_NE(frame, anim->getFrames().at(2 - i)) << "frames are copies";
    }
    // 6 units of 0.1 s, played twice.
    EXPECT_FLOAT_EQ(reversed->getDuration(), 1.2f);

    // Unit shares 3, 2, 1 of 6: frames 2, 1, 0 start at 0, 1/2 and 5/6 of each loop.
    reversed->startWithTarget(sprite);
    sprite->shown.clear();
    // Two loops halve the starts to 0, 0.25 and 5/12, about 0.417, so 0.24 and 0.41 fall just
    // short of a change and 0.25 and 0.42 bring it.
    for (float t : {0.0f, 0.24f, 0.25f, 0.41f, 0.42f})
        reversed->update(t);
    ASSERT_EQ(sprite->shown.size(), 3u);
    // Compares rectangles and not pointers, so the check holds whether or not reversing copies the
    // sprite frames.
    EXPECT_TRUE(sprite->shown[0]->getRect().equals(frames[2]->getRect()));
    EXPECT_TRUE(sprite->shown[1]->getRect().equals(frames[1]->getRect()));
    EXPECT_TRUE(sprite->shown[2]->getRect().equals(frames[0]->getRect()));
}

TEST_F(AnimateTest, CloneHasItsOwnAnimationWithTheSameFrames)
{
    Animation* anim = animation({1, 1}, 0.1f, 3);
    auto* animate = Animate::create(anim);
    Animate* copy = animate->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getAnimation(), anim);
    EXPECT_EQ(copy->getAnimation()->getFrames().size(), 2);
    EXPECT_FLOAT_EQ(copy->getDuration(), animate->getDuration());
}

TEST_F(AnimateTest, AnimationWithoutDelayShowsItsLastFrameAtOnce)
{
    struct Case {
        const char* name;
        std::vector<float> units;
        float delayPerUnit;
    };
    // The total time is 0 in both cases, so no frame has a share of it to set its start. The
    // action must still finish and leave the last frame showing.
    const Case cases[] = {
        {"no delay units", {0, 0, 0}, 0.1f},
        {"no delay per unit", {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sprite->shown.clear();
        sprite->runAction(Animate::create(animation(c.units, c.delayPerUnit, 1)));
        ActionManager* manager = director->getActionManager();
        // The first update gives progress 0 and the second completes the action.
        manager->update(0.1f);
        manager->update(0.1f);
        EXPECT_EQ(sprite->getNumberOfRunningActions(), 0);
        ASSERT_FALSE(sprite->shown.empty()) << "the frames were never shown";
        EXPECT_EQ(sprite->shown.back(), frames[2]);
    }
}

TEST_F(AnimateTest, FramesAddedAfterCreationAreNotReadPastTheSplitTimes)
{
    Animation* anim = animation({1, 1}, 0.1f, 1);
    auto* animate = Animate::create(anim);
    // The action took its split times for two frames when it was created, so this third frame has
    // none and stays unseen even at progress 1.
    anim->addSpriteFrame(frames[2]);
    animate->startWithTarget(sprite);
    animate->update(0.9f);
    animate->update(1);
    EXPECT_EQ(sprite->shown, expectFrames({0, 1}));
}

TEST_F(AnimateTest, OtherNodesStillRunTheirCourse)
{
    Node* plain = Node::create();
    scene->addChild(plain);
    Animation* anim = animation({1, 1}, 0.1f, 1, {"x", "y"});
    // A plain node has no sprite frame to go back to, so finishing with this flag set must simply
    // change nothing.
    anim->setRestoreOriginalFrame(true);
    int announced = 0;
    dispatcher->addCustomEventListener("MCAnimationFrameDisplayedNotification", [&](EventCustom*) { ++announced; });
    plain->runAction(Animate::create(anim));
    ActionManager* manager = director->getActionManager();
    // The first delta is dropped and the other two add up to the full 0.2 s, giving progress 0,
    // 0.5 and 1.
    for (int i = 0; i < 3; ++i)
        manager->update(0.1f);
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0);
    // Both frames are announced although this node cannot show them, so listeners do not depend on
    // the target being a sprite.
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(Animate::create(nullptr), nullptr);
}

} // namespace
} // namespace mica
