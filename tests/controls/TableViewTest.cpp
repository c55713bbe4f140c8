/*
 * Drives a scrolling table control through a scripted data source and a logging delegate, then
 * compares rows, cells and callbacks with values worked out by hand. A test sets the source's
 * fields, builds a table, scrolls it or sends touches, and reads back the cells in the table's
 * container, the rows asked for and the delegate's log. Most of the arithmetic rests on ten rows
 * 44 high, 440 in all, seen through a view 200 high. Later tests have the source or delegate
 * reload, edit or release the table from inside its own calls. The source's count has to change
 * before the table is told, since the table asks for it while it works.
 */
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "controls/TableView.h"
#include "core/base/PoolManager.h"
#include "core/base/Settings.h"
#include "core/event/Touch.h"
#include "core/frame/Scheduler.h"
#include "scene/Layer.h"
#include "support/GoldenImage.h"
#include "widgets/Button.h"

namespace mica {
namespace {

using extension::TableView;
using extension::TableViewCell;
using FillOrder = TableView::VerticalFillOrder;

/// Rows of one size; cells come from the reuse queue unless `reuse` is off.
class Rows : public extension::TableViewDataSource {
public:
    Size tableCellSizeForIndex(TableView*, long) override { return size; }
    TableViewCell* tableCellAtIndex(TableView* table, long idx) override
    {
        // Logged before the null answer below, so a request that yields no cell still counts as
        // asked.
        asked.push_back(idx);
        if (giveNull)
            return nullptr;
        // With `reuse` off the queue is left alone, so a test can empty it itself and see what the
        // table put there.
        TableViewCell* cell = reuse ? table->dequeueCell() : nullptr;
        if (cell == nullptr) {
            cell = TableViewCell::create();
            cell->setContentSize(size);
            ++made;
        }
        // Runs for reused cells as well as new ones, so a painter has to cope with children left
        // from the cell's earlier row.
        if (paint)
            paint(cell, idx);
        return cell;
    }
    long numberOfCellsInTableView(TableView*) override { return count; }

    long count{10};
    Size size{320, 44};
    bool reuse{true};
    bool giveNull{false};
    // Counts cells created, not cells handed out: if it stays at 5 after a reload, the five shown
    // rows were served from the queue.
    int made{0};
    std::vector<long> asked;
    std::function<void(TableViewCell*, long)> paint;
};

/// Writes what the table tells it as "highlight 5", "touched 5", "recycle 9".
class Events : public extension::TableViewDelegate {
public:
    void tableCellTouched(TableView*, TableViewCell* c) override { add("touched", c); }
    void tableCellHighlight(TableView*, TableViewCell* c) override { add("highlight", c); }
    void tableCellUnhighlight(TableView*, TableViewCell* c) override { add("unhighlight", c); }
    void tableCellWillRecycle(TableView*, TableViewCell* c) override { add("recycle", c); }
    void scrollViewDidScroll(extension::ScrollView*) override { ++scrolls; }
    // The index is read during the callback, so a recycled cell is logged under the row it is
    // leaving. Once in the queue it reads MC_INVALID_INDEX instead.
    void add(const char* what, TableViewCell* cell) { log.push_back(std::string(what) + " " + std::to_string(cell->getIdx())); }
    // Swapping empties the log, so an expectation sees only what happened since the last call.
    // Call it and drop the result to discard events from the set-up.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    int scrolls{0};
};

class TableViewTest : public test::ControlFixture {
protected:
    /// A table of `rows` at the origin, in the scene.
    TableView* makeTable(Size size)
    {
        // The first layout happens before the delegate is set, so nothing from creation reaches
        // `events`. The scene holds a reference once the table is added; the returned pointer is
        // good only while something does.
        TableView* table = TableView::create(&rows, size);
        EXPECT_NE(table, nullptr);
        table->setDelegate(&events);
        scene->addChild(table);
        return table;
    }

    /// The shown rows in order; each cell must sit at its row's place and appear once.
    static std::vector<long> shown(TableView* table, FillOrder order = FillOrder::BOTTOM_UP)
    {
        // Works from the container's children instead of asking the table row by row, so a stray
        // cell the table has lost track of is found too. The place check assumes rows 44 high, so
        // it does not suit a test that changes `rows.size`.
        std::vector<long> out;
        std::multiset<long> seen;
        for (Node* child : table->getContainer()->getChildren()) {
            auto* cell = dynamic_cast<TableViewCell*>(child);
            if (cell == nullptr)
                continue;
            out.push_back(cell->getIdx());
            seen.insert(cell->getIdx());
            const float start = 44.0f * static_cast<float>(cell->getIdx());
            // Bottom-up counts from the container's floor, top-down from its ceiling. With ten
            // rows, row 0 sits at 0 in the first order and at 440 - 0 - 44 = 396 in the second.
            const float y = order == FillOrder::BOTTOM_UP ? start : table->getContentSize().height - start - 44;
            EXPECT_EQ(cell->getPosition(), Vec2(0, y)) << "row " << cell->getIdx();
            // The table's own lookup has to lead to this very cell. Of two cells with the same
            // index, at least one fails here.
            EXPECT_EQ(table->cellAtIndex(cell->getIdx()), cell) << "row " << cell->getIdx();
        }
        for (long idx : seen)
            EXPECT_EQ(seen.count(idx), 1u) << "row " << idx << " shown twice";
        std::sort(out.begin(), out.end());
        return out;
    }

    /// One of several fingers, each its own touch: `y` is the world's.
    void send(EventTouch::EventCode code, Touch& t, int id, float x, float y)
    {
        // Touch positions count y downwards from the top of the view while the tests think in
        // world y upwards, hence the flip. Pass the same Touch object from BEGAN until the finger
        // lifts, because it stands for that finger across events.
        t.setTouchInfo(id, x, kViewHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&t});
        // Loaded before the dispatch, so anything that maps the touch through the projection while
        // handling it finds the director's current one.
        director->loadProjectionMatrices(director->getProjection());
        dispatcher->dispatchEvent(&event);
    }

    Rows rows;
    Events events;
};

TEST_F(TableViewTest, RowsShownForBothFillOrders)
{
    // The start offset is 200 - 440 = -240, so container y 240 to 440 is in view. Row 5 covers 220
    // to 264 and shows in part; rows 6 to 9 show whole.
    TableView* table = makeTable(Size(320, 200));
    EXPECT_EQ(table->getContentSize(), Size(320, 440));
    EXPECT_EQ(table->getContentOffset(), Vec2(0, -240)) << "the start of a vertical list";
    EXPECT_EQ(table->getDirection(), extension::ScrollView::Direction::VERTICAL);
    EXPECT_EQ(table->getVerticalFillOrder(), FillOrder::BOTTOM_UP);
    EXPECT_EQ(shown(table), (std::vector<long>{5, 6, 7, 8, 9})) << "row 9 at the top";
    EXPECT_EQ(table->cellAtIndex(9)->getPosition(), Vec2(0, 396));

    table->setVerticalFillOrder(FillOrder::BOTTOM_UP);
    EXPECT_TRUE(events.take().empty()) << "the same order does nothing";
    // The offset stays -240, but the rows are now counted from the ceiling: row 4 covers 220 to
    // 264 and is the lowest one in view.
    table->setVerticalFillOrder(FillOrder::TOP_DOWN);
    const std::vector<std::string> recycled = events.take();
    EXPECT_EQ(recycled, (std::vector<std::string>{"recycle 5", "recycle 6", "recycle 7", "recycle 8", "recycle 9"}))
        << "every cell recycled before the reload";
    EXPECT_EQ(shown(table, FillOrder::TOP_DOWN), (std::vector<long>{0, 1, 2, 3, 4})) << "row 0 at the top";
    EXPECT_EQ(table->cellAtIndex(0)->getPosition(), Vec2(0, 396));
    EXPECT_EQ(rows.made, 5) << "the reload reused the recycled cells";

    // Scrolling to the other end recycles what leaves and reuses it.
    table->setContentOffset(Vec2(0, 0));
    // At offset 0 the view covers container y 0 to 200. Top-down, row 9 sits at 0 and row 5 covers
    // 176 to 220, so its upper part is cut.
    EXPECT_EQ(shown(table, FillOrder::TOP_DOWN), (std::vector<long>{5, 6, 7, 8, 9}));
    EXPECT_EQ(rows.made, 5);
}

TEST_F(TableViewTest, ARowBoundaryBelongsToTheRowTheSearchMeetsFirst)
{
    TableView* table = makeTable(Size(320, 200));
    // World y is container y plus the offset, so at -150 the point 70 maps to 220: the end of row
    // 4 (176 to 220) and the start of row 5 (220 to 264). The lower index wins.
    table->setContentOffset(Vec2(0, -150));
    events.take();
    // World y 70 is container y 220, where rows 4 and 5 meet.
    began(100, 70);
    ended(100, 70);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"highlight 4", "unhighlight 4", "touched 4"}));
}

TEST_F(TableViewTest, DequeueCellIsFirstInFirstOut)
{
    TableView* table = makeTable(Size(320, 200));
    EXPECT_EQ(table->dequeueCell(), nullptr) << "nothing recycled yet";
    std::vector<TableViewCell*> before;
    for (long i = 5; i <= 9; ++i)
        before.push_back(table->cellAtIndex(i));
    // The reload now makes five fresh cells and leaves the five recycled ones in the queue for the
    // loop below. With reuse on it would take them back out.
    rows.reuse = false;
    table->reloadData();
    // Recycling goes from row 5 up to row 9, and the queue has to return the cells in that order.
    // Each comes back with no row and no parent, so it can be placed again as if new.
    for (TableViewCell* cell : before) {
        TableViewCell* next = table->dequeueCell();
        EXPECT_EQ(next, cell);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->getIdx(), MC_INVALID_INDEX);
        EXPECT_EQ(next->getParent(), nullptr);
    }
    EXPECT_EQ(table->dequeueCell(), nullptr);
}

TEST_F(TableViewTest, RemovingAndInsertingRowsKeepTheCellsInStep)
{
    // 150 points high at offset -140: rows 3 to 6.
    TableView* table = makeTable(Size(320, 150));
    // The view covers container y 140 to 290. 140 / 44 is 3.2 and 290 / 44 is 6.6, which gives
    // rows 3 to 6.
    table->setContentOffset(Vec2(0, -140));
    ASSERT_EQ(shown(table), (std::vector<long>{3, 4, 5, 6}));

    // The source changes first and the table is told after, as with any caller of these methods.
    // The cells of old rows 5 and 6 then become rows 4 and 5, which leaves the place of row 6
    // empty until the next scroll pass.
    rows.count = 9;
    table->removeCellAtIndex(4);
    EXPECT_EQ(shown(table), (std::vector<long>{3, 4, 5})) << "at the offsets of rows 3, 4, 5";
    // The next pass fills row 6 again and makes no second cell for row 4.
    table->setContentOffset(Vec2(0, -140));
    EXPECT_EQ(shown(table), (std::vector<long>{3, 4, 5, 6}));

    // The new row 3 gets its own cell and the four cells above move up one, so old row 6 becomes
    // row 7. Row 7 starts at 308, above the view's end at 290, yet keeps its cell until a scroll
    // pass recycles it.
    rows.count = 10;
    table->insertCellAtIndex(3);
    EXPECT_EQ(shown(table), (std::vector<long>{3, 4, 5, 6, 7}));
    // One row further on, row 7 keeps its one cell.
    table->setContentOffset(Vec2(0, -184));
    EXPECT_EQ(shown(table), (std::vector<long>{4, 5, 6, 7}));
    table->setContentOffset(Vec2(0, -140));
    EXPECT_EQ(shown(table), (std::vector<long>{3, 4, 5, 6}));
}

TEST_F(TableViewTest, RowChangesOutsideTheCountDoNothing)
{
    TableView* table = makeTable(Size(320, 200));
    struct Case {
        const char* name;
        // A pointer to member lets the update, insert and remove calls share one loop and one set
        // of checks.
        void (TableView::*call)(long);
        long idx;
    };
    const Case cases[] = {
        {"update -1", &TableView::updateCellAtIndex, -1},    {"update count", &TableView::updateCellAtIndex, 10},
        {"update -7", &TableView::updateCellAtIndex, -7},    {"insert -1", &TableView::insertCellAtIndex, -1},
        {"insert count", &TableView::insertCellAtIndex, 10}, {"remove -1", &TableView::removeCellAtIndex, -1},
        {"remove count", &TableView::removeCellAtIndex, 10}, {"remove a row without cell", &TableView::removeCellAtIndex, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because building the table has already asked for its five rows.
        rows.asked.clear();
        (table->*c.call)(c.idx);
        EXPECT_TRUE(rows.asked.empty());
        EXPECT_TRUE(events.take().empty());
        // An ignored call must leave cells and places as they were, not just stay silent. Row 2 is
        // valid but out of view at offset -240, which is why removing it changes nothing here.
        EXPECT_EQ(shown(table), (std::vector<long>{5, 6, 7, 8, 9}));
    }
    // A shown row is asked for again; its old cell is recycled first.
    table->updateCellAtIndex(7);
    EXPECT_EQ(rows.asked, (std::vector<long>{7}));
    EXPECT_EQ(events.take(), (std::vector<std::string>{"recycle 7"}));
    EXPECT_EQ(shown(table), (std::vector<long>{5, 6, 7, 8, 9}));
}

TEST_F(TableViewTest, OddDataSourcesGiveNoRowsInsteadOfFaults)
{
    struct Case {
        const char* name;
        long count;
        bool giveNull;
        bool source;
    };
    const Case cases[] = {{"no rows", 0, false, true},
                          {"a negative count", -5, false, true},
                          {"no data source", 10, false, false},
                          {"no cells", 10, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rows.count = c.count;
        rows.giveNull = c.giveNull;
        TableView* table = TableView::create(c.source ? &rows : nullptr, Size(320, 200));
        ASSERT_NE(table, nullptr);
        scene->addChild(table);
        // The source that returns null still reports ten rows, so that table keeps a real content
        // size and only its cells are absent. The other three cases have nothing to lay out.
        if (c.count <= 0 || !c.source)
            EXPECT_EQ(table->getContentSize(), Size::ZERO);
        // Scrolling and reloading both look for rows to show, so both are tried on a table that
        // has none to give.
        table->setContentOffset(Vec2(0, -100));
        table->reloadData();
        EXPECT_TRUE(shown(table).empty());
        table->removeFromParent();
    }
}

// A count from a data source (a script's, say) past the cap lays out only the capped rows.
TEST_F(TableViewTest, CountsPastTheCapShowTheCappedRows)
{
    Settings::getInstance()->set(TableView::kMaxRowsSetting, "50");
    // 50 sits exactly at the cap and 51 is the first count beyond it. The two huge values would
    // overflow or exhaust memory if a layout were sized from them before the cap was applied.
    for (long count : {50L, 51L, 1L << 40, std::numeric_limits<long>::max()}) {
        SCOPED_TRACE(count);
        rows.count = count;
        TableView* table = makeTable(Size(320, 200));
        EXPECT_EQ(table->getContainer()->getContentSize().height, 50 * 44.0f);
        // 50 rows are 2200 high, so this offset is 200 - 2200 = -2000 and rows 45 to 49 show. The
        // last sorted entry is then the highest row laid out, 49.
        table->setContentOffset(table->minContainerOffset());
        EXPECT_EQ(shown(table).back(), 49);
        table->removeFromParent();
    }
    // The settings object is shared by the whole process, so the cap would carry over to later
    // tests. The checks above are EXPECTs, which do not return early, so this line is reached even
    // when one fails.
    Settings::getInstance()->unset(TableView::kMaxRowsSetting);
}

// A data source may act on the table while it is being asked for its count (a script reloading
// from its count handler): a count asked from inside the count is no rows, so the asking ends.
TEST_F(TableViewTest, ACountThatActsOnTheTableEnds)
{
    class Acting : public Rows {
    public:
        long numberOfCellsInTableView(TableView* table) override
        {
            // Counted before `act` runs, so nested requests are included in the total.
            ++counts;
            if (act)
                act(table);
            return count;
        }
        int counts{0};
        std::function<void(TableView*)> act;
    };
    struct Case {
        const char* name;
        bool drop; // the scene's reference is the table's last
        std::function<void(TableView*)> act;
    };
    const Case cases[] = {
        {"reloads", false, [](TableView* t) { t->reloadData(); }},
        {"updates a row", false, [](TableView* t) { t->updateCellAtIndex(1); }},
        {"leaves the scene", true, [](TableView* t) { t->removeFromParent(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Acting acting;
        TableView* table = TableView::create(&acting, Size(320, 200));
        ASSERT_NE(table, nullptr);
        scene->addChild(table);
        // The pool holds the reference that `create` handed it. Clearing the pool leaves the scene
        // as the only owner, so removing the table from inside the count really destroys it there.
        if (c.drop)
            PoolManager::getInstance()->getCurrentPool()->clear();
        // Set only now, so creation lays the table out undisturbed and the scroll on the next line
        // is the first thing to run the action.
        acting.act = c.act;
        table->setContentOffset(Vec2(0, -100));
        // A loose bound on purpose: what matters is that the asking ends, not how many requests it
        // takes.
        EXPECT_LT(acting.counts, 100);
        // Only a table that still exists may be used again. Once the action is taken away, a plain
        // reload has to show its five rows, so the nested call left no state behind that blocks
        // the count.
        if (!c.drop) {
            acting.act = nullptr;
            table->reloadData();
            EXPECT_EQ(shown(table).size(), 5u);
            table->removeFromParent();
        }
    }
}

// A size handler may act on the table while its rows are laid out (a script reloading with fewer
// rows from its size handler): no row past the source's count is asked for, and the layout the
// nested reload made stands.
TEST_F(TableViewTest, ASizeHandlerThatActsOnTheTableEnds)
{
    class Acting : public Rows {
    public:
        Size tableCellSizeForIndex(TableView* table, long idx) override
        {
            // Compared with the source's count at this moment, so an outer layout that carries on
            // with its old count of 10 after the source has shrunk to 3 is caught at row 3.
            if (idx >= count)
                ++pastCount;
            // Fires at row 1, when the outer layout has some sizes but not all. The action is
            // moved out and cleared before it runs, because the nested reload asks for row 1 again
            // and would otherwise start it once more.
            if (act && idx == 1) {
                auto once = std::move(act);
                act = nullptr;
                once(table, *this);
            }
            return size;
        }
        int pastCount{0};
        std::function<void(TableView*, Acting&)> act;
    };
    struct Case {
        const char* name;
        std::function<void(TableView*, Acting&)> act;
        // What the nested change leaves behind: 3 rows give 132, 12 rows give 528, and no source
        // gives zero. The outer layout, begun with 10 rows, must not put 440 back.
        Size contentSize;
    };
    const Case cases[] = {
        {"reloads with fewer rows", [](TableView* t, Acting& a) { a.count = 3; t->reloadData(); }, Size(320, 132)},
        {"reloads with more rows", [](TableView* t, Acting& a) { a.count = 12; t->reloadData(); }, Size(320, 528)},
        {"drops its source", [](TableView* t, Acting&) { t->setDataSource(nullptr); }, Size::ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Acting acting;
        TableView* table = TableView::create(&acting, Size(320, 200));
        ASSERT_NE(table, nullptr);
        scene->addChild(table);
        acting.act = c.act;
        table->reloadData();
        EXPECT_EQ(acting.pastCount, 0);
        EXPECT_EQ(table->getContentSize(), c.contentSize);
        table->removeFromParent();
    }
}

TEST_F(TableViewTest, RowsCountedBeforeAReloadStayInsideTheKnownRows)
{
    TableView* table = makeTable(Size(320, 200));
    // The source grows, but the table has not reloaded: a scroll must not read past its rows.
    rows.count = 40;
    // The two offsets look at both ends and beyond: -1000 is far past the -240 limit of the ten
    // rows the table knows, though inside the range of the source's forty.
    table->setContentOffset(Vec2(0, 0));
    table->setContentOffset(Vec2(0, -1000));
    table->reloadData();
    EXPECT_EQ(table->getContentSize(), Size(320, 1760));
    // 40 rows are 1760 high, so the start of the list is offset 200 - 1760 = -1560. 1560 / 44 is
    // 35.5, which makes row 35 the first in view.
    EXPECT_EQ(shown(table), (std::vector<long>{35, 36, 37, 38, 39}));
}

TEST_F(TableViewTest, TouchesHighlightAndTap)
{
    makeTable(Size(320, 200));
    struct Case {
        const char* name;
        std::function<void()> gesture;
        std::vector<std::string> expected;
    };
    // World y 10 is container y 250: row 5.
    const Case cases[] = {
        {"tap", [&] { began(100, 10); ended(100, 10); }, {"highlight 5", "unhighlight 5", "touched 5"}},
        {"drag past the threshold", [&] { began(100, 10); moved(100, 30); ended(100, 30); },
         {"highlight 5", "unhighlight 5"}},
        {"lift outside the table", [&] { began(100, 10); ended(400, 10); }, {"highlight 5", "unhighlight 5"}},
        {"cancel", [&] { began(100, 10); cancelled(100, 10); }, {"highlight 5", "unhighlight 5"}},
    };
    // The four gestures share one table, so a case depends on the offset the one before it left.
    // Row 5 lies under world y 10 only while the offset is between -254 and -210; a new case that
    // scrolls further would spoil those after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.gesture();
        EXPECT_EQ(events.take(), c.expected);
    }
}

TEST_F(TableViewTest, ATouchCallbackMayChangeOrDropTheTable)
{
    /// Runs `act` when the named event arrives, once.
    class Acting : public Events {
    public:
        void tableCellTouched(TableView* t, TableViewCell* c) override { Events::tableCellTouched(t, c); fire("touched", c); }
        void tableCellUnhighlight(TableView* t, TableViewCell* c) override
        {
            Events::tableCellUnhighlight(t, c);
            fire("unhighlight", c);
        }
        void fire(const std::string& what, TableViewCell* cell)
        {
            // Does nothing once `act` is empty, so the later tap in the same case goes through as
            // an ordinary one.
            if (what != on || !act)
                return;
            // Moved to a local before the call: the action may cause further events, which must
            // find `act` empty, and the running function must not be the member being cleared.
            auto run = std::move(act);
            act = nullptr;
            run(cell);
        }
        std::string on;
        std::function<void(TableViewCell*)> act;
    };
    struct Case {
        const char* name;
        const char* on;
        bool drop; // the scene's reference is the table's last
        std::function<void(TableView*, TableViewCell*)> act;
        std::function<void()> gesture;
    };
    // Both gestures begin on row 5. A tap sends the unhighlight before the touched event, so an
    // action on unhighlight runs with the rest of the tap still to be handled.
    const auto tap = [&] { began(100, 10); ended(100, 10); };
    const auto cancel = [&] { began(100, 10); cancelled(100, 10); };
    const Case cases[] = {
        {"tap leaves the scene", "touched", true, [](TableView* t, TableViewCell*) { t->removeFromParent(); }, tap},
        {"unhighlight leaves the scene", "unhighlight", true, [](TableView* t, TableViewCell*) { t->removeFromParent(); },
         tap},
        {"cancel leaves the scene", "unhighlight", true, [](TableView* t, TableViewCell*) { t->removeFromParent(); },
         cancel},
        {"tap reloads", "touched", false, [](TableView* t, TableViewCell*) { t->reloadData(); }, tap},
        {"tap removes its row", "touched", false,
         [](TableView* t, TableViewCell* c) { t->removeCellAtIndex(c->getIdx()); }, tap},
        {"unhighlight reloads", "unhighlight", false, [](TableView* t, TableViewCell*) { t->reloadData(); }, tap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Acting acting;
        TableView* table = TableView::create(&rows, Size(320, 200));
        ASSERT_NE(table, nullptr);
        table->setDelegate(&acting);
        scene->addChild(table);
        // Either the scene becomes the only owner, so the action destroys the table in the middle
        // of a touch, or an extra reference keeps the pointer good for the checks after the
        // gesture.
        if (c.drop)
            PoolManager::getInstance()->getCurrentPool()->clear();
        else
            table->retain();
        acting.on = c.on;
        acting.act = [&c, table](TableViewCell* cell) { c.act(table, cell); };
        c.gesture();
        // Only `fire` empties this, so a null here proves that the awaited event arrived and the
        // case did not pass by doing nothing.
        EXPECT_EQ(acting.act, nullptr) << "the callback ran";
        if (!c.drop) {
            EXPECT_FALSE(table->isDragging()) << "the touch ended for the table too";
            // A second, plain tap on a table that was changed during the first one, with the
            // action already used up.
            began(100, 10);
            ended(100, 10);
            table->removeFromParent();
            table->release();
        }
    }
}

TEST_F(TableViewTest, AScrollCallbackMayDropTheTable)
{
    /// Lets the table go the first time it scrolls.
    class Dropping : public Events {
    public:
        void scrollViewDidScroll(extension::ScrollView* view) override
        {
            Events::scrollViewDidScroll(view);
            if (!dropped) {
                // Set before the removal, so a further scroll callback set off by it does not
                // remove the view twice.
                dropped = true;
                view->removeFromParent();
            }
        }
        bool dropped{false};
    };
    struct Case {
        const char* name;
        std::function<void(TableView*)> scroll;
    };
    // In the drag, the move to 40 passes the threshold and the move to 80 scrolls, so the lift is
    // sent when the table has already gone.
    const Case cases[] = {
        {"a drag", [&](TableView*) { began(100, 10); moved(100, 40); moved(100, 80); ended(100, 80); }},
        {"an offset set by the program", [](TableView* t) { t->setContentOffset(Vec2(0, -100)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dropping dropping;
        TableView* table = TableView::create(&rows, Size(320, 200));
        ASSERT_NE(table, nullptr);
        table->setDelegate(&dropping);
        scene->addChild(table);
        // The scene's reference is the table's last.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The table may be destroyed inside this call, so the pointer is not used after it; the
        // flag in `dropping`, which outlives the table, carries the result.
        c.scroll(table);
        EXPECT_TRUE(dropping.dropped);
    }
}

TEST_F(TableViewTest, ACallbackMayDropTheTableWhileItsRowsChange)
{
    /// Lets the table go the first time it hears a cell will be recycled.
    class Dropping : public Events {
    public:
        void tableCellWillRecycle(TableView* t, TableViewCell* c) override
        {
            Events::tableCellWillRecycle(t, c);
            if (armed && !dropped) {
                dropped = true;
                t->removeFromParent();
            }
        }
        // Kept off during set-up and in the cases where the source does the dropping. An update
        // also recycles row 7, so without this the delegate would let the table go before the
        // source was asked.
        bool armed{false};
        bool dropped{false};
    };
    struct Case {
        const char* name;
        bool bySource; // the data source drops the table, else the delegate
        std::function<void(TableView*)> change;
    };
    // A reload and a removal recycle shown cells, which the delegate hears. An update and an
    // insertion ask the source for row 7, so there the drop comes from inside the request for a
    // cell. Row 7 is in view at the start offset.
    const Case cases[] = {
        {"a reload", false, [](TableView* t) { t->reloadData(); }},
        {"a removal", false, [](TableView* t) { t->removeCellAtIndex(7); }},
        {"an update", true, [](TableView* t) { t->updateCellAtIndex(7); }},
        {"an insertion", true, [](TableView* t) { t->insertCellAtIndex(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dropping dropping;
        TableView* table = TableView::create(&rows, Size(320, 200));
        ASSERT_NE(table, nullptr);
        table->setDelegate(&dropping);
        scene->addChild(table);
        // The scene's reference is the table's last.
        PoolManager::getInstance()->getCurrentPool()->clear();
        dropping.armed = !c.bySource;
        if (c.bySource) {
            // Installed after creation, since the first layout asks for cells as well and would
            // drop the table too early.
            rows.paint = [&dropping, table](TableViewCell*, long) {
                if (!dropping.dropped) {
                    dropping.dropped = true;
                    table->removeFromParent();
                }
            };
        }
        c.change(table);
        // The painter refers to this round's `dropping` and table, so it has to go before the next
        // round creates a table from the same `rows`.
        rows.paint = nullptr;
        EXPECT_TRUE(dropping.dropped);
    }
}

TEST_F(TableViewTest, ASecondFingerUnhighlights)
{
    makeTable(Size(320, 200));
    Touch a;
    Touch b;
    send(EventTouch::EventCode::BEGAN, a, 1, 100, 10);
    // The second finger takes the highlight off row 5 as soon as it lands. Lifting both must then
    // tap nothing, neither row 5 nor the row under the second finger.
    send(EventTouch::EventCode::BEGAN, b, 2, 200, 100);
    send(EventTouch::EventCode::ENDED, b, 2, 200, 100);
    send(EventTouch::EventCode::ENDED, a, 1, 100, 10);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"highlight 5", "unhighlight 5"}));
}

// A second finger pressed and lifted (or cancelled by the host) before the first moves: the first
// one drags the table on from where it is, one to one.
TEST_F(TableViewTest, TheFirstFingerDragsOnOnceASecondLifts)
{
    for (const auto end : {EventTouch::EventCode::ENDED, EventTouch::EventCode::CANCELLED}) {
        TableView* table = makeTable(Size(320, 200));
        Touch a;
        Touch b;
        send(EventTouch::EventCode::BEGAN, a, 1, 100, 10);
        send(EventTouch::EventCode::BEGAN, b, 2, 200, 100);
        send(end, b, 2, 200, 100);
        // Read after the second finger has gone, so the check covers only the first finger's own
        // movement: six steps of 10, one spent on the threshold, which leaves 50.
        const float start = table->getContentOffset().y;
        // The first step passes the threshold; the next five move the rows.
        for (int i = 1; i <= 6; ++i)
            send(EventTouch::EventCode::MOVED, a, 1, 100, 10.0f + 10.0f * static_cast<float>(i));
        EXPECT_NEAR(table->getContentOffset().y - start, 50.0f, 0.5f) << static_cast<int>(end);
        send(EventTouch::EventCode::ENDED, a, 1, 100, 70);
        table->removeFromParent();
        events.take();
    }
}

// The game changes the rows while a finger drags the table (data arriving, the first row
// dropped, a row inserted, hidden or updated), with plain cells and with a button letting
// touches through in each, at 100 and 1,000 rows: the table follows every step one to one.
TEST_F(TableViewTest, RowsTheGameChangesMidDragLeaveTheTableFollowingTheFinger)
{
    struct Change {
        const char* name;
        std::function<void(TableView*, Rows&)> apply;
    };
    const Change changes[] = {
        {"reloaded", [](TableView* t, Rows&) { t->reloadData(); }},
        {"reloaded with more rows", [](TableView* t, Rows& r) { r.count += 50; t->reloadData(); }},
        {"the first shown row removed",
         [](TableView* t, Rows& r) {
             const long first = t->getContainer()->getChildren().empty()
                                    ? 0
                                    : static_cast<TableViewCell*>(t->getContainer()->getChildren().front())->getIdx();
             // The source loses the row before the table is told; the table would otherwise count
             // one row too many while it closes the gap.
             --r.count;
             t->removeCellAtIndex(first);
         }},
        {"a row inserted at the top", [](TableView* t, Rows& r) { ++r.count; t->insertCellAtIndex(0); }},
        {"the row under the finger hidden and updated",
         [](TableView* t, Rows&) {
             for (Node* child : t->getContainer()->getChildren()) {
                 auto* cell = static_cast<TableViewCell*>(child);
                 // The finger starts at world (100, 100), and that point is taken into the
                 // container's space, where the cells' boxes are measured.
                 if (cell->getBoundingBox().containsPoint(t->getContainer()->convertToNodeSpace(Vec2(100, 100)))) {
                     cell->setVisible(false);
                     t->updateCellAtIndex(cell->getIdx());
                     // Needed as well as quick: the update swaps the cell in the very list of
                     // children this loop is walking.
                     break;
                 }
             }
         }},
    };
    for (long count : {100L, 1000L}) {
        for (bool buttons : {false, true}) {
            for (const Change& change : changes) {
                const std::string name = std::to_string(count) + (buttons ? " rows of buttons, " : " rows, ") + change.name;
                // Set anew in each round, because some of the changes alter the count.
                rows.count = count;
                rows.paint = [buttons](TableViewCell* cell, long) {
                    // Reused cells come back with the button they were given before; the tag keeps
                    // them from gaining a second one.
                    if (!buttons || cell->getChildByTag(7) != nullptr)
                        return;
                    auto* b = ui::Button::create();
                    // Lets the button keep the size set on the next line. It then covers the whole
                    // row, so the finger always starts on a button in these rounds.
                    b->ignoreContentAdaptWithSize(false);
                    b->setContentSize(Size(320, 44));
                    b->setAnchorPoint(Vec2::ZERO);
                    b->setSwallowTouches(false);
                    b->setTag(7);
                    cell->addChild(b);
                };
                TableView* table = makeTable(Size(320, 200));
                table->setBounceable(false);
                // Halfway through the list, so there is room both ways: 100 rows are 4400 high,
                // which puts the offset at (200 - 4400) / 2 = -2100. No step is cut short by an
                // end of the list.
                table->setContentOffset(Vec2(0, table->minContainerOffset().y / 2));
                Touch finger;
                send(EventTouch::EventCode::BEGAN, finger, 1, 100, 100);
                float followed = 0;
                // The first step passes the threshold; the next five move the rows.
                for (int i = 1; i <= 6; ++i) {
                    // The change comes in mid-drag, after the threshold step and two steps that
                    // moved the rows, with three still to go.
                    if (i == 4)
                        change.apply(table, rows);
                    // Read after the change and just before the move, so a jump made by a reload
                    // or an inserted row is left out. The sum is then 0 + 10 + 10 + 10 + 10 + 10 =
                    // 50.
                    const float before = table->getContentOffset().y;
                    send(EventTouch::EventCode::MOVED, finger, 1, 100, 100.0f + 10.0f * static_cast<float>(i));
                    followed += table->getContentOffset().y - before;
                    // Runs one frame of scheduled work between steps, as in a game, so anything
                    // the table or its cells put off until then takes effect while the finger is
                    // still down.
                    director->getScheduler()->update(1 / 60.0f);
                }
                EXPECT_NEAR(followed, 50.0f, 0.5f) << name;
                send(EventTouch::EventCode::ENDED, finger, 1, 100, 160);
                table->removeFromParent();
                events.take();
            }
        }
    }
    rows.paint = nullptr;
}

// The game takes the table out while a finger drags it (a leaderboard popup closed) and puts it
// back once the finger has lifted unheard: the next finger drags it one to one.
TEST_F(TableViewTest, ATableTakenOutMidDragAndPutBackFollowsTheNextFinger)
{
    rows.count = 100;
    TableView* table = makeTable(Size(320, 200));
    table->setBounceable(false);
    table->setContentOffset(Vec2(0, table->minContainerOffset().y / 2));
    // On the heap and in the pool, not a local as in the tests above, so the touch can be retained
    // and stay valid beyond a single event.
    auto* first = new Touch();
    first->autorelease();
    send(EventTouch::EventCode::BEGAN, *first, 1, 100, 100);
    for (int i = 1; i <= 3; ++i)
        send(EventTouch::EventCode::MOVED, *first, 1, 100, 100.0f + 10.0f * static_cast<float>(i));
    // Without this reference the scene's could be the last once the pool lets go, and the table
    // has to survive being out of the scene until it is added again.
    table->retain();
    table->removeFromParent();
    // The table is out of the scene for this move and the lift, so it never learns that the first
    // finger ended. It must not go on waiting for that finger once it is back.
    send(EventTouch::EventCode::MOVED, *first, 1, 100, 140);
    send(EventTouch::EventCode::ENDED, *first, 1, 100, 140);
    scene->addChild(table);
    table->release();
    director->getScheduler()->update(1 / 60.0f);
    auto* next = new Touch();
    next->autorelease();
    send(EventTouch::EventCode::BEGAN, *next, 2, 100, 100);
    // Read after the new finger is down, so whatever the return to the scene did to the offset is
    // not counted as dragging.
    const float start = table->getContentOffset().y;
    // The first step passes the threshold; the next five move the rows.
    for (int i = 1; i <= 6; ++i)
        send(EventTouch::EventCode::MOVED, *next, 2, 100, 100.0f + 10.0f * static_cast<float>(i));
    EXPECT_NEAR(table->getContentOffset().y - start, 50.0f, 0.5f);
    send(EventTouch::EventCode::ENDED, *next, 2, 100, 160);
    table->removeFromParent();
    events.take();
}

TEST_F(TableViewTest, MidScrollGolden)
{
    rows.size = Size(48, 12);
    rows.count = 20;
    rows.paint = [](TableViewCell* cell, long idx) {
        // A reused cell still carries the strip of its former row, which would otherwise show or
        // pile up under the new one.
        cell->removeAllChildren();
        const auto shade = static_cast<uint8_t>(40 + idx * 10);
        // The strip is 11 high in a row of 12, which leaves a gap of one between rows. Shade and
        // blue depend on the row, so a row drawn in the wrong place changes the picture; the shade
        // reaches 230 at row 19 and never wraps.
        cell->addChild(LayerColor::create(Color4B(shade, static_cast<uint8_t>(255 - shade), idx % 2 ? 200 : 60, 255),
                                          48, 11));
    };
    TableView* table = TableView::create(&rows, Size(48, 48));
    ASSERT_NE(table, nullptr);
    table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    table->setPosition(Vec2(8, 8));
    // Half a row past the third: rows 3 to 7, the first and last cut by the scissor.
    table->setContentOffset(Vec2(0, -150));
    Node* root = Node::create();
    root->addChild(table);
    drawFrame(root);
    // The view spans 8 to 56 both ways, so x 4 and y 58 lie just outside it. Black there shows
    // that the cut rows do not spill over, apart from the golden image.
    EXPECT_EQ(pixel(4, 30), (test::Rgba{0, 0, 0, 255})) << "left of the view";
    EXPECT_EQ(pixel(30, 58), (test::Rgba{0, 0, 0, 255})) << "above the view";
    EXPECT_TRUE(test::matchesGolden("controls/goldens/table_view_mid_scroll.png", kFrame, kFrame, frame()));
}

} // namespace
} // namespace mica
