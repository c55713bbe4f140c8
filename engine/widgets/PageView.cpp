#include "widgets/PageView.h"

#include <cmath>
#include <new>

#include "core/event/Touch.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

ObjectFactory::TInfo PageView::__Type("PageView", &PageView::createInstance);

namespace {

constexpr float kSettleTime = 0.2f;

} // namespace

PageView::PageView() = default;

PageView::~PageView()
{
    m_pages.clear();
}

PageView* PageView::create()
{
    auto* view = new (std::nothrow) PageView();
    if (view != nullptr && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* PageView::createInstance() { return create(); }

bool PageView::init()
{
    if (!Layout::init())
        return false;
    setTouchEnabled(true);
    setClippingEnabled(true);
    return true;
}

std::string PageView::getDescription() const { return "PageView"; }

void PageView::onEnter()
{
    Layout::onEnter();
    scheduleUpdate();
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    m_rightBoundary = getContentSize().width;
    m_doLayoutDirty = true;
}

// ---- pages ----

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIndex, bool forceCreate)
{
    if (widget == nullptr || pageIndex < 0)
        return;
    if (pageIndex < m_pages.size()) {
        m_pages.at(pageIndex)->addChild(widget);
        return;
    }
    if (!forceCreate)
        return;
    Layout* page = Layout::create();
    // Made by the view: drawn for the view's cameras (the game's widget keeps its own).
    page->setCameraMask(getCameraMask(), false);
    page->setContentSize(getContentSize());
    page->addChild(widget);
    addPage(page);
}

// A page is a child of this view and of no other node: one another node holds is refused as a
// child is (the node says so), not counted and placed by two views while one draws it. One of
// this view's own children becomes a page where it is.
bool PageView::takeAsChild(Layout* page)
{
    if (page->getParent() != this)
        addChild(page);
    return page->getParent() == this;
}

void PageView::addPage(Layout* page)
{
    if (page == nullptr || m_pages.contains(page) || !takeAsChild(page))
        return;
    m_pages.pushBack(page);
    m_doLayoutDirty = true;
}

void PageView::insertPage(Layout* page, int index)
{
    if (index < 0 || page == nullptr || m_pages.contains(page))
        return;
    if (index >= m_pages.size()) {
        addPage(page);
        return;
    }
    if (!takeAsChild(page))
        return;
    m_pages.insert(index, page);
    m_doLayoutDirty = true;
}

void PageView::removePage(Layout* page)
{
    if (page == nullptr)
        return;
    removeChild(page, true);
}

void PageView::removeChild(Node* child, bool cleanup)
{
    auto* page = dynamic_cast<Layout*>(child);
    if (page == nullptr || !m_pages.contains(page)) {
        Layout::removeChild(child, cleanup);
        return;
    }
    // Out of the pages first: exit handlers run by the removal see the view without it.
    RetainScope keep(page);
    m_pages.eraseObject(page);
    m_doLayoutDirty = true;
    dropRemovedEdges();
    Layout::removeChild(page, cleanup);
}

void PageView::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void PageView::removeAllChildrenWithCleanup(bool cleanup)
{
    m_pages.clear();
    dropRemovedEdges();
    Layout::removeAllChildrenWithCleanup(cleanup);
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (Layout* page = getPage(index))
        removePage(page);
}

void PageView::removeAllPages()
{
    // Each removal leaves the pages: walk a copy.
    const Vector<Layout*> pages = m_pages;
    for (Layout* page : pages)
        removeChild(page, true);
}

// The edges are only read until the next layout pass, but a settle or a drag may come first:
// the pages left stand for them, so that none points at a page already gone.
void PageView::dropRemovedEdges()
{
    if (m_leftBoundaryChild == nullptr && m_rightBoundaryChild == nullptr)
        return;
    m_leftBoundaryChild = m_pages.empty() ? nullptr : m_pages.front();
    m_rightBoundaryChild = m_pages.empty() ? nullptr : m_pages.back();
}

Layout* PageView::getPage(ssize_t index) const
{
    if (index < 0 || index >= m_pages.size())
        return nullptr;
    return m_pages.at(index);
}

void PageView::setCustomScrollThreshold(float threshold)
{
    m_customScrollThreshold = threshold;
    m_usingCustomScrollThreshold = true;
}

void PageView::doLayout()
{
    if (!m_doLayoutDirty)
        return;
    // The pages are put where they rest: a settle under way has nothing left to travel, and
    // ends (with its TURNING) at its next step instead of carrying them past.
    m_autoScrollDistance = 0;
    const Size& size = getContentSize();
    if (m_pages.empty()) {
        m_curPageIdx = 0;
        m_leftBoundaryChild = m_rightBoundaryChild = nullptr;
        m_doLayoutDirty = false;
        return;
    }
    if (m_curPageIdx >= m_pages.size())
        m_curPageIdx = m_pages.size() - 1;
    ssize_t index = 0;
    for (Layout* page : m_pages) {
        page->setPosition(Vec2(size.width * static_cast<float>(index - m_curPageIdx), 0));
        page->setContentSize(size);
        ++index;
    }
    m_leftBoundaryChild = m_pages.front();
    m_rightBoundaryChild = m_pages.back();
    m_doLayoutDirty = false;
}

// ---- moving ----

void PageView::movePages(float offset)
{
    for (Layout* page : m_pages)
        page->setPosition(Vec2(page->getPosition().x + offset, page->getPosition().y));
}

bool PageView::scrollPages(float offset)
{
    if (m_pages.empty() || m_leftBoundaryChild == nullptr || m_rightBoundaryChild == nullptr)
        return false;
    if (m_touchMoveDirection == TouchDirection::LEFT) {
        const float right = m_rightBoundaryChild->getRightBoundary();
        if (right + offset <= m_rightBoundary) {
            movePages(m_rightBoundary - right);
            return false;
        }
    } else {
        const float left = m_leftBoundaryChild->getLeftBoundary();
        if (left + offset >= m_leftBoundary) {
            movePages(m_leftBoundary - left);
            return false;
        }
    }
    movePages(offset);
    return true;
}

void PageView::scrollToPage(ssize_t index)
{
    Layout* page = getPage(index);
    if (page == nullptr)
        return;
    m_curPageIdx = index;
    m_autoScrollDistance = -page->getPosition().x;
    m_autoScrollSpeed = std::fabs(m_autoScrollDistance) / kSettleTime;
    m_autoScrollDirection = m_autoScrollDistance > 0 ? AutoScrollDirection::RIGHT : AutoScrollDirection::LEFT;
    m_isAutoScrolling = true;
}

void PageView::update(float dt)
{
    RetainScope keep(this);
    if (m_isAutoScrolling)
        autoScroll(dt);
    // The finger's end can no longer come (the child that held it left, and the view cannot take
    // it over): it lifts where it was.
    if (m_finger.id >= 0 && !fingerHeld() && !adoptFinger(hostFinger())) {
        handleReleaseLogic(nullptr);
        dropFinger();
    }
}

void PageView::autoScroll(float dt)
{
    float step = m_autoScrollSpeed * dt;
    if (m_autoScrollDirection == AutoScrollDirection::RIGHT) {
        if (m_autoScrollDistance - step <= 0) {
            step = m_autoScrollDistance;
            m_autoScrollDistance = 0;
            m_isAutoScrolling = false;
        } else {
            m_autoScrollDistance -= step;
        }
        scrollPages(step);
    } else {
        if (m_autoScrollDistance + step >= 0) {
            step = -m_autoScrollDistance;
            m_autoScrollDistance = 0;
            m_isAutoScrolling = false;
        } else {
            m_autoScrollDistance += step;
        }
        scrollPages(-step);
    }
    if (!m_isAutoScrolling)
        pageTurningEvent();
}

void PageView::pageTurningEvent()
{
    RetainScope keep(this);
    // Copies: a handler may replace the callback that is running it.
    if (m_eventCallback) {
        const ccPageViewCallback callback = m_eventCallback;
        callback(this, EventType::TURNING);
    }
    if (m_mcsEventCallback) {
        const ccWidgetEventCallback callback = m_mcsEventCallback;
        callback(this, static_cast<int>(EventType::TURNING));
    }
}

// ---- touches ----

void PageView::handleMoveLogic(Touch* touch)
{
    const Vec2 before = touchLocation(touch->getPreviousLocationInView());
    followStep(before, touchLocation(touch) - before);
}

Vec2 PageView::followStep(const Vec2& /*from*/, const Vec2& step)
{
    RetainScope keep(this);
    const float offset = step.x;
    if (offset < 0)
        m_touchMoveDirection = TouchDirection::LEFT;
    else if (offset > 0)
        m_touchMoveDirection = TouchDirection::RIGHT;
    const float from = m_pages.empty() ? 0 : m_pages.front()->getPosition().x;
    scrollPages(offset);
    const float moved = m_pages.empty() ? 0 : m_pages.front()->getPosition().x - from;
    if (moved != 0)
        m_movedByDrag = true;
    return Vec2(offset - moved, step.y);
}

void PageView::handleReleaseLogic(Touch* /*touch*/)
{
    Layout* page = getPage(m_curPageIdx);
    if (page == nullptr)
        return;
    const float x = page->getPosition().x;
    const ssize_t count = m_pages.size();
    float threshold = m_customScrollThreshold;
    if (!m_usingCustomScrollThreshold) {
        threshold = getContentSize().width * 0.5f;
        m_customScrollThreshold = threshold;
    }
    if (x <= -threshold) {
        if (m_curPageIdx >= count - 1)
            scrollPages(-x);
        else
            scrollToPage(m_curPageIdx + 1);
    } else if (x >= threshold) {
        if (m_curPageIdx <= 0)
            scrollPages(-x);
        else
            scrollToPage(m_curPageIdx - 1);
    } else {
        scrollToPage(m_curPageIdx);
    }
}

bool PageView::onTouchBegan(Touch* touch, Event* event)
{
    const bool taken = Layout::onTouchBegan(touch, event);
    if (m_hitted && beginFinger(touch, nullptr))
        m_movedByDrag = false;
    return taken;
}

void PageView::onTouchMoved(Touch* touch, Event* event)
{
    if (followsAdopted(touch)) {
        RetainScope keep(this);
        followFinger(touch, true);
        passAdoptedUp(TouchEventType::MOVED, touch);
        return;
    }
    Layout::onTouchMoved(touch, event);
    // A child that passed the finger up and still holds it passes up what the view is to follow.
    followFinger(touch, !heldByChild());
    // A drag that moved the pages is no tap of the view: its release is no click.
    if (m_movedByDrag)
        setHighlighted(false);
}

void PageView::onTouchEnded(Touch* touch, Event* event)
{
    if (followsAdopted(touch)) {
        RetainScope keep(this);
        liftFinger(touch);
        passAdoptedUp(TouchEventType::ENDED, touch);
        return;
    }
    if (m_movedByDrag && followsFinger(touch))
        setHighlighted(false);
    Layout::onTouchEnded(touch, event);
    liftFinger(touch);
}

void PageView::onTouchCancelled(Touch* touch, Event* event)
{
    if (followsAdopted(touch)) {
        RetainScope keep(this);
        liftFinger(touch);
        passAdoptedUp(TouchEventType::CANCELED, touch);
        return;
    }
    Layout::onTouchCancelled(touch, event);
    liftFinger(touch);
}

void PageView::liftFinger(Touch* touch)
{
    RetainScope keep(this);
    if (fingerLifts(touch)) {
        handleReleaseLogic(touch);
        dropFinger();
    }
}

void PageView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RetainScope keep(this);
    if (event == TouchEventType::BEGAN)
        followHitCamera(sender);
    const Vec2 location = touchLocation(touch);
    switch (event) {
    case TouchEventType::BEGAN:
        if (beginFinger(touch, sender)) {
            m_touchBeganPosition = location;
            m_movedByDrag = false;
        }
        break;
    case TouchEventType::MOVED: {
        m_touchMovePosition = location;
        const bool past = std::fabs(sender->getTouchBeganPosition().x - location.x) > m_childFocusCancelOffset;
        if (past)
            sender->setHighlighted(false);
        followFinger(touch, past);
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        m_touchEndPosition = location;
        liftFinger(touch);
        break;
    }
    // On to the views this one is in: the finger is theirs too, for what this one cannot take.
    Layout::interceptTouchEvent(event, sender, touch);
}

// ---- cloning ----

Widget* PageView::createCloneInstance() { return PageView::create(); }

void PageView::copyClonedWidgetChildren(Widget* model)
{
    auto* view = dynamic_cast<PageView*>(model);
    if (view == nullptr)
        return;
    for (Layout* page : view->m_pages) {
        if (auto* copy = dynamic_cast<Layout*>(page->clone()))
            addPage(copy);
    }
}

void PageView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<PageView*>(model);
    if (view == nullptr)
        return;
    Layout::copySpecialProperties(model);
    m_eventCallback = view->m_eventCallback;
    m_mcsEventCallback = view->m_mcsEventCallback;
    m_usingCustomScrollThreshold = view->m_usingCustomScrollThreshold;
    m_customScrollThreshold = view->m_customScrollThreshold;
}

} // namespace mica::ui
