/*
 * Tests of Layout and its box subclasses that check state and not pixels: the parameters children
 * get, where a layout pass puts them, the clipping rectangle, the background nodes, cloning and
 * the focus search. Tables list a case's input beside the expected result, and a loop builds a new
 * layout for each case. Children move only when a pass runs, so tests of positions force one or
 * visit the layout first. The focus tests need the same, as moving between columns depends on
 * where the items lie.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/event/EventListenerFocus.h"
#include "core/frame/Configuration.h"
#include "core/base/PoolManager.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "widgets/HBox.h"
#include "widgets/Layout.h"
#include "widgets/RelativeBox.h"
#include "widgets/Scale9Sprite.h"
#include "widgets/VBox.h"

namespace mica {
namespace {

using ui::HBox;
using ui::Layout;
using ui::LayoutParameter;
using ui::LinearLayoutParameter;
using ui::Margin;
using ui::RelativeBox;
using ui::RelativeLayoutParameter;
using ui::VBox;
using ui::Widget;
using Gravity = LinearLayoutParameter::LinearGravity;
using Align = RelativeLayoutParameter::RelativeAlign;
using Direction = Widget::FocusDirection;

// Makes a widget of a fixed size. With the default centre anchor a position names its middle, with
// Vec2::ZERO its lower left corner, and the expected positions depend on which is used.
Widget* sized(float w, float h, Vec2 anchor = Vec2(0.5f, 0.5f))
{
    Widget* widget = Widget::create();
    widget->ignoreContentAdaptWithSize(false);
    widget->setContentSize(Size(w, h));
    widget->setAnchorPoint(anchor);
    return widget;
}

Layout* layoutOf(Layout::Type type, float w, float h)
{
    Layout* layout = Layout::create();
    layout->setLayoutType(type);
    layout->setContentSize(Size(w, h));
    return layout;
}

// The margin's numbers are left, top, right and bottom, as the cases with margins below show: the
// first is added to x, the second taken off the top edge.
LinearLayoutParameter* linear(Gravity gravity, Margin margin = Margin())
{
    LinearLayoutParameter* p = LinearLayoutParameter::create();
    p->setGravity(gravity);
    p->setMargin(margin);
    return p;
}

// `name` is what siblings call this widget, and `to` names the sibling it is placed against.
// Alignments to the parent need no target and pass an empty `to`.
RelativeLayoutParameter* relative(Align align, const std::string& name, const std::string& to, Margin margin = Margin())
{
    RelativeLayoutParameter* p = RelativeLayoutParameter::create();
    p->setAlign(align);
    p->setRelativeName(name);
    p->setRelativeToWidgetName(to);
    p->setMargin(margin);
    return p;
}

class LayoutTest : public test::StencilWidgetFixture {};

// ---- layout parameters and the layout type ----

TEST_F(LayoutTest, ChildrenGetTheParameterTheLayoutTypeNeeds)
{
    struct Case {
        Layout::Type type;
        LayoutParameter::Type expected;
    };
    for (const Case& c : {Case{Layout::Type::VERTICAL, LayoutParameter::Type::LINEAR},
                          Case{Layout::Type::HORIZONTAL, LayoutParameter::Type::LINEAR},
                          Case{Layout::Type::RELATIVE, LayoutParameter::Type::RELATIVE},
                          Case{Layout::Type::ABSOLUTE, LayoutParameter::Type::NONE}}) {
        Layout* layout = layoutOf(c.type, 100, 100);
        Widget* child = sized(10, 10);
        layout->addChild(child);
        LayoutParameter* p = child->getLayoutParameter();
        // An absolute layout gives its child no parameter, so the loop moves on before the checks
        // that read one.
        if (c.expected == LayoutParameter::Type::NONE) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getLayoutType(), c.expected);
        EXPECT_EQ(p->getMargin(), Margin());
        if (auto* lp = dynamic_cast<LinearLayoutParameter*>(p))
            EXPECT_EQ(lp->getGravity(), Gravity::NONE);
        if (auto* rp = dynamic_cast<RelativeLayoutParameter*>(p))
            EXPECT_EQ(rp->getAlign(), Align::NONE);
    }
}

TEST_F(LayoutTest, ChangingTheTypeMakesTheNewKindOfParameterCurrent)
{
    Layout* layout = layoutOf(Layout::Type::VERTICAL, 100, 100);
    Widget* child = sized(10, 10);
    child->setLayoutParameter(linear(Gravity::RIGHT));
    layout->addChild(child);
    // The child came with a linear parameter, so the switch has to reach children already added
    // and not just later ones.
    layout->setLayoutType(Layout::Type::RELATIVE);
    EXPECT_EQ(child->getLayoutParameter()->getLayoutType(), LayoutParameter::Type::RELATIVE);
    // Back to a linear type: the relative one is not linear, so a new linear one replaces it.
    layout->setLayoutType(Layout::Type::HORIZONTAL);
    EXPECT_EQ(child->getLayoutParameter()->getLayoutType(), LayoutParameter::Type::LINEAR);
}

TEST_F(LayoutTest, BoxesFixTheirTypeAndCloneIntoPlainLayouts)
{
    struct Case {
        Layout* box;
        Layout::Type type;
    };
    for (const Case& c : {Case{HBox::create(Size(30, 20)), Layout::Type::HORIZONTAL},
                          Case{VBox::create(), Layout::Type::VERTICAL},
                          Case{RelativeBox::create(Size(5, 5)), Layout::Type::RELATIVE}}) {
        EXPECT_EQ(c.box->getLayoutType(), c.type);
        EXPECT_EQ(c.box->getDescription(), "Layout");
        Widget* copy = c.box->clone();
        // typeid compares the object's real type. A dynamic_cast to Layout would accept a box as
        // well, and so could not show that the copy is a plain Layout.
        EXPECT_EQ(typeid(*copy), typeid(Layout));
        EXPECT_EQ(static_cast<Layout*>(copy)->getLayoutType(), c.type);
        EXPECT_EQ(copy->getContentSize(), c.box->getContentSize());
    }
    EXPECT_EQ(HBox::create(Size(30, 20))->getContentSize(), Size(30, 20));
    Ref* made = ObjectFactory::getInstance()->createObject("Layout");
    EXPECT_NE(dynamic_cast<Layout*>(made), nullptr);
}

// ---- managers ----

struct Placement {
    std::string name;
    Layout::Type type;
    Size container;
    // Shared by all children of the case. `positions` is given for this anchor: the first 40 x 20
    // child of a 300 high column is at y 290 by its centre but 280 by its corner.
    Vec2 anchor;
    // Size and parameter of each child in the order of adding, which is also the order in which
    // linear layouts stack them.
    std::vector<std::pair<Size, LayoutParameter*>> children;
    // Expected positions, index for index. The loop does not check the length, so this must not be
    // shorter than `children`.
    std::vector<Vec2> positions;
};

// In the relative case with two passes, A's right edge 2 + 30 = 32 plus the margin 4 gives x 36,
// and centring on A gives y 3 + 15 - 5 = 13. Centred at the parent's bottom, the left margin of 7
// has no effect: x is (200 - 20) / 2 = 90. With the target missing, the margins alone make the
// position, (6, -7).
TEST_F(LayoutTest, ManagersPlaceChildrenByTheirParameters)
{
    const Size s40x20(40, 20);
    // In the vertical case with margins, the first y is 300 - 4 - 20 = 276 and the second 276 - 6
    // - 2 - 20 = 248: neighbouring margins add up and do not overlap. In the horizontal one, the
    // second x is 5 + 40 + 5 + 5 = 55.
    const std::vector<Placement> cases = {
        {"vertical, default gravity", Layout::Type::VERTICAL, Size(100, 300), Vec2(0.5f, 0.5f),
         {{s40x20, linear(Gravity::NONE)}, {s40x20, linear(Gravity::NONE)}}, {Vec2(20, 290), Vec2(20, 270)}},
        {"vertical, right and centre", Layout::Type::VERTICAL, Size(100, 300), Vec2(0.5f, 0.5f),
         {{s40x20, linear(Gravity::RIGHT)}, {s40x20, linear(Gravity::CENTER_HORIZONTAL)}},
         {Vec2(80, 290), Vec2(50, 270)}},
        {"vertical, margins", Layout::Type::VERTICAL, Size(100, 300), Vec2(0, 0),
         {{s40x20, linear(Gravity::NONE, Margin(3, 4, 0, 6))}, {s40x20, linear(Gravity::NONE, Margin(0, 2, 0, 0))}},
         {Vec2(3, 276), Vec2(0, 248)}},
        {"horizontal, margins", Layout::Type::HORIZONTAL, Size(300, 100), Vec2(0, 0),
         {{s40x20, linear(Gravity::NONE, Margin(5, 0, 5, 0))}, {s40x20, linear(Gravity::NONE, Margin(5, 0, 5, 0))}},
         {Vec2(5, 80), Vec2(55, 80)}},
        {"horizontal, bottom and centre", Layout::Type::HORIZONTAL, Size(300, 100), Vec2(0.5f, 0.5f),
         {{s40x20, linear(Gravity::BOTTOM)}, {s40x20, linear(Gravity::CENTER_VERTICAL)}},
         {Vec2(20, 10), Vec2(60, 50)}},
        {"relative, centre in parent", Layout::Type::RELATIVE, Size(200, 100), Vec2(0, 0),
         {{Size(50, 50), relative(Align::CENTER_IN_PARENT, "", "")}}, {Vec2(75, 25)}},
        // B names A but comes first: it waits for the second pass.
        {"relative, two passes", Layout::Type::RELATIVE, Size(200, 100), Vec2(0, 0),
         {{Size(20, 10), relative(Align::LOCATION_RIGHT_OF_CENTER, "b", "a", Margin(4, 0, 0, 0))},
          {Size(30, 30), relative(Align::PARENT_LEFT_BOTTOM, "a", "", Margin(2, 0, 0, 3))}},
         {Vec2(36, 13), Vec2(2, 3)}},
        {"relative, parent corners with margins", Layout::Type::RELATIVE, Size(200, 100), Vec2(0, 0),
         {{Size(20, 10), relative(Align::PARENT_TOP_RIGHT, "", "", Margin(0, 1, 2, 0))},
          {Size(20, 10), relative(Align::PARENT_BOTTOM_CENTER_HORIZONTAL, "", "", Margin(7, 0, 0, 3))}},
         {Vec2(178, 89), Vec2(90, 3)}},
        {"relative, target missing", Layout::Type::RELATIVE, Size(200, 100), Vec2(0, 0),
         {{Size(20, 10), relative(Align::LOCATION_BELOW_LEFTALIGN, "", "nobody", Margin(6, 7, 0, 0))}},
         {Vec2(6, -7)}},
    };
    for (const Placement& c : cases) {
        Layout* layout = layoutOf(c.type, c.container.width, c.container.height);
        std::vector<Widget*> children;
        for (const auto& [size, parameter] : c.children) {
            Widget* child = sized(size.width, size.height, c.anchor);
            child->setLayoutParameter(parameter);
            layout->addChild(child);
            children.push_back(child);
        }
        // Runs the pass now, since adding children does not place them by itself.
        layout->forceDoLayout();
        for (size_t i = 0; i < children.size(); ++i)
            EXPECT_EQ(children[i]->getPosition(), c.positions[i]) << c.name << ", child " << i;
    }
}

TEST_F(LayoutTest, ManagersLeaveChildrenTheyCannotPlace)
{
    // A cycle of targets and a child of another kind of parameter keep their positions.
    Layout* layout = layoutOf(Layout::Type::RELATIVE, 100, 100);
    Widget* a = sized(10, 10);
    // Each of the two waits for the other, so no number of passes can place either, and the
    // manager has to give up and not loop for ever.
    a->setLayoutParameter(relative(Align::LOCATION_ABOVE_CENTER, "a", "b"));
    Widget* b = sized(10, 10);
    b->setLayoutParameter(relative(Align::LOCATION_BELOW_CENTER, "b", "a"));
    for (Widget* w : {a, b}) {
        // A start away from the origin tells a widget left alone from one that was put at (0, 0).
        w->setPosition(Vec2(33, 44));
        layout->addChild(w);
    }
    layout->forceDoLayout();
    EXPECT_EQ(a->getPosition(), Vec2(33, 44));
    EXPECT_EQ(b->getPosition(), Vec2(33, 44));

    Layout* column = layoutOf(Layout::Type::VERTICAL, 100, 100);
    Node* plain = Node::create();
    plain->setPosition(Vec2(7, 7));
    column->addChild(plain);
    // Though added second, this widget gets the place of a first child: 100 - 10 = 90.
    Widget* w = sized(10, 10, Vec2::ZERO);
    column->addChild(w);
    column->forceDoLayout();
    EXPECT_EQ(plain->getPosition(), Vec2(7, 7));
    EXPECT_EQ(w->getPosition(), Vec2(0, 90)) << "a plain node does not move the running edge";
}

TEST_F(LayoutTest, TheLayoutPassWaitsForTheNextDrawUnlessForced)
{
    Layout* layout = layoutOf(Layout::Type::VERTICAL, 100, 100);
    scene->addChild(layout);
    Widget* w = sized(10, 10, Vec2::ZERO);
    layout->addChild(w);
    EXPECT_EQ(w->getPosition(), Vec2::ZERO);
    // A visit, as in drawing a frame, runs the pending pass: the top child's y is 100 - 10 = 90.
    layout->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    EXPECT_EQ(w->getPosition(), Vec2(0, 90));
    layout->setContentSize(Size(100, 50));
    // Places the child at once for the new height, 50 - 10 = 40, without another visit.
    layout->doLayout();
    EXPECT_EQ(w->getPosition(), Vec2(0, 40));
}

// ---- clipping rectangle ----

TEST_F(LayoutTest, TheScissorRectangleIsCutToTheClippingParent)
{
    struct Case {
        std::string name;
        Vec2 parentWorld;
        Size parentSize;
        Vec2 childWorld;
        Vec2 childAnchor;
        Rect expected;
    };
    // The child is 100 x 100 in all cases, and the result is its overlap with the parent. Off the
    // left, x -20 to 80 is cut to 0 to 80 and y 30 to 130 to 30 to 120, giving 80 x 90. With no
    // overlap the origin stays the child's and the size is 0, not negative. With the centre anchor
    // at (100, 100), the child starts at 50.
    const std::vector<Case> cases = {
        {"inside but too large", Vec2(0, 0), Size(120, 120), Vec2(50, 50), Vec2::ZERO, Rect(50, 50, 70, 70)},
        {"off the left", Vec2(0, 0), Size(120, 120), Vec2(-20, 30), Vec2::ZERO, Rect(0, 30, 80, 90)},
        {"below", Vec2(10, 20), Size(120, 120), Vec2(30, 0), Vec2::ZERO, Rect(30, 20, 100, 80)},
        {"outside", Vec2(0, 0), Size(20, 20), Vec2(50, 50), Vec2::ZERO, Rect(50, 50, 0, 0)},
        // The rectangle covers the layout's content wherever its anchor lies.
        {"centre anchor", Vec2(0, 0), Size(120, 120), Vec2(100, 100), Vec2(0.5f, 0.5f), Rect(50, 50, 70, 70)},
    };
    for (const Case& c : cases) {
        Layout* parent = layoutOf(Layout::Type::ABSOLUTE, c.parentSize.width, c.parentSize.height);
        parent->setClippingType(Layout::ClippingType::SCISSOR);
        parent->setClippingEnabled(true);
        parent->setPosition(c.parentWorld);
        scene->addChild(parent);
        Layout* child = layoutOf(Layout::Type::ABSOLUTE, 100, 100);
        child->setClippingType(Layout::ClippingType::SCISSOR);
        child->setClippingEnabled(true);
        child->setAnchorPoint(c.childAnchor);
        // Node positions are relative to the parent: for the case named "below" this is (30, 0) -
        // (10, 20) = (20, -20).
        child->setPosition(c.childWorld - c.parentWorld);
        parent->addChild(child);
        EXPECT_EQ(child->getClippingRect(), c.expected) << c.name;
        // Takes the child along, so the next case starts without the clipping layouts of this one.
        parent->removeFromParent();
    }
}

TEST_F(LayoutTest, TheScissorRectangleIsCachedUntilTheSizeChanges)
{
    Layout* layout = layoutOf(Layout::Type::ABSOLUTE, 10, 10);
    layout->setClippingEnabled(true);
    scene->addChild(layout);
    EXPECT_EQ(layout->getClippingRect(), Rect(0, 0, 10, 10));
    // The move alone does not refresh the cached rectangle, which still starts at (0, 0). The
    // later change of size does, and the new rectangle then has the moved origin (5, 5) too.
    layout->setPosition(Vec2(5, 5));
    EXPECT_EQ(layout->getClippingRect(), Rect(0, 0, 10, 10));
    layout->setContentSize(Size(20, 10));
    EXPECT_EQ(layout->getClippingRect(), Rect(5, 5, 20, 10));
}

TEST_F(LayoutTest, ClippingTypeSwitchesKeepClippingOn)
{
    Layout* layout = layoutOf(Layout::Type::ABSOLUTE, 10, 20);
    layout->setClippingEnabled(true);
    // No type was chosen, so stencil is the default. The stencil node exists only while clipping
    // is on with this type: the steps below remove it once by changing the type and once by
    // switching clipping off.
    ASSERT_NE(layout->getClippingStencil(), nullptr);
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_EQ(layout->getClippingStencil(), nullptr);
    layout->setClippingType(Layout::ClippingType::STENCIL);
    EXPECT_NE(layout->getClippingStencil(), nullptr);
    layout->setClippingEnabled(false);
    EXPECT_EQ(layout->getClippingStencil(), nullptr);
}

// ---- background ----

TEST_F(LayoutTest, OneColourRendererFollowsTheColourType)
{
    Layout* layout = layoutOf(Layout::Type::ABSOLUTE, 40, 30);
    // No renderer exists yet to take the opacity, so the layout has to remember it and pass it on
    // when the colour type creates one.
    layout->setBackGroundColorOpacity(128);
    EXPECT_EQ(layout->getBackGroundColorRenderer(), nullptr);
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    ASSERT_NE(layout->getBackGroundColorRenderer(), nullptr);
    EXPECT_EQ(layout->getBackGroundColorRenderer()->getOpacity(), 128);
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    EXPECT_EQ(layout->getBackGroundColorRenderer(), nullptr);
    LayerGradient* gradient = layout->getBackGroundGradientRenderer();
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->getLocalZOrder(), -2);
    EXPECT_EQ(gradient->getContentSize(), Size(40, 30));
    int layers = 0;
    // A LayerGradient is a LayerColor as well, so a count of 1 is the gradient alone, while 2
    // would mean that the solid layer was still there.
    for (Node* child : layout->getProtectedChildren())
        layers += dynamic_cast<LayerColor*>(child) != nullptr ? 1 : 0;
    EXPECT_EQ(layers, 1);
    layout->setContentSize(Size(60, 10));
    EXPECT_EQ(gradient->getContentSize(), Size(60, 10));
}

// A background made after the layout's camera mask was set draws for the same cameras.
TEST_F(LayoutTest, ABackgroundMadeLaterTakesTheCameraMask)
{
    const struct {
        const char* name;
        std::function<Node*(Layout*)> make;
    } cases[] = {
        {"solid colour",
         [](Layout* layout) -> Node* {
             layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
             return layout->getBackGroundColorRenderer();
         }},
        {"gradient",
         [](Layout* layout) -> Node* {
             layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
             return layout->getBackGroundGradientRenderer();
         }},
        {"image",
         [](Layout* layout) -> Node* {
             // The file need not exist: the renderer node is expected all the same, and that node
             // is what takes the mask.
             layout->setBackGroundImage("no/such/image.png");
             return layout->getBackGroundImageRenderer();
         }},
    };
    for (const auto& c : cases) {
        Layout* layout = layoutOf(Layout::Type::ABSOLUTE, 40, 30);
        // The mask has to come first. With no background made yet, applying it to the children
        // cannot reach one, so the layout must hand it over later.
        layout->setCameraMask(2, true);
        Node* background = c.make(layout);
        ASSERT_NE(background, nullptr) << c.name;
        EXPECT_EQ(background->getCameraMask(), 2) << c.name;
    }
}

TEST_F(LayoutTest, CloneCopiesBackgroundClippingAndFocus)
{
    Layout* layout = layoutOf(Layout::Type::HORIZONTAL, 40, 30);
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    layout->setBackGroundColor(Color3B(10, 20, 30), Color3B(40, 50, 60));
    layout->setBackGroundColorVector(Vec2(1, 0));
    layout->setBackGroundColorOpacity(99);
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    layout->setClippingEnabled(true);
    layout->setLoopFocus(true);
    auto* copy = dynamic_cast<Layout*>(layout->clone());
    ASSERT_NE(copy, nullptr);
    LayerGradient* gradient = copy->getBackGroundGradientRenderer();
    ASSERT_NE(gradient, nullptr);
    // The copy needs a renderer of its own, since a node has one parent and cannot serve two
    // layouts.
    EXPECT_NE(gradient, layout->getBackGroundGradientRenderer());
    EXPECT_EQ(gradient->getStartColor(), Color3B(10, 20, 30));
    EXPECT_EQ(gradient->getEndColor(), Color3B(40, 50, 60));
    EXPECT_EQ(gradient->getVector(), Vec2(1, 0));
    EXPECT_EQ(gradient->getOpacity(), 99);
    EXPECT_TRUE(copy->isClippingEnabled());
    EXPECT_EQ(copy->getClippingType(), Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(copy->isLoopFocus());
    EXPECT_EQ(copy->getLayoutType(), Layout::Type::HORIZONTAL);
}

// ---- focus search ----

class LayoutFocusTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        auto* listener = EventListenerFocus::create();
        // Keeps each change as a (lost, got) pair, so a test can check how many were reported and
        // in which order.
        listener->onFocusChanged = [this](Widget* lost, Widget* got) { events.emplace_back(lost, got); };
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }

    /// A layout of `count` 100 x 50 widgets placed by its manager, in the scene.
    Layout* row(Layout::Type type, int count, std::vector<Widget*>& out, Node* parent)
    {
        // Sized to fit exactly: a column of 3 is 100 x 150 and a row of 3 is 300 x 50. Types other
        // than VERTICAL take the row's size.
        Layout* layout = layoutOf(type, type == Layout::Type::VERTICAL ? 100.0f : 100.0f * count,
                                  type == Layout::Type::VERTICAL ? 50.0f * count : 50.0f);
        for (int i = 0; i < count; ++i) {
            Widget* w = sized(100, 50, Vec2::ZERO);
            layout->addChild(w);
            // Appended without clearing, so a vector passed to two calls holds the widgets of
            // both.
            out.push_back(w);
        }
        parent->addChild(layout);
        layout->forceDoLayout();
        return layout;
    }
    // `from` is both the widget asked and the one named as current. The result is the widget that
    // has the focus afterwards, which may be `from` itself.
    static Widget* press(Widget* from, Direction d) { return from->findNextFocusedWidget(d, from); }

    std::vector<std::pair<Widget*, Widget*>> events;
};

TEST_F(LayoutFocusTest, VerticalLayoutMovesDownAndStopsOrLoops)
{
    for (bool loop : {false, true}) {
        std::vector<Widget*> w;
        Layout* column = row(Layout::Type::VERTICAL, 3, w, scene);
        column->setLoopFocus(loop);
        w[1]->setFocused(true);
        EXPECT_EQ(press(w[1], Direction::DOWN), w[2]);
        EXPECT_TRUE(w[2]->isFocused());
        // At the last child the flag decides: DOWN wraps to w[0] or leaves the focus on w[2]. UP
        // therefore starts from a different widget in each round, and reaches w[2] by wrapping or
        // w[1] by a plain step.
        EXPECT_EQ(press(w[2], Direction::DOWN), loop ? w[0] : w[2]) << "loop " << loop;
        EXPECT_EQ(w[0]->getCurrentFocusedWidget(), loop ? w[0] : w[2]);
        EXPECT_EQ(press(w[0]->getCurrentFocusedWidget(), Direction::UP), loop ? w[2] : w[1]);
        column->removeFromParent();
    }
}

TEST_F(LayoutFocusTest, AFocusDisabledChildIsSkippedWithOneEvent)
{
    std::vector<Widget*> w;
    row(Layout::Type::VERTICAL, 3, w, scene);
    w[1]->setFocusEnabled(false);
    w[0]->setFocused(true);
    // Drops whatever setFocused reported, so that only the move itself is compared.
    events.clear();
    EXPECT_EQ(press(w[0], Direction::DOWN), w[2]);
    // One pair, straight from w[0] to w[2]: the disabled widget must not show up as a stop on the
    // way.
    EXPECT_EQ(events, (std::vector<std::pair<Widget*, Widget*>>{{w[0], w[2]}}));
}

TEST_F(LayoutFocusTest, AnAbsoluteLayoutKeepsTheFocus)
{
    std::vector<Widget*> w;
    row(Layout::Type::ABSOLUTE, 2, w, scene);
    w[0]->setFocused(true);
    for (Direction d : {Direction::LEFT, Direction::RIGHT, Direction::UP, Direction::DOWN})
        EXPECT_EQ(press(w[0], d), w[0]);
}

TEST_F(LayoutFocusTest, RightLeavesAColumnIntoTheNearestItemOfTheNextColumn)
{
    // A row of two columns: right from the middle item of the first lands on the second
    // column's item at the same height.
    Layout* outer = layoutOf(Layout::Type::HORIZONTAL, 200, 150);
    scene->addChild(outer);
    std::vector<Widget*> left;
    std::vector<Widget*> right;
    row(Layout::Type::VERTICAL, 3, left, outer);
    row(Layout::Type::VERTICAL, 3, right, outer);
    // Puts the second column at x 100, which the search by distance needs. From left[1] at (0,
    // 50), right[1] is 100 away, while the items above and below it are about 112 away.
    outer->forceDoLayout();
    left[1]->setFocused(true);
    events.clear();
    EXPECT_EQ(press(left[1], Direction::RIGHT), right[1]);
    EXPECT_TRUE(right[1]->isFocused());
    EXPECT_EQ(events, (std::vector<std::pair<Widget*, Widget*>>{{left[1], right[1]}}));
    EXPECT_EQ(press(right[1], Direction::LEFT), left[1]);
}

TEST_F(LayoutFocusTest, AccumulatedSizeCountsTheStackingAxisOnce)
{
    std::vector<Widget*> w;
    Layout* column = row(Layout::Type::VERTICAL, 2, w, scene);
    // The two heights add up along the stacking axis, 50 + 50, while across it the width of 100
    // counts once and not as 200.
    EXPECT_EQ(column->getLayoutAccumulatedSize(), Size(100, 100));
    Layout* line = row(Layout::Type::HORIZONTAL, 2, w, scene);
    EXPECT_EQ(line->getLayoutAccumulatedSize(), Size(200, 50));
    // Nested layouts only: no plain widget to divide by.
    Layout* outer = layoutOf(Layout::Type::VERTICAL, 10, 10);
    outer->addChild(layoutOf(Layout::Type::VERTICAL, 10, 10));
    const Size empty = outer->getLayoutAccumulatedSize();
    // Dividing by a count of zero would give NaN, which equals nothing, so the comparison would
    // fail.
    EXPECT_EQ(empty, Size(0, 0));
}

} // namespace
} // namespace mica
