/*
 * Drives a HostView directly, without a window, and checks what comes out at its far side: scaled
 * touches at the touch target, text and keyboard notifications at an IMEDelegate, and focus
 * changes on registered text fields. The fixture's view is 320 by 480 points at scale 2, and its
 * touch target appends to calls, which the touch tests then read. Text needs a sink attached to
 * the IME first, while keyboard notifications also reach one that is not. The rectangle conversion
 * is static and is tested with plain values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event/IMEDispatcher.h"
#include "platform/linux/HostView.h"

namespace mica {
namespace {

// One invocation of the touch target. The vectors copy the arrays passed in, so a record stays
// valid after the callback returns; ids, xs and ys are parallel.
struct Call {
    HostView::TouchPhase phase;
    std::vector<intptr_t> ids;
    std::vector<float> xs;
    std::vector<float> ys;
};

class HostViewTest : public testing::Test {
protected:
    HostView view{320, 480, 2.0f};
    std::vector<Call> calls;

    void SetUp() override
    {
        view.setTouchTarget([this](HostView::TouchPhase phase, int n, intptr_t* ids, float* xs, float* ys) {
            calls.push_back({phase, {ids, ids + n}, {xs, xs + n}, {ys, ys + n}});
        });
    }
};

TEST_F(HostViewTest, SurfaceSizeInPixels)
{
    EXPECT_EQ(view.getWidth(), 640);
    EXPECT_EQ(view.getHeight(), 960);
    // The size in points is cut to whole numbers before scaling: 320.7 becomes 320, times 1.5 is
    // 480. Scaling first would give 481 by 721.
    HostView odd(320.7f, 480.9f, 1.5f);
    EXPECT_EQ(odd.getWidth(), 480);
    EXPECT_EQ(odd.getHeight(), 720);
}

TEST_F(HostViewTest, ViewToSurfaceConversions)
{
    const Vec2 p = view.convertPointFromViewToSurface(Vec2(160, 120));
    EXPECT_FLOAT_EQ(p.x, 320.0f);
    EXPECT_FLOAT_EQ(p.y, 240.0f);
    const Rect r = view.convertRectFromViewToSurface(Rect(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(r.origin.x, 20.0f);
    EXPECT_FLOAT_EQ(r.origin.y, 40.0f);
    EXPECT_FLOAT_EQ(r.size.width, 60.0f);
    EXPECT_FLOAT_EQ(r.size.height, 80.0f);
}

TEST_F(HostViewTest, TouchesAreScaledAndPhasedAsGiven)
{
    // A touch is given as id, x, y in view points and delivered in surface pixels, so 20.5 arrives
    // as 41 at scale 2. The id passes through unchanged.
    view.touchesBegan({{7, 10.0f, 20.5f}});
    view.touchesMoved({{7, 11.0f, 21.0f}});
    view.touchesEnded({{7, 12.0f, 22.0f}});
    view.touchesCancelled({{8, 1.0f, 1.0f}});
    ASSERT_EQ(calls.size(), 4u);
    const HostView::TouchPhase phases[] = {HostView::TouchPhase::Began, HostView::TouchPhase::Moved,
                                           HostView::TouchPhase::Ended, HostView::TouchPhase::Cancelled};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(calls[i].phase, phases[i]);
    EXPECT_EQ(calls[0].ids, std::vector<intptr_t>{7});
    EXPECT_FLOAT_EQ(calls[0].xs[0], 20.0f);
    EXPECT_FLOAT_EQ(calls[0].ys[0], 41.0f);
    EXPECT_FLOAT_EQ(calls[2].xs[0], 24.0f);
}

TEST_F(HostViewTest, AtMostTenTouchesPerCall)
{
    std::vector<HostView::TouchPoint> touches;
    // Ids 100 to 111 go in and the first ten are kept, so the last one delivered is 109, with x =
    // 9 * 2 = 18. The other two are dropped, not sent in a second call.
    for (int i = 0; i < 12; ++i)
        touches.push_back({100 + i, static_cast<float>(i), 0.0f});
    view.touchesBegan(touches);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].ids.size(), 10u);
    EXPECT_EQ(calls[0].ids.front(), 100);
    EXPECT_EQ(calls[0].ids.back(), 109);
    EXPECT_FLOAT_EQ(calls[0].xs.back(), 18.0f);
}

/// A text delegate that can attach and records what it is given.
class TextSink : public IMEDelegate {
public:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* text, std::size_t len) override { events.push_back("insert " + std::string(text, len)); }
    void deleteBackward() override { events.push_back("delete"); }
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override { note("willShow", info); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override { note("didShow", info); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override { note("willHide", info); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override { note("didHide", info); }

    std::vector<std::string> events;
    std::vector<IMEKeyboardNotificationInfo> infos;

private:
    // Keyboard notifications add to both vectors, but text and delete events add to events alone.
    // The indexes of the two match only while no text event has been recorded.
    void note(const char* what, IMEKeyboardNotificationInfo& info)
    {
        events.push_back(what);
        infos.push_back(info);
    }
};

TEST_F(HostViewTest, ComposedTextArrivesOnceWhenCommitted)
{
    TextSink sink;
    // Text goes to the attached delegate, so the sink has to attach before any is sent.
    ASSERT_TRUE(sink.attachWithIME());
    view.setMarkedText("n");
    view.setMarkedText("\xE4\xBD\xA0"); // the composition so far
    EXPECT_TRUE(sink.events.empty());
    // Each setMarkedText replaces the composition, so only its latest value is committed and the
    // earlier "n" never arrives. Committing also clears it, which is why the second unmarkText
    // sends nothing.
    view.unmarkText();
    view.unmarkText();
    EXPECT_EQ(sink.events, std::vector<std::string>{"insert \xE4\xBD\xA0"});

    sink.events.clear();
    view.setMarkedText("abc");
    // Inserting "A" discards the pending "abc", and the delete below discards "x" while still
    // reaching the delegate. The final unmarkText therefore finds nothing to commit.
    view.insertText("A");
    view.setMarkedText("x");
    view.deleteBackward();
    view.unmarkText();
    EXPECT_EQ(sink.events, (std::vector<std::string>{"insert A", "delete"}))
        << "committed text and delete drop the composition";
    ASSERT_TRUE(sink.detachWithIME());
}

TEST_F(HostViewTest, ResponderStateFollowsTheEngine)
{
    EXPECT_FALSE(view.canBecomeFirstResponder()) << "the platform alone never makes it the responder";
    // A composition left over from before must not survive the change of responder: becoming first
    // responder drops it and also shows the keyboard.
    view.setMarkedText("x");
    EXPECT_TRUE(view.becomeFirstResponder());
    EXPECT_FALSE(view.markedText().has_value());
    EXPECT_TRUE(view.isKeyboardShown());
    EXPECT_TRUE(view.resignFirstResponder());
    EXPECT_FALSE(view.isKeyboardShown());
    EXPECT_FALSE(view.canBecomeFirstResponder());
}

TEST(HostViewKeyboardTest, RectangleConversion)
{
    // The mapping holds the x scale, the y scale and the vertical viewport offset. A converted
    // rectangle is multiplied by contentScale and divided by the mapping's scales.
    struct Case {
        const char* name;
        InterfaceOrientation orientation;
        Rect end;
        Size view;
        float contentScale;
        HostView::DesignMapping mapping;
        Rect expected;
    };
    // In portrait y is flipped to count from the bottom: 480 - 264 - 216 = 0. With scales 2 and
    // 0.5, x = 10 / 2 = 5, the width is 300 / 2 = 150 and the height 200 / 0.5 = 400. Upside down,
    // x is mirrored: 320 - 10 - 100 = 210. In landscape width and height change places, so 162 by
    // 480 becomes 480 by 162.
    const Case cases[] = {
        {"portrait, show all x2", InterfaceOrientation::Portrait, Rect(0, 264, 320, 216), Size(320, 480), 2.0f,
         {2.0f, 2.0f, 0.0f}, Rect(0, 0, 320, 216)},
        {"portrait, half-height keyboard", InterfaceOrientation::Portrait, Rect(0, 372, 320, 108), Size(320, 480),
         1.0f, {1.0f, 1.0f, 0.0f}, Rect(0, 0, 320, 108)},
        {"negative viewport offset grows the height", InterfaceOrientation::Portrait, Rect(0, 264, 320, 216),
         Size(320, 480), 1.0f, {1.0f, 1.0f, -10.0f}, Rect(0, 0, 320, 226)},
        {"independent scales", InterfaceOrientation::Portrait, Rect(10, 280, 300, 200), Size(320, 480), 1.0f,
         {2.0f, 0.5f, 0.0f}, Rect(5, 0, 150, 400)},
        {"upside down mirrors x", InterfaceOrientation::PortraitUpsideDown, Rect(10, 0, 100, 50), Size(320, 480),
         1.0f, {1.0f, 1.0f, 0.0f}, Rect(210, 0, 100, 50)},
        {"landscape right swaps", InterfaceOrientation::LandscapeRight, Rect(0, 0, 162, 480), Size(320, 480), 1.0f,
         {1.0f, 1.0f, 0.0f}, Rect(0, 0, 480, 162)},
        {"landscape left", InterfaceOrientation::LandscapeLeft, Rect(158, 0, 162, 480), Size(320, 480), 1.0f,
         {1.0f, 1.0f, 0.0f}, Rect(0, 0, 480, 162)},
        {"unknown orientation unchanged", InterfaceOrientation::Unknown, Rect(1, 2, 3, 4), Size(320, 480), 1.0f,
         {1.0f, 1.0f, 0.0f}, Rect(1, 2, 3, 4)},
    };
    for (const auto& c : cases) {
        Rect begin = c.end;
        Rect end = c.end;
        // Both rectangles are converted in place, so they are fresh copies for each case.
        HostView::convertKeyboardRects(begin, end, c.view, c.orientation, c.contentScale, c.mapping);
        EXPECT_FLOAT_EQ(end.origin.x, c.expected.origin.x) << c.name;
        EXPECT_FLOAT_EQ(end.origin.y, c.expected.origin.y) << c.name;
        EXPECT_FLOAT_EQ(end.size.width, c.expected.size.width) << c.name;
        EXPECT_FLOAT_EQ(end.size.height, c.expected.size.height) << c.name;
    }
}

TEST(HostViewKeyboardTest, NegativeOffsetMovesOnlyTheBeginRectangle)
{
    Rect begin(0, 264, 320, 216);
    Rect end(0, 264, 320, 216);
    // Both rectangles flip to y = 0 and the offset then takes them to -10. The end rectangle is
    // brought back to 0 and made 10 taller instead, while begin keeps the shifted position.
    HostView::convertKeyboardRects(begin, end, Size(320, 480), InterfaceOrientation::Portrait, 1.0f,
                                   {1.0f, 1.0f, -10.0f});
    EXPECT_FLOAT_EQ(begin.origin.y, -10.0f);
    EXPECT_FLOAT_EQ(end.origin.y, 0.0f);
}

TEST(HostViewKeyboardTest, SimulatedKeyboardPostsNotificationsInDesignPoints)
{
    HostView view(320, 480, 2.0f);
    // The mapping's scale of 2 cancels the view's content scale of 2, so design points equal view
    // points and the heights below can be read directly.
    view.setMappingSource([] { return HostView::DesignMapping{2.0f, 2.0f, 0.0f}; });
    // Never attached: keyboard notifications reach a delegate that merely exists, unlike inserted
    // text.
    TextSink sink;
    view.showKeyboard();
    ASSERT_EQ(sink.events, (std::vector<std::string>{"willShow", "didShow"}));
    // Index 1 is didShow, the second of the two notifications just checked.
    const auto& shown = sink.infos[1];
    EXPECT_FLOAT_EQ(shown.end.origin.y, 0.0f);
    EXPECT_FLOAT_EQ(shown.end.size.height, 216.0f);
    EXPECT_FLOAT_EQ(shown.begin.origin.y, -216.0f) << "starts below the view";
    EXPECT_FLOAT_EQ(shown.duration, HostView::kKeyboardAnimationDuration);
    EXPECT_TRUE(view.isKeyboardShown());
    // The caret rectangle sits one small system font size above the top of the 216-point keyboard.
    EXPECT_FLOAT_EQ(view.getCaretRect().origin.y, 480.0f - (216.0f + HostView::kSmallSystemFontSize));

    // Switching to another field while the keyboard is up announces willShow again, with no
    // didShow after it.
    view.doAnimationWhenAnotherEditBeClicked();
    EXPECT_EQ(sink.events.back(), "willShow");

    view.hideKeyboard();
    EXPECT_EQ(sink.events.back(), "didHide");
    EXPECT_FALSE(view.isKeyboardShown());
    EXPECT_FLOAT_EQ(view.getCaretRect().size.width, 0.0f);
}

// A stand-alone text field whose focus is a plain flag, so a test can set it and see whether the
// view cleared it.
class FocusedField : public HostTextField {
public:
    bool isFirstResponder() const override { return focused; }
    void resignFirstResponder() override { focused = false; }
    bool containsPoint(const Vec2& p) const override { return frame.containsPoint(p); }
    bool focused{true};
    Rect frame;
};

TEST_F(HostViewTest, TapWhileKeyboardShownResignsTheFocusedFieldAndStillArrives)
{
    FocusedField other;
    // The unfocused field is registered first, so the view has to look past it to find the one
    // that holds the focus.
    other.focused = false;
    FocusedField field;
    view.addTextField(&other);
    view.addTextField(&field);
    view.touchesBegan({{1, 5, 5}});
    EXPECT_TRUE(field.focused) << "keyboard not shown yet";
    view.showKeyboard();
    view.touchesBegan({{2, 5, 5}});
    EXPECT_FALSE(field.focused);
    EXPECT_EQ(calls.size(), 2u);
    // The view is a fixture member and outlives these local fields, so they are unregistered
    // before they go out of scope.
    view.removeTextField(&field);
    view.removeTextField(&other);
}

TEST_F(HostViewTest, OnlyATouchOffTheFocusedFieldResignsIt)
{
    FocusedField field;
    field.frame = Rect(10, 10, 100, 30);
    view.addTextField(&field);
    view.showKeyboard();
    struct Case {
        const char* name;
        std::vector<HostView::TouchPoint> touches;
        bool stillFocused;
    };
    // The frame spans x 10 to 110 and y 10 to 40, and its edges count as inside, so (110, 40)
    // keeps the focus. One touch outside is enough to resign, even with another inside, and so is
    // an empty list.
    const Case cases[] = {
        {"inside", {{1, 50, 20}}, true},
        {"on the edge", {{1, 110, 40}}, true},
        {"outside", {{1, 50, 60}}, false},
        {"one of two outside", {{1, 50, 20}, {2, 200, 20}}, false},
        {"none", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have cleared the focus and has added to calls, so both are reset.
        field.focused = true;
        calls.clear();
        view.touchesBegan(c.touches);
        EXPECT_EQ(field.focused, c.stillFocused);
        EXPECT_EQ(calls.size(), 1u) << "the touches reach the engine either way";
    }
    view.removeTextField(&field);
}

TEST_F(HostViewTest, MovingOutOfTheKeyboardsWay)
{
    view.setMappingSource([] { return HostView::DesignMapping{2.0f, 2.0f, 0.0f}; });
    // A positive distance moves the view up by that much, here to y = -50, since the two scales of
    // 2 cancel. A negative one returns it to 0 and does not push it down by 30.
    view.doAnimationWhenKeyboardMoveWithDuration(0.25f, 50.0f);
    EXPECT_FLOAT_EQ(view.getFrame().origin.y, -50.0f);
    view.doAnimationWhenKeyboardMoveWithDuration(0.25f, -30.0f);
    EXPECT_FLOAT_EQ(view.getFrame().origin.y, 0.0f) << "negative distance: rest position";
}

} // namespace
} // namespace mica
