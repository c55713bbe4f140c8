/*
 * Drives the native button directly and checks its layout, its per-state titles and backgrounds,
 * the events it sends and what it draws. Most tests about touches or state place a button of known
 * size in the scene, feed touches through the dispatcher and compare the logged event names with
 * an expected sequence. Layout tests instead work on a button outside the scene and derive the
 * expected sizes from the measured title. Zoom actions advance when a test steps the action
 * manager, and the last test renders one button per state and compares the picture with a stored
 * image.
 */
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "actions/ActionManager.h"
#include "controls/ControlButton.h"
#include "core/event/EventListenerTouch.h"
#include "support/GoldenImage.h"
#include "text/Label.h"
#include "widgets/Scale9Sprite.h"

namespace mica {
namespace {

using extension::Control;
using extension::ControlButton;
using State = Control::State;
using ui::Scale9Sprite;

// Supplies one flat 8 x 8 frame per state, each in its own colour, so that a single pixel tells
// which state's background was drawn.
class ControlButtonTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        addFlatFrames({{"normal", 8, 8, Color4B(0, 0, 255, 255)},
                       {"pressed", 8, 8, Color4B(255, 0, 0, 255)},
                       {"off", 8, 8, Color4B(96, 96, 96, 255)}});
    }

    /// A 60 x 40 button titled "OK" centred at (100, 100) in the scene, its events logged.
    ControlButton* sceneButton()
    {
        ControlButton* button = ControlButton::create(Label::createWithSystemFont("OK", "Arial", 12),
                                                      Scale9Sprite::createWithSpriteFrameName("normal"));
        // A preferred size also stops the background from following the title, so the touch box is
        // fixed whatever the font measures: x from 70 to 130 and y from 80 to 120 once the button
        // is placed.
        button->setPreferredSize(Size(60, 40));
        button->setPosition(Vec2(100, 100));
        scene->addChild(button);
        log.listenTo(button);
        return button;
    }
    /// Runs the zoom actions to their end (an action's first step only starts its clock).
    void settle()
    {
        // One second is taken to be longer than the zoom, so the second step carries it to its
        // final scale.
        director->getActionManager()->update(1.0f);
        director->getActionManager()->update(1.0f);
    }

    // take() hands over the events logged since the previous take(), so one test can check several
    // sequences in turn.
    EventLog log;
};

TEST_F(ControlButtonTest, DefaultButton)
{
    ControlButton* button = ControlButton::create();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitleForState(State::NORMAL), "");
    EXPECT_EQ(button->getTitleTTFForState(State::NORMAL), "Helvetica");
    EXPECT_EQ(button->getTitleTTFSizeForState(State::NORMAL), 12);
    EXPECT_EQ(button->getHorizontalOrigin(), 8);
    EXPECT_EQ(button->getVerticalMargin(), 2);
    EXPECT_TRUE(button->getZoomOnTouchDown());
    EXPECT_FLOAT_EQ(button->getScaleRatio(), 1.1f);
    EXPECT_EQ(button->getState(), State::NORMAL);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());
    EXPECT_EQ(button->getAnchorPoint(), Vec2(0.5f, 0.5f));

    // The title is measured instead of assumed, as text sizes depend on the font in use. The
    // margins count on both sides: 2 * 8 = 16 in width and 2 * 2 = 4 in height.
    const Size title = button->getTitleLabel()->getBoundingBox().size;
    EXPECT_EQ(button->getBackgroundSprite()->getContentSize(), Size(title.width + 16, title.height + 4));
}

TEST_F(ControlButtonTest, AdjustingSizesTheBackgroundToTheTitle)
{
    ControlButton* button = ControlButton::create("Play", "Arial", 20);
    ASSERT_NE(button, nullptr);
    const Size title = button->getTitleLabel()->getBoundingBox().size;
    // With a title of no width, the size checks below would pass without showing that the text had
    // any influence.
    ASSERT_GT(title.width, 0);
    EXPECT_EQ(button->getBackgroundSprite()->getContentSize(), Size(title.width + 16, title.height + 4));
    EXPECT_EQ(button->getContentSize(), Size(title.width + 16, title.height + 4));
    const Vec2 centre(button->getContentSize().width / 2, button->getContentSize().height / 2);
    EXPECT_EQ(button->getTitleLabel()->getPosition(), centre);
    EXPECT_EQ(button->getBackgroundSprite()->getPosition(), centre);

    // The new margins take effect at once, without a call to needsLayout: 2 * 3 = 6 and 2 * 5 =
    // 10.
    button->setMargins(3, 5);
    EXPECT_EQ(button->getBackgroundSprite()->getContentSize(), Size(title.width + 6, title.height + 10));
}

// The preferred size belongs to the button and is passed on to the backgrounds of all its states,
// including one that is not showing and one that is set afterwards. A zero size withdraws it and
// turns adjusting on again.
TEST_F(ControlButtonTest, PreferredSizeTurnsAdjustingOffForEveryBackground)
{
    ControlButton* button = ControlButton::create("Play", "Arial", 20);
    Scale9Sprite* pressed = Scale9Sprite::createWithSpriteFrameName("pressed");
    button->setBackgroundSpriteForState(pressed, State::HIGHLIGHTED);
    button->setPreferredSize(Size(200, 60));
    EXPECT_FALSE(button->doesAdjustBackgroundImage());
    EXPECT_EQ(button->getBackgroundSprite()->getContentSize(), Size(200, 60));
    EXPECT_EQ(pressed->getPreferredSize(), Size(200, 60));
    EXPECT_EQ(button->getContentSize(), Size(200, 60));

    Scale9Sprite* off = Scale9Sprite::createWithSpriteFrameName("off");
    button->setBackgroundSpriteForState(off, State::DISABLED);
    EXPECT_EQ(off->getPreferredSize(), Size(200, 60)) << "a background added later takes it too";

    button->setPreferredSize(Size::ZERO);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());
}

TEST_F(ControlButtonTest, ABackgroundWithoutPreferredWidthTakesTheTitleWidth)
{
    ControlButton* button = ControlButton::create("Play", "Arial", 20);
    button->setAdjustBackgroundImage(false);
    // Set on the sprite itself, behind the button's back, so the layout has to be asked for by
    // hand on the next line. A width of 0 counts as not given and is replaced by the title's
    // width, with no margins added because adjusting is off; the height of 50 is kept.
    button->getBackgroundSprite()->setPreferredSize(Size(0, 50));
    button->needsLayout();
    const Size title = button->getTitleLabel()->getBoundingBox().size;
    EXPECT_EQ(button->getBackgroundSprite()->getContentSize(), Size(title.width, 50));
}

// One label serves both states here. The title and colour stored for a state are written into it
// when that state becomes current, and the normal ones return on release.
TEST_F(ControlButtonTest, TitlesFollowTheState)
{
    ControlButton* button = sceneButton();
    auto* label = dynamic_cast<Label*>(button->getTitleLabel());
    ASSERT_NE(label, nullptr);
    button->setTitleForState("Go!", State::HIGHLIGHTED);
    button->setTitleColorForState(Color3B::RED, State::HIGHLIGHTED);
    EXPECT_EQ(label->getString(), "OK") << "another state's title changes nothing on screen";

    began(100, 100);
    EXPECT_EQ(button->getState(), State::HIGHLIGHTED);
    EXPECT_EQ(label->getString(), "Go!");
    EXPECT_EQ(button->getCurrentTitleColor(), Color3B::RED);
    ended(100, 100);
    EXPECT_EQ(label->getString(), "OK");
    EXPECT_EQ(button->getCurrentTitleColor(), Color3B::WHITE);

    // The empty title is stored for the state, as the getter shows, yet the label keeps its last
    // text.
    button->setTitleForState("", State::NORMAL);
    EXPECT_EQ(button->getTitleForState(State::NORMAL), "");
    EXPECT_EQ(label->getString(), "OK") << "an empty title is not written into the label";
}

// A state without a node of its own answers with the normal state's node. Each node that is set
// becomes a child of the button at once, and a change of state swaps which one is visible.
TEST_F(ControlButtonTest, PerStateNodesFallBackToNormal)
{
    ControlButton* button = sceneButton();
    Node* normalTitle = button->getTitleLabelForState(State::NORMAL);
    Label* pressedTitle = Label::createWithSystemFont("P", "Arial", 12);
    button->setTitleLabelForState(pressedTitle, State::HIGHLIGHTED);
    EXPECT_EQ(button->getTitleLabelForState(State::DISABLED), normalTitle);
    EXPECT_EQ(button->getTitleLabelForState(State::HIGHLIGHTED), pressedTitle);
    EXPECT_FALSE(pressedTitle->isVisible()) << "only the current state's node shows";
    EXPECT_EQ(pressedTitle->getParent(), button);
    EXPECT_EQ(pressedTitle->getLocalZOrder(), 1);

    button->setHighlighted(true);
    EXPECT_EQ(button->getTitleLabel(), pressedTitle);
    EXPECT_TRUE(pressedTitle->isVisible());
    EXPECT_FALSE(normalTitle->isVisible());

    // Replacing a state's node removes the old one from the button.
    Label* again = Label::createWithSystemFont("Q", "Arial", 12);
    // HIGHLIGHTED is the current state at this point, so the new label must also take over as the
    // title on show, not just be stored.
    button->setTitleLabelForState(again, State::HIGHLIGHTED);
    EXPECT_EQ(pressedTitle->getParent(), nullptr);
    EXPECT_EQ(button->getTitleLabel(), again);

    button->setTitleLabelForState(nullptr, State::HIGHLIGHTED);
    EXPECT_EQ(button->getTitleLabelForState(State::HIGHLIGHTED), again) << "a null node is refused";
    // HIGHLIGHTED has no background of its own here, so after the refusal the getter still falls
    // back to the normal one.
    button->setBackgroundSpriteForState(nullptr, State::HIGHLIGHTED);
    EXPECT_NE(button->getBackgroundSpriteForState(State::HIGHLIGHTED), nullptr);
}

// A font file that fails to load must leave the existing title node in place, both for the state
// and on screen, and no font name is reported for it.
TEST_F(ControlButtonTest, AnUnloadableBitmapFontKeepsTheTitle)
{
    ControlButton* button = sceneButton();
    Node* title = button->getTitleLabelForState(State::NORMAL);
    button->setTitleBMFontForState("no-such-font.fnt", State::NORMAL);
    EXPECT_EQ(button->getTitleLabelForState(State::NORMAL), title);
    EXPECT_EQ(button->getTitleLabel(), title);
    EXPECT_EQ(button->getTitleBMFontForState(State::NORMAL), "");
}

TEST_F(ControlButtonTest, CreatorsRefuseWhatTheirInitialiserCannotUse)
{
    // One background serves several calls: the creators that refuse leave it fit for the last one,
    // which succeeds.
    Scale9Sprite* background = Scale9Sprite::createWithSpriteFrameName("normal");
    EXPECT_EQ(ControlButton::create(nullptr, background), nullptr);
    EXPECT_EQ(ControlButton::create(Node::create(), background), nullptr) << "the title must be a label";
    EXPECT_EQ(ControlButton::create(Label::createWithSystemFont("x", "Arial", 12), nullptr), nullptr);
    // The cast gives the null pointer the sprite type, so the creator that takes just a background
    // is the one called.
    EXPECT_EQ(ControlButton::create(static_cast<Scale9Sprite*>(nullptr)), nullptr);
    EXPECT_NE(ControlButton::create(background), nullptr);
}

// With the box at 70 to 130 by 80 to 120, the points (110, 105) and (120, 110) are inside and
// (200, 100) and (210, 100) outside. Crossing the edge sends an exit or enter event in place of
// the plain drag event and switches the highlight with it; the press itself lasts until the lift.
TEST_F(ControlButtonTest, ADragOutAndBackInSendsTheTouchEvents)
{
    ControlButton* button = sceneButton();
    began(100, 100);
    EXPECT_TRUE(button->isPushed());
    moved(110, 105);
    EXPECT_EQ(button->getState(), State::HIGHLIGHTED);
    moved(200, 100);
    EXPECT_EQ(button->getState(), State::NORMAL);
    moved(210, 100);
    moved(120, 110);
    EXPECT_EQ(button->getState(), State::HIGHLIGHTED);
    ended(120, 110);
    EXPECT_FALSE(button->isPushed());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"TOUCH_DOWN", "DRAG_INSIDE", "DRAG_EXIT", "DRAG_OUTSIDE",
                                                    "DRAG_ENTER", "TOUCH_UP_INSIDE"}));

    // Lifting outside without a move in between sends no drag event first, and a cancelled touch
    // has an event of its own. Both end in the normal state.
    began(100, 100);
    ended(300, 300);
    began(100, 100);
    cancelled(100, 100);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"TOUCH_DOWN", "TOUCH_UP_OUTSIDE", "TOUCH_DOWN", "TOUCH_CANCEL"}));
    EXPECT_EQ(button->getState(), State::NORMAL);

    // The box is the 60 x 40 background round the centre.
    began(71, 81);
    ended(129, 119);
    // x = 69 lies one point beyond the left edge at 70, so this touch adds nothing to the log,
    // while 71 and 129 above were just inside.
    began(69, 100);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"TOUCH_DOWN", "TOUCH_UP_INSIDE"}));
}

// A selected button reacts to a press differently: it is highlighted but does not zoom, the first
// move takes the highlight away, and neither move is reported as a drag. The lift inside is still
// reported.
TEST_F(ControlButtonTest, ASelectedButtonDropsTheHighlightOnTheFirstMove)
{
    ControlButton* button = sceneButton();
    button->setSelected(true);
    began(100, 100);
    // Run before the scale is read, so that a zoom, had one been started, would show up.
    settle();
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f) << "no zoom while selected";
    moved(105, 100);
    EXPECT_FALSE(button->isHighlighted());
    moved(110, 100);
    ended(110, 100);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"TOUCH_DOWN", "TOUCH_UP_INSIDE"}));
}

TEST_F(ControlButtonTest, TouchesThatCannotPressGoOnBehind)
{
    ControlButton* button = sceneButton();
    int behind = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // Returning false leaves the touch unclaimed, so the counter rises once per press and the lift
    // does not add to it.
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++behind;
        return false;
    };
    // Priority 1 places this listener after the button's, so it is reached when the button has let
    // the touch pass.
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    struct Case {
        const char* name;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    Node* holder = Node::create();
    const Case cases[] = {
        {"disabled", [&] { button->setEnabled(false); }, [&] { button->setEnabled(true); }},
        {"hidden", [&] { button->setVisible(false); }, [&] { button->setVisible(true); }},
        {"hidden ancestor",
         [&] {
             // Leaving the scene gives up the scene's reference, so the button is held by hand
             // until the holder owns it. This case stands last because it is not undone: the
             // button stays under the hidden holder.
             button->retain();
             button->removeFromParent();
             holder->addChild(button);
             scene->addChild(holder);
             holder->setVisible(false);
             button->release();
         },
         [] {}},
    };
    for (const Case& c : cases) {
        behind = 0;
        c.apply();
        began(100, 100);
        ended(100, 100);
        EXPECT_EQ(behind, 1) << c.name;
        EXPECT_TRUE(log.take().empty()) << c.name;
        c.undo();
    }
    EXPECT_EQ(button->getState(), State::NORMAL) << "enabling again gives the normal state";
}

// The zoom works with absolute scales: a button scaled to 2 goes to 1.1 on the press, not to 2.2,
// and ends at 1, not back at 2. A scale set by the caller doesn't survive a press.
TEST_F(ControlButtonTest, ThePressZoomsAndTheReleaseReturnsToOne)
{
    ControlButton* button = sceneButton();
    button->setScale(2.0f);
    began(100, 100);
    settle();
    EXPECT_FLOAT_EQ(button->getScale(), 1.1f);
    ended(100, 100);
    settle();
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
}

// The highlighted background is not showing when the opacity and colour are set, yet it must have
// them already, as a later change of state merely brings it into view.
TEST_F(ControlButtonTest, ColourAndOpacityReachEveryStateNode)
{
    ControlButton* button = sceneButton();
    Scale9Sprite* pressed = Scale9Sprite::createWithSpriteFrameName("pressed");
    button->setBackgroundSpriteForState(pressed, State::HIGHLIGHTED);
    button->setOpacity(100);
    EXPECT_EQ(pressed->getOpacity(), 100);
    EXPECT_EQ(button->getTitleLabelForState(State::NORMAL)->getOpacity(), 100);
    button->setColor(Color3B::GREEN);
    EXPECT_EQ(pressed->getColor(), Color3B::GREEN);
}

TEST_F(ControlButtonTest, EachStateGolden)
{
    Node* root = Node::create();
    const State states[] = {State::NORMAL, State::HIGHLIGHTED, State::DISABLED};
    for (int i = 0; i < 3; ++i) {
        ControlButton* button = ControlButton::create(Scale9Sprite::createWithSpriteFrameName("normal"));
        // Without this the highlighted button could be drawn larger than the other two.
        button->setZoomOnTouchDown(false);
        button->setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrameName("pressed"), State::HIGHLIGHTED);
        button->setBackgroundSpriteForState(Scale9Sprite::createWithSpriteFrameName("off"), State::DISABLED);
        button->setPreferredSize(Size(40, 12));
        // The centres are at y = 52, 32 and 12, and each button is 40 x 12, so they cover x from
        // 12 to 52 with a gap of 8 between them.
        button->setPosition(Vec2(32, 52 - 20 * static_cast<float>(i)));
        if (states[i] == State::HIGHLIGHTED)
            button->setHighlighted(true);
        if (states[i] == State::DISABLED)
            button->setEnabled(false);
        root->addChild(button);
    }
    drawFrame(root);
    // The buttons have no title text, so the centre pixel shows the bare background. These probes
    // name the wrong state directly, which a failed image comparison would not do.
    EXPECT_EQ(pixel(32, 52), (test::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixel(32, 32), (test::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(32, 12), (test::Rgba{96, 96, 96, 255}));
    EXPECT_EQ(pixel(5, 52), (test::Rgba{0, 0, 0, 255})) << "outside the 40-point background";
    EXPECT_TRUE(test::matchesGolden("controls/goldens/control_button_states.png", kFrame, kFrame, frame()));
}

} // namespace
} // namespace mica
