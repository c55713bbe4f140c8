/*
 * Tests actions that change a node's position, rotation, scale, skew, opacity, colour or
 * visibility over time. Many cases drive an action by hand: startWithTarget records where the node
 * stands, update takes a progress from 0 to 1, and stop ends the run; runWhole packs that
 * sequence. Others use runAction and frame, so that the action manager starts and drops the
 * action. To compare whole nodes, properties flattens them into lists and expectSame checks these
 * against each other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include "actions/ActionManager.h"
#include "actions/BezierBy.h"
#include "actions/Blink.h"
#include "actions/FadeTo.h"
#include "actions/JumpBy.h"
#include "actions/MoveBy.h"
#include "actions/RotateBy.h"
#include "actions/RotateTo.h"
#include "actions/ScaleTo.h"
#include "actions/SkewTo.h"
#include "actions/TintTo.h"
#include "core/base/PoolManager.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

// Every property the actions touch, in one comparable list.
std::vector<float> properties(const Node* n)
{
    Vec3 r3 = n->getRotation3D();
    const Color3B& c = n->getColor();
    return {n->getPosition().x, n->getPosition().y, n->getRotationSkewX(), n->getRotationSkewY(), r3.x, r3.y,
            n->getScaleX(),     n->getScaleY(),     n->getScaleZ(),        n->getSkewX(),         n->getSkewY(),
            float(n->getOpacity()), float(c.r), float(c.g), float(c.b), float(n->isVisible())};
}

void expectSame(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance = 1e-3f)
{
    // The loop indexes both lists by the first one's size, so a mismatch has to stop here. ASSERT
    // leaves this helper only; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "property " << i;
}

// Drives an action from start to end as a composite would.
void runWhole(FiniteTimeAction* action, Node* node)
{
    // The steps include exactly 0 and 1, since callers read the end value after the update at 1.
    // The stop matters too: Blink puts visibility back there.
    action->startWithTarget(node);
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f})
        action->update(t);
    action->stop();
}

class PropertyActionTest : public test::RunningSceneFixture {
protected:
    Node* runningNode()
    {
        Node* node = Node::create();
        scene->addChild(node);
        return node;
    }
    // A node away from every default, so that no property starts where an action would put it.
    Node* preparedNode()
    {
        Node* node = runningNode();
        node->setPosition(Vec2(10, 20));
        node->setRotation(30);
        node->setScale(1.5f);
        node->setScaleZ(1.5f);
        node->setSkewX(5);
        node->setSkewY(7);
        node->setOpacity(128);
        // TintBy with (20, -30, 40) takes this to (220, 70, 90), inside 0 to 255, so its reverse
        // can restore the colour. A clamped channel would lose part of the change.
        node->setColor(Color3B(200, 100, 50));
        return node;
    }
    void frame(float dt) { director->getActionManager()->update(dt); }
};

TEST_F(PropertyActionTest, MovesRunningAtOnceAddUp)
{
    struct Case {
        const char* name;
        std::function<ActionInterval*()> first;
        std::function<ActionInterval*()> second;
        Vec2 end;
    };
    _ccBezierConfig curve{Vec2(0, 100), Vec2(50, 200), Vec2(-50, 200)};
    // Starting from (10, 20), the offsets add up: 10 + 100 and 20 + 100 give (110, 120), whatever
    // the jump or curve does on the way. MoveTo counts as the offset (-10, -20), so with (50, 50)
    // added the node ends at (50, 50).
    const Case cases[] = {
        {"move by and move by", [] { return MoveBy::create(1, Vec2(100, 0)); },
         [] { return MoveBy::create(1, Vec2(0, 100)); }, Vec2(110, 120)},
        {"jump by and move by", [] { return JumpBy::create(1, Vec2(100, 0), 30, 2); },
         [] { return MoveBy::create(0.5f, Vec2(0, 100)); }, Vec2(110, 120)},
        {"bezier by and move by", [&] { return BezierBy::create(1, curve); },
         [] { return MoveBy::create(1, Vec2(100, 0)); }, Vec2(110, 120)},
        {"move to and move by", [] { return MoveTo::create(1, Vec2(0, 0)); },
         [] { return MoveBy::create(1, Vec2(50, 50)); }, Vec2(50, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = preparedNode();
        node->runAction(c.first());
        node->runAction(c.second());
        // The first frame starts an action without advancing it, so one second takes eleven frames
        // of 0.1; the twelfth leaves room for rounding.
        for (int i = 0; i < 12; ++i)
            frame(0.1f);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
        EXPECT_NEAR(node->getPosition().x, c.end.x, 1e-3f);
        EXPECT_NEAR(node->getPosition().y, c.end.y, 1e-3f);
    }
}

TEST_F(PropertyActionTest, GameCodeMovingTheNodeIsCarriedForward)
{
    Node* node = runningNode();
    auto* move = MoveBy::create(1, Vec2(100, 0));
    move->startWithTarget(node);
    move->update(0.5f);
    // The node is at (50, 0) here and is pushed to (50, 40). The second half must add to that and
    // reach (100, 40); writing start plus progress times offset would throw the push away and end
    // at (100, 0).
    node->setPosition(node->getPosition() + Vec2(0, 40));
    move->update(1);
    EXPECT_EQ(node->getPosition(), Vec2(100, 40));
}

TEST_F(PropertyActionTest, ToActionsEndAtTheirDestinationFromAnyStart)
{
    _ccBezierConfig curve{Vec2(300, 300), Vec2(0, 300), Vec2(300, 0)};
    std::vector<std::pair<const char*, ActionInterval*>> cases = {
        {"move to", MoveTo::create(1, Vec2(300, 300))},
        {"jump to", JumpTo::create(1, Vec2(300, 300), 50, 3)},
        {"bezier to", BezierTo::create(1, curve)},
    };
    for (auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        // One action object runs twice. From (-40, 90) it has to travel (340, 210); reusing the
        // (300, 300) worked out for the first start would end at (260, 390).
        for (Vec2 start : {Vec2(0, 0), Vec2(-40, 90)}) {
            Node* node = runningNode();
            node->setPosition(start);
            runWhole(action, node);
            EXPECT_NEAR(node->getPosition().x, 300, 1e-3f);
            EXPECT_NEAR(node->getPosition().y, 300, 1e-3f);
        }
    }
}

TEST_F(PropertyActionTest, JumpRisesToItsHeightInEachJump)
{
    Node* node = runningNode();
    auto* jump = JumpBy::create(1, Vec2(100, 0), 40, 2);
    jump->startWithTarget(node);
    // Two jumps split the run into halves, so 0.25 is the middle of the first jump and 0.5 is the
    // moment of landing, with half of the 100 covered.
    jump->update(0.25f);
    EXPECT_NEAR(node->getPosition().y, 40, 1e-3f) << "top of the first jump";
    jump->update(0.5f);
    EXPECT_NEAR(node->getPosition().y, 0, 1e-3f) << "landed between jumps";
    EXPECT_NEAR(node->getPosition().x, 50, 1e-3f);

    // A negative count stores nothing: the node stays put.
    Node* still = runningNode();
    still->setPosition(Vec2(5, 5));
    runWhole(JumpBy::create(1, Vec2(100, 0), 40, -1), still);
    EXPECT_EQ(still->getPosition(), Vec2(5, 5));
}

TEST_F(PropertyActionTest, RotateToTurnsTheShortWay)
{
    struct Case {
        const char* name;
        float startX, startY;
        float dstX, dstY;
        float midX, midY;
        // True when both angles are expected to be equal halfway, as in a plain rotation.
        bool plainRotation;
    };
    // The way to go is kept within half a turn. From 10 to 350 is 340, which becomes -20, so
    // halfway is 0. From -350 to 0 is 350, which becomes -10, so halfway is -355. Exactly 180 is
    // not turned round and gives 90. In the last two rows each axis goes its own way: 20 to 40
    // passes 30 while 20 to 80 passes 50.
    const Case cases[] = {
        {"10 to 350 turns back 20", 10, 10, 350, 350, 0, 0, true},
        {"370 is reduced to 10", 370, 370, 350, 350, 0, 0, true},
        {"-350 is reduced to -350 + 360", -350, -350, 0, 0, -355, -355, true},
        {"0 to 270 turns back 90", 0, 0, 270, 270, -45, -45, true},
        {"exactly half a turn goes forward", 0, 0, 180, 180, 90, 90, true},
        {"different destinations drive the skews", 20, 20, 40, 80, 30, 50, false},
        {"different starts drive the skews", 0, 90, 10, 10, 5, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        node->setRotationSkewX(c.startX);
        node->setRotationSkewY(c.startY);
        auto* rotate = RotateTo::create(1, c.dstX, c.dstY);
        rotate->startWithTarget(node);
        rotate->update(0.5f);
        EXPECT_NEAR(node->getRotationSkewX(), c.midX, 1e-3f);
        EXPECT_NEAR(node->getRotationSkewY(), c.midY, 1e-3f);
        EXPECT_EQ(node->getRotationSkewX() == node->getRotationSkewY(), c.plainRotation);
    }

    Node* node = runningNode();
    // On y the way is 200, which becomes -160. On z it is 340, which becomes -20 and ends at -10.
    // The results are not brought back into 0 to 360.
    node->setRotation3D(Vec3(350, 0, 10));
    runWhole(RotateTo::create(1, Vec3(10, 200, 350)), node);
    Vec3 end = node->getRotation3D();
    EXPECT_NEAR(end.x, 370, 1e-3f) << "350 to 10 goes forward 20 in 3D too";
    EXPECT_NEAR(end.y, -160, 1e-3f);
    EXPECT_NEAR(end.z, -10, 1e-3f);
}

TEST_F(PropertyActionTest, RotateByTurnsFromTheUnreducedRotation)
{
    Node* node = runningNode();
    // Reducing 370 to 10 first would end at 410 instead of 770. The form with two angles then adds
    // to each axis: 770 + 10 and 770 + 20.
    node->setRotation(370);
    runWhole(RotateBy::create(1, 400), node);
    EXPECT_NEAR(node->getRotation(), 770, 1e-3f);

    runWhole(RotateBy::create(1, 10, 20), node);
    EXPECT_NEAR(node->getRotationSkewX(), 780, 1e-3f);
    EXPECT_NEAR(node->getRotationSkewY(), 790, 1e-3f);

    Node* turned = runningNode();
    runWhole(RotateBy::create(1, Vec3(10, 20, 30)), turned);
    EXPECT_EQ(turned->getRotation3D(), Vec3(10, 20, 30));
}

TEST_F(PropertyActionTest, ScaleAndSkew)
{
    Node* node = runningNode();
    node->setScale(1.5f);
    runWhole(ScaleBy::create(1, 2), node);
    EXPECT_FLOAT_EQ(node->getScaleX(), 3);
    EXPECT_FLOAT_EQ(node->getScaleY(), 3);
    runWhole(ScaleBy::create(1, 2)->reverse(), node);
    EXPECT_FLOAT_EQ(node->getScaleX(), 1.5f);

    runWhole(ScaleTo::create(1, 4, 5), node);
    EXPECT_FLOAT_EQ(node->getScaleX(), 4);
    EXPECT_FLOAT_EQ(node->getScaleY(), 5);
    EXPECT_FLOAT_EQ(node->getScaleZ(), 1);

    // The end is reached by adding to the reduced start: 10 + 20 = 30 on X and 10 + 30 = 40 on Y.
    // X is reduced by 180 and Y by 360. Adding the same 20 to the raw 190 would give 210.
    node->setSkewX(190);
    node->setSkewY(370);
    runWhole(SkewTo::create(1, 30, 40), node);
    EXPECT_FLOAT_EQ(node->getSkewX(), 30) << "190 is reduced to 10 along X";
    EXPECT_FLOAT_EQ(node->getSkewY(), 40) << "370 is reduced to 10 along Y";

    node->setSkewX(0);
    auto* skewTo = SkewTo::create(1, 270, 0);
    skewTo->startWithTarget(node);
    skewTo->update(0.5f);
    EXPECT_FLOAT_EQ(node->getSkewX(), -45) << "the short way";

    // SkewBy adds to the skew as it stands: 175 + 20 is 195, past the 180 at which SkewTo reduces
    // X.
    node->setSkewX(175);
    runWhole(SkewBy::create(1, 20, 0), node);
    EXPECT_FLOAT_EQ(node->getSkewX(), 195);
}

TEST_F(PropertyActionTest, BlinkHidesInTheFirstHalfOfEachSliceAndRestoresVisibility)
{
    struct Case {
        const char* name;
        int times;
        bool startVisible;
        std::vector<std::pair<float, bool>> pattern;
    };
    // With two blinks a slice is 0.5 long and the node is hidden for its first 0.25: 0.3 is
    // visible, 0.55 is 0.05 into the second slice and hidden, 0.8 is 0.3 into it and visible. A
    // count of zero or less has no slices, so the node stays hidden until stop.
    const Case cases[] = {
        {"two blinks", 2, true,
         {{0, false}, {0.2f, false}, {0.3f, true}, {0.45f, true}, {0.55f, false}, {0.7f, false}, {0.8f, true}}},
        {"from hidden", 1, false, {{0.1f, false}, {0.6f, true}}},
        {"no blinks stays hidden", 0, true, {{0, false}, {0.5f, false}, {0.99f, false}}},
        {"a negative count is no blinks", -3, true, {{0.75f, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        node->setVisible(c.startVisible);
        auto* blink = Blink::create(1, c.times);
        blink->startWithTarget(node);
        for (auto [t, visible] : c.pattern) {
            blink->update(t);
            EXPECT_EQ(node->isVisible(), visible) << "at " << t;
        }
        blink->stop();
        EXPECT_EQ(node->isVisible(), c.startVisible);
    }

    // Run by the manager, the final update changes nothing and the stop restores.
    Node* node = runningNode();
    node->runAction(Blink::create(0.5f, 3));
    for (int i = 0; i < 8; ++i)
        frame(0.1f);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    EXPECT_TRUE(node->isVisible());
}

TEST_F(PropertyActionTest, FadeOutThenItsReverseReturnsToTheStartingOpacity)
{
    Node* node = runningNode();
    node->setOpacity(128);
    // The reverse is a FadeIn linked to this FadeOut, so it goes back to the 128 at which the
    // FadeOut started and not to 255.
    auto* out = FadeOut::create(1);
    runWhole(out, node);
    EXPECT_EQ(node->getOpacity(), 0);
    runWhole(out->reverse(), node);
    EXPECT_EQ(node->getOpacity(), 128);

    auto* in = FadeIn::create(1);
    runWhole(in, node);
    EXPECT_EQ(node->getOpacity(), 255);
    // The 10 shows that the reverse aims at the stored 128 and does not depend on the current
    // opacity; this FadeOut even raises the opacity.
    node->setOpacity(10);
    runWhole(in->reverse(), node);
    EXPECT_EQ(node->getOpacity(), 128) << "a FadeOut made as a reverse returns to where the FadeIn started";
    runWhole(FadeOut::create(1), node);
    EXPECT_EQ(node->getOpacity(), 0);

    node->setOpacity(10);
    auto* to = FadeTo::create(1, 101);
    to->startWithTarget(node);
    to->update(0.5f);
    EXPECT_EQ(node->getOpacity(), 55) << "truncated toward zero";
}

TEST_F(PropertyActionTest, FadeReverseLinkOutlivesTheActionItWasMadeFrom)
{
    Node* node = runningNode();
    node->setOpacity(90);
    auto* out = FadeOut::create(1);
    // Both fades need a reference of the test's own, because the pool clear below drops the ones
    // from creation. The node is kept by the scene.
    out->retain();
    runWhole(out, node);
    auto* in = static_cast<FadeIn*>(out->reverse());
    in->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    out->release(); // the FadeIn still holds it

    runWhole(in, node);
    EXPECT_EQ(node->getOpacity(), 90);
    // By now this link is what keeps the FadeOut alive, so cutting it lets the FadeOut go. Without
    // a link the FadeIn ends at full opacity.
    in->setReverseAction(nullptr);
    runWhole(in, node);
    EXPECT_EQ(node->getOpacity(), 255);
    in->release();
}

// A fade linked to itself as its reverse is freed with its last reference (the link holds none).
TEST_F(PropertyActionTest, AFadeThatIsItsOwnReverseIsFreed)
{
    for (int kind = 0; kind < 2; ++kind) {
        FadeTo* fade = kind == 0 ? static_cast<FadeTo*>(FadeIn::create(1)) : static_cast<FadeTo*>(FadeOut::create(1));
        fade->retain();
        if (kind == 0)
            static_cast<FadeIn*>(fade)->setReverseAction(fade);
        else
            static_cast<FadeOut*>(fade)->setReverseAction(fade);
        // After the clear only the test's own retain may be left. A count of 2 would mean that the
        // self link holds a reference, and the release below could then not free the fade.
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(fade->getReferenceCount(), 1u);
        runWhole(fade, runningNode());
        fade->release(); // LeakSanitizer reports the fade if the link kept it
    }
}

TEST_F(PropertyActionTest, TintChannelsStayWithinTheirRange)
{
    struct Case {
        const char* name;
        std::function<FiniteTimeAction*()> make;
        Color3B start;
        Color3B end;
    };
    // Sums are clamped for each channel: 200 + 100 becomes 255, 50 - 100 becomes 0, and 1001, -998
    // and 303 become 255, 0 and 255. A delta of -255 does not fit in a signed byte, so the action
    // and its clone must both keep it in a wider type.
    const Case cases[] = {
        {"by -255 on white", [] { return TintBy::create(1, -255, 0, 0); }, Color3B::WHITE, Color3B(0, 255, 255)},
        {"clone of by -255", [] { return TintBy::create(1, -255, 0, 0)->clone(); }, Color3B::WHITE,
         Color3B(0, 255, 255)},
        {"by +100 on red 200 clamps", [] { return TintBy::create(1, 100, 0, 0); }, Color3B(200, 0, 0),
         Color3B(255, 0, 0)},
        {"by -100 on 50 clamps", [] { return TintBy::create(1, 0, -100, 0); }, Color3B(0, 50, 0), Color3B(0, 0, 0)},
        {"by large deltas", [] { return TintBy::create(1, 1000, -1000, 300); }, Color3B(1, 2, 3),
         Color3B(255, 0, 255)},
        {"to", [] { return TintTo::create(1, 10, 20, 30); }, Color3B(200, 100, 0), Color3B(10, 20, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        node->setColor(c.start);
        runWhole(c.make(), node);
        EXPECT_EQ(node->getColor(), c.end);
    }

    Node* node = runningNode();
    node->setColor(Color3B(100, 100, 100));
    auto* tint = TintTo::create(1, 200, 0, 101);
    tint->startWithTarget(node);
    tint->update(0.5f);
    EXPECT_EQ(node->getColor(), Color3B(150, 50, 100)) << "truncated toward zero";
}

TEST_F(PropertyActionTest, ReverseUndoesEachByActionAndCloneRepeatsIt)
{
    _ccBezierConfig curve{Vec2(60, 10), Vec2(20, 80), Vec2(40, -30)};
    struct Case {
        const char* name;
        std::function<ActionInterval*()> make;
        // False where reverse returns null. MoveTo has a reverse although it names a destination;
        // it is a MoveBy.
        bool hasReverse;
    };
    const Case cases[] = {
        {"MoveBy", [] { return MoveBy::create(1, Vec2(30, -40)); }, true},
        {"MoveTo", [] { return MoveTo::create(1, Vec2(300, 400)); }, true},
        {"JumpBy", [] { return JumpBy::create(1, Vec2(30, 40), 20, 3); }, true},
        {"JumpTo", [] { return JumpTo::create(1, Vec2(30, 40), 20, 3); }, false},
        {"BezierBy", [&] { return BezierBy::create(1, curve); }, true},
        {"BezierTo", [&] { return BezierTo::create(1, curve); }, false},
        {"RotateBy", [] { return RotateBy::create(1, 75); }, true},
        {"RotateBy skews", [] { return RotateBy::create(1, 75, -20); }, true},
        {"RotateBy 3D", [] { return RotateBy::create(1, Vec3(10, 20, 30)); }, true},
        {"RotateTo", [] { return RotateTo::create(1, 75); }, false},
        {"RotateTo 3D", [] { return RotateTo::create(1, Vec3(10, 20, 30)); }, false},
        {"ScaleBy", [] { return ScaleBy::create(1, 2, 4, 0.5f); }, true},
        {"ScaleTo", [] { return ScaleTo::create(1, 2); }, false},
        {"SkewBy", [] { return SkewBy::create(1, 15, -25); }, true},
        {"SkewTo", [] { return SkewTo::create(1, 15, -25); }, false},
        {"Blink", [] { return Blink::create(1, 3); }, true},
        {"FadeIn", [] { return FadeIn::create(1); }, true},
        {"FadeOut", [] { return FadeOut::create(1); }, true},
        {"FadeTo", [] { return FadeTo::create(1, 7); }, false},
        {"TintBy", [] { return TintBy::create(1, 20, -30, 40); }, true},
        {"TintTo", [] { return TintTo::create(1, 20, 30, 40); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInterval* action = c.make();

        Node* original = preparedNode();
        Node* copied = preparedNode();
        const std::vector<float> before = properties(original);
        // The clone is taken before the action runs, so it carries the settings alone; run on an
        // identical node, it has to leave the same properties.
        ActionInterval* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(typeid(*copy), typeid(*action));
        runWhole(action, original);
        runWhole(copy, copied);
        expectSame(properties(copied), properties(original));

        // The reverse is asked for only after the run. MoveTo, FadeIn and FadeOut can undo their
        // work only once a start has told them what the node had before.
        ActionInterval* reversed = action->reverse();
        ASSERT_EQ(reversed != nullptr, c.hasReverse);
        if (reversed) {
            EXPECT_FLOAT_EQ(reversed->getDuration(), action->getDuration());
            runWhole(reversed, original);
            expectSame(properties(original), before);
        }
    }
    ActionInterval* moveBack = MoveTo::create(1, Vec2(1, 1))->reverse();
    ActionInterval* fadeInBack = FadeIn::create(1)->reverse();
    ActionInterval* fadeOutBack = FadeOut::create(1)->reverse();
    EXPECT_EQ(typeid(*moveBack), typeid(MoveBy));
    EXPECT_EQ(typeid(*fadeInBack), typeid(FadeOut));
    EXPECT_EQ(typeid(*fadeOutBack), typeid(FadeIn));
}

TEST_F(PropertyActionTest, ZeroDurationActionsStartOnOneFrameAndFinishOnTheNext)
{
    struct Case {
        const char* name;
        std::function<ActionInterval*()> make;
        std::function<float(Node*)> read;
        // The first frame only starts the action, with progress 0, so the value is still the
        // node's own, except that a blink already hides it. The second frame completes the action
        // and drops it.
        float afterFirst, afterSecond;
    };
    const Case cases[] = {
        {"move by", [] { return MoveBy::create(0, Vec2(10, 0)); }, [](Node* n) { return n->getPosition().x; }, 0, 10},
        {"fade to", [] { return FadeTo::create(0, 55); }, [](Node* n) { return float(n->getOpacity()); }, 255, 55},
        {"scale to", [] { return ScaleTo::create(0, 3); }, [](Node* n) { return n->getScaleX(); }, 1, 3},
        {"blink restores", [] { return Blink::create(0, 2); }, [](Node* n) { return float(n->isVisible()); }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = runningNode();
        ActionInterval* action = c.make();
        EXPECT_GT(action->getDuration(), 0);
        node->runAction(action);
        frame(0.016f);
        EXPECT_FLOAT_EQ(c.read(node), c.afterFirst);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1);
        frame(0.016f);
        EXPECT_FLOAT_EQ(c.read(node), c.afterSecond);
        EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    }
}

TEST_F(PropertyActionTest, WithoutATargetUpdatesChangeNothing)
{
    _ccBezierConfig curve;
    for (ActionInterval* action : std::initializer_list<ActionInterval*>{
             MoveBy::create(1, Vec2(1, 1)), JumpBy::create(1, Vec2(1, 1), 1, 1), BezierBy::create(1, curve),
             RotateTo::create(1, 3), RotateBy::create(1, 3), ScaleTo::create(1, 2), SkewTo::create(1, 1, 1),
             Blink::create(1, 2), FadeTo::create(1, 3), TintTo::create(1, 1, 2, 3), TintBy::create(1, 1, 2, 3)}) {
        // There is nothing to compare: the test passes if start, update and stop get through with
        // a null target.
        action->startWithTarget(nullptr);
        action->update(0.5f);
        action->stop();
    }
}

} // namespace
} // namespace mica
