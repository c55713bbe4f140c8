/*
 * Checks a stepper's value, labels and events through taps, long presses, drags and setter calls.
 * Touches go in through the fixture, while time moves only when a test ticks the scheduler, so the
 * repeat timer runs without real waiting. A press picks a part, held time adds repeated steps, and
 * the release adds one more. A test that holds a part must therefore press first, then tick, then
 * release or cancel.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ControlFixture.h"
#include "controls/ControlStepper.h"
#include "core/frame/Scheduler.h"
#include "scene/Sprite.h"
#include "text/Label.h"

namespace mica {
namespace {

using extension::ControlStepper;

/// A stepper of two 40 x 30 parts, its lower-left corner at (100, 100): minus 100..140, plus 140..180.
class ControlStepperTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        addFlatFrames({{"minus", 40, 30, Color4B(200, 200, 200, 255)}, {"plus", 40, 30, Color4B(220, 220, 220, 255)}});
        stepper = ControlStepper::create(Sprite::createWithSpriteFrameName("minus"),
                                         Sprite::createWithSpriteFrameName("plus"));
        ASSERT_NE(stepper, nullptr);
        stepper->setAnchorPoint(Vec2::ZERO);
        stepper->setPosition(Vec2(100, 100));
        scene->addChild(stepper);
        log.listenTo(stepper);
    }
    /// Presses at x; the frame of the press only starts the repeat timer's clock.
    void press(float x)
    {
        // The parts stand 30 high from y 100, so 115 is their middle.
        began(x, 115);
        tick(0);
    }
    // Advances the scheduler by hand, so a test decides exactly how much time the repeat timer
    // sees.
    void tick(float seconds) { director->getScheduler()->update(seconds); }

    ControlStepper* stepper{nullptr};
    EventLog log;
};

TEST_F(ControlStepperTest, ANewStepper)
{
    EXPECT_EQ(stepper->getValue(), 0);
    EXPECT_EQ(stepper->getMinimumValue(), 0);
    EXPECT_EQ(stepper->getMaximumValue(), 100);
    EXPECT_EQ(stepper->getStepValue(), 1);
    EXPECT_TRUE(stepper->isContinuous());
    EXPECT_EQ(stepper->getContentSize(), Size(80, 30));
    // The value starts at the minimum, so the minus part has nowhere to go and its label looks
    // disabled, while plus can still step.
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), ControlStepper::kDisabledLabelColour);
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), ControlStepper::kEnabledLabelColour);
    EXPECT_EQ(stepper->getMinusLabel()->getString(), "-");
    EXPECT_EQ(stepper->getPlusLabel()->getString(), "+");
}

TEST_F(ControlStepperTest, TapsStepOnceAtTheRelease)
{
    press(160);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::TouchedPart::PLUS);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::GRAY);
    EXPECT_EQ(stepper->getValue(), 0) << "nothing before the release";
    ended(160, 115);
    EXPECT_EQ(stepper->getValue(), 1);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::WHITE);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"}));

    // Back at the minimum, minus becomes an end part again. The event of this call is dropped so
    // that the next check sees the tap alone.
    stepper->setValue(0);
    log.take();
    press(120);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::TouchedPart::NONE) << "an end part cannot be pressed";
    ended(120, 115);
    EXPECT_EQ(stepper->getValue(), 0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"})) << "the tap still sends";

    stepper->setWraps(true);
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), ControlStepper::kEnabledLabelColour);
    EXPECT_EQ(log.take().size(), 1U) << "setWraps sets the value again";
    // With wrapping on, minus can be pressed at the minimum: 0 - 1 falls below the range and lands
    // on 100.
    press(120);
    ended(120, 115);
    EXPECT_EQ(stepper->getValue(), 100) << "wrapping jumps to the other end";
}

TEST_F(ControlStepperTest, HoldingRepeatsFasterTheLongerItIsHeld)
{
    press(160);
    // Steps at 0.45, 0.9, 1.35, 1.8 and 2.25 s, then every 0.15 s.
    struct Point {
        float dt;
        double value;
    };
    // Each row advances the clock by dt and gives the value expected afterwards. The first two
    // ticks add up to 0.45 s and make the first step; after that every third tick of 0.15 s steps,
    // until the fifth step at 2.25 s, from where each tick does.
    const Point timeline[] = {{0.3f, 0},   {0.15f, 1}, {0.15f, 1}, {0.15f, 1}, {0.15f, 2}, {0.15f, 2},
                              {0.15f, 2},  {0.15f, 3}, {0.15f, 3}, {0.15f, 3}, {0.15f, 4}, {0.15f, 4},
                              {0.15f, 4},  {0.15f, 5}, {0.15f, 6}, {0.15f, 7}};
    double time = 0;
    for (const Point& p : timeline) {
        tick(p.dt);
        time += p.dt;
        EXPECT_EQ(stepper->getValue(), p.value) << "at " << time << " s";
    }
    ended(160, 115);
    EXPECT_EQ(stepper->getValue(), 8) << "one more at the release";
    // Seven steps while held and one at the release, with one event for each.
    EXPECT_EQ(log.take().size(), 8U);
    tick(0.15f);
    tick(1.0f);
    EXPECT_EQ(stepper->getValue(), 8) << "the repeat stopped";
}

TEST_F(ControlStepperTest, HeldStepsWithoutContinuousSendNothing)
{
    // A new stepper is continuous, so this local subclass reaches into m_continuous to turn that
    // off.
    struct Quiet : ControlStepper {
        static Quiet* make(Sprite* minus, Sprite* plus)
        {
            auto* quiet = new Quiet();
            // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
            // that returns void.
            EXPECT_TRUE(quiet->initWithMinusSpriteAndPlusSprite(minus, plus));
            quiet->m_continuous = false;
            // Hands the creator's reference to the pool; the scene's reference keeps the stepper
            // alive once it is added.
            quiet->autorelease();
            return quiet;
        }
    };
    // The fixture's stepper occupies the same place, so it has to leave the scene before the new
    // one is touched.
    stepper->removeFromParent();
    stepper = Quiet::make(Sprite::createWithSpriteFrameName("minus"), Sprite::createWithSpriteFrameName("plus"));
    stepper->setAnchorPoint(Vec2::ZERO);
    stepper->setPosition(Vec2(100, 100));
    scene->addChild(stepper);
    log.listenTo(stepper);
    press(160);
    // The first tick reaches 0.45 s and the next three add another 0.45 s, which makes two held
    // steps. Both change the value silently; only the release sends.
    tick(0.45f);
    tick(0.15f);
    tick(0.15f);
    tick(0.15f);
    EXPECT_EQ(stepper->getValue(), 2);
    EXPECT_TRUE(log.take().empty());
    ended(160, 115);
    EXPECT_EQ(stepper->getValue(), 3);
    EXPECT_EQ(log.take().size(), 1U);
}

TEST_F(ControlStepperTest, DraggingOutStopsTheRepeatAndBackInRestartsIt)
{
    press(160);
    tick(0.45f);
    EXPECT_EQ(stepper->getValue(), 1);
    // x 300 lies outside both parts, which end at 180. Leaving the part stops the timer, so the
    // long ticks that follow add nothing.
    moved(300, 115);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::TouchedPart::NONE);
    tick(0.15f);
    tick(2.0f);
    EXPECT_EQ(stepper->getValue(), 1);
    moved(160, 115);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::TouchedPart::PLUS);
    // As after a press, a zero tick starts the clock of the restarted timer. The 0.4 s that follow
    // are still short of the 0.45 s delay, and 0.1 s more passes it.
    tick(0);
    tick(0.4f);
    EXPECT_EQ(stepper->getValue(), 1) << "the delay starts again";
    tick(0.1f);
    EXPECT_EQ(stepper->getValue(), 2);
    // Unlike a release, a cancel adds no final step, but it too must stop the repeat, which the
    // ticks below check.
    cancelled(160, 115);
    tick(0.15f);
    tick(2.0f);
    EXPECT_EQ(stepper->getValue(), 2) << "a cancel makes no step";
}

TEST_F(ControlStepperTest, RangeSetters)
{
    stepper->setMinimumValue(10);
    EXPECT_EQ(stepper->getValue(), 10);
    EXPECT_EQ(log.take().size(), 1U);
    // The range shrinks to the single value 10, so plus is an end part as well and any value set
    // is pulled back to 10.
    stepper->setMaximumValue(10);
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), ControlStepper::kDisabledLabelColour);
    stepper->setValue(50);
    EXPECT_EQ(stepper->getValue(), 10);
}

TEST_F(ControlStepperTest, NonFiniteValuesAndBoundsKeepTheValueInRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double minimum = stepper->getMinimumValue();
    const double maximum = stepper->getMaximumValue();
    // Both modes are tried because they treat values outside the range differently: one clamps,
    // the other jumps to the far end. NaN compares false with either bound, so range checks alone
    // would let it through.
    for (const bool wraps : {false, true}) {
        stepper->setWraps(wraps);
        stepper->setValue(nan);
        EXPECT_EQ(stepper->getValue(), minimum) << "wraps " << wraps;
    }
    for (const double bound : {nan, inf, -inf}) {
        stepper->setMinimumValue(bound);
        stepper->setMaximumValue(bound);
        EXPECT_EQ(stepper->getMinimumValue(), minimum) << bound;
        EXPECT_EQ(stepper->getMaximumValue(), maximum) << bound;
    }
}

TEST_F(ControlStepperTest, CreatorsNeedBothSprites)
{
    EXPECT_EQ(ControlStepper::create(nullptr, Sprite::createWithSpriteFrameName("plus")), nullptr);
    EXPECT_EQ(ControlStepper::create(Sprite::createWithSpriteFrameName("minus"), nullptr), nullptr);
}

} // namespace
} // namespace mica
