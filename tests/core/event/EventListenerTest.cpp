/*
 * Exercises the listener kinds by building each one with create(), filling in callbacks and
 * passing a hand-made event straight to the function from getCallback(), so no dispatcher takes
 * part. That call shows how a listener chooses among its callbacks and what it does when one is
 * unset. Other tests cover availability, listener ids and clone(), and the last two cover how
 * Touch and EventMouse move their start, previous and current points when a new position arrives.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/event/EventAcceleration.h"
#include "core/event/EventCustom.h"
#include "core/event/EventFocus.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerCustom.h"
#include "core/event/EventListenerFocus.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerMouse.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/EventMouse.h"
#include "core/event/Touch.h"

namespace mica {
namespace {

// One row of the availability table. make builds and configures a fresh listener inside the loop,
// so the rows share no state and concrete listener types can sit behind one EventListener pointer.
struct AvailabilityCase {
    const char* name;
    std::function<EventListener*()> make;
    bool available;
};

// Availability is a rule of each kind. One-by-one touch needs onTouchBegan, and having only
// onTouchMoved is not enough, while all-at-once touch accepts onTouchesCancelled alone. A mouse
// listener is available with nothing set, and so is an acceleration listener with an empty
// callback, but a custom listener with an empty callback is not.
TEST(EventListenerTest, AvailabilityFollowsTheCallbacksOfEachKind)
{
    const std::vector<AvailabilityCase> cases = {
        {"one-by-one without began", [] {
             auto* l = EventListenerTouchOneByOne::create();
             l->onTouchMoved = [](Touch*, Event*) {};
             return l;
         }, false},
        {"one-by-one with began", [] {
             auto* l = EventListenerTouchOneByOne::create();
             l->onTouchBegan = [](Touch*, Event*) { return true; };
             return l;
         }, true},
        {"all-at-once without callbacks", [] { return EventListenerTouchAllAtOnce::create(); }, false},
        {"all-at-once with cancelled only", [] {
             auto* l = EventListenerTouchAllAtOnce::create();
             l->onTouchesCancelled = [](const std::vector<Touch*>&, Event*) {};
             return l;
         }, true},
        {"keyboard without callbacks", [] { return EventListenerKeyboard::create(); }, false},
        {"keyboard with released", [] {
             auto* l = EventListenerKeyboard::create();
             l->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
             return l;
         }, true},
        {"mouse without callbacks", [] { return EventListenerMouse::create(); }, true},
        {"acceleration with empty callback", [] { return EventListenerAcceleration::create(nullptr); }, true},
        {"focus without callback", [] { return EventListenerFocus::create(); }, false},
        {"custom with empty callback", [] { return EventListenerCustom::create("x", nullptr); }, false},
        {"custom with callback", [] { return EventListenerCustom::create("x", [](EventCustom*) {}); }, true},
    };
    for (const auto& c : cases) {
        EventListener* listener = c.make();
        // Stops the test on null, since the checks below dereference the pointer.
        ASSERT_NE(listener, nullptr) << c.name;
        EXPECT_EQ(listener->checkAvailable(), c.available) << c.name;
        // These three hold for every row, available or not: a new listener is unregistered, paused
        // and enabled.
        EXPECT_FALSE(listener->isRegistered()) << c.name;
        EXPECT_TRUE(listener->isPaused()) << c.name;
        EXPECT_TRUE(listener->isEnabled()) << c.name;
    }
}

// The built-in kinds have constant ids, whereas a custom listener takes the name given to create()
// as its id. Missing callbacks do not matter here, as the id is readable on a listener that is not
// available.
TEST(EventListenerTest, ListenerIdsAreFixedPerKind)
{
    EXPECT_EQ(EventListenerTouchOneByOne::create()->getListenerID(), "__mc_touch_one_by_one");
    EXPECT_EQ(EventListenerTouchAllAtOnce::create()->getListenerID(), "__mc_touch_all_at_once");
    EXPECT_EQ(EventListenerKeyboard::create()->getListenerID(), "__mc_keyboard");
    EXPECT_EQ(EventListenerMouse::create()->getListenerID(), "__mc_mouse");
    EXPECT_EQ(EventListenerAcceleration::create(nullptr)->getListenerID(), "__mc_acceleration");
    EXPECT_EQ(EventListenerFocus::create()->getListenerID(), "__mc_focus_event");
    EXPECT_EQ(EventListenerCustom::create("game_over", nullptr)->getListenerID(), "game_over");
    EXPECT_EQ(EventListenerCustom::create("game_over", nullptr)->getType(), EventListener::Type::CUSTOM);
}

TEST(EventListenerTest, KeyboardCallsOnlyTheCallbackOfTheEventsDirection)
{
    std::vector<std::string> calls;
    auto* listener = EventListenerKeyboard::create();
    listener->onKeyPressed = [&](EventKeyboard::KeyCode code, Event*) {
        calls.push_back("pressed " + std::to_string(static_cast<int>(code)));
    };

    // With only onKeyPressed set, a release must be dropped rather than passed to the one callback
    // that exists.
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    listener->getCallback()(&released);
    EXPECT_TRUE(calls.empty()) << "a release with only onKeyPressed set calls nothing";

    // 1234 is cast into the enum to show that the listener forwards a code without checking it
    // against the named ones.
    EventKeyboard pressed(static_cast<EventKeyboard::KeyCode>(1234), true);
    listener->getCallback()(&pressed);
    EXPECT_EQ(calls, std::vector<std::string>{"pressed 1234"}) << "unnamed key codes pass unchanged";

    // Assigned after two dispatches, yet the next release reaches it, so callbacks may be set
    // late. The same event object as before now yields "released 7", 7 being the numeric value of
    // KEY_BACK.
    listener->onKeyReleased = [&](EventKeyboard::KeyCode code, Event*) {
        calls.push_back("released " + std::to_string(static_cast<int>(code)));
    };
    listener->getCallback()(&released);
    EXPECT_EQ(calls.back(), "released 7");
}

// All four callbacks are set on each listener, and each appends its word instead of assigning it.
// A wrong extra call would therefore show, for instance as "downup", and MOUSE_NONE must leave the
// string empty.
TEST(EventListenerTest, MouseEventTypeSelectsTheCallback)
{
    struct Case {
        EventMouse::MouseEventType type;
        const char* expected;
    };
    const Case cases[] = {
        {EventMouse::MouseEventType::MOUSE_NONE, ""},
        {EventMouse::MouseEventType::MOUSE_DOWN, "down"},
        {EventMouse::MouseEventType::MOUSE_UP, "up"},
        {EventMouse::MouseEventType::MOUSE_MOVE, "move"},
        {EventMouse::MouseEventType::MOUSE_SCROLL, "scroll"},
    };
    for (const auto& c : cases) {
        std::string called;
        auto* listener = EventListenerMouse::create();
        listener->onMouseDown = [&](Event*) { called += "down"; };
        listener->onMouseUp = [&](Event*) { called += "up"; };
        listener->onMouseMove = [&](Event*) { called += "move"; };
        listener->onMouseScroll = [&](Event*) { called += "scroll"; };
        EventMouse event(c.type);
        listener->getCallback()(&event);
        EXPECT_EQ(called, c.expected) << static_cast<int>(c.type);
    }

    auto* bare = EventListenerMouse::create();
    EventMouse down(EventMouse::MouseEventType::MOUSE_DOWN);
    bare->getCallback()(&down); // unset callbacks are skipped
}

// Calling an empty std::function throws std::bad_function_call, so the listeners have to test a
// callback before using it. The calls without an expectation pass by returning normally.
TEST(EventListenerTest, AccelerationAndFocusSkipEmptyCallbacks)
{
    Acceleration sample;
    sample.x = 0.5;
    EventAcceleration event(sample);
    auto* empty = EventListenerAcceleration::create(nullptr);
    empty->getCallback()(&event);

    double seenX = 0;
    // The callback gets a pointer to the reading. 0.5 is exact in binary, so comparing with
    // EXPECT_EQ is sound.
    auto* listener = EventListenerAcceleration::create([&](Acceleration* acc, Event*) { seenX = acc->x; });
    listener->getCallback()(&event);
    EXPECT_EQ(seenX, 0.5);

    auto* focus = EventListenerFocus::create();
    focus->onFocusChanged = [](ui::Widget*, ui::Widget*) {};
    // Setting and then clearing the callback must leave the listener as if it had never been set.
    focus->onFocusChanged = nullptr;
    EventFocus focusEvent(nullptr, nullptr);
    focus->getCallback()(&focusEvent);
}

// A clone is a separate object that carries the callbacks along with the swallow flag or the
// custom id.
TEST(EventListenerTest, CloneCopiesCallbacksAndOneByOneState)
{
    int began = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // The lambda captures began by reference, so the original and its clone count in the same
    // variable. The first call raises it to 1 and returns true.
    listener->onTouchBegan = [&](Touch*, Event*) { return ++began > 0; };
    listener->setSwallowTouches(true);
    auto* copy = listener->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, listener);
    EXPECT_TRUE(copy->isSwallowTouches());
    // Null arguments are fine here because the lambda ignores both.
    copy->onTouchBegan(nullptr, nullptr);
    EXPECT_EQ(began, 1);

    bool customCalled = false;
    auto* custom = EventListenerCustom::create("name", [&](EventCustom*) { customCalled = true; });
    auto* customCopy = custom->clone();
    EXPECT_EQ(customCopy->getListenerID(), "name");
    EventCustom event("name");
    customCopy->getCallback()(&event);
    EXPECT_TRUE(customCalled);
}

// The first position fills start, previous and current alike, so a new touch reports no movement.
// The second call shifts current into previous: x goes from 10 to 15 with previous at 10, and
// start stays at 10.
TEST(TouchTest, FirstInfoCapturesStartAndGivesNoMovement)
{
    Touch touch;
    touch.setTouchInfo(3, 10, 20);
    EXPECT_EQ(touch.getID(), 3);
    EXPECT_EQ(touch.getStartLocationInView().x, 10);
    EXPECT_EQ(touch.getPreviousLocationInView().y, 20);
    EXPECT_EQ(touch.getLocationInView().x, 10);

    touch.setTouchInfo(3, 15, 26);
    EXPECT_EQ(touch.getPreviousLocationInView().x, 10);
    EXPECT_EQ(touch.getLocationInView().y, 26);
    EXPECT_EQ(touch.getStartLocationInView().x, 10) << "the start point is captured once";
}

// Unlike Touch, the first position leaves previous at (0, 0) while start becomes (4, 5). The
// second call moves (4, 5) into previous and keeps start. Before any button is set,
// getMouseButton() gives -1.
TEST(EventMouseTest, FirstCursorPositionLeavesPreviousAtOrigin)
{
    EventMouse event(EventMouse::MouseEventType::MOUSE_MOVE);
    EXPECT_EQ(event.getMouseButton(), -1);
    event.setCursorPosition(4, 5);
    EXPECT_EQ(event.getPreviousLocationInView().x, 0);
    EXPECT_EQ(event.getPreviousLocationInView().y, 0);
    EXPECT_EQ(event.getStartLocationInView().x, 4);
    event.setCursorPosition(6, 7);
    EXPECT_EQ(event.getPreviousLocationInView().x, 4);
    EXPECT_EQ(event.getStartLocationInView().y, 5);
    EXPECT_EQ(event.getCursorX(), 6);
}

} // namespace
} // namespace mica
