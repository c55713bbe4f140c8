/*
 * Tests Helper's number conversion, UTF-8 substrings, widget searches and layout pass, and the
 * percentage that LayoutComponent derives from a position. The first two run through tables of
 * inputs and results and need no fixture. The others build small node trees on WidgetFixture and
 * query or lay them out. The layout switch belongs to Helper itself, not to a node, so the layout
 * test turns it back on in each round and leaves it on for later tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "WidgetFixture.h"
#include "widgets/Helper.h"
#include "widgets/LayoutComponent.h"

namespace mica {
namespace {

using ui::Helper;
using ui::LayoutComponent;
using ui::Widget;

TEST(HelperNumberTest, FloatsConvertWithoutOverflow)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        unsigned int dimension;
        int whole;
    };
    // Fractions are cut toward zero, so -3.5 gives -3. Values out of range stop at the nearest
    // limit: 1e20 gives UINT_MAX and INT_MAX, and a negative dimension becomes 0. NaN gives 0 in
    // both. A bare cast of such values is undefined behaviour in C++, hence the explicit results.
    const Case cases[] = {
        {12.7f, 12u, 12}, {0.0f, 0u, 0}, {-3.5f, 0u, -3}, {nan, 0u, 0},
        {1e20f, UINT_MAX, INT_MAX}, {-1e20f, 0u, INT_MIN}, {inf, UINT_MAX, INT_MAX}, {-inf, 0u, INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Helper::dimensionFromFloat(c.value), c.dimension) << c.value;
        EXPECT_EQ(Helper::intFromFloat(c.value), c.whole) << c.value;
    }
}

TEST(HelperUtf8Test, SubstringsCountCharacters)
{
    // Characters of 1, 2, 3 and 1 bytes.
    const std::string s = "a\xC3\xA9\xE2\x82\xAC" "b";
    struct Case {
        const char* name;
        std::string text;
        std::string::size_type start, length;
        std::string expected;
    };
    // Start and length count characters: s has 4 in 7 bytes, so (1, 2) returns 5 bytes. In the row
    // with the huge length, 3 + (npos - 1) would wrap around to 1, so an end computed by adding
    // the two would be wrong. Stray or invalid lead bytes give an empty result, while a cut-off
    // last character is returned as it stands. Literals are split before "b" and "abc" because a
    // hex escape would swallow those letters as digits.
    const Case cases[] = {
        {"middle two", s, 1, 2, "\xC3\xA9\xE2\x82\xAC"},
        {"longer than the string", s, 0, 10, s},
        {"start at the end", s, 4, 1, ""},
        {"start past the end", s, 9, 1, ""},
        {"zero length", s, 1, 0, ""},
        {"rest of the string", s, 2, std::string::npos, "\xE2\x82\xAC" "b"},
        {"huge length from a late start", s, 3, std::string::npos - 1, "b"},
        {"four-byte character", "x\xF0\x9F\x98\x80y", 1, 1, "\xF0\x9F\x98\x80"},
        {"leading continuation byte", "\x80" "abc", 1, 2, ""},
        {"byte 0xF8", "ab\xF8", 0, 3, ""},
        {"truncated last character", "a\xE2\x82", 1, 1, "\xE2\x82"},
        {"empty", "", 0, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helper::getSubStringOfUTF8String(c.text, c.start, c.length), c.expected) << c.name;
}

class HelperTest : public test::WidgetFixture {};

TEST_F(HelperTest, SeeksGoDepthFirstThroughWidgetsOnly)
{
    Widget* root = Widget::create();
    Widget* level1 = Widget::create();
    Widget* level2 = Widget::create();
    Widget* deep = Widget::create();
    deep->setName("deep");
    deep->setTag(5);
    deep->setActionTag(77);
    level2->addChild(deep);
    level1->addChild(level2);
    root->addChild(level1);
    // A plain Node is not a Widget, so the search does not go below it, although hidden is a
    // Widget with a matching name.
    Node* plain = Node::create();
    Widget* hidden = Widget::create();
    hidden->setName("hidden");
    plain->addChild(hidden);
    root->addChild(plain);

    EXPECT_EQ(Helper::seekWidgetByName(root, "deep"), deep);
    EXPECT_EQ(Helper::seekWidgetByName(root, "hidden"), nullptr) << "below a plain node";
    EXPECT_EQ(Helper::seekWidgetByTag(root, 5), deep);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 77), deep);
    EXPECT_EQ(Helper::seekWidgetByName(nullptr, "deep"), nullptr);
    // Now root and deep both carry tag 5, which shows that the starting widget is tested before
    // its descendants.
    root->setTag(5);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 5), root) << "the root comes first";

    // The first twin lies two levels down and the second directly under root. A breadth-first
    // search would return the second.
    Widget* first = Widget::create();
    first->setName("twin");
    Widget* second = Widget::create();
    second->setName("twin");
    level1->addChild(first);
    root->addChild(second);
    EXPECT_EQ(Helper::seekWidgetByName(root, "twin"), first) << "pre-order, child order";
}

TEST_F(HelperTest, LayoutComponentsFollowTheirParent)
{
    Node* root = Node::create();
    root->setContentSize(Size(200, 100));
    scene->addChild(root);

    struct Case {
        const char* name;
        LayoutComponent::ReferencePoint reference;
        bool usePercentPosition;
        Vec2 relative;
        Vec2 position;
    };
    // Percentages are taken of the 200 x 100 parent: 0.25 and 0.5 give (50, 50). Otherwise the
    // relative position is an inward distance from the named corner, so (10, 20) from the top
    // right gives (200 - 10, 100 - 20) = (190, 80).
    const Case cases[] = {
        {"percent position", LayoutComponent::ReferencePoint::BOTTOM_LEFT, true, {}, {50, 50}},
        {"top right corner", LayoutComponent::ReferencePoint::TOP_RIGHT, false, {10, 20}, {190, 80}},
        {"top left corner", LayoutComponent::ReferencePoint::TOP_LEFT, false, {10, 20}, {10, 80}},
        {"bottom right corner", LayoutComponent::ReferencePoint::BOTTOM_RIGHT, false, {10, 20}, {190, 20}},
    };
    for (const Case& c : cases) {
        Node* child = Node::create();
        root->addChild(child);
        auto* component = LayoutComponent::create();
        child->addComponent(component);
        // Inactive during setup, so that the check for an unmoved child further down depends on
        // the switch and not on the setters.
        component->setActiveEnable(false);
        component->setReferencePoint(c.reference);
        component->setPercentPosition(Vec2(0.25f, 0.5f));
        component->setUsingPercentPosition(c.usePercentPosition);
        component->setRelativePosition(c.relative);
        component->setPercentContentSize(Vec2(0.5f, 0.1f));
        component->setUsingPercentContentSize(true);
        component->setActiveEnable(true);

        Helper::changeLayoutSystemActiveState(false);
        Helper::doLayout(root);
        EXPECT_EQ(child->getPosition(), Vec2::ZERO) << c.name << ": switched off";
        Helper::changeLayoutSystemActiveState(true);
        Helper::doLayout(root);
        EXPECT_EQ(child->getPosition(), c.position) << c.name;
        EXPECT_EQ(child->getContentSize(), Size(100, 10)) << c.name;
        child->removeFromParent();
    }
}

TEST_F(HelperTest, RelativePositionUpdatesThePercentUnlessTheParentIsEmpty)
{
    Node* parent = Node::create();
    Node* child = Node::create();
    parent->addChild(child);
    auto* component = LayoutComponent::create();
    child->addComponent(component);
    parent->setContentSize(Size(200, 100));
    component->setRelativePosition(Vec2(50, 25));
    EXPECT_EQ(component->getPercentPosition(), Vec2(0.25f, 0.25f));
    // With a width of 0 the x share cannot be computed. Both parts are then expected to be zero,
    // even though 25 / 100 would still work for y.
    parent->setContentSize(Size(0, 100));
    component->setRelativePosition(Vec2(50, 25));
    EXPECT_EQ(component->getPercentPosition(), Vec2::ZERO);
}

} // namespace
} // namespace mica
