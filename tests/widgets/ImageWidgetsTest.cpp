/*
 * Tests ImageView, LoadingBar and Slider by the state of their renderers and by the pixels they
 * draw. The fixture puts named frames into the shared sprite frame cache before each test and
 * empties it afterwards. A typical test loads a frame, sets a size, draws once so that the
 * renderers are fitted, then changes a value and compares scale, size, position or texture rect
 * with the share expected. Clone tests compare a copy with its source, and two golden tests
 * compare a whole frame with a stored image.
 */
#include <gtest/gtest.h>

#include <limits>

#include "WidgetImages.h"
#include "core/base/ObjectFactory.h"
#include "core/event/Touch.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Sprite.h"
#include "support/GoldenImage.h"
#include "widgets/ImageView.h"
#include "widgets/LoadingBar.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/Slider.h"

namespace mica {
namespace {

using ui::ImageView;
using ui::LoadingBar;
using ui::Scale9Sprite;
using ui::Slider;
using ui::Widget;
// Names loaded with this type refer to the frames added in SetUp, whereas LOCAL stands for a file.
constexpr auto PLIST = Widget::TextureResType::PLIST;

/// Draws widgets into the 64 x 64 corner, with the frames of WidgetImages.h.
class ImageWidgetsTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the frames come and go while it is in
        // place.
        SpriteGLFixture::SetUp();
        test::addWidgetFrames();
    }
    void TearDown() override
    {
        // The cache is a singleton, so frames left in it would still be there for the next test.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        SpriteGLFixture::TearDown();
    }
    // The cast is unchecked, so pass only widgets whose virtual renderer is a Scale9Sprite, as for
    // the three kinds tested here.
    static Scale9Sprite* rendererOf(Widget* w) { return static_cast<Scale9Sprite*>(w->getVirtualRenderer()); }
    // Ask again after each load instead of keeping the pointer, since a reload puts a new Sprite
    // in place.
    static Sprite* imageOf(Widget* w) { return rendererOf(w)->getSprite(); }
    /// Fits the renderers, as the first draw does.
    void fit(Widget* w) { drawFrame(w); }
};

TEST_F(ImageWidgetsTest, TheKindsRegisterWithTheObjectFactory)
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    // A null result from the factory and an object of the wrong class both end up as null after
    // the cast, so one check covers both.
    EXPECT_NE(dynamic_cast<ImageView*>(factory->createObject("ImageView")), nullptr);
    EXPECT_NE(dynamic_cast<LoadingBar*>(factory->createObject("LoadingBar")), nullptr);
    EXPECT_NE(dynamic_cast<Slider*>(factory->createObject("Slider")), nullptr);
}

// ---- ImageView ----

TEST_F(ImageWidgetsTest, ImageViewLoadsANameAndTypeOnce)
{
    ImageView* view = ImageView::create("image", PLIST);
    Sprite* first = imageOf(view);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(view->getContentSize(), Size(20, 20)) << "ignore size follows the image";
    view->loadTexture("image", PLIST);
    EXPECT_EQ(imageOf(view), first) << "the same name and type do not reload";
    // The failed load keeps the old image but is still remembered as the last request. That is why
    // the next PLIST load, though it names the image already shown, counts as a change and builds
    // a new sprite.
    view->loadTexture("image", Widget::TextureResType::LOCAL);
    EXPECT_EQ(imageOf(view), first) << "no such file: the image stays";
    view->loadTexture("image", PLIST);
    EXPECT_NE(imageOf(view), first) << "another type than the last reloads";
    view->loadTexture("", PLIST);
    EXPECT_NE(imageOf(view), nullptr);
}

TEST_F(ImageWidgetsTest, ImageViewFitsPlainOrNineSliced)
{
    ImageView* view = ImageView::create("image", PLIST);
    // Has to be off before the size is set, or the view would go on following its 20 x 20 image.
    view->ignoreContentAdaptWithSize(false);
    view->setContentSize(Size(60, 40));
    fit(view);
    // Without nine-slicing the renderer is scaled: 60 / 20 = 3 and 40 / 20 = 2. It sits at the
    // centre of the widget.
    EXPECT_EQ(rendererOf(view)->getScaleX(), 3);
    EXPECT_EQ(rendererOf(view)->getScaleY(), 2);
    EXPECT_EQ(rendererOf(view)->getPosition(), Vec2(30, 20));

    view->setTextureRect(Rect(0, 20, 10, 10));
    EXPECT_EQ(imageOf(view)->getTextureRect(), Rect(0, 20, 10, 10));
    EXPECT_EQ(view->getContentSize(), Size(60, 40)) << "the widget keeps its size";

    view->setScale9Enabled(true);
    view->setCapInsets(Rect(2, 2, 50, 50));
    EXPECT_EQ(rendererOf(view)->getCapInsets(), Rect(2, 2, 50, 50)) << "passed on unchanged";
    // The rect is now much smaller than the insets, and the renderer must still fill the widget.
    // Nine-slicing does this through the content size, so the scale goes back to 1.
    view->setTextureRect(Rect(0, 20, 5, 5));
    fit(view);
    EXPECT_EQ(rendererOf(view)->getScaleX(), 1);
    EXPECT_EQ(rendererOf(view)->getContentSize(), Size(60, 40)) << "nine-sliced to the widget's size";
}

TEST_F(ImageWidgetsTest, NineSliceAndIgnoreSizeInterplay)
{
    ImageView* view = ImageView::create("image", PLIST);
    ASSERT_TRUE(view->isIgnoreContentAdaptWithSize());
    // A nine-sliced image stretches to a size given from outside, which conflicts with taking the
    // size from the image. Switching it on therefore clears the ignore flag, and switching it off
    // brings back the earlier value.
    view->setScale9Enabled(true);
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize());
    view->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(view->isIgnoreContentAdaptWithSize()) << "refused while nine-sliced";
    view->setScale9Enabled(false);
    EXPECT_TRUE(view->isIgnoreContentAdaptWithSize()) << "restored";
}

TEST_F(ImageWidgetsTest, ImageViewCloneShowsTheSameImage)
{
    ImageView* view = ImageView::create("other", PLIST);
    view->setScale9Enabled(true);
    view->setCapInsets(Rect(3, 3, 4, 4));
    auto* copy = dynamic_cast<ImageView*>(view->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getCapInsets(), Rect(3, 3, 4, 4));
    // Equal rect and texture together mean that both views show the same part of the same image.
    EXPECT_EQ(imageOf(copy)->getTextureRect(), imageOf(view)->getTextureRect());
    EXPECT_EQ(imageOf(copy)->getTexture(), imageOf(view)->getTexture());
}

// ---- LoadingBar ----

TEST_F(ImageWidgetsTest, LoadingBarClampsItsPercent)
{
    LoadingBar* bar = LoadingBar::create();
    EXPECT_EQ(bar->getPercent(), 100);
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities clamp like other large values, but NaN needs its own rule because every ordered
    // comparison with it is false. Neighbouring rows expect different results, so a call that left
    // the old value in place would show up, except in the first row, which equals the default of
    // 100.
    const std::pair<float, float> cases[] = {{120, 100},
                                             {-1, 0},
                                             {42.5f, 42.5f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0},
                                             {inf, 100},
                                             {-inf, 0}};
    for (const auto& [given, stored] : cases) {
        bar->setPercent(given);
        EXPECT_EQ(bar->getPercent(), stored) << given;
    }
}

TEST_F(ImageWidgetsTest, LoadingBarPlainShowsAShareOfItsImage)
{
    LoadingBar* bar = LoadingBar::create("progress", 100);
    bar->loadTexture("progress", PLIST);
    bar->ignoreContentAdaptWithSize(false);
    bar->setContentSize(Size(200, 10));
    fit(bar);
    bar->setPercent(30);
    // The image is 40 wide, so 30 % is 12. The scale stays at 200 / 40 = 5, and 12 * 5 = 60 is 30
    // % of the bar's length: the image is cut, not squeezed.
    EXPECT_EQ(imageOf(bar)->getTextureRect(), Rect(0, 10, 12, 10)) << "the left 30 % of the image";
    EXPECT_EQ(rendererOf(bar)->getScaleX(), 5);

    // A bar filling from the right is anchored at its right edge and mirrored, so the start of the
    // image lies at the right end and the cut edge faces left.
    bar->setDirection(LoadingBar::Direction::RIGHT);
    EXPECT_TRUE(imageOf(bar)->isFlippedX());
    EXPECT_EQ(rendererOf(bar)->getAnchorPoint(), Vec2(1, 0.5f));
    EXPECT_EQ(rendererOf(bar)->getPosition(), Vec2(200, 5));
}

TEST_F(ImageWidgetsTest, LoadingBarNineSlicedIsAStretchedSpriteOfTheShare)
{
    LoadingBar* bar = LoadingBar::create();
    bar->loadTexture("bar", PLIST);
    bar->setScale9Enabled(true);
    bar->setContentSize(Size(200, 10));
    fit(bar);
    bar->setPercent(30);
    // Here the share goes into the renderer's size, 30 % of 200 = 60, and the texture is not cut.
    // The float comparison allows for rounding in the product.
    EXPECT_FLOAT_EQ(rendererOf(bar)->getContentSize().width, 60);
    EXPECT_EQ(rendererOf(bar)->getContentSize().height, 10);
    EXPECT_EQ(rendererOf(bar)->getPosition(), Vec2(0, 5));
    bar->setDirection(LoadingBar::Direction::RIGHT);
    EXPECT_EQ(rendererOf(bar)->getPosition(), Vec2(200, 5));

    // Each mode shows the percentage in its own way, so a switch has to apply it again: a rect of
    // 12 out of 40 when plain, a width of 60 out of 200 when nine-sliced.
    bar->setScale9Enabled(false);
    EXPECT_FLOAT_EQ(imageOf(bar)->getTextureRect().size.width, 12) << "the percentage stays shown";
    bar->setScale9Enabled(true);
    EXPECT_FLOAT_EQ(rendererOf(bar)->getContentSize().width, 60);
}

TEST_F(ImageWidgetsTest, LoadingBarUnifySizeKeepsTheShareOfANewLength)
{
    LoadingBar* bar = LoadingBar::create();
    bar->loadTexture("bar", PLIST);
    bar->setScale9Enabled(true);
    bar->setUnifySizeEnabled(true);
    bar->setContentSize(Size(100, 10));
    fit(bar);
    bar->setPercent(50);
    // The percentage is not set again. The renderer must go from 50 to 150 just from the new
    // length and the draw that follows.
    bar->setContentSize(Size(300, 10));
    fit(bar);
    EXPECT_EQ(rendererOf(bar)->getContentSize().width, 150);
}

TEST_F(ImageWidgetsTest, LoadingBarCloneKeepsImageModeInsetsPercentAndDirection)
{
    LoadingBar* bar = LoadingBar::create();
    bar->loadTexture("bar", PLIST);
    bar->setScale9Enabled(true);
    bar->setCapInsets(Rect(4, 4, 2, 2));
    // Differs from the default of 100, so a clone that left the percentage out would be noticed.
    bar->setPercent(30);
    bar->setDirection(LoadingBar::Direction::RIGHT);
    auto* copy = dynamic_cast<LoadingBar*>(bar->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getCapInsets(), Rect(4, 4, 2, 2));
    EXPECT_EQ(copy->getPercent(), 30);
    EXPECT_EQ(copy->getDirection(), LoadingBar::Direction::RIGHT);
    EXPECT_EQ(imageOf(copy)->getTexture(), imageOf(bar)->getTexture());
}

TEST_F(ImageWidgetsTest, LoadingBarsAtThirtyPercentGolden)
{
    Node* root = Node::create();
    // The bars span x from 2 to 62. At 30 % of 60 = 18, the left one is filled from 2 to 20 and
    // the right one from 44 to 62, so the samples at x = 5, 30 and 58 keep well away from the
    // edges.
    for (const auto& [direction, y] : {std::make_pair(LoadingBar::Direction::LEFT, 40.0f),
                                       std::make_pair(LoadingBar::Direction::RIGHT, 14.0f)}) {
        LoadingBar* bar = LoadingBar::create();
        bar->loadTexture("progress", PLIST);
        bar->setDirection(direction);
        bar->ignoreContentAdaptWithSize(false);
        bar->setContentSize(Size(60, 10));
        bar->setAnchorPoint(Vec2::ZERO);
        bar->setPosition(Vec2(2, y));
        root->addChild(bar);
        fit(bar);
        // Set after the fitting draw, so the pixels checked below come from the second draw, of
        // the whole root.
        bar->setPercent(30);
    }
    drawFrame(root);
    EXPECT_EQ(pixel(5, 45), (test::Rgba{255, 255, 0, 255})) << "left bar, filled";
    EXPECT_EQ(pixel(30, 45), (test::Rgba{0, 0, 0, 255})) << "left bar, past 30 %";
    EXPECT_EQ(pixel(58, 19), (test::Rgba{255, 255, 0, 255})) << "right bar, filled";
    EXPECT_EQ(pixel(30, 19), (test::Rgba{0, 0, 0, 255})) << "right bar, before 70 %";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/loading_bars_30.png", kFrame, kFrame, frame()));
}

// ---- Slider (drawn) ----

Slider* makeSlider(float width)
{
    Slider* slider = Slider::create();
    slider->loadBarTexture("bar", PLIST);
    slider->loadProgressBarTexture("progress", PLIST);
    slider->loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", PLIST);
    // As with ImageView, this must come before the size, or the slider would take the size of its
    // bar image.
    slider->ignoreContentAdaptWithSize(false);
    slider->setContentSize(Size(width, 10));
    return slider;
}

TEST_F(ImageWidgetsTest, SliderClampsWithoutEvents)
{
    Slider* slider = makeSlider(200);
    int events = 0;
    // Setting the value from code must stay silent; in these tests only a touch reaches the
    // listeners.
    slider->addEventListener([&](Ref*, Slider::EventType) { ++events; });
    slider->setPercent(150);
    EXPECT_EQ(slider->getPercent(), 100);
    slider->setPercent(-5);
    EXPECT_EQ(slider->getPercent(), 0);
    EXPECT_EQ(events, 0);
}

TEST_F(ImageWidgetsTest, SliderNineSlicedProgressFollowsTheValue)
{
    Slider* slider = makeSlider(200);
    slider->setScale9Enabled(true);
    fit(slider);
    slider->setPercent(25);
    // The progress renderer is reached by its place among the protected children. Changing the
    // order in which Slider adds them would break this unchecked cast. Its width is 25 % of 200 =
    // 50.
    auto* progress = static_cast<Scale9Sprite*>(slider->getProtectedChildren().at(1));
    EXPECT_EQ(progress->getContentSize().width, 50);
}

TEST_F(ImageWidgetsTest, SliderWithoutProgressImageKeepsItsScale)
{
    // With no progress image there is no image size to divide by. The scale must stay at 1 instead
    // of becoming infinite or NaN.
    Slider* slider = Slider::create();
    slider->loadBarTexture("bar", PLIST);
    fit(slider);
    auto* progress = static_cast<Scale9Sprite*>(slider->getProtectedChildren().at(1));
    EXPECT_EQ(progress->getScaleX(), 1);
    EXPECT_EQ(progress->getScaleY(), 1);
}

TEST_F(ImageWidgetsTest, SliderCloneHasImagesValueAndCallbacksButDefaultInsets)
{
    Slider* slider = makeSlider(100);
    slider->setCapInsets(Rect(1, 1, 2, 2));
    slider->setPercent(40);
    int events = 0, mcs = 0;
    slider->addEventListener([&](Ref*, Slider::EventType) { ++events; });
    slider->addMCSEventListener([&](Ref*, int) { ++mcs; });
    auto* copy = dynamic_cast<Slider*>(slider->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPercent(), 40);
    // The copy starts with zero insets, not the (1, 1, 2, 2) of its source. The test holds clone
    // to that, so copying them would fail here.
    EXPECT_EQ(copy->getCapInsetsBarRenderer(), Rect::ZERO);
    EXPECT_EQ(imageOf(copy)->getTextureRect(), imageOf(slider)->getTextureRect());
    fit(copy);
    Touch touch;
    touch.setTouchInfo(1, 0, 0);
    // The move is handed in directly, without a touch having begun and with a null event. Both
    // listeners were added to the source only, so one count in each shows that clone took them
    // along.
    copy->onTouchMoved(&touch, nullptr);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(mcs, 1);
}

TEST_F(ImageWidgetsTest, SliderGolden)
{
    Slider* slider = makeSlider(56);
    slider->setAnchorPoint(Vec2::ZERO);
    // The slider covers x from 4 to 60 and y from 27 to 37. At 50 % the ball is centred at 4 + 28
    // = 32, and x = 14 lies in the filled part, well to the left of the ball.
    slider->setPosition(Vec2(4, 27));
    fit(slider);
    slider->setPercent(50);
    drawFrame(slider);
    EXPECT_EQ(pixel(4 + 28, 27 + 5), (test::Rgba{255, 255, 255, 255})) << "the ball at the middle";
    EXPECT_EQ(pixel(4 + 10, 27 + 5), (test::Rgba{255, 255, 0, 255})) << "progress";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/slider_50.png", kFrame, kFrame, frame()));
}

} // namespace
} // namespace mica
