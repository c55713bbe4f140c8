/*
 * Drives a check box with simulated touches and checks its selection, its callbacks and which of
 * its five sprites are visible, then renders two boxes and compares pixels and a golden image. In
 * the touch tests, three listeners append text to one shared list, so a single comparison proves
 * both what fired and in which order. Sprite frames are registered before a box is created,
 * because its images are given as frame names, and are removed from the shared cache afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "WidgetImages.h"
#include "core/base/ObjectFactory.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Sprite.h"
#include "scene/SpriteFrameCache.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "widgets/CheckBox.h"

namespace mica {
namespace {

using ui::CheckBox;
using ui::Widget;
constexpr auto PLIST = Widget::TextureResType::PLIST;

/// Opens the five sprites to the tests: box, pressed box, check, disabled box, disabled check.
class ProbeCheckBox : public CheckBox {
public:
    static ProbeCheckBox* create()
    {
        auto* box = new ProbeCheckBox();
        box->init("image", "other", "ball", "bar", "ball_disabled", PLIST);
        box->autorelease();
        return box;
    }
    // Gives one flag per sprite in the order listed above the class, so {true, false, true, false,
    // false} means the box with its check mark.
    std::vector<bool> shown() const
    {
        std::vector<bool> visible;
        for (Sprite* s : m_renderers)
            visible.push_back(s->isVisible());
        return visible;
    }
    using CheckBox::adaptRenderers;
};

class CheckBoxTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        test::glTestContext();
        WidgetFixture::SetUp();
        test::addWidgetFrames();
        box = ProbeCheckBox::create();
        // With a zero anchor and a size of 20 by 20, the box covers 100 to 120 on both axes: a
        // touch at (110, 110) hits its centre and one at (300, 300) misses.
        box->setAnchorPoint(Vec2::ZERO);
        box->setPosition(Vec2(100, 100));
        scene->addChild(box);
        box->addTouchEventListener([this](Ref*, Widget::TouchEventType type) {
            calls.push_back("touch " + std::to_string(static_cast<int>(type)));
        });
        box->addEventListener([this](Ref* sender, CheckBox::EventType type) {
            lastSender = sender;
            calls.push_back("check " + std::to_string(static_cast<int>(type)));
        });
        box->addMCSEventListener([this](Ref*, int type) { calls.push_back("mcs " + std::to_string(type)); });
    }
    void TearDown() override
    {
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        // Drops the references that autorelease left in the pool, such as the one from create(),
        // before the base fixture is torn down.
        PoolManager::getInstance()->getCurrentPool()->clear();
        WidgetFixture::TearDown();
    }
    void tap()
    {
        began(110, 110);
        ended(110, 110);
    }

    ProbeCheckBox* box{nullptr};
    Ref* lastSender{nullptr};
    std::vector<std::string> calls;
};

TEST_F(CheckBoxTest, EachTapTogglesAfterTheTouchEndedCallback)
{
    EXPECT_EQ(dynamic_cast<CheckBox*>(ObjectFactory::getInstance()->createObject("CheckBox"))->getDescription(),
              "CheckBox");
    EXPECT_FALSE(box->isSelected());
    EXPECT_EQ(box->getContentSize(), Size(20, 20)) << "ignoring content adaptation: the box image's size";
    tap();
    // Touch 0 is the press and 2 a release inside; check 0 reports selected and check 1
    // unselected, with the mcs number matching.
    EXPECT_EQ(calls, (std::vector<std::string>{"touch 0", "touch 2", "check 0", "mcs 0"}));
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(lastSender, box);
    calls.clear();
    tap();
    EXPECT_EQ(calls, (std::vector<std::string>{"touch 0", "touch 2", "check 1", "mcs 1"}));
    EXPECT_FALSE(box->isSelected());

    calls.clear();
    // Dragging out adds touch 1, and the release then arrives as touch 3 instead of 2.
    began(110, 110);
    moved(300, 300);
    ended(300, 300);
    EXPECT_FALSE(box->isSelected()) << "released outside: no toggle";
    EXPECT_EQ(calls, (std::vector<std::string>{"touch 0", "touch 1", "touch 3"}));
}

TEST_F(CheckBoxTest, LooksFollowTheStates)
{
    using Looks = std::vector<bool>;
    EXPECT_EQ(box->shown(), (Looks{true, false, false, false, false}));
    box->setSelected(true);
    EXPECT_TRUE(calls.empty()) << "setSelected is silent";
    EXPECT_EQ(box->shown(), (Looks{true, false, true, false, false}));
    began(110, 110);
    EXPECT_EQ(box->shown(), (Looks{false, true, true, false, false})) << "pressed";
    // Ending the press by cancelling leaves the box selected, which the next expectations rely on.
    cancelled(110, 110);

    box->setEnabled(false);
    box->setBright(false);
    EXPECT_EQ(box->shown(), (Looks{false, false, false, true, true})) << "disabled and selected";
    // The look follows setBright alone: the normal sprites return although setEnabled(true) is
    // never called.
    box->setBright(true);
    EXPECT_EQ(box->shown(), (Looks{true, false, true, false, false})) << "enabled again";

    // Here the box is dimmed first and selected second, the reverse of the order above, and the
    // order decides which check mark appears.
    box->setSelected(false);
    box->setBright(false);
    box->setSelected(true);
    EXPECT_EQ(box->shown(), (Looks{false, false, true, true, false}))
        << "selecting while disabled shows the enabled check mark, not the disabled one";
}

TEST_F(CheckBoxTest, ACloneKeepsTheStateAndTheCallbacks)
{
    box->setSelected(true);
    auto* copy = dynamic_cast<CheckBox*>(box->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isSelected());
    EXPECT_EQ(copy->getContentSize(), Size(20, 20));
    copy->setAnchorPoint(Vec2::ZERO);
    // Keeps the clone clear of the original, so the touch at (310, 210) reaches only the clone.
    copy->setPosition(Vec2(300, 200));
    scene->addChild(copy);
    calls.clear();
    began(310, 210);
    ended(310, 210);
    EXPECT_FALSE(copy->isSelected());
    // Drops the entries that start with "touch", leaving just the selection callbacks to compare.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("touch", 0) == 0; }),
                calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"check 1", "mcs 1"})) << "the clone reports to the same callbacks";
    EXPECT_EQ(lastSender, copy);
}

TEST_F(CheckBoxTest, ImagesAreStretchedToAFixedSize)
{
    // Must be off for the explicit size to count. The 20 by 20 image then scales by 40/20 = 2 and
    // 10/20 = 0.5, centred at (20, 5).
    box->ignoreContentAdaptWithSize(false);
    box->setContentSize(Size(40, 10));
    box->adaptRenderers();
    auto* background = static_cast<Sprite*>(box->getVirtualRenderer());
    EXPECT_FLOAT_EQ(background->getScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(background->getScaleY(), 0.5f);
    EXPECT_EQ(background->getPosition(), Vec2(20, 5));
}

class CheckBoxGoldenTest : public test::SpriteGLFixture {};

TEST_F(CheckBoxGoldenTest, UnselectedAndSelected)
{
    test::addWidgetFrames();
    Node* root = Node::create();
    for (const bool selected : {false, true}) {
        CheckBox* box = CheckBox::create("image", "other", "ball", "bar", "ball_disabled", PLIST);
        box->setAnchorPoint(Vec2::ZERO);
        // The boxes span x 4 to 24 and 34 to 54, both at y 22 to 42, so (5, 23) and (35, 23) lie
        // just inside a corner and (44, 32) is the second box's centre.
        box->setPosition(Vec2(selected ? 34 : 4, 22));
        box->setSelected(selected);
        root->addChild(box);
    }
    drawFrame(root);
    EXPECT_EQ(pixel(5, 23), (test::Rgba{255, 0, 255, 255})) << "the box";
    EXPECT_EQ(pixel(44, 32), (test::Rgba{255, 255, 255, 255})) << "the check mark over the box";
    EXPECT_EQ(pixel(35, 23), (test::Rgba{255, 0, 255, 255})) << "the box around the check mark";
    EXPECT_TRUE(test::matchesGolden("widgets/goldens/check_boxes.png", kFrame, kFrame, frame()));
    // The cache is a singleton that outlives the test; EXPECT checks do not return early, so this
    // runs even when one fails.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}

} // namespace
} // namespace mica
