/*
 * Turns one tracked touch into selected, unselected and activate calls on the child items, and
 * lays the items out in lists or grids. Touches arrive through the listener made in initWithArray:
 * a touch that begins on an item moves the state from WAITING to TRACKING_TOUCH, moves change
 * which item is selected, and the end or a cancel returns to WAITING. The handlers share
 * m_selectedItem, a plain pointer, so removing that item or leaving the scene in mid-touch clears
 * it. The align methods set positions once from the current children and sizes, so they must be
 * called again after either changes.
 */
#include "scene/Menu.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/base/Log.h"
#include "core/base/StringFormat.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "scene/MenuItem.h"
#include "scene/TouchCameras.h"

namespace mica {

namespace {

// Row and column sizes are whole points; a NaN size counts as nothing.
unsigned int wholePoints(float size)
{
    return saturatedUnsigned(size);
}

// The counts as ints when each is positive and together they place every child exactly once.
bool readCounts(const ValueVector& values, size_t children, const char* what, std::vector<int>* counts)
{
    size_t total = 0;
    for (const Value& v : values) {
        const int n = v.asInt();
        // The sign is tested before the cast to size_t, which would turn a negative count into a
        // huge one. Zero is refused as well, because the layout loops place a child before they
        // look at the count, so a row of zero would still take one.
        if (n <= 0) {
            log("Menu: %s count %d is not positive", what, n);
            return false;
        }
        counts->push_back(n);
        total += static_cast<size_t>(n);
    }
    // With five children {2, 3} passes and {2, 2} is refused. The layout loops index the counts
    // without a bounds check and rely on this match. An empty array passes for a menu without
    // children.
    if (total != children) {
        log("Menu: the %s counts place %zu items, the menu has %zu", what, total, children);
        return false;
    }
    return true;
}

} // namespace

Menu::~Menu() = default;

Menu* Menu::create() { return createWithArray(Vector<MenuItem*>()); }

Menu* Menu::create(MenuItem* item, ...)
{
    va_list args;
    va_start(args, item);
    Menu* menu = createWithItems(item, args);
    va_end(args);
    return menu;
}

Menu* Menu::createWithItems(MenuItem* first, va_list args)
{
    Vector<MenuItem*> items;
    // A null first item gives an empty menu and the argument list is not read. Otherwise reading
    // goes on until a null, so a call that leaves out the closing null reads past its arguments.
    if (first) {
        items.pushBack(first);
        for (MenuItem* item = va_arg(args, MenuItem*); item; item = va_arg(args, MenuItem*))
            items.pushBack(item);
    }
    return createWithArray(items);
}

Menu* Menu::createWithItem(MenuItem* item) { return create(item, nullptr); }

Menu* Menu::createWithArray(const Vector<MenuItem*>& items)
{
    auto* menu = new (std::nothrow) Menu();
    if (menu && menu->initWithArray(items)) {
        menu->autorelease();
        return menu;
    }
    delete menu;
    return nullptr;
}

std::string Menu::getDescription() const { return StringUtils::format("<Menu | Tag = %d>", m_tag); }

bool Menu::init() { return initWithArray(Vector<MenuItem*>()); }

bool Menu::initWithArray(const Vector<MenuItem*>& items)
{
    if (!Layer::init())
        return false;
    m_enabled = true;

    const Size s = Director::getInstance()->getWinSize();
    // With the anchor ignored, the position places the menu's lower left corner. In a 960 x 640
    // window that corner lies at (480, 320), so an item at (0, 0) sits in the middle of the
    // window.
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(s);
    setPosition(s.width * 0.5f, s.height * 0.5f);

    // Rising z orders put later items in front, and getItemForTouch searches the children from the
    // end, so the later of two overlapping items takes the touch.
    int z = 0;
    for (MenuItem* item : items)
        addChild(item, z++);

    m_selectedItem = nullptr;
    m_state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // The callbacks go through the virtual handlers, so a subclass that overrides one receives the
    // touches.
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    m_eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

// Touches reach a menu through its items' cameras: the kept order of touch listeners is
// recomputed once its items change.
void Menu::addChild(Node* child, int localZOrder, int tag)
{
    Layer::addChild(child, localZOrder, tag);
    touch_cameras::noteMaskChanged();
}

void Menu::addChild(Node* child, int localZOrder, const std::string& name)
{
    Layer::addChild(child, localZOrder, name);
    touch_cameras::noteMaskChanged();
}

void Menu::removeChild(Node* child, bool cleanup)
{
    // The pointer holds no reference of its own, so it is cleared before the child can be freed.
    // The tracking state stays: the touch goes on and a move can still select another item.
    if (child && child == m_selectedItem)
        m_selectedItem = nullptr;
    Layer::removeChild(child, cleanup);
    touch_cameras::noteMaskChanged();
}

void Menu::removeAllChildrenWithCleanup(bool cleanup)
{
    // The selected item goes with the others, also in the middle of a touch.
    m_selectedItem = nullptr;
    Layer::removeAllChildrenWithCleanup(cleanup);
    touch_cameras::noteMaskChanged();
}

void Menu::onEnter() { Layer::onEnter(); }

void Menu::onExit()
{
    // Leaving in mid-touch ends the tracking without activating anything. If the state stayed at
    // TRACKING_TOUCH, onTouchBegan would refuse touches once the menu is shown again.
    if (m_state == State::TRACKING_TOUCH) {
        if (m_selectedItem) {
            m_selectedItem->unselected();
            m_selectedItem = nullptr;
        }
        m_state = State::WAITING;
    }
    Layer::onExit();
}

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // One touch is tracked at a time: a second finger is turned away until the first one ends or
    // is cancelled.
    if (m_state != State::WAITING || !m_visible || !m_enabled)
        return false;
    // The menu's own flag says nothing about its ancestors, so a hidden node anywhere above it
    // also refuses the touch.
    for (Node* n = m_parent; n; n = n->getParent()) {
        if (!n->isVisible())
            return false;
    }
    m_selectedItem = getItemForTouch(touch);
    if (!m_selectedItem)
        return false;
    m_state = State::TRACKING_TOUCH;
    m_selectedItem->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    MenuItem* current = getItemForTouch(touch);
    // This covers a finger that stays off the items, null both times, and one that stays on the
    // same item, whose zoom would otherwise restart with each move.
    if (current == m_selectedItem)
        return;
    if (m_selectedItem)
        m_selectedItem->unselected();
    m_selectedItem = current;
    if (m_selectedItem)
        m_selectedItem->selected();
}

void Menu::onTouchEnded(Touch*, Event*)
{
    // The item's callback may drop the last reference to the menu, yet m_state is still written
    // after it.
    retain();
    if (m_selectedItem) {
        // The callback may remove the item from the menu; keep it alive for both calls.
        MenuItem* item = m_selectedItem;
        item->retain();
        // The order matters: a label item's activate stops the shrinking that unselected starts,
        // and a toggle's activate moves on to another sub-item, so the old one has to be reset
        // first.
        item->unselected();
        item->activate();
        item->release();
    }
    m_state = State::WAITING;
    release();
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    retain();
    if (m_selectedItem)
        m_selectedItem->unselected();
    m_state = State::WAITING;
    release();
}

MenuItem* Menu::getItemForTouch(Touch* touch)
{
    const Vec2 viewPoint = touch->getLocationInView();
    // Through one camera the front-most item wins; cameras are tried as they are drawn, the one
    // drawn last first.
    auto itemHitThrough = [&](const Camera* camera) -> MenuItem* {
        for (auto it = children().rbegin(); it != children().rend(); ++it) {
            auto* item = dynamic_cast<MenuItem*>(*it);
            if (!item || !item->isVisible() || !item->isEnabled())
                continue;
            // An item that shares no bit with this camera's flag is passed over here but can still
            // be hit through another camera. Without a camera the masks are not compared.
            if (camera != nullptr && (camera->getCameraFlag() & item->getCameraMask()) == 0)
                continue;
            Vec2 location;
            if (!touch_cameras::locationThrough(camera, viewPoint, item, &location))
                continue;
            // The test is made in the item's own space, so its scale and rotation count. A label
            // item zoomed to 1.2 is touchable over its enlarged area.
            const Vec2 local = item->convertToNodeSpace(location);
            const Size s = item->getContentSize();
            if (Rect(0, 0, s.width, s.height).containsPoint(local))
                return item;
        }
        return nullptr;
    };
    const Scene* scene = touch_cameras::sceneOf(this);
    if (scene == nullptr)
        return itemHitThrough(nullptr);
    MenuItem* found = nullptr;
    touch_cameras::forEachCamera(scene, 0xFFFF, [&](const Camera* camera) {
        found = itemHitThrough(camera);
        return found != nullptr;
    });
    return found;
}

void Menu::alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }
void Menu::alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    // Starting at minus one padding cancels the one added after the last item. Heights 40 and 20
    // with padding 5 give 65, so y starts at 32.5 and the items are centred at 12.5 and -22.5.
    float height = -padding;
    for (Node* child : children())
        height += child->getContentSize().height * child->getScaleY() + padding;
    float y = height / 2.0f;
    for (Node* child : children()) {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(0, y - h / 2.0f);
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    float width = -padding;
    for (Node* child : children())
        width += child->getContentSize().width * child->getScaleX() + padding;
    float x = -width / 2.0f;
    for (Node* child : children()) {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(x + w / 2.0f, 0);
        x += w + padding;
    }
}

void Menu::alignItemsInColumnsWithArray(const ValueVector& rows)
{
    std::vector<int> counts;
    if (!readCounts(rows, children().size(), "row", &counts))
        return;

    // The first pass only measures: each row adds its tallest child plus a gap of 5, and the
    // starting -5 cancels the last gap. The second pass needs the total before it can place the
    // top row. Scale is not taken into account, unlike in the padding methods.
    int height = -5;
    size_t row = 0;
    unsigned int rowHeight = 0;
    int columnsOccupied = 0;
    for (Node* child : children()) {
        rowHeight = std::max(rowHeight, wholePoints(child->getContentSize().height));
        if (++columnsOccupied >= counts[row]) {
            height += static_cast<int>(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    row = 0;
    rowHeight = 0;
    columnsOccupied = 0;
    float w = 0.0f, x = 0.0f;
    float y = static_cast<float>(height / 2);
    for (Node* child : children()) {
        if (columnsOccupied == 0) {
            // A row of n items cuts the window's width into n + 1 parts and centres an item on
            // each inner boundary. At width 960 a row of two gets w = 320 and x offsets of -160
            // and 160.
            w = winSize.width / static_cast<float>(counts[row] + 1);
            x = w;
        }
        const float h = child->getContentSize().height;
        rowHeight = std::max(rowHeight, wholePoints(h));
        child->setPosition(x - winSize.width / 2.0f, y - h / 2.0f);
        x += w;
        if (++columnsOccupied >= counts[row]) {
            y -= static_cast<float>(rowHeight + 5);
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void Menu::alignItemsInRowsWithArray(const ValueVector& columns)
{
    std::vector<int> counts;
    if (!readCounts(columns, children().size(), "column", &counts))
        return;

    // Each column's width and height are stored, because the second pass needs them before it
    // reaches that column's items: the height gives the starting y, and half the width gives the
    // line on which its items are placed.
    std::vector<int> columnWidths, columnHeights;
    int width = -10, columnHeight = -5;
    size_t column = 0;
    unsigned int columnWidth = 0;
    int rowsOccupied = 0;
    for (Node* child : children()) {
        const Size s = child->getContentSize();
        columnWidth = std::max(columnWidth, wholePoints(s.width));
        columnHeight += saturatedInt(s.height + 5);
        if (++rowsOccupied >= counts[column]) {
            columnWidths.push_back(static_cast<int>(columnWidth));
            columnHeights.push_back(columnHeight);
            width += static_cast<int>(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    column = 0;
    columnWidth = 0;
    rowsOccupied = 0;
    float x = static_cast<float>(-(width / 2));
    float y = 0.0f;
    for (Node* child : children()) {
        if (rowsOccupied == 0)
            y = static_cast<float>(columnHeights[column]);
        const Size s = child->getContentSize();
        columnWidth = std::max(columnWidth, wholePoints(s.width));
        child->setPosition(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2.0f);
        y -= s.height + 10;
        if (++rowsOccupied >= counts[column]) {
            x += static_cast<float>(columnWidth + 5);
            rowsOccupied = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

} // namespace mica
