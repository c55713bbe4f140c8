/*
 * Checks how the focus moves between widgets: on request, by D-pad keys through a container's
 * search or a widget's own callback, and while widgets are being removed or destroyed. A listener
 * set up for every test records each change as a (lost, got) pair, and a stub container records
 * the searches that reach it. The focused widget and the D-pad switch are shared by all widgets,
 * so tests clear the records between steps and the teardown turns navigation off.
 */
#include <gtest/gtest.h>

#include <new>

#include "WidgetFixture.h"
#include "core/event/EventFocus.h"
#include "core/event/EventKeyboard.h"
#include "core/event/EventListenerFocus.h"

namespace mica {
namespace {

using ui::Widget;
using Direction = Widget::FocusDirection;

/// A container whose search answers a fixed widget and records the question.
class SearchingContainer : public Widget {
public:
    static SearchingContainer* create()
    {
        auto* c = new (std::nothrow) SearchingContainer();
        c->init();
        c->autorelease();
        return c;
    }
    // The question is recorded before anything else, so even a search without an answer is
    // counted. Moving the focus is the search's own work, not left to the caller; with no answer
    // it returns `current`, which means stay.
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override
    {
        asked.emplace_back(direction, current);
        if (answer != nullptr && moveFocus)
            dispatchFocusEvent(current, answer);
        return answer != nullptr ? answer : current;
    }
    Widget* answer{nullptr};
    // When false, the search names a widget without giving it the focus, so the widget the keys
    // start from and the focused one can differ.
    bool moveFocus{true};
    std::vector<std::pair<FocusDirection, Widget*>> asked;

protected:
    // Lets a key pressed on a child bring its search up to this container.
    bool isLayoutContainer() const override { return true; }
};

class WidgetFocusTest : public test::WidgetFixture {
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        auto* listener = EventListenerFocus::create();
        listener->onFocusChanged = [this](Widget* lost, Widget* got) { focusEvents.emplace_back(lost, got); };
        // Lower priorities run first: a listener at -1 is called before this recorder, one at 2
        // after it.
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
        a = named("a");
        b = named("b");
    }
    void TearDown() override
    {
        // The switch is static and would carry over into the next test. It goes off while the
        // fixture's dispatcher is still there.
        Widget::enableDpadNavigation(false);
        WidgetFixture::TearDown();
    }

    Widget* named(const std::string& name)
    {
        // The scene holds the widget from here on, so it outlives a clearing of the pool.
        Widget* w = Widget::create();
        w->setName(name);
        scene->addChild(w);
        return w;
    }
    /// Wraps the default callback so that its calls are recorded in order.
    void record(Widget* w)
    {
        // Assigning replaces the default callback, so the wrapper must update both focused flags
        // itself. Either widget may be null, when nothing had or nothing gets the focus.
        w->focusChangeCallback = [this, w](Widget* lost, Widget* got) {
            order.push_back(w->getName());
            if (lost != nullptr)
                lost->setFocused(false);
            if (got != nullptr)
                got->setFocused(true);
        };
    }
    void press(EventKeyboard::KeyCode key)
    {
        EventKeyboard event(key, true);
        dispatcher->dispatchEvent(&event);
    }

    Widget* a{nullptr};
    Widget* b{nullptr};
    std::vector<std::string> order;
    std::vector<std::pair<Widget*, Widget*>> focusEvents;
};

TEST_F(WidgetFocusTest, RequestFocusCallsTheGainingThenTheLosingWidget)
{
    record(a);
    record(b);
    a->requestFocus();
    ASSERT_EQ(a->getCurrentFocusedWidget(), a);
    order.clear();
    focusEvents.clear();

    // One change gives two widget callbacks, the gaining one first, but a single focus event.
    b->requestFocus();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(focusEvents, (std::vector<std::pair<Widget*, Widget*>>{{a, b}}));
    EXPECT_TRUE(b->isFocused());
    EXPECT_FALSE(a->isFocused());
    EXPECT_EQ(a->getCurrentFocusedWidget(), b);

    order.clear();
    focusEvents.clear();
    b->requestFocus();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(focusEvents.empty()) << "the focused widget asking again dispatches nothing";
}

TEST_F(WidgetFocusTest, ALosingWidgetThatIsNotFocusedStandsForTheFocusedOne)
{
    Widget* c = named("c");
    a->requestFocus();
    focusEvents.clear();
    // `c` is named as the loser though `a` has the focus: the event must say {a, b}, and `a` must
    // lose its flag.
    b->dispatchFocusEvent(c, b);
    EXPECT_EQ(focusEvents, (std::vector<std::pair<Widget*, Widget*>>{{a, b}}));
    EXPECT_FALSE(a->isFocused());
}

TEST_F(WidgetFocusTest, DpadKeysMoveTheFocus)
{
    SearchingContainer* box = SearchingContainer::create();
    scene->addChild(box);
    Widget* inside = Widget::create();
    box->addChild(inside);
    box->answer = b;
    Widget::enableDpadNavigation(true);
    // Enabling twice must not add a second listener, or each press below would search twice.
    Widget::enableDpadNavigation(true);

    press(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_TRUE(box->asked.empty()) << "nothing focused yet";

    inside->requestFocus();
    press(EventKeyboard::KeyCode::KEY_MENU);
    EXPECT_TRUE(box->asked.empty()) << "not a D-pad key";

    const std::pair<EventKeyboard::KeyCode, Direction> keys[] = {
        {EventKeyboard::KeyCode::KEY_DPAD_LEFT, Direction::LEFT},
        {EventKeyboard::KeyCode::KEY_DPAD_RIGHT, Direction::RIGHT},
        {EventKeyboard::KeyCode::KEY_DPAD_UP, Direction::UP},
        {EventKeyboard::KeyCode::KEY_DPAD_DOWN, Direction::DOWN},
    };
    for (const auto& [key, direction] : keys) {
        box->asked.clear();
        // The last press moved the focus to `b`, which lies outside the box. Without this the next
        // search would start there and never reach the box.
        inside->requestFocus();
        press(key);
        ASSERT_EQ(box->asked.size(), 1u) << "one listener, one search";
        EXPECT_EQ(box->asked[0], std::make_pair(direction, inside));
        EXPECT_EQ(inside->getCurrentFocusedWidget(), b);
    }

    Widget::enableDpadNavigation(false);
    box->asked.clear();
    inside->requestFocus();
    press(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_TRUE(box->asked.empty()) << "the listener is gone";
}

TEST_F(WidgetFocusTest, TheNextFocusCallbackWinsOverTheContainer)
{
    SearchingContainer* box = SearchingContainer::create();
    scene->addChild(box);
    Widget* inside = Widget::create();
    box->addChild(inside);
    Widget* d = Widget::create();
    box->addChild(d);
    inside->nextFocusCallback = [d](Direction) { return d; };
    inside->requestFocus();
    Widget::enableDpadNavigation(true);
    press(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_TRUE(box->asked.empty());
    EXPECT_TRUE(d->isFocused());

    // Without an answer from the callback the search goes to the container.
    d->nextFocusCallback = [](Direction) { return nullptr; };
    // The focus is on `d` now, so its callback is the one asked. The box has no answer set, but it
    // still records the question.
    press(EventKeyboard::KeyCode::KEY_DPAD_RIGHT);
    EXPECT_EQ(box->asked.size(), 1u);
}

TEST_F(WidgetFocusTest, AnUnfocusedWidgetOutsideAContainerStaysPut)
{
    // No container lies above `a`, so the search hands back whatever was passed as current, null
    // included.
    EXPECT_EQ(a->findNextFocusedWidget(Direction::LEFT, a), a);
    EXPECT_EQ(a->findNextFocusedWidget(Direction::LEFT, nullptr), nullptr);
}

// A handler that takes either widget off the screen (its last owner) while the change is told:
// the later listeners and the widget callbacks still get live widgets.
TEST_F(WidgetFocusTest, AFocusHandlerMayDropEitherWidget)
{
    struct Case {
        const char* name;
        bool dropLost;
        bool handlerFirst; // the dropping listener runs before the recording one
    };
    const Case cases[] = {
        {"gaining widget, dropped first", false, true},
        {"losing widget, dropped first", true, true},
        {"gaining widget, from its own callback", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Widget* lost = named("lost");
        Widget* got = named("got");
        lost->requestFocus();
        // While the pool still held them, removal from the scene could not destroy either widget
        // and the cases would prove nothing.
        PoolManager::getInstance()->getCurrentPool()->clear(); // the scene is their last owner
        Widget* dropped = c.dropLost ? lost : got;
        auto* dropper = EventListenerFocus::create();
        dropper->onFocusChanged = [dropped](Widget*, Widget*) { dropped->removeFromParent(); };
        if (c.handlerFirst)
            dispatcher->addEventListenerWithFixedPriority(dropper, -1);
        else
            got->focusChangeCallback = [dropped](Widget*, Widget*) { dropped->removeFromParent(); };
        std::vector<std::string> names;
        auto* reader = EventListenerFocus::create();
        reader->onFocusChanged = [&names](Widget* l, Widget* g) { names.push_back(l->getName() + " " + g->getName()); };
        // Runs after the dropping listener at -1 and reads both names, so it needs both widgets
        // alive until the dispatch is over.
        dispatcher->addEventListenerWithFixedPriority(reader, 2);
        got->requestFocus();
        EXPECT_EQ(names, (std::vector<std::string>{"lost got"}));
        // The reader refers to this round's `names`, so it must go before the round ends.
        dispatcher->removeEventListener(reader);
        if (c.handlerFirst)
            dispatcher->removeEventListener(dropper);
        // The dropped widget may be destroyed by now: its pointer is only compared, never
        // followed.
        for (Widget* w : {lost, got})
            if (w != dropped)
                w->removeFromParent();
    }
}

TEST_F(WidgetFocusTest, DestroyingTheFocusedWidgetClearsTheFocusAndTheController)
{
    Widget* lone = Widget::create();
    // Once the pool is cleared this is the only reference, as the widget is in no scene, so the
    // release below destroys it.
    lone->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    lone->requestFocus();
    Widget::enableDpadNavigation(true);
    lone->release();
    EXPECT_EQ(a->getCurrentFocusedWidget(), nullptr);
    press(EventKeyboard::KeyCode::KEY_DPAD_LEFT); // no controller, no dangling widget
    a->requestFocus();
    // The destroyed widget is not reported as the loser: the next change starts from null.
    EXPECT_EQ(focusEvents.back(), std::make_pair(static_cast<Widget*>(nullptr), a));
}

TEST_F(WidgetFocusTest, AWidgetTheKeysReachedWithoutTheFocusMayGo)
{
    SearchingContainer* box = SearchingContainer::create();
    scene->addChild(box);
    Widget* inside = Widget::create();
    box->addChild(inside);
    Widget* passing = Widget::create();
    passing->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    box->answer = passing;
    box->moveFocus = false;
    inside->requestFocus();
    Widget::enableDpadNavigation(true);
    press(EventKeyboard::KeyCode::KEY_DPAD_LEFT); // the controller moves on to `passing`
    // Cleared before the release, so the box cannot hand out a pointer to the destroyed widget.
    box->answer = nullptr;
    passing->release();
    box->asked.clear();
    press(EventKeyboard::KeyCode::KEY_DPAD_LEFT);
    EXPECT_TRUE(box->asked.empty()) << "no search from a destroyed widget";
}

} // namespace
} // namespace mica
