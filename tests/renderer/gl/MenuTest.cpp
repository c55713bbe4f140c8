/*
 * Drives menus and menu items as a window would and compares the resulting call order, states and
 * positions with the expected ones. Touches enter through GLView's touch handlers, pass the event
 * dispatcher and reach the menu, which selects, unselects or activates an item. LoggingItem writes
 * those calls to the fixture's log, so a test can check their exact order. Other tests call the
 * items directly. A raw pointer to an item or menu stays good only while the scene, a parent or
 * the autorelease pool holds the object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "actions/ActionManager.h"
#include "core/base/AutoreleasePool.h"
#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/GLView.h"
#include "core/frame/ScriptSupport.h"
#include "scene/Menu.h"
#include "scene/MenuItem.h"
#include "support/FakeScriptEngine.h"
#include "support/GLTestContext.h"
#include "support/LogCapture.h"
#include "support/RunningSceneFixture.h"
#include "support/TouchView.h"
#include "text/Label.h"

namespace mica {
namespace {

using test::TouchView;

// Logs its selection and activation under its name.
class LoggingItem : public MenuItemSprite {
public:
    // Builds the item on a plain node of w x h, so its touch area is known without loading an
    // image. The callback copies the name but keeps the log as a pointer, so the vector must
    // outlive the item.
    static LoggingItem* create(const std::string& name, std::vector<std::string>* log, float w = 100, float h = 40)
    {
        auto* item = new LoggingItem;
        Node* image = Node::create();
        image->setContentSize(Size(w, h));
        item->initWithNormalSprite(image, nullptr, nullptr, [log, name](Ref*) { log->push_back(name + " callback"); });
        item->m_name = name;
        item->m_log = log;
        item->autorelease();
        return item;
    }
    void selected() override
    {
        m_log->push_back(m_name + " selected");
        MenuItemSprite::selected();
    }
    void unselected() override
    {
        m_log->push_back(m_name + " unselected");
        MenuItemSprite::unselected();
    }
    void activate() override
    {
        // Logged before the base runs, because the base calls the callback: the log then reads
        // "activate", "callback". A disabled item still gets this entry, since the override runs
        // whatever the base decides.
        m_log->push_back(m_name + " activate");
        MenuItemSprite::activate();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log{nullptr};
};

// Puts a 960 x 640 touch view under the running scene and turns points into touches. The items of
// a test share one log, which the test clears between its steps.
class MenuTest : public test::RunningSceneFixture {
protected:
    void SetUp() override
    {
        RunningSceneFixture::SetUp();
        test::glTestContext();
        view = TouchView::create(960, 640);
        director->setOpenGLView(view);
    }
    void TearDown() override
    {
        // The script engine is held by a singleton, so one installed by a test would otherwise
        // stay on for the tests after it.
        ScriptEngineManager::getInstance()->removeScriptEngine();
        RunningSceneFixture::TearDown();
    }

    // Points in GL coordinates (y up) of the 960 x 640 window; the view gets them y down.
    void began(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesBegin, x, y, id); }
    void moved(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesMove, x, y, id); }
    void ended(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesEnd, x, y, id); }
    void cancelled(float x, float y, intptr_t id = 1) { send(&GLView::handleTouchesCancel, x, y, id); }
    // Passes one touch to the given handler, which takes a count and arrays. The flip 640 - y
    // turns y = 500 into 140 from the top. The id tells fingers apart, so the calls of one touch
    // must share it.
    void send(void (GLView::*entry)(int, intptr_t*, float*, float*), float x, float y, intptr_t id)
    {
        float xs[] = {x}, ys[] = {640 - y};
        (view->*entry)(1, &id, xs, ys);
    }

    // A running menu with items A (left of the centre) and B (right of it), 100 x 40 each.
    Menu* twoItemMenu()
    {
        a = LoggingItem::create("A", &log);
        b = LoggingItem::create("B", &log);
        // Positions are relative to the menu's origin at the window's centre, (480, 320). A so
        // covers x 330 to 430 and B x 530 to 630, both y 300 to 340; the tests choose their touch
        // points by these ranges.
        a->setPosition(-100, 0);
        b->setPosition(100, 0);
        Menu* menu = Menu::create(a, b, nullptr);
        scene->addChild(menu);
        return menu;
    }

    TouchView* view{nullptr};
    std::vector<std::string> log;
    LoggingItem* a{nullptr};
    LoggingItem* b{nullptr};
};

using Log = std::vector<std::string>;

TEST_F(MenuTest, SetUpCentresTheMenuInTheWindow)
{
    Menu* menu = twoItemMenu();
    EXPECT_TRUE(menu->getContentSize().equals(Size(960, 640)));
    EXPECT_TRUE(menu->getPosition().equals(Vec2(480, 320)));
    EXPECT_EQ(a->getLocalZOrder(), 0);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    EXPECT_TRUE(menu->isCascadeOpacityEnabled());
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = -1>");
    EXPECT_EQ(a->getDescription(), "<MenuItem | tag = -1>");
    // The rectangle is in the menu's coordinates, around a centred anchor: x = -100 - 50 = -150
    // and y = 0 - 20 = -20.
    EXPECT_TRUE(a->rect().equals(Rect(-150, -20, 100, 40)));
}

TEST_F(MenuTest, TouchMovingFromOneItemToAnotherActivatesOnlyTheLast)
{
    twoItemMenu();
    began(380, 320);
    moved(480, 320); // between the items
    moved(580, 330);
    ended(580, 330);
    EXPECT_EQ(log, (Log{"A selected", "A unselected", "B selected", "B unselected", "B activate", "B callback"}));

    log.clear();
    began(380, 320);
    moved(700, 500);
    ended(700, 500);
    EXPECT_EQ(log, (Log{"A selected", "A unselected"})) << "moved off every item: nothing activated";

    log.clear();
    began(380, 320);
    cancelled(380, 320);
    EXPECT_EQ(log, (Log{"A selected", "A unselected"}));
}

TEST_F(MenuTest, ClaimsOnlyTouchesThatStartOnAnItem)
{
    Menu* menu = twoItemMenu();
    int laterBegan = 0;
    // Fixed priority 1 puts this listener after the menu's, so its counter shows which touches the
    // menu let through. It returns false and so claims none of them.
    auto* later = EventListenerTouchOneByOne::create();
    later->onTouchBegan = [&](Touch*, Event*) {
        ++laterBegan;
        return false;
    };
    dispatcher->addEventListenerWithFixedPriority(later, 1);

    began(480, 100);
    ended(480, 100);
    EXPECT_EQ(laterBegan, 1) << "outside every item: passed on";

    began(380, 320);
    EXPECT_EQ(laterBegan, 1) << "on an item: swallowed";
    EXPECT_EQ(menu->getState(), Menu::State::TRACKING_TOUCH);
    // B lies under this finger, so the refusal comes from the tracking of the first touch and not
    // from a miss. The log below accordingly holds no entry of B.
    began(580, 320, 2);
    EXPECT_EQ(laterBegan, 2) << "a second finger is refused while one is tracked";
    ended(580, 320, 2);
    ended(380, 320);
    EXPECT_EQ(log, (Log{"A selected", "A unselected", "A activate", "A callback"}));
    // The lambda refers to the local counter, so the listener must be gone before the test
    // returns.
    dispatcher->removeEventListener(later);
}

TEST_F(MenuTest, HitTestSkipsHiddenAndDisabledItemsAndPrefersTheFrontMost)
{
    Menu* menu = twoItemMenu();
    LoggingItem* front = LoggingItem::create("front", &log);
    front->setPosition(-100, 0);
    menu->addChild(front, 5);

    began(380, 320);
    ended(380, 320);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "front selected") << "the later child wins an overlap";

    log.clear();
    front->setVisible(false);
    began(420, 330);
    ended(420, 330);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "A selected");

    log.clear();
    a->setEnabled(false);
    began(380, 320);
    ended(380, 320);
    EXPECT_TRUE(log.empty()) << "hidden and disabled items are never hit";

    menu->setEnabled(false);
    began(580, 320);
    ended(580, 320);
    menu->setEnabled(true);
    Node* holder = Node::create();
    scene->addChild(holder);
    // Leaving the scene drops its reference; the retain keeps the menu alive until the holder has
    // taken it, and the release balances it.
    menu->retain();
    menu->removeFromParent();
    holder->addChild(menu);
    menu->release();
    // The menu itself stays visible and enabled here, so it has to look at its ancestors to refuse
    // the touch. Otherwise B, under the point, would log a selection.
    holder->setVisible(false);
    began(580, 320);
    ended(580, 320);
    EXPECT_TRUE(log.empty()) << "a disabled menu or one under a hidden ancestor refuses touches";
}

TEST_F(MenuTest, RemovingTheSelectedItemOrLeavingTheSceneEndsTracking)
{
    Menu* menu = twoItemMenu();
    began(380, 320);
    // The item leaves while the finger is still on it. The menu must drop its pointer, or the
    // release below would unselect and activate an item it no longer holds.
    menu->removeChild(a, true);
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    ended(380, 320);
    EXPECT_EQ(log, (Log{"A selected"})) << "the removed item gets no later step";

    log.clear();
    began(580, 320);
    // Leaving the scene, in contrast, unselects the item at once: it stays the menu's child and
    // would otherwise remain selected with no touch to end it.
    menu->removeFromParent();
    EXPECT_EQ(log, (Log{"B selected", "B unselected"}));
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    cancelled(580, 320);
}

TEST_F(MenuTest, ItemCallbackMayDestroyTheMenu)
{
    Menu* menu = twoItemMenu();
    const ssize_t childrenBefore = scene->getChildrenCount();
    PoolManager::getInstance()->getCurrentPool()->clear(); // the scene holds the only reference
    bool called = false;
    // Takes the place of the logging callback. It drops the scene's reference in the middle of the
    // menu's own handling of the release, so that code must keep the menu alive or touch nothing
    // of it afterwards. The test reads neither menu nor items after this.
    a->setCallback([menu, &called](Ref*) {
        called = true;
        menu->removeFromParent();
    });
    began(380, 320);
    ended(380, 320);
    EXPECT_TRUE(called);
    EXPECT_EQ(scene->getChildrenCount(), childrenBefore - 1);
}

TEST_F(MenuTest, AlignmentInColumnsRowsAndLines)
{
    auto items = [this](int n, float w, float h) {
        Vector<MenuItem*> list;
        for (int i = 0; i < n; ++i)
            list.pushBack(LoggingItem::create(std::to_string(i), &log, w, h));
        return list;
    };
    auto positions = [](Menu* m) {
        std::vector<Vec2> out;
        for (Node* child : m->getChildren())
            out.push_back(child->getPosition());
        return out;
    };

    Menu* vertical = Menu::createWithArray(items(3, 50, 20));
    // Three heights of 20 and two gaps of 5 make 70, so the top edge is at 35 and the first centre
    // at 35 - 10 = 25; the others follow 25 apart.
    vertical->alignItemsVertically();
    EXPECT_EQ(positions(vertical), (std::vector<Vec2>{Vec2(0, 25), Vec2(0, 0), Vec2(0, -25)}));

    Menu* horizontal = Menu::createWithArray(items(3, 50, 20));
    // The scale counts: 50 wide at scale 2 takes 100. From the left edge at -110 the centres are
    // -110 + 25 = -85, -110 + 60 + 25 = -25 and -110 + 120 + 50 = 60.
    horizontal->getChildren().at(2)->setScale(2);
    horizontal->alignItemsHorizontallyWithPadding(10);
    // total 50 + 10 + 50 + 10 + 100 = 220
    EXPECT_EQ(positions(horizontal), (std::vector<Vec2>{Vec2(-85, 0), Vec2(-25, 0), Vec2(60, 0)}));

    Menu* columns = Menu::createWithArray(items(3, 50, 20));
    // Two items in the first line, one in the second. A line of n splits the width 960 into n + 1
    // parts: 960 / 3 = 320 gives x = -480 + 320 = -160 and then 160, while 960 / 2 = 480 gives 0.
    // The y is 22 - 10 = 12, then 12 - 25 = -13.
    columns->alignItemsInColumnsWithArray({Value(2), Value(1)});
    // height = -5 + 25 + 25 = 45 -> y starts at 22
    EXPECT_EQ(positions(columns), (std::vector<Vec2>{Vec2(-160, 12), Vec2(160, 12), Vec2(0, -13)}));

    Menu* rows = Menu::createWithArray(items(3, 50, 20));
    // Here the counts are items per column. The first y is the column's height less half the
    // window's: 45 - 320 = -275, with the next item 30 lower, and 20 - 320 = -300 for the column
    // of one.
    rows->alignItemsInRowsWithArray({Value(2), Value(1)});
    // widths 50, 50 -> width = -10 + 60 + 60 = 110, x = -55; column heights 45 and 20; H = 640
    EXPECT_EQ(positions(rows), (std::vector<Vec2>{Vec2(-30, -275), Vec2(-30, -305), Vec2(25, -300)}));

    test::LogCapture logs;
    const std::vector<Vec2> before = positions(rows);
    // With three items, 2 + 2 asks for one too many, 2 alone leaves one over, and 3 + 0 adds up
    // but holds an empty line. Each call logs one message and moves nothing.
    rows->alignItemsInRowsWithArray({Value(2), Value(2)});
    rows->alignItemsInColumnsWithArray({Value(2)});
    rows->alignItemsInColumnsWithArray({Value(3), Value(0)});
    EXPECT_EQ(positions(rows), before) << "counts that do not place every item once are refused";
    EXPECT_EQ(logs.lines().size(), 3u);
}

TEST_F(MenuTest, ActivationCallsTheCallbackAndTellsTheScript)
{
    auto* engine = new test::FakeScriptEngine();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    LoggingItem* item = LoggingItem::create("item", &log);
    item->activate();
    EXPECT_EQ(log, (Log{"item activate", "item callback"}));
    EXPECT_EQ(engine->callsNamed("sendEvent").size(), 1u);

    log.clear();
    item->setEnabled(false);
    item->activate();
    EXPECT_EQ(log, (Log{"item activate"})) << "a disabled item does nothing";
    EXPECT_EQ(engine->callsNamed("sendEvent").size(), 1u);
}


TEST_F(MenuTest, SpriteItemShowsTheImageOfItsState)
{
    auto image = [](float w) {
        Node* n = Node::create();
        n->setContentSize(Size(w, 10));
        return n;
    };
    Node* normal = image(30);
    Node* selected = image(40);
    Node* disabled = image(50);
    MenuItemSprite* item = MenuItemSprite::create(normal, selected, disabled);
    EXPECT_TRUE(item->getContentSize().equals(Size(30, 10))) << "the normal image's size";
    EXPECT_EQ(item->getChildByTag(MenuItemSprite::kSelectedTag), selected);
    EXPECT_TRUE(normal->getAnchorPoint().equals(Vec2::ZERO));

    // An action and the visibility it must leave for the three images. Each step runs on the state
    // left by the one before, so reordering the table changes what it tests.
    struct Step {
        const char* name;
        std::function<void()> action;
        bool normal, selected, disabled;
    };
    const Step steps[] = {
        {"created", [] {}, true, false, false},
        {"selected", [&] { item->selected(); }, false, true, false},
        {"unselected", [&] { item->unselected(); }, true, false, false},
        {"disabled", [&] { item->setEnabled(false); }, false, false, true},
        {"enabled", [&] { item->setEnabled(true); }, true, false, false},
        {"no selected image", [&] { item->setSelectedImage(nullptr); }, true, false, false},
        {"selected without one", [&] { item->selected(); }, true, false, false},
        {"no disabled image", [&] { item->setDisabledImage(nullptr); }, true, false, false},
        {"disabled without one", [&] { item->setEnabled(false); }, true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        EXPECT_EQ(normal->isVisible(), step.normal);
        if (selected->getParent()) {
            EXPECT_EQ(selected->isVisible(), step.selected);
        }
        if (disabled->getParent()) {
            EXPECT_EQ(disabled->isVisible(), step.disabled);
        }
    }
    EXPECT_EQ(selected->getParent(), nullptr) << "a replaced image leaves the item";

    item->setSelectedImage(normal);
    EXPECT_EQ(item->getSelectedImage(), nullptr) << "the normal image cannot be the selected one too";
    EXPECT_EQ(item->getChildrenCount(), 1);
}

TEST_F(MenuTest, ImageItemToleratesMissingFiles)
{
    MenuItemImage* empty = MenuItemImage::create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getNormalImage(), nullptr);
    EXPECT_TRUE(empty->getContentSize().equals(Size::ZERO));

    test::LogCapture logs;
    MenuItemImage* missing = MenuItemImage::create("no/such/normal.png", "no/such/selected.png");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->getNormalImage(), nullptr);
    EXPECT_TRUE(missing->isEnabled());
}

TEST_F(MenuTest, ToggleAdvancesBeforeItsCallback)
{
    MenuItemSprite* items[3];
    for (int i = 0; i < 3; ++i) {
        Node* n = Node::create();
        n->setContentSize(Size(10.0f * (i + 1), 8));
        items[i] = MenuItemSprite::create(n, nullptr);
    }
    MenuItemToggle* toggle = MenuItemToggle::create(items[0]);
    toggle->addSubItem(items[1]);
    toggle->addSubItem(items[2]);
    EXPECT_EQ(toggle->getSelectedItem(), items[0]);
    EXPECT_TRUE(toggle->getContentSize().equals(Size(10, 8)));

    std::vector<unsigned int> seen;
    // Reads the index from inside the callback. The toggle moves on first, so from 0 the callback
    // sees 1, 2 and then 0 again after the last.
    toggle->setCallback([&](Ref* sender) { seen.push_back(static_cast<MenuItemToggle*>(sender)->getSelectedIndex()); });
    for (int i = 0; i < 3; ++i)
        toggle->activate();
    EXPECT_EQ(seen, (std::vector<unsigned int>{1, 2, 0}));
    EXPECT_EQ(toggle->getChildByTag(MenuItemToggle::kCurrentItemTag), items[0]);
    EXPECT_EQ(items[1]->getParent(), nullptr) << "only the shown sub-item is a child";

    // The fourth activation shows the second sub-item, 20 x 8, whose position is half that size,
    // (10, 4).
    toggle->activate();
    EXPECT_TRUE(toggle->getContentSize().equals(Size(20, 8)));
    EXPECT_TRUE(items[1]->getPosition().equals(Vec2(10, 4)));
    toggle->selected();
    EXPECT_TRUE(items[1]->isSelected());
    toggle->unselected();
    toggle->setEnabled(false);
    EXPECT_FALSE(items[2]->isEnabled());

    test::LogCapture logs;
    toggle->setSelectedIndex(3);
    EXPECT_EQ(toggle->getSelectedIndex(), 1u) << "an index outside the list is refused";

    MenuItemToggle* empty = MenuItemToggle::create();
    // The largest unsigned value stands for no selection. Selecting and activating in this state
    // must leave it unchanged.
    EXPECT_EQ(empty->getSelectedIndex(), std::numeric_limits<unsigned int>::max());
    EXPECT_EQ(empty->getSelectedItem(), nullptr);
    empty->selected();
    empty->activate();
    empty->addSubItem(items[0]);
    EXPECT_EQ(empty->getSelectedIndex(), std::numeric_limits<unsigned int>::max()) << "adding selects nothing";
    empty->activate();
    EXPECT_EQ(empty->getSelectedIndex(), 0u);
}

TEST_F(MenuTest, LabelItemZoomsWhileSelected)
{
    Node* label = Node::create();
    label->setContentSize(Size(40, 20));
    int activations = 0;
    MenuItemLabel* item = MenuItemLabel::create(label, [&](Ref*) { ++activations; });
    EXPECT_EQ(item->getContentSize(), Size(40, 20));
    EXPECT_EQ(label->getAnchorPoint(), Vec2::ANCHOR_BOTTOM_LEFT);
    scene->addChild(item);
    ActionManager* actions = director->getActionManager();

    item->setScale(2);
    item->selected();
    actions->update(0.05f);
    item->selected(); // while the zoom runs: still towards 2 x 1.2, not from the scale reached
    // An action's first step counts no time.
    auto settle = [&] {
        actions->update(0);
        actions->update(1);
    };
    settle();
    EXPECT_FLOAT_EQ(item->getScale(), 2.4f);
    item->unselected();
    settle();
    EXPECT_FLOAT_EQ(item->getScale(), 2.0f);

    item->selected();
    actions->update(0.05f);
    // The zoom is still under way. The item has to return to 2 within this call, since no further
    // update follows.
    item->activate();
    EXPECT_FLOAT_EQ(item->getScale(), 2.0f) << "activation ends the zoom at once";
    EXPECT_EQ(actions->getNumberOfRunningActionsInTarget(item), 0);
    EXPECT_EQ(activations, 1);
}

// A label or image taken out of its item (by a script, say) and freed is no longer the item's.
TEST_F(MenuTest, ItemsForgetALabelOrImageTakenOutOfThem)
{
    Label* text = Label::create();
    text->setString("go");
    MenuItemLabel* labelItem = MenuItemLabel::create(text);
    MenuItemSprite* spriteItem = MenuItemSprite::create(Node::create(), Node::create(), Node::create());
    scene->addChild(Menu::create(labelItem, spriteItem, nullptr));
    // Empties the pool, so the label and images are held by their items and the items by the menu.
    // The removals below then free what they take out, and the pointer text must not be used
    // again.
    PoolManager::getInstance()->getCurrentPool()->clear();

    text->removeFromParent();
    spriteItem->getNormalImage()->removeFromParent();
    spriteItem->removeChild(spriteItem->getSelectedImage());
    EXPECT_EQ(labelItem->getLabel(), nullptr);
    EXPECT_EQ(spriteItem->getNormalImage(), nullptr);
    EXPECT_EQ(spriteItem->getSelectedImage(), nullptr);
    EXPECT_NE(spriteItem->getDisabledImage(), nullptr);
    labelItem->setString("stop");
    // Runs the state changes with the label and two images gone; a pointer still kept to one of
    // them would be read here after its end.
    for (MenuItem* item : {static_cast<MenuItem*>(labelItem), static_cast<MenuItem*>(spriteItem)}) {
        item->selected();
        item->unselected();
        item->setEnabled(false);
        item->setEnabled(true);
    }
    spriteItem->removeAllChildren();
    EXPECT_EQ(spriteItem->getDisabledImage(), nullptr);
    spriteItem->setNormalImage(Node::create());
    EXPECT_NE(spriteItem->getNormalImage(), nullptr);
}

TEST_F(MenuTest, DisabledLabelItemIsGreyAndInert)
{
    int activations = 0;
    MenuItemLabel* item = MenuItemLabel::create(Node::create(), [&](Ref*) { ++activations; });
    // Set before disabling: the item must remember this colour through its grey state and bring it
    // back when enabled.
    item->setColor(Color3B(10, 20, 30));
    item->setEnabled(false);
    EXPECT_EQ(item->getColor(), Color3B(126, 126, 126));
    item->selected();
    EXPECT_FALSE(item->isSelected());
    item->activate();
    EXPECT_EQ(activations, 0);
    item->setEnabled(true);
    EXPECT_EQ(item->getColor(), Color3B(10, 20, 30));

    // The text of a label that shows one; other nodes have none to set.
    Label* label = Label::createWithSystemFont("Go", "DejaVu Sans", 20);
    MenuItemLabel* textItem = MenuItemLabel::create(label);
    const float narrow = textItem->getContentSize().width;
    textItem->setString("Go further");
    EXPECT_EQ(label->getString(), "Go further");
    EXPECT_GT(textItem->getContentSize().width, narrow);
    item->setString("ignored");

    // The new label replaces the old one as the item's child.
    Node* other = Node::create();
    textItem->setLabel(other);
    EXPECT_EQ(label->getParent(), nullptr);
    EXPECT_EQ(other->getParent(), textItem);
}

TEST_F(MenuTest, FontItemsTakeTheDefaultsOfTheirTime)
{
    EXPECT_EQ(MenuItemFont::getFontName(), "Marker Felt");
    EXPECT_EQ(MenuItemFont::getFontSize(), 32);
    MenuItemFont* before = MenuItemFont::create("Play");
    MenuItemFont::setFontSize(40);
    MenuItemFont* after = MenuItemFont::create("Play");
    // Put back at once, since a static value would carry over to later tests in the same process.
    MenuItemFont::setFontSize(32);
    EXPECT_EQ(before->getFontSizeObj(), 32);
    EXPECT_EQ(after->getFontSizeObj(), 40);
    EXPECT_GT(after->getContentSize().height, before->getContentSize().height);

    const Size size = before->getContentSize();
    before->setFontSizeObj(64);
    EXPECT_GT(before->getContentSize().height, size.height);
    before->setFontNameObj("DejaVu Sans Mono");
    EXPECT_EQ(static_cast<Label*>(before->getLabel())->getSystemFontName(), "DejaVu Sans Mono");
}

TEST_F(MenuTest, TouchesActivateAFontItem)
{
    std::vector<std::string> seen;
    MenuItemFont* item = MenuItemFont::create("Start", [&](Ref*) { seen.push_back("start"); });
    Menu* menu = Menu::create(item, nullptr);
    scene->addChild(menu);
    began(480, 320);
    EXPECT_TRUE(item->isSelected());
    ended(480, 320);
    EXPECT_EQ(seen, std::vector<std::string>{"start"});
    EXPECT_FALSE(item->isSelected());
}

} // namespace
} // namespace mica
