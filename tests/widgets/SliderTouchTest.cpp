#include <gtest/gtest.h>

#include "WidgetFixture.h"
#include "WidgetImages.h"
#include "core/frame/Configuration.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "support/GLTestContext.h"
#include "core/frame/Scheduler.h"
#include "widgets/ScrollView.h"
#include "widgets/Slider.h"

namespace mica {
namespace {

using ui::Slider;
using ui::Widget;

/// Lets the test fit the renderers without drawing.
class FittedSlider : public Slider {
public:
    static FittedSlider* create()
    {
        auto* s = new FittedSlider();
        s->init();
        s->autorelease();
        return s;
    }
    using Slider::adaptRenderers;
};

/// A slider 200 wide at (100, 100) in a running scene, with its images loaded.
class SliderTouchTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        // GL set-up first: it resets the Director's matrices, which setting the view then makes right.
        test::glTestContext();
        GL::invalidateStateCache();
        Configuration::getInstance()->gatherGPUInfo();
        WidgetFixture::SetUp();
        test::addWidgetFrames();
        slider = FittedSlider::create();
        slider->loadBarTexture("bar", Widget::TextureResType::PLIST);
        slider->loadSlidBallTextures("ball", "ball_pressed", "ball_disabled", Widget::TextureResType::PLIST);
        slider->ignoreContentAdaptWithSize(false);
        slider->setContentSize(Size(200, 10));
        slider->setAnchorPoint(Vec2::ZERO);
        slider->setPosition(Vec2(100, 100));
        slider->addEventListener([this](Ref*, Slider::EventType) { events.push_back(slider->getPercent()); });
        scene->addChild(slider);
    }
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        PoolManager::getInstance()->getCurrentPool()->clear();
        WidgetFixture::TearDown();
        GL::enableVertexAttribs(0);
        GLProgramCache::destroyInstance();
        GL::invalidateStateCache();
    }
    /// Fits the renderers, as the first draw does.
    void fit() { slider->adaptRenderers(); }

    FittedSlider* slider{nullptr};
    std::vector<int> events;
};

TEST_F(SliderTouchTest, DraggingTheBallSetsTheValueOnEveryMove)
{
    fit();
    began(100, 105);
    EXPECT_EQ(events, std::vector<int>{0}) << "the ball at 0 is taken";
    const std::pair<float, int> moves[] = {{99.9f, 49}, {250, 100}, {-10, 0}, {-20, 0}, {100, 50}};
    for (const auto& [x, percent] : moves) {
        events.clear();
        moved(100 + x, 105);
        EXPECT_EQ(events, std::vector<int>{percent}) << "x = " << x << ": one event, changed or not";
    }
    ended(200, 105);
    EXPECT_EQ(slider->getPercent(), 50);
}

TEST_F(SliderTouchTest, OnlyTheBallStartsADrag)
{
    fit();
    slider->setPercent(10);
    events.clear();
    began(250, 105);
    moved(260, 105);
    ended(260, 105);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(slider->getPercent(), 10);
}

TEST_F(SliderTouchTest, BeforeTheFirstFittingTouchesKeepTheValue)
{
    slider->setPercent(30);
    began(100, 105); // the ball still sits at the left end
    moved(180, 105);
    EXPECT_EQ(slider->getPercent(), 30);
    EXPECT_EQ(events.size(), 2u);
    ended(180, 105);
}

// A slider on a settings page keeps the drags that start on its ball: the page under it neither
// follows them nor glides after them, at real frame times.
TEST_F(SliderTouchTest, APageDoesNotGlideAfterADragTheSliderKept)
{
    fit();
    using Direction = ui::ScrollView::Direction;
    for (Direction direction : {Direction::VERTICAL, Direction::HORIZONTAL}) {
        ui::ScrollView* page = ui::ScrollView::create();
        page->setDirection(direction);
        page->setContentSize(Size(480, 320));
        page->setInnerContainerSize(Size(1000, 1000));
        scene->addChild(page);
        // The slider stays where the player sees it: its bar from (100, 100) in the world.
        slider->retain();
        slider->removeFromParent();
        slider->setPercent(0);
        slider->setPosition(Vec2(100, 780));
        page->addChild(slider);
        slider->release();
        const Vec2 rest = page->getInnerContainer()->getPosition();
        const auto frame = [this] { director->getScheduler()->update(1 / 60.0f); };

        // A quick swipe of the ball 150 points right, drifting 40 up, over five frames.
        began(100, 105);
        frame();
        for (int i = 1; i <= 5; ++i) {
            moved(100 + 30.0f * i, 105 + 8.0f * i);
            frame();
        }
        ended(250, 145);
        for (int i = 0; i < 60; ++i)
            frame();
        EXPECT_NEAR(slider->getPercent(), 75, 1);
        EXPECT_EQ(page->getInnerContainer()->getPosition(), rest)
            << (direction == Direction::VERTICAL ? "vertical" : "horizontal");
        page->removeFromParent();
    }
}

} // namespace
} // namespace mica
