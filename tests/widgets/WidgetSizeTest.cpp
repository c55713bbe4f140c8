/*
 * Checks how widget sizes, positions and their percentages stay in step while the parent changes
 * size. A typical test builds a parent, configures a child, adds it so that entering computes its
 * values, then resizes the parent and reads the child again. Percent-typed values must keep the
 * fraction asked for through a parent of zero or negative size, while absolute ones keep their
 * points and have the fraction worked out again. The first fixture uses plain widgets, the second
 * repeats the checks inside containers that may need a layout pass before their children can be
 * measured. Order matters throughout: size flags come before sizes, and layout passes come before
 * expectations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "widgets/Layout.h"
#include "widgets/LayoutComponent.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/RelativeBox.h"
#include "widgets/ScrollView.h"

namespace mica {
namespace {

using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;
using ui::Widget;

class WidgetSizeTest : public test::WidgetFixture {
protected:
    /// A running widget parent of the given size.
    Widget* parentOf(float width, float height)
    {
        Widget* parent = Widget::create();
        // A new widget starts with the ignore flag on, in which case its natural size wins. It is
        // switched off first so that the size given on the next line becomes the content size that
        // children measure against.
        parent->ignoreContentAdaptWithSize(false);
        parent->setContentSize(Size(width, height));
        // The scene is already running, so the parent enters here. A child added to it afterwards
        // enters at once, and that addChild is the step at which the tests expect sizes and
        // positions to be computed.
        scene->addChild(parent);
        return parent;
    }
};

// Entering multiplies the percent by the parent's size: 200 x 0.5 = 100 and 100 x 0.25 = 25. The
// result lands in the custom size in each case, but reaches the content size only when the ignore
// flag is off; with it on, the 7 x 9 content size stays.
TEST_F(WidgetSizeTest, PercentSizesFollowTheParentOnEntering)
{
    struct Case {
        const char* name;
        bool ignoreSize;
        Size parent;
        Vec2 percent;
        Size content;
        Size custom;
    };
    const Case cases[] = {
        {"custom size", false, {200, 100}, {0.5f, 0.25f}, {100, 25}, {100, 25}},
        {"natural size kept", true, {200, 100}, {0.5f, 0.25f}, {7, 9}, {100, 25}},
        {"empty parent", false, {0, 0}, {0.5f, 0.25f}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Widget* parent = parentOf(c.parent.width, c.parent.height);
        Widget* w = Widget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(7, 9)); // the base widget's natural size is its content size
        // Comes after the 7 x 9 was set with the flag off. Setting the case's flag any earlier
        // would leave the natural size of the second case in doubt.
        w->ignoreContentAdaptWithSize(c.ignoreSize);
        w->setSizeType(Widget::SizeType::PERCENT);
        w->setSizePercent(c.percent);
        parent->addChild(w);
        EXPECT_EQ(w->getContentSize(), c.content) << c.name;
        EXPECT_EQ(w->getCustomSize(), c.custom) << c.name;
        parent->removeFromParent();
    }
}

// The reverse direction: points are divided by the parent's size, so 80 / 200 = 0.4 and 30 / 100 =
// 0.3 for the size, 50 / 200 = 0.25 and 20 / 100 = 0.2 for the position. Size percentages are
// worked out per axis, so a width of 0 still leaves 0.3 for the height. Position percentages
// become 0 on both axes as soon as one parent axis is not positive.
TEST_F(WidgetSizeTest, AbsoluteSizesAndPositionsGetTheirPercentages)
{
    struct Case {
        const char* name;
        Size parent;
        Vec2 sizePercent;
        Vec2 positionPercent;
    };
    const Case cases[] = {
        {"200 x 100", {200, 100}, {0.4f, 0.3f}, {0.25f, 0.2f}},
        {"zero width", {0, 100}, {0, 0.3f}, {0, 0}},
        {"negative height", {200, -5}, {0.4f, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Widget* parent = parentOf(c.parent.width, c.parent.height);
        Widget* w = Widget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(80, 30));
        w->setPosition(Vec2(50, 20));
        parent->addChild(w);
        EXPECT_EQ(w->getSizePercent(), c.sizePercent) << c.name;
        EXPECT_EQ(w->getPositionPercent(), c.positionPercent) << c.name;
        // Deriving percentages must only read the position; the absolute point stays where it was
        // put, even under an empty or negative parent.
        EXPECT_EQ(w->getPosition(), Vec2(50, 20)) << c.name;
        parent->removeFromParent();
    }
}

TEST_F(WidgetSizeTest, PercentPositionsPlaceTheWidget)
{
    struct Case {
        const char* name;
        Size parent;
        Vec2 percent;
        Vec2 position;
        // Checked for the running widget only. That one keeps the default position type, so its
        // percentage is derived again from the point it was moved to and drops to 0 under a parent
        // without width.
        Vec2 storedPercent;
    };
    const Case cases[] = {
        {"quarter", {200, 100}, {0.25f, 0.5f}, {50, 50}, {0.25f, 0.5f}},
        {"zero width parent", {0, 100}, {0.25f, 0.5f}, {0, 50}, {0, 0}},
    };
    for (const Case& c : cases) {
        Widget* parent = parentOf(c.parent.width, c.parent.height);
        // A percent-typed widget set up outside the tree has nothing to measure against, so its
        // position stays at zero until addChild. With the first case it then moves to 200 x 0.25 =
        // 50 and 100 x 0.5 = 50.
        Widget* entering = Widget::create();
        entering->setPositionType(Widget::PositionType::PERCENT);
        entering->setPositionPercent(c.percent);
        EXPECT_EQ(entering->getPosition(), Vec2::ZERO) << c.name << ": nothing moves before entering";
        parent->addChild(entering);
        EXPECT_EQ(entering->getPosition(), c.position) << c.name << ": on entering";

        // The other order: the widget is already running when the percentage arrives, so the
        // setter itself has to move it, without another enter or resize.
        Widget* running = Widget::create();
        parent->addChild(running);
        running->setPositionPercent(c.percent);
        EXPECT_EQ(running->getPosition(), c.position) << c.name << ": while running";
        EXPECT_EQ(running->getPositionPercent(), c.storedPercent) << c.name;
        parent->removeFromParent();
    }
}

TEST_F(WidgetSizeTest, AParentsNewSizeRunsDownTheWidgetTree)
{
    Widget* parent = parentOf(200, 100);
    Widget* child = Widget::create();
    child->ignoreContentAdaptWithSize(false);
    child->setSizeType(Widget::SizeType::PERCENT);
    child->setSizePercent(Vec2(0.5f, 0.5f));
    Widget* grandChild = Widget::create();
    grandChild->ignoreContentAdaptWithSize(false);
    grandChild->setSizeType(Widget::SizeType::PERCENT);
    grandChild->setSizePercent(Vec2(0.5f, 1.0f));
    // The grandchild is attached before its own parent has a size. The single addChild below
    // therefore has to size the child first, to 100 x 50, and the grandchild from that, to 50 x
    // 50; the other order would measure the grandchild against a stale size.
    child->addChild(grandChild);
    parent->addChild(child);
    ASSERT_EQ(grandChild->getContentSize(), Size(50, 50));

    // One resize at the top has to travel down two levels without a layout call: 400 x 40 gives
    // the child 200 x 20, and half its width with its full height gives the grandchild 100 x 20.
    parent->setContentSize(Size(400, 40));
    EXPECT_EQ(child->getContentSize(), Size(200, 20));
    EXPECT_EQ(grandChild->getContentSize(), Size(100, 20));
}

TEST_F(WidgetSizeTest, AWidgetWithoutParentMeasuresAgainstNothing)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(40, 30));
    w->setPosition(Vec2(10, 10));
    w->setPositionType(Widget::PositionType::PERCENT);
    w->setPositionPercent(Vec2(0.5f, 0.5f));
    // Called by hand because this widget never enters a scene. With no parent, the percent
    // position resolves to zero and replaces the earlier (10, 10), while the absolute size is kept
    // and its percentage reads as zero.
    w->updateSizeAndPosition();
    EXPECT_EQ(w->getContentSize(), Size(40, 30));
    EXPECT_EQ(w->getSizePercent(), Vec2::ZERO);
    EXPECT_EQ(w->getPosition(), Vec2::ZERO);
}

TEST_F(WidgetSizeTest, IgnoreSizeAndUnifySize)
{
    Widget* w = Widget::create();
    EXPECT_TRUE(w->isIgnoreContentAdaptWithSize()) << "init turns it on";
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(40, 30));
    EXPECT_EQ(w->getCustomSize(), Size(40, 30));
    // From here on, a request to ignore the custom size is refused: the flag stays false and the
    // 40 x 30 set before is still the content size.
    w->setUnifySizeEnabled(true);
    w->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(w->isIgnoreContentAdaptWithSize()) << "unify size keeps the flag";
    EXPECT_EQ(w->getContentSize(), Size(40, 30));
}

TEST_F(WidgetSizeTest, BoundariesAndWorldPosition)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(40, 20));
    w->setPosition(Vec2(100, 50));
    // The boundaries follow from position, size and a centred anchor: 100 - 40 / 2 = 80 on the
    // left and 50 - 20 / 2 = 40 at the bottom, with right and top one full width and height
    // further on. No parent is needed for them, so they are read before the widget is added.
    EXPECT_EQ(w->getLeftBoundary(), 80);
    EXPECT_EQ(w->getBottomBoundary(), 40);
    EXPECT_EQ(w->getRightBoundary(), 120);
    EXPECT_EQ(w->getTopBoundary(), 60);
    scene->addChild(w);
    EXPECT_EQ(w->getWorldPosition(), Vec2(100, 50));
}

// The flip is held as a sign on the scale of the underlying node, while the widget's own getters
// give the scale without it. The qualified Node:: calls bypass the widget's getters to see that
// sign.
TEST_F(WidgetSizeTest, FlippingKeepsTheVisibleScalePositive)
{
    Widget* w = Widget::create();
    w->setScale(2);
    w->setFlippedX(true);
    EXPECT_EQ(w->getScaleX(), 2);
    EXPECT_EQ(w->getScale(), 2);
    EXPECT_EQ(w->Node::getScaleX(), -2);
    EXPECT_EQ(w->Node::getScaleY(), 2);
    // A scale set while flipped has to be negated again on its way to the node. X becomes -3 here,
    // and Y stays positive until its own flip is turned on.
    w->setScale(3, 4);
    EXPECT_EQ(w->Node::getScaleX(), -3);
    w->setFlippedY(true);
    EXPECT_EQ(w->getScaleY(), 4);
    EXPECT_EQ(w->Node::getScaleY(), -4);
    w->setFlippedX(false);
    EXPECT_EQ(w->Node::getScaleX(), 3);
}

// A percent-sized widget asks for a fraction of its parent: a parent that is 0 on an axis for a
// while (a collapsed section, a view not sized yet) must not wipe that fraction out.
TEST_F(WidgetSizeTest, APercentSurvivesAParentOfZeroOnEitherAxis)
{
    struct Case {
        const char* name;
        Size collapsed;
    };
    const Case cases[] = {
        {"no height", {200, 0}},
        {"no width", {0, 100}},
        {"nothing", {0, 0}},
        {"negative height", {200, -10}},
    };
    for (const Case& c : cases) {
        Widget* parent = parentOf(200, 100);
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        child->setSizeType(Widget::SizeType::PERCENT);
        child->setSizePercent(Vec2(1.0f, 0.5f));
        parent->addChild(child);
        ASSERT_EQ(child->getContentSize(), Size(200, 50)) << c.name;

        parent->setContentSize(c.collapsed);
        // Negative sizes are multiplied like others and not clamped: a parent height of -10 gives
        // the child -5, and the fraction of 0.5 must still come through unchanged.
        EXPECT_EQ(child->getContentSize(), Size(c.collapsed.width, c.collapsed.height * 0.5f)) << c.name;
        EXPECT_EQ(child->getSizePercent(), Vec2(1.0f, 0.5f)) << c.name;
        parent->setContentSize(Size(200, 100));
        EXPECT_EQ(child->getContentSize(), Size(200, 50)) << c.name << ", opened again";

        // Set while the parent is collapsed, and resized by hand then.
        parent->setContentSize(c.collapsed);
        child->setSizePercent(Vec2(0.25f, 0.75f));
        // Sizing a percent widget by hand derives its fraction again, but only on axes where the
        // parent is larger than 0. Under 200 x 0 the width fraction becomes 30 / 200 = 0.15 and
        // the height keeps the 0.75 just set, so the reopened parent gives 30 x 75.
        child->setContentSize(Size(30, 30));
        parent->setContentSize(Size(200, 100));
        const Vec2 expected(c.collapsed.width > 0 ? 30 / c.collapsed.width : 0.25f,
                            c.collapsed.height > 0 ? 30 / c.collapsed.height : 0.75f);
        EXPECT_EQ(child->getSizePercent(), expected) << c.name;
        EXPECT_EQ(child->getContentSize(), Size(200 * expected.x, 100 * expected.y)) << c.name;
        parent->removeFromParent();
    }
}

// A layout component using its percent position keeps it through a relative move made while its
// owner's parent is 0 on an axis; one not using it has no percent there.
TEST_F(WidgetSizeTest, ALayoutComponentsPercentSurvivesAParentOfZero)
{
    for (bool usingPercent : {true, false}) {
        Widget* parent = parentOf(400, 0);
        Node* owner = Node::create();
        parent->addChild(owner);
        auto* component = ui::LayoutComponent::create();
        owner->addComponent(component);
        component->setUsingPercentPosition(usingPercent);
        component->setPercentPosition(Vec2(0.5f, 0.5f));
        // With the parent 400 x 0, the move gives 100 / 400 = 0.25 on x, while y has nothing to
        // divide by and keeps 0.5. A component not using percentages reports zero on both axes,
        // including x where the parent does have a width.
        component->setRelativePosition(Vec2(100, 0));
        EXPECT_EQ(component->getPercentPosition(), usingPercent ? Vec2(0.25f, 0.5f) : Vec2::ZERO) << usingPercent;
        parent->removeFromParent();
    }
}

// The counterpart to the percent-typed case: an absolute size has no requested fraction to
// protect, so its percentage is plain output. It reads 0 on the collapsed axis and turns into 50 /
// 100 = 0.5 once the parent has a height, with the 50 x 50 unchanged.
TEST_F(WidgetSizeTest, AnAbsoluteSizeAgainstAParentOfZeroHasNoPercent)
{
    Widget* parent = parentOf(200, 0);
    Widget* child = Widget::create();
    child->ignoreContentAdaptWithSize(false);
    child->setContentSize(Size(50, 50));
    parent->addChild(child);
    EXPECT_EQ(child->getSizePercent(), Vec2(0.25f, 0));
    parent->setContentSize(Size(200, 100));
    EXPECT_EQ(child->getContentSize(), Size(50, 50));
    EXPECT_EQ(child->getSizePercent(), Vec2(0.25f, 0.5f));
}

// The same through each container: a percent child measures against the node it sits in, which
// these containers size themselves (a scroll view's inner container, a list's refresh, a page).
class ContainerPercentTest : public test::StencilWidgetFixture {
protected:
    // Lets one test loop drive different containers through the base type. The calls must run as
    // make, add, then pass, since add casts back to the concrete container and puts the child
    // where that container keeps its content.
    struct Host {
        const char* name;
        std::function<Widget*()> make;
        std::function<void(Widget*, Widget*)> add;
        std::function<void(Widget*)> pass; // one layout pass
    };
    static std::vector<Host> hosts()
    {
        // For hosts whose children must already be right after setContentSize alone, without a
        // layout pass.
        auto none = [](Widget*) {};
        return {
            {"Layout", [] { return static_cast<Widget*>(Layout::create()); },
             [](Widget* host, Widget* child) { host->addChild(child); }, none},
            {"ScrollView", [] { return static_cast<Widget*>(ScrollView::create()); },
             [](Widget* host, Widget* child) { host->addChild(child); }, none},
            {"ScrollView, both directions",
             [] {
                 ScrollView* v = ScrollView::create();
                 v->setDirection(ScrollView::Direction::BOTH);
                 return static_cast<Widget*>(v);
             },
             [](Widget* host, Widget* child) { host->addChild(child); }, none},
            {"ListView", [] { return static_cast<Widget*>(ListView::create()); },
             [](Widget* host, Widget* child) { static_cast<ListView*>(host)->pushBackCustomItem(child); },
             [](Widget* host) {
                 auto* l = static_cast<ListView*>(host);
                 // The list is laid out before its inner container, so that the container works
                 // from what the list has settled.
                 l->doLayout();
                 l->getInnerContainer()->doLayout();
             }},
            {"ListView, horizontal",
             [] {
                 ListView* l = ListView::create();
                 l->setDirection(ListView::Direction::HORIZONTAL);
                 return static_cast<Widget*>(l);
             },
             [](Widget* host, Widget* child) { static_cast<ListView*>(host)->pushBackCustomItem(child); },
             [](Widget* host) {
                 auto* l = static_cast<ListView*>(host);
                 l->doLayout();
                 l->getInnerContainer()->doLayout();
             }},
            {"PageView",
             [] {
                 PageView* v = PageView::create();
                 // The page has to exist from the start because add below puts the child into page
                 // 0, not into the page view itself.
                 v->addPage(Layout::create());
                 return static_cast<Widget*>(v);
             },
             [](Widget* host, Widget* child) { static_cast<PageView*>(host)->getPage(0)->addChild(child); },
             [](Widget* host) { static_cast<PageView*>(host)->doLayout(); }},
        };
    }
    static Widget* percentChild()
    {
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        child->setSizeType(Widget::SizeType::PERCENT);
        // The two fractions differ so that swapped axes would show. expectFollows repeats the same
        // numbers, so both places must change together.
        child->setSizePercent(Vec2(0.5f, 0.25f));
        return child;
    }
    /// The child's size is its fraction of the node it sits in, and the fraction is the one asked.
    static void expectFollows(Widget* child, const std::string& what)
    {
        // Measured against the direct parent and not the host, since in a page view, for instance,
        // the child sits in a page whose size the container decides.
        const Size& parent = child->getParent()->getContentSize();
        EXPECT_EQ(child->getContentSize(), Size(parent.width * 0.5f, parent.height * 0.25f)) << what;
        EXPECT_EQ(child->getSizePercent(), Vec2(0.5f, 0.25f)) << what;
    }
};

TEST_F(ContainerPercentTest, APercentChildFollowsItsContainerThroughZeroOnEachAxis)
{
    const Size collapsed[] = {{200, 0}, {0, 100}, {0, 0}};
    for (const Host& host : hosts()) {
        for (const Size& down : collapsed) {
            const std::string what = std::string(host.name) + " through " + std::to_string(int(down.width)) + " x " +
                                     std::to_string(int(down.height));
            Widget* w = host.make();
            w->setContentSize(Size(200, 100));
            scene->addChild(w);
            Widget* child = percentChild();
            host.add(w, child);
            host.pass(w);
            expectFollows(child, what + ", at first");
            // Held by value, so the resizes below cannot alter it. expectFollows only compares the
            // child with its current parent and would accept an inner container that reopened at a
            // wrong size; comparing with this first size catches that.
            const Size first = child->getContentSize();
            w->setContentSize(down);
            host.pass(w);
            expectFollows(child, what + ", collapsed");
            w->setContentSize(Size(200, 100));
            host.pass(w);
            expectFollows(child, what + ", opened again");
            EXPECT_EQ(child->getContentSize(), first) << what;
            w->removeFromParent();
        }
    }
}

TEST_F(ContainerPercentTest, AContainerFilledBeforeItIsSizedSizesItsChildrenWhenItIs)
{
    for (const Host& host : hosts()) {
        Widget* w = host.make();
        scene->addChild(w);
        Widget* child = percentChild();
        host.add(w, child);
        host.pass(w);
        // Entering an unsized container yields a 0 x 0 child, but this must not overwrite the
        // stored fraction: after the resize the width has to be 200 x 0.5 = 100 in each host.
        EXPECT_EQ(child->getContentSize(), Size(0, 0)) << host.name;
        w->setContentSize(Size(200, 100));
        host.pass(w);
        expectFollows(child, host.name);
        EXPECT_EQ(child->getContentSize().width, 100) << host.name;
        w->removeFromParent();
    }
}

// A position percent is kept like a size percent: where the parent is 0 on an axis the widget sits
// at 0 there and keeps the fraction, to sit at it again once the parent opens, whether the percent
// was set before, while or after the parent collapsed, and through every container it may sit in.
TEST_F(ContainerPercentTest, APercentPositionSurvivesAParentOfZeroOnEitherAxis)
{
    struct Host {
        const char* name;
        std::function<Widget*()> make;
        // Where the percent child goes in the host, and a layout pass.
        std::function<Widget*(Widget*)> inner;
        // The adopt member after this one has a default that does nothing, so a host that asks
        // nothing of its children can leave it out of the table.
        std::function<void(Widget*)> pass;
        // What the host asks of its children.
        std::function<void(Widget*)> adopt = [](Widget*) {};
    };
    auto none = [](Widget*) {};
    auto self = [](Widget* w) { return w; };
    const Host hosts[] = {
        {"Widget", [] { return Widget::create(); }, self, none},
        {"Layout", [] { return static_cast<Widget*>(Layout::create()); }, self,
         [](Widget* w) { static_cast<Layout*>(w)->forceDoLayout(); }},
        // The relative layout places the child; the percent follows where it is put.
        {"RelativeBox", [] { return static_cast<Widget*>(ui::RelativeBox::create()); }, self,
         [](Widget* w) { static_cast<Layout*>(w)->forceDoLayout(); },
         [](Widget* child) {
             // Centring in a 400 x 300 box puts the child at (200, 150), the same point as a
             // percentage of 0.5 on both axes, so this host can share the expectations of the
             // others although the layout does the placing.
             auto* parameter = ui::RelativeLayoutParameter::create();
             parameter->setAlign(ui::RelativeLayoutParameter::RelativeAlign::CENTER_IN_PARENT);
             child->setLayoutParameter(parameter);
         }},
        {"a page of a PageView",
         [] {
             PageView* v = PageView::create();
             v->addPage(Layout::create());
             return static_cast<Widget*>(v);
         },
         [](Widget* w) { return static_cast<Widget*>(static_cast<PageView*>(w)->getPage(0)); },
         [](Widget* w) { static_cast<PageView*>(w)->doLayout(); }},
        // Three percent-sized widgets inside each other, each a full fraction of the one above.
        {"a chain of percent sizes",
         [] { return Widget::create(); },
         [](Widget* w) {
             // Adds three links to the host each time it runs and returns the innermost, so it is
             // called once per host. With full fractions, a resize of the host has to pass through
             // all three before the child's parent has its new size.
             Widget* at = w;
             for (int i = 0; i < 3; ++i) {
                 Widget* link = Widget::create();
                 link->ignoreContentAdaptWithSize(false);
                 link->setSizeType(Widget::SizeType::PERCENT);
                 link->setSizePercent(Vec2(1, 1));
                 link->setAnchorPoint(Vec2::ZERO);
                 at->addChild(link);
                 at = link;
             }
             return at;
         },
         none},
    };
    enum class When { BeforeEntering, WhileOpen, WhileCollapsed };
    // Combined with every host and every moment of setting the percentage. The negative width
    // checks that a parent below 0 is treated like one of 0 as far as keeping the fraction goes.
    const Size collapsed[] = {{400, 0}, {0, 300}, {0, 0}, {-5, 300}};
    for (const Host& host : hosts) {
        for (When when : {When::BeforeEntering, When::WhileOpen, When::WhileCollapsed}) {
            for (const Size& down : collapsed) {
                const std::string what = std::string(host.name) + ", set " +
                                         (when == When::BeforeEntering ? "before entering"
                                          : when == When::WhileOpen    ? "while open"
                                                                       : "while collapsed") +
                                         ", through " + std::to_string(int(down.width)) + " x " +
                                         std::to_string(int(down.height));
                Widget* w = host.make();
                w->ignoreContentAdaptWithSize(false);
                w->setContentSize(Size(400, 300));
                scene->addChild(w);
                Widget* parent = host.inner(w);
                // Run before the child exists, so that the node it will enter already has its open
                // size.
                host.pass(w);
                Widget* child = Widget::create();
                child->setPositionType(Widget::PositionType::PERCENT);
                // The child gets its layout parameter before it is added, so the first pass that
                // sees it can already place it.
                host.adopt(child);
                if (when == When::BeforeEntering)
                    child->setPositionPercent(Vec2(0.5f, 0.5f));
                parent->addChild(child);
                if (when == When::WhileOpen)
                    child->setPositionPercent(Vec2(0.5f, 0.5f));
                w->setContentSize(down);
                host.pass(w);
                // Here the child entered without a fraction and receives 0.5 while there may be
                // nothing to multiply by. Because its type is percent, the fraction must be stored
                // as given and not derived from the resulting position, which would turn it into
                // 0.
                if (when == When::WhileCollapsed)
                    child->setPositionPercent(Vec2(0.5f, 0.5f));
                // The collapsed position is half of whatever the direct parent reports, so the
                // check also holds where a container passes its size on through inner nodes. An
                // axis of 0 puts the child at 0.
                const Size& shut = parent->getContentSize();
                EXPECT_EQ(child->getPosition(), Vec2(shut.width / 2, shut.height / 2)) << what << ", collapsed";
                EXPECT_EQ(child->getPositionPercent(), Vec2(0.5f, 0.5f)) << what << ", collapsed";
                w->setContentSize(Size(400, 300));
                host.pass(w);
                EXPECT_EQ(child->getPosition(), Vec2(200, 150)) << what << ", opened again";
                EXPECT_EQ(child->getPositionPercent(), Vec2(0.5f, 0.5f)) << what;
                w->removeFromParent();
            }
        }
    }
}

} // namespace
} // namespace mica
