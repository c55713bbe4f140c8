/*
 * Drives a slider with simulated touches and direct setter calls, then checks its value, its
 * sprites and the events it sends. A touch at x becomes a share of the track, which runs from 200
 * to 300, and that share becomes a value in the slider's range. The fixture connects the log as
 * its last step, so events from building the slider are not counted. Reading the log also empties
 * it, which is why tests take it between steps.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ControlFixture.h"
#include "controls/ControlSlider.h"
#include "scene/Sprite.h"

namespace mica {
namespace {

using extension::ControlSlider;

/// A slider over a 100 x 10 track with a 10 x 20 thumb, its lower-left corner at (200, 100).
class ControlSliderTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        // The frames must be registered before the sprites below look them up by name.
        addFlatFrames({{"track", 100, 10, Color4B(0, 0, 255, 255)},
                       {"fill", 100, 10, Color4B(0, 255, 0, 255)},
                       {"knob", 10, 20, Color4B(255, 255, 255, 255)}});
        slider = ControlSlider::create(Sprite::createWithSpriteFrameName("track"),
                                       Sprite::createWithSpriteFrameName("fill"),
                                       Sprite::createWithSpriteFrameName("knob"));
        ASSERT_NE(slider, nullptr);
        // With the anchor at the lower-left corner, local x is the touch x minus 200: a touch at
        // 275 is 75 points along the 100-point track, so 0.75.
        slider->setAnchorPoint(Vec2::ZERO);
        slider->setPosition(Vec2(200, 100));
        scene->addChild(slider);
        log.listenTo(slider);
    }

    ControlSlider* slider{nullptr};
    EventLog log;
};

TEST_F(ControlSliderTest, ANewSlider)
{
    EXPECT_EQ(slider->getValue(), 0);
    EXPECT_EQ(slider->getMinimumValue(), 0);
    EXPECT_EQ(slider->getMaximumValue(), 1);
    EXPECT_EQ(slider->getContentSize(), Size(100, 20)) << "the wider track and the taller thumb";
    EXPECT_EQ(slider->getSelectedThumbSprite()->getColor(), Color3B::GRAY);
    EXPECT_FALSE(slider->getSelectedThumbSprite()->isVisible());
}

TEST_F(ControlSliderTest, ATapSetsTheValueAtTheTapAndAgainAtTheRelease)
{
    began(275, 110);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    EXPECT_TRUE(slider->isSelected());
    EXPECT_FALSE(slider->getThumbSprite()->isVisible());
    EXPECT_TRUE(slider->getSelectedThumbSprite()->isVisible());
    EXPECT_FLOAT_EQ(slider->getThumbSprite()->getPositionX(), 75);
    EXPECT_FLOAT_EQ(slider->getProgressSprite()->getTextureRect().size.width, 75);
    ended(275, 110);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    EXPECT_FALSE(slider->isSelected());
    EXPECT_TRUE(slider->getThumbSprite()->isVisible());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED", "VALUE_CHANGED"}));
}

TEST_F(ControlSliderTest, TouchesTable)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        float x;
        bool claimed;
        float value;
    };
    // Half a thumb is 5 points, so 196 and 304 (4 points outside) are claimed and 194 (6 points
    // outside) is not. At 290 the plain value would be 0.9, which an allowed maximum of 0.5 cuts
    // to 0.5. For -10 to 10, x 225 is a quarter of the way: -10 + 0.25 * 20 = -5.
    const Case cases[] = {
        {"left of the track within half a thumb", [] {}, 196, true, 0},
        {"right of the track within half a thumb", [] {}, 304, true, 1},
        {"beyond half a thumb", [] {}, 194, false, 0},
        {"allowed maximum stops the touch", [this] { slider->setMaximumAllowedValue(0.5f); }, 290, true, 0.5f},
        {"allowed minimum stops the touch", [this] { slider->setMinimumAllowedValue(0.4f); }, 210, true, 0.4f},
        {"range 5 to 6, allowed still up to 1", [this] { slider->setMinimumValue(5); }, 290, true, 5},
        {"range -10 to 10", [this] { slider->setMinimumValue(-10); slider->setMaximumValue(10); }, 225, true, -5},
        {"disabled", [this] { slider->setEnabled(false); }, 250, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh slider, and the old one leaves the scene first so that it cannot
        // take the touch. The lambdas capture the fixture, not the slider, so they act on the new
        // one.
        slider->removeFromParent();
        SetUp();
        c.setUp();
        // Drops the events sent by the case's own setters; what is counted below comes from the
        // touch alone, one at the press and one at the release.
        log.take();
        began(c.x, 110);
        EXPECT_NEAR(slider->getValue(), c.value, 1e-4);
        EXPECT_EQ(slider->isSelected(), c.claimed);
        ended(c.x, 110);
        EXPECT_EQ(log.take().size(), c.claimed ? 2U : 0U);
    }
}

TEST_F(ControlSliderTest, ADragSendsOnEveryMove)
{
    began(210, 110);
    moved(230, 110);
    moved(400, 110);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f) << "x is held to the track";
    ended(400, 110);
    // One event for the press, one for each of the two moves and one for the release.
    EXPECT_EQ(log.take().size(), 4U);
}

TEST_F(ControlSliderTest, ValueSetters)
{
    slider->setMaximumAllowedValue(0.5f);
    slider->setValue(0.9f);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.9f) << "the allowed range only holds touches";
    slider->setValue(0.9f);
    slider->setValue(7);
    EXPECT_FLOAT_EQ(slider->getValue(), 1.0f);
    EXPECT_EQ(log.take().size(), 3U) << "one event per call, changed or not";

    // A minimum above the maximum pushes the maximum to one more than itself, 5 + 1 = 6, and lifts
    // the value to 5. The allowed maximum stays behind at 0.5, below the new range.
    slider->setMinimumValue(5);
    EXPECT_EQ(slider->getMaximumValue(), 6);
    EXPECT_EQ(slider->getValue(), 5);
    EXPECT_EQ(slider->getMaximumAllowedValue(), 0.5f);
    // The mirror case: a maximum of 2 under the minimum of 5 pulls the minimum to 2 - 1 = 1 and
    // the value down to 2, while the allowed minimum stays at 5.
    slider->setMaximumValue(2);
    EXPECT_EQ(slider->getMinimumValue(), 1);
    EXPECT_EQ(slider->getMinimumAllowedValue(), 5);
    EXPECT_EQ(slider->getValue(), 2);
}

TEST_F(ControlSliderTest, NonFiniteValuesAndBoundsKeepTheValueInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    slider->setValue(nan);
    EXPECT_EQ(slider->getValue(), 0.0f) << "NaN gives the minimum";
    slider->setValue(inf);
    EXPECT_EQ(slider->getValue(), 1.0f);
    // A non-finite bound is ignored, so the range stays 0 to 1 whichever setter receives it.
    for (const float bound : {nan, inf, -inf}) {
        slider->setMinimumValue(bound);
        slider->setMaximumValue(bound);
        EXPECT_EQ(slider->getMinimumValue(), 0.0f) << bound;
        EXPECT_EQ(slider->getMaximumValue(), 1.0f) << bound;
    }
}

TEST_F(ControlSliderTest, DisabledThumbIsHalfTransparent)
{
    slider->setEnabled(false);
    EXPECT_EQ(slider->getThumbSprite()->getOpacity(), 128);
    EXPECT_EQ(slider->getSelectedThumbSprite()->getOpacity(), 255);
    slider->setEnabled(true);
    EXPECT_EQ(slider->getThumbSprite()->getOpacity(), 255);
}

TEST_F(ControlSliderTest, CreatorsNeedEverySprite)
{
    Sprite* track = Sprite::createWithSpriteFrameName("track");
    Sprite* knob = Sprite::createWithSpriteFrameName("knob");
    EXPECT_EQ(ControlSlider::create(track, nullptr, knob), nullptr);
    EXPECT_EQ(ControlSlider::create(track, track, nullptr), nullptr);
    EXPECT_EQ(ControlSlider::create(track, Sprite::createWithSpriteFrameName("fill"), knob, nullptr), nullptr);
    EXPECT_EQ(ControlSlider::create("no-track.png", "no-fill.png", "no-knob.png"), nullptr);
    EXPECT_EQ(ControlSlider::create("no-track.png", "no-fill.png", "no-knob.png", "no-sel.png"), nullptr);
}

TEST_F(ControlSliderTest, ATrackWithoutWidthKeepsTheValue)
{
    // Without a width there is no distance to turn x into a share of the track, so neither the
    // press nor the release may change the value.
    slider->getBackgroundSprite()->setContentSize(Size::ZERO);
    slider->setValue(0.25f);
    began(200, 110);
    ended(200, 110);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.25f);
}

} // namespace
} // namespace mica
