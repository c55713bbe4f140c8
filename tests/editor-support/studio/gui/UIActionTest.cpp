/*
 * Tests the keyframe animations of layouts from the single frame up to the manager. Frames are
 * turned into actions, records fill the tracks of a node, nodes make up an animation, and the
 * manager finds animations by file and name. Time moves only when a test steps the scheduler, so
 * positions can be worked out from the frame numbers and the unit time. The records name their
 * target by action tag 7, which the fixture gives to a widget under the root before any record is
 * read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "LayoutBinaryWriter.h"
#include "LayoutFixture.h"
#include "actions/ActionEase.h"
#include "actions/CallFunc.h"
#include "actions/MoveBy.h"
#include "actions/RotateBy.h"
#include "actions/TweenFunction.h"
#include "core/base/PoolManager.h"
#include "core/frame/Scheduler.h"
#include "editor-support/studio/uiaction/ActionFrame.h"
#include "editor-support/studio/uiaction/ActionManagerEx.h"
#include "editor-support/studio/uiaction/ActionNode.h"
#include "editor-support/studio/uiaction/ActionObject.h"
#include "support/LogCapture.h"
#include "widgets/Layout.h"

namespace studio::test {
namespace {

using namespace mica;

// The scene holds the root and the root holds the widget, so both raw pointers stay valid through
// a test although the objects were created autoreleased.
class UIActionTest : public LayoutFixture {
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        root = ui::Layout::create();
        widget = ui::Widget::create();
        widget->setActionTag(7);
        root->addChild(widget);
        scene->addChild(root);
    }

    // Advances the scheduler by dt seconds by hand; no real time passes in these tests.
    void step(float dt) { director->getScheduler()->update(dt); }

    /// An action node read from one JSON record and given the unit time.
    ActionNode* nodeFrom(const std::string& json, float unitTime = 0.1f)
    {
        rapidjson::Document document;
        document.Parse(json.c_str());
        EXPECT_FALSE(document.HasParseError()) << json;
        auto* node = new ActionNode();
        node->autorelease();
        node->initWithDictionary(document, root);
        node->setUnitTime(unitTime);
        return node;
    }

    ui::Layout* root{nullptr};
    ui::Widget* widget{nullptr};
};

// Code 0 and codes outside the table, such as 31 and -2, hand back the interval itself. Code -1 is
// the Bezier ease and needs four control values.
TEST_F(UIActionTest, EasingCodesPickTheirEase)
{
    struct Case {
        int code;
        std::vector<float> parameters;
        const std::type_info* ease; // null: the interval itself
    };
    const std::vector<Case> cases = {
        {0, {}, nullptr},
        {1, {}, &typeid(EaseSineIn)},
        {6, {}, &typeid(EaseQuadraticActionInOut)},
        {11, {}, &typeid(EaseQuarticActionOut)},
        {18, {}, &typeid(EaseExponentialInOut)},
        {21, {}, &typeid(EaseCircleActionInOut)},
        {22, {}, &typeid(EaseElasticIn)},
        {27, {}, &typeid(EaseBackInOut)},
        {30, {}, &typeid(EaseBounceInOut)},
        {-1, {0, 0.1f, 0.9f, 1}, &typeid(EaseBezierAction)},
        {-1, {0, 0.1f, 0.9f}, nullptr}, // too few control values: linear
        {-1, {}, nullptr},
        {31, {}, nullptr},
        {-2, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ActionMoveFrame frame;
        frame.setEasingType(c.code);
        frame.setEasingParameter(c.parameters);
        ActionInterval* move = MoveTo::create(1, Vec2(10, 0));
        ActionInterval* eased = frame.getEasingAction(move);
        if (c.ease == nullptr) {
            EXPECT_EQ(eased, move);
        } else {
            ASSERT_NE(eased, nullptr);
            // typeid compares the exact dynamic class, so a class derived from the expected ease
            // would fail too. The check for null above is needed because typeid throws on a
            // dereferenced null pointer.
            EXPECT_EQ(typeid(*eased), *c.ease);
        }
    }
    ActionMoveFrame frame;
    EXPECT_EQ(frame.getEasingAction(nullptr), nullptr);
}

TEST_F(UIActionTest, FramesMakeTheirKindsActions)
{
    mica::test::LogCapture log;
    ActionFrame base;
    EXPECT_EQ(base.getAction(1), nullptr);
    // A plain frame has no action of its own and says so in the log instead of failing.
    EXPECT_TRUE(log.contains("Need a definition of <getAction> for ActionFrame"));

    ActionFadeFrame fade;
    EXPECT_EQ(fade.getOpacity(), 255);
    EXPECT_EQ(fade.getFrameType(), kKeyframeFade);
    fade.setOpacity(300); // kept as given; the action takes its low byte
    EXPECT_EQ(fade.getOpacity(), 300);
    EXPECT_NE(fade.getAction(1), nullptr);

    ActionRotationFrame from;
    ActionRotationFrame to;
    from.setRotation(350);
    to.setRotation(10);
    // The turn is the plain difference of the two angles, 10 - 350 = -340, with no search for the
    // shorter way round.
    Action* turn = to.getAction(2, &from);
    ASSERT_NE(dynamic_cast<RotateBy*>(turn), nullptr);
    widget->setRotation(350);
    turn->startWithTarget(widget);
    // Update takes progress from 0 to 1, so this jumps straight to the end: 350 - 340 = 10.
    turn->update(1);
    EXPECT_FLOAT_EQ(widget->getRotation(), 10); // by -340, not +20
}

// One record can feed several tracks, depending on the keys it has. The first record here has the
// keys of all tracks and so puts a frame into each list; the other two show what a partial record
// does.
TEST_F(UIActionTest, RecordsFillTheTracks)
{
    ActionNode* node = nodeFrom(R"({"ActionTag": 7, "actionframelist": [
        {"frameid": 4, "tweenType": 2, "tweenParameter": [1, 2], "positionx": 5, "positiony": 6, "scalex": 2,
         "scaley": 3, "rotation": 45, "opacity": 100, "colorr": 10, "colorg": 20, "colorb": 300},
        {"frameid": 8, "scaley": 9},
        {"frameid": 9, "colorr": 77}]})");
    EXPECT_EQ(node->getActionTag(), 7);
    EXPECT_EQ(node->getActionNode(), widget);
    for (int list = 0; list < ActionNode::kFrameListCount; ++list) {
        ASSERT_GE(node->getFrames(list).size(), 1) << list;
        ActionFrame* frame = node->getFrames(list).at(0);
        EXPECT_EQ(frame->getFrameIndex(), 4);
        EXPECT_EQ(frame->getEasingType(), 2);
        EXPECT_EQ(frame->getEasingParameter(), (std::vector<float>{1, 2}));
    }
    EXPECT_EQ(node->getFrames(1).size(), 1); // "scaley" alone makes no scale frame
    auto* move = static_cast<ActionMoveFrame*>(node->getFrames(0).at(0));
    EXPECT_EQ(move->getPosition(), Vec2(5, 6));
    auto* tint = static_cast<ActionTintFrame*>(node->getFrames(4).at(0));
    // Colour channels keep their low byte: 300 - 256 = 44.
    EXPECT_EQ(tint->getColor(), Color3B(10, 20, 44));
    ASSERT_EQ(node->getFrames(4).size(), 2);
    // A channel missing from a JSON record is 0 once another channel is given. The binary route
    // uses 255 instead, as the next test shows.
    EXPECT_EQ(static_cast<ActionTintFrame*>(node->getFrames(4).at(1))->getColor(), Color3B(77, 0, 0));
    EXPECT_EQ(node->getFirstFrameIndex(), 4);
    // The last index comes from the tint frame at 9. The record at frame 8 gave no frame at all
    // and so does not count.
    EXPECT_EQ(node->getLastFrameIndex(), 9);

    // 99999 is the ceiling for the first index, so a lone frame beyond it is reported as 99999.
    EXPECT_EQ(nodeFrom(R"({"actionframelist": [{"frameid": 120000, "rotation": 1}]})")->getFirstFrameIndex(), 99999);
    ActionNode* empty = nodeFrom("{}");
    EXPECT_EQ(empty->getFirstFrameIndex(), 0);
    EXPECT_EQ(empty->getLastFrameIndex(), 0);
    EXPECT_EQ(empty->getActionNode(), root); // action tag 0: the root is searched first
}

// The binary route makes a frame as soon as it meets the key that completes it and uses only what
// it has read by then. The order of the members in this JSON therefore matters, and the writer
// keeps it.
TEST_F(UIActionTest, BinaryRecordsTakeValuesGivenBeforeTheirLastKey)
{
    rapidjson::Document document;
    document.Parse(R"({"ActionTag": 7, "actionframelist": [
        {"frameid": 3, "tweenType": 1, "tweenParameter": [0.5], "colorr": 9},
        {"positiony": 4, "positionx": 8, "scalex": 2, "scaley": 3, "opacity": 128}]})");
    std::vector<char> file = LayoutBinaryWriter::write(document);
    StudioLoader loader;
    ASSERT_TRUE(loader.ReadStudioBinBuff(file.data(), file.size()));
    auto* node = new ActionNode();
    // Made without autorelease, so the test owns the node and releases it at the end.
    node->initWithBinary(&loader, loader.GetRootNode(), root);
    EXPECT_EQ(node->getActionNode(), widget);

    ASSERT_EQ(node->getFrames(4).size(), 1);
    auto* tint = static_cast<ActionTintFrame*>(node->getFrames(4).at(0));
    // Only red was given; the missing green and blue stay at 255.
    EXPECT_EQ(tint->getColor(), Color3B(9, 255, 255));
    EXPECT_EQ(tint->getFrameIndex(), 3);
    EXPECT_EQ(tint->getEasingParameter(), (std::vector<float>{0.5f}));
    // "positiony" before "positionx": the move frame is made with x still 0.
    ASSERT_EQ(node->getFrames(0).size(), 1);
    EXPECT_EQ(static_cast<ActionMoveFrame*>(node->getFrames(0).at(0))->getPosition(), Vec2(0, 4));
    // The second record has no frameid, so its frames sit at index 0 and do not inherit the 3 of
    // the record before.
    EXPECT_EQ(node->getFrames(0).at(0)->getFrameIndex(), 0);
    auto* scale = static_cast<ActionScaleFrame*>(node->getFrames(1).at(0));
    EXPECT_FLOAT_EQ(scale->getScaleX(), 2);
    EXPECT_FLOAT_EQ(scale->getScaleY(), 3);
    EXPECT_EQ(static_cast<ActionFadeFrame*>(node->getFrames(3).at(0))->getOpacity(), 128);
    node->release();
}

// The move runs from frame 10 to frame 30 at 0.1 seconds each, so it lasts 2 seconds. The opacity
// track has a single frame, which sets a state but gives nothing to play.
TEST_F(UIActionTest, NodePlaysItsTracksAfterRewinding)
{
    ActionNode* node = nodeFrom(R"({"ActionTag": 7, "actionframelist": [
        {"frameid": 10, "positionx": 100, "positiony": 0}, {"frameid": 30, "positionx": 300, "positiony": 50},
        {"frameid": 10, "opacity": 50}]})");
    // A node that has not been played counts as done.
    EXPECT_TRUE(node->isActionDoneOnce());
    node->updateActionToTimeLine(0); // before the first frame: its state
    EXPECT_EQ(widget->getPosition(), Vec2(100, 0));
    EXPECT_EQ(widget->getOpacity(), 50);

    node->playAction();
    EXPECT_FALSE(node->isActionDoneOnce());
    step(0); // the first step only starts the actions
    step(1);
    // After 1 of 2 seconds the widget is half way from (100, 0) to (300, 50), at (200, 25).
    EXPECT_NEAR(widget->getPosition().x, 200, 0.01);
    EXPECT_NEAR(widget->getPosition().y, 25, 0.01);
    step(1);
    EXPECT_EQ(widget->getPosition(), Vec2(300, 50));
    EXPECT_TRUE(node->isActionDoneOnce());

    // One frame per track: nothing to play, done at once.
    ActionNode* single = nodeFrom(R"({"ActionTag": 7, "actionframelist": [{"frameid": 3, "rotation": 20}]})");
    // An action needs two frames in some track, so there is none to build here.
    EXPECT_EQ(single->refreshActionProperty(), nullptr);
    single->playAction();
    EXPECT_TRUE(single->isActionDoneOnce());
}

// Jumps to a time without playing. 0.25 seconds is frame 2.5, a quarter of the way to frame 10, so
// x is 25 when linear. The ease used is that of the frame being approached, which is why only the
// second record sets it.
TEST_F(UIActionTest, RandomAccessBetweenFrames)
{
    struct Case {
        int easing;
        float expectedX;
    };
    const float quarterSine = 100 * tweenfunc::sineEaseIn(0.25f);
    for (const Case& c : {Case{0, 25}, Case{1, quarterSine}}) {
        SCOPED_TRACE(c.easing);
        ActionNode* node = nodeFrom(R"({"ActionTag": 7, "actionframelist": [
            {"frameid": 0, "positionx": 0, "positiony": 0},
            {"frameid": 10, "tweenType": )" + std::to_string(c.easing) + R"(, "positionx": 100, "positiony": 0}]})");
        EXPECT_TRUE(node->updateActionToTimeLine(0.25f));
        EXPECT_NEAR(widget->getPosition().x, c.expectedX, 0.01);
        // Past the last frame the track is left as it is.
        EXPECT_FALSE(node->updateActionToTimeLine(5));
        EXPECT_NEAR(widget->getPosition().x, c.expectedX, 0.01);
    }
    ActionNode* turn = nodeFrom(R"({"ActionTag": 7, "actionframelist": [
        {"frameid": 0, "rotation": 350}, {"frameid": 10, "rotation": 10}]})");
    turn->updateActionToTimeLine(0.5f);
    // Half of the -340 degree turn from 350 (which the rewind reached the short way, as -10).
    EXPECT_NEAR(std::remainder(widget->getRotation() - 180, 360.0f), 0, 0.01);
}

// --- Animations and the manager -------------------------------------------------------------

const char* const kSlide = R"({"name": "slide", "unittime": 0.1, "actionnodelist": [{"ActionTag": 7,
    "actionframelist": [{"frameid": 0, "positionx": 0, "positiony": 0}, {"frameid": 10, "positionx": 100,
    "positiony": 0}]}]})";

// Adds whole animations to the fixture; they find the same widget under the same root.
class UIAnimationTest : public UIActionTest {
protected:
    ActionObject* animation(const std::string& json)
    {
        rapidjson::Document document;
        document.Parse(json.c_str());
        auto* action = new ActionObject();
        action->autorelease();
        action->initWithDictionary(document, root);
        return action;
    }
    // The count is held by pointer and must outlive the action that runs the function.
    CallFunc* counter(int* count)
    {
        return CallFunc::create([count] { ++*count; });
    }
};

TEST_F(UIAnimationTest, PlaysAndCompletesOncePerPass)
{
    ActionObject* action = animation(kSlide);
    EXPECT_FLOAT_EQ(action->getTotalTime(), 1.0f);
    int completions = 0;
    widget->setPosition(Vec2(50, 50));
    action->play(counter(&completions));
    EXPECT_TRUE(action->isPlaying());
    EXPECT_EQ(widget->getPosition(), Vec2(0, 0)); // rewound to the first frame
    step(0);
    step(0.5f);
    EXPECT_NEAR(widget->getPosition().x, 50, 0.01);
    EXPECT_EQ(completions, 0);
    step(0.5f);
    // The move ends in the step before; this one of no length lets the completion check find it
    // done.
    step(0.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(action->isPlaying());
    for (int i = 0; i < 5; ++i)
        step(0.1f);
    EXPECT_EQ(completions, 1); // the check stopped with the pass

    // A plain replay keeps the completion function.
    action->play();
    // 12 steps of 0.1 seconds cover the pass of 1 second with room for the starting step.
    for (int i = 0; i < 12; ++i)
        step(0.1f);
    EXPECT_EQ(completions, 2);

    action->play();
    action->pause();
    EXPECT_FALSE(action->isPlaying());
}

// A looping animation starts its next pass by itself and stays playing. 25 steps of 0.1 seconds
// hold two whole passes of 1 second, and the lower bound leaves room for steps lost at each
// restart.
TEST_F(UIAnimationTest, LoopingRunsTheCompletionEveryPass)
{
    ActionObject* action = animation(kSlide);
    action->setLoop(true);
    int completions = 0;
    action->play(counter(&completions));
    step(0);
    for (int i = 0; i < 25; ++i)
        step(0.1f);
    EXPECT_GE(completions, 2);
    EXPECT_TRUE(action->isPlaying());
    action->stop();
    const int stopped = completions;
    // 1.5 seconds is longer than a pass, so an animation that was still looping would add to the
    // count.
    for (int i = 0; i < 15; ++i)
        step(0.1f);
    EXPECT_EQ(completions, stopped);

    // Without nodes a pass ends at the first check (the scheduler's first step starts its clock).
    ActionObject* empty = animation(R"({"name": "empty", "unittime": 0.1})");
    int emptyCompletions = 0;
    empty->play(counter(&emptyCompletions));
    step(0.016f);
    EXPECT_EQ(emptyCompletions, 0);
    step(0.016f);
    EXPECT_EQ(emptyCompletions, 1);
    EXPECT_FALSE(empty->isPlaying());
}

// The total time is worked out from the unit time in the file and stays at 1 second. Playing uses
// the new unit time: 10 frames at 0.05 seconds last 0.5 seconds, so x is 50 after 0.25.
TEST_F(UIAnimationTest, UnitTimeChangesSpeedButNotTotalTime)
{
    ActionObject* action = animation(kSlide);
    action->setUnitTime(0.05f);
    EXPECT_FLOAT_EQ(action->getTotalTime(), 1.0f);
    action->play();
    step(0);
    step(0.25f);
    EXPECT_NEAR(widget->getPosition().x, 50, 0.01);
}

// Frame numbers are read as they stand: spans between the int range's edges are still measured.
TEST_F(UIAnimationTest, FrameNumbersAtTheIntRangeEdges)
{
    ActionObject* action = animation(R"({"name": "wide", "unittime": 0.1, "actionnodelist": [{"ActionTag": 7,
        "actionframelist": [{"frameid": -2147483648, "positionx": 0, "positiony": 0},
        {"frameid": 2147483647, "positionx": 100, "positiony": 0}]}]})");
    // The span of 4294967295 frames does not fit an int, so a difference taken in int would
    // overflow. The wide tolerance covers float rounding at this size.
    EXPECT_NEAR(action->getTotalTime(), 4294967295.0 * 0.1, 1e3);
    // Frame 0 lies in the middle of the range, hence x near 50.
    action->updateToFrameByTime(0);
    EXPECT_NEAR(widget->getPosition().x, 50, 0.1);
    action->play();
    step(0);
    step(1);
    EXPECT_TRUE(action->isPlaying());
    action->stop();
}

// Animations are kept under the file name without its directory, so equal names in different
// folders share one entry. Reading a name again replaces the entry and stops what was playing from
// it.
TEST_F(UIAnimationTest, ManagerKeysByBaseNameAndReplacesOnReread)
{
    rapidjson::Document animationJson;
    const std::string text = std::string(R"({"actionlist": [)") + kSlide + "," + kSlide + "]}";
    animationJson.Parse(text.c_str());
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    manager->initWithDictionary("ui/shop.json", animationJson, root);
    ActionObject* first = manager->getActionByName("shop.json", "slide");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->getActionByName("other/dir/shop.json", "slide"), first); // the first of the two
    EXPECT_EQ(manager->getActionByName("shop.json", "nonesuch"), nullptr);
    EXPECT_EQ(manager->getActionByName("unknown.json", "slide"), nullptr);
    EXPECT_EQ(manager->playActionByName("unknown.json", "slide"), nullptr);

    EXPECT_EQ(manager->playActionByName("shop.json", "slide"), first);
    // Keeps the object alive past the second read. It can then be asked whether it plays, and a
    // new animation cannot land at the same address and upset the comparison below.
    first->retain();
    EXPECT_TRUE(first->isPlaying());
    manager->initWithDictionary("shop.json", animationJson, root);
    EXPECT_FALSE(first->isPlaying()); // the earlier read stops before it is given up
    EXPECT_NE(manager->getActionByName("shop.json", "slide"), first);
    first->release();
}

// Animations must not keep a layout alive, nor touch it once it is gone: the node of a freed
// widget reports null. Playing still ends properly, and the completion function runs.
TEST_F(UIAnimationTest, LayoutFreedBeforeOrWhilePlayingIsNeverTouched)
{
    const std::string file = writeFile("panel.json", std::string(R"({"version": "1.0.0.0",
        "widgetTree": {"classname": "Panel", "children": [{"classname": "Button", "options": {"actiontag": 7}}]},
        "animation": {"actionlist": [)") + kSlide + "]}}");
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    int completions = 0;

    // Freed before playing: the autoreleased root goes with the pool.
    ASSERT_NE(GUIReader::getInstance()->widgetFromJsonFile(file.c_str()), nullptr);
    PoolManager::getInstance()->getCurrentPool()->clear();
    ActionObject* action = manager->playActionByName(file.c_str(), "slide", counter(&completions));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getActionNodes().at(0)->getActionNode(), nullptr);
    // With no target left there is nothing to play, so the pass ends as it does for an animation
    // without nodes: the first step starts the clock, the second completes.
    step(0);
    step(0.1f);
    EXPECT_EQ(completions, 1);

    // Freed while playing.
    ui::Widget* layout = GUIReader::getInstance()->widgetFromJsonFile(file.c_str());
    ASSERT_NE(layout, nullptr);
    // The scene now holds the layout, which therefore survives until it is removed below.
    scene->addChild(layout);
    action = manager->playActionByName(file.c_str(), "slide", counter(&completions));
    step(0);
    step(0.3f);
    ASSERT_NE(action->getActionNodes().at(0)->getActionNode(), nullptr);
    scene->removeChild(layout);
    // Drops references still waiting in the pool, so the layout is really destroyed in the middle
    // of the pass.
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (int i = 0; i < 3; ++i)
        step(0.3f);
    EXPECT_EQ(completions, 2);
    // Playing, seeking and stopping after the target's end must all be harmless.
    action->play();
    action->updateToFrameByTime(0.5f);
    action->stop();
}

// The completion function releases the manager's animations while one of them is calling it.
// Looping is switched on so that another pass would follow if the release did not end it.
TEST_F(UIAnimationTest, CompletionMayDropTheAnimations)
{
    rapidjson::Document animationJson;
    const std::string text = std::string(R"({"actionlist": [)") + kSlide + "]}";
    animationJson.Parse(text.c_str());
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    manager->initWithDictionary("drop.json", animationJson, root);
    ActionObject* action = manager->getActionByName("drop.json", "slide");
    action->setLoop(true);
    int calls = 0;
    action->play(CallFunc::create([&calls, manager] {
        ++calls;
        manager->releaseActions();
    }));
    // 1.5 seconds is more than one pass. The action pointer is not used again, since the release
    // may have destroyed the object.
    for (int i = 0; i < 15; ++i)
        step(0.1f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(manager->getActionByName("drop.json", "slide"), nullptr);
}

} // namespace
} // namespace studio::test
