// List operations in every order against a model of the list: the items in order, each once, each
// a child of the inner container at its index, and a container as high as the rows and the
// margins between them (at least the view) after each layout pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "core/base/PoolManager.h"
#include "core/frame/Configuration.h"
#include "widgets/Layout.h"
#include "widgets/ListView.h"

namespace mica {
namespace {

using ui::Layout;
using ui::ListView;
using ui::ScrollView;
using ui::Widget;

// The order is shared with kOpNames, and both tests cast plain numbers from 0 up to Count to this
// type, so a new operation goes before Count and needs a name at the same place.
enum class Op {
    PushBackCustom,
    PushBackDefault,
    InsertCustom,
    InsertDefault,
    RemoveItem,
    RemoveLast,
    RemoveAll,
    RemoveChildOfItem,
    ItemLeavesByItself,
    ContainerDropsItem,
    ReAddSame,
    OfAnotherParent,
    SetMargin,
    Resize,
    HandlerAppends,
    HandlerRemovesFirst,
    HandlerRefreshes,
    HandlerResizes,
    Count
};

// Indexed by Op. The assertion below catches a missing name but not two names swapped, which would
// only make a failure's trace misleading.
const char* const kOpNames[] = {
    "pushBackCustom", "pushBackDefault", "insertCustom",   "insertDefault",   "removeItem",
    "removeLast",     "removeAll",       "removeChild",    "removeFromParent", "container drops",
    "re-add",         "other parent's",  "setItemsMargin", "resize",          "handler appends",
    "handler removes", "handler refreshes", "handler resizes"};
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == static_cast<size_t>(Op::Count));

// Arguments pick from these tables by remainder. All values are whole or end in .5, so sums of
// them are exact in float and difference() can compare with != and no tolerance.
constexpr float kRowHeights[] = {10, 20, 35, 50};
constexpr float kMargins[] = {0, 5, 12.5f};
constexpr float kWidths[] = {100, 150, 0, 60};
constexpr float kModelHeight = 20;
constexpr float kViewHeight = 120;

/// A list in the scene, the same operations on a plain model of it, and the comparison of both.
class Sweep {
public:
    explicit Sweep(Node* scene)
    {
        // The sweep holds its own reference, so the list outlives the pool being cleared in
        // mid-sequence and is still valid in the destructor after it has left the scene.
        m_list = ListView::create();
        m_list->retain();
        m_list->setContentSize(Size(m_width, kViewHeight));
        Widget* model = row(kModelHeight);
        m_list->setItemModel(model);
        scene->addChild(m_list);
        // Runs a change armed by one of the Handler operations from inside the list's own layout,
        // where a SCROLLING event can arrive.
        m_list->ScrollView::addEventListener([this](Ref*, ScrollView::EventType e) {
            if (e != ScrollView::EventType::SCROLLING || !m_onScrolling)
                return;
            // Moved out before the call, so a further SCROLLING event caused by the change finds
            // nothing to run. The explicit null is needed because a moved-from std::function has
            // an unspecified state.
            const auto change = std::move(m_onScrolling);
            m_onScrolling = nullptr;
            change();
        });
        m_elsewhere = Layout::create();
        m_elsewhere->retain();
        scene->addChild(m_elsewhere);
        // A row that belongs to a second parent, for OfAnotherParent. That parent keeps it alive.
        m_foreign = row(50);
        m_elsewhere->addChild(m_foreign);
        // Two rows, 20 and 35 high.
        apply(Op::PushBackCustom, 1);
        apply(Op::PushBackCustom, 2);
    }
    ~Sweep()
    {
        // The scene is shared by all sweeps of a test, so each one takes its nodes out before
        // giving up its references.
        m_list->removeFromParent();
        m_list->release();
        m_elsewhere->removeFromParent();
        m_elsewhere->release();
    }
    // The listener captures this, and a copy would release both nodes a second time.
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    /// One operation with its argument `k` (an index, a size, a choice), then one layout pass, or
    /// two when a handler changed the list during the first.
    void apply(Op op, int k)
    {
        // Written before the operation runs, so the trace ends with the one that failed. It also
        // holds the constructor's two pushes.
        m_trace << kOpNames[static_cast<int>(op)] << "(" << k << ") ";
        const ssize_t n = static_cast<ssize_t>(m_items.size());
        // An insert position from 0 to n, the end included: with two items, k = 5 gives 2, which
        // appends.
        const ssize_t at = n == 0 ? 0 : k % (n + 1);
        switch (op) {
        case Op::PushBackCustom: {
            Widget* w = row(kRowHeights[k % 4]);
            m_list->pushBackCustomItem(w);
            m_items.push_back(w);
            m_dirty = true;
            break;
        }
        case Op::PushBackDefault:
            m_list->pushBackDefaultItem();
            // The list creates this widget itself, so the model has to fetch the pointer from it.
            // InsertDefault does the same at its position.
            m_items.push_back(m_list->getItems().back());
            m_dirty = true;
            break;
        case Op::InsertCustom: {
            Widget* w = row(kRowHeights[k % 4]);
            m_list->insertCustomItem(w, at);
            m_items.insert(m_items.begin() + at, w);
            m_dirty = true;
            break;
        }
        case Op::InsertDefault:
            m_list->insertDefaultItem(at);
            m_items.insert(m_items.begin() + at, m_list->getItem(at));
            m_dirty = true;
            break;
        case Op::RemoveItem: {
            // One past the end as well: nothing happens.
            const ssize_t index = k % (n + 1);
            m_list->removeItem(index);
            if (index < n) {
                m_items.erase(m_items.begin() + index);
                m_dirty = true;
            }
            break;
        }
        case Op::RemoveLast:
            m_list->removeLastItem();
            if (n > 0) {
                m_items.pop_back();
                m_dirty = true;
            }
            break;
        case Op::RemoveAll:
            // Emptied, the container keeps its size until the next change.
            m_list->removeAllItems();
            m_items.clear();
            break;
        // Three ways for an item to leave: through the list, through the item and through the
        // inner container. The model expects the same result from each.
        case Op::RemoveChildOfItem:
        case Op::ItemLeavesByItself:
        case Op::ContainerDropsItem: {
            if (n == 0)
                break;
            Widget* w = m_items[k % n];
            if (op == Op::RemoveChildOfItem)
                m_list->removeChild(w);
            else if (op == Op::ItemLeavesByItself)
                w->removeFromParent();
            else
                m_list->getInnerContainer()->removeChild(w);
            m_items.erase(m_items.begin() + k % n);
            m_dirty = true;
            break;
        }
        // An item already in the list stays where it is: the model changes neither its order nor
        // its expected height, even for the insert at 0.
        case Op::ReAddSame:
            if (n == 0)
                break;
            if (k % 2 == 0)
                m_list->pushBackCustomItem(m_items[k % n]);
            else
                m_list->insertCustomItem(m_items[k % n], 0);
            break;
        // All three calls must leave a widget with another parent alone; difference() checks that
        // its parent is still m_elsewhere.
        case Op::OfAnotherParent:
            m_list->pushBackCustomItem(m_foreign);
            m_list->insertCustomItem(m_foreign, at);
            m_list->addChild(m_foreign);
            break;
        case Op::SetMargin: {
            const float margin = kMargins[k % 3];
            m_list->setItemsMargin(margin);
            // Compared before m_margin is overwritten. An unchanged margin is not counted as a
            // change, and a mark set earlier is kept.
            m_dirty = m_dirty || margin != m_margin;
            m_margin = margin;
            break;
        }
        case Op::Resize: {
            const float width = kWidths[k % 4];
            m_list->setContentSize(Size(width, kViewHeight));
            m_width = width;
            m_dirty = true;
            break;
        }
        case Op::HandlerAppends:
        case Op::HandlerRemovesFirst:
        case Op::HandlerRefreshes:
        case Op::HandlerResizes:
            // Only armed here; it runs at the next SCROLLING event and stays armed until then,
            // unless another Handler operation replaces it. The item count is therefore read when
            // it runs, not now.
            m_onScrolling = [this, op, k] {
                const ssize_t count = static_cast<ssize_t>(m_items.size());
                if (op == Op::HandlerAppends) {
                    Widget* w = row(kRowHeights[k % 4]);
                    m_list->pushBackCustomItem(w);
                    m_items.push_back(w);
                } else if (op == Op::HandlerRemovesFirst) {
                    if (count == 0)
                        return;
                    m_list->removeItem(0);
                    m_items.erase(m_items.begin());
                } else if (op == Op::HandlerRefreshes) {
                    m_list->refreshView();
                } else {
                    m_width = kWidths[k % 4];
                    m_list->setContentSize(Size(m_width, kViewHeight));
                }
                m_dirty = true;
            };
            m_list->requestRefreshView();
            m_dirty = true;
            break;
        case Op::Count: break;
        }
        pass();
        // pass() clears the mark before the layout, so it is set here only if a handler changed
        // the list during that layout.
        if (m_dirty)
            pass();
    }

    /// The first difference between the list and the model, or "".
    std::string difference() const
    {
        std::ostringstream out;
        const Vector<Widget*>& items = m_list->getItems();
        if (items.size() != static_cast<ssize_t>(m_items.size()))
            out << items.size() << " items, the model has " << m_items.size();
        else if (m_list->getInnerContainer()->getChildrenCount() != items.size())
            out << m_list->getInnerContainer()->getChildrenCount() << " children in the container";
        else if (std::set<Widget*>(items.begin(), items.end()).size() != m_items.size())
            out << "an item twice";
        else if (m_foreign->getParent() != m_elsewhere)
            out << "the other parent's widget moved";
        // Stops here on a wrong count, because the loop below indexes the list by the model's
        // positions.
        if (!out.str().empty())
            return out.str();
        // Rows are stacked downwards from the container's top edge. With a container 120 high,
        // rows of 20 and 35 and a margin of 5, the tops are at 120 and 95.
        float top = m_container.height;
        for (size_t i = 0; i < m_items.size(); ++i) {
            Widget* w = m_items[i];
            const auto index = static_cast<ssize_t>(i);
            if (items.at(index) != w || m_list->getItem(index) != w || m_list->getIndex(w) != index)
                out << "item " << i << " out of place";
            else if (w->getParent() != m_list->getInnerContainer())
                out << "item " << i << " not in the container";
            else if (w->getTopBoundary() != top)
                out << "item " << i << " top at " << w->getTopBoundary() << ", not " << top;
            if (!out.str().empty())
                return out.str();
            top -= w->getContentSize().height + m_margin;
        }
        if (m_list->getInnerContainerSize() != m_container)
            out << "container " << m_list->getInnerContainerSize().width << " x "
                << m_list->getInnerContainerSize().height << ", not " << m_container.width << " x "
                << m_container.height;
        return out.str();
    }

    std::string trace() const { return m_trace.str(); }

private:
    static Widget* row(float height)
    {
        Widget* w = Widget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(100, height));
        w->setAnchorPoint(Vec2::ZERO);
        return w;
    }

    // Works out the expected container size from the model, then lays out the list and its inner
    // container. Rows of 50, 50 and 20 with a margin of 5 give 130; rows of 20 and 35 give 60,
    // raised to the view's 120.
    void pass()
    {
        // Copied and cleared before the layout, so that a mark set by a handler during it is not
        // lost.
        const bool refreshes = m_dirty;
        m_dirty = false;
        if (refreshes) {
            float total = 0;
            for (Widget* w : m_items)
                total += w->getContentSize().height;
            // Without this check the unsigned size() - 1 would wrap round to a huge number for an
            // empty list.
            if (!m_items.empty())
                total += m_margin * static_cast<float>(m_items.size() - 1);
            m_container = Size(m_width, std::max(kViewHeight, total));
        }
        m_list->doLayout();
        m_list->getInnerContainer()->doLayout();
        // A handler's change is counted only at the next pass.
        if (m_dirty)
            m_container = m_list->getInnerContainerSize();
    }

    ListView* m_list{nullptr};
    Layout* m_elsewhere{nullptr};
    Widget* m_foreign{nullptr};
    std::function<void()> m_onScrolling;
    // Plain pointers that own nothing. A row is erased here whenever it leaves the list, so none
    // is used after the pool lets it go.
    std::vector<Widget*> m_items;
    float m_margin{0};
    float m_width{100};
    // Set when the expected container size must be computed again; true at first, so the first
    // pass does so.
    bool m_dirty{true};
    Size m_container;
    std::ostringstream m_trace;
};

class ListViewSweepTest : public test::StencilWidgetFixture {};

TEST_F(ListViewSweepTest, EveryShortSequenceKeepsTheListAndItsModelAlike)
{
    // 18 operations in sequences of three make 5832 runs, each on a fresh list of two rows.
    constexpr int kOps = static_cast<int>(Op::Count);
    for (int a = 0; a < kOps; ++a) {
        for (int b = 0; b < kOps; ++b) {
            for (int c = 0; c < kOps; ++c) {
                Sweep sweep(scene);
                const int ops[] = {a, b, c};
                for (int step = 0; step < 3; ++step) {
                    // The argument shifts with the first operation, so the same operation meets
                    // different indexes and sizes: a = 5 gives 5, 6 and 7.
                    sweep.apply(static_cast<Op>(ops[step]), step + a);
                    const std::string difference = sweep.difference();
                    ASSERT_EQ(difference, "") << sweep.trace();
                }
            }
            // Each sequence's rows go with the pool, as a frame's would.
            PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
}

TEST_F(ListViewSweepTest, LongSeededSequencesKeepTheListAndItsModelAlike)
{
    for (unsigned seed : {1u, 7u, 1234u, 98765u}) {
        // The standard fixes this generator's output, and plain remainders are used instead of a
        // distribution, whose results may differ between libraries, so a reported seed repeats the
        // same sequence.
        std::mt19937 random(seed);
        Sweep sweep(scene);
        for (int step = 0; step < 300; ++step) {
            const auto op = static_cast<Op>(random() % static_cast<unsigned>(Op::Count));
            sweep.apply(op, static_cast<int>(random() % 16));
            const std::string difference = sweep.difference();
            ASSERT_EQ(difference, "") << "seed " << seed << ": " << sweep.trace();
            // Clears while the list is still in use, after steps 49, 99 and so on: rows that were
            // removed can go, while those in the list must survive on its references.
            if (step % 50 == 49)
                PoolManager::getInstance()->getCurrentPool()->clear();
        }
    }
}

} // namespace
} // namespace mica
