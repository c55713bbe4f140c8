/*
 * Drives a scroll view through direct calls and simulated touches, then checks where its inner
 * container ends up and which events it raised. The fixture's factory builds a view in the scene
 * and records its events; the tests then advance the view by calling its update by hand, so every
 * motion runs on frame times the test picks. Nearly all the arithmetic rests on one convention:
 * the container sits at y = view height - container height when its top shows, and at 0 when its
 * bottom shows. Several tests put many views through a table of cases, and take each view out of
 * the scene before the next so that it cannot receive the next one's touches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "widgets/ScrollView.h"

namespace mica {
namespace {

using ui::ScrollView;
using ui::Widget;
using Event = ScrollView::EventType;

class ScrollViewTest : public test::StencilWidgetFixture {
protected:
    /// A view of the given size at the scene's origin over a container of the given size.
    ScrollView* view(ScrollView::Direction direction, Size size, Size inner)
    {
        ScrollView* v = ScrollView::create();
        v->setDirection(direction);
        v->setContentSize(size);
        v->setInnerContainerSize(inner);
        // Attached after the container is sized, so whatever the setup above raises is not
        // recorded. The views of one test share the same vector, and the lambda holds the
        // fixture's pointer.
        v->addEventListener([this](Ref*, Event e) { events.push_back(e); });
        scene->addChild(v);
        return v;
    }
    // Shorthand for the scroll state. For a 400-high view over a 1000-high container, y runs from
    // 400 - 1000 = -600 (top showing) to 0 (bottom showing); x runs from 0 (left) down to view
    // width - container width (right).
    static Vec2 at(ScrollView* v) { return v->getInnerContainer()->getPosition(); }
    static void step(ScrollView* v, float seconds, float dt = 0.05f)
    {
        // The tolerance absorbs the rounding of the summed dt: 0.15 s in frames of 0.05 is three
        // updates, not a fourth for a sum that falls a hair short. The last frame is not
        // shortened, so a time that is no multiple of dt is overrun.
        for (float t = 0; t < seconds - 1e-4f; t += dt)
            v->update(dt);
    }
    // Looks for the event anywhere in the record, whatever its order or number; tests that care
    // about order compare the whole vector.
    bool saw(Event e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

    // Events in the order they were raised. Nothing empties this between views, so a test clears
    // it just before the step it wants to observe.
    std::vector<Event> events;
};

TEST_F(ScrollViewTest, RegistersAndForwardsChildrenToTheContainer)
{
    Ref* made = ObjectFactory::getInstance()->createObject("ScrollView");
    // Must stop the test on failure: the next line casts statically and dereferences the result.
    ASSERT_NE(dynamic_cast<ScrollView*>(made), nullptr);
    EXPECT_EQ(static_cast<ScrollView*>(made)->getDescription(), "ScrollView");
    ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 400), Size(100, 1000));
    EXPECT_EQ(v->getInnerContainerSize(), Size(200, 1000)) << "never narrower than the view";
    Widget* child = Widget::create();
    v->addChild(child, 0, 7);
    EXPECT_EQ(child->getParent(), v->getInnerContainer());
    EXPECT_EQ(v->getChildByTag(7), child);
    // One and not two: the count is that of the container's children, and the container itself is
    // not included.
    EXPECT_EQ(v->getChildrenCount(), 1);
    v->removeAllChildren();
    EXPECT_EQ(v->getInnerContainer()->getChildrenCount(), 0);
}

TEST_F(ScrollViewTest, JumpsMoveTheContainerAtOnce)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string name;
        ScrollView::Direction direction;
        std::function<void(ScrollView*)> jump;
        Vec2 expected;
    };
    using D = ScrollView::Direction;
    // Views 200 x 400 over containers 500 x 1000; the container starts at the top left (0, -600).
    const std::vector<Case> cases = {
        {"top", D::VERTICAL, [](ScrollView* v) { v->jumpToBottom(); v->jumpToTop(); }, Vec2(0, -600)},
        {"bottom", D::VERTICAL, [](ScrollView* v) { v->jumpToBottom(); }, Vec2(0, 0)},
        {"percent -50 is clamped", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(-50); }, Vec2(0, -600)},
        {"percent 150 is not", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(150); }, Vec2(0, 300)},
        {"percent 50", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(50); }, Vec2(0, -300)},
        {"corner outside BOTH", D::VERTICAL, [](ScrollView* v) { v->jumpToBottomLeft(); }, Vec2(0, -600)},
        {"scrollTo corner outside BOTH", D::VERTICAL, [](ScrollView* v) { v->scrollToTopLeft(0.5f, false); },
         Vec2(0, -600)},
        {"right", D::HORIZONTAL, [](ScrollView* v) { v->jumpToRight(); }, Vec2(-300, -600)},
        {"horizontal percent 50", D::HORIZONTAL, [](ScrollView* v) { v->jumpToPercentHorizontal(50); },
         Vec2(-150, -600)},
        {"bottom right", D::BOTH, [](ScrollView* v) { v->jumpToBottomRight(); }, Vec2(-300, 0)},
        {"both percent", D::BOTH, [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(100, 100)); },
         Vec2(-300, 0)},
        // Not numbers: the content stays where it is instead of vanishing.
        {"percent NaN", D::VERTICAL, [](ScrollView* v) { v->jumpToPercentVertical(kNaN); }, Vec2(0, -600)},
        {"horizontal percent infinite", D::HORIZONTAL,
         [](ScrollView* v) { v->jumpToPercentHorizontal(std::numeric_limits<float>::infinity()); }, Vec2(0, -600)},
        {"both percent NaN", D::BOTH, [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(kNaN, 50)); },
         Vec2(0, -600)},
        {"scroll to percent NaN", D::VERTICAL, [](ScrollView* v) { v->scrollToPercentVertical(kNaN, 0.5f, true); },
         Vec2(0, -600)},
    };
    // Worked places: the vertical range is 600, so 50 percent is -600 + 300 = -300 and 150 percent
    // is -600 + 900 = 300, past the bottom. Across, the range is 500 - 200 = 300, so 50 percent is
    // -150, and y keeps its starting -600.
    for (const Case& c : cases) {
        ScrollView* v = view(c.direction, Size(200, 400), Size(500, 1000));
        ASSERT_EQ(at(v), Vec2(0, -600)) << c.name;
        events.clear();
        c.jump(v);
        // Gives the scroll cases time to finish, if they were to move at all, and shows that a
        // jump leaves no motion behind that would carry the content away from its place.
        step(v, 1.0f);
        EXPECT_EQ(at(v), c.expected) << c.name;
        EXPECT_TRUE(events.empty()) << c.name << ": a jump raises no event";
        v->removeFromParent();
    }
}

// A percent far past 100 asks for a place far out of sight: the container stops where it is just
// out of sight, every scroll and bounce stays a finite number, and a jump brings the content back.
TEST_F(ScrollViewTest, HugePercentsLeaveTheContainerWhereAJumpBringsItBack)
{
    using D = ScrollView::Direction;
    // The jump form goes through the same scroll call with a time of zero, which moves the
    // container at once, so one switch serves all three forms.
    struct Form {
        const char* name;
        float time;
        bool attenuated;
    };
    const Form forms[] = {{"jump", 0, false}, {"scroll", 0.5f, false}, {"attenuated scroll", 0.5f, true}};
    const D directions[] = {D::VERTICAL, D::HORIZONTAL, D::BOTH};
    for (D direction : directions) {
        for (bool bounce : {false, true}) {
            // The largest float times a 600-point range is beyond what a float can hold, so this
            // value can turn into infinity on the way; 1e7 stays finite throughout but still asks
            // for a place 60 million points off on the vertical axis.
            for (float percent : {1e20f, -1e20f, std::numeric_limits<float>::max(), 1e7f}) {
                for (const Form& form : forms) {
                    SCOPED_TRACE(std::string(form.name) + " to " + std::to_string(percent) + " percent, direction " +
                                 std::to_string(static_cast<int>(direction)) + (bounce ? ", bouncing" : ""));
                    // A view 200 x 400 over a container 500 x 1000, at the top left (0, -600).
                    ScrollView* v = view(direction, Size(200, 400), Size(500, 1000));
                    v->setBounceEnabled(bounce);
                    switch (direction) {
                    case D::VERTICAL: v->scrollToPercentVertical(percent, form.time, form.attenuated); break;
                    case D::HORIZONTAL: v->scrollToPercentHorizontal(percent, form.time, form.attenuated); break;
                    default:
                        v->scrollToPercentBothDirection(Vec2(percent, percent), form.time, form.attenuated);
                        break;
                    }
                    step(v, 1.0f);
                    const Vec2 p = at(v);
                    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
                    // The four limits are the places where the container has just left the view:
                    // its width of 500 to the left, the view's width of 200 to the right, its
                    // height of 1000 below and the view's height of 400 above.
                    EXPECT_GE(p.x, -500.0f);
                    EXPECT_LE(p.x, 200.0f);
                    EXPECT_GE(p.y, -1000.0f);
                    EXPECT_LE(p.y, 400.0f);

                    switch (direction) {
                    case D::VERTICAL: v->jumpToTop(); break;
                    case D::HORIZONTAL: v->jumpToLeft(); break;
                    default: v->jumpToTopLeft(); break;
                    }
                    // A scroll still running from the huge percent would pull the content away
                    // again; stepping after the jump shows that the jump ended it.
                    step(v, 1.0f);
                    const Vec2 back = at(v);
                    // Checks just the axis the jump names, since a vertical or horizontal jump
                    // makes no promise about the other one. With both directions this covers x,
                    // and the comparison below adds y.
                    EXPECT_EQ(direction == D::VERTICAL ? back.y : back.x, direction == D::VERTICAL ? -600.0f : 0.0f);
                    if (direction == D::BOTH)
                        EXPECT_EQ(back, Vec2(0, -600));
                    v->removeFromParent();
                }
            }
        }
    }
}

// The scroll view lists its container's children as its own; they size and place themselves by
// percent against the container, however often the view is resized.
TEST_F(ScrollViewTest, PercentChildrenFollowTheContainerThroughResizes)
{
    for (auto direction : {ScrollView::Direction::VERTICAL, ScrollView::Direction::BOTH}) {
        ScrollView* v = view(direction, Size(300, 200), Size(300, 200));
        Widget* child = Widget::create();
        child->ignoreContentAdaptWithSize(false);
        child->setSizeType(Widget::SizeType::PERCENT);
        child->setSizePercent(Vec2(1.0f, 0.5f));
        child->setPositionType(Widget::PositionType::PERCENT);
        child->setPositionPercent(Vec2(0.5f, 0.25f));
        // The percents are set while the child has no parent, so they can only turn into points
        // here: 100 percent of 300 and 50 percent of 200 give 300 x 100.
        v->addChild(child);
        ASSERT_EQ(child->getContentSize(), Size(300, 100));
        // Grows and shrinks by turns, ending very small, so that an error kept from one resize
        // would show in the next.
        for (const Size& size : {Size(500, 400), Size(400, 300), Size(200, 100), Size(800, 800), Size(10, 10)}) {
            v->setContentSize(size);
            // Read back rather than taken from the view's size, because the container may be
            // larger than the view. For a container of 500 x 400 the child must be 500 x 200 at
            // (250, 100).
            const Size inner = v->getInnerContainerSize();
            // The percents are the source and the points follow from them. If a resize worked them
            // out again from the points, they would drift and the child would slowly change its
            // share of the container.
            EXPECT_EQ(child->getSizePercent(), Vec2(1.0f, 0.5f)) << size.width << " x " << size.height;
            EXPECT_EQ(child->getContentSize(), Size(inner.width, inner.height * 0.5f)) << size.width << " x " << size.height;
            EXPECT_EQ(child->getPosition(), Vec2(inner.width * 0.5f, inner.height * 0.25f))
                << size.width << " x " << size.height;
        }
        v->removeFromParent();
    }
}

TEST_F(ScrollViewTest, AScrollWithoutTimeIsTheJump)
{
    for (float time : {0.0f, -1.0f}) {
        for (bool attenuated : {false, true}) {
            ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 400), Size(200, 1000));
            v->scrollToBottom(time, attenuated);
            // Checked before any update: a zero or negative time must move the container inside
            // the call itself, not on the next frame. The step that follows then shows that no
            // scroll was left running.
            EXPECT_EQ(at(v), Vec2(0, 0));
            step(v, 0.1f);
            EXPECT_EQ(at(v), Vec2(0, 0)) << "time " << time;
            v->removeFromParent();
        }
    }
}

TEST_F(ScrollViewTest, ScrollsReachTheirDestinationInTheirTime)
{
    for (bool attenuated : {false, true}) {
        ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 400), Size(200, 1000));
        v->scrollToPercentVertical(100, 0.5f, attenuated);
        // Half of the scroll's time. Only the open range is checked, because an attenuated scroll
        // need not be half way in distance at that moment.
        step(v, 0.25f);
        const float halfway = at(v).y;
        EXPECT_GT(halfway, -600.0f);
        EXPECT_LT(halfway, 0.0f);
        // Takes the total to 0.55 s, one frame past the 0.5 s asked, so the frame that crosses the
        // end must land on the destination and not beyond it.
        step(v, 0.3f);
        EXPECT_NEAR(at(v).y, 0.0f, 0.01f) << "attenuated " << attenuated;
        v->removeFromParent();
    }
}

TEST_F(ScrollViewTest, AContainerOfTheViewsSizeCannotMove)
{
    // The container's height of 100 is raised to the view's 400, which leaves a scroll range of
    // zero: top and bottom edges both touch the view from the start.
    ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 400), Size(200, 100));
    EXPECT_EQ(v->getInnerContainerSize(), Size(200, 400));
    struct Case {
        float dy;
        std::vector<Event> expected;
    };
    // With both edges already reached, the sign of dy picks the one reported: up means the bottom,
    // down means the top, and zero reports both, bottom first. The refused move still raises
    // SCROLLING.
    for (const Case& c : {Case{10, {Event::SCROLLING, Event::SCROLL_TO_BOTTOM}},
                          Case{-10, {Event::SCROLLING, Event::SCROLL_TO_TOP}},
                          Case{0, {Event::SCROLLING, Event::SCROLL_TO_BOTTOM, Event::SCROLL_TO_TOP}}}) {
        events.clear();
        EXPECT_FALSE(v->scrollChildren(0, c.dy));
        EXPECT_EQ(events, c.expected) << "dy " << c.dy;
        EXPECT_EQ(at(v), Vec2(0, 0));
    }
}

TEST_F(ScrollViewTest, ABounceStopsAtAThirdAndReturnsInAFifthOfASecond)
{
    ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 300), Size(200, 900));
    v->setBounceEnabled(true);
    began(100, 150);
    // The finger goes 1350 points up from a container at -600, which would put its bottom edge at
    // 750; the view holds it at 300 / 3 = 100.
    moved(100, 1500);
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getBottomBoundary(), 100.0f) << "a third of the view, no further";
    ended(100, 1500);
    // Drops what the drag raised, so that the checks below see the events of the way back alone.
    events.clear();
    step(v, 0.15f);
    EXPECT_FALSE(saw(Event::BOUNCE_BOTTOM));
    EXPECT_GT(v->getInnerContainer()->getBottomBoundary(), 0.0f);
    // The fourth frame of 0.05 s brings the total to 0.2 s, the moment the content is home and the
    // event is due.
    step(v, 0.05f);
    EXPECT_TRUE(saw(Event::BOUNCE_BOTTOM));
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getBottomBoundary(), 0.0f);
}

TEST_F(ScrollViewTest, AFlickGlidesAtMostAThousandPointsPerSecond)
{
    // The container is long so that no edge cuts the glide short: it starts at 300 - 30000 =
    // -29700, and the drag and glide together cover less than 800 points.
    ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 300), Size(200, 30000));
    began(100, 10);
    // Time passes for the view only through update, so this call while the finger is down is what
    // makes the press last 0.1 s: 280 points in that time is the speed of the flick.
    v->update(0.1f);
    moved(100, 290);
    ended(100, 290);
    const float start = at(v).y;
    v->update(0.1f);
    // 2,800 pt/s capped at 1,000, slowing by 1,000 pt/s²: 1000 x 0.1 - 500 x 0.01.
    EXPECT_NEAR(at(v).y - start, 95.0f, 0.01f);
    // At 1000 points a second, slowing by 1000 each second, the glide lasts 1 s. With the 0.1 s
    // above, this goes past its end.
    step(v, 1.0f);
    const float rest = at(v).y;
    step(v, 0.5f);
    EXPECT_EQ(at(v).y, rest) << "the glide has stopped";

    // A press of 0.016 s or less starts none.
    began(100, 10);
    v->update(0.016f);
    moved(100, 200);
    ended(100, 200);
    // Taken after the release, so the distance of the drag itself is left out and only a glide
    // could change it.
    const float after = at(v).y;
    step(v, 0.2f);
    EXPECT_EQ(at(v).y, after);
}

TEST_F(ScrollViewTest, DraggingFromAChildCancelsItsClick)
{
    // One distance on each side of the point where a press turns into a drag: 4 points is still a
    // click, 6 is a scroll.
    for (float distance : {4.0f, 6.0f}) {
        ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 300), Size(200, 900));
        // In container coordinates: the container is at y = 300 - 900 = -600, so 650 comes out at
        // 50 in the world.
        Widget* button = placed(50, 650, 100, 100);
        int clicks = 0;
        button->addClickEventListener([&](Ref*) { ++clicks; });
        v->addChild(button);
        // The button's world rectangle: (50, 50) to (150, 150).
        began(100, 100);
        EXPECT_TRUE(button->isHighlighted());
        moved(100, 100 + distance);
        ended(100, 100 + distance);
        if (distance > 5) {
            EXPECT_EQ(clicks, 0);
            // The content follows by the full 6 points, to -594, and not just by the part beyond
            // the limit.
            EXPECT_NEAR(at(v).y, -600.0f + distance, 0.05f) << "the view scrolled";
        } else {
            EXPECT_EQ(clicks, 1);
            EXPECT_EQ(at(v).y, -600.0f);
        }
        v->removeFromParent();
    }
}

// The view's only owner is the scene: a listener taking it out mid-drag frees it once the touch
// handler has returned, not while it is still scrolling.
TEST_F(ScrollViewTest, AListenerMayRemoveTheViewWhileItScrolls)
{
    ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 300), Size(200, 900));
    // Drops the reference held since create(), which leaves the scene's as the last one. Without
    // this, removal would not free the view and the test would show nothing about its lifetime.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Counted with the view still in the scene, hence one less at the end. The result has to be
    // read from the scene, as v may no longer be dereferenced after the drag.
    const ssize_t children = scene->getChildrenCount();
    int calls = 0;
    v->addEventListener([&](Ref* sender, Event) {
        ++calls;
        static_cast<Node*>(sender)->removeFromParent();
    });
    began(100, 100);
    moved(100, 140);
    ended(100, 140);
    // The first event removes the view, and neither the rest of that move nor the release may call
    // the listener again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(scene->getChildrenCount(), children - 1);
}

// A jump or a scroll asked while the content is moving by itself (bouncing back, gliding after a
// flick, on another scroll) replaces that motion: it lands where the same call lands from rest
// where the motion was taking the content (an axis the call does not name stays there).
TEST_F(ScrollViewTest, AMoveAskedDuringABounceOrAGlideReplacesIt)
{
    using D = ScrollView::Direction;
    constexpr float kFrame = 1.0f / 60;
    const Size kView(200, 300);
    const Size kInner(600, 900);
    // Pairs each jump with the scroll to the same place, so that both are held to the same rule.
    struct Move {
        const char* name;
        std::function<void(ScrollView*)> jump;
        std::function<void(ScrollView*, float, bool)> scroll;
        // Corners and both percents move only a view scrolling both ways (elsewhere nothing
        // happens, and the motion goes on).
        bool bothOnly = false;
    };
    const Move moves[] = {
        {"top", [](ScrollView* v) { v->jumpToTop(); }, [](ScrollView* v, float t, bool a) { v->scrollToTop(t, a); }},
        {"bottom", [](ScrollView* v) { v->jumpToBottom(); },
         [](ScrollView* v, float t, bool a) { v->scrollToBottom(t, a); }},
        {"left", [](ScrollView* v) { v->jumpToLeft(); }, [](ScrollView* v, float t, bool a) { v->scrollToLeft(t, a); }},
        {"right", [](ScrollView* v) { v->jumpToRight(); },
         [](ScrollView* v, float t, bool a) { v->scrollToRight(t, a); }},
        {"top left", [](ScrollView* v) { v->jumpToTopLeft(); },
         [](ScrollView* v, float t, bool a) { v->scrollToTopLeft(t, a); }, true},
        {"top right", [](ScrollView* v) { v->jumpToTopRight(); },
         [](ScrollView* v, float t, bool a) { v->scrollToTopRight(t, a); }, true},
        {"bottom left", [](ScrollView* v) { v->jumpToBottomLeft(); },
         [](ScrollView* v, float t, bool a) { v->scrollToBottomLeft(t, a); }, true},
        {"bottom right", [](ScrollView* v) { v->jumpToBottomRight(); },
         [](ScrollView* v, float t, bool a) { v->scrollToBottomRight(t, a); }, true},
        {"percent vertical", [](ScrollView* v) { v->jumpToPercentVertical(30); },
         [](ScrollView* v, float t, bool a) { v->scrollToPercentVertical(30, t, a); }},
        {"percent horizontal", [](ScrollView* v) { v->jumpToPercentHorizontal(30); },
         [](ScrollView* v, float t, bool a) { v->scrollToPercentHorizontal(30, t, a); }},
        {"percent both", [](ScrollView* v) { v->jumpToPercentBothDirection(Vec2(30, 70)); },
         [](ScrollView* v, float t, bool a) { v->scrollToPercentBothDirection(Vec2(30, 70), t, a); }, true},
    };
    enum class Motion { Bounce, Glide, Scroll };
    const auto middle = [](ScrollView* v, D d) {
        if (d == D::VERTICAL)
            v->jumpToPercentVertical(50);
        else if (d == D::HORIZONTAL)
            v->jumpToPercentHorizontal(50);
        else
            v->jumpToPercentBothDirection(Vec2(50, 50));
    };
    // Puts the view into the given motion and leaves it there. The signs drag right and down,
    // which from the top left pulls the content past its left and top edges.
    const auto start = [&](ScrollView* v, D d, Motion motion) {
        const float dx = d == D::VERTICAL ? 0.0f : 1.0f;
        const float dy = d == D::HORIZONTAL ? 0.0f : -1.0f;
        switch (motion) {
        case Motion::Bounce:
            // From the top left, pulled past the edges and let go.
            began(100, 150);
            moved(100 + 150 * dx, 150 + 150 * dy);
            ended(100 + 150 * dx, 150 + 150 * dy);
            break;
        case Motion::Glide:
            middle(v, d);
            began(100, 150);
            // Makes the press long enough to count as a flick; 30 points in 0.05 s is 600 points a
            // second along each dragged axis, under the cap.
            v->update(0.05f);
            moved(100 + 30 * dx, 150 + 30 * dy);
            ended(100 + 30 * dx, 150 + 30 * dy);
            break;
        case Motion::Scroll:
            middle(v, d);
            // These take 1 s, so after the single frame stepped below the content is still on its
            // way when the test asks for its move.
            v->scrollToPercentBothDirection(Vec2(80, 20), 1.0f, true);
            v->scrollToPercentVertical(90, 1.0f, true);
            v->scrollToPercentHorizontal(90, 1.0f, false);
            break;
        }
        // One frame sets the motion going without finishing it; even the shortest, the bounce,
        // needs 0.2 s.
        v->update(kFrame);
    };
    const char* const motionNames[] = {"bounce", "glide", "scroll"};
    for (D d : {D::VERTICAL, D::HORIZONTAL, D::BOTH}) {
        for (Motion motion : {Motion::Bounce, Motion::Glide, Motion::Scroll}) {
            for (const Move& move : moves) {
                if (move.bothOnly && d != D::BOTH)
                    continue;
                for (int form = 0; form < 3; ++form) {
                    const std::string what = std::string(move.name) + (form == 0 ? " jump" : form == 1 ? " scroll" : " attenuated scroll") +
                                             " during a " + motionNames[static_cast<int>(motion)] + ", direction " +
                                             std::to_string(static_cast<int>(d));
                    // The same request goes to the moving view and to the resting one. A scroll
                    // takes 0.3 s, well within the 2 s both are stepped, which also gives a motion
                    // that was not replaced time to show.
                    const auto ask = [&](ScrollView* v) {
                        if (form == 0)
                            move.jump(v);
                        else
                            move.scroll(v, 0.3f, form == 2);
                    };
                    ScrollView* v = view(d, kView, kInner);
                    v->setBounceEnabled(true);
                    start(v, d, motion);
                    const Vec2 from = at(v);
                    // Where the content would rest if the motion were dropped: x within -400 to 0
                    // and y within -600 to 0. A bounce caught at y = -690 is held at -600, the
                    // edge it was returning to; a place already in range is unchanged.
                    const Vec2 held(std::clamp(from.x, kView.width - kInner.width, 0.0f),
                                    std::clamp(from.y, kView.height - kInner.height, 0.0f));
                    if (motion == Motion::Bounce)
                        ASSERT_NE(from, held) << what << ": out past an edge when asked";
                    ask(v);
                    step(v, 2.0f, kFrame);

                    ScrollView* rest = view(d, kView, kInner);
                    rest->setBounceEnabled(true);
                    // Placed directly, without a jump or scroll, so the reference view starts with
                    // no motion of its own and the request is the only thing that moves it.
                    rest->getInnerContainer()->setPosition(held);
                    ask(rest);
                    step(rest, 2.0f, kFrame);
                    // From its own place on the axis the move names: the same up to rounding.
                    EXPECT_NEAR(at(v).x, at(rest).x, 0.01f) << what;
                    EXPECT_NEAR(at(v).y, at(rest).y, 0.01f) << what;
                    // Both views lie over the scene's origin, where the next round's touches land,
                    // so neither may stay behind.
                    v->removeFromParent();
                    rest->removeFromParent();
                }
            }
        }
    }
    // The case seen in a game: a list's jump to the top during its bounce-back stays there.
    ScrollView* v = view(D::VERTICAL, kView, kInner);
    v->setBounceEnabled(true);
    start(v, D::VERTICAL, Motion::Bounce);
    v->jumpToTop();
    // Long enough for the whole bounce-back to have run, had the jump not ended it.
    step(v, 1.0f, kFrame);
    EXPECT_EQ(at(v), Vec2(0, kView.height - kInner.height));
}

// A handler that sizes the container on every event it gets: the size it sets while the view is
// sizing the container raises no events of its own, so the calls end, and the last size holds.
TEST_F(ScrollViewTest, AHandlerThatSizesTheContainerOnEveryEventIsNotCalledWithoutEnd)
{
    struct Road {
        const char* name;
        std::function<void(ScrollView*)> run;
    };
    const Road roads[] = {
        {"setInnerContainerSize", [](ScrollView* v) { v->setInnerContainerSize(Size(200, 1200)); }},
        {"drag",
         [this](ScrollView*) {
             began(100, 150);
             moved(100, 170);
             ended(100, 170);
         }},
        {"scrollTo", [](ScrollView* v) {
             v->scrollToPercentVertical(50, 0.3f, true);
             step(v, 0.5f);
         }},
    };
    for (const Road& road : roads) {
        ScrollView* v = view(ScrollView::Direction::VERTICAL, Size(200, 300), Size(200, 900));
        int calls = 0;
        float height = 900;
        v->addEventListener([&](Ref* sender, Event) {
            ++calls;
            // Flips between two sizes, so every event asks for a real change and could raise
            // another. The value is stored before the call, so it is the last size asked for when
            // the road ends.
            height = height == 900 ? 1500 : 900;
            static_cast<ScrollView*>(sender)->setInnerContainerSize(Size(200, height));
        });
        road.run(v);
        EXPECT_GT(calls, 0) << road.name;
        // A loose ceiling: the number of events depends on how many frames a road runs, and the
        // point is only that the calls end.
        EXPECT_LT(calls, 1000) << road.name;
        // The handler has the last word: the first road asks for a height of 1200, yet the size
        // set from inside that call, 1500 on the first event, is the one that remains.
        EXPECT_EQ(v->getInnerContainerSize(), Size(200, height)) << road.name;
        EXPECT_GE(v->getInnerContainer()->getTopBoundary(), 300.0f) << road.name << ": the content covers the view";
        EXPECT_LE(v->getInnerContainer()->getBottomBoundary(), 0.0f) << road.name;
        v->removeFromParent();
    }
}

TEST_F(ScrollViewTest, CloneKeepsSizeDirectionFlagsAndCallbacks)
{
    ScrollView* v = view(ScrollView::Direction::HORIZONTAL, Size(200, 100), Size(800, 100));
    v->setBounceEnabled(true);
    v->setInertiaScrollEnabled(false);
    auto* copy = dynamic_cast<ScrollView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getInnerContainerSize(), Size(800, 100));
    EXPECT_EQ(copy->getDirection(), ScrollView::Direction::HORIZONTAL);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_FALSE(copy->isInertiaScrollEnabled());
    // The copy reports into this same vector if its callback was carried over, so it has to be
    // empty before the copy is scrolled.
    events.clear();
    // Ten points to the left from x = 0 stays well inside the 600-point range, so SCROLLING comes
    // alone, with no edge event beside it.
    copy->scrollChildren(-10, 0);
    EXPECT_EQ(events, std::vector<Event>{Event::SCROLLING});
}

// Bouncing turned off while the content is still out past an edge: a scroll asked then starts
// from there and reaches its end; the edge it moves away from does not stop it.
TEST_F(ScrollViewTest, AScrollAskedWhenBouncingIsTurnedOffMidBounceReachesItsEnd)
{
    using D = ScrollView::Direction;
    // The drag target decides which edge the content is pulled past: 1500 goes past the bottom or
    // the left, -1500 past the top or the right. The end is the container's place once the scroll
    // is over.
    struct Case {
        const char* name;
        D direction;
        Vec2 dragTo;
        std::function<void(ScrollView*)> scroll;
        Vec2 end;
    };
    const Case cases[] = {
        {"to the top, eased", D::VERTICAL, Vec2(100, 1500), [](ScrollView* v) { v->scrollToTop(0.3f, true); },
         Vec2(0, -600)},
        {"to the top, steady", D::VERTICAL, Vec2(100, 1500), [](ScrollView* v) { v->scrollToTop(0.3f, false); },
         Vec2(0, -600)},
        {"to 100 %", D::VERTICAL, Vec2(100, 1500),
         [](ScrollView* v) { v->scrollToPercentVertical(100, 0.25f, true); }, Vec2(0, 0)},
        {"to the bottom from past the top", D::VERTICAL, Vec2(100, -1500),
         [](ScrollView* v) { v->scrollToBottom(0.3f, true); }, Vec2(0, 0)},
        {"to the right, eased", D::HORIZONTAL, Vec2(1500, 150), [](ScrollView* v) { v->scrollToRight(0.3f, true); },
         Vec2(-400, 0)},
        {"to the left from past the right", D::HORIZONTAL, Vec2(-1500, 150),
         [](ScrollView* v) { v->scrollToLeft(0.3f, false); }, Vec2(0, 0)},
    };
    for (const Case& c : cases) {
        // The first two frame times differ only by rounding, so their sums can fall on either side
        // of the scroll's end; with 0.1 s, a scroll of 0.25 s ends inside the third frame. All
        // must arrive at the same place.
        for (float dt : {1 / 60.0f, 0.016666666f, 0.1f}) {
            const bool vertical = c.direction == D::VERTICAL;
            ScrollView* v = view(c.direction, Size(200, 300), vertical ? Size(200, 900) : Size(600, 300));
            v->setBounceEnabled(true);
            if (c.end.y == 0 && vertical && c.dragTo.y < 0)
                v->jumpToTop();
            if (!vertical && c.dragTo.x < 0)
                v->jumpToLeft();
            began(100, 150);
            moved(c.dragTo.x, c.dragTo.y);
            ended(c.dragTo.x, c.dragTo.y);
            // Starts the way back but leaves the content out past the edge, which is the state the
            // scroll has to start from.
            v->update(1 / 60.0f);
            // Has to come before the scroll is asked: without bouncing the edges are hard limits,
            // and the content begins beyond one of them.
            v->setBounceEnabled(false);
            c.scroll(v);
            step(v, 1.0f, dt);
            EXPECT_NEAR(at(v).x, c.end.x, 1e-3f) << c.name << " at " << dt;
            EXPECT_NEAR(at(v).y, c.end.y, 1e-3f) << c.name << " at " << dt;
            v->removeFromParent();
        }
    }
}

} // namespace
} // namespace mica
