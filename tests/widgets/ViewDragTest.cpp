#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/PoolManager.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Scheduler.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/ScrollView.h"

namespace mica {
namespace {

using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;
using ui::Widget;

constexpr float kFrame = 1 / 60.0f;

// Scroll, list and page views dragged as a player does: one touch step a frame at 1/60 s, the
// views' updates run by the scheduler and their layout passes run before each frame's draw.
class ViewDragTest : public test::StencilWidgetFixture {
protected:
    /// One of the three views in the scene, with the widget a drag starts on (null: the view).
    struct Setup {
        Widget* view{nullptr};
        Widget* child{nullptr};
        /// How far the content has moved along the drag since the set-up.
        std::function<float()> moved;
    };
    enum class Kind { SCROLL, LIST, PAGE };
    static const char* nameOf(Kind kind) { return kind == Kind::SCROLL ? "scroll" : kind == Kind::LIST ? "list" : "page"; }

    /// A vertical scroll view 200 x 300 over 900 points, a list of ten 90-point rows of the same
    /// size, or three 320 x 200 pages on page 1, at the scene's origin. With `withChild` the drag
    /// starts on a touch-enabled widget that covers the view (the list's first row).
    Setup make(Kind kind, bool withChild)
    {
        Setup s;
        if (kind == Kind::SCROLL) {
            auto* v = ScrollView::create();
            v->setContentSize(Size(200, 300));
            v->setInnerContainerSize(Size(200, 900));
            if (withChild) {
                s.child = placed(0, 600, 200, 300);
                v->addChild(s.child);
            }
            s.view = v;
            s.moved = [v] { return v->getInnerContainer()->getPosition().y + 600; };
        } else if (kind == Kind::LIST) {
            auto* l = ListView::create();
            l->setContentSize(Size(200, 300));
            for (int i = 0; i < 10; ++i)
                l->pushBackCustomItem(placed(0, 0, 200, 90));
            s.child = withChild ? l->getItem(0) : nullptr;
            if (!withChild) {
                for (Widget* row : l->getItems())
                    row->setTouchEnabled(false);
            }
            s.view = l;
            s.moved = [l] { return l->getInnerContainer()->getPosition().y + 600; };
        } else {
            auto* v = PageView::create();
            v->setContentSize(Size(320, 200));
            for (int i = 0; i < 3; ++i)
                v->addPage(Layout::create());
            if (withChild) {
                s.child = placed(0, 0, 320, 200);
                v->getPage(1)->addChild(s.child);
            }
            v->scrollToPage(1);
            s.view = v;
            // Pages are dragged to the left here.
            s.moved = [v] { return -v->getPage(1)->getPosition().x; };
        }
        scene->addChild(s.view);
        frame();
        frame();
        return s;
    }

    /// One frame: the scheduler's step, then the layout passes of the views in the scene.
    void frame()
    {
        director->getScheduler()->update(kFrame);
        for (Node* node : scene->getChildren()) {
            if (auto* l = dynamic_cast<ListView*>(node)) {
                l->doLayout();
                l->getInnerContainer()->doLayout();
            } else if (auto* p = dynamic_cast<PageView*>(node)) {
                p->doLayout();
            }
        }
    }
    void frames(float seconds)
    {
        for (float t = 0; t < seconds; t += kFrame)
            frame();
    }

    /// A drag along the view's axis (up for scroll and list views, left for page views) from
    /// `from`, `steps` moves of `step` points, one a frame, then the release.
    void drag(Kind kind, Vec2 from, int steps, float step)
    {
        const Vec2 axis = kind == Kind::PAGE ? Vec2(-1, 0) : Vec2(0, 1);
        began(from.x, from.y);
        frame();
        Vec2 at = from;
        for (int i = 0; i < steps; ++i) {
            at += axis * step;
            moved(at.x, at.y);
            frame();
        }
        ended(at.x, at.y);
    }
    static Vec2 start(Kind kind) { return kind == Kind::PAGE ? Vec2(200, 100) : Vec2(100, 250); }
};

// A child that lets touches through passes its finger to the view's own listener as well; the
// view follows that finger once, through the child, not twice.
TEST_F(ViewDragTest, AViewFollowsTheFingerOneToOneWhateverTheChildSwallows)
{
    for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE}) {
        for (bool swallow : {true, false}) {
            const std::string name = std::string(nameOf(kind)) + (swallow ? ", swallowing child" : ", child lets through");
            Setup s = make(kind, true);
            s.child->setSwallowTouches(swallow);
            if (auto* v = dynamic_cast<ScrollView*>(s.view))
                v->setInertiaScrollEnabled(false);
            // 60 points up, or 100 to the left for the pages (under their 160-point threshold).
            const int steps = kind == Kind::PAGE ? 10 : 6;
            const Vec2 from = start(kind);
            const Vec2 axis = kind == Kind::PAGE ? Vec2(-1, 0) : Vec2(0, 1);
            began(from.x, from.y);
            frame();
            for (int i = 1; i <= steps; ++i) {
                moved(from.x + axis.x * 10.0f * i, from.y + axis.y * 10.0f * i);
                frame();
            }
            EXPECT_NEAR(s.moved(), 10.0f * steps, 0.5f) << name;
            ended(from.x + axis.x * 10.0f * steps, from.y + axis.y * 10.0f * steps);
            frames(0.5f);
            if (auto* p = dynamic_cast<PageView*>(s.view)) {
                EXPECT_EQ(p->getCurPageIndex(), 1) << name << ": 100 points stay under the threshold";
                EXPECT_EQ(p->getPage(1)->getPosition().x, 0.0f) << name;
            } else {
                EXPECT_NEAR(s.moved(), 10.0f * steps, 0.5f) << name;
            }
            // The next drag on the same child moves the view again.
            const float before = s.moved();
            if (kind != Kind::PAGE) {
                drag(kind, from, 3, 10);
                EXPECT_NEAR(s.moved() - before, 30.0f, 0.5f) << name << ": the next drag";
            }
            s.view->removeFromParent();
        }
    }
}

// A drag that moved the view is not a tap of it: no click, and its touch callback hears
// CANCELED; a tap, or a drag across a view that cannot move that way, still clicks.
TEST_F(ViewDragTest, ADragThatMovedTheViewIsNoClickOfIt)
{
    struct Case {
        Kind kind;
        bool onChild;
        bool swallow;
    };
    const Case cases[] = {{Kind::SCROLL, false, true}, {Kind::LIST, false, true}, {Kind::PAGE, false, true},
                          {Kind::SCROLL, true, false}, {Kind::LIST, true, false}, {Kind::PAGE, true, false}};
    for (const Case& c : cases) {
        const std::string name = std::string(nameOf(c.kind)) + (c.onChild ? ", from a child letting through" : "");
        Setup s = make(c.kind, c.onChild);
        if (auto* l = dynamic_cast<ListView*>(s.view); l != nullptr && c.onChild) {
            for (Widget* row : l->getItems())
                row->setSwallowTouches(c.swallow);
        } else if (s.child != nullptr) {
            s.child->setSwallowTouches(c.swallow);
        }
        std::vector<std::string> log;
        s.view->addClickEventListener([&](Ref*) { log.push_back("click"); });
        s.view->addTouchEventListener([&](Ref*, Widget::TouchEventType e) {
            if (e == Widget::TouchEventType::ENDED)
                log.push_back("ended");
            else if (e == Widget::TouchEventType::CANCELED)
                log.push_back("canceled");
        });
        drag(c.kind, start(c.kind), 6, 10);
        EXPECT_GT(s.moved(), 0.0f) << name;
        EXPECT_EQ(log, std::vector<std::string>{"canceled"}) << name << ": the drag";
        frames(0.5f);
        log.clear();
        began(start(c.kind).x, start(c.kind).y);
        frame();
        ended(start(c.kind).x, start(c.kind).y);
        EXPECT_EQ(log, (std::vector<std::string>{"ended", "click"})) << name << ": the tap";
        s.view->removeFromParent();
    }

    // Across the axis of a vertical view: nothing moves, and the release is a click.
    Setup s = make(Kind::SCROLL, false);
    int clicks = 0;
    s.view->addClickEventListener([&](Ref*) { ++clicks; });
    began(100, 150);
    frame();
    moved(160, 150);
    frame();
    ended(160, 150);
    EXPECT_EQ(s.moved(), 0.0f);
    EXPECT_EQ(clicks, 1);
}

// A page added or taken away during the 0.2 s settle after a turn: the pages are laid out where
// they rest, and the settle ends there with its TURNING instead of carrying them on past.
TEST_F(ViewDragTest, APageAddedOrRemovedWhileTheViewSettlesLeavesTheCurrentPageInPlace)
{
    struct Case {
        const char* name;
        std::function<void(PageView*)> change;
    };
    const Case cases[] = {
        {"removePage of the first", [](PageView* v) { v->removePage(v->getPage(0)); }},
        {"the last page's own removeFromParent", [](PageView* v) { v->getPage(2)->removeFromParent(); }},
        {"insertPage at the front", [](PageView* v) { v->insertPage(Layout::create(), 0); }},
        {"addPage", [](PageView* v) { v->addPage(Layout::create()); }},
        {"the view resized", [](PageView* v) { v->setContentSize(Size(400, 200)); }},
        {"removePage of the current, last page", [](PageView* v) { v->removePage(v->getPage(2)); }},
        {"removePageAtIndex of the page left", [](PageView* v) { v->removePageAtIndex(1); }},
        {"insertPage at the front, then the current page removed",
         [](PageView* v) {
             v->insertPage(Layout::create(), 0);
             v->removePage(v->getPage(3));
         }},
    };
    for (const Case& c : cases) {
        Setup s = make(Kind::PAGE, false);
        auto* v = static_cast<PageView*>(s.view);
        int turns = 0;
        v->addEventListener([&](Ref*, PageView::EventType) { ++turns; });
        // 200 points left: past the threshold, the view settles on page 2.
        drag(Kind::PAGE, start(Kind::PAGE), 10, 20);
        ASSERT_EQ(v->getCurPageIndex(), 2) << c.name;
        frame();
        frame();
        c.change(v);
        frames(0.5f);
        const ssize_t current = v->getCurPageIndex();
        ASSERT_NE(v->getPage(current), nullptr) << c.name;
        EXPECT_EQ(v->getPage(current)->getPosition().x, 0.0f) << c.name << ": the current page at rest";
        for (ssize_t i = 0; i < v->getPages().size(); ++i) {
            EXPECT_EQ(v->getPage(i)->getPosition().x, static_cast<float>(i - current) * v->getContentSize().width)
                << c.name << ", page " << i;
        }
        EXPECT_EQ(turns, 1) << c.name;
        v->removeFromParent();
    }
}

// A page is a child of one view: one still in another view is refused, and neither counts it twice.
TEST_F(ViewDragTest, APageInAnotherViewIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(PageView*, Layout*)> give;
    };
    const Case cases[] = {
        {"addPage", [](PageView* v, Layout* page) { v->addPage(page); }},
        {"insertPage", [](PageView* v, Layout* page) { v->insertPage(page, 0); }},
    };
    for (const Case& c : cases) {
        Setup first = make(Kind::PAGE, false);
        Setup second = make(Kind::PAGE, false);
        auto* a = static_cast<PageView*>(first.view);
        auto* b = static_cast<PageView*>(second.view);
        Layout* page = a->getPage(2);
        c.give(b, page);
        frame();
        EXPECT_EQ(page->getParent(), a) << c.name;
        EXPECT_EQ(a->getPages().size(), 3) << c.name;
        EXPECT_EQ(b->getPages().size(), 3) << c.name;
        EXPECT_EQ(b->getPages().getIndex(page), -1) << c.name;
        EXPECT_EQ(page->getPosition().x, 320.0f) << c.name << ": placed by its own view only";

        // A child of the view itself becomes a page where it is; a page taken out of a view may
        // go to another.
        Layout* own = Layout::create();
        b->addChild(own);
        c.give(b, own);
        EXPECT_EQ(b->getPages().size(), 4) << c.name;
        EXPECT_EQ(own->getParent(), b) << c.name;
        a->removePage(page);
        c.give(b, page);
        EXPECT_EQ(page->getParent(), b) << c.name;
        EXPECT_EQ(b->getPages().size(), 5) << c.name;
        a->removeFromParent();
        b->removeFromParent();
    }
}

// A second finger tapping the view while the first drags it from a child that lets touches
// through: the first finger is still followed once, not twice once the second lifts.
TEST_F(ViewDragTest, ASecondFingerTappingTheViewLeavesTheFirstFollowedOnce)
{
    struct Finger {
        Touch touch;
        int id;
    };
    Finger one{{}, 1};
    Finger two{{}, 2};
    const auto send = [this](Finger& f, EventTouch::EventCode code, Vec2 at) {
        f.touch.setTouchInfo(f.id, at.x, kViewHeight - at.y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&f.touch});
        dispatcher->dispatchEvent(&event);
    };
    for (Kind kind : {Kind::SCROLL, Kind::PAGE}) {
        for (bool liftedByCancel : {false, true}) {
            const std::string name = std::string(nameOf(kind)) + (liftedByCancel ? ", second finger canceled" : "");
            Setup s = make(kind, false);
            // The child covers half of what shows; the second finger lands on the view beside it.
            Widget* child = kind == Kind::PAGE ? placed(0, 0, 160, 200) : placed(0, 750, 200, 150);
            child->setSwallowTouches(false);
            if (auto* p = dynamic_cast<PageView*>(s.view))
                p->getPage(1)->addChild(child);
            else
                s.view->addChild(child);
            if (auto* v = dynamic_cast<ScrollView*>(s.view))
                v->setInertiaScrollEnabled(false);
            const Vec2 axis = kind == Kind::PAGE ? Vec2(-1, 0) : Vec2(0, 1);
            const Vec2 from = kind == Kind::PAGE ? Vec2(100, 100) : Vec2(100, 250);
            const Vec2 beside = kind == Kind::PAGE ? Vec2(250, 100) : Vec2(100, 50);
            Vec2 at = from;
            send(one, EventTouch::EventCode::BEGAN, at);
            frame();
            for (int i = 0; i < 3; ++i) {
                at += axis * 10;
                send(one, EventTouch::EventCode::MOVED, at);
                frame();
            }
            send(two, EventTouch::EventCode::BEGAN, beside);
            frame();
            send(two, liftedByCancel ? EventTouch::EventCode::CANCELLED : EventTouch::EventCode::ENDED, beside);
            frame();
            for (int i = 0; i < 3; ++i) {
                at += axis * 10;
                send(one, EventTouch::EventCode::MOVED, at);
                frame();
            }
            EXPECT_NEAR(s.moved(), 60.0f, 0.5f) << name;
            send(one, EventTouch::EventCode::ENDED, at);
            frames(0.5f);
            s.view->removeFromParent();
        }
    }
}

// A horizontal scroll view inside a vertical one: each follows the finger along its own axis,
// once, whether the inner one swallows its touches or lets them through.
// The same with the second finger tapping another row of a list whose rows let touches through.
TEST_F(ViewDragTest, ASecondFingerTappingAnotherRowLeavesTheFirstFollowedOnce)
{
    Touch one;
    Touch two;
    const auto send = [this](Touch& t, int id, EventTouch::EventCode code, Vec2 at) {
        t.setTouchInfo(id, at.x, kViewHeight - at.y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&t});
        dispatcher->dispatchEvent(&event);
    };
    Setup s = make(Kind::LIST, true);
    auto* l = static_cast<ListView*>(s.view);
    l->setInertiaScrollEnabled(false);
    for (Widget* row : l->getItems())
        row->setSwallowTouches(false);
    Vec2 at(100, 250);
    send(one, 1, EventTouch::EventCode::BEGAN, at);
    frame();
    for (int i = 0; i < 3; ++i) {
        at.y += 10;
        send(one, 1, EventTouch::EventCode::MOVED, at);
        frame();
    }
    send(two, 2, EventTouch::EventCode::BEGAN, Vec2(100, 60));
    frame();
    send(two, 2, EventTouch::EventCode::ENDED, Vec2(100, 60));
    frame();
    for (int i = 0; i < 3; ++i) {
        at.y += 10;
        send(one, 1, EventTouch::EventCode::MOVED, at);
        frame();
    }
    EXPECT_NEAR(s.moved(), 60.0f, 0.5f);
    send(one, 1, EventTouch::EventCode::ENDED, at);
}

TEST_F(ViewDragTest, NestedViewsEachFollowTheirOwnAxisOnce)
{
    for (bool swallow : {true, false}) {
        for (bool vertical : {true, false}) {
            const std::string name = std::string(swallow ? "swallowing" : "letting through") + (vertical ? ", up" : ", left");
            auto* outer = ScrollView::create();
            outer->setContentSize(Size(200, 300));
            outer->setInnerContainerSize(Size(200, 900));
            outer->setInertiaScrollEnabled(false);
            auto* inner = ScrollView::create();
            inner->setDirection(ScrollView::Direction::HORIZONTAL);
            inner->setContentSize(Size(200, 100));
            inner->setInnerContainerSize(Size(600, 100));
            inner->setInertiaScrollEnabled(false);
            inner->setAnchorPoint(Vec2::ZERO);
            inner->setPosition(Vec2(0, 700));
            inner->setSwallowTouches(swallow);
            outer->addChild(inner);
            scene->addChild(outer);
            frame();
            const Vec2 axis = vertical ? Vec2(0, 1) : Vec2(-1, 0);
            // On the inner view, which shows at 100-200.
            Vec2 at(150, 150);
            began(at.x, at.y);
            frame();
            for (int i = 0; i < 6; ++i) {
                at += axis * 10;
                moved(at.x, at.y);
                frame();
            }
            ended(at.x, at.y);
            frame();
            EXPECT_NEAR(outer->getInnerContainer()->getPosition().y + 600, vertical ? 60.0f : 0.0f, 0.5f) << name;
            EXPECT_NEAR(-inner->getInnerContainer()->getPosition().x, vertical ? 0.0f : 60.0f, 0.5f) << name;
            outer->removeFromParent();
        }
    }
}

// Buttons as a list's rows: a tap clicks the row's button; a drag scrolls the list one to one and
// clicks neither the button nor the list. A system cancel mid-drag leaves the next drag followed once.
TEST_F(ViewDragTest, AButtonRowClicksOnATapAndScrollsOnADrag)
{
    for (bool swallow : {true, false}) {
        const std::string name = swallow ? "swallowing buttons" : "buttons letting through";
        auto* l = ListView::create();
        l->setContentSize(Size(200, 300));
        l->setInertiaScrollEnabled(false);
        std::vector<std::string> log;
        for (int i = 0; i < 10; ++i) {
            auto* b = placed<ui::Button>(0, 0, 200, 90);
            b->setSwallowTouches(swallow);
            b->addClickEventListener([&log, i](Ref*) { log.push_back("button " + std::to_string(i)); });
            l->pushBackCustomItem(b);
        }
        l->addClickEventListener([&log](Ref*) { log.push_back("list"); });
        scene->addChild(l);
        frame();
        frame();
        const auto scrolled = [l] { return l->getInnerContainer()->getPosition().y + 600; };

        began(100, 250);
        frame();
        ended(100, 250);
        // A button that lets touches through lets the tap through to the list too.
        const std::vector<std::string> tap =
            swallow ? std::vector<std::string>{"button 0"} : std::vector<std::string>{"button 0", "list"};
        EXPECT_EQ(log, tap) << name << ": a tap";
        log.clear();

        drag(Kind::LIST, Vec2(100, 250), 6, 10);
        EXPECT_NEAR(scrolled(), 60.0f, 0.5f) << name << ": a drag";
        EXPECT_EQ(log, std::vector<std::string>{}) << name << ": a drag";
        frames(0.5f);

        // The system takes the finger mid-drag; the next drag is followed once.
        began(100, 150);
        frame();
        for (int i = 1; i <= 3; ++i) {
            moved(100, 150 + 10.0f * i);
            frame();
        }
        cancelled(100, 180);
        frames(0.5f);
        EXPECT_NEAR(scrolled(), 90.0f, 0.5f) << name << ": a canceled drag";
        drag(Kind::LIST, Vec2(100, 150), 3, 10);
        EXPECT_NEAR(scrolled(), 120.0f, 0.5f) << name << ": the drag after a cancel";
        EXPECT_EQ(log, std::vector<std::string>{}) << name;
        l->removeFromParent();
    }
}

// Handlers that take away, empty or refill the view, or the row, that runs them, at each touch
// step of a tap and of a drag: nothing is touched after it is gone, and the list answers after.
TEST_F(ViewDragTest, HandlersMayTakeAwayWhatRunsThem)
{
    struct Case {
        const char* name;
        std::function<void(ListView*, Widget*)> act;
    };
    const Case acts[] = {
        // Nobody else holds it: it goes with the handler's frame.
        {"the list taken out", [](ListView* l, Widget*) { l->removeFromParent(); }},
        {"the list emptied", [](ListView* l, Widget*) { l->removeAllItems(); }},
        {"the row removed", [](ListView* l, Widget* row) { l->removeItem(l->getIndex(row)); }},
        {"the row's own removeFromParent", [](ListView*, Widget* row) { row->removeFromParent(); }},
        {"the list refilled",
         [](ListView* l, Widget*) {
             l->removeAllItems();
             for (int i = 0; i < 3; ++i)
                 l->pushBackCustomItem(placed(0, 0, 200, 90));
         }},
        {"the list hidden", [](ListView* l, Widget*) { l->setVisible(false); }},
    };
    using Type = Widget::TouchEventType;
    for (const Case& c : acts) {
        for (const Type when : {Type::BEGAN, Type::MOVED, Type::ENDED, Type::CANCELED}) {
            for (bool onRow : {true, false}) {
                for (bool drag : {false, true}) {
                    const std::string name = std::string(c.name) + " at " + std::to_string(static_cast<int>(when)) +
                                             (onRow ? " by the row" : " by the list") + (drag ? ", a drag" : ", a tap");
                    auto* l = ListView::create();
                    l->setContentSize(Size(200, 300));
                    for (int i = 0; i < 10; ++i) {
                        Widget* w = placed(0, 0, 200, 90);
                        w->setSwallowTouches(false);
                        l->pushBackCustomItem(w);
                    }
                    scene->addChild(l);
                    frame();
                    // Held by the scene alone, as between frames.
                    PoolManager::getInstance()->getCurrentPool()->clear();
                    Widget* row = l->getItem(0);
                    bool done = false;
                    const auto handler = [&, l, row](Ref*, Type type) {
                        if (type == when && !done) {
                            done = true;
                            c.act(l, row);
                        }
                    };
                    if (onRow)
                        row->addTouchEventListener(handler);
                    else
                        l->addTouchEventListener(handler);
                    const bool takenOut = std::string(c.name) == "the list taken out";
                    if (!takenOut)
                        l->retain();
                    began(100, 250);
                    frame();
                    for (int i = 1; drag && i <= 6; ++i) {
                        moved(100, 250 + 10.0f * i);
                        frame();
                    }
                    if (when == Type::CANCELED)
                        cancelled(100, drag ? 310 : 250);
                    else
                        ended(100, drag ? 310 : 250);
                    frames(0.3f);
                    PoolManager::getInstance()->getCurrentPool()->clear();
                    if (takenOut && done)
                        continue;
                    if (takenOut)
                        l->retain();
                    const ssize_t count = l->getItems().size();
                    for (ssize_t i = 0; i < count; ++i)
                        EXPECT_EQ(l->getIndex(l->getItem(i)), i) << name;
                    l->removeFromParent();
                    l->release();
                }
            }
        }
    }
}

// A leaderboard of 3,000 rows flicked: while it glides, rows are added and refreshed, and it is
// sent back to the top; it then rests at the top with every row in its place.
TEST_F(ViewDragTest, AFlickedLeaderboardJumpedToTheTopRestsThereInOrder)
{
    auto* l = ListView::create();
    l->setContentSize(Size(200, 300));
    for (int i = 0; i < 3000; ++i)
        l->pushBackCustomItem(placed(0, 0, 200, 30));
    scene->addChild(l);
    frame();
    frame();
    // A quick flick up: 120 points in four frames.
    drag(Kind::LIST, Vec2(100, 50), 4, 30);
    frame();
    const float flung = l->getInnerContainer()->getPosition().y;
    frame();
    EXPECT_GT(l->getInnerContainer()->getPosition().y, flung) << "it glides";
    l->pushBackCustomItem(placed(0, 0, 200, 30));
    l->insertCustomItem(placed(0, 0, 200, 30), 0);
    l->requestRefreshView();
    frame();
    l->jumpToTop();
    frame();
    l->getItem(5)->removeFromParent();
    frames(1.0f);
    const float height = l->getInnerContainerSize().height;
    EXPECT_FLOAT_EQ(height, 3001 * 30.0f);
    EXPECT_FLOAT_EQ(l->getInnerContainer()->getPosition().y, 300 - height) << "at the top";
    for (ssize_t i = 0; i < 3001; i += 250)
        EXPECT_FLOAT_EQ(l->getItem(i)->getTopBoundary(), height - 30.0f * i) << "row " << i;
}

// A settings page in a scroll view: a check box tapped changes; a drag that starts on it scrolls
// the page one to one and leaves the box as it was, whether it swallows touches or not.
TEST_F(ViewDragTest, ACheckBoxDraggedScrollsThePageAndKeepsItsValue)
{
    for (bool swallow : {true, false}) {
        const std::string name = swallow ? "swallowing" : "letting through";
        Setup s = make(Kind::SCROLL, false);
        static_cast<ScrollView*>(s.view)->setInertiaScrollEnabled(false);
        auto* box = placed<ui::CheckBox>(50, 800, 100, 100);
        box->setSelected(false);
        box->setSwallowTouches(swallow);
        s.view->addChild(box);
        frame();
        drag(Kind::SCROLL, Vec2(100, 250), 6, 10);
        EXPECT_NEAR(s.moved(), 60.0f, 0.5f) << name;
        EXPECT_FALSE(box->isSelected()) << name << ": a drag";
        frames(0.3f);
        // The box now shows at 260-300.
        began(100, 280);
        frame();
        ended(100, 280);
        EXPECT_TRUE(box->isSelected()) << name << ": a tap";
        s.view->removeFromParent();
    }
}

} // namespace
} // namespace mica
