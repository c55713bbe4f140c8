#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "widgets/ScrollView.h"

namespace mica::ui {

/**
 * @brief A scroll view whose content is one row or column of items, stacked by the inner
 * container's linear layout with a margin between them, and which reports the item touched.
 *
 * Changes mark the list for a refresh that runs at the next layout pass, before the next draw;
 * changes made during a refresh (by a SCROLLING handler) mark it for the pass after. A widget is
 * at most one item: one that already has a parent is refused with the node's log line.
 * Insertions outside 0..count are clamped to that range. Main thread only.
 */
class ListView : public ScrollView {
public:
    enum class Gravity { LEFT = 0, RIGHT = 1, CENTER_HORIZONTAL = 2, TOP = 3, BOTTOM = 4, CENTER_VERTICAL = 5 };
    enum class EventType { ON_SELECTED_ITEM_START = 0, ON_SELECTED_ITEM_END = 1 };
    using ccListViewCallback = std::function<void(Ref*, EventType)>;

    static ListView* create();
    /// The object factory's creator.
    static Ref* createInstance();
    ~ListView() override;

    bool init() override;
    std::string getDescription() const override;

    /// The template of the default items; null is ignored.
    void setItemModel(Widget* model);
    void pushBackDefaultItem();
    void insertDefaultItem(ssize_t index);
    void pushBackCustomItem(Widget* item);
    void insertCustomItem(Widget* item, ssize_t index);
    void removeLastItem();
    void removeItem(ssize_t index);
    void removeAllItems();
    /// Null out of range.
    Widget* getItem(ssize_t index) const;
    Vector<Widget*>& getItems() { return items(); }
    /// −1 for null or an item not in the list.
    ssize_t getIndex(Widget* item) const;
    void setGravity(Gravity gravity);
    void setItemsMargin(float margin);
    float getItemsMargin() const { return m_itemsMargin; }
    void setDirection(Direction direction) override;
    /// Asks for a refresh of every item at the next layout pass.
    void requestRefreshView()
    {
        m_refreshFrom = 0;
        m_refreshViewDirty = true;
    }
    /// Refreshes every item at once.
    void refreshView();
    ssize_t getCurSelectedIndex() const { return m_curSelectedIndex; }
    using ScrollView::addEventListener;
    void addEventListener(const ccListViewCallback& callback) { m_listViewEventCallback = callback; }

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void doLayout() override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    static ObjectFactory::TInfo __Type;

protected:
    ListView();

    void onSizeChanged() override;
    void onInnerChildrenLeft() override;
    ssize_t onInnerChildLeaving(Node* child) override;
    void onInnerChildLeft(Node* child, ssize_t slot) override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;
    /// `index` is the item's place in the items, −1 for one not yet in the list.
    void remedyLayoutParameter(Widget* item, ssize_t index);
    void selectedItemEvent(TouchEventType event);
    ssize_t clampedInsertIndex(ssize_t index) const;
    /// The items, in order, without the empty slots that removals leave.
    Vector<Widget*>& items() const;
    void closeHoles() const;
    ssize_t itemCount() const { return m_items.size() - m_holes; }
    /// The slot of the item at a valid `index`.
    ssize_t itemSlot(ssize_t index) const;
    /// The slot that holds `item`, −1 when it is not an item.
    ssize_t findSlot(const Node* item) const;
    /// The empty slots before `slot`.
    ssize_t holesBefore(ssize_t slot) const;
    void numberSlots() const;
    void appendItem(Widget* item);
    void insertItem(ssize_t index, Widget* item);
    /// The item in `slot` leaves the items.
    void takeSlot(ssize_t slot);
    /// The items from `index` on changed place (or are new): the next refresh fixes them.
    void changedFrom(ssize_t index)
    {
        m_refreshFrom = std::min(m_refreshFrom, std::max<ssize_t>(index, 0));
        m_refreshViewDirty = true;
    }
    /// The refresh: the items from the first that changed place are fixed, the container sized.
    void refreshItems();

    Widget* m_model{nullptr};
    // Reached through items(): a row that leaves from inside the list leaves an empty slot instead
    // of shifting the rest, so that rows removed in any order cost what a plain container's do.
    // Slots taken one after another from one place form one run, which the index operations skip
    // at no cost; slots taken here and there are closed when read whole, or once they are half
    // the slots.
    mutable Vector<Widget*> m_items;
    mutable ssize_t m_holes{0};
    mutable ssize_t m_holeRunStart{0};
    mutable bool m_holesInRun{true};
    // The empty slots in each block of kBlock slots while there are any, so that an index and a
    // slot are told from each other without walking every slot before them.
    static constexpr ssize_t kBlock = 256;
    mutable std::vector<ssize_t> m_blockHoles;
    // Each item's slot, so that a row is found at once whatever the order; a slot found stale
    // (after the rows shifted) numbers them all again.
    mutable std::unordered_map<const Node*, ssize_t> m_slots;
    // The row removeItem is taking out, and its slot.
    const Node* m_leavingItem{nullptr};
    ssize_t m_leavingSlot{-1};
    Gravity m_gravity{Gravity::CENTER_VERTICAL};
    float m_itemsMargin{0};
    ssize_t m_curSelectedIndex{0};
    // The touch whose selection this list last reported, and of which phase: a touch reaching the
    // list by several roads (a child that lets it through, a row that is a list itself) is one
    // selection. The touch is only compared; a start is the same touch's only while the child that
    // sent it first still holds it.
    const Touch* m_selectionTouch{nullptr};
    int m_selectionId{-1};
    TouchEventType m_selectionPhase{TouchEventType::ENDED};
    Vector<Widget*> m_selectionSender;
    bool m_refreshViewDirty{true};
    // The first item whose place or parameter the next refresh fixes: those before it are as the
    // last refresh left them, so a refresh costs what changed.
    ssize_t m_refreshFrom{0};
    bool m_refreshing{false};
    ccListViewCallback m_listViewEventCallback;
};

} // namespace mica::ui
