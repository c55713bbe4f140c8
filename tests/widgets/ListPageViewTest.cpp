/*
 * Exercises lists and paged views through their public calls and simulated touches, mostly by
 * comparing them with a simple model: a vector of row pointers, or sizes worked out by hand. Lists
 * are built by `list()` and need `layOut()` before positions or the container's size are read;
 * page views come from `pages()` already settled on page 1, and move on through `update()`. Much
 * of the code concerns rows and pages that join or leave by different routes, including from
 * inside handlers that run while the widget is being changed. Several tests drain the autorelease
 * pool on purpose, so the order of removal, draining and the last read of a pointer matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/ObjectFactory.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "widgets/ListView.h"
#include "widgets/PageView.h"

namespace mica {
namespace {

using ui::Layout;
using ui::LayoutParameter;
using ui::LinearLayoutParameter;
using ui::ListView;
using ui::Margin;
using ui::PageView;
using ui::RelativeLayoutParameter;
using ui::ScrollView;
using ui::Widget;

class ListPageViewTest : public test::StencilWidgetFixture {
protected:
    /// A list 100 x 120 at the origin with `count` touch-enabled items 100 x 50.
    ListView* list(int count, float margin)
    {
        // The list is returned without a layout pass, so its rows are not stacked yet and its
        // container is not sized for them.
        ListView* l = ListView::create();
        l->setContentSize(Size(100, 120));
        l->setItemsMargin(margin);
        for (int i = 0; i < count; ++i)
            l->pushBackCustomItem(placed(0, 0, 100, 50));
        scene->addChild(l);
        return l;
    }
    static void layOut(ListView* l)
    {
        // The list goes first because its pass refreshes the container's size; the container then
        // stacks the rows from that new height. The other way round, rows would be placed by the
        // old height.
        l->doLayout();
        l->getInnerContainer()->doLayout();
    }

    /// Three pages in a 320 x 200 view at the origin, page 1 current.
    PageView* pages()
    {
        PageView* v = PageView::create();
        v->setContentSize(Size(320, 200));
        for (int i = 0; i < 3; ++i)
            v->addPage(Layout::create());
        v->addEventListener([this](Ref*, PageView::EventType) { ++turns; });
        scene->addChild(v);
        // Turning to page 1 takes 0.2 of update time and raises an event when it ends. The counter
        // is cleared after that, so a test counts just the turns it causes itself.
        v->scrollToPage(1);
        v->doLayout();
        v->update(0.2f);
        turns = 0;
        return v;
    }
    // Measured inside the view, so the page that fills the view reads 0 and its neighbours read
    // plus or minus 320.
    static float pageX(PageView* v, int i) { return v->getPage(i)->getPosition().x; }
    void drag(float fromX, float toX)
    {
        // A whole touch at height 100 with a single move, so the release comes at the same point
        // as that move.
        began(fromX, 100);
        moved(toX, 100);
        ended(toX, 100);
    }

    // Page events since the latest `pages()` call. The listener of each view made there adds to
    // it, and each call to `pages()` sets it back to zero.
    int turns{0};
};

// ---- list ----

TEST_F(ListPageViewTest, ANewListIsVerticalWithoutGravity)
{
    ListView* l = ListView::create();
    EXPECT_EQ(l->getDirection(), ListView::Direction::VERTICAL);
    EXPECT_EQ(l->getLayoutType(), Layout::Type::VERTICAL);
    EXPECT_EQ(l->getItemsMargin(), 0);
    EXPECT_EQ(l->getCurSelectedIndex(), 0);
    EXPECT_EQ(l->getDescription(), "ListView");
    // A list scrolls one way, so BOTH is refused and the direction in force stays.
    l->setDirection(ListView::Direction::BOTH);
    EXPECT_EQ(l->getDirection(), ListView::Direction::VERTICAL);
    // Creation by name must give a real `ListView`, which the cast checks; a null result fails it
    // too.
    Ref* made = ObjectFactory::getInstance()->createObject("ListView");
    EXPECT_NE(dynamic_cast<ListView*>(made), nullptr);
}

TEST_F(ListPageViewTest, RefreshSizesTheContainerAndStacksTheItems)
{
    ListView* l = list(3, 10);
    layOut(l);
    // Three rows of 50 and two gaps of 10 make 170. Going down from there, the tops are 170, then
    // 170 - 50 - 10 = 110, then 50.
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, 170));
    const std::vector<float> tops = {170, 110, 50};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l->getItem(i)->getTopBoundary(), tops[i]) << "item " << i;
    EXPECT_EQ(l->getItem(0)->getLayoutParameter()->getMargin(), Margin());

    // `removeAllItems` does not ask for a refresh, so a layout pass alone leaves the container at
    // 170 until one is requested. Emptying the container directly, as a later test does, needs no
    // such request.
    l->removeAllItems();
    EXPECT_EQ(l->getItems().size(), 0);
    layOut(l);
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, 170)) << "kept until the next change";
    l->requestRefreshView();
    layOut(l);
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, 120)) << "empty: the view's size";
}

TEST_F(ListPageViewTest, ARowOfFullWidthKeepsTheListsWidthThroughResizes)
{
    ListView* l = list(0, 0);
    Widget* row = Widget::create();
    row->ignoreContentAdaptWithSize(false);
    row->setSizeType(Widget::SizeType::PERCENT);
    // A quarter of the 120 high view is 30, and the full width follows the list.
    row->setSizePercent(Vec2(1.0f, 0.25f));
    l->pushBackCustomItem(row);
    layOut(l);
    ASSERT_EQ(row->getContentSize(), Size(100, 30));
    // The widths go up, down, far up and then below the starting one. A percentage worked out
    // again from an old size would show here: a row 100 wide in a list of 200 would turn into 0.5.
    for (float width : {200.0f, 150.0f, 400.0f, 50.0f}) {
        l->setContentSize(Size(width, 120));
        layOut(l);
        EXPECT_EQ(row->getContentSize(), Size(width, 30)) << "list " << width << " wide";
        EXPECT_EQ(row->getSizePercent(), Vec2(1.0f, 0.25f)) << "list " << width << " wide";
    }
}

TEST_F(ListPageViewTest, InsertionsOutsideTheListAreClamped)
{
    ListView* l = list(2, 0);
    Widget* first = placed(0, 0, 100, 10);
    Widget* last = placed(0, 0, 100, 10);
    // Insertion moves an index outside the list to the nearer end: -3 becomes 0 and 99 becomes the
    // end.
    l->insertCustomItem(first, -3);
    l->insertCustomItem(last, 99);
    ASSERT_EQ(l->getItems().size(), 4);
    EXPECT_EQ(l->getItem(0), first);
    EXPECT_EQ(l->getItem(3), last);
    l->setItemModel(placed(0, 0, 100, 10));
    l->insertDefaultItem(1000);
    EXPECT_EQ(l->getItems().size(), 5);
    // Lookups and removals are not clamped as insertions are: an index outside 0..4 gives null or
    // removes nothing.
    EXPECT_EQ(l->getItem(-1), nullptr);
    EXPECT_EQ(l->getItem(5), nullptr);
    l->removeItem(17);
    EXPECT_EQ(l->getItems().size(), 5);
}

TEST_F(ListPageViewTest, AnItemWithARelativeParameterGetsALinearOne)
{
    ListView* l = list(1, 10);
    Widget* item = placed(0, 0, 100, 50);
    // A vertical list stacks by linear parameters, so the push has to replace this one, and as the
    // row is second it also carries the list's margin of 10 on top.
    item->setLayoutParameter(RelativeLayoutParameter::create());
    l->pushBackCustomItem(item);
    layOut(l);
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->getMargin(), Margin(0, 10, 0, 0));
    // 110 of content in a 120 view: the second item starts 10 below the first's bottom (70).
    EXPECT_EQ(item->getTopBoundary(), 60.0f);
}

TEST_F(ListPageViewTest, TappingAnItemSelectsIt)
{
    ListView* l = list(3, 0);
    std::vector<ListView::EventType> events;
    l->addEventListener([&](Ref*, ListView::EventType e) { events.push_back(e); });
    layOut(l);
    // 150 high content in a 120 view at the top: item 2 spans y −30..20 in the view.
    began(50, 10);
    ended(50, 10);
    EXPECT_EQ(events, (std::vector<ListView::EventType>{ListView::EventType::ON_SELECTED_ITEM_START,
                                                        ListView::EventType::ON_SELECTED_ITEM_END}));
    EXPECT_EQ(l->getCurSelectedIndex(), 2);

    // A child of the container that is not an item.
    Widget* stray = placed(0, 0, 100, 50);
    // Added straight to the container, so the list does not count it. The high z-order puts it
    // above the rows, and the touch at view height 100 lands at 130 in the container, whose bottom
    // lies at -30.
    l->getInnerContainer()->addChild(stray);
    stray->setPosition(Vec2(0, 100));
    stray->setLocalZOrder(100);
    began(50, 100);
    ended(50, 100);
    EXPECT_EQ(l->getCurSelectedIndex(), -1);
}

TEST_F(ListPageViewTest, ACloneHasCopiesOfTheItems)
{
    ListView* l = list(2, 4);
    l->setGravity(ListView::Gravity::RIGHT);
    Widget* model = placed(0, 0, 10, 10);
    l->setItemModel(model);
    auto* copy = dynamic_cast<ListView*>(l->clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getItems().size(), 2);
    EXPECT_NE(copy->getItem(0), l->getItem(0));
    EXPECT_EQ(copy->getItemsMargin(), 4);
    // The new row is 10 x 10 while the copied rows are 100 x 50, which shows that the item model
    // was copied along with them.
    copy->pushBackDefaultItem();
    EXPECT_EQ(copy->getItems().size(), 3);
    EXPECT_EQ(copy->getItem(2)->getContentSize(), Size(10, 10));
}

// Whatever calls bring a widget in, it is one item: the container refuses a widget that already has
// a parent, and the list counts only what the container took.
TEST_F(ListPageViewTest, AWidgetIsOneItemWhateverTheCalls)
{
    using Add = std::function<void(ListView*, Widget*)>;
    const Add pushBack = [](ListView* l, Widget* w) { l->pushBackCustomItem(w); };
    const Add insertFirst = [](ListView* l, Widget* w) { l->insertCustomItem(w, 0); };
    const Add insertLast = [](ListView* l, Widget* w) { l->insertCustomItem(w, 99); };
    const Add addChild = [](ListView* l, Widget* w) { l->addChild(w); };
    const Add addChildNamed = [](ListView* l, Widget* w) { l->addChild(w, 3, std::string("row")); };
    const Add addChildTagged = [](ListView* l, Widget* w) { l->addChild(w, 3, 7); };
    struct Case {
        const char* name;
        // Applied in order to one and the same widget: the first call brings it in, and the later
        // ones find that it already has a parent.
        std::vector<Add> calls;
    };
    const Case cases[] = {
        {"pushed twice and inserted", {pushBack, pushBack, insertFirst}},
        {"inserted, then pushed", {insertLast, pushBack}},
        {"inserted twice", {insertFirst, insertLast}},
        {"added as a child, then pushed", {addChild, pushBack}},
        {"each child form", {addChildNamed, addChildTagged, addChild, insertFirst}},
    };
    for (const Case& c : cases) {
        ListView* l = list(1, 10);
        Widget* first = l->getItem(0);
        Widget* row = placed(0, 0, 100, 50);
        for (const Add& call : c.calls)
            call(l, row);
        // One row from `list()` plus the new one, however many calls were made.
        ASSERT_EQ(l->getItems().size(), 2) << c.name;
        EXPECT_NE(l->getIndex(first), -1) << c.name;
        EXPECT_NE(l->getIndex(row), -1) << c.name;
        EXPECT_EQ(l->getInnerContainer()->getChildrenCount(), 2) << c.name;
        layOut(l);
        // Two rows and one gap are 110, less than the view's 120, so the container takes the
        // view's height. A row counted twice would make it 170.
        EXPECT_EQ(l->getInnerContainerSize(), Size(100, 120)) << c.name << ": 110 of rows";
        l->removeItem(l->getIndex(row));
        EXPECT_EQ(l->getItems().size(), 1) << c.name;
        EXPECT_EQ(l->getIndex(row), -1) << c.name;
        EXPECT_EQ(row->getParent(), nullptr) << c.name;
        l->removeFromParent();
    }
}

TEST_F(ListPageViewTest, AWidgetOfAnotherParentStaysThereUntouched)
{
    ListView* l = list(1, 10);
    // The gravity and the margin of 10 differ from what the foreign widget carries, so a list that
    // adapted the parameter before being refused the widget would leave traces in the checks
    // below.
    l->setGravity(ListView::Gravity::RIGHT);
    Layout* elsewhere = Layout::create();
    scene->addChild(elsewhere);
    Widget* theirs = placed(0, 0, 100, 50);
    auto* parameter = LinearLayoutParameter::create();
    parameter->setMargin(Margin(1, 2, 3, 4));
    theirs->setLayoutParameter(parameter);
    elsewhere->addChild(theirs);
    l->pushBackCustomItem(theirs);
    l->insertCustomItem(theirs, 0);
    EXPECT_EQ(l->getItems().size(), 1);
    EXPECT_EQ(theirs->getParent(), elsewhere);
    EXPECT_EQ(theirs->getLayoutParameter(), parameter);
    EXPECT_EQ(parameter->getMargin(), Margin(1, 2, 3, 4));
    EXPECT_EQ(parameter->getGravity(), LinearLayoutParameter::LinearGravity::NONE);

    // One placed by a relative layout keeps its relative parameter as the current one.
    Layout* relative = Layout::create();
    // A relative layout gives its child a relative parameter when the child is added, which the
    // assertion confirms before the list is tried.
    relative->setLayoutType(Layout::Type::RELATIVE);
    scene->addChild(relative);
    Widget* placedThere = placed(0, 0, 100, 50);
    relative->addChild(placedThere);
    LayoutParameter* current = placedThere->getLayoutParameter();
    ASSERT_NE(dynamic_cast<RelativeLayoutParameter*>(current), nullptr);
    l->pushBackCustomItem(placedThere);
    l->addChild(placedThere);
    EXPECT_EQ(placedThere->getLayoutParameter(), current);
    EXPECT_EQ(l->getItems().size(), 1);
}

// Whatever takes an item out of the container, it stops being an item: the list would otherwise
// count its height and lay it out wherever it went next.
TEST_F(ListPageViewTest, AnItemTakenOutByAnotherCallIsNoLongerOne)
{
    struct Case {
        const char* name;
        std::function<void(ListView*, Widget*)> takeOut;
        // Items expected to remain out of the three.
        ssize_t left;
    };
    const Case cases[] = {
        {"its own removeFromParent", [](ListView*, Widget* w) { w->removeFromParent(); }, 2},
        {"the list's removeChild", [](ListView* l, Widget* w) { l->removeChild(w); }, 2},
        {"the container's removeChild", [](ListView* l, Widget* w) { l->getInnerContainer()->removeChild(w); }, 2},
        {"the container's removeChildByTag", [](ListView* l, Widget*) { l->getInnerContainer()->removeChildByTag(5); }, 2},
        {"the container emptied", [](ListView* l, Widget*) { l->getInnerContainer()->removeAllChildren(); }, 0},
    };
    for (const Case& c : cases) {
        ListView* l = list(3, 10);
        layOut(l);
        Widget* middle = l->getItem(1);
        // The tag is what the `removeChildByTag` case looks the row up by.
        middle->setTag(5);
        c.takeOut(l, middle);
        EXPECT_EQ(l->getItems().size(), c.left) << c.name;
        EXPECT_EQ(l->getIndex(middle), -1) << c.name;
        layOut(l);
        // Two rows left need 2 * 50 + 10 = 110, so the view's 120 wins, whereas three rows would
        // need 170. The inner maximum keeps an empty list from counting minus one gap.
        const float rows = 50.0f * c.left + 10.0f * std::max<ssize_t>(c.left - 1, 0);
        EXPECT_EQ(l->getInnerContainerSize(), Size(100, std::max(120.0f, rows))) << c.name;
        l->removeFromParent();
    }
}

// Rows taken one after another from one place, mixed with the other calls a game makes on the
// list: each row answers at its index throughout, and every road out leaves the rest in order.
TEST_F(ListPageViewTest, RowsTakenOneAfterAnotherLeaveTheRestInOrder)
{
    enum Op { Front, Back, Middle, OwnRemoveFromParent, Insert, PushBack, RemoveAll, Refresh };
    struct Case {
        const char* name;
        // The number in each pair is an index for `OwnRemoveFromParent` and `Insert`; the other
        // steps ignore it.
        std::vector<std::pair<Op, ssize_t>> steps;
    };
    const Case cases[] = {
        {"front, then an insertion behind them", {{Front, 0}, {Front, 0}, {Front, 0}, {Insert, 1}, {Front, 0}}},
        {"middle, then the first row leaves by itself", {{Middle, 0}, {Middle, 0}, {Middle, 0}, {OwnRemoveFromParent, 0}, {Middle, 0}}},
        {"front, then the back", {{Front, 0}, {Front, 0}, {Back, 0}, {Back, 0}, {Front, 0}}},
        {"a row past the others leaves by itself", {{Front, 0}, {Front, 0}, {OwnRemoveFromParent, 4}, {Front, 0}}},
        {"front, then appended and laid out", {{Front, 0}, {Front, 0}, {PushBack, 0}, {Refresh, 0}, {Front, 0}}},
        {"front, then emptied and refilled", {{Front, 0}, {Front, 0}, {RemoveAll, 0}, {PushBack, 0}, {PushBack, 0}}},
        {"back, then the front", {{Back, 0}, {Back, 0}, {Front, 0}, {Middle, 0}}},
        {"front until one is left, then freed with holes", {{Front, 0}, {Front, 0}, {Front, 0}, {Front, 0}, {Front, 0}, {Front, 0}, {Front, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListView* l = list(8, 0);
        layOut(l);
        // A plain vector that gets the same changes as the list and gives the expected order.
        std::vector<Widget*> model;
        for (ssize_t i = 0; i < 8; ++i)
            model.push_back(l->getItem(i));
        for (const auto& [op, at] : c.steps) {
            // Taken before the step, so the list and the model drop the same middle row. Starting
            // from 8 rows, the three middle removals take index 4, then 3 (7 / 2), then 3 (6 / 2).
            const ssize_t count = static_cast<ssize_t>(model.size());
            switch (op) {
            case Front: l->removeItem(0); model.erase(model.begin()); break;
            case Back: l->removeLastItem(); model.pop_back(); break;
            case Middle: l->removeItem(count / 2); model.erase(model.begin() + count / 2); break;
            // The row is asked to leave through the model's pointer, so the list does not get an
            // index and has to find the row itself.
            case OwnRemoveFromParent: model[static_cast<size_t>(at)]->removeFromParent(); model.erase(model.begin() + at); break;
            case Insert: {
                Widget* row = placed(0, 0, 100, 50);
                l->insertCustomItem(row, at);
                model.insert(model.begin() + at, row);
                break;
            }
            case PushBack: {
                Widget* row = placed(0, 0, 100, 50);
                l->pushBackCustomItem(row);
                model.push_back(row);
                break;
            }
            case RemoveAll: l->removeAllItems(); model.clear(); break;
            case Refresh: layOut(l); break;
            }
            // All rows are looked up after each step, not just at the end, so a wrong index is
            // reported at the step that caused it. The null check after the loop catches a row too
            // many.
            for (ssize_t i = 0; i < static_cast<ssize_t>(model.size()); ++i)
                ASSERT_EQ(l->getItem(i), model[static_cast<size_t>(i)]) << "row " << i;
            EXPECT_EQ(l->getItem(static_cast<ssize_t>(model.size())), nullptr);
        }
        // `back()` on an empty vector is undefined, so a case that ends with no rows skips this
        // check.
        if (!model.empty())
            EXPECT_EQ(l->getIndex(model.back()), static_cast<ssize_t>(model.size()) - 1);
        EXPECT_EQ(std::vector<Widget*>(l->getItems().begin(), l->getItems().end()), model);
        layOut(l);
        EXPECT_EQ(l->getInnerContainerSize(), Size(100, std::max(120.0f, 50.0f * model.size())));
        l->removeFromParent();
        // The list has left the scene, so draining the pool destroys it here, inside the case that
        // shaped it, and not during a later one.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

// Rows taken here and there, by each road a game has, leave the others where they were: each
// row's index is right after every removal, and an exit handler that moves the rows does not
// make the list lose or keep the wrong one.
TEST_F(ListPageViewTest, RowsTakenInAnyOrderLeaveTheRestInOrder)
{
    constexpr int kRows = 40;
    ListView* l = list(kRows, 0);
    layOut(l);
    std::vector<Widget*> model;
    for (ssize_t i = 0; i < kRows; ++i)
        model.push_back(l->getItem(i));
    std::vector<Widget*> order = model;
    // A fixed seed keeps the removal order the same from run to run. `std::shuffle` leaves its use
    // of the random numbers to the library, so the order may differ between standard libraries.
    std::mt19937 random(11);
    std::shuffle(order.begin(), order.end(), random);
    // Row 20, once, puts a new row at the front while it leaves.
    Widget* front = placed(0, 0, 100, 50);
    Widget* mover = model[20];
    // Runs while the row is on its way out, so the list gains a row in the middle of a removal.
    // The parent check limits this to a single insertion.
    mover->setOnExitCallback([l, front] {
        if (front->getParent() == nullptr)
            l->insertCustomItem(front, 0);
    });
    int road = 0;
    for (Widget* row : order) {
        // The model gets `front` before the removal, because the handler inserts it during that
        // removal. It must also come before the search below, since inserting into a vector
        // invalidates iterators.
        if (row == mover)
            model.insert(model.begin(), front);
        const auto it = std::find(model.begin(), model.end(), row);
        // The three ways out take turns, so each of them meets a list already thinned by the other
        // two.
        switch (road++ % 3) {
        case 0: row->removeFromParent(); break;
        case 1: l->removeChild(row); break;
        default: l->removeItem(l->getIndex(row)); break;
        }
        model.erase(it);
        EXPECT_EQ(l->getIndex(row), -1);
        // First, middle and last row: with 39 left these are 0, 19 and 38. Together they show
        // whether the rows before and after the removed one moved by the right amount.
        for (const ssize_t probe : {ssize_t(0), static_cast<ssize_t>(model.size()) / 2, static_cast<ssize_t>(model.size()) - 1}) {
            if (probe >= 0 && probe < static_cast<ssize_t>(model.size()))
                ASSERT_EQ(l->getIndex(model[static_cast<size_t>(probe)]), probe) << "after " << road << " removals";
        }
    }
    // `front` is not among the rows taken, so it is the one row left after 40 removals. Its 50 is
    // less than 120, so the container has the view's height.
    EXPECT_EQ(std::vector<Widget*>(l->getItems().begin(), l->getItems().end()), model);
    layOut(l);
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, std::max(120.0f, 50.0f * model.size())));
}

// A layout pass fixes only the rows from the first that changed place: after each change every
// row is drawn in its order, with no margin above the first and the list's margin above the rest,
// stacked from the top.
TEST_F(ListPageViewTest, EachLayoutPassLeavesEveryRowInItsPlace)
{
    struct Case {
        const char* name;
        std::function<void(ListView*)> change;
    };
    const Case cases[] = {
        {"a row appended", [](ListView* l) { l->pushBackCustomItem(placed(0, 0, 100, 50)); }},
        {"a row inserted at the front", [](ListView* l) { l->insertCustomItem(placed(0, 0, 100, 50), 0); }},
        {"a row inserted in the middle", [](ListView* l) { l->insertCustomItem(placed(0, 0, 100, 50), 2); }},
        {"the first row removed", [](ListView* l) { l->removeItem(0); }},
        {"a middle row leaves by itself", [](ListView* l) { l->getItem(2)->removeFromParent(); }},
        {"the last row removed", [](ListView* l) { l->removeLastItem(); }},
        {"the margin changed", [](ListView* l) { l->setItemsMargin(7); }},
    };
    // One list goes through all the cases, so each change acts on what the earlier ones left: 5
    // rows become 6, 7 and 8, then 7, 6 and 5 again. Reordering the cases changes what each of
    // them tests.
    ListView* l = list(5, 10);
    layOut(l);
    for (const Case& c : cases) {
        c.change(l);
        layOut(l);
        const ssize_t count = l->getItems().size();
        const float height = l->getInnerContainerSize().height;
        // Walks down from the container's top. With five rows and a margin of 7 the height is 5 *
        // 50 + 4 * 7 = 278, and the tops are 278, 221, 164 and so on.
        float top = height;
        for (ssize_t i = 0; i < count; ++i) {
            Widget* row = l->getItem(i);
            auto* parameter = dynamic_cast<LinearLayoutParameter*>(row->getLayoutParameter());
            ASSERT_NE(parameter, nullptr) << c.name;
            const float margin = i == 0 ? 0 : l->getItemsMargin();
            EXPECT_EQ(row->getLocalZOrder(), i) << c.name << ", row " << i;
            EXPECT_EQ(parameter->getMargin().top, margin) << c.name << ", row " << i;
            top -= margin;
            EXPECT_FLOAT_EQ(row->getTopBoundary(), top) << c.name << ", row " << i;
            top -= 50;
        }
    }
}

// Ten thousand changes in a fixed random sequence, by every road a row leaves or joins a list
// (rows moved to another list and back, z-orders a game sets by hand, exit handlers that change the
// list again), each followed by the lookups a game makes: the list answers as a plain array of its
// rows would, and each layout pass stacks them in that order.
TEST_F(ListPageViewTest, TheRowsAnswerAsAnArrayWouldThroughTenThousandChanges)
{
    ListView* l = list(0, 3);
    // The place where moved rows stay for a while.
    ListView* other = list(0, 0);
    Widget* model = placed(0, 0, 100, 50);
    l->setItemModel(model);
    std::vector<Widget*> rows;
    std::vector<Widget*> kept;
    // Gives back the test's references even when a failed ASSERT returns early. The exit callbacks
    // are cleared first, because they hold raw pointers to the list and to other rows and must not
    // run when the scene is torn down.
    struct Release {
        std::vector<Widget*>& rows;
        ~Release()
        {
            for (Widget* w : rows) {
                w->setOnExitCallback(nullptr);
                w->release();
            }
        }
    } release{kept};
    const auto row = [&kept] {
        Widget* w = placed(0, 0, 100, 50);
        // Held by the test: a row that left keeps its address, so a stale slot cannot find a newcomer.
        w->retain();
        kept.push_back(w);
        return w;
    };
    // Long enough for empty slots in many places at once.
    for (int i = 0; i < 700; ++i) {
        rows.push_back(row());
        l->pushBackCustomItem(rows.back());
    }
    std::mt19937 random(20261217);
    const auto pick = [&random](ssize_t from, ssize_t to) { return std::uniform_int_distribution<ssize_t>(from, to)(random); };
    // Needs at least one row, as the distribution's lower bound must not exceed its upper one.
    const auto any = [&] { return rows[static_cast<size_t>(pick(0, static_cast<ssize_t>(rows.size()) - 1))]; };
    const auto erase = [&rows](Widget* w) { rows.erase(std::find(rows.begin(), rows.end(), w)); };
    for (int step = 0; step < 10000; ++step) {
        const ssize_t n = static_cast<ssize_t>(rows.size());
        // Below three rows the step is forced to an append, so the removing steps have rows to
        // work on. Otherwise 0 to 15 are equally likely, and an append also follows from 15 and
        // from nearly all draws of 14.
        const int op = n < 3 ? 0 : static_cast<int>(pick(0, 15));
        std::string what;
        if (op <= 2) {
            what = "pushBackCustomItem";
            Widget* w = row();
            l->pushBackCustomItem(w);
            rows.push_back(w);
        } else if (op == 3) {
            // Goes up to two places past either end. The model clamps as the list should: with 5
            // rows, -2 becomes 0 and 7 becomes 5.
            const ssize_t at = pick(-2, n + 2);
            what = "insertCustomItem at " + std::to_string(at);
            Widget* w = row();
            l->insertCustomItem(w, at);
            rows.insert(rows.begin() + std::clamp<ssize_t>(at, 0, n), w);
        } else if (op == 4) {
            // The list makes this row itself, so the test learns its address by looking it up at
            // the same index; the index therefore stays in range.
            const ssize_t at = pick(0, n);
            what = "insertDefaultItem at " + std::to_string(at);
            l->insertDefaultItem(at);
            rows.insert(rows.begin() + at, l->getItem(at));
            rows[static_cast<size_t>(at)]->retain();
            kept.push_back(rows[static_cast<size_t>(at)]);
        } else if (op == 5) {
            // Both -1 and n are out of range and must leave the list as it was.
            const ssize_t at = pick(-1, n);
            what = "removeItem " + std::to_string(at);
            l->removeItem(at);
            if (at >= 0 && at < n)
                rows.erase(rows.begin() + at);
        } else if (op == 6) {
            what = "removeChild";
            Widget* w = any();
            l->removeChild(w);
            erase(w);
        } else if (op == 7) {
            what = "removeFromParent";
            Widget* w = any();
            w->removeFromParent();
            erase(w);
        } else if (op == 8) {
            what = "removeLastItem";
            l->removeLastItem();
            rows.pop_back();
        } else if (op == 9) {
            what = "a row moved to another list and another back";
            Widget* w = any();
            w->removeFromParent();
            erase(w);
            other->pushBackCustomItem(w);
            // The first row moved stays in the other list. From then on each step puts one in and
            // brings the oldest back, so that list holds a single row between steps.
            if (other->getItems().size() > 1) {
                Widget* back = other->getItem(0);
                back->removeFromParent();
                const ssize_t at = pick(0, static_cast<ssize_t>(rows.size()));
                l->insertCustomItem(back, at);
                rows.insert(rows.begin() + at, back);
            }
        } else if (op == 10) {
            what = "a z-order set by hand";
            // The z-order is changed through the row or through the container. The model is left
            // alone, since the order of items must not follow z-orders; the next layout pass
            // numbers the rows again.
            if (pick(0, 1) == 0)
                any()->setLocalZOrder(static_cast<int>(pick(-5, n + 5)));
            else
                l->getInnerContainer()->reorderChild(any(), static_cast<int>(pick(-5, n + 5)));
        } else if (op == 11) {
            what = "a row whose exit puts a row in front and takes another away";
            Widget* w = any();
            Widget* victim = any();
            Widget* front = row();
            // The row leaves once: it never comes back.
            w->setOnExitCallback([l, w, victim, front] {
                l->insertCustomItem(front, 0);
                if (victim != w)
                    l->removeItem(l->getIndex(victim));
            });
            // The model is brought to the final state before the row leaves: the new row in front,
            // then the victim and the leaving row gone. When both picks are the same row it is
            // erased once, and the callback removes nothing more.
            rows.insert(rows.begin(), front);
            if (victim != w)
                erase(victim);
            erase(w);
            if (pick(0, 1) == 0)
                w->removeFromParent();
            else
                l->removeItem(l->getIndex(w));
        } else if (op == 12) {
            // As a feed grows: a row a frame.
            what = "a row appended and a layout pass";
            Widget* w = row();
            l->pushBackCustomItem(w);
            rows.push_back(w);
            layOut(l);
        } else if (op == 13) {
            what = "the items read whole";
            // The one place in this test where the main list's items are read whole, so the
            // changes between two such steps are checked through single lookups alone.
            ASSERT_EQ(std::vector<Widget*>(l->getItems().begin(), l->getItems().end()), rows) << "step " << step;
        } else if (op == 14 && pick(0, 400) == 0) {
            // Reached for one in 401 draws of 14, so the list is emptied about once or twice in
            // the whole run and has time to grow again.
            what = pick(0, 1) == 0 ? "removeAllItems" : "removeAllChildren";
            if (what == "removeAllItems")
                l->removeAllItems();
            else
                l->removeAllChildren();
            rows.clear();
        } else {
            what = "pushBackDefaultItem";
            l->pushBackDefaultItem();
            // The vector's size is read before the append, so it is the index of the row the list
            // has just added.
            rows.push_back(l->getItem(static_cast<ssize_t>(rows.size())));
            ASSERT_NE(rows.back(), nullptr);
            rows.back()->retain();
            kept.push_back(rows.back());
        }
        const ssize_t count = static_cast<ssize_t>(rows.size());
        // Null one past the end shows that the list holds no more rows than the model.
        ASSERT_EQ(l->getItem(count), nullptr) << what << ", step " << step;
        ASSERT_EQ(l->getItem(-1), nullptr) << what << ", step " << step;
        // Four random rows are checked each way, index to row and row to index, which keeps a step
        // cheap with hundreds of rows. The loop is skipped when the list has just been emptied.
        for (int probe = 0; probe < 4 && count > 0; ++probe) {
            const ssize_t at = pick(0, count - 1);
            ASSERT_EQ(l->getItem(at), rows[static_cast<size_t>(at)]) << what << ", step " << step << ", row " << at;
            Widget* w = any();
            ASSERT_EQ(l->getIndex(w), std::find(rows.begin(), rows.end(), w) - rows.begin()) << what << ", step " << step;
            ASSERT_EQ(w->getParent(), l->getInnerContainer()) << what << ", step " << step;
        }
        // A random row that the test still holds. If it has left, its index must be -1, even when
        // it now sits in the other list.
        Widget* gone = kept[static_cast<size_t>(pick(0, static_cast<ssize_t>(kept.size()) - 1))];
        if (std::find(rows.begin(), rows.end(), gone) == rows.end())
            ASSERT_EQ(l->getIndex(gone), -1) << what << ", step " << step;
        if (op == 12) {
            // After a pass every row is in its order, stacked from the top with the list's margin.
            float top = l->getInnerContainerSize().height;
            for (ssize_t i = 0; i < count; ++i) {
                Widget* w = rows[static_cast<size_t>(i)];
                top -= i == 0 ? 0 : 3;
                ASSERT_EQ(w->getLocalZOrder(), i) << "step " << step << ", row " << i;
                ASSERT_FLOAT_EQ(w->getTopBoundary(), top) << "step " << step << ", row " << i;
                top -= 50;
            }
        }
    }
}

// A refresh sizes the container, which raises SCROLLING: what its handler changes then is
// refreshed by the next pass, not lost when the refresh that raised it ends.
TEST_F(ListPageViewTest, ChangesAScrollingHandlerMakesDuringARefreshTakeEffectByTheNextPass)
{
    struct Case {
        const char* name;
        std::function<void(ListView*)> change;
        // For three rows of 50 the expected height is 150; a margin of 20 makes it 190, a fourth
        // row 200, and two rows fall back to the view's 120.
        Size container; // after the next pass
        ssize_t items;
    };
    const Case cases[] = {
        {"a resize", [](ListView* l) { l->setContentSize(Size(150, 120)); }, {150, 150}, 3},
        {"an appended row", [](ListView* l) { l->pushBackCustomItem(placed(0, 0, 100, 50)); }, {200, 200}, 4},
        {"an inserted row", [](ListView* l) { l->insertCustomItem(placed(0, 0, 100, 50), 0); }, {200, 200}, 4},
        {"a removed row", [](ListView* l) { l->removeLastItem(); }, {200, 120}, 2},
        {"a new margin", [](ListView* l) { l->setItemsMargin(20); }, {200, 190}, 3},
        {"a refresh asked for", [](ListView* l) { l->requestRefreshView(); }, {200, 150}, 3},
        {"a refresh run", [](ListView* l) { l->refreshView(); }, {200, 150}, 3},
    };
    for (const Case& c : cases) {
        ListView* l = list(3, 0);
        l->setContentSize(Size(200, 120));
        int handled = 0;
        // The base class is named because the list has an `addEventListener` of its own that hides
        // this one. The short-circuit counts just SCROLLING events, and the change is made at the
        // first of them.
        l->ScrollView::addEventListener([&](Ref*, ScrollView::EventType e) {
            if (e == ScrollView::EventType::SCROLLING && handled++ == 0)
                c.change(l);
        });
        // The first pass sizes the container and so runs the handler; the second has to pick up
        // what the handler changed.
        layOut(l);
        ASSERT_EQ(handled, 1) << c.name;
        layOut(l);
        EXPECT_EQ(l->getInnerContainerSize(), c.container) << c.name;
        ASSERT_EQ(l->getItems().size(), c.items) << c.name;
        // Every row counted and within reach, stacked from the container's top.
        const float rows = 50.0f * c.items + l->getItemsMargin() * (c.items - 1);
        EXPECT_EQ(l->getItems().back()->getBottomBoundary(), c.container.height - rows) << c.name;
        l->removeFromParent();
    }
}

TEST_F(ListPageViewTest, AHandlerThatRefreshesOnEveryScrollDoesNotRecurse)
{
    ListView* l = list(3, 0);
    int handled = 0;
    l->ScrollView::addEventListener([&](Ref*, ScrollView::EventType e) {
        if (e != ScrollView::EventType::SCROLLING)
            return;
        ++handled;
        // Both calls re-enter the list while its refresh is still running. They must not raise
        // SCROLLING again, so the count stays at 1.
        l->refreshView();
        l->doLayout();
    });
    layOut(l);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(l->getInnerContainerSize(), Size(100, 150));
}

TEST_F(ListPageViewTest, AHandlerMayTakeTheListOutDuringItsRefresh)
{
    ListView* l = list(3, 0);
    l->ScrollView::addEventListener([&](Ref*, ScrollView::EventType e) {
        if (e == ScrollView::EventType::SCROLLING)
            l->removeFromParent();
    });
    // Nothing but the tree holds it now: it lasts until the frame's pool drains.
    PoolManager::getInstance()->getCurrentPool()->clear();
    layOut(l);
    // The removal inside the handler has already happened, yet the list is still readable, with
    // its rows in it. After the pool is drained below, `l` must not be used.
    EXPECT_EQ(l->getParent(), nullptr);
    EXPECT_EQ(l->getItems().size(), 3);
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// ---- pages ----

TEST_F(ListPageViewTest, PagesSitSideBySideAroundTheCurrentOne)
{
    PageView* v = pages();
    EXPECT_EQ(v->getCurPageIndex(), 1);
    // Page i sits at (i - 1) * 320 while page 1 is current.
    EXPECT_EQ(pageX(v, 0), -320);
    EXPECT_EQ(pageX(v, 1), 0);
    EXPECT_EQ(pageX(v, 2), 320);
    EXPECT_EQ(v->getPage(2)->getContentSize(), Size(320, 200));
}

TEST_F(ListPageViewTest, AReleasePastHalfTheWidthTurnsThePage)
{
    struct Case {
        float drag;
        ssize_t page;
    };
    // Half of 320 is 160, so 161 turns the page and 159 does not. A positive value drags left, to
    // the next page, and -161 drags right, to page 0.
    for (const Case& c : {Case{161, 2}, Case{159, 1}, Case{-161, 0}}) {
        PageView* v = pages();
        drag(200, 200 - c.drag);
        EXPECT_EQ(v->getCurPageIndex(), c.page) << c.drag;
        // Half of the settling time: the event must wait for the end. The 159 case also raises one
        // event, for settling back on page 1.
        v->update(0.1f);
        EXPECT_EQ(turns, 0);
        v->update(0.1f);
        EXPECT_EQ(turns, 1) << c.drag;
        EXPECT_FLOAT_EQ(pageX(v, static_cast<int>(c.page)), 0.0f) << c.drag;
        v->removeFromParent();
    }
}

TEST_F(ListPageViewTest, TheLastPageCannotBeDraggedOffTheView)
{
    PageView* v = pages();
    v->scrollToPage(2);
    v->update(0.2f);
    turns = 0;
    // A drag of 180 to the left would pass the threshold, but the last page is held at 0, so the
    // release finds nothing to turn.
    began(200, 100);
    moved(20, 100);
    EXPECT_FLOAT_EQ(pageX(v, 2), 0.0f);
    ended(20, 100);
    EXPECT_EQ(v->getCurPageIndex(), 2);
    v->update(0.2f);
    EXPECT_EQ(turns, 1) << "it settles where it is";
}

TEST_F(ListPageViewTest, ACustomThresholdTurnsEarlier)
{
    PageView* v = pages();
    v->setCustomScrollThreshold(50);
    // A drag of 51, just over the custom 50 and far below the default 160.
    drag(200, 149);
    EXPECT_EQ(v->getCurPageIndex(), 2);
    // Without the custom value the threshold is half the 320 width again.
    v->setUsingCustomScrollThreshold(false);
    v->update(0.2f);
    drag(200, 190);
    EXPECT_EQ(v->getCustomScrollThreshold(), 160);
}

TEST_F(ListPageViewTest, PagesComeAndGo)
{
    PageView* v = pages();
    Widget* w = Widget::create();
    // Index 5 is past the three pages, and the flag allows a page to be created. One page is
    // added, so the widget ends up on page 3, not 5.
    v->addWidgetToPage(w, 5, true);
    ASSERT_EQ(v->getPages().size(), 4);
    EXPECT_EQ(w->getParent(), v->getPage(3));
    v->scrollToPage(3);
    // The current page is the one removed, so after the layout the index falls back to 2, the last
    // page left.
    v->removePageAtIndex(3);
    v->doLayout();
    EXPECT_EQ(v->getCurPageIndex(), 2);
    auto* copy = dynamic_cast<PageView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPages().size(), 3);
    v->removeAllPages();
    v->doLayout();
    EXPECT_EQ(v->getCurPageIndex(), 0);
}

// A page that leaves by any call, its own handler's removeFromParent too, leaves the pages: the
// view counts the others and turns to them.
TEST_F(ListPageViewTest, APageTakenOutByAnyCallIsNoLongerOne)
{
    struct Case {
        const char* name;
        // The tap is handed in because the touch helpers belong to the fixture; the case that
        // leaves through its own click handler is the one that uses it.
        std::function<void(PageView*, Layout*, const std::function<void()>& tap)> takeOut;
        ssize_t left;
    };
    const Case cases[] = {
        {"its own tap handler's removeFromParent",
         [](PageView*, Layout* page, const std::function<void()>& tap) {
             page->setTouchEnabled(true);
             // The page removes itself while its own click is still being delivered.
             page->addClickEventListener([](Ref* sender) { static_cast<Widget*>(sender)->removeFromParent(); });
             tap();
         },
         2},
        {"its own removeFromParentAndCleanup(false)", [](PageView*, Layout* page, const std::function<void()>&) { page->removeFromParentAndCleanup(false); }, 2},
        {"the view's removeChildByTag", [](PageView* v, Layout*, const std::function<void()>&) { v->removeChildByTag(5); }, 2},
        {"the view's removeChildByName", [](PageView* v, Layout*, const std::function<void()>&) { v->removeChildByName("middle"); }, 2},
        {"the view emptied", [](PageView* v, Layout*, const std::function<void()>&) { v->removeAllChildren(); }, 0},
        {"removePage", [](PageView* v, Layout* page, const std::function<void()>&) { v->removePage(page); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageView* v = pages();
        Layout* middle = v->getPage(1);
        Layout* last = v->getPage(2);
        middle->setTag(5);
        middle->setName("middle");
        c.takeOut(v, middle, [this] {
            began(100, 100);
            ended(100, 100);
        });
        EXPECT_EQ(middle->getParent(), nullptr);
        ASSERT_EQ(v->getPages().size(), c.left);
        EXPECT_FALSE(v->getPages().contains(middle));
        if (c.left > 0) {
            // With the middle page gone, index 1 is the former page 2, so the view has to turn to
            // that one and bring it to 0.
            v->scrollToPage(1);
            v->update(0.2f);
            v->doLayout();
            EXPECT_EQ(v->getPage(1), last) << "turned to a page the view holds";
            EXPECT_FLOAT_EQ(pageX(v, 1), 0.0f);
        }
        v->removeFromParent();
    }
}

// A row that leaves while the player's finger is on it ends that finger's hold on the list: the
// next drag on the list itself scrolls it.
TEST_F(ListPageViewTest, ARowTakenAwayMidTouchLeavesTheNextDragToTheList)
{
    struct Case {
        const char* name;
        std::function<void(ListView*)> take;
    };
    // The first case is the control: the row remains an item and just moves out of the way of the
    // second drag.
    const Case cases[] = {
        {"nothing taken", [](ListView* l) { l->getItem(0)->setPosition(Vec2(0, 300)); }},
        {"remove the item", [](ListView* l) { l->removeItem(0); }},
        {"remove all items", [](ListView* l) { l->removeAllItems(); }},
        {"the row leaves its parent", [](ListView* l) { l->getItem(0)->removeFromParent(); }},
    };
    for (const Case& c : cases) {
        ListView* l = list(1, 0);
        // One row of 50 does not fill the 120 high view, so there is nothing to scroll; bouncing
        // is what lets the container follow the finger.
        l->setBounceEnabled(true);
        l->addEventListener([&](Ref*, ListView::EventType e) {
            if (e == ListView::EventType::ON_SELECTED_ITEM_START)
                c.take(l);
        });
        layOut(l);
        // The one row spans y 70..120; below it the list is empty.
        began(50, 100);
        moved(50, 60);
        ended(50, 60);
        // The first drag may have moved the container, so the second is measured from here.
        const float before = l->getInnerContainer()->getBottomBoundary();
        // Starts below the row's place so that it does not select an item again: the handler would
        // look up item 0, which is null once the row is gone.
        began(50, 30);
        moved(50, 60);
        EXPECT_NEAR(l->getInnerContainer()->getBottomBoundary() - before, 30.0f, 0.1f) << c.name;
        ended(50, 60);
        l->removeFromParent();
    }
}

TEST_F(ListPageViewTest, AWidgetTakenAwayMidTouchLeavesTheNextDragToThePages)
{
    PageView* v = pages();
    Widget* button = placed(0, 0, 100, 100);
    button->addTouchEventListener([](Ref* sender, Widget::TouchEventType e) {
        if (e == Widget::TouchEventType::BEGAN)
            static_cast<Widget*>(sender)->removeFromParent();
    });
    v->getPage(1)->addChild(button);
    began(50, 50);
    ended(50, 50);
    // Starts outside the 100 x 100 button's area and moves 50 to the left. The page is read before
    // the release, which would begin to settle it.
    began(200, 150);
    moved(150, 150);
    EXPECT_NEAR(pageX(v, 1), -50.0f, 0.5f) << "the drag on the view moves the pages";
    ended(150, 150);
}

// A page taken away is no edge of the pages any more, even before the next layout pass: a
// settle or a drag in the same frame stops at the pages that are left.
TEST_F(ListPageViewTest, ARemovedPageIsNoEdgeBeforeTheNextLayout)
{
    struct Case {
        const char* name;
        // Index of the page to remove; -1 stands for all of them.
        int removed;
        int settleTo;
    };
    for (const Case& c : {Case{"last page, settle left", 2, 0}, Case{"first page, settle right", 0, 2},
                          Case{"all pages", -1, 1}}) {
        PageView* v = pages();
        // Starts a turn without updating it, so the page is removed while the view still has to
        // move.
        v->scrollToPage(c.settleTo);
        if (c.removed < 0)
            v->removeAllPages();
        else
            v->removePageAtIndex(c.removed);
        // Frees the removed pages, so the updates and drags below run when those pages no longer
        // exist.
        PoolManager::getInstance()->getCurrentPool()->clear();
        v->update(1 / 60.0f);
        v->update(0.1f);
        // One drag each way, so both the left and the right edge are consulted before the layout
        // pass runs.
        drag(200, 20);
        drag(20, 200);
        v->doLayout();
        EXPECT_EQ(v->getPages().size(), c.removed < 0 ? 0 : 2) << c.name;
        v->removeFromParent();
    }
}

} // namespace
} // namespace mica
