/*
 * Checks the easing actions, which wrap an interval action and pass it a bent progress value
 * instead of the linear one. A table pairs each ease class with the curve function it must follow
 * and the class its reverse must have; three tests walk the whole table for curve, reverse and
 * clone. The inner action is a recorder that notes each progress value it receives, so results are
 * compared as plain lists of floats. Most tests start the ease and call update with chosen
 * progress, leaving time out of it, while a few go through step or the action manager to cover the
 * clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <typeinfo>
#include <vector>

#include "RecordingInterval.h"
#include "actions/ActionEase.h"
#include "actions/ActionManager.h"
#include "actions/MoveBy.h"
#include "scene/Node.h"
#include "support/RunningSceneFixture.h"

namespace mica {
namespace {

using namespace tweenfunc;
using test::RecordingInterval;

// One row of the table. The factory and the curve must use the same parameters, since the tests
// compare their results exactly. A new ease class gets the curve, reverse and clone checks by
// adding a row.
struct EaseCase {
    const char* name;
    std::function<ActionEase*(ActionInterval*)> make;
    std::function<float(float)> curve;
    // A reference suffices, because type_info objects last until the program ends.
    const std::type_info& reverseType;
};

// Factory for the classes whose create takes nothing but the inner action; those with a rate,
// period or control values need their own lambda in the table.
template <class T>
std::function<ActionEase*(ActionInterval*)> plain()
{
    return [](ActionInterval* a) { return T::create(a); };
}

const std::vector<EaseCase>& easeCases()
{
    // Built once and shared by the tests. The last column holds two patterns: exponential, sine,
    // elastic, bounce and back eases swap In and Out when reversed, while the rate eases, the
    // Bezier ease and the classes with Action in their names from quadratic to cubic keep their
    // own class.
    static const std::vector<EaseCase> cases = {
        {"EaseIn", [](ActionInterval* a) { return EaseIn::create(a, 2.5f); }, [](float t) { return easeIn(t, 2.5f); },
         typeid(EaseIn)},
        {"EaseOut", [](ActionInterval* a) { return EaseOut::create(a, 2.5f); },
         [](float t) { return easeOut(t, 2.5f); }, typeid(EaseOut)},
        {"EaseInOut", [](ActionInterval* a) { return EaseInOut::create(a, 2.5f); },
         [](float t) { return easeInOut(t, 2.5f); }, typeid(EaseInOut)},
        {"EaseExponentialIn", plain<EaseExponentialIn>(), expoEaseIn, typeid(EaseExponentialOut)},
        {"EaseExponentialOut", plain<EaseExponentialOut>(), expoEaseOut, typeid(EaseExponentialIn)},
        {"EaseExponentialInOut", plain<EaseExponentialInOut>(), expoEaseInOut, typeid(EaseExponentialInOut)},
        {"EaseSineIn", plain<EaseSineIn>(), sineEaseIn, typeid(EaseSineOut)},
        {"EaseSineOut", plain<EaseSineOut>(), sineEaseOut, typeid(EaseSineIn)},
        {"EaseSineInOut", plain<EaseSineInOut>(), sineEaseInOut, typeid(EaseSineInOut)},
        {"EaseElasticIn", [](ActionInterval* a) { return EaseElasticIn::create(a, 0.4f); },
         [](float t) { return elasticEaseIn(t, 0.4f); }, typeid(EaseElasticOut)},
        {"EaseElasticOut", [](ActionInterval* a) { return EaseElasticOut::create(a, 0.4f); },
         [](float t) { return elasticEaseOut(t, 0.4f); }, typeid(EaseElasticIn)},
        {"EaseElasticInOut", [](ActionInterval* a) { return EaseElasticInOut::create(a, 0.4f); },
         [](float t) { return elasticEaseInOut(t, 0.4f); }, typeid(EaseElasticInOut)},
        {"EaseBounceIn", plain<EaseBounceIn>(), bounceEaseIn, typeid(EaseBounceOut)},
        {"EaseBounceOut", plain<EaseBounceOut>(), bounceEaseOut, typeid(EaseBounceIn)},
        {"EaseBounceInOut", plain<EaseBounceInOut>(), bounceEaseInOut, typeid(EaseBounceInOut)},
        {"EaseBackIn", plain<EaseBackIn>(), backEaseIn, typeid(EaseBackOut)},
        {"EaseBackOut", plain<EaseBackOut>(), backEaseOut, typeid(EaseBackIn)},
        {"EaseBackInOut", plain<EaseBackInOut>(), backEaseInOut, typeid(EaseBackInOut)},
        {"EaseBezierAction",
         [](ActionInterval* a) {
             auto* ease = EaseBezierAction::create(a);
             // The control values are set after creation, so a clone has to copy them by itself to
             // feed the same curve. None of the four equals another, which lets a mixed-up order
             // show.
             ease->setBezierParamer(0.1f, 0.8f, -0.3f, 0.9f);
             return ease;
         },
         [](float t) { return bezieratFunction(0.1f, 0.8f, -0.3f, 0.9f, t); }, typeid(EaseBezierAction)},
        {"EaseQuadraticActionIn", plain<EaseQuadraticActionIn>(), quadraticIn, typeid(EaseQuadraticActionIn)},
        {"EaseQuadraticActionOut", plain<EaseQuadraticActionOut>(), quadraticOut, typeid(EaseQuadraticActionOut)},
        {"EaseQuadraticActionInOut", plain<EaseQuadraticActionInOut>(), quadraticInOut,
         typeid(EaseQuadraticActionInOut)},
        {"EaseQuarticActionIn", plain<EaseQuarticActionIn>(), quartEaseIn, typeid(EaseQuarticActionIn)},
        {"EaseQuarticActionOut", plain<EaseQuarticActionOut>(), quartEaseOut, typeid(EaseQuarticActionOut)},
        {"EaseQuarticActionInOut", plain<EaseQuarticActionInOut>(), quartEaseInOut, typeid(EaseQuarticActionInOut)},
        {"EaseQuinticActionIn", plain<EaseQuinticActionIn>(), quintEaseIn, typeid(EaseQuinticActionIn)},
        {"EaseQuinticActionOut", plain<EaseQuinticActionOut>(), quintEaseOut, typeid(EaseQuinticActionOut)},
        {"EaseQuinticActionInOut", plain<EaseQuinticActionInOut>(), quintEaseInOut, typeid(EaseQuinticActionInOut)},
        {"EaseCircleActionIn", plain<EaseCircleActionIn>(), circEaseIn, typeid(EaseCircleActionIn)},
        {"EaseCircleActionOut", plain<EaseCircleActionOut>(), circEaseOut, typeid(EaseCircleActionOut)},
        {"EaseCircleActionInOut", plain<EaseCircleActionInOut>(), circEaseInOut, typeid(EaseCircleActionInOut)},
        {"EaseCubicActionIn", plain<EaseCubicActionIn>(), cubicEaseIn, typeid(EaseCubicActionIn)},
        {"EaseCubicActionOut", plain<EaseCubicActionOut>(), cubicEaseOut, typeid(EaseCubicActionOut)},
        {"EaseCubicActionInOut", plain<EaseCubicActionInOut>(), cubicEaseInOut, typeid(EaseCubicActionInOut)},
    };
    return cases;
}

// Feeds progress values straight to the ease and returns what its inner action received.
std::vector<float> innerProgress(ActionEase* ease, RecordingInterval* inner, Node* node)
{
    // Starting passes the target on to the inner action and has to come before any update. The
    // updates then go past the clock, so the duration plays no part in the values received.
    ease->startWithTarget(node);
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f})
        ease->update(t);
    return inner->updates;
}

// Supplies a node to start the eases on. The scene owns it as a child, so the plain pointer needs
// no release.
class ActionEaseTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the scene used below comes from it.
        RunningSceneFixture::SetUp();
        node = Node::create();
        scene->addChild(node);
    }

    Node* node{nullptr};
};

TEST_F(ActionEaseTest, EveryEaseFeedsItsCurveToTheInnerAction)
{
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        auto* inner = RecordingInterval::create(2);
        ActionEase* ease = c.make(inner);
        ASSERT_NE(ease, nullptr);
        // The ease has no length of its own to pass in; it takes that of the inner action.
        EXPECT_EQ(ease->getDuration(), 2);
        EXPECT_EQ(ease->getInnerAction(), inner);

        std::vector<float> seen = innerProgress(ease, inner, node);
        EXPECT_EQ(inner->starts, 1) << "starting the ease starts the inner action";
        // The same five progress values, in the same order, as innerProgress feeds. Exact equality
        // holds because both sides call the same function with the same arguments.
        const std::vector<float> expected = {c.curve(0), c.curve(0.2f), c.curve(0.5f), c.curve(0.9f), c.curve(1)};
        EXPECT_EQ(seen, expected) << "the inner action sees exactly the curve value, also at 1";

        ease->stop();
        // Stopping is passed inward just like starting, and the ease then lets go of its target.
        EXPECT_EQ(inner->stops, 1);
        EXPECT_EQ(ease->getTarget(), nullptr);
    }
}

TEST_F(ActionEaseTest, ReverseBuildsTheTableClassAroundTheReversedInnerAction)
{
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        ActionEase* ease = c.make(RecordingInterval::create(2));
        ActionInterval* reversed = ease->reverse();
        ASSERT_NE(reversed, nullptr);
        // Dereferencing makes typeid report the class of the object itself, not the ActionInterval
        // it is declared as.
        EXPECT_EQ(typeid(*reversed), c.reverseType);
        EXPECT_EQ(reversed->getDuration(), 2);
        auto* reversedInner = dynamic_cast<RecordingInterval*>(static_cast<ActionEase*>(reversed)->getInnerAction());
        ASSERT_NE(reversedInner, nullptr);
        // The recorder marks the action its reverse returns, which shows that the inner action was
        // reversed too and not simply wrapped again.
        EXPECT_TRUE(reversedInner->reversed);

        // An inner action without a reverse gives an ease without one.
        EXPECT_EQ(c.make(RecordingInterval::create(2, false))->reverse(), nullptr);
    }
}

TEST_F(ActionEaseTest, CloneIsTheSameEaseAroundItsOwnCopy)
{
    for (const EaseCase& c : easeCases()) {
        SCOPED_TRACE(c.name);
        auto* inner = RecordingInterval::create(2);
        ActionEase* ease = c.make(inner);
        ActionInterval* copy = ease->clone();
        ASSERT_NE(copy, nullptr);
        // Copying must keep the exact class; a clone made as some base ease would still run but
        // follow another curve.
        EXPECT_EQ(typeid(*copy), typeid(*ease));
        auto* copyInner = dynamic_cast<RecordingInterval*>(static_cast<ActionEase*>(copy)->getInnerAction());
        ASSERT_NE(copyInner, nullptr);
        EXPECT_NE(copyInner, inner) << "the copy shares nothing";

        // The copy carries the parameter: it feeds the same curve.
        std::vector<float> seen = innerProgress(static_cast<ActionEase*>(copy), copyInner, node);
        EXPECT_EQ(seen, innerProgress(ease, inner, node));
        // Both runs feed five values. If the two eases shared one inner action, it would have
        // recorded ten.
        EXPECT_EQ(copyInner->updates.size(), 5u);
        EXPECT_EQ(inner->updates.size(), 5u) << "the original's inner action saw only its own updates";
    }
}

// In and Out eases invert their rate on reversal, 2 to 1/2 and 4 to 1/4, while InOut keeps it. The
// elastic period, 0.3 unless given, goes unchanged through clone and reverse.
TEST_F(ActionEaseTest, ReverseParameters)
{
    auto* in = EaseIn::create(RecordingInterval::create(1), 2);
    EXPECT_FLOAT_EQ(in->reverse()->getRate(), 0.5f);
    auto* out = EaseOut::create(RecordingInterval::create(1), 4);
    EXPECT_FLOAT_EQ(out->reverse()->getRate(), 0.25f);
    auto* inOut = EaseInOut::create(RecordingInterval::create(1), 2);
    EXPECT_FLOAT_EQ(inOut->reverse()->getRate(), 2);

    auto* elastic = EaseElasticIn::create(RecordingInterval::create(1));
    EXPECT_FLOAT_EQ(elastic->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(elastic->clone()->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(static_cast<EaseElastic*>(elastic->reverse())->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(EaseElasticOut::create(RecordingInterval::create(1))->getPeriod(), 0.3f);
    EXPECT_FLOAT_EQ(EaseElasticInOut::create(RecordingInterval::create(1), 0.7f)->reverse()->getPeriod(), 0.7f);

    // Bezier control values come back in reverse order.
    auto* bezier = EaseBezierAction::create(RecordingInterval::create(1));
    bezier->setBezierParamer(0.1f, 0.2f, 0.6f, 0.9f);
    auto* reversed = bezier->reverse();
    auto* reversedInner = static_cast<RecordingInterval*>(reversed->getInnerAction());
    reversed->startWithTarget(node);
    reversed->update(0.3f);
    // Set as 0.1, 0.2, 0.6, 0.9, the values must act as 0.9, 0.6, 0.2, 0.1. All four differ, so
    // swapping just the outer or the inner pair would give another number.
    EXPECT_EQ(reversedInner->updates, std::vector<float>{bezieratFunction(0.9f, 0.6f, 0.2f, 0.1f, 0.3f)});
}

TEST_F(ActionEaseTest, UnsetBezierAndZeroRateDoNotJump)
{
    // Before setBezierParamer the Bezier ease passes progress through.
    auto* inner = RecordingInterval::create(1);
    auto* bezier = EaseBezierAction::create(inner);
    bezier->startWithTarget(node);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f})
        bezier->update(t);
    ASSERT_EQ(inner->updates.size(), 4u);
    // The tolerance leaves room for rounding in the curve; the rate cases below demand the exact
    // value instead.
    EXPECT_NEAR(inner->updates[0], 0, 1e-6f);
    EXPECT_NEAR(inner->updates[1], 0.25f, 1e-6f);
    EXPECT_NEAR(inner->updates[2], 0.5f, 1e-6f);
    EXPECT_NEAR(inner->updates[3], 1, 1e-6f);

    // A rate of 0 would put the target at its end on the first frame (or divide by zero); it is
    // taken as 1, and reversing stays finite.
    struct Case {
        const char* name;
        EaseRateAction* ease;
    };
    const Case cases[] = {
        {"EaseIn", EaseIn::create(RecordingInterval::create(1), 0)},
        {"EaseOut", EaseOut::create(RecordingInterval::create(1), 0)},
        {"EaseInOut", EaseInOut::create(RecordingInterval::create(1), 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ease->getRate(), 1);
        // Reversing In and Out takes 1 / rate, which stays 1 once the 0 has been replaced. With
        // the 0 kept it would be infinite.
        EXPECT_EQ(static_cast<EaseRateAction*>(c.ease->reverse())->getRate(), 1);
        auto* rateInner = static_cast<RecordingInterval*>(c.ease->getInnerAction());
        c.ease->startWithTarget(node);
        c.ease->update(0);
        c.ease->update(0.4f);
        // At rate 1 the curve is the identity, so 0.4 arrives as 0.4. A rate of 0 taken literally
        // would have raised it to 1 in the In ease.
        EXPECT_EQ(rateInner->updates, (std::vector<float>{0, 0.4f}));
    }
}

// Samples the kinds of factory: with rate, with period, with control values and with no parameter.
// All refuse a null inner action by returning null, so callers have to check the result before
// using it.
TEST_F(ActionEaseTest, NullInnerActionGivesNoEase)
{
    EXPECT_EQ(EaseIn::create(nullptr, 2), nullptr);
    EXPECT_EQ(EaseElasticOut::create(nullptr), nullptr);
    EXPECT_EQ(EaseBezierAction::create(nullptr), nullptr);
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseCubicActionInOut::create(nullptr), nullptr);
}

TEST_F(ActionEaseTest, RunByTheManagerMovesTheNodeAlongTheCurve)
{
    node->setPosition(Vec2(10, 0));
    node->runAction(EaseQuadraticActionIn::create(MoveBy::create(1, Vec2(100, 0))));
    ActionManager* manager = director->getActionManager();
    // The first update starts the clock, so its 0.25 is not counted and the node stays at its
    // start.
    manager->update(0.25f); // first frame: progress 0
    EXPECT_FLOAT_EQ(node->getPositionX(), 10);
    manager->update(0.5f);
    // Half of the duration has passed, and the quadratic curve makes that 0.5 * 0.5 = 0.25 of the
    // 100 units, so x is 35.
    EXPECT_FLOAT_EQ(node->getPositionX(), 10 + 100 * 0.25f);
    manager->update(0.5f);
    // The elapsed time is now 0.5 + 0.5 = 1, where the curve ends at 1 and the move is complete:
    // 10 + 100.
    EXPECT_FLOAT_EQ(node->getPositionX(), 110);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0) << "done by its own clock";
}

TEST_F(ActionEaseTest, NestedEasesApplyTheOuterCurveFirst)
{
    auto* inner = RecordingInterval::create(1);
    // Progress enters at the outer ease, so 0.3 is bent by the bounce first and that result by the
    // sine. The two curves do not commute, so the reverse nesting would record another value.
    auto* ease = EaseBounceOut::create(EaseSineIn::create(inner));
    ease->startWithTarget(node);
    ease->update(0.3f);
    EXPECT_EQ(inner->updates, std::vector<float>{sineEaseIn(bounceEaseOut(0.3f))});
}

TEST_F(ActionEaseTest, ZeroDurationInnerActionEndsOnTheSecondStep)
{
    auto* inner = RecordingInterval::create(0);
    auto* ease = EaseSineOut::create(inner);
    // A duration of 0 is held as the smallest float step above 1, which keeps the division of
    // elapsed time by duration finite.
    EXPECT_EQ(ease->getDuration(), FLT_EPSILON);
    ease->startWithTarget(node);
    ease->step(0.016f);
    // The first step reports progress 0. By the second, 0.016 is far more than the whole duration,
    // so progress is capped at 1 and the inner action still sees both ends.
    ease->step(0.016f);
    EXPECT_EQ(inner->updates, (std::vector<float>{sineEaseOut(0), sineEaseOut(1)}));
    EXPECT_TRUE(ease->isDone());
}

TEST_F(ActionEaseTest, DurationIsCopiedOnceAndParametersApplyFromTheNextUpdate)
{
    auto* inner = RecordingInterval::create(1);
    auto* ease = EaseElasticIn::create(inner);
    // Changed after the ease was made, so it no longer reaches the ease, which keeps the 1 it read
    // at creation.
    inner->setDuration(5);
    EXPECT_EQ(ease->getDuration(), 1);

    ease->startWithTarget(node);
    ease->update(0.4f);
    // The period is read on each update, not fixed at the start: the same progress of 0.4 gives
    // the curve for the default 0.3 before this line and for 0.5 after it, without a restart.
    ease->setPeriod(0.5f);
    ease->update(0.4f);
    EXPECT_EQ(inner->updates, (std::vector<float>{elasticEaseIn(0.4f, 0.3f), elasticEaseIn(0.4f, 0.5f)}));
}

} // namespace
} // namespace mica
