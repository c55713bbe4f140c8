#pragma once

#include <set>
#include <vector>

#include "controls/ScrollView.h"
#include "controls/TableViewCell.h"

namespace mica::extension {

class TableView;

/// The rows of a table: their count, sizes and cells. Not owned by the table.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    /// The size of one row; by default the size every row shares.
    virtual Size tableCellSizeForIndex(TableView* table, long /*idx*/) { return cellSizeForTable(table); }
    virtual Size cellSizeForTable(TableView* /*table*/) { return Size::ZERO; }
    /// The cell to show for a row, usually one taken from `dequeueCell` and filled.
    virtual TableViewCell* tableCellAtIndex(TableView* table, long idx) = 0;
    virtual long numberOfCellsInTableView(TableView* table) = 0;
};

/// Hears a table's taps, highlights and recycling. Not owned by the table.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual void tableCellTouched(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellHighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellUnhighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellWillRecycle(TableView* /*table*/, TableViewCell* /*cell*/) {}
};

/**
 * @brief A scrolling list of rows from a data source. Only the rows inside the view have cells;
 * cells that scroll out of sight wait in a reuse queue for `dequeueCell`.
 *
 * The data source must answer from creation on; the count is read afresh at every step. A table
 * without a data source has no rows.
 */
class TableView : public ScrollView, public ScrollViewDelegate {
public:
    enum class VerticalFillOrder { TOP_DOWN = 0, BOTTOM_UP = 1 };

    /// Null when the view cannot initialise.
    /// The most rows a table lays out (a larger count shows this many): each row costs a stored position.
    static constexpr const char* kMaxRowsSetting = "tableview.max_rows";
    static constexpr int kDefaultMaxRows = 1000000;

    static TableView* create(TableViewDataSource* dataSource, Size size);
    static TableView* create(TableViewDataSource* dataSource, Size size, Node* container);

    bool initWithViewSize(Size size, Node* container = nullptr) override;

    TableViewDataSource* getDataSource() { return m_dataSource; }
    void setDataSource(TableViewDataSource* source) { m_dataSource = source; }
    TableViewDelegate* getDelegate() { return m_tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { m_tableViewDelegate = delegate; }

    /// Reloads the cells when the order changes while cells are shown.
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return m_vordering; }

    /// Asks the data source for the row's cell again (nothing for a row it does not count).
    void updateCellAtIndex(long idx);
    /// The data source already counts the new row; the cells after it move down one row.
    void insertCellAtIndex(long idx);
    /// The data source no longer counts the row; only a row with a cell on screen is removed.
    void removeCellAtIndex(long idx);
    /// Recycles every cell, recomputes the rows and fills the view from the list's start.
    void reloadData();
    /// The oldest recycled cell (autoreleased), or null when none waits.
    TableViewCell* dequeueCell();
    /// The cell on screen for the row, or null.
    TableViewCell* cellAtIndex(long idx);

    // The recycling pass, run after every offset change.
    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* /*view*/) override {}

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    /// An empty table without view, data source or delegate: unusable until initWithViewSize.
    TableView() = default;
    /// Recomputes the row positions and the content size from the data source.
    void updateContentSize();

protected:

    /// The data source's count, at most the cap; none (or a negative count) is no rows, and so is
    /// a count asked while the source is counting.
    long rowCount();
    long indexFromOffset(Vec2 offset);
    long searchIndexFromOffset(Vec2 offset);
    Vec2 offsetFromIndex(long index);
    Vec2 rowStartFromIndex(long index) const;
    void moveCellOutOfSight(TableViewCell* cell);
    void setIndexForCell(long index, TableViewCell* cell);
    void addCellIfNecessary(TableViewCell* cell);
    void sortUsedCells();
    void rebuildUsedIndices();
    void updateCellPositions();
    void unhighlightTouchedCell();

    TableViewCell* m_touchedCell{nullptr};
    VerticalFillOrder m_vordering{VerticalFillOrder::BOTTOM_UP};
    std::set<long> m_indices;
    std::vector<float> m_cellsPositions;
    Vector<TableViewCell*> m_cellsUsed;
    Vector<TableViewCell*> m_cellsFreed;
    TableViewDataSource* m_dataSource{nullptr};
    TableViewDelegate* m_tableViewDelegate{nullptr};
    Direction m_oldDirection{Direction::NONE};
    bool m_isUsedCellsDirty{false};
    bool m_countingRows{false};
    /// Bumped by each layout of the cell positions, so that one a size handler nests ends the outer.
    unsigned m_positionsPass{0};
};

} // namespace mica::extension
