/*
 * Lays rows end to end along one axis and keeps cells only for the rows that meet the view. The
 * data source's row sizes are summed into a list of start positions, from which come the content
 * size, each cell's place and the search for the rows at the view's edges. The table is its scroll
 * view's delegate, so a scroll leads to the pass that recycles cells gone from view and asks the
 * source for missing ones. Used cells, their index set and the dirty flag must change together.
 * Calls to the source or the delegate may re-enter the table or let it go.
 */
#include "controls/TableView.h"

#include <algorithm>
#include <new>

#include "core/base/Settings.h"
#include "scene/TouchCameras.h"
#include "widgets/RetainScope.h"

namespace mica::extension {

TableView* TableView::create(TableViewDataSource* dataSource, Size size)
{
    return create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container)
{
    TableView* table = autoreleaseIfInit(new (std::nothrow) TableView(),
                                         [&](TableView* t) { return t->initWithViewSize(size, container); });
    if (table == nullptr)
        return nullptr;
    table->setDataSource(dataSource);
    // Positions come before the size, because the content length is the last stored position.
    // Three rows 50 high give 0, 50, 100, 150, and so a content height of 150.
    table->updateCellPositions();
    table->updateContentSize();
    return table;
}

bool TableView::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container))
        return false;
    m_indices.clear();
    m_vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    // The base setter is named explicitly because the table's own setDelegate hides it and stores
    // the outside delegate. This link is what brings offset changes to the recycling pass.
    ScrollView::setDelegate(this);
    return true;
}

long TableView::rowCount()
{
    // A count asked from inside the count (a source reloading the table from its count) is no
    // rows: each answer would otherwise ask anew without end.
    if (m_dataSource == nullptr || m_countingRows)
        return 0;
    // A negative setting becomes 0, which keeps the bounds of the clamp below in order.
    const long cap = std::max(0, mica::Settings::getInstance()->getInt(kMaxRowsSetting, kDefaultMaxRows));
    // The source may also let the table go meanwhile.
    const ui::RetainScope keep(this);
    m_countingRows = true;
    const long count = m_dataSource->numberOfCellsInTableView(this);
    m_countingRows = false;
    // A count of -3 becomes 0, and 2000000 under a cap of 1000000 becomes 1000000.
    return std::clamp(count, 0L, cap);
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (m_vordering == order)
        return;
    m_vordering = order;
    // Stored positions do not depend on the fill order, which is applied when they are used. Only
    // cells already placed need laying out again.
    if (!m_cellsUsed.empty())
        reloadData();
}

// ---- rows and offsets ----

void TableView::updateCellPositions()
{
    const long count = rowCount();
    // A size handler may reload the table (with other rows), change its source or let it go:
    // the positions laid out by the nested update then stand, and this one stops.
    const unsigned pass = ++m_positionsPass;
    const ui::RetainScope keep(this);
    // One entry more than there are rows: row i spans entries i to i + 1, and the last entry is
    // the total length. Heights 40, 60 and 50 give 0, 40, 100, 150. The list is built locally, so
    // a pass that stops early leaves the stored one untouched.
    std::vector<float> positions(static_cast<size_t>(std::max(count, 0L)) + 1, 0.0f);
    float position = 0;
    for (long i = 0; i < count; ++i) {
        positions[static_cast<size_t>(i)] = position;
        TableViewDataSource* source = m_dataSource;
        if (!source)
            return;
        const Size size = source->tableCellSizeForIndex(this, i);
        // A nested update has raised the pass number, say from 7 to 8, so the outer pass sees the
        // difference and returns before it can overwrite the newer positions.
        if (m_positionsPass != pass || m_dataSource != source)
            return;
        position += getDirection() == Direction::HORIZONTAL ? size.width : size.height;
    }
    positions[static_cast<size_t>(std::max(count, 0L))] = position;
    m_cellsPositions.swap(positions);
}

void TableView::updateContentSize()
{
    Size size = Size::ZERO;
    const long count = rowCount();
    if (count > 0 && !m_cellsPositions.empty()) {
        const float length = m_cellsPositions.back();
        // Across the scrolling axis the content is exactly as large as the view.
        size = getDirection() == Direction::HORIZONTAL ? Size(length, m_viewSize.height)
                                                       : Size(m_viewSize.width, length);
    }
    setContentSize(size);
    // The offset is reset only when the direction differs from the last one handled. reloadData
    // stores NONE to force this; an insert under an unchanged direction skips it.
    if (m_oldDirection != getDirection()) {
        if (getDirection() == Direction::HORIZONTAL)
            setContentOffset(Vec2::ZERO);
        else
            setContentOffset(Vec2(0, minContainerOffset().y));
        m_oldDirection = getDirection();
    }
}

Vec2 TableView::rowStartFromIndex(long index) const
{
    // Rows the data source counts before the positions are recomputed start at the known end.
    float start = 0;
    if (!m_cellsPositions.empty()) {
        const size_t last = m_cellsPositions.size() - 1;
        // The index is clamped at both ends. With positions 0, 40, 100, 150, index -1 gives 0 and
        // index 7 gives 150.
        start = m_cellsPositions[std::min(static_cast<size_t>(std::max(index, 0L)), last)];
    }
    return getDirection() == Direction::HORIZONTAL ? Vec2(start, 0) : Vec2(0, start);
}

Vec2 TableView::offsetFromIndex(long index)
{
    Vec2 offset = rowStartFromIndex(index);
    if (m_vordering == VerticalFillOrder::TOP_DOWN && m_dataSource != nullptr) {
        const Size size = m_dataSource->tableCellSizeForIndex(this, index);
        // Converts a distance from the top into the y of the cell's lower edge. With content 150
        // high, a first row 40 high lands at 150 - 0 - 40 = 110 and reaches up to the top.
        offset.y = m_container->getContentSize().height - offset.y - size.height;
    }
    return offset;
}

// Binary search over the row spans, along the scrolling axis. With positions 0, 40, 100, 150, an
// offset of 70 finds row 1.
long TableView::searchIndexFromOffset(Vec2 offset)
{
    long low = 0;
    // Only rows with known positions can be found.
    const long known = m_cellsPositions.empty() ? 0 : static_cast<long>(m_cellsPositions.size()) - 1;
    long high = std::min(rowCount(), known) - 1;
    const float search = getDirection() == Direction::HORIZONTAL ? offset.x : offset.y;
    while (high >= low) {
        const long index = low + (high - low) / 2;
        const float cellStart = m_cellsPositions[static_cast<size_t>(index)];
        const float cellEnd = m_cellsPositions[static_cast<size_t>(index) + 1];
        // Both ends count as inside, so an offset on a shared edge goes to whichever row is probed
        // first: in the positions above, 100 gives row 1, although row 2 starts there.
        if (search >= cellStart && search <= cellEnd)
            return index;
        if (search < cellStart)
            high = index - 1;
        else
            low = index + 1;
    }
    // low is still 0 only when the offset lies before the first row or no row is known, and the
    // answer is then 0. Past the last row it is -1.
    return low <= 0 ? 0 : -1;
}

long TableView::indexFromOffset(Vec2 offset)
{
    const long maxIdx = rowCount() - 1;
    if (m_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y = m_container->getContentSize().height - offset.y;
    long index = searchIndexFromOffset(offset);
    if (index != -1) {
        index = std::max(0L, index);
        // Catches the empty table: the search answers 0 there while maxIdx is -1.
        if (index > maxIdx)
            index = MC_INVALID_INDEX;
    }
    return index;
}

// ---- cells ----

void TableView::moveCellOutOfSight(TableViewCell* cell)
{
    if (m_tableViewDelegate != nullptr)
        m_tableViewDelegate->tableCellWillRecycle(this, cell);
    // The cell joins the reuse queue before it leaves the used list, so one of the two holds it
    // throughout.
    m_cellsFreed.pushBack(cell);
    m_cellsUsed.eraseObject(cell);
    m_isUsedCellsDirty = true;
    m_indices.erase(cell->getIdx());
    cell->reset();
    if (cell->getParent() == m_container)
        m_container->removeChild(cell, true);
}

void TableView::setIndexForCell(long index, TableViewCell* cell)
{
    // With a zero anchor the position is the cell's lower left corner, which is the point
    // offsetFromIndex computes.
    cell->setAnchorPoint(Vec2::ZERO);
    cell->setPosition(offsetFromIndex(index));
    cell->setIdx(index);
}

void TableView::addCellIfNecessary(TableViewCell* cell)
{
    if (cell->getParent() != m_container)
        m_container->addChild(cell);
    m_cellsUsed.pushBack(cell);
    // Reads the cell's index, so setIndexForCell must have run first.
    m_indices.insert(cell->getIdx());
    // The cell was appended whatever its row, so the list may now be out of order.
    m_isUsedCellsDirty = true;
}

void TableView::sortUsedCells()
{
    if (!m_isUsedCellsDirty)
        return;
    m_isUsedCellsDirty = false;
    std::stable_sort(m_cellsUsed.begin(), m_cellsUsed.end(),
                     [](const TableViewCell* a, const TableViewCell* b) { return a->getIdx() < b->getIdx(); });
}

void TableView::rebuildUsedIndices()
{
    // Rebuilt whole rather than edited during renumbering, when a cell moving from row 3 to 4
    // would meet the entry of the cell still at 4.
    m_indices.clear();
    for (const TableViewCell* cell : m_cellsUsed)
        m_indices.insert(cell->getIdx());
}

TableViewCell* TableView::cellAtIndex(long idx)
{
    // The set turns away rows without a cell before the linear scan, which itself works on an
    // unsorted list.
    if (m_indices.find(idx) == m_indices.end())
        return nullptr;
    for (TableViewCell* cell : m_cellsUsed) {
        if (cell->getIdx() == idx)
            return cell;
    }
    return nullptr;
}

TableViewCell* TableView::dequeueCell()
{
    if (m_cellsFreed.empty())
        return nullptr;
    TableViewCell* cell = m_cellsFreed.at(0);
    // Leaving the queue may drop the last reference. The extra retain keeps the cell alive across
    // the erase, and autorelease balances it.
    cell->retain();
    m_cellsFreed.erase(0L);
    cell->autorelease();
    return cell;
}

void TableView::updateCellAtIndex(long idx)
{
    // The data source and the delegate may let the table go meanwhile.
    const ui::RetainScope keep(this);
    if (idx < 0)
        return;
    const long count = rowCount();
    if (count == 0 || idx >= count)
        return;
    // The old cell is recycled before the source is asked, so the source can dequeue and refill it
    // for this same row.
    if (TableViewCell* cell = cellAtIndex(idx))
        moveCellOutOfSight(cell);
    TableViewCell* cell = m_dataSource->tableCellAtIndex(this, idx);
    // A data source without a cell for the row leaves it empty.
    if (cell == nullptr)
        return;
    setIndexForCell(idx, cell);
    addCellIfNecessary(cell);
}

void TableView::insertCellAtIndex(long idx)
{
    // The data source and the delegate may let the table go meanwhile.
    const ui::RetainScope keep(this);
    if (idx < 0)
        return;
    const long count = rowCount();
    if (count == 0 || idx >= count)
        return;
    if (TableViewCell* cell = cellAtIndex(idx)) {
        // Sorting puts the cells of this row and later ones from the cell's place to the end of
        // the list. Inserting at 4 with cells 3, 4, 5 renumbers the last two to 5 and 6, leaving 4
        // free for the new cell.
        sortUsedCells();
        for (long i = m_cellsUsed.getIndex(cell); i < m_cellsUsed.size(); ++i) {
            TableViewCell* moved = m_cellsUsed.at(i);
            setIndexForCell(moved->getIdx() + 1, moved);
        }
        // The renumbered cells keep their rows: the set follows them.
        rebuildUsedIndices();
    }
    TableViewCell* cell = m_dataSource->tableCellAtIndex(this, idx);
    if (cell != nullptr) {
        setIndexForCell(idx, cell);
        addCellIfNecessary(cell);
    }
    updateCellPositions();
    updateContentSize();
}

void TableView::removeCellAtIndex(long idx)
{
    // The data source and the delegate may let the table go meanwhile.
    const ui::RetainScope keep(this);
    if (idx < 0)
        return;
    const long count = rowCount();
    if (count == 0 || idx >= count)
        return;
    TableViewCell* cell = cellAtIndex(idx);
    if (cell == nullptr)
        return;
    sortUsedCells();
    // The place is taken before the cell leaves the list; afterwards the cells from there on are
    // those of later rows. Removing 3 from 2, 3, 4, 5 gives place 1, and cells 4 and 5 become 3
    // and 4.
    const long place = m_cellsUsed.getIndex(cell);
    moveCellOutOfSight(cell);
    m_indices.erase(idx);
    // Must precede the loop, since setIndexForCell places the moved cells by these positions.
    updateCellPositions();
    for (long i = m_cellsUsed.size() - 1; i >= place; --i) {
        TableViewCell* moved = m_cellsUsed.at(i);
        setIndexForCell(moved->getIdx() - 1, moved);
    }
    rebuildUsedIndices();
}

void TableView::reloadData()
{
    const ui::RetainScope keep(this);
    // Makes updateContentSize below treat the direction as changed and put the offset back at the
    // list's start.
    m_oldDirection = Direction::NONE;
    // The delegate may touch the table while it hears of each cell.
    const Vector<TableViewCell*> used = m_cellsUsed;
    for (TableViewCell* cell : used) {
        if (m_tableViewDelegate != nullptr)
            m_tableViewDelegate->tableCellWillRecycle(this, cell);
        m_cellsFreed.pushBack(cell);
        cell->reset();
        if (cell->getParent() == m_container)
            m_container->removeChild(cell, true);
    }
    m_indices.clear();
    m_cellsUsed.clear();
    updateCellPositions();
    updateContentSize();
    if (rowCount() > 0)
        scrollViewDidScroll(this);
}

// ---- recycling ----

void TableView::scrollViewDidScroll(ScrollView*)
{
    // The data source and the delegate may let the table go; the cells are still laid out.
    const ui::RetainScope keep(this);
    const long count = rowCount();
    if (count == 0)
        return;
    // The recycling loops below take cells from the front and back of the list, so it has to be in
    // row order.
    sortUsedCells();
    if (m_tableViewDelegate != nullptr)
        m_tableViewDelegate->scrollViewDidScroll(this);

    const long maxIdx = std::max(count - 1, 0L);
    // The container's position negated is the view's origin within the content: a container at y
    // -800 shows content from 800 up.
    Vec2 offset = getContentOffset() * -1;
    // The view's height in content units: 200 at scale 2 covers 100.
    const float scaledHeight = m_viewSize.height / m_container->getScaleY();
    if (m_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y += scaledHeight;
    long startIdx = indexFromOffset(offset);
    if (startIdx == MC_INVALID_INDEX)
        startIdx = count - 1;

    if (m_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y -= scaledHeight;
    else
        offset.y += scaledHeight;
    offset.x += m_viewSize.width / m_container->getScaleX();
    long endIdx = indexFromOffset(offset);
    if (endIdx == MC_INVALID_INDEX)
        endIdx = count - 1;

    // Cells are recycled before new ones are requested, so the loop at the end can reuse them in
    // the same pass.
    while (!m_cellsUsed.empty() && m_cellsUsed.front()->getIdx() < startIdx)
        moveCellOutOfSight(m_cellsUsed.front());
    while (!m_cellsUsed.empty()) {
        const long idx = m_cellsUsed.back()->getIdx();
        if (idx > maxIdx || idx <= endIdx)
            break;
        moveCellOutOfSight(m_cellsUsed.back());
    }

    for (long i = startIdx; i <= endIdx; ++i) {
        if (m_indices.find(i) == m_indices.end())
            updateCellAtIndex(i);
    }
}

// ---- touches ----

void TableView::unhighlightTouchedCell()
{
    // Cleared first: the delegate may let the table go.
    TableViewCell* cell = m_touchedCell;
    m_touchedCell = nullptr;
    if (cell != nullptr && m_tableViewDelegate != nullptr)
        m_tableViewDelegate->tableCellUnhighlight(this, cell);
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    if (!isVisible() || !hasVisibleParents())
        return false;
    const bool accepted = ScrollView::onTouchBegan(touch, event);
    // The base has already recorded the touch, so a size of 1 means this is the only finger. A
    // further finger drops the highlight, and with it the tap.
    if (m_touches.size() == 1) {
        // Container space is the space the rows are laid out in, so scroll and zoom are already
        // accounted for.
        const long index = indexFromOffset(m_container->convertTouchToNodeSpace(touch));
        m_touchedCell = index == MC_INVALID_INDEX ? nullptr : cellAtIndex(index);
        if (m_touchedCell != nullptr && m_tableViewDelegate != nullptr)
            m_tableViewDelegate->tableCellHighlight(this, m_touchedCell);
    } else if (m_touchedCell != nullptr) {
        unhighlightTouchedCell();
    }
    return accepted;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    retain();
    ScrollView::onTouchMoved(touch, event);
    // Once the finger counts as moved the touched cell is forgotten, so lifting it later reports
    // no tap.
    if (m_touchedCell != nullptr && isTouchMoved())
        unhighlightTouchedCell();
    release();
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible())
        return;
    // The delegate may let the table go; the touch still ends here.
    retain();
    if (m_touchedCell != nullptr) {
        Rect box = getBoundingBox();
        // The bounding box is in the parent's space, while the touch is compared in world space.
        if (m_parent != nullptr)
            box.origin = m_parent->convertToWorldSpace(box.origin);
        // Kept in a local because ending the highlight clears the member, and the tap is reported
        // after that.
        TableViewCell* cell = m_touchedCell;
        // A lift outside the table still ends the highlight, without a tap.
        unhighlightTouchedCell();
        if (box.containsPoint(touch_cameras::locationFor(this, touch->getLocationInView())) &&
            m_tableViewDelegate != nullptr)
            m_tableViewDelegate->tableCellTouched(this, cell);
    }
    ScrollView::onTouchEnded(touch, event);
    release();
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    ScrollView::onTouchCancelled(touch, event);
    if (m_touchedCell != nullptr)
        unhighlightTouchedCell();
}

} // namespace mica::extension
