/*
 * Drives touches through widgets and checks which ones are hit, what their callbacks report and
 * how their pressed look changes. Most tests send phases with the fixture's touch helpers; the
 * widget under test writes what it hears into the shared events and clicks, which have to be
 * cleared between cases. Two small widget subclasses record hooks that are otherwise out of reach:
 * one the touches passed up to ancestors, the other the press-state changes. The last test goes in
 * through the view instead, covering the path from window coordinates to the widget.
 */
#include <gtest/gtest.h>

#include <new>

#include "WidgetFixture.h"
#include "core/event/EventListenerTouch.h"

namespace mica {
namespace {

using ui::Widget;
using Type = Widget::TouchEventType;

/// Records what reaches its intercept hook; can stand for a clipping container.
class Container : public Widget {
public:
    // A failed init deletes the object and returns null. On success the autorelease pool owns it,
    // so a test has to add it to a parent for it to outlast the pool.
    static Container* create()
    {
        auto* c = new (std::nothrow) Container();
        if (c != nullptr && c->init()) {
            c->autorelease();
            return c;
        }
        delete c;
        return nullptr;
    }
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override
    {
        intercepted.emplace_back(event, sender);
        // The base version still runs after the event is noted, so the override only observes and
        // leaves the normal handling in place.
        Widget::interceptTouchEvent(event, sender, touch);
    }
    bool clipping{false};
    std::vector<std::pair<TouchEventType, Widget*>> intercepted;

protected:
    bool isLayoutContainer() const override { return true; }
    // Read from the public flag each time it is asked, which lets a test switch clipping between
    // two touches without rebuilding the tree.
    bool isClippingContainer() const override { return clipping; }
};

class WidgetTouchTest : public test::WidgetFixture {
protected:
    /// A 100 × 100 widget at (100, 100) in the scene, recording its callbacks.
    Widget* recordedWidget(Node* parent, float x = 100, float y = 100)
    {
        // The position is the lower left corner in the parent's coordinates, so under a parent
        // that is itself moved the widget lies elsewhere in the scene.
        Widget* w = placed(x, y, 100, 100);
        w->addTouchEventListener([this](Ref*, Type type) { events.push_back(type); });
        w->addClickEventListener([this](Ref*) { ++clicks; });
        parent->addChild(w);
        return w;
    }

    std::vector<Type> events;
    int clicks{0};
};

// Where the touch ends decides the outcome, not where it has been: released outside it reports
// CANCELED and no click, while leaving and coming back still gives ENDED and one click. Moves are
// reported in both places.
TEST_F(WidgetTouchTest, TouchSequencesReportTheirPhasesAndClicks)
{
    struct Case {
        const char* name;
        std::vector<Vec2> moves;
        Vec2 end;
        std::vector<Type> expected;
        int clicks;
    };
    const Case cases[] = {
        {"ends inside", {{120, 120}}, {130, 130}, {Type::BEGAN, Type::MOVED, Type::ENDED}, 1},
        {"ends outside", {{300, 300}, {310, 310}}, {310, 310}, {Type::BEGAN, Type::MOVED, Type::MOVED, Type::CANCELED}, 0},
        {"out and back in", {{300, 300}, {150, 150}}, {150, 150}, {Type::BEGAN, Type::MOVED, Type::MOVED, Type::ENDED}, 1},
    };
    // One widget serves all the cases, so a highlight left over from one sequence would show up in
    // the next.
    Widget* w = recordedWidget(scene);
    for (const Case& c : cases) {
        events.clear();
        clicks = 0;
        began(150, 150);
        EXPECT_TRUE(w->isHighlighted()) << c.name;
        for (const Vec2& m : c.moves) {
            moved(m.x, m.y);
            EXPECT_EQ(w->isHighlighted(), w->hitTest(m)) << c.name << ": the highlight follows each move";
        }
        ended(c.end.x, c.end.y);
        EXPECT_EQ(events, c.expected) << c.name;
        EXPECT_EQ(clicks, c.clicks) << c.name;
        EXPECT_FALSE(w->isHighlighted()) << c.name;
        EXPECT_NEAR(w->getTouchEndPosition().x, c.end.x, 0.5f) << c.name;
        EXPECT_NEAR(w->getTouchEndPosition().y, c.end.y, 0.5f) << c.name;
    }
}

TEST_F(WidgetTouchTest, ACancelledTouchReportsCanceled)
{
    recordedWidget(scene);
    began(150, 150);
    // The point lies inside the widget, where a normal end would have clicked; a cancelled touch
    // must not.
    cancelled(150, 150);
    EXPECT_EQ(events, (std::vector<Type>{Type::BEGAN, Type::CANCELED}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(WidgetTouchTest, ATouchThatCannotHitGoesOnToTheListenersBehind)
{
    int behind = 0;
    auto* back = EventListenerTouchOneByOne::create();
    back->onTouchBegan = [&](Touch*, Event*) {
        ++behind;
        // Returning false leaves the touch unclaimed, so this listener counts beginnings only and
        // hears nothing of the later phases.
        return false;
    };
    dispatcher->addEventListenerWithFixedPriority(back, 10);

    struct Case {
        const char* name;
        std::function<void(Widget* outer, Node* plain, Widget* w)> setUp;
        bool hits;
    };
    const Case cases[] = {
        {"plain", [](Widget*, Node*, Widget*) {}, true},
        {"disabled", [](Widget*, Node*, Widget* w) { w->setEnabled(false); }, false},
        {"invisible", [](Widget*, Node*, Widget* w) { w->setVisible(false); }, false},
        {"disabled ancestor widget", [](Widget* outer, Node*, Widget*) { outer->setEnabled(false); }, false},
        {"invisible ancestor node", [](Widget*, Node* plain, Widget*) { plain->setVisible(false); }, false},
    };
    for (const Case& c : cases) {
        // outer widget > plain node > touched widget
        Widget* outer = placed(0, 0, 480, 320);
        // Outer covers the touched point as well. With touch off it makes no claim of its own, so
        // a touch that misses the inner widget can get as far as the listener behind.
        outer->setTouchEnabled(false);
        // A node that is no widget sits between the two, so the search for a disabled or hidden
        // ancestor must not stop at the first parent that is not a widget.
        Node* plain = Node::create();
        outer->addChild(plain);
        scene->addChild(outer);
        Widget* w = recordedWidget(plain);
        c.setUp(outer, plain, w);
        events.clear();
        behind = 0;
        began(150, 150);
        ended(150, 150);
        EXPECT_EQ(!events.empty(), c.hits) << c.name;
        EXPECT_EQ(behind, c.hits ? 0 : 1) << c.name << ": a claimed touch is swallowed";
        outer->removeFromParent();
    }
}

TEST_F(WidgetTouchTest, ClippingContainersMustEachContainThePoint)
{
    // outer clips to x in [0, 200]; inner clips to x in [100, 400]; the widget spans [50, 350].
    Container* outer = placed<Container>(0, 0, 200, 320);
    Container* inner = placed<Container>(100, 0, 300, 320);
    outer->addChild(inner);
    scene->addChild(outer);
    Widget* w = recordedWidget(inner, -50, 0);
    w->setContentSize(Size(300, 100));

    struct Case {
        const char* name;
        bool outerClips, innerClips;
        float x;
        bool hits;
    };
    // With both clipping, only x from 100 to 200 is left: 250 is inside inner but beyond outer,
    // and 70 is inside outer but left of inner. With neither clipping, 320 hits because the widget
    // reaches to 350, even though outer ends at 200.
    const Case cases[] = {
        {"no clipping, far right", false, false, 320, true},
        {"inner clips, inside both", false, true, 150, true},
        {"inner clips, left of it", false, true, 70, false},
        {"outer clips, right of it", true, false, 250, false},
        {"both clip, only in inner", true, true, 250, false},
        {"both clip, only in outer", true, true, 70, false},
        {"both clip, in both", true, true, 150, true},
        {"non-clipping container between", false, false, 70, true},
    };
    for (const Case& c : cases) {
        outer->clipping = c.outerClips;
        inner->clipping = c.innerClips;
        events.clear();
        began(c.x, 50);
        ended(c.x, 50);
        EXPECT_EQ(!events.empty(), c.hits) << c.name;
    }
    EXPECT_TRUE(w->hitTest(Vec2(70, 50))) << "the widget itself spans the point";
}

TEST_F(WidgetTouchTest, EveryWidgetAncestorSeesThePhasesWithTheTouchedSender)
{
    Container* outer = placed<Container>(0, 0, 480, 320);
    outer->setTouchEnabled(false);
    Container* inner = Container::create();
    outer->addChild(inner);
    scene->addChild(outer);
    Widget* w = recordedWidget(inner);

    began(150, 150);
    moved(160, 160);
    ended(160, 160);
    began(150, 150);
    cancelled(150, 150);
    // Five phases reach the widget after its two beginnings and the rest, but only four entries
    // are expected, as the final cancel is not passed up. The sender stays the touched widget at
    // both levels.
    const std::vector<std::pair<Type, Widget*>> expected{
        {Type::BEGAN, w}, {Type::MOVED, w}, {Type::ENDED, w}, {Type::BEGAN, w}};
    EXPECT_EQ(inner->intercepted, expected) << "cancellation is not forwarded";
    EXPECT_EQ(outer->intercepted, expected) << "the chain climbs past a widget that is not touch-enabled";

    inner->intercepted.clear();
    w->setPropagateTouchEvents(false);
    began(150, 150);
    ended(150, 150);
    EXPECT_TRUE(inner->intercepted.empty());
}

TEST_F(WidgetTouchTest, ACallbackMayRemoveAndDropTheWidget)
{
    Widget* w = recordedWidget(scene);
    // Replaces the recording listener, and the removal happens inside the ENDED callback, before
    // the click is reported. The scene's hold on the widget is gone by then, so w must not be used
    // after the touch has ended.
    w->addTouchEventListener([](Ref* sender, Type type) {
        if (type == Type::ENDED)
            static_cast<Widget*>(sender)->removeFromParent();
    });
    int clicked = 0;
    w->addClickEventListener([&](Ref*) { ++clicked; });
    began(150, 150);
    ended(150, 150);
    EXPECT_EQ(clicked, 1) << "the widget lives until the emitter ends";
}

TEST_F(WidgetTouchTest, SwallowingFollowsTheListener)
{
    Widget* w = Widget::create();
    // Without a listener there is nowhere to keep the setting, so it is not remembered: enabling
    // touch afterwards creates a listener that swallows. The setting therefore has to follow
    // setTouchEnabled(true) to take effect.
    w->setSwallowTouches(false);
    EXPECT_FALSE(w->isSwallowTouches()) << "no listener yet";
    w->setTouchEnabled(true);
    EXPECT_TRUE(w->isSwallowTouches()) << "a new listener swallows";
    w->setSwallowTouches(false);
    EXPECT_FALSE(w->isSwallowTouches());
    w->setTouchEnabled(false);
    EXPECT_FALSE(w->isSwallowTouches());
}

/// Records the press-state hooks.
class HookWidget : public Widget {
public:
    static HookWidget* create()
    {
        auto* w = new (std::nothrow) HookWidget();
        w->init();
        w->autorelease();
        // Drops whatever init may have recorded, so a test sees only the changes it causes itself.
        w->hooks.clear();
        return w;
    }
    std::vector<std::string> hooks;

protected:
    void onPressStateChangedToNormal() override { hooks.emplace_back("normal"); }
    void onPressStateChangedToPressed() override { hooks.emplace_back("pressed"); }
    void onPressStateChangedToDisabled() override { hooks.emplace_back("disabled"); }
};

TEST_F(WidgetTouchTest, PressStatesCallTheirHooks)
{
    HookWidget* w = HookWidget::create();
    w->setHighlighted(true);
    // Repeating the same highlight state calls no hook, which is why a single "pressed" is
    // expected.
    w->setHighlighted(true);
    w->setHighlighted(false);
    EXPECT_EQ(w->hooks, (std::vector<std::string>{"pressed", "normal"}));

    w->hooks.clear();
    w->setBright(false);
    EXPECT_EQ(w->hooks, std::vector<std::string>{"disabled"});
    // While the widget is not bright, a highlight shows the disabled look again instead of the
    // pressed one.
    w->setHighlighted(true);
    EXPECT_EQ(w->hooks, (std::vector<std::string>{"disabled", "disabled"}));
    // Takes the highlight back before brightness returns, so the next step starts from an
    // unpressed widget; the clear below discards anything this call records.
    w->setHighlighted(false);

    w->hooks.clear();
    w->setBright(true);
    w->setBright(true);
    EXPECT_EQ(w->hooks, (std::vector<std::string>{"normal", "normal"})) << "bright re-applies the normal look";
}

} // namespace
} // namespace mica

namespace mica {
namespace {

TEST_F(WidgetTouchTest, TouchesFromTheViewReachAWidget)
{
    // The window's mouse comes in through the view as touch 0, as a device's fingers do.
    recordedWidget(scene);
    intptr_t ids[] = {0};
    float xs[] = {150};
    // The view counts y from the top and the scene from the bottom, so this value arrives at y =
    // 150, inside the widget.
    float ys[] = {kViewHeight - 150};
    GLView* view = director->getOpenGLView();
    view->handleTouchesBegin(1, ids, xs, ys);
    // Ends at the point where it began, with no move sent between, so BEGAN is followed directly
    // by ENDED and one click.
    view->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(events, (std::vector<Type>{Type::BEGAN, Type::ENDED}));
    EXPECT_EQ(clicks, 1);
}

} // namespace
} // namespace mica
