/*
 * Checks how a button shows its states, sizes itself, makes its parts on demand, clones itself and
 * reports taps. ProbeButton exposes the three renderers and the title pointer, so a test can tell
 * a part not yet made from one that is empty. Images are looked up by frame name in the shared
 * sprite frame cache, which both fixtures fill in SetUp and empty in TearDown. Tests that check a
 * fitted scale call adaptRenderers themselves after setting the size, since no frame is drawn to
 * do it. ButtonTest sets states directly, while ButtonTapTest sends touches to a button in a
 * scene.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "WidgetImages.h"
#include "core/base/ObjectFactory.h"
#include "core/frame/Scheduler.h"
#include "renderer/TextureAtlas.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/SpriteFrameCache.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "text/Label.h"
#include "widgets/Button.h"
#include "widgets/Scale9Sprite.h"

namespace mica {
namespace {

using ui::Button;
using ui::Scale9Sprite;
using ui::Widget;
constexpr auto PLIST = Widget::TextureResType::PLIST;
constexpr auto LOCAL = Widget::TextureResType::LOCAL;
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// Opens the renderers to the tests and fits them without drawing.
class ProbeButton : public Button {
public:
    // An empty name leaves that state without an image. The result is autoreleased, so a test
    // holds a plain pointer and does not release it.
    static ProbeButton* create(const std::string& normal = "", const std::string& pressed = "",
                               const std::string& disabled = "")
    {
        auto* b = new ProbeButton();
        b->init(normal, pressed, disabled, PLIST);
        b->autorelease();
        return b;
    }
    Scale9Sprite* normal() const { return m_buttonNormalRenderer; }
    // Null until the pressed renderer is first needed, as is the disabled one below. Check for
    // that before using either on a button created without these images.
    Scale9Sprite* pressed() const { return m_buttonClickedRenderer; }
    Scale9Sprite* disabled() const { return m_buttonDisableRenderer; }
    // Reads the pointer alone and may return null. The public getTitleRenderer would make the
    // title and so spoil a check that there is none.
    Label* titleIfMade() const { return m_titleRenderer; }
    using Button::adaptRenderers;
};

class ButtonTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        test::addWidgetFrames();
    }
    // The frame cache is shared between tests, so the frames are removed here, while the base
    // fixture is still set up.
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }
};

TEST_F(ButtonTest, RegistersWithTheObjectFactory)
{
    // The cast gives null both when the factory made nothing and when it made another type, so the
    // next line catches either.
    auto* button = dynamic_cast<Button*>(ObjectFactory::getInstance()->createObject("Button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getDescription(), "Button");
    EXPECT_TRUE(button->isTouchEnabled());
}

TEST_F(ButtonTest, LoadsANameAndTypeOnce)
{
    ProbeButton* button = ProbeButton::create("image");
    EXPECT_EQ(button->getContentSize(), Size(20, 20)) << "ignoring content adaptation, the size is the image's";
    // The sprite's address stands for the loaded image: a load that is skipped leaves the same
    // sprite in place.
    Sprite* first = button->normal()->getSprite();
    button->loadTextureNormal("image", PLIST);
    EXPECT_EQ(button->normal()->getSprite(), first) << "same name and type";
    button->loadTextureNormal("", PLIST);
    EXPECT_EQ(button->normal()->getSprite(), first) << "empty name";
    // Loading as LOCAL changes the remembered type, so the PLIST load that follows is no longer a
    // repeat and has to make a new sprite.
    button->loadTextureNormal("image", LOCAL);
    button->loadTextureNormal("image", PLIST);
    EXPECT_NE(button->normal()->getSprite(), first) << "the other type reloads";
}

TEST_F(ButtonTest, CapInsetsWiderThanTheImageAreDroppedPerAxis)
{
    ProbeButton* button = ProbeButton::create("image", "other", "ball");
    // The image is 20 x 20 and each axis is judged alone. A width of 200 sets x and width to 0 but
    // keeps y and height; a height of 21 does the same to the other axis. A size of exactly 20
    // still passes, even with an origin of 1, so the limit is on the size and not on origin plus
    // size.
    struct Case {
        Rect requested;
        Rect accepted;
    } const cases[] = {
        {Rect(2, 3, 10, 10), Rect(2, 3, 10, 10)},
        {Rect(10, 10, 200, 10), Rect(0, 10, 0, 10)},
        {Rect(10, 10, 10, 21), Rect(10, 0, 10, 0)},
        {Rect(1, 1, 20, 20), Rect(1, 1, 20, 20)},
    };
    for (const Case& c : cases) {
        button->setCapInsetsNormalRenderer(c.requested);
        EXPECT_EQ(button->getCapInsetsNormalRenderer(), c.accepted);
    }
    // One call sets all three states, yet each is checked against its own image. The ball is 10
    // wide, so a width of 15 is dropped there, while the height of 5 fits and stays.
    button->setCapInsets(Rect(1, 1, 15, 5));
    EXPECT_EQ(button->getCapInsetsPressedRenderer(), Rect(1, 1, 15, 5));
    EXPECT_EQ(button->getCapInsetsDisabledRenderer(), Rect(0, 1, 0, 5)) << "the ball is 10 x 10";
}

TEST_F(ButtonTest, NineSliceDrawingNeverIgnoresTheContentSize)
{
    ProbeButton* button = ProbeButton::create("image");
    ASSERT_TRUE(button->isIgnoreContentAdaptWithSize());
    // Forces the flag off and remembers that it was on. Turning slicing off below must bring back
    // that earlier value, not the forced one.
    button->setScale9Enabled(true);
    EXPECT_FALSE(button->isIgnoreContentAdaptWithSize());
    button->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(button->isIgnoreContentAdaptWithSize()) << "refused while nine-sliced";
    button->setScale9Enabled(false);
    EXPECT_TRUE(button->isIgnoreContentAdaptWithSize()) << "the earlier setting comes back";
}

TEST_F(ButtonTest, PressFeedbackWithoutAPressedImage)
{
    ProbeButton* plain = ProbeButton::create("image");
    // The button has the size of its image, so the fitted scale is 1. Pressing adds the zoom scale
    // of 0.1, which gives 1.1.
    plain->adaptRenderers();
    plain->setHighlighted(true);
    EXPECT_FLOAT_EQ(plain->normal()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(plain->normal()->getScaleY(), 1.1f);
    // With no pressed image to swap in, the normal one must stay visible, or a pressed button
    // would vanish.
    EXPECT_TRUE(plain->normal()->isVisible());
    plain->setHighlighted(false);
    EXPECT_FLOAT_EQ(plain->normal()->getScaleX(), 1.0f);

    ProbeButton* sliced = ProbeButton::create("image");
    sliced->setScale9Enabled(true);
    sliced->setContentSize(Size(40, 30));
    sliced->adaptRenderers();
    sliced->setHighlighted(true);
    // A nine-sliced button is darkened instead of scaled, so its scale stays 1 while pressed, and
    // releasing restores white.
    EXPECT_EQ(sliced->normal()->getColor(), Color3B(166, 166, 166));
    EXPECT_FLOAT_EQ(sliced->normal()->getScaleX(), 1.0f);
    sliced->setHighlighted(false);
    EXPECT_EQ(sliced->normal()->getColor(), Color3B::WHITE);
}

TEST_F(ButtonTest, PressedActionZoomsThePressedImage)
{
    ProbeButton* button = ProbeButton::create("image", "other");
    button->ignoreContentAdaptWithSize(false);
    // 40 over a 20 x 20 image fits at scale 2. The zoom scale is added, not multiplied: 2 + 0.1 =
    // 2.1, where multiplying by 1.1 would give 2.2.
    button->setContentSize(Size(40, 40));
    scene->addChild(button); // actions run on running nodes only
    // Highlighting builds on the fitted scale, so the fit has to come before it.
    button->adaptRenderers();
    button->setPressedActionEnabled(true);
    button->setHighlighted(true);
    EXPECT_FALSE(button->normal()->isVisible());
    EXPECT_TRUE(button->pressed()->isVisible());
    EXPECT_FLOAT_EQ(button->normal()->getScaleX(), 2.1f) << "the hidden normal image takes the end scale at once";
    EXPECT_EQ(button->pressed()->getNumberOfRunningActions(), 1);
    director->getScheduler()->update(0); // an action's first tick only starts it
    director->getScheduler()->update(0.1f);
    EXPECT_FLOAT_EQ(button->pressed()->getScaleX(), 2.1f) << "fitted scale 2 plus the zoom scale";

    button->setHighlighted(false);
    EXPECT_TRUE(button->normal()->isVisible());
    // Releasing starts new actions, so the zero tick is needed again before the one that moves
    // time on.
    director->getScheduler()->update(0);
    director->getScheduler()->update(0.1f);
    EXPECT_FLOAT_EQ(button->normal()->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(button->pressed()->getScaleX(), 2.0f);
}

TEST_F(ButtonTest, DisabledShowsTheDisabledImage)
{
    ProbeButton* button = ProbeButton::create("image", "other", "ball");
    button->setBright(false);
    EXPECT_FALSE(button->normal()->isVisible());
    EXPECT_FALSE(button->pressed()->isVisible());
    EXPECT_TRUE(button->disabled()->isVisible());
    // getVirtualRenderer follows the state: it gives the disabled renderer while the button is not
    // bright and the normal one afterwards.
    EXPECT_EQ(button->getVirtualRenderer(), button->disabled());
    button->setBright(true);
    EXPECT_EQ(button->getVirtualRenderer(), button->normal());
}

// A row of a long list pays for what it shows: the pressed and disabled renderers and the title
// are made when first needed, and a button looks and answers the same before and after.
TEST_F(ButtonTest, RenderersAndTitleAreMadeWhenFirstNeeded)
{
    ProbeButton* row = ProbeButton::create("image");
    row->setScale9Enabled(true);
    // The insets and the slicing mode are set while only the normal renderer exists, so the button
    // itself has to remember them for the others.
    row->setCapInsets(Rect(2, 2, 4, 4));
    row->setContentSize(Size(60, 20));
    row->adaptRenderers();
    EXPECT_EQ(row->pressed(), nullptr);
    EXPECT_EQ(row->disabled(), nullptr);
    EXPECT_EQ(row->titleIfMade(), nullptr);
    EXPECT_EQ(row->getTitleText(), "");
    EXPECT_EQ(row->getTitleColor(), Color3B::WHITE);
    // Counted after the title getters on purpose: reading the text and colour of a missing title
    // must answer with defaults and not make a label.
    EXPECT_EQ(row->getProtectedChildren().size(), 1u) << "the normal image alone";
    auto* copy = dynamic_cast<Button*>(row->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getProtectedChildren().size(), 1u) << "an untitled clone stays untitled";

    // No pressed image: the normal one is tinted and the pressed renderer asked for is empty.
    row->setHighlighted(true);
    EXPECT_EQ(row->normal()->getColor(), Color3B(166, 166, 166));
    auto* pressed = dynamic_cast<Scale9Sprite*>(row->getVirtualRenderer());
    ASSERT_NE(pressed, nullptr);
    // This renderer was null above and was made during the pressed state, so it has to take the
    // visibility of that state instead of starting hidden.
    EXPECT_TRUE(pressed->isVisible());
    EXPECT_EQ(pressed->getSprite(), nullptr);
    row->setHighlighted(false);
    EXPECT_FALSE(pressed->isVisible());

    // No disabled image: nothing is shown while disabled, as before.
    row->setBright(false);
    auto* disabled = dynamic_cast<Scale9Sprite*>(row->getVirtualRenderer());
    ASSERT_NE(disabled, nullptr);
    EXPECT_TRUE(disabled->isVisible());
    EXPECT_FALSE(row->normal()->isVisible());
    EXPECT_EQ(disabled->getSprite(), nullptr);
    row->setBright(true);
    // Once made, the renderer stays and follows later state changes like one that was there from
    // the start.
    EXPECT_FALSE(disabled->isVisible());

    // An image loaded later gets the insets and mode set before.
    ProbeButton* late = ProbeButton::create("image");
    late->setScale9Enabled(true);
    late->setCapInsets(Rect(2, 2, 4, 4));
    late->loadTexturePressed("other", PLIST);
    ASSERT_NE(late->pressed(), nullptr);
    EXPECT_TRUE(late->pressed()->isScale9Enabled());
    EXPECT_EQ(late->pressed()->getCapInsets(), late->getCapInsetsPressedRenderer());
    // The button is in its normal state when the image arrives, so the new renderer must not show
    // yet.
    EXPECT_FALSE(late->pressed()->isVisible());
    late->setHighlighted(true);
    EXPECT_TRUE(late->pressed()->isVisible());
    // With a pressed image loaded, highlighting swaps the two renderers instead of tinting the
    // normal one.
    EXPECT_FALSE(late->normal()->isVisible());
}

TEST_F(ButtonTest, ATitleMadeLateTakesTheScaleItsStateGave)
{
    // Fitted to twice the image: pressing scales the image and the title by the zoom scale.
    struct Case {
        const char* name;
        bool highlighted;
        float scale;
    };
    const Case cases[] = {{"normal", false, 2.0f}, {"pressed", true, 2.1f}};
    for (const Case& c : cases) {
        ProbeButton* button = ProbeButton::create("image");
        button->ignoreContentAdaptWithSize(false);
        button->setContentSize(Size(40, 40));
        button->adaptRenderers();
        // Both cases go through the pressed state before a title exists. The first then goes back,
        // so its title must get the plain fitted scale of 2.0 with no zoom left over; the second
        // stays pressed and gets 2 + 0.1 = 2.1.
        button->setHighlighted(true);
        button->setHighlighted(c.highlighted);
        button->setTitleText("A");
        EXPECT_FLOAT_EQ(button->getTitleRenderer()->getScaleX(), c.scale) << c.name;
        EXPECT_FLOAT_EQ(button->getTitleRenderer()->getScaleY(), c.scale) << c.name;
        // The centre of the 40 x 40 button, which the scale must not shift.
        EXPECT_EQ(button->getTitleRenderer()->getPosition(), Vec2(20, 20)) << c.name;
    }

    // Asking for the title renderer makes one, as scripts expect.
    Button* plain = Button::create();
    Label* title = plain->getTitleRenderer();
    ASSERT_NE(title, nullptr);
    // A second call must return the same label. Making another would leave two titles in the
    // button.
    EXPECT_EQ(plain->getTitleRenderer(), title);
    EXPECT_EQ(title->getParent(), plain);
}

TEST_F(ButtonTest, TheTitleSizesAButtonWithoutImage)
{
    Button* button = Button::create();
    button->setTitleFontSize(20);
    button->setTitleText("OK");
    const Size titleSize = button->getTitleRenderer()->getContentSize();
    // Guards the comparisons below: if the font gave no glyphs, a button of size zero would match
    // a title of size zero.
    ASSERT_GT(titleSize.width, 0);
    EXPECT_EQ(button->getContentSize(), titleSize);
    EXPECT_EQ(button->getTitleRenderer()->getPosition(), Vec2(titleSize.width / 2, titleSize.height / 2));

    // From here the button keeps a size of its own. Setting the same text again must not replace
    // it with the title's size.
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(100, 40));
    button->setTitleText("OK");
    EXPECT_EQ(button->getContentSize(), Size(100, 40)) << "the same text leaves the size alone";
    EXPECT_EQ(button->getTitleFontSize(), 20.0f);
}

TEST_F(ButtonTest, TitleFontFilesAndSystemNames)
{
    Button* button = Button::create();
    button->setTitleText("Go");
    // The fraction is cut off, not rounded, so 18.7 becomes 18.
    button->setTitleFontSize(18.7f);
    EXPECT_EQ(button->getTitleFontSize(), 18.0f) << "stored truncated";
    Button* blank = Button::create();
    // C++ leaves the conversion of NaN to an integer undefined, so the setter has to give it a
    // definite result, here 0.
    blank->setTitleFontSize(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(blank->getTitleFontSize(), 0.0f) << "not a number is no size";
    // The name decides the kind of font: the path of an existing file fills the TTF config, and
    // another name is passed on as a system font. The size set earlier must carry over through
    // both switches, hence the checks for 18 after each.
    button->setTitleFontName(kFontFile);
    EXPECT_EQ(button->getTitleRenderer()->getTTFConfig().fontFilePath, kFontFile);
    EXPECT_EQ(button->getTitleRenderer()->getTTFConfig().fontSize, 18);
    button->setTitleFontName("Helvetica");
    EXPECT_EQ(button->getTitleRenderer()->getSystemFontName(), "Helvetica");
    EXPECT_EQ(button->getTitleRenderer()->getSystemFontSize(), 18.0f);
    EXPECT_EQ(button->getTitleFontName(), "Helvetica");
}

TEST_F(ButtonTest, TitlesOfOneFontShareItsAtlas)
{
    // Rows of a long menu list: one glyph atlas, one texture, for every title of one font.
    std::vector<Button*> rows;
    for (int i = 0; i < 40; ++i) {
        Button* row = Button::create();
        row->setTitleFontSize(12);
        row->setTitleFontName(kFontFile);
        row->setTitleText("Level " + std::to_string(i + 1));
        row->setPosition(Vec2(32, 32));
        rows.push_back(row);
    }
    // The first title is the reference. Comparing addresses shows that the atlas and texture are
    // the same objects, not equal copies.
    const Label* first = rows.front()->getTitleRenderer();
    ASSERT_NE(first->getFontAtlas(), nullptr);
    for (const Button* row : rows) {
        const Label* title = row->getTitleRenderer();
        EXPECT_EQ(title->getFontAtlas(), first->getFontAtlas()) << "one atlas for one font";
        EXPECT_EQ(title->getTextureAtlas()->getTexture(), first->getTextureAtlas()->getTexture());
    }

    // Draws the row made last, whose text brings digits that the first title did not have. The
    // shared atlas must therefore have taken new glyphs after it was first used.
    drawFrame(rows.back());
    const std::vector<uint8_t> pixels = frame();
    bool lit = false;
    // Pixels are 4 bytes each, so this reads the red channel. One bright value is enough, because
    // the test asks whether anything is drawn and not what it looks like.
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit = lit || pixels[i] > 128;
    EXPECT_TRUE(lit) << "the last title is drawn from the shared atlas";
}

TEST_F(ButtonTest, CloneCopiesImagesInsetsTitleAndFeedback)
{
    ProbeButton* button = ProbeButton::create("image", "other", "ball");
    button->setScale9Enabled(true);
    button->setCapInsets(Rect(2, 2, 5, 5));
    button->setTitleText("Play");
    button->setTitleFontName(kFontFile);
    button->setTitleFontSize(14);
    button->setTitleColor(Color3B(1, 2, 3));
    button->setPressedActionEnabled(true);
    // 0.3 differs from the 0.1 a new button zooms by, so a clone that merely kept the default
    // would fail. The title colour has three different channels for a like reason: a swap would
    // show.
    button->setZoomScale(0.3f);

    // ProbeButton has no clone of its own, so the copy is examined as a Button, through public
    // calls.
    auto* copy = dynamic_cast<Button*>(button->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getCapInsetsNormalRenderer(), Rect(2, 2, 5, 5));
    EXPECT_EQ(copy->getCapInsetsDisabledRenderer(), Rect(2, 2, 5, 5));
    EXPECT_EQ(copy->getTitleText(), "Play");
    EXPECT_EQ(copy->getTitleFontName(), kFontFile);
    EXPECT_EQ(copy->getTitleFontSize(), 14.0f);
    EXPECT_EQ(copy->getTitleColor(), Color3B(1, 2, 3));
    EXPECT_FLOAT_EQ(copy->getZoomScale(), 0.3f);
    copy->setBright(false);
    // The renderers of a plain Button cannot be reached directly. Once the copy is disabled,
    // getVirtualRenderer hands out the disabled one, and its 10 x 10 size is the ball's, not the
    // 20 x 20 of the normal image.
    auto* disabledImage = static_cast<Scale9Sprite*>(copy->getVirtualRenderer());
    EXPECT_EQ(disabledImage->getContentSize(), Size(10, 10)) << "the disabled image was loaded";
}

TEST_F(ButtonTest, ThreeStatesGolden)
{
    Node* root = Node::create();
    // With a width of 18 the buttons cover x from 2 to 20, 22 to 40 and 42 to 60, which leaves
    // gaps of 2 between them.
    const float xs[] = {2, 22, 42};
    std::vector<Button*> buttons;
    for (float x : xs) {
        Button* button = Button::create("image", "other", "ball_disabled", PLIST);
        button->ignoreContentAdaptWithSize(false);
        button->setContentSize(Size(18, 40));
        // Makes the position the lower left corner, so the sample points below can be read off
        // from x and 12.
        button->setAnchorPoint(Vec2::ZERO);
        button->setPosition(Vec2(x, 12));
        button->setTitleFontName(kFontFile);
        button->setTitleFontSize(12);
        button->setTitleColor(Color3B::BLACK);
        button->setTitleText("A");
        root->addChild(button);
        buttons.push_back(button);
    }
    buttons[1]->setHighlighted(true);
    buttons[2]->setBright(false);
    drawFrame(root);
    // Each sample lies 2 pixels in from its button's lower left corner, away from the centred
    // title, so the colour comes from the state's image. These checks name the state that is
    // wrong, which the comparison of the whole frame cannot.
    EXPECT_EQ(test::SpriteGLFixture::pixel(4, 14), (test::Rgba{255, 0, 255, 255})) << "normal";
    EXPECT_EQ(test::SpriteGLFixture::pixel(24, 14), (test::Rgba{0, 255, 255, 255})) << "pressed";
    EXPECT_EQ(test::SpriteGLFixture::pixel(44, 14), (test::Rgba{64, 64, 64, 255})) << "disabled";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/button_states.png", kFrame, kFrame, frame(), {8, 0.01}));
}

/// A tap on a button in a running scene.
class ButtonTapTest : public test::WidgetFixture {
protected:
    // The GL context is made first, because the frames added at the end and the buttons that use
    // them need textures.
    void SetUp() override
    {
        test::glTestContext();
        WidgetFixture::SetUp();
        test::addWidgetFrames();
    }
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        // Autoreleased buttons are let go here, before the base fixture takes down what they ran
        // in.
        PoolManager::getInstance()->getCurrentPool()->clear();
        WidgetFixture::TearDown();
    }
};

TEST_F(ButtonTapTest, ATapReportsEndedThenClick)
{
    ProbeButton* button = ProbeButton::create("image");
    button->setAnchorPoint(Vec2::ZERO);
    // With its anchor at zero the 20 x 20 button covers 100 to 120 on both axes, so (110, 110) is
    // inside and (200, 200) outside.
    button->setPosition(Vec2(100, 100));
    scene->addChild(button);
    button->adaptRenderers();
    // Both listeners write to one list, so the order of touch events and click is checked too.
    // They hold a reference to it, so touches must not be sent after the test body ends.
    std::vector<std::string> calls;
    button->addTouchEventListener([&](Ref*, Widget::TouchEventType type) {
        calls.push_back("touch " + std::to_string(static_cast<int>(type)));
    });
    button->addClickEventListener([&](Ref*) { calls.push_back("click"); });

    began(110, 110);
    EXPECT_FLOAT_EQ(button->normal()->getScaleX(), 1.1f) << "pressed: the zoom step";
    ended(110, 110);
    EXPECT_FLOAT_EQ(button->normal()->getScaleX(), 1.0f);
    // 0 is began and 2 is ended. The click comes after the ended event, so a touch listener has
    // already run when the click listener is called.
    EXPECT_EQ(calls, (std::vector<std::string>{"touch 0", "touch 2", "click"}));

    calls.clear();
    began(110, 110);
    // The finger leaves the button before it lifts, so the release reports 3, cancelled, instead
    // of 2, and the click listener is not called.
    moved(200, 200);
    ended(200, 200);
    EXPECT_EQ(calls, (std::vector<std::string>{"touch 0", "touch 1", "touch 3"})) << "released outside: cancelled, no click";
}

} // namespace
} // namespace mica
