/*
 * Tests a rotary knob whose value drives both a radial progress sweep and the rotation of its
 * thumb. The fixture builds it from generated flat frames, places its centre at (150, 150) and
 * logs its events. Tests set values and bounds directly or drag around the centre, where the angle
 * between two touch points becomes a change of value. They also cover clamping, non-finite input,
 * refused touches and failed creation.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ControlFixture.h"
#include "controls/ControlPotentiometer.h"
#include "scene/ProgressTimer.h"
#include "scene/Sprite.h"

namespace mica {
namespace {

using extension::ControlPotentiometer;

/// A knob over a 100 x 100 track whose origin is at (100, 100): its centre at (150, 150).
class ControlPotentiometerTest : public test::ControlFixture {
protected:
    struct Knob : ControlPotentiometer {
        // Builds a knob from ready sprites, where create takes file names. A failed initialisation
        // deletes the object and returns null; a successful one hands it to the autorelease pool.
        static ControlPotentiometer* make(Sprite* track, ProgressTimer* timer, Sprite* thumb)
        {
            auto* knob = new Knob();
            if (!knob->initWithTrackSprite_ProgressTimer_ThumbSprite(track, timer, thumb)) {
                delete knob;
                return nullptr;
            }
            knob->autorelease();
            return knob;
        }
    };

    void SetUp() override
    {
        ControlFixture::SetUp();
        // The frames must be in the cache before the sprites below look them up by name.
        addFlatFrames({{"track", 100, 100, Color4B(40, 40, 40, 255)},
                       {"sweep", 100, 100, Color4B(0, 200, 0, 255)},
                       {"knob", 20, 20, Color4B(255, 255, 255, 255)}});
        Sprite* track = Sprite::createWithSpriteFrameName("track");
        track->setPosition(Vec2(50, 50));
        ProgressTimer* timer = ProgressTimer::create(Sprite::createWithSpriteFrameName("sweep"));
        timer->setPosition(Vec2(50, 50));
        knob = Knob::make(track, timer, Sprite::createWithSpriteFrameName("knob"));
        ASSERT_NE(knob, nullptr);
        knob->setPosition(Vec2(100, 100));
        // With the anchor at the corner, the position (100, 100) is the track's lower left, and
        // half its size leads to the centre (150, 150).
        knob->setAnchorPoint(Vec2::ZERO);
        scene->addChild(knob);
        log.listenTo(knob);
    }

    ControlPotentiometer* knob{nullptr};
    EventLog log;
};

TEST_F(ControlPotentiometerTest, ValueSweepAndThumb)
{
    EXPECT_EQ(knob->getValue(), 0);
    EXPECT_EQ(knob->getProgressTimer()->getPercentage(), 0);
    EXPECT_EQ(knob->getThumbSprite()->getRotation(), 0);
    EXPECT_EQ(knob->getThumbSprite()->getPosition(), Vec2(50, 50));
    knob->setValue(0.25f);
    // Over the default range 0 to 1, a quarter of the range is 25 percent of the sweep and 90 of
    // 360 degrees.
    EXPECT_FLOAT_EQ(knob->getProgressTimer()->getPercentage(), 25);
    EXPECT_FLOAT_EQ(knob->getThumbSprite()->getRotation(), 90);
    knob->setValue(2);
    EXPECT_EQ(knob->getValue(), 1);
    EXPECT_FLOAT_EQ(knob->getThumbSprite()->getRotation(), 360);
    // One event for each of the two setValue calls; the value 2 was held to the maximum of 1 and
    // still reported.
    EXPECT_EQ(log.take().size(), 2U);

    knob->setValue(0.2f);
    knob->setMinimumValue(0.5f);
    EXPECT_EQ(knob->getValue(), 0.5f);
    knob->setValue(0.8f);
    log.take();
    knob->setMinimumValue(0.5f);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.8f);
    EXPECT_EQ(log.take().size(), 1U) << "sent also when the value stays";
    knob->setMaximumValue(0.2f);
    // A maximum below the minimum pushes the minimum to one below the new maximum: 0.2 - 1 = -0.8.
    EXPECT_EQ(knob->getMinimumValue(), -0.8f);
}

TEST_F(ControlPotentiometerTest, NonFiniteValuesAndBoundsKeepTheKnobInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value, expected;
    };
    for (const Case& c : {Case{"NaN", nan, 0.0f}, Case{"+inf", inf, 1.0f}, Case{"-inf", -inf, 0.0f}}) {
        // Starting from 0.5 shows that NaN moves the value to the minimum and does not just leave
        // the old value standing.
        knob->setValue(0.5f);
        knob->setValue(c.value);
        EXPECT_EQ(knob->getValue(), c.expected) << c.name;
        EXPECT_EQ(knob->getProgressTimer()->getPercentage(), c.expected * 100) << c.name;
    }
    for (const float bound : {nan, inf, -inf}) {
        knob->setMinimumValue(bound);
        knob->setMaximumValue(bound);
        // Non-finite bounds are ignored, so the range stays 0 to 1.
        EXPECT_EQ(knob->getMinimumValue(), 0.0f) << bound;
        EXPECT_EQ(knob->getMaximumValue(), 1.0f) << bound;
    }
}

TEST_F(ControlPotentiometerTest, TurningTheKnob)
{
    struct Case {
        const char* name;
        float startValue;
        Vec2 from, to;
        float change;
    };
    // A full turn is worth the whole range. The two points near the bottom are 2 x atan(10 / 40),
    // about 28.07 degrees, apart, and 28.07 / 360 = 0.0780. The last case would reach 1.15 and is
    // held at 1, a change of 0.1.
    const Case cases[] = {
        {"quarter turn clockwise, top to right", 0, {150, 190}, {190, 150}, 0.25f},
        {"quarter turn anticlockwise, right to top", 0.5f, {190, 150}, {150, 190}, -0.25f},
        {"across straight down, the short way", 0.5f, {140, 110}, {160, 110}, -0.0780f},
        {"across straight down, back", 0.5f, {160, 110}, {140, 110}, 0.0780f},
        {"held at the end", 0.9f, {150, 190}, {190, 150}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        knob->setValue(c.startValue);
        began(c.from.x, c.from.y);
        EXPECT_TRUE(knob->isSelected());
        EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::GRAY);
        moved(c.to.x, c.to.y);
        ended(c.to.x, c.to.y);
        EXPECT_NEAR(knob->getValue(), c.startValue + c.change, 1e-3);
        EXPECT_FALSE(knob->isSelected());
    }
}

TEST_F(ControlPotentiometerTest, TouchesOutsideTheCircleOrWhileDisabledAreNotClaimed)
{
    // This point is 45 away on both axes, about 63.6 from the centre, beyond the track's half
    // width of 50.
    began(105, 105);
    EXPECT_FALSE(knob->isSelected()) << "a corner of the square";
    ended(105, 105);
    knob->setEnabled(false);
    EXPECT_EQ(knob->getThumbSprite()->getOpacity(), 128);
    began(150, 150);
    EXPECT_FALSE(knob->isSelected());
    ended(150, 150);
}

TEST_F(ControlPotentiometerTest, MissingFilesGiveNoKnob)
{
    EXPECT_EQ(ControlPotentiometer::create("no-track.png", "no-sweep.png", "no-knob.png"), nullptr);
    // Without sprites the initialisation fails, which takes the path in make that deletes the
    // knob.
    EXPECT_EQ(Knob::make(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ControlPotentiometerTest, AngleBetweenLines)
{
    const Vec2 o;
    // Turning from right to up, anticlockwise, counts as positive here, and the reverse as
    // negative.
    EXPECT_FLOAT_EQ(knob->angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(o, {1, 0}, o, {0, 1}), 90);
    EXPECT_FLOAT_EQ(knob->angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(o, {0, 1}, o, {1, 0}), -90);
    // This is a quarter turn through straight down: -270 + 360 = 90. Dragging needs the short way,
    // so the raw angle has to be folded before it becomes a change of value.
    EXPECT_NEAR(knob->angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(o, {-1, -1}, o, {1, -1}), -270, 1e-3)
        << "raw angles are not folded";
    EXPECT_FLOAT_EQ(knob->distanceBetweenPointAndPoint({0, 0}, {3, 4}), 5);
}

} // namespace
} // namespace mica
