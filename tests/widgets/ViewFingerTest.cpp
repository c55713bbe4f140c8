#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/GLView.h"
#include "core/frame/Scheduler.h"
#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/ImageView.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"
#include "widgets/RichText.h"
#include "widgets/Slider.h"
#include "widgets/ScrollView.h"
#include "widgets/Text.h"
#include "widgets/TextField.h"

namespace mica {
namespace {

using ui::Layout;
using ui::ListView;
using ui::PageView;
using ui::ScrollView;
using ui::Widget;
using Code = EventTouch::EventCode;

constexpr float kFingerFrame = 1 / 60.0f;

// Every node that hears touches inside a view, in every kind of view, under fingers the host
// delivers through the GL view one step a frame: the view follows one finger one to one, taps on
// its children click, and a second finger ends nothing of the first.
class ViewFingerTest : public test::StencilWidgetFixture {
protected:
    /// What the finger lands on, built inside a 200 x 90 root: `top` hears the touch first.
    struct User {
        Widget* root{nullptr};
        Widget* top{nullptr};
        std::vector<Widget*> hearing;
        Vec2 hot;
    };
    struct UserKind {
        const char* name;
        std::function<User(int* clicks)> make;
    };
    enum class Kind { SCROLL, LIST, PAGE, LIST_IN_SCROLL };
    static const char* nameOf(Kind k)
    {
        switch (k) {
        case Kind::SCROLL: return "scroll";
        case Kind::LIST: return "list";
        case Kind::PAGE: return "page";
        case Kind::LIST_IN_SCROLL: return "list in scroll";
        }
        return "";
    }

    // A slider whose ball (no image here) is the whole bar.
    struct BallEverywhere : ui::Slider {
        bool hitTest(const Vec2& pt) override { return Widget::hitTest(pt); }
    };

    static std::vector<UserKind> users()
    {
        const auto clicking = [](Widget* w, int* clicks) { w->addClickEventListener([clicks](Ref*) { ++*clicks; }); };
        const auto sized = [](Widget* w) {
            w->ignoreContentAdaptWithSize(false);
            w->setContentSize(Size(200, 90));
            w->setAnchorPoint(Vec2::ZERO);
            w->setTouchEnabled(true);
            return w;
        };
        // One touch-enabled widget of a kind, the whole user.
        const auto single = [=](const char* name, std::function<Widget*()> create) {
            return UserKind{name, [=](int* clicks) {
                                Widget* w = sized(create());
                                clicking(w, clicks);
                                return User{w, w, {w}, Vec2(100, 45)};
                            }};
        };
        return {
            single("plain widget", [] { return Widget::create(); }),
            single("button", []() -> Widget* { return ui::Button::create(); }),
            single("check box", []() -> Widget* { return ui::CheckBox::create(); }),
            single("image view", []() -> Widget* { return ui::ImageView::create(); }),
            single("text field", []() -> Widget* { return ui::TextField::create(); }),
            {"rich-text link",
             [=](int* clicks) {
                 auto* rich = ui::RichText::create();
                 rich->ignoreContentAdaptWithSize(false);
                 rich->setContentSize(Size(200, 90));
                 rich->setAnchorPoint(Vec2::ZERO);
                 auto* link = ui::Text::create("a link to somewhere", "Arial", 20);
                 link->setTouchEnabled(true);
                 clicking(link, clicks);
                 rich->pushBackElement(ui::RichElementCustomNode::create(0, Color3B::WHITE, 255, link));
                 rich->formatText();
                 const Vec2 centre = link->getPosition() +
                                     Vec2(link->getContentSize().width / 2, link->getContentSize().height / 2);
                 const Vec2 hot = rich->convertToNodeSpace(link->getParent()->convertToWorldSpace(centre));
                 return User{rich, link, {link}, hot};
             }},
            {"button letting through on a row panel",
             [=](int* clicks) {
                 Widget* panel = sized(Layout::create());
                 Widget* b = sized(ui::Button::create());
                 b->setSwallowTouches(false);
                 clicking(b, clicks);
                 panel->addChild(b);
                 return User{panel, b, {b, panel}, Vec2(100, 45)};
             }},
            {"icon letting through on a button",
             [=](int* clicks) {
                 Widget* b = sized(ui::Button::create());
                 clicking(b, clicks);
                 Widget* icon = sized(ui::ImageView::create());
                 icon->setContentSize(Size(60, 60));
                 icon->setPosition(Vec2(70, 15));
                 icon->setSwallowTouches(false);
                 b->addChild(icon);
                 return User{b, icon, {icon, b}, Vec2(100, 45)};
             }},
        };
    }

    /// The view of a kind, with users `a` and `b` in it where a finger reaches them, and how far
    /// its content has run along the drag.
    struct Setup {
        Widget* view{nullptr};
        std::function<float()> moved;
        Vec2 axis;
        // The list the users are rows of, or the node they are children of.
        ListView* list{nullptr};
        Widget* holder{nullptr};
    };
    Setup make(Kind kind, Widget* a, Widget* b, int rowCount = 10)
    {
        Setup s;
        s.axis = kind == Kind::PAGE ? Vec2(-1, 0) : Vec2(0, 1);
        const auto rows = [rowCount](ListView* l, Widget* a, Widget* b) {
            l->setContentSize(Size(200, 300));
            l->setInertiaScrollEnabled(false);
            for (int i = 0; i < rowCount; ++i) {
                Widget* row = i == 0 ? a : i == 2 ? b : placed(0, 0, 200, 90);
                l->pushBackCustomItem(row);
            }
        };
        switch (kind) {
        case Kind::SCROLL: {
            auto* v = ScrollView::create();
            v->setContentSize(Size(200, 300));
            v->setInnerContainerSize(Size(200, 900));
            v->setInertiaScrollEnabled(false);
            a->setPosition(Vec2(0, 810));
            b->setPosition(Vec2(0, 630));
            v->addChild(a);
            v->addChild(b);
            s.view = v;
            s.holder = v;
            s.moved = [v] { return v->getInnerContainer()->getPosition().y + 600; };
            break;
        }
        case Kind::LIST: {
            auto* l = ListView::create();
            rows(l, a, b);
            s.view = l;
            s.list = l;
            s.moved = [l] { return l->getInnerContainer()->getPosition().y + 600; };
            break;
        }
        case Kind::PAGE: {
            auto* v = PageView::create();
            v->setContentSize(Size(320, 200));
            for (int i = 0; i < 3; ++i)
                v->addPage(Layout::create());
            // Side by side on the page: a at x 0..200, b at 210..410 (its left half shows).
            a->setPosition(Vec2(0, 100));
            b->setPosition(Vec2(210, 0));
            v->getPage(1)->addChild(a);
            v->getPage(1)->addChild(b);
            v->scrollToPage(1);
            s.view = v;
            s.holder = v->getPage(1);
            s.moved = [v] { return -v->getPage(1)->getPosition().x; };
            break;
        }
        case Kind::LIST_IN_SCROLL: {
            auto* outer = ScrollView::create();
            outer->setContentSize(Size(200, 300));
            outer->setInnerContainerSize(Size(200, 900));
            outer->setInertiaScrollEnabled(false);
            auto* l = ListView::create();
            rows(l, a, b);
            l->setAnchorPoint(Vec2::ZERO);
            l->setPosition(Vec2(0, 600));
            outer->addChild(l);
            s.view = outer;
            s.list = l;
            // Where the rows run on the screen, through both views.
            s.moved = [l] { return l->getInnerContainer()->convertToWorldSpace(Vec2::ZERO).y + 600; };
            break;
        }
        }
        scene->addChild(s.view);
        frame();
        frame();
        return s;
    }

    void layOut(Node* node)
    {
        if (auto* l = dynamic_cast<ListView*>(node)) {
            l->doLayout();
            l->getInnerContainer()->doLayout();
        } else if (auto* p = dynamic_cast<PageView*>(node)) {
            p->doLayout();
        }
        for (Node* child : node->getChildren())
            layOut(child);
    }
    void frame()
    {
        director->getScheduler()->update(kFingerFrame);
        layOut(scene);
    }
    void frames(float seconds)
    {
        for (float t = 0; t < seconds; t += kFingerFrame)
            frame();
    }

    /// A finger as the host gives it: through the GL view, by its platform id.
    void host(Code code, intptr_t id, Vec2 at)
    {
        intptr_t ids[] = {id};
        float xs[] = {at.x};
        float ys[] = {kViewHeight - at.y};
        GLView* view = director->getOpenGLView();
        switch (code) {
        case Code::BEGAN: view->handleTouchesBegin(1, ids, xs, ys); break;
        case Code::MOVED: view->handleTouchesMove(1, ids, xs, ys); break;
        case Code::ENDED: view->handleTouchesEnd(1, ids, xs, ys); break;
        case Code::CANCELLED: view->handleTouchesCancel(1, ids, xs, ys); break;
        }
    }
    /// `steps` moves of 10 points along `axis`, one a frame; answers where the finger is.
    Vec2 slide(intptr_t id, Vec2 at, Vec2 axis, int steps)
    {
        for (int i = 0; i < steps; ++i) {
            at += axis * 10;
            host(Code::MOVED, id, at);
            frame();
        }
        return at;
    }
    /// Where a finger lands beside both users.
    static Vec2 besideUsers(Kind kind) { return kind == Kind::PAGE ? Vec2(100, 50) : Vec2(100, 150); }
    /// The next drag, on another finger beside the users: the view follows it one to one. Then
    /// `settle` seconds of frames.
    void expectNextDragFollowed(const Setup& s, Kind kind, const std::string& name, float settle)
    {
        const float before = s.moved();
        host(Code::BEGAN, 3, besideUsers(kind));
        frame();
        const Vec2 next = slide(3, besideUsers(kind), s.axis, 3);
        EXPECT_NEAR(s.moved() - before, 30.0f, 0.5f) << name << ": the next drag";
        host(Code::ENDED, 3, next);
        frames(settle);
    }
    Vec2 dragAndLift(intptr_t id, Vec2 from, Vec2 axis, int steps)
    {
        host(Code::BEGAN, id, from);
        frame();
        const Vec2 at = slide(id, from, axis, steps);
        host(Code::ENDED, id, at);
        frame();
        return at;
    }

    /// Every user in every kind of view: `a` under the first finger clicking into `clicks`, `b`
    /// beside it clicking into `others`. The view goes after each.
    struct Case {
        std::string name;
        User a;
        User b;
        Setup s;
        int clicks{0};
        int others{0};
    };
    void eachUserInEachView(const std::function<void(Case&)>& test)
    {
        for (const UserKind& u : users()) {
            for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
                Case c;
                c.name = std::string(u.name) + " in a " + nameOf(kind);
                c.a = u.make(&c.clicks);
                c.b = u.make(&c.others);
                c.s = make(kind, c.a.root, c.b.root);
                test(c);
                c.s.view->removeFromParent();
            }
        }
    }
};

TEST_F(ViewFingerTest, EveryUserInEveryViewClicksOnATapAndIsDraggedOneToOne)
{
    eachUserInEachView([this](Case& c) {
        const Vec2 on = c.a.root->convertToWorldSpace(c.a.hot);
        host(Code::BEGAN, 7, on);
        frame();
        host(Code::ENDED, 7, on);
        frame();
        EXPECT_EQ(c.clicks, 1) << c.name << ": a tap";
        EXPECT_EQ(c.s.moved(), 0.0f) << c.name << ": a tap";

        host(Code::BEGAN, 7, on);
        frame();
        const Vec2 at = slide(7, on, c.s.axis, 6);
        EXPECT_NEAR(c.s.moved(), 60.0f, 0.5f) << c.name << ": a drag";
        host(Code::ENDED, 7, at);
        frames(0.5f);
        EXPECT_EQ(c.clicks, 1) << c.name << ": a drag is no tap";
    });
}

TEST_F(ViewFingerTest, ASecondFingerTappingAnotherUserEndsNothingOfTheFirst)
{
    eachUserInEachView([this](Case& c) {
        const bool page = dynamic_cast<PageView*>(c.s.view) != nullptr;
        if (auto* v = dynamic_cast<ScrollView*>(c.s.view))
            v->setInertiaScrollEnabled(true);
        const Vec2 on = c.a.root->convertToWorldSpace(c.a.hot);
        host(Code::BEGAN, 1, on);
        frame();
        Vec2 at = slide(1, on, c.s.axis, 3);
        const Vec2 other = c.b.root->convertToWorldSpace(c.b.hot);
        host(Code::BEGAN, 2, other);
        frame();
        host(Code::ENDED, 2, other);
        frame();
        EXPECT_EQ(c.others, 1) << c.name << ": the second finger's tap";
        at = slide(1, at, c.s.axis, 3);
        EXPECT_NEAR(c.s.moved(), 60.0f, 0.5f) << c.name;
        // Held still: a page does not settle under it, a list does not run on.
        frames(0.5f);
        EXPECT_NEAR(c.s.moved(), 60.0f, 0.5f) << c.name << ": held still";
        host(Code::ENDED, 1, at);
        frames(1.0f);
        if (page)
            EXPECT_EQ(c.s.moved(), 0.0f) << c.name << ": settled back once lifted";
        else
            EXPECT_GE(c.s.moved(), 59.5f) << c.name << ": no glide back";
        EXPECT_EQ(c.clicks, 0) << c.name;
    });
}

// The user under the finger removes or hides itself or turns its touch off, at touch-down, at a
// move or at the lift: the view follows the finger one to one to its lift, swallowing or letting
// through, and the next drag is followed one to one in every case.
TEST_F(ViewFingerTest, AUserThatLeavesMidTouchLeavesTheViewFollowingTheFinger)
{
    using Type = Widget::TouchEventType;
    enum class Leave { REMOVE, HIDE, TOUCH_OFF };
    struct Act {
        const char* name;
        Type when;
        Leave leave;
    };
    const Act acts[] = {{"removed at touch-down", Type::BEGAN, Leave::REMOVE},
                        {"hidden at touch-down", Type::BEGAN, Leave::HIDE},
                        {"touch off at touch-down", Type::BEGAN, Leave::TOUCH_OFF},
                        {"removed at a move", Type::MOVED, Leave::REMOVE},
                        {"hidden at a move", Type::MOVED, Leave::HIDE},
                        {"touch off at a move", Type::MOVED, Leave::TOUCH_OFF},
                        {"removed at the lift", Type::ENDED, Leave::REMOVE}};
    for (const UserKind& u : users()) {
        for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
            for (const Act& act : acts) {
                for (bool letsThrough : {true, false}) {
                    const std::string name = std::string(u.name) + " in a " + nameOf(kind) + ", " + act.name +
                                             (letsThrough ? ", letting through" : ", swallowing");
                    int clicks = 0;
                    int others = 0;
                    User a = u.make(&clicks);
                    User b = u.make(&others);
                    for (Widget* w : a.hearing)
                        w->setSwallowTouches(!letsThrough ? w->isSwallowTouches() : false);
                    Setup s = make(kind, a.root, b.root);
                    bool done = false;
                    Widget* root = a.root;
                    Widget* top = a.top;
                    a.top->addTouchEventListener([&done, &act, root, top](Ref*, Type type) {
                        // A drag's lift is a cancel of the widget: the view took its highlight.
                        const bool lift = act.when == Type::ENDED && type == Type::CANCELED;
                        if ((type != act.when && !lift) || done)
                            return;
                        done = true;
                        switch (act.leave) {
                        case Leave::REMOVE: root->removeFromParent(); break;
                        case Leave::HIDE: root->setVisible(false); break;
                        case Leave::TOUCH_OFF: top->setTouchEnabled(false); break;
                        }
                    });
                    const Vec2 on = a.root->convertToWorldSpace(a.hot);
                    host(Code::BEGAN, 1, on);
                    frame();
                    const Vec2 at = slide(1, on, s.axis, 6);
                    // A list closes the gap of a row taken out: the rows below run up by its height.
                    const bool closed = act.leave == Leave::REMOVE && act.when != Type::ENDED &&
                                        (kind == Kind::LIST || kind == Kind::LIST_IN_SCROLL);
                    EXPECT_NEAR(s.moved(), closed ? 150.0f : 60.0f, 0.5f) << name;
                    host(Code::ENDED, 1, at);
                    frames(0.5f);
                    EXPECT_TRUE(done) << name;
                    EXPECT_EQ(clicks, 0) << name << ": a drag is no tap";
                    expectNextDragFollowed(s, kind, name, 0.5f);
                    s.view->removeFromParent();
                }
            }
        }
    }
}

// The game changes the rows while the finger drags one of them (data arriving, a capped chat
// dropping its first line, a reorder): the view follows every step of the finger one to one to
// its lift, the drag clicks nothing, and the next drag is followed one to one.
TEST_F(ViewFingerTest, RowsTheGameChangesMidDragLeaveTheViewFollowingTheFinger)
{
    struct Change {
        const char* name;
        std::function<void(Setup&, Widget* under)> apply;
    };
    const Change changes[] = {
        {"all removed and refilled",
         [](Setup& s, Widget*) {
             if (s.list != nullptr) {
                 const ssize_t count = static_cast<ssize_t>(s.list->getItems().size());
                 s.list->removeAllItems();
                 for (ssize_t i = 0; i < count; ++i)
                     s.list->pushBackCustomItem(placed(0, 0, 200, 90));
             } else {
                 s.holder->removeAllChildren();
                 s.holder->addChild(placed(0, 810, 200, 90));
                 s.holder->addChild(placed(0, 630, 200, 90));
             }
         }},
        {"the first row removed",
         [](Setup& s, Widget*) {
             if (s.list != nullptr)
                 s.list->removeItem(0);
             else
                 s.holder->getChildren().front()->removeFromParent();
         }},
        {"a row inserted at the top",
         [](Setup& s, Widget*) {
             if (s.list != nullptr)
                 s.list->insertCustomItem(placed(0, 0, 200, 90), 0);
             else
                 s.holder->addChild(placed(0, 0, 200, 90));
         }},
        {"the row under the finger hidden", [](Setup&, Widget* under) { under->setVisible(false); }},
        {"the row under the finger moved",
         [](Setup& s, Widget* under) {
             if (s.list != nullptr) {
                 under->retain();
                 under->removeFromParent();
                 s.list->insertCustomItem(under, 5);
                 under->release();
             } else {
                 under->setPosition(under->getPosition() + Vec2(0, -90));
             }
         }},
    };
    enum class When { TOUCH_DOWN, MID_DRAG, RELEASE };
    const std::vector<UserKind> kinds = users();
    for (size_t ui = 0; ui < kinds.size(); ++ui) {
        const UserKind& u = kinds[ui];
        // Every user mid-drag; the button at every moment, and with 10x rows.
        const std::vector<When> whens =
            ui == 1 ? std::vector<When>{When::TOUCH_DOWN, When::MID_DRAG, When::RELEASE} : std::vector<When>{When::MID_DRAG};
        for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
            const bool listed = kind == Kind::LIST || kind == Kind::LIST_IN_SCROLL;
            for (int rowCount : {10, 100}) {
                if (rowCount == 100 && (ui != 1 || !listed))
                    continue;
                for (const Change& change : changes) {
                    for (When when : whens) {
                        const std::string name = std::string(u.name) + " in a " + nameOf(kind) + " of " +
                                                 std::to_string(rowCount) + ", " + change.name +
                                                 (when == When::TOUCH_DOWN ? " at touch-down"
                                                  : when == When::MID_DRAG ? " mid-drag"
                                                                            : " before the lift");
                        int clicks = 0;
                        int others = 0;
                        User a = u.make(&others);
                        User b = u.make(&clicks);
                        Setup s = make(kind, a.root, b.root, rowCount);
                        // The finger on the second user: the first row is another.
                        Vec2 at = b.root->convertToWorldSpace(b.hot);
                        host(Code::BEGAN, 1, at);
                        frame();
                        float followed = 0;
                        for (int step = 0; step < 6; ++step) {
                            if ((when == When::TOUCH_DOWN && step == 0) || (when == When::MID_DRAG && step == 3)) {
                                change.apply(s, b.root);
                                frame();
                            }
                            at += s.axis * 10;
                            const float before = s.moved();
                            host(Code::MOVED, 1, at);
                            followed += s.moved() - before;
                            frame();
                        }
                        EXPECT_NEAR(followed, 60.0f, 0.5f) << name;
                        if (when == When::RELEASE) {
                            change.apply(s, b.root);
                            frame();
                        }
                        host(Code::ENDED, 1, at);
                        frames(0.25f);
                        EXPECT_EQ(clicks, 0) << name << ": a drag is no tap";
                        expectNextDragFollowed(s, kind, name, 0.25f);
                        s.view->removeFromParent();
                    }
                }
            }
        }
    }
}

// A child that holds the finger and passes up only its touch-down (a slider letting touches
// through, an icon picked up that stops passing its touch on) keeps the view still under a drag
// along the view's axis; a button letting through passes up every move, and the view follows.
TEST_F(ViewFingerTest, AChildHoldingTheFingerMovesTheViewOnlyByWhatItPassesUp)
{
    enum class Holder { SLIDER, PICKED_UP_ICON, BUTTON };
    struct Case {
        const char* name;
        Holder holder;
        float moved;
    };
    const Case cases[] = {
        {"a slider letting through", Holder::SLIDER, 0},
        {"an icon picked up at touch-down", Holder::PICKED_UP_ICON, 0},
        {"a button letting through", Holder::BUTTON, 60},
    };
    for (const Case& c : cases) {
        for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
            const std::string name = std::string(c.name) + " in a " + nameOf(kind);
            Widget* child = nullptr;
            switch (c.holder) {
            case Holder::SLIDER: {
                auto* slider = new BallEverywhere;
                slider->init();
                slider->autorelease();
                child = slider;
                break;
            }
            case Holder::PICKED_UP_ICON:
                child = ui::ImageView::create();
                child->addTouchEventListener([child](Ref*, Widget::TouchEventType type) {
                    if (type == Widget::TouchEventType::BEGAN)
                        child->setPropagateTouchEvents(false);
                });
                break;
            case Holder::BUTTON: child = ui::Button::create(); break;
            }
            child->ignoreContentAdaptWithSize(false);
            child->setContentSize(Size(200, 90));
            child->setAnchorPoint(Vec2::ZERO);
            child->setTouchEnabled(true);
            child->setSwallowTouches(false);
            Setup s = make(kind, child, placed(0, 0, 200, 90));
            // The bar is measured when it is first drawn.
            child->visit(director->getRenderer(), Mat4::IDENTITY, 0);
            const Vec2 on = child->convertToWorldSpace(Vec2(100, 45));
            host(Code::BEGAN, 1, on);
            frame();
            const Vec2 at = slide(1, on, s.axis, 6);
            EXPECT_NEAR(s.moved(), c.moved, 0.5f) << name;
            host(Code::ENDED, 1, at);
            frames(0.5f);
            if (c.holder == Holder::SLIDER && s.axis.x != 0)
                EXPECT_LT(static_cast<ui::Slider*>(child)->getPercent(), 50) << name << ": the slider followed";
            expectNextDragFollowed(s, kind, name, 0.5f);
            s.view->removeFromParent();
        }
    }
}

// The game takes the view out while a finger drags it (a shop closed by a timer, a panel swapped)
// and puts it back once the finger has lifted unheard: the view follows the next finger one to
// one, a thumb held on the game's stick meanwhile, whether it followed the first itself, took it
// over from a row that left, or was a list inside a view that went on following the finger
// without it.
TEST_F(ViewFingerTest, AViewTakenOutMidDragAndPutBackFollowsTheNextFinger)
{
    enum class Road { OWN, ADOPTED };
    for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
        for (Road road : {Road::OWN, Road::ADOPTED}) {
            for (bool inner : {false, true}) {
                if (inner && kind != Kind::LIST_IN_SCROLL)
                    continue;
                const std::string name = std::string(nameOf(kind)) +
                                         (road == Road::OWN ? ", dragged itself" : ", dragged by a row that left") +
                                         (inner ? ", the inner list taken out" : "");
                int clicks = 0;
                int others = 0;
                User a = users()[1].make(&clicks);
                User b = users()[1].make(&others);
                Setup s = make(kind, a.root, b.root);
                Widget* out = inner ? static_cast<Widget*>(s.list) : s.view;
                Node* home = out->getParent();
                Vec2 at = road == Road::OWN ? besideUsers(kind) : a.root->convertToWorldSpace(a.hot);
                host(Code::BEGAN, 1, at);
                // Only compared once it is gone.
                const Touch* first = director->getOpenGLView()->getAllTouches().front();
                frame();
                at = slide(1, at, s.axis, 2);
                if (road == Road::ADOPTED) {
                    a.root->removeFromParent();
                    frame();
                }
                at = slide(1, at, s.axis, 1);
                out->retain();
                out->removeFromParent();
                frame();
                // The view the list was in follows the finger on.
                const auto outerAt = [&s] { return static_cast<ScrollView*>(s.view)->getInnerContainer()->getPosition().y; };
                const float taken = inner ? outerAt() : 0;
                at = slide(1, at, s.axis, 2);
                if (inner)
                    EXPECT_NEAR(outerAt() - taken, 20.0f, 0.5f) << name << ": the outer view";
                host(Code::ENDED, 1, at);
                frames(0.25f);
                home->addChild(out);
                out->release();
                frames(0.25f);
                // A claim of a touch that is gone would take a new touch made at its address.
                for (Widget* view : {s.view, static_cast<Widget*>(s.list)}) {
                    if (view != nullptr)
                        EXPECT_FALSE(view->holdsTouch(first)) << name << ": a claim of the lifted touch";
                }
                // A thumb held on the game's stick outside the view: the next finger is another.
                const Vec2 stick(420, 300);
                host(Code::BEGAN, 9, stick);
                frame();
                expectNextDragFollowed(s, kind, name, 0);
                host(Code::ENDED, 9, stick);
                frames(0.25f);
                EXPECT_EQ(clicks + others, 0) << name;
                s.view->removeFromParent();
            }
        }
    }
}

// A finger the view took over from a row that left: a second finger on another row moves nothing
// of the view while the first goes on, and a cancel of the first (the host taking the touches)
// ends it as a lift does, so that the next finger is followed one to one.
TEST_F(ViewFingerTest, AFingerTakenOverFromARowIsJoinedByAnotherOrCancelled)
{
    for (Kind kind : {Kind::SCROLL, Kind::LIST, Kind::PAGE, Kind::LIST_IN_SCROLL}) {
        for (bool cancelled : {false, true}) {
            const std::string name = std::string(nameOf(kind)) + (cancelled ? ", cancelled" : ", joined by another");
            int clicks = 0;
            int others = 0;
            User a = users()[1].make(&clicks);
            User b = users()[1].make(&others);
            Setup s = make(kind, a.root, b.root);
            Vec2 at = a.root->convertToWorldSpace(a.hot);
            const Vec2 other = b.root->convertToWorldSpace(b.hot);
            host(Code::BEGAN, 1, at);
            frame();
            at = slide(1, at, s.axis, 2);
            a.root->removeFromParent();
            frame();
            if (cancelled) {
                host(Code::CANCELLED, 1, at);
            } else {
                const float held = s.moved();
                host(Code::BEGAN, 2, other);
                frame();
                const Vec2 second = slide(2, other, s.axis * -1, 2);
                EXPECT_NEAR(s.moved(), held, 0.5f) << name << ": the second finger";
                host(Code::ENDED, 2, second);
                frame();
                const float before = s.moved();
                at = slide(1, at, s.axis, 2);
                EXPECT_NEAR(s.moved() - before, 20.0f, 0.5f) << name << ": the first finger goes on";
                host(Code::ENDED, 1, at);
            }
            frames(0.5f);
            expectNextDragFollowed(s, kind, name, 0.25f);
            EXPECT_EQ(clicks + others, 0) << name;
            s.view->removeFromParent();
        }
    }
}

// A chat of 2,000 lines, each a rich text with a link in a touch-enabled row: ten links tapped
// between drags each click once, and the drags that start on links scroll the chat one to one.
TEST_F(ViewFingerTest, LinksInAChatOfTwoThousandLinesClick)
{
    auto* chat = ListView::create();
    chat->setContentSize(Size(200, 300));
    chat->setInertiaScrollEnabled(false);
    std::vector<int> clicks(2000, 0);
    std::vector<ui::Text*> links;
    for (int i = 0; i < 2000; ++i) {
        Widget* row = placed<Layout>(0, 0, 200, 30);
        auto* rich = ui::RichText::create();
        rich->ignoreContentAdaptWithSize(false);
        rich->setContentSize(Size(200, 30));
        rich->setAnchorPoint(Vec2::ZERO);
        rich->pushBackElement(ui::RichElementText::create(0, Color3B::WHITE, 255, "see ", "Arial", 16));
        auto* link = ui::Text::create("line " + std::to_string(i), "Arial", 16);
        link->setTouchEnabled(true);
        link->addClickEventListener([&clicks, i](Ref*) { ++clicks[i]; });
        rich->pushBackElement(ui::RichElementCustomNode::create(0, Color3B::WHITE, 255, link));
        rich->formatText();
        row->addChild(rich);
        links.push_back(link);
        chat->pushBackCustomItem(row);
    }
    scene->addChild(chat);
    frame();
    frame();
    const auto centre = [](Widget* w) {
        return w->convertToWorldSpace(Vec2(w->getContentSize().width / 2, w->getContentSize().height / 2));
    };
    const auto top = [chat] { return chat->getInnerContainer()->getPosition().y; };
    int tapped = 0;
    for (int n = 0; n < 10; ++n) {
        // A drag up from the link on the row at the view's middle: 30 points, the rows run 30.
        const int middle = static_cast<int>((-top() + 150) / 30) % 2000;
        const int shown = 1999 - middle;
        const float before = top();
        const int heard = clicks[shown];
        dragAndLift(1, centre(links[shown]), Vec2(0, 1), 3);
        EXPECT_NEAR(top() - before, 30.0f, 0.5f) << n;
        frames(0.2f);
        EXPECT_EQ(clicks[shown], heard) << n << ": a drag from a link is no tap";
        // Then a tap on the link now at the middle of the view.
        for (int i = 0; i < 2000; ++i) {
            const Vec2 c = centre(links[i]);
            if (c.y > 140 && c.y < 170) {
                host(Code::BEGAN, 1, c);
                frame();
                host(Code::ENDED, 1, c);
                frame();
                EXPECT_EQ(clicks[i], 1) << n << ": line " << i;
                tapped += clicks[i];
                break;
            }
        }
    }
    EXPECT_EQ(tapped, 10);
}

// Nested views on one axis: the innermost that can move takes the drag, the outer one only what
// the inner cannot; across, each takes its own axis.
TEST_F(ViewFingerTest, TheInnermostViewTakesTheDragAndTheOuterTheRest)
{
    struct Case {
        const char* name;
        // Where the inner list starts: scrolled to its top, or 20 points short of its bottom.
        bool nearBottom;
        bool outerIsPage;
        Vec2 axis;
        float inner;
        float outer;
    };
    const Case cases[] = {
        {"a list in a scroll view, room to move", false, false, Vec2(0, 1), 60, 0},
        {"a list in a scroll view, 20 short of its end", true, false, Vec2(0, 1), 20, 40},
        {"a list in a page view, up", false, true, Vec2(0, 1), 60, 0},
        {"a list in a page view, left", false, true, Vec2(-1, 0), 0, 60},
    };
    for (const Case& c : cases) {
        for (bool onRow : {true, false}) {
            const std::string name = std::string(c.name) + (onRow ? ", on a row" : ", on the list");
            auto* l = ListView::create();
            l->setContentSize(Size(200, 300));
            l->setInertiaScrollEnabled(false);
            for (int i = 0; i < 10; ++i) {
                Widget* row = placed(0, 0, 200, 90);
                row->setTouchEnabled(onRow);
                l->pushBackCustomItem(row);
            }
            l->setAnchorPoint(Vec2::ZERO);
            Widget* outer = nullptr;
            std::function<float()> outerMoved;
            if (c.outerIsPage) {
                auto* p = PageView::create();
                p->setContentSize(Size(200, 300));
                for (int i = 0; i < 3; ++i)
                    p->addPage(Layout::create());
                p->getPage(1)->addChild(l);
                p->scrollToPage(1);
                outer = p;
                outerMoved = [p] { return -p->getPage(1)->getPosition().x; };
            } else {
                auto* v = ScrollView::create();
                v->setContentSize(Size(200, 300));
                v->setInnerContainerSize(Size(200, 900));
                v->setInertiaScrollEnabled(false);
                l->setPosition(Vec2(0, 600));
                v->addChild(l);
                outer = v;
                outerMoved = [v] { return v->getInnerContainer()->getPosition().y + 600; };
            }
            scene->addChild(outer);
            frame();
            frame();
            if (c.nearBottom)
                l->jumpToPercentVertical(100 * 580.0f / 600);
            const float innerStart = l->getInnerContainer()->getPosition().y;
            const auto innerMoved = [&] {
                const float y = l->getInnerContainer()->getPosition().y - innerStart;
                return c.axis.y != 0 ? y : 0.0f;
            };
            host(Code::BEGAN, 1, Vec2(100, 150));
            frame();
            const Vec2 at = slide(1, Vec2(100, 150), c.axis, 6);
            EXPECT_NEAR(innerMoved(), c.inner, 0.5f) << name << ": the inner view";
            EXPECT_NEAR(outerMoved(), c.outer, 0.5f) << name << ": the outer view";
            host(Code::ENDED, 1, at);
            frames(0.5f);
            outer->removeFromParent();
        }
    }
}

// Users that take a drag across the view's axis, a host that cancels a drag, and a list its own
// handlers empty and refill while the finger drags it.
TEST_F(ViewFingerTest, UsersAcrossTheAxisCancelledDragsAndListsRefilledMidDrag)
{
    auto* l = ListView::create();
    l->setContentSize(Size(200, 300));
    l->setInertiaScrollEnabled(false);
    auto* slider = new BallEverywhere;
    slider->init();
    slider->autorelease();
    slider->ignoreContentAdaptWithSize(false);
    slider->setContentSize(Size(200, 90));
    slider->setTouchEnabled(true);
    float percent = slider->getPercent();
    slider->addEventListener([&](Ref*, ui::Slider::EventType) { percent = slider->getPercent(); });
    Widget* swipe = placed<Layout>(0, 0, 200, 90);
    swipe->setTouchEnabled(true);
    float swiped = 0;
    swipe->addTouchEventListener([&](Ref*, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::MOVED)
            swiped = swipe->getTouchMovePosition().x - swipe->getTouchBeganPosition().x;
    });
    int clicks = 0;
    auto* button = ui::Button::create();
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(200, 90));
    button->addClickEventListener([&](Ref*) { ++clicks; });
    l->pushBackCustomItem(slider);
    l->pushBackCustomItem(swipe);
    l->pushBackCustomItem(button);
    for (int i = 0; i < 20; ++i)
        l->pushBackCustomItem(placed(0, 0, 200, 90));
    scene->addChild(l);
    frame();
    frame();
    // The bar is measured when it is first drawn.
    slider->visit(director->getRenderer(), Mat4::IDENTITY, 0);
    const auto top = [l] { return l->getInnerContainer()->getPosition().y; };
    const float start = top();
    const auto at = [](Widget* w) { return w->convertToWorldSpace(Vec2(100, 45)); };

    // A horizontal slider in a vertical list takes a horizontal drag; the list stays.
    Vec2 from = at(slider) - Vec2(50, 0);
    dragAndLift(1, from, Vec2(1, 0), 6);
    EXPECT_NEAR(top(), start, 0.5f) << "slider dragged across";
    EXPECT_GT(percent, 50.0f) << "slider dragged across";

    // A row swiped across hears the whole swipe; the list stays.
    dragAndLift(1, at(swipe) - Vec2(50, 0), Vec2(1, 0), 6);
    EXPECT_NEAR(swiped, 60.0f, 0.5f) << "row swiped";
    EXPECT_NEAR(top(), start, 0.5f) << "row swiped";

    // The host cancels a drag on the button: no click, no glide, and the next drag is one to one.
    for (intptr_t nextId : {intptr_t(1), intptr_t(2)}) {
        const Vec2 on = at(button);
        host(Code::BEGAN, 1, on);
        frame();
        const Vec2 now = slide(1, on, Vec2(0, 1), 3);
        EXPECT_NEAR(top() - start, 30.0f, 0.5f) << "before the cancel";
        host(Code::CANCELLED, 1, now);
        frames(0.5f);
        EXPECT_EQ(clicks, 0) << "a cancelled drag";
        const float before = top();
        dragAndLift(nextId, at(button), Vec2(0, 1), 3);
        EXPECT_NEAR(top() - before, 30.0f, 0.5f) << "the drag after a cancel, finger " << nextId;
        EXPECT_EQ(clicks, 0);
        l->jumpToTop();
        frame();
    }

    // A scroll handler that empties and refills the list (a refresh while scrolling): the list
    // stays whole and the next drag is one to one.
    bool refilled = false;
    l->addEventListener([&](Ref*, ui::ScrollView::EventType type) {
        if (refilled || type != ui::ScrollView::EventType::SCROLLING)
            return;
        refilled = true;
        l->removeAllItems();
        for (int i = 0; i < 30; ++i) {
            Widget* row = placed<Layout>(0, 0, 200, 90);
            row->setTouchEnabled(true);
            l->pushBackCustomItem(row);
        }
    });
    {
        const Vec2 on(100, 150);
        host(Code::BEGAN, 1, on);
        frame();
        const Vec2 now = slide(1, on, Vec2(0, 1), 6);
        host(Code::ENDED, 1, now);
        frames(0.5f);
        EXPECT_TRUE(refilled);
        const float before = top();
        dragAndLift(2, on, Vec2(0, 1), 3);
        EXPECT_NEAR(top() - before, 30.0f, 0.5f) << "after a refill";
    }
    l->removeFromParent();
}

// An outer list hears a tap inside a list that is one of its rows as a tap on that row, as it
// hears a tap on a button in a row panel: once, whichever roads the touch takes, and not after a
// drag.
TEST_F(ViewFingerTest, AnOuterListHearsATapInAnInnerListOnceAsATapOnItsRow)
{
    for (bool letsThrough : {false, true}) {
        auto* outer = ListView::create();
        outer->setContentSize(Size(200, 300));
        outer->setInertiaScrollEnabled(false);
        auto* inner = ListView::create();
        inner->setDirection(ScrollView::Direction::HORIZONTAL);
        inner->setContentSize(Size(200, 90));
        inner->setInertiaScrollEnabled(false);
        int clicks = 0;
        for (int i = 0; i < 5; ++i) {
            auto* b = ui::Button::create();
            b->ignoreContentAdaptWithSize(false);
            b->setContentSize(Size(90, 90));
            b->setSwallowTouches(!letsThrough);
            b->addClickEventListener([&](Ref*) { ++clicks; });
            inner->pushBackCustomItem(b);
        }
        outer->pushBackCustomItem(placed(0, 0, 200, 90));
        outer->pushBackCustomItem(inner);
        for (int i = 0; i < 10; ++i)
            outer->pushBackCustomItem(placed(0, 0, 200, 90));
        std::vector<std::string> heard;
        outer->addEventListener([&](Ref*, ListView::EventType type) {
            heard.push_back((type == ListView::EventType::ON_SELECTED_ITEM_START ? "start " : "end ") +
                            std::to_string(outer->getCurSelectedIndex()));
        });
        scene->addChild(outer);
        frame();
        frame();
        const std::string name = letsThrough ? "letting through" : "swallowing";
        const Vec2 on = inner->getItem(0)->convertToWorldSpace(Vec2(45, 45));
        host(Code::BEGAN, 1, on);
        frame();
        host(Code::ENDED, 1, on);
        frame();
        EXPECT_EQ(clicks, 1) << name;
        EXPECT_EQ(heard, (std::vector<std::string>{"start 1", "end 1"})) << name << ": a tap";
        heard.clear();
        dragAndLift(1, on, Vec2(-1, 0), 6);
        EXPECT_EQ(clicks, 1) << name;
        EXPECT_EQ(heard, (std::vector<std::string>{"start 1"})) << name << ": a drag is no tap";
        outer->removeFromParent();
    }
}

// A leaderboard of 20,000 rows flicked: it glides on the way it was thrown, stays inside its
// rows when jumped to the top or emptied and refilled while gliding, and follows the next drag one
// to one.
TEST_F(ViewFingerTest, ALeaderboardOfTwentyThousandRowsFlicked)
{
    auto* board = ListView::create();
    board->setContentSize(Size(200, 300));
    const auto fill = [board] {
        for (int i = 0; i < 20000; ++i)
            board->pushBackCustomItem(placed(0, 0, 200, 30));
    };
    fill();
    scene->addChild(board);
    frame();
    frame();
    const auto top = [board] { return board->getInnerContainer()->getPosition().y; };
    const float lowest = top();
    for (int act = 0; act < 2; ++act) {
        const float before = top();
        host(Code::BEGAN, 1, Vec2(100, 100));
        frame();
        const Vec2 end = slide(1, Vec2(100, 100), Vec2(0, 3), 6);
        host(Code::ENDED, 1, end);
        frames(0.1f);
        EXPECT_GT(top(), before + 180.0f) << act << ": glides on upward";
        if (act == 0) {
            board->jumpToTop();
        } else {
            board->removeAllItems();
            fill();
        }
        frames(1.0f);
        EXPECT_GE(top(), lowest - 0.5f) << act;
        EXPECT_LE(top(), 0.5f) << act;
        const float rest = top();
        host(Code::BEGAN, 2, Vec2(100, 150));
        frame();
        const Vec2 now = slide(2, Vec2(100, 150), Vec2(0, 1), 3);
        EXPECT_NEAR(top() - rest, 30.0f, 0.5f) << act << ": the next drag";
        host(Code::ENDED, 2, now);
        frames(0.5f);
    }
    board->removeFromParent();
}

// A horizontal page view of vertical lists, thrown: a flick up glides the list and leaves the
// page; a swipe across turns the page and leaves the list where it was.
TEST_F(ViewFingerTest, ThrownAcrossPagesOfListsEachAxisToItsOwnView)
{
    for (bool across : {false, true}) {
        auto* pages = PageView::create();
        pages->setContentSize(Size(200, 300));
        std::vector<ListView*> lists;
        int clicks = 0;
        for (int p = 0; p < 3; ++p) {
            auto* l = ListView::create();
            l->setContentSize(Size(200, 300));
            for (int i = 0; i < 30; ++i) {
                auto* b = ui::Button::create();
                b->ignoreContentAdaptWithSize(false);
                b->setContentSize(Size(200, 60));
                b->addClickEventListener([&](Ref*) { ++clicks; });
                l->pushBackCustomItem(b);
            }
            auto* page = Layout::create();
            page->setContentSize(Size(200, 300));
            page->addChild(l);
            pages->addPage(page);
            lists.push_back(l);
        }
        scene->addChild(pages);
        frame();
        frame();
        const float listTop = lists[0]->getInnerContainer()->getPosition().y;
        host(Code::BEGAN, 1, Vec2(100, 150));
        frame();
        const Vec2 at = slide(1, Vec2(100, 150), across ? Vec2(-3, 0) : Vec2(0, 3), 6);
        host(Code::ENDED, 1, at);
        frames(1.5f);
        const std::string name = across ? "across" : "up";
        EXPECT_EQ(clicks, 0) << name;
        EXPECT_EQ(pages->getCurPageIndex(), across ? 1 : 0) << name;
        EXPECT_NEAR(pages->getPage(across ? 1 : 0)->getPosition().x, 0.0f, 0.5f) << name << ": settled";
        if (across)
            EXPECT_NEAR(lists[0]->getInnerContainer()->getPosition().y, listTop, 0.5f) << name;
        else
            EXPECT_GT(lists[0]->getInnerContainer()->getPosition().y, listTop + 180.0f) << name << ": glides";
        pages->removeFromParent();
    }
}

} // namespace
} // namespace mica
