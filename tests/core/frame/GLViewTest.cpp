/*
 * Checks how a GLView maps a design resolution onto its frame, and how it turns raw platform
 * touches into events. The sizing tests compare scale, viewport and visible area after
 * setDesignResolutionSize. The touch tests feed ids and pixel positions to the view's handlers;
 * these assign small slot ids, convert the points through the viewport and send events through the
 * Director's dispatcher to a listener that writes them down as text. Fingers put down in a test
 * have to be lifted or cancelled before it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "support/RefLeakCheck.h"

namespace mica {
namespace {

// The smallest concrete view: the platform hooks do nothing or report ready, so the base class
// logic runs without a window or GL context.
class TestView : public GLView {
public:
    // The result is autoreleased, so callers don't release it and must not keep it past the next
    // pool clear.
    static TestView* create(float width, float height)
    {
        auto* view = new TestView;
        view->setFrameSize(width, height);
        view->autorelease();
        return view;
    }
    void end() override { release(); }
    bool isOpenGLReady() override { return true; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

TEST(GLViewTest, DesignResolutionPolicies)
{
    struct Case {
        const char* name;
        ResolutionPolicy policy;
        float scaleX, scaleY;
        Rect viewport;
        Size design;
        Size visibleSize;
        Vec2 visibleOrigin;
    };
    const float showAll = 2048.0f / 960.0f;
    // The frame is 2048x1536 and the design 960x640, so the axis ratios are 2.1333 and 2.4.
    // SHOW_ALL takes the smaller: 640 * 2.1333 = 1365.33, leaving bars of (1536 - 1365.33) / 2 =
    // 85.33. NO_BORDER takes the larger: 960 * 2.4 = 2304 overflows by 128 pixels a side, which is
    // 53.33 design units. FIXED_HEIGHT widens the design to 2048 / 2.4 = 853.33, rounded up to
    // 854, hence the -0.8 origin. FIXED_WIDTH gets 1536 / 2.1333 = 720. EXACT_FIT scales each axis
    // separately.
    const Case cases[] = {
        {"show all", ResolutionPolicy::SHOW_ALL, showAll, showAll, Rect(0, 85.3333f, 2048, 1365.3333f),
         Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {"no border", ResolutionPolicy::NO_BORDER, 2.4f, 2.4f, Rect(-128, 0, 2304, 1536), Size(960, 640),
         Size(853.3333f, 640), Vec2(53.3333f, 0)},
        {"fixed height", ResolutionPolicy::FIXED_HEIGHT, 2.4f, 2.4f, Rect(-0.8f, 0, 2049.6f, 1536),
         Size(854, 640), Size(854, 640), Vec2(0, 0)},
        {"fixed width", ResolutionPolicy::FIXED_WIDTH, showAll, showAll, Rect(0, 0, 2048, 1536),
         Size(960, 720), Size(960, 720), Vec2(0, 0)},
        {"exact fit", ResolutionPolicy::EXACT_FIT, showAll, 2.4f, Rect(0, 0, 2048, 1536), Size(960, 640),
         Size(960, 640), Vec2(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = TestView::create(2048, 1536);
        view->setDesignResolutionSize(960, 640, c.policy);
        EXPECT_FLOAT_EQ(view->getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(view->getScaleY(), c.scaleY);
        const Rect& viewport = view->getViewPortRect();
        // The expected values are rounded to four decimals, so a tolerance is used instead of
        // exact comparison.
        EXPECT_NEAR(viewport.origin.x, c.viewport.origin.x, 1e-3);
        EXPECT_NEAR(viewport.origin.y, c.viewport.origin.y, 1e-3);
        EXPECT_NEAR(viewport.size.width, c.viewport.size.width, 1e-3);
        EXPECT_NEAR(viewport.size.height, c.viewport.size.height, 1e-3);
        EXPECT_EQ(view->getDesignResolutionSize(), c.design);
        EXPECT_NEAR(view->getVisibleSize().width, c.visibleSize.width, 1e-3);
        EXPECT_NEAR(view->getVisibleSize().height, c.visibleSize.height, 1e-3);
        EXPECT_NEAR(view->getVisibleOrigin().x, c.visibleOrigin.x, 1e-3);
        EXPECT_NEAR(view->getVisibleOrigin().y, c.visibleOrigin.y, 1e-3);
        EXPECT_EQ(view->getResolutionPolicy(), c.policy);
        EXPECT_EQ(Director::getInstance()->getWinSize(), c.design) << "the Director follows the design size";
    }
}

TEST(GLViewTest, ZeroDesignSizeIsIgnoredAndFrameSizeResetsOnlyTheDesignSize)
{
    auto* view = TestView::create(1024, 768);
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::UNKNOWN);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(1024, 768));
    view->setDesignResolutionSize(512, 384, ResolutionPolicy::SHOW_ALL);
    // A zero in either dimension rejects the whole call: neither the policy nor the scale of 1024
    // / 512 = 2 may change.
    view->setDesignResolutionSize(0, 100, ResolutionPolicy::EXACT_FIT);
    view->setDesignResolutionSize(100, 0, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(view->getDesignResolutionSize(), Size(512, 384));
    EXPECT_EQ(view->getResolutionPolicy(), ResolutionPolicy::SHOW_ALL);
    EXPECT_FLOAT_EQ(view->getScaleX(), 2.0f);

    // The design size now equals the new frame, but the scale remains the old 2.0, so code
    // resizing a frame has to set the design resolution again to get a matching mapping.
    view->setFrameSize(800, 600);
    EXPECT_EQ(view->getFrameSize(), Size(800, 600));
    EXPECT_EQ(view->getDesignResolutionSize(), Size(800, 600));
    EXPECT_FLOAT_EQ(view->getScaleX(), 2.0f) << "the mapping waits for setDesignResolutionSize";
}

TEST(GLViewTest, ContextAttributesAreProcessWide)
{
    // The attributes are static state shared by all views, so the previous values are put back at
    // the end to keep later tests unaffected.
    const GLContextAttrs saved = GLView::getGLContextAttrs();
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
    EXPECT_EQ(GLView::getGLContextAttrs().depthBits, 24);
    EXPECT_EQ(GLView::getGLContextAttrs().alphaBits, 8);
    GLContextAttrs restore = saved;
    GLView::setGLContextAttrs(restore);
}

// Records every touch event the dispatcher delivers, as "code:id@x,y" entries.
class GLViewTouchTest : public test::RefLeakCheck {
protected:
    void SetUp() override
    {
        // Created before the leak check starts, so that the singleton's own objects aren't counted
        // against the test.
        Director::getInstance(); // lives beyond the test
        test::RefLeakCheck::SetUp();
        // Made with new instead of create(), which leaves the fixture holding the reference that
        // TearDown releases, with no pool involved.
        view = new TestView;
        view->setFrameSize(200, 100);
        dispatcher = Director::getInstance()->getEventDispatcher();
        // The dispatcher belongs to the long-lived Director, so its enabled flag is remembered
        // here and restored in TearDown.
        m_wasEnabled = dispatcher->isEnabled();
        dispatcher->setEnabled(true);
        listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. Each delivery becomes a single entry however many touches
        // it carries, so two fingers put down together read "began 0@10,20 1@10,20". Coordinates
        // are truncated to whole numbers.
        auto record = [this](const char* code) {
            return [this, code](const std::vector<Touch*>& touches, Event*) {
                std::string entry = code;
                for (Touch* t : touches) {
                    const Vec2 p = t->getLocationInView();
                    entry += " " + std::to_string(t->getID()) + "@" + std::to_string(static_cast<int>(p.x)) +
                             "," + std::to_string(static_cast<int>(p.y));
                }
                events.push_back(entry);
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        listener->onTouchesCancelled = record("cancelled");
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        EXPECT_TRUE(view->getAllTouches().empty()) << "a test left fingers down";
        // The listener and view go before the base TearDown, so that they are no longer held when
        // the leak check finishes.
        dispatcher->removeEventListener(listener);
        dispatcher->setEnabled(m_wasEnabled);
        view->release();
        test::RefLeakCheck::TearDown();
    }

    // All ids in one call share the same point. They are passed by value because the handler is
    // given a pointer into the vector's own storage.
    void begin(std::vector<intptr_t> ids, float x = 10, float y = 20)
    {
        std::vector<float> xs(ids.size(), x), ys(ids.size(), y);
        view->handleTouchesBegin(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void move(std::vector<intptr_t> ids, float x, float y)
    {
        std::vector<float> xs(ids.size(), x), ys(ids.size(), y);
        view->handleTouchesMove(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void end(std::vector<intptr_t> ids, float x = 10, float y = 20)
    {
        std::vector<float> xs(ids.size(), x), ys(ids.size(), y);
        view->handleTouchesEnd(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void cancel(std::vector<intptr_t> ids)
    {
        // Cancelled touches are reported at the origin, which is why expected entries read
        // "0@0,0".
        std::vector<float> xs(ids.size(), 0), ys(ids.size(), 0);
        view->handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }

    TestView* view = nullptr;
    EventDispatcher* dispatcher = nullptr;
    EventListenerTouchAllAtOnce* listener = nullptr;
    std::vector<std::string> events;

private:
    bool m_wasEnabled = false;
};

TEST_F(GLViewTouchTest, AFreedSlotIsTheNextOneTaken)
{
    // Platform ids 1001 and 1002 take slots 0 and 1. Ending 1001 frees slot 0, which 1003 then
    // receives, while 1002 keeps slot 1. Touches are listed by slot, but the cancel event follows
    // the order of the ids passed in.
    begin({1001, 1002});
    end({1001});
    begin({1003});
    ASSERT_EQ(view->getAllTouches().size(), 2u);
    EXPECT_EQ(view->getAllTouches()[0]->getID(), 0);
    EXPECT_EQ(view->getAllTouches()[1]->getID(), 1);
    cancel({1002, 1003});
    EXPECT_EQ(events, (std::vector<std::string>{"began 0@10,20 1@10,20", "ended 0@10,20", "began 0@10,20",
                                                "cancelled 1@0,0 0@0,0"}));
}

TEST_F(GLViewTouchTest, ATouchKeepsItsObjectFromBeganToEnded)
{
    Touch* seen[3] = {};
    // These replace the recording callbacks, so this test compares object addresses and leaves the
    // events list empty.
    listener->onTouchesBegan = [&](const std::vector<Touch*>& t, Event*) { seen[0] = t[0]; };
    listener->onTouchesMoved = [&](const std::vector<Touch*>& t, Event*) { seen[1] = t[0]; };
    listener->onTouchesEnded = [&](const std::vector<Touch*>& t, Event*) { seen[2] = t[0]; };
    begin({7});
    move({7}, 30, 40);
    end({7}, 50, 60);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
}

TEST_F(GLViewTouchTest, RepeatedAndUnknownIdsProduceNoEvent)
{
    begin({5});
    // An id that is already down is ignored, and so are moves, ends and cancels for ids never
    // begun. Only the first begin and the last end reach the listener.
    begin({5});
    move({99}, 1, 1);
    end({99});
    cancel({98});
    end({5});
    EXPECT_EQ(events, (std::vector<std::string>{"began 0@10,20", "ended 0@10,20"}));
}

TEST_F(GLViewTouchTest, ASixteenthFingerIsIgnoredForItsWholeLife)
{
    std::vector<intptr_t> fifteen;
    // The ids run from 16 to 240, well beyond the slot range, so they can't be mistaken for slot
    // numbers.
    for (intptr_t id = 1; id <= 15; ++id)
        fifteen.push_back(id * 16);
    begin(fifteen);
    ASSERT_EQ(view->getAllTouches().size(), 15u);
    // All slots are taken, so this finger gets none; its later move and end then count as coming
    // from an unknown id.
    begin({4242});
    move({4242}, 3, 3);
    end({4242});
    EXPECT_EQ(events.size(), 1u) << "only the first began reached the listener";
    EXPECT_EQ(view->getAllTouches().size(), 15u);
    end(fifteen);
    EXPECT_TRUE(view->getAllTouches().empty());
}

TEST_F(GLViewTouchTest, PointsAreConvertedThroughTheViewport)
{
    // 200x100 pixels showing a 100x100 design: scale 1 (the smaller), viewport x 50.
    view->setDesignResolutionSize(100, 100, ResolutionPolicy::SHOW_ALL);
    // Subtracting the viewport origin and dividing by the scale gives (150 - 50) / 1 = 100 and 80
    // / 1 = 80. The end at x 50 lands on the viewport's left edge, so it becomes 0.
    begin({1}, 150, 80);
    end({1}, 50, 0);
    // A 400x200 design on 200x100 pixels has scale 0.5 and no offset, so pixel (100, 50) becomes
    // (200, 100).
    view->setDesignResolutionSize(400, 200, ResolutionPolicy::EXACT_FIT);
    begin({2}, 100, 50);
    end({2}, 100, 50);
    EXPECT_EQ(events, (std::vector<std::string>{"began 0@100,80", "ended 0@0,0", "began 0@200,100",
                                                "ended 0@200,100"}));
}

} // namespace
} // namespace mica
