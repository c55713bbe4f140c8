/*
 * Checks how a switch settles on or off after taps, drags, cancels and direct calls, and how far
 * its strip is shifted in each state. The strip offset is 0 when on and -45 when off. A touch
 * decides the state at once, but the strip then slides there in a tween, which these tests run by
 * updating the action manager by hand. The log is connected last, so building the switch leaves it
 * empty.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "actions/ActionManager.h"
#include "controls/ControlSwitch.h"
#include "controls/ControlSwitchSprite.h"
#include "scene/Sprite.h"
#include "text/Label.h"

namespace mica {
namespace {

using extension::Control;
using extension::ControlSwitch;

/// A 60 x 30 switch centred at (100, 100): its own x runs from 0 at 70 to 60 at 130.
class ControlSwitchTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        mask = makeTexture(60, 30, [](int, int) { return Color4B(255, 255, 255, 255); });
        addFlatFrames({{"on", 60, 30, Color4B(0, 255, 0, 255)},
                       {"off", 60, 30, Color4B(255, 0, 0, 255)},
                       {"thumb", 30, 30, Color4B(255, 255, 255, 255)}});
        control = ControlSwitch::create(Sprite::createWithTexture(mask), frame("on"), frame("off"), frame("thumb"));
        ASSERT_NE(control, nullptr);
        control->setPosition(Vec2(100, 100));
        scene->addChild(control);
        log.listenTo(control);
    }
    static Sprite* frame(const char* name) { return Sprite::createWithSpriteFrameName(name); }
    // The strip's horizontal offset: 0 shows the on side, -45 the off side, and a drag leaves it
    // in between.
    float strip() const { return control->getSwitchSprite()->getSliderXPosition(); }
    /// Runs the 0.2-second tween to its end.
    void settle()
    {
        // The second update alone outlasts the tween, so the end is reached whatever the first one
        // counts for.
        director->getActionManager()->update(0.1f);
        director->getActionManager()->update(0.3f);
    }

    Texture2D* mask{nullptr};
    ControlSwitch* control{nullptr};
    EventLog log;
};

TEST_F(ControlSwitchTest, ANewSwitchIsOn)
{
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(strip(), 0);
    // Half of the 30-point thumb less the 60-point width: 15 - 60 = -45.
    EXPECT_EQ(control->getSwitchSprite()->getOffPosition(), 15 - 60);
    EXPECT_EQ(control->getContentSize(), Size(60, 30));
    EXPECT_TRUE(log.take().empty());
    control->setOn(true);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"})) << "sent although nothing changed";
    control->setOn(false);
    EXPECT_EQ(strip(), -45) << "not animated: at once";
}

TEST_F(ControlSwitchTest, TapsToggleAndDragsSnapByTheHalf)
{
    struct Case {
        const char* name;
        std::vector<float> moves; // local x of each move; none for a tap
        float releaseX;
        bool cancel;
        bool on;
        // 0 means the offset is not checked, -1 means one point left of where the strip started,
        // and other values are offsets as they stand.
        float dragged; // strip offset before the release
    };
    const Case cases[] = {
        {"tap turns off", {}, 30, false, false, 0},
        {"tap turns on again", {}, 10, false, true, 0},
        {"cancelled tap toggles too", {}, 30, true, false, 0},
        {"drag released right of the half", {5, 31}, 31, false, true, 0},
        {"drag released left of the half", {29}, 29, false, false, -1},
        {"drag past the off end holds the strip", {-200}, -200, true, false, -45},
    };
    // The cases share one switch and run in order, each starting from the state the previous one
    // left. The third leaves it off, so the fourth shows a drag turning it on; the fifth then
    // starts from offset 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float startStrip = strip();
        log.take();
        // Presses at local x 30, the middle, so a drag to 29 shifts the strip by one point.
        began(70 + 30, 100);
        EXPECT_EQ(control->getSwitchSprite()->getThumbSprite()->getColor(), Color3B::GRAY);
        for (float x : c.moves)
            moved(70 + x, 100);
        if (!c.moves.empty() && c.dragged != 0)
            EXPECT_NEAR(strip(), c.dragged == -1 ? startStrip - 1 : c.dragged, 1e-3);
        if (c.cancel)
            cancelled(70 + c.releaseX, 100);
        else
            ended(70 + c.releaseX, 100);
        EXPECT_EQ(control->isOn(), c.on);
        // A touch that never moved toggles the state, whatever its release point: the second case
        // releases at 10 and still turns on. A moved one compares the release with the half.
        EXPECT_EQ(control->hasMoved(), !c.moves.empty());
        EXPECT_EQ(log.take(), (std::vector<std::string>{"VALUE_CHANGED"}));
        // Finishes the slide so that the next case starts from a strip at rest.
        settle();
        EXPECT_NEAR(strip(), c.on ? 0 : -45, 1e-3) << "the tween ends at the state's offset";
    }
}

TEST_F(ControlSwitchTest, ADisabledSwitchIsDimAndTakesNoTouch)
{
    control->setEnabled(false);
    EXPECT_EQ(control->getSwitchSprite()->getOpacity(), 128);
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    began(100, 100);
    ended(100, 100);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(log.take().empty());
}

TEST_F(ControlSwitchTest, LabelsRideOnTheStrip)
{
    Label* onLabel = Label::createWithSystemFont("On", "Arial", 10);
    Label* offLabel = Label::createWithSystemFont("Off", "Arial", 10);
    ControlSwitch* labelled =
        ControlSwitch::create(Sprite::createWithTexture(mask), frame("on"), frame("off"), frame("thumb"), onLabel, offLabel);
    ASSERT_NE(labelled, nullptr);
    // The label sits 5 points left of 30, the middle of the first 60 points; the other sits 5
    // points right of 60 + 30 = 90. Turning the switch off moves them with the strip by -45.
    EXPECT_FLOAT_EQ(onLabel->getPositionX(), 30 - 5);
    EXPECT_FLOAT_EQ(offLabel->getPositionX(), 90 + 5);
    labelled->setOn(false);
    EXPECT_FLOAT_EQ(onLabel->getPositionX(), 30 - 45 - 5);
}

TEST_F(ControlSwitchTest, CreatorsRefuseMissingParts)
{
    EXPECT_EQ(ControlSwitch::create(nullptr, frame("on"), frame("off"), frame("thumb")), nullptr);
    EXPECT_EQ(ControlSwitch::create(Sprite::createWithTexture(mask), nullptr, frame("off"), frame("thumb")), nullptr);
}

} // namespace
} // namespace mica
