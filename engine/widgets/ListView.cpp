#include "widgets/ListView.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/event/Touch.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

ObjectFactory::TInfo ListView::__Type("ListView", &ListView::createInstance);

ListView::ListView() = default;

ListView::~ListView()
{
    items().clear();
    m_slots.clear();
    if (m_model != nullptr)
        m_model->release();
}

ListView* ListView::create()
{
    auto* list = new (std::nothrow) ListView();
    if (list != nullptr && list->init()) {
        list->autorelease();
        return list;
    }
    delete list;
    return nullptr;
}

Ref* ListView::createInstance() { return create(); }

bool ListView::init()
{
    if (!ScrollView::init())
        return false;
    setLayoutType(Type::VERTICAL);
    return true;
}

std::string ListView::getDescription() const { return "ListView"; }

void ListView::setItemModel(Widget* model)
{
    if (model == nullptr)
        return;
    model->retain();
    if (m_model != nullptr)
        m_model->release();
    m_model = model;
}

ssize_t ListView::clampedInsertIndex(ssize_t index) const
{
    return std::clamp<ssize_t>(index, 0, itemCount());
}

Vector<Widget*>& ListView::items() const
{
    closeHoles();
    return m_items;
}

void ListView::closeHoles() const
{
    if (m_holes == 0)
        return;
    if (m_holesInRun)
        m_items.removeHoles(m_holeRunStart, m_holeRunStart + m_holes);
    else
        m_items.removeHoles();
    m_holes = 0;
    m_holeRunStart = 0;
    m_holesInRun = true;
    m_blockHoles.clear();
}

ssize_t ListView::itemSlot(ssize_t index) const
{
    if (m_holes == 0 || m_holesInRun)
        return m_holes == 0 || index < m_holeRunStart ? index : index + m_holes;
    // Empty slots here and there stay open: closing them would leave every slot kept stale, and
    // numbering them all again costs far more. Whole blocks are skipped by their count of empty
    // slots; only the last is walked slot by slot.
    const ssize_t size = m_items.size();
    ssize_t slot = 0;
    ssize_t left = index;
    for (ssize_t block = 0; slot + kBlock <= size; ++block, slot += kBlock) {
        const ssize_t empty = block < static_cast<ssize_t>(m_blockHoles.size()) ? m_blockHoles[static_cast<size_t>(block)] : 0;
        if (kBlock - empty > left)
            break;
        left -= kBlock - empty;
    }
    for (;; ++slot) {
        if (m_items.at(slot) != nullptr && left-- == 0)
            return slot;
    }
}

ssize_t ListView::holesBefore(ssize_t slot) const
{
    const ssize_t blocks = std::min(slot / kBlock, static_cast<ssize_t>(m_blockHoles.size()));
    ssize_t holes = 0;
    for (ssize_t block = 0; block < blocks; ++block)
        holes += m_blockHoles[static_cast<size_t>(block)];
    return holes + std::count(m_items.begin() + slot / kBlock * kBlock, m_items.begin() + slot, nullptr);
}

ssize_t ListView::findSlot(const Node* item) const
{
    auto found = m_slots.find(item);
    if (found == m_slots.end())
        return -1;
    const auto holds = [this](ssize_t slot, const Node* node) {
        return slot >= 0 && slot < m_items.size() && m_items.at(slot) == node;
    };
    if (holds(found->second, item))
        return found->second;
    numberSlots();
    found = m_slots.find(item);
    if (holds(found->second, item))
        return found->second;
    // The items were changed from outside (through getItems()): it is no longer one.
    m_slots.erase(found);
    return -1;
}

void ListView::numberSlots() const
{
    const ssize_t count = m_items.size();
    for (ssize_t slot = 0; slot < count; ++slot) {
        if (const Widget* item = m_items.at(slot))
            m_slots[item] = slot;
    }
}

void ListView::appendItem(Widget* item)
{
    m_items.pushBack(item);
    m_slots[item] = m_items.size() - 1;
    changedFrom(itemCount() - 1);
}

void ListView::insertItem(ssize_t index, Widget* item)
{
    closeHoles();
    m_items.insert(index, item);
    // The rows after it moved one slot on: found stale, they are numbered again.
    m_slots[item] = index;
    changedFrom(index);
}

void ListView::takeSlot(ssize_t slot)
{
    // Its index is at least its slot less the empty ones: the rows from there move up.
    changedFrom(slot - m_holes);
    m_slots.erase(m_items.at(slot));
    if (slot + 1 == m_items.size()) {
        m_items.erase(slot);
        // Empty slots just before it go with it.
        ssize_t size = m_items.size();
        while (size > 0 && m_items.at(size - 1) == nullptr) {
            --size;
            --m_holes;
            --m_blockHoles[static_cast<size_t>(size / kBlock)];
        }
        if (size != m_items.size())
            m_items.removeHoles(size, m_items.size());
        if (m_holes == 0) {
            m_holeRunStart = 0;
            m_holesInRun = true;
        }
        return;
    }
    m_items.releaseToHole(slot);
    if (static_cast<ssize_t>(m_blockHoles.size()) <= slot / kBlock)
        m_blockHoles.resize(static_cast<size_t>(slot / kBlock + 1), 0);
    ++m_blockHoles[static_cast<size_t>(slot / kBlock)];
    if (m_holes == 0) {
        m_holeRunStart = slot;
        m_holesInRun = true;
    } else if (m_holesInRun) {
        if (slot + 1 == m_holeRunStart)
            m_holeRunStart = slot;
        else if (slot != m_holeRunStart + m_holes)
            m_holesInRun = false;
    }
    ++m_holes;
    if (!m_holesInRun && m_holes * 2 > m_items.size())
        closeHoles();
}

void ListView::remedyLayoutParameter(Widget* item, ssize_t index)
{
    using LinearGravity = LinearLayoutParameter::LinearGravity;
    if (item == nullptr || (m_direction != Direction::VERTICAL && m_direction != Direction::HORIZONTAL))
        return;
    const bool vertical = m_direction == Direction::VERTICAL;
    Margin margin;
    if (index != 0)
        margin = vertical ? Margin(0, m_itemsMargin, 0, 0) : Margin(m_itemsMargin, 0, 0, 0);
    bool hasGravity = true;
    LinearGravity gravity = LinearGravity::NONE;
    if (vertical) {
        switch (m_gravity) {
        case Gravity::LEFT: gravity = LinearGravity::LEFT; break;
        case Gravity::RIGHT: gravity = LinearGravity::RIGHT; break;
        case Gravity::CENTER_HORIZONTAL: gravity = LinearGravity::CENTER_HORIZONTAL; break;
        default: hasGravity = false; break;
        }
    } else {
        switch (m_gravity) {
        case Gravity::TOP: gravity = LinearGravity::TOP; break;
        case Gravity::BOTTOM: gravity = LinearGravity::BOTTOM; break;
        case Gravity::CENTER_VERTICAL: gravity = LinearGravity::CENTER_VERTICAL; break;
        default: hasGravity = false; break;
        }
    }
    // A parameter of another kind (a relative one a caller set) cannot stack the item: it gets
    // a linear one.
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    if (parameter == nullptr) {
        parameter = LinearLayoutParameter::create();
        if (hasGravity)
            parameter->setGravity(gravity);
        parameter->setMargin(margin);
        item->setLayoutParameter(parameter);
        return;
    }
    parameter->setMargin(margin);
    if (hasGravity)
        parameter->setGravity(gravity);
}

void ListView::pushBackDefaultItem()
{
    if (m_model == nullptr)
        return;
    Widget* item = m_model->clone();
    // Made by the list: drawn for the list's cameras.
    item->setCameraMask(getCameraMask(), true);
    remedyLayoutParameter(item, -1);
    addChild(item);
    m_refreshViewDirty = true;
}

void ListView::insertDefaultItem(ssize_t index)
{
    if (m_model == nullptr)
        return;
    Widget* item = m_model->clone();
    item->setCameraMask(getCameraMask(), true);
    const ssize_t at = clampedInsertIndex(index);
    insertItem(at, item);
    // Into the container only: the list's own forms would append it to the items again.
    ScrollView::addChild(item, item->getLocalZOrder(), item->getTag());
    remedyLayoutParameter(item, getIndex(item));
    m_refreshViewDirty = true;
}

void ListView::pushBackCustomItem(Widget* item)
{
    if (item == nullptr)
        return;
    // One with a parent (this list's item, or another node's child) is refused by the container,
    // which says so: its layout parameter is not the list's to change.
    if (item->getParent() != nullptr)
        return addChild(item);
    remedyLayoutParameter(item, -1);
    addChild(item);
    m_refreshViewDirty = true;
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    if (item == nullptr)
        return;
    const bool free = item->getParent() == nullptr;
    // Into the container only: the list's own forms would append it to the items again.
    ScrollView::addChild(item, item->getLocalZOrder(), item->getTag());
    if (!free || item->getParent() != m_innerContainer)
        return;
    const ssize_t at = clampedInsertIndex(index);
    insertItem(at, item);
    remedyLayoutParameter(item, getIndex(item));
    m_refreshViewDirty = true;
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (item == nullptr)
        return;
    // Its slot is known: the container's note of the leaving row need not look it up.
    m_leavingItem = item;
    m_leavingSlot = itemSlot(index);
    removeChild(item, true);
    m_leavingItem = nullptr;
    m_refreshViewDirty = true;
}

void ListView::removeLastItem() { removeItem(itemCount() - 1); }

void ListView::removeAllItems() { removeAllChildren(); }

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= itemCount())
        return nullptr;
    return m_items.at(itemSlot(index));
}

ssize_t ListView::getIndex(Widget* item) const
{
    if (item == nullptr)
        return -1;
    const ssize_t slot = findSlot(item);
    if (slot < 0)
        return -1;
    if (m_holes != 0 && !m_holesInRun) {
        return slot - holesBefore(slot);
    }
    return m_holes == 0 || slot < m_holeRunStart ? slot : slot - m_holes;
}

void ListView::setGravity(Gravity gravity)
{
    if (m_gravity == gravity)
        return;
    m_gravity = gravity;
    changedFrom(0);
}

void ListView::setItemsMargin(float margin)
{
    if (m_itemsMargin == margin)
        return;
    m_itemsMargin = margin;
    changedFrom(0);
}

void ListView::setDirection(Direction direction)
{
    switch (direction) {
    case Direction::VERTICAL: setLayoutType(Type::VERTICAL); break;
    case Direction::HORIZONTAL: setLayoutType(Type::HORIZONTAL); break;
    case Direction::NONE:
    case Direction::BOTH: return;
    }
    ScrollView::setDirection(direction);
    m_refreshFrom = 0;
}

void ListView::refreshView()
{
    m_refreshFrom = 0;
    refreshItems();
}

void ListView::refreshItems()
{
    RetainScope keep(this);
    // Sizing the container raises SCROLLING, whose handler may change the list again or ask for
    // another refresh: that one runs at the next layout pass instead of recursing.
    if (m_refreshing) {
        m_refreshViewDirty = true;
        return;
    }
    m_refreshing = true;
    const Vector<Widget*>& all = items();
    const ssize_t count = all.size();
    const ssize_t from = std::min(m_refreshFrom, count);
    // A row before those is fixed too when its z-order was changed by hand: the container stacks
    // its children in z-order, so it would stay out of place.
    for (ssize_t index = 0; index < count; ++index) {
        Widget* item = all.at(index);
        if (index < from && item->getLocalZOrder() == index)
            continue;
        item->setLocalZOrder(static_cast<int>(index));
        remedyLayoutParameter(item, index);
    }
    m_refreshFrom = PTRDIFF_MAX;
    const float gaps = static_cast<float>(std::max<ssize_t>(items().size() - 1, 0)) * m_itemsMargin;
    float total = 0;
    if (m_direction == Direction::VERTICAL) {
        for (Widget* item : items())
            total += item->getContentSize().height;
        setInnerContainerSize(Size(getContentSize().width, gaps + total));
    } else if (m_direction == Direction::HORIZONTAL) {
        for (Widget* item : items())
            total += item->getContentSize().width;
        setInnerContainerSize(Size(gaps + total, getContentSize().height));
    }
    m_refreshing = false;
}

void ListView::doLayout()
{
    Layout::doLayout();
    if (!m_refreshViewDirty)
        return;
    // Cleared first: a change a handler makes during the refresh marks it again for the next pass.
    m_refreshViewDirty = false;
    // A handler may also take the list out of the tree; the visit that called this goes on with it.
    retain();
    autorelease();
    refreshItems();
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    m_refreshViewDirty = true;
}

// ---- children ----

void ListView::addChild(Node* child)
{
    if (child == nullptr)
        return ScrollView::addChild(child);
    addChild(child, child->getLocalZOrder(), child->getName());
}
void ListView::addChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return ScrollView::addChild(child, localZOrder);
    addChild(child, localZOrder, child->getName());
}

// An item only when the container took it: a child it refused (one with another parent, or an
// item already) would be laid out by this list while it sits in another, or counted twice.
void ListView::addChild(Node* child, int localZOrder, int tag)
{
    const bool free = child != nullptr && child->getParent() == nullptr;
    ScrollView::addChild(child, localZOrder, tag);
    auto* widget = dynamic_cast<Widget*>(child);
    if (free && widget && widget->getParent() == m_innerContainer)
        appendItem(widget);
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    const bool free = child != nullptr && child->getParent() == nullptr;
    ScrollView::addChild(child, localZOrder, name);
    auto* widget = dynamic_cast<Widget*>(child);
    if (free && widget && widget->getParent() == m_innerContainer)
        appendItem(widget);
}

// The container tells the list which child left (onInnerChildLeft), whatever the road.
void ListView::removeChild(Node* child, bool cleanup) { ScrollView::removeChild(child, cleanup); }

void ListView::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    // Emptied, the container keeps its size until the next change.
    const bool dirty = m_refreshViewDirty;
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    items().clear();
    m_slots.clear();
    m_refreshViewDirty = dirty;
}

// A row about to leave, still in the container: its slot, found at once whatever the order.
ssize_t ListView::onInnerChildLeaving(Node* child)
{
    if (child == m_leavingItem && m_leavingSlot >= 0)
        return m_leavingSlot;
    return findSlot(child);
}

// One child left: it leaves an empty slot, so that emptying a list row by row in any order costs
// what emptying a plain container does. An item holds its widget, so one found is alive; one
// that came back meanwhile stays.
void ListView::onInnerChildLeft(Node* child, ssize_t slot)
{
    if (slot < 0)
        return;
    if (slot >= m_items.size() || m_items.at(slot) != child) {
        // The exit handlers moved the rows: looked for by comparison only.
        slot = -1;
        for (ssize_t at = 0; at < m_items.size(); ++at) {
            if (m_items.at(at) == child) {
                slot = at;
                break;
            }
        }
        if (slot < 0)
            return;
    }
    if (m_items.at(slot)->getParent() == m_innerContainer)
        return;
    takeSlot(slot);
    m_refreshViewDirty = true;
}

// An item taken out of the container by another call (its own removeFromParent, one on the
// container) is no longer one: the list would lay it out wherever it went.
void ListView::onInnerChildrenLeft()
{
    closeHoles();
    for (ssize_t i = m_items.size() - 1; i >= 0; --i) {
        if (m_items.at(i)->getParent() != m_innerContainer) {
            m_slots.erase(m_items.at(i));
            m_items.erase(i);
            changedFrom(i);
        }
    }
}

// ---- selection ----

void ListView::selectedItemEvent(TouchEventType event)
{
    RetainScope keep(this);
    const EventType type =
        event == TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END;
    // Copies: a handler may replace the callback that is running it.
    if (m_listViewEventCallback) {
        const ccListViewCallback callback = m_listViewEventCallback;
        callback(this, type);
    }
    if (m_mcsEventCallback) {
        const ccWidgetEventCallback callback = m_mcsEventCallback;
        callback(this, static_cast<int>(type));
    }
}

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RetainScope keep(this);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (event == TouchEventType::MOVED)
        return;
    for (Widget* widget = sender; widget != nullptr; widget = dynamic_cast<Widget*>(widget->getParent())) {
        if (widget->getParent() == m_innerContainer) {
            m_curSelectedIndex = getIndex(widget);
            break;
        }
    }
    if (!sender->isHighlighted())
        return;
    const TouchEventType phase = event == TouchEventType::BEGAN ? event : TouchEventType::ENDED;
    if (touch == m_selectionTouch && touch->getID() == m_selectionId && phase == m_selectionPhase &&
        (phase != TouchEventType::BEGAN ||
         (!m_selectionSender.empty() && m_selectionSender.at(0)->holdsTouch(touch))))
        return;
    m_selectionTouch = touch;
    m_selectionId = touch->getID();
    m_selectionPhase = phase;
    m_selectionSender.clear();
    if (phase == TouchEventType::BEGAN)
        m_selectionSender.pushBack(sender);
    selectedItemEvent(event);
}

// ---- cloning ----

Widget* ListView::createCloneInstance() { return ListView::create(); }

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (list == nullptr)
        return;
    for (Widget* item : list->items()) {
        Widget* copy = item->clone();
        remedyLayoutParameter(copy, -1);
        addChild(copy);
        m_refreshViewDirty = true;
    }
}

void ListView::copySpecialProperties(Widget* model)
{
    auto* list = dynamic_cast<ListView*>(model);
    if (list == nullptr)
        return;
    ScrollView::copySpecialProperties(model);
    setItemModel(list->m_model);
    setItemsMargin(list->m_itemsMargin);
    setGravity(list->m_gravity);
    m_listViewEventCallback = list->m_listViewEventCallback;
}

} // namespace mica::ui
