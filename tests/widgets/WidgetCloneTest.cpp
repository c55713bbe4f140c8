/*
 * Checks what a clone of a widget or of a layout parameter takes from its source and what it
 * leaves behind. The widget tests fill a source through its setters, clone it and read the clone
 * back; the first one also puts its clone into the running scene and taps it, to see which
 * listeners came along. The layout parameter test uses no fixture, so it empties the autorelease
 * pool itself.
 */
#include <gtest/gtest.h>

#include "WidgetFixture.h"
#include "widgets/LayoutParameter.h"

namespace mica {
namespace {

using ui::LayoutParameter;
using ui::LinearLayoutParameter;
using ui::Margin;
using ui::RelativeLayoutParameter;
using ui::Widget;

class WidgetCloneTest : public test::WidgetFixture {};

TEST_F(WidgetCloneTest, CloneCopiesTheListedProperties)
{
    int touches = 0, clicks = 0, mcs = 0;
    Widget* w = Widget::create();
    w->setEnabled(false);
    w->setVisible(false);
    w->setBright(false);
    w->setTouchEnabled(true);
    w->setSwallowTouches(false);
    w->setLocalZOrder(3);
    w->setTag(7);
    w->setName("w");
    w->setActionTag(42);
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(30, 20));
    w->setSizeType(Widget::SizeType::PERCENT);
    w->setSizePercent(Vec2(0.5f, 0.25f));
    w->setPositionType(Widget::PositionType::PERCENT);
    w->setPositionPercent(Vec2(0.1f, 0.2f));
    w->setPosition(Vec2(5, 6));
    w->setAnchorPoint(Vec2(0.2f, 0.8f));
    // The two axes get different values, here and in the skews below, so a clone that swapped them
    // would show.
    w->setScale(2, 3);
    w->setRotationSkewX(10);
    w->setRotationSkewY(20);
    w->setFlippedX(true);
    w->setColor(Color3B(1, 2, 3));
    w->setOpacity(99);
    w->addTouchEventListener([&](Ref*, Widget::TouchEventType) { ++touches; });
    w->addClickEventListener([&](Ref*) { ++clicks; });
    w->addMCSEventListener([&](Ref*, int) { ++mcs; });
    w->setFocusEnabled(false);
    w->setPropagateTouchEvents(false);
    w->setUnifySizeEnabled(true);
    w->setCallbackName("onTap");
    w->setCallbackType("Click");

    Widget* c = w->clone();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isEnabled());
    EXPECT_FALSE(c->isVisible());
    EXPECT_FALSE(c->isBright());
    EXPECT_TRUE(c->isTouchEnabled());
    EXPECT_TRUE(c->isSwallowTouches()) << "the clone's new listener swallows";
    EXPECT_EQ(c->getLocalZOrder(), 3);
    EXPECT_EQ(c->getTag(), 7);
    EXPECT_EQ(c->getName(), "w");
    EXPECT_EQ(c->getActionTag(), 42);
    EXPECT_FALSE(c->isIgnoreContentAdaptWithSize());
    // Compared with the source's own size, not with 30 × 20, so the check holds whatever size the
    // percent setters leave.
    EXPECT_EQ(c->getContentSize(), w->getContentSize());
    EXPECT_EQ(c->getCustomSize(), w->getCustomSize());
    EXPECT_EQ(c->getSizeType(), Widget::SizeType::PERCENT);
    EXPECT_EQ(c->getSizePercent(), Vec2(0.5f, 0.25f));
    EXPECT_EQ(c->getPositionType(), Widget::PositionType::PERCENT);
    EXPECT_EQ(c->getPositionPercent(), Vec2(0.1f, 0.2f));
    EXPECT_EQ(c->getPosition(), Vec2(5, 6));
    EXPECT_EQ(c->getAnchorPoint(), Vec2(0.2f, 0.8f));
    EXPECT_EQ(c->getScaleX(), 2);
    EXPECT_EQ(c->getScaleY(), 3);
    EXPECT_TRUE(c->isFlippedX());
    // The widget's getter gives 2 while the node beneath holds -2: the flip lives in the sign of
    // the scale, and the qualified call reads it raw. A clone that copied -2 and then flipped
    // again would end at +2.
    EXPECT_EQ(c->Node::getScaleX(), -2) << "flipped once, not twice";
    EXPECT_EQ(c->getRotationSkewX(), 10);
    EXPECT_EQ(c->getRotationSkewY(), 20);
    EXPECT_EQ(c->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(c->getOpacity(), 99);
    EXPECT_FALSE(c->isFocusEnabled());
    EXPECT_FALSE(c->isPropagateTouchEvents());
    EXPECT_FALSE(c->isUnifySizeEnabled()) << "not copied";
    EXPECT_EQ(c->getCallbackName(), "");
    EXPECT_EQ(c->getCallbackType(), "");

    // The callbacks come along, all but the MCS one.
    c->setEnabled(true);
    c->setVisible(true);
    // The copied flip, scale, rotation and anchor would shift the area that takes touches, so they
    // are undone to bring the lower-left corner to the origin, under the tap.
    c->ignoreContentAdaptWithSize(false);
    c->setContentSize(Size(480, 320));
    c->setFlippedX(false);
    c->setScale(1);
    c->setRotation(0);
    c->setAnchorPoint(Vec2::ZERO);
    c->setPosition(Vec2::ZERO);
    scene->addChild(c);
    // The percent position came along with the clone: 0.1 and 0.2 of a 480 × 320 scene would put
    // its corner at (48, 64), clear of the tap at (10, 10).
    c->setPositionType(Widget::PositionType::ABSOLUTE);
    c->setPosition(Vec2::ZERO);
    began(10, 10);
    ended(10, 10);
    // Began and ended each count as a touch, and the finished tap as one click. The source never
    // enters the scene, so these calls come through the clone; its listeners hold the same
    // references to the counters.
    EXPECT_EQ(touches, 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(mcs, 0);
}

TEST_F(WidgetCloneTest, CloneTakesWidgetChildrenOnly)
{
    Widget* root = Widget::create();
    Widget* a = Widget::create();
    a->setName("a");
    a->addChild(Widget::create());
    root->addChild(a);
    // A plain node between the two widgets: were it cloned, the count would be 3 and "b" would sit
    // at index 2.
    root->addChild(Node::create());
    Widget* b = Widget::create();
    b->setName("b");
    root->addChild(b);
    root->addProtectedChild(Widget::create());

    Widget* c = root->clone();
    ASSERT_EQ(c->getChildrenCount(), 2);
    EXPECT_EQ(c->getChildren().at(0)->getName(), "a");
    EXPECT_EQ(c->getChildren().at(0)->getChildrenCount(), 1) << "cloned in depth";
    EXPECT_EQ(c->getChildren().at(1)->getName(), "b");
    EXPECT_NE(c->getChildren().at(1), b);
    EXPECT_TRUE(c->getProtectedChildren().empty());
}

TEST_F(WidgetCloneTest, LayoutParametersOnePerTypeTheLastCurrent)
{
    Widget* w = Widget::create();
    EXPECT_EQ(w->getLayoutParameter(), nullptr);
    // Null is accepted while nothing is set, and leaves the widget without a parameter.
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), nullptr);

    auto* linear = LinearLayoutParameter::create();
    linear->setGravity(LinearLayoutParameter::LinearGravity::RIGHT);
    auto* relative = RelativeLayoutParameter::create();
    relative->setAlign(RelativeLayoutParameter::RelativeAlign::CENTER_IN_PARENT);
    w->setLayoutParameter(linear);
    w->setLayoutParameter(relative);
    EXPECT_EQ(w->getLayoutParameter(), relative);

    Widget* c = w->clone();
    auto* clonedRelative = dynamic_cast<RelativeLayoutParameter*>(c->getLayoutParameter());
    ASSERT_NE(clonedRelative, nullptr) << "the clone's current type is the source's";
    // The clone has a parameter of its own, so a later change to one widget's layout does not
    // reach the other.
    EXPECT_NE(clonedRelative, relative);
    EXPECT_EQ(clonedRelative->getAlign(), RelativeLayoutParameter::RelativeAlign::CENTER_IN_PARENT);

    auto* second = LinearLayoutParameter::create();
    w->setLayoutParameter(second);
    EXPECT_EQ(w->getLayoutParameter(), second) << "replaces the first linear one";

    auto* plain = LayoutParameter::create();
    EXPECT_EQ(plain->getLayoutType(), LayoutParameter::Type::NONE);
    w->setLayoutParameter(plain);
    EXPECT_EQ(w->getLayoutParameter(), plain);
}

TEST(LayoutParameterTest, CloneAndCopyProperties)
{
    auto* relative = RelativeLayoutParameter::create();
    relative->setAlign(RelativeLayoutParameter::RelativeAlign::LOCATION_BELOW_CENTER);
    relative->setRelativeName("b");
    relative->setRelativeToWidgetName("a");
    relative->setMargin(Margin(1, 2, 3, 4));
    // Set only so that the check on the copy can tell that a clone starts with the flag cleared.
    relative->setPut(true);
    auto* copy = dynamic_cast<RelativeLayoutParameter*>(relative->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getAlign(), RelativeLayoutParameter::RelativeAlign::LOCATION_BELOW_CENTER);
    EXPECT_EQ(copy->getRelativeName(), "b");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "a");
    EXPECT_EQ(copy->getMargin(), Margin(1, 2, 3, 4));
    EXPECT_FALSE(copy->isPut());

    auto* linear = LinearLayoutParameter::create();
    linear->setGravity(LinearLayoutParameter::LinearGravity::BOTTOM);
    // The source is of another type, so its alignment has no place here: the margin is taken and
    // BOTTOM stays.
    linear->copyProperties(relative);
    EXPECT_EQ(linear->getMargin(), Margin(1, 2, 3, 4));
    EXPECT_EQ(linear->getGravity(), LinearLayoutParameter::LinearGravity::BOTTOM) << "only the margin";

    auto* linearCopy = dynamic_cast<LinearLayoutParameter*>(linear->clone());
    ASSERT_NE(linearCopy, nullptr);
    EXPECT_EQ(linearCopy->getGravity(), LinearLayoutParameter::LinearGravity::BOTTOM);
    EXPECT_EQ(LayoutParameter::create()->clone()->getLayoutType(), LayoutParameter::Type::NONE);
    // With no fixture to do it, the parameters made above are let go here. This stays last, since
    // the pointers to them are no good afterwards.
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace
} // namespace mica
