/*
 * Checks a scroll view by sending it touches and offsets, then reading back its content's
 * position, its scale, its drag flags and the pixels it draws. Most tests share one fixture that
 * puts a 300 x 400 view over a taller layer. Drags run in a fixed order: dragUp begins and moves
 * the finger, release lifts it and starts the glide's timer, and each tick after that is one
 * frame. settleActions finishes animated moves without running the scheduler's timers. The
 * content's offset is 0 when its bottom meets the view's bottom, and negative when it is scrolled
 * towards its top. The last test draws real frames and reads pixels to see where clipping falls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ControlFixture.h"
#include "actions/ActionManager.h"
#include "actions/MoveBy.h"
#include "controls/ScrollView.h"
#include "core/base/PoolManager.h"
#include "core/frame/Scheduler.h"
#include "platform/linux/Device.h"
#include "scene/ClippingRectangleNode.h"
#include "scene/Layer.h"

namespace mica {
namespace {

using extension::ScrollView;
using Direction = ScrollView::Direction;

// Counts the callbacks. A test that cares only about later calls sets the counter back to 0
// itself.
class CountingDelegate : public extension::ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView*) override { ++scrolls; }
    void scrollViewDidZoom(ScrollView*) override { ++zooms; }
    int scrolls{0};
    int zooms{0};
};

/// A 300 x 400 view at the origin over a 300 x 1000 layer.
class ScrollViewTest : public test::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        content = Layer::create();
        view = ScrollView::create(Size(300, 400), content);
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use a
        // null view.
        ASSERT_NE(view, nullptr);
        // This sizes the layer, not the view: the view stays 300 x 400 and only the scroll limits
        // change.
        view->setContentSize(Size(300, 1000));
        view->setDelegate(&delegate);
        scene->addChild(view);
    }

    // Advances the scheduler, and with it the glide and the per-frame scroll reports. A call
    // counts as one frame, whatever time it is given.
    void tick(float seconds) { director->getScheduler()->update(seconds); }
    /// Runs the actions to their ends (an action's first step takes no time).
    void settleActions()
    {
        // The first update only starts an action, so three of them give 0.2 s of running time,
        // enough for the 0.15 s return to a limit.
        for (int i = 0; i < 3; ++i)
            director->getActionManager()->update(0.1f);
    }
    float y() const { return content->getPositionY(); }

    /// Sends one event for a finger of its own (id), at a world point.
    void finger(EventTouch::EventCode code, Touch& touch, int id, float x, float worldY)
    {
        // Touch positions count y downwards from the top while the tests use world points with y
        // upwards, hence the flip.
        touch.setTouchInfo(id, x, kViewHeight - worldY);
        EventTouch event;
        event.setEventCode(code);
        // One finger per event: a pinch is built from separate events, with the caller passing the
        // same Touch object for an id from BEGAN to ENDED.
        event.setTouches({&touch});
        director->loadProjectionMatrices(director->getProjection());
        dispatcher->dispatchEvent(&event);
    }

    /// Begins at (100, from) and moves up by each step in turn.
    void dragUp(float from, const std::vector<float>& steps)
    {
        // The first step has to pass the drag threshold, and it only starts the drag. With steps
        // {10, 20} the content therefore moves 20, not 30.
        began(100, from);
        float at = from;
        for (float step : steps) {
            at += step;
            moved(100, at);
        }
        // Kept so that release, or a cancel in the test, lifts the finger where the drag left it.
        // Call dragUp before release.
        m_lastY = at;
    }
    /// Lifts the finger; the glide's timer starts with the next frame.
    void release()
    {
        ended(100, m_lastY);
        tick(0);
    }

    Layer* content{nullptr};
    ScrollView* view{nullptr};
    CountingDelegate delegate;
    float m_lastY{0};
};

TEST_F(ScrollViewTest, LimitsAndInsets)
{
    // The lowest offset is view height minus content height, 400 - 1000 = -600, which shows the
    // content's top. The widths are equal, so x has the single place 0.
    EXPECT_EQ(view->minContainerOffset(), Vec2(0, -600));
    EXPECT_EQ(view->maxContainerOffset(), Vec2(0, 0));
    // Bounce limits a fifth of the view beyond the offsets.
    view->setContentOffset(Vec2(0, 90));
    EXPECT_EQ(view->getContentOffset(), Vec2(0, 90)) << "a bounceable view takes any offset";
    view->setBounceable(false);
    // Without bounce each axis is clamped on its own: x goes to 0 from either side, 90 drops to 0
    // and, below, -900 rises to -600.
    view->setContentOffset(Vec2(30, 90));
    EXPECT_EQ(view->getContentOffset(), Vec2(0, 0));
    view->setContentOffset(Vec2(-30, -900));
    EXPECT_EQ(view->getContentOffset(), Vec2(0, -600));

    // A container smaller than the view: without bounce x rests at view width - container width.
    view->setContentSize(Size(100, 100));
    // The lower limit is now 300 - 100 = 200 and 400 - 100 = 300, above the upper limit of 0. When
    // the two cross, the lower one wins.
    view->setContentOffset(Vec2(0, 0));
    EXPECT_EQ(view->getContentOffset(), Vec2(200, 300));
}

TEST_F(ScrollViewTest, DefaultsAndChildren)
{
    ScrollView* plain = ScrollView::create();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getViewSize(), Size(200, 200));
    EXPECT_EQ(plain->getDirection(), Direction::BOTH);
    EXPECT_TRUE(plain->isBounceable());
    EXPECT_TRUE(plain->isClippingToBounds());
    EXPECT_TRUE(plain->isTouchEnabled());
    EXPECT_EQ(plain->getContainer()->getAnchorPoint(), Vec2::ZERO);
    EXPECT_EQ(plain->getZoomScale(), 1.0f);

    // Children given to the view land in its container, and the z order, tag or name must survive
    // that forwarding.
    Node* child = Node::create();
    view->addChild(child, 3, 77);
    EXPECT_EQ(child->getParent(), content);
    EXPECT_EQ(child->getLocalZOrder(), 3);
    EXPECT_EQ(content->getChildByTag(77), child);
    Node* named = Node::create();
    view->addChild(named, -1, "named");
    EXPECT_EQ(content->getChildByName("named"), named);
    EXPECT_EQ(view->getChildrenCount(), 1) << "the container stays the only direct child";

    // A new container replaces every child; null is ignored.
    Layer* other = Layer::create();
    view->setContainer(other);
    EXPECT_EQ(view->getContainer(), other);
    // content has left the view but can still be read: the pool is not cleared in this test and
    // holds the reference from create().
    EXPECT_EQ(content->getParent(), nullptr);
    view->setContainer(nullptr);
    EXPECT_EQ(view->getContainer(), other);

    view->setTouchEnabled(false);
    EXPECT_FALSE(view->isTouchEnabled());
    // The point lies inside the view's rectangle, so only the touch switch can refuse it.
    began(100, 100);
    EXPECT_FALSE(view->isDragging());
}

TEST_F(ScrollViewTest, DragThresholdAt163Dpi)
{
    // The distances in the table lie on either side of the threshold only at this density, so
    // another value must stop the test.
    ASSERT_EQ(Device::getDPI(), 163) << "the default phone idiom at scale 1";
    view->setDirection(Direction::VERTICAL);
    view->setContentOffset(Vec2(0, -300));
    struct Case {
        const char* name;
        float distance;
        bool starts;
    };
    // 7/160 inch at 163 DPI is 7.13 points.
    const Case cases[] = {{"5 points (0.0307 inch)", 5, false},
                          {"7 points (0.0429 inch)", 7, false},
                          {"8 points (0.049 inch)", 8, true},
                          {"8 points down", -8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setContentOffset(Vec2(0, -300));
        began(100, 200);
        // The two flags differ: a drag is on from touch-down, while isTouchMoved waits for the
        // threshold.
        EXPECT_TRUE(view->isDragging());
        moved(100, 200 + c.distance);
        EXPECT_EQ(view->isTouchMoved(), c.starts);
        EXPECT_EQ(y(), -300) << "the step that starts the drag does not move the content";
        moved(100, 200 + c.distance + 10);
        // After a short first move this second one passes the threshold itself, so it is again a
        // starting step and the offset stays at -300. In the downward case the drag has already
        // begun, so 10 points up gives -290.
        EXPECT_EQ(y(), c.starts ? -290 : -300);
        // Cancelling clears both flags, so the next case starts with no drag in progress.
        cancelled(100, 200);
        EXPECT_FALSE(view->isDragging());
        EXPECT_FALSE(view->isTouchMoved());
    }
}

TEST_F(ScrollViewTest, DragsFollowTheDirection)
{
    struct Case {
        const char* name;
        Direction direction;
        Vec2 start;
        Vec2 move;
        Vec2 expected;
    };
    // A step that begins beyond a limit counts for 0.35 of its length: 50 + 20 * 0.35 = 57, and 5
    // - 10 * 0.35 = 1.5. The horizontal case begins exactly on the limit 0, so its 10 points count
    // in full.
    const Case cases[] = {
        {"vertical inside", Direction::VERTICAL, Vec2(0, -300), Vec2(10, 20), Vec2(0, -280)},
        {"vertical above the top: 0.35", Direction::VERTICAL, Vec2(0, 50), Vec2(10, 20), Vec2(0, 57)},
        {"horizontal: x alone", Direction::HORIZONTAL, Vec2(0, -300), Vec2(10, 20), Vec2(10, -300)},
        {"both, x right of its only place 0: 0.35", Direction::BOTH, Vec2(5, -300), Vec2(-10, 20), Vec2(1.5f, -280)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setDirection(c.direction);
        view->setContentOffset(c.start);
        began(100, 200);
        // Passes the threshold without moving the content, which leaves the next move as the only
        // one measured.
        moved(100 + 20, 200 + 20);
        ASSERT_TRUE(view->isTouchMoved());
        moved(120 + c.move.x, 220 + c.move.y);
        EXPECT_NEAR(view->getContentOffset().x, c.expected.x, 1e-4f);
        EXPECT_NEAR(view->getContentOffset().y, c.expected.y, 1e-4f);
        cancelled(100, 200);
    }
}

TEST_F(ScrollViewTest, AFlickGlidesSlowingDownThenBouncesBack)
{
    view->setDirection(Direction::VERTICAL);
    view->setContentOffset(Vec2(0, -100));
    // The 10 starts the drag and the 20 moves the content from -100 to -80. That last step also
    // becomes the glide's starting speed, 20 points a frame.
    dragUp(100, {10, 20});
    ASSERT_EQ(y(), -80);
    release();
    EXPECT_FALSE(view->isDragging());
    // Each frame's step is 0.95 of the one before: 20, 19, then 18.05, so -80 becomes -60, -41 and
    // -22.95.
    const float expected[] = {-60, -41, -22.95f};
    for (float e : expected) {
        tick(1.0f / 60);
        EXPECT_NEAR(y(), e, 1e-3f);
    }
    // On past the top to its 80-point inset, where the glide stops and springs back.
    float highest = y();
    for (int i = 0; i < 20; ++i) {
        tick(1.0f / 60);
        highest = std::max(highest, y());
    }
    // The inset is 400 / 5 = 80. Steps are still over 12 points there, so the content overshoots
    // it slightly before turning back; hence a range and not an exact value.
    EXPECT_GE(highest, 80);
    EXPECT_LT(highest, 100);
    for (int i = 0; i < 3; ++i)
        tick(0.1f);
    EXPECT_EQ(y(), 0) << "back to the limit in 0.15 s";
    tick(0.1f);
    EXPECT_EQ(y(), 0) << "the glide is over";
}

TEST_F(ScrollViewTest, ADelegateMayDropTheViewWhileItGlides)
{
    /// Lets the view go at the first scroll it hears of once armed.
    class Dropping : public extension::ScrollViewDelegate {
    public:
        void scrollViewDidScroll(ScrollView* v) override
        {
            // The flag is set before the removal, so a scroll reported during it cannot remove the
            // view a second time.
            if (armed && !dropped) {
                dropped = true;
                v->removeFromParent();
            }
        }
        bool armed{false};
        bool dropped{false};
    };
    Dropping dropping;
    view->setDelegate(&dropping);
    view->setDirection(Direction::VERTICAL);
    view->setContentOffset(Vec2(0, -100));
    dragUp(100, {10, 20});
    release();
    // The scene's reference is the view's last.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Armed only after the drag and the release, so that a scroll reported by those cannot drop
    // the view before the glide.
    dropping.armed = true;
    view = nullptr;
    // The view loses its last reference inside its own timer callback, and the rest of that
    // callback must not touch freed members.
    tick(1.0f / 60);
    EXPECT_TRUE(dropping.dropped);
    // A timer still registered for the destroyed view would fire in this frame.
    tick(1.0f / 60);
}

TEST_F(ScrollViewTest, ADelegateMayDropTheViewWhenItZooms)
{
    class Dropping : public extension::ScrollViewDelegate {
    public:
        void scrollViewDidZoom(ScrollView* v) override
        {
            if (!dropped) {
                dropped = true;
                v->removeFromParent();
            }
        }
        bool dropped{false};
    };
    Dropping dropping;
    view->setDelegate(&dropping);
    // With the default maximum of 1 the zoom to 2 would be clamped and the scale would not change.
    view->setMaxScale(4);
    // The scene's reference is the view's last.
    PoolManager::getInstance()->getCurrentPool()->clear();
    ScrollView* zoomed = view;
    view = nullptr;
    // The view may be destroyed before this call returns, so zoomed must not be used afterwards;
    // only the delegate is read.
    zoomed->setZoomScale(2);
    EXPECT_TRUE(dropping.dropped);
}

TEST_F(ScrollViewTest, GlidingEndsWhenSlowOrOnALimit)
{
    view->setDirection(Direction::VERTICAL);
    // Slow: the drag's last step was 1 point.
    view->setContentOffset(Vec2(0, -300));
    dragUp(100, {10, 1});
    ASSERT_EQ(y(), -299);
    release();
    tick(1.0f / 60);
    EXPECT_EQ(y(), -298) << "one step, then the speed is under a point per frame";
    tick(1.0f / 60);
    EXPECT_EQ(y(), -298);

    // Without bounce a vertical list rests on its x limit: it never glides.
    view->setBounceable(false);
    view->setContentOffset(Vec2(0, -300));
    dragUp(100, {10, 20});
    release();
    tick(1.0f / 60);
    // The drag brings -300 to -280 and the first frame adds one step of 20. The limit check then
    // ends the glide, so the next frame adds nothing.
    EXPECT_EQ(y(), -260);
    tick(1.0f / 60);
    EXPECT_EQ(y(), -260);

    // A container smaller than the view settles at its top left.
    view->setBounceable(true);
    view->setDirection(Direction::BOTH);
    view->setContentSize(Size(100, 100));
    view->setContentOffset(Vec2(40, 20));
    // A single step starts the drag without moving anything, so the release has no speed and the
    // view goes straight to settling.
    dragUp(100, {10});
    release();
    tick(1.0f / 60);
    settleActions();
    // x rests at its upper limit 0 and y at its lower one, 400 - 100 = 300.
    EXPECT_EQ(view->getContentOffset(), Vec2(0, 300));
}

TEST_F(ScrollViewTest, AnimatedScrollReportsEveryFrame)
{
    view->setContentOffset(Vec2(0, -200), true);
    // Drops whatever was reported while the move was being set up, leaving only the per-frame
    // reports to count.
    delegate.scrolls = 0;
    // A first tick of no length only starts the report timer, so the two ticks after it give
    // exactly two reports.
    tick(0);
    tick(0.05f);
    tick(0.05f);
    EXPECT_EQ(delegate.scrolls, 2);
    settleActions();
    EXPECT_EQ(y(), -200);
    // settleActions ends the move without running timers, so the tick below is the report timer's
    // first chance to fire after the end.
    const int atEnd = delegate.scrolls;
    tick(0.05f);
    EXPECT_EQ(delegate.scrolls, atEnd) << "the per-frame report stops with the move";
}

TEST_F(ScrollViewTest, ZoomKeepsThePointUnderTheCentre)
{
    view->setZoomScale(2);
    EXPECT_EQ(view->getZoomScale(), 1.0f) << "max scale 1";
    EXPECT_EQ(delegate.zooms, 1) << "the requested value differed";

    view->setMaxScale(3);
    view->setContentOffset(Vec2(0, -300));
    const Vec2 centre(150, 200);
    // Remembers which point of the content lies under the view's middle. After the zoom that same
    // point must map back to the middle, which holds only if the offset is corrected along with
    // the scale.
    const Vec2 under = content->convertToNodeSpace(centre);
    view->setZoomScale(2);
    EXPECT_EQ(view->getZoomScale(), 2.0f);
    const Vec2 after = content->convertToWorldSpace(under);
    EXPECT_NEAR(after.x, centre.x, 1e-3f);
    EXPECT_NEAR(after.y, centre.y, 1e-3f);

    view->setZoomScaleInDuration(1, 0);
    EXPECT_EQ(view->getZoomScale(), 1.0f) << "no duration zooms at once";
    view->setZoomScale(3, true);
    // An animated zoom changes nothing until the actions run.
    EXPECT_EQ(view->getZoomScale(), 1.0f);
    settleActions();
    EXPECT_FLOAT_EQ(view->getZoomScale(), 3.0f);
}

TEST_F(ScrollViewTest, FingersPinchAndTheFourthIsRefused)
{
    // Leaves room above 2, so the pinch is not clamped and a wrong jump to the limit would show as
    // 4.
    view->setMaxScale(4);
    Touch a;
    Touch b;
    Touch c;
    Touch d;
    finger(EventTouch::EventCode::BEGAN, a, 1, 100, 200);
    finger(EventTouch::EventCode::BEGAN, b, 2, 200, 200);
    EXPECT_FALSE(view->isDragging()) << "two fingers pinch";
    // The fingers go from 100 to 200 points apart, and the scale grows by the same ratio, 1 to 2.
    finger(EventTouch::EventCode::MOVED, b, 2, 300, 200);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);

    const Vec2 offset = view->getContentOffset();
    finger(EventTouch::EventCode::BEGAN, c, 3, 150, 150);
    finger(EventTouch::EventCode::MOVED, c, 3, 180, 150);
    EXPECT_EQ(view->getContentOffset(), offset) << "a third finger neither scrolls nor zooms";
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);
    // The fourth finger is refused while three are down, yet its ENDED still arrives, after the
    // others have lifted, and must leave no drag behind.
    finger(EventTouch::EventCode::BEGAN, d, 4, 150, 150);
    finger(EventTouch::EventCode::ENDED, c, 3, 180, 150);
    finger(EventTouch::EventCode::ENDED, b, 2, 300, 200);
    finger(EventTouch::EventCode::ENDED, a, 1, 100, 200);
    finger(EventTouch::EventCode::ENDED, d, 4, 150, 150);
    EXPECT_FALSE(view->isDragging());

    // Two fingers that land on one point have no length to compare: no zoom to the limit.
    finger(EventTouch::EventCode::BEGAN, a, 1, 100, 200);
    finger(EventTouch::EventCode::BEGAN, b, 2, 100, 200);
    finger(EventTouch::EventCode::MOVED, b, 2, 100, 200);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2.0f);
    finger(EventTouch::EventCode::CANCELLED, a, 1, 100, 200);
    finger(EventTouch::EventCode::CANCELLED, b, 2, 100, 200);
}

TEST_F(ScrollViewTest, TouchesOutsideOrHiddenAreRefused)
{
    began(350, 100);
    EXPECT_FALSE(view->isDragging()) << "outside the view rectangle";
    ended(350, 100);
    Node* holder = Node::create();
    scene->addChild(holder);
    // The pool still holds a reference, so the view survives between parents. It is visible
    // itself, so only the hidden holder can refuse the touch.
    view->removeFromParentAndCleanup(false);
    holder->addChild(view);
    holder->setVisible(false);
    began(100, 100);
    EXPECT_FALSE(view->isDragging()) << "a hidden ancestor";
    ended(100, 100);
}

// A view inside the view on the same axis: the inner one takes the drag, the outer one only what
// the inner cannot (an inner view without bounce at its end), one step a frame.
TEST_F(ScrollViewTest, NestedViewsShareADragOnce)
{
    struct Case {
        const char* name;
        bool bounceable;
        float innerStart;
        float inner;
        float outer;
    };
    // Six steps of 10 count. At its end the inner view takes the first in full and the other five
    // at 0.35, giving 10 + 17.5 = 27.5. Without bounce, two steps bring it from -20 to 0 and the
    // remaining four move the outer view by 40.
    const Case cases[] = {{"room to move", true, -400, 60, 0},
                          {"a rubber band at its end", true, 0, 10 + 5 * 3.5f, 0},
                          {"no bounce, 20 short of its end", false, -20, 20, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view->setDirection(Direction::VERTICAL);
        view->setContentOffset(Vec2(0, -300));
        Layer* rows = Layer::create();
        ScrollView* inner = ScrollView::create(Size(300, 200), rows);
        inner->setDirection(Direction::VERTICAL);
        inner->setContentSize(Size(300, 600));
        inner->setBounceable(c.bounceable);
        // In the content at 400..600: on the screen at 100..300.
        inner->setPosition(Vec2(0, 400));
        content->addChild(inner);
        // Comes after the size and the bounce setting: without bounce the offset is clamped at
        // once, to limits that depend on the size.
        inner->setContentOffset(Vec2(0, c.innerStart));
        // The step that passes the threshold starts the drags; six steps of 10 follow.
        dragUp(150, {10, 10, 10, 10, 10, 10, 10});
        EXPECT_NEAR(inner->getContentOffset().y - c.innerStart, c.inner, 0.01f);
        EXPECT_NEAR(y() + 300, c.outer, 0.01f);
        // Ends the gesture while the inner view is still attached; removing that view then leaves
        // nothing under the finger for the next case.
        cancelled(100, m_lastY);
        inner->removeFromParent();
    }
}

TEST_F(ScrollViewTest, NodeVisibilityAndViewRect)
{
    view->setContentOffset(Vec2(0, -300));
    struct Case {
        const char* name;
        Rect box;
        bool visible;
    };
    // At offset -300 the view shows the content from y = 300 to 700. The box at 690 reaches 710,
    // and partly inside counts as visible.
    const Case cases[] = {{"inside", Rect(10, 400, 20, 20), true},
                          {"below", Rect(10, 200, 20, 20), false},
                          {"above", Rect(10, 720, 20, 20), false},
                          {"straddling the top", Rect(10, 690, 20, 20), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        node->setContentSize(c.box.size);
        node->setPosition(c.box.origin);
        content->addChild(node);
        EXPECT_EQ(view->isNodeVisible(node), c.visible);
    }

    Node* holder = Node::create();
    holder->setScale(-0.5f, 2);
    holder->setPosition(Vec2(400, 10));
    scene->addChild(holder);
    view->removeFromParentAndCleanup(false);
    holder->addChild(view);
    // The rectangle is in world space and stays positive under a mirrored parent: x runs from 400
    // - 300 * 0.5 = 250 to 400, and the height is 400 * 2 = 800.
    const Rect rect = view->getViewRect();
    EXPECT_EQ(rect.origin, Vec2(250, 10));
    EXPECT_EQ(rect.size, Size(150, 800));
}

TEST_F(ScrollViewTest, PauseAndResumeTheContent)
{
    Node* child = Node::create();
    view->addChild(child);
    child->runAction(MoveBy::create(1, Vec2(10, 0)));
    view->pause(nullptr);
    director->getActionManager()->update(0.5f);
    EXPECT_EQ(child->getPositionX(), 0) << "paused";
    view->resume(nullptr);
    // The action's first update takes no time, so a second one is needed before the child moves.
    director->getActionManager()->update(0.5f);
    director->getActionManager()->update(0.5f);
    EXPECT_GT(child->getPositionX(), 0);
}

/// Clipping drawn into the 64 x 64 frame.
class ScrollViewClipTest : public test::ControlFixture {};

TEST_F(ScrollViewClipTest, ClipsToTheViewAndInsideAClippingParent)
{
    struct Case {
        const char* name;
        bool parentClips;
        Rect parent;
        Vec2 red;
        Vec2 black;
    };
    // The view covers 4 to 36 on both axes. The parent at 16 to 56 leaves 16 to 36, so (10, 10) is
    // black although it is in the view. The parent at 40 to 60 shares nothing with the view, so
    // its own box is used and the layer, reaching 68, shows red at (50, 50).
    const Case cases[] = {
        {"own rectangle", false, Rect(), Vec2(20, 20), Vec2(40, 40)},
        {"parent overlapping", true, Rect(16, 16, 40, 40), Vec2(20, 20), Vec2(10, 10)},
        {"parent disjoint: the parent's box stays", true, Rect(40, 40, 20, 20), Vec2(50, 50), Vec2(20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = ScrollView::create(Size(32, 32), LayerColor::create(Color4B(255, 0, 0, 255), 64, 64));
        view->setPosition(Vec2(4, 4));
        Node* root = c.parentClips ? static_cast<Node*>(ClippingRectangleNode::create(c.parent)) : Node::create();
        root->addChild(view);
        drawFrame(root);
        EXPECT_EQ(pixel(static_cast<int>(c.red.x), static_cast<int>(c.red.y)), (test::Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixel(static_cast<int>(c.black.x), static_cast<int>(c.black.y)), (test::Rgba{0, 0, 0, 255}));
        // Starts as GL_TRUE so that a query that writes nothing fails the check below.
        GLboolean scissor = GL_TRUE;
        glCheck(glGetBooleanv(GL_SCISSOR_TEST, &scissor));
        EXPECT_EQ(scissor, GL_FALSE) << "the scissor test is off again after the frame";
    }
}

} // namespace
} // namespace mica
