#include "widgets/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/event/Touch.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

const Vec2 SCROLLDIR_UP(0.0f, 1.0f);
const Vec2 SCROLLDIR_DOWN(0.0f, -1.0f);
const Vec2 SCROLLDIR_LEFT(-1.0f, 0.0f);
const Vec2 SCROLLDIR_RIGHT(1.0f, 0.0f);

ObjectFactory::TInfo ScrollView::__Type("ScrollView", &ScrollView::createInstance);

namespace {

constexpr float kBounceTime = 0.2f;
constexpr float kInertiaMinSlideTime = 0.016f;
constexpr double kInertiaMaxSpeed = 1000.0;

Vec2 normalised(const Vec2& v)
{
    const float length = v.length();
    return length > 0 ? Vec2(v.x / length, v.y / length) : Vec2::ZERO;
}

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::create()
{
    auto* view = new (std::nothrow) ScrollView();
    if (view != nullptr && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ScrollView::createInstance() { return create(); }

bool ScrollView::init()
{
    if (!Layout::init())
        return false;
    setTouchEnabled(true);
    setClippingEnabled(true);
    m_innerContainer->setTouchEnabled(false);
    return true;
}

std::string ScrollView::getDescription() const { return "ScrollView"; }

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    m_innerContainer = Layout::create();
    m_innerContainer->setColor(Color3B(255, 255, 255));
    m_innerContainer->setOpacity(255);
    m_innerContainer->setCascadeColorEnabled(true);
    m_innerContainer->setCascadeOpacityEnabled(true);
    addProtectedChild(m_innerContainer, 1, 1);
    keepRenderer(m_innerContainer);
}

void ScrollView::onEnter()
{
    Layout::onEnter();
    scheduleUpdate();
}

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    const Size& size = getContentSize();
    m_topBoundary = size.height;
    m_rightBoundary = size.width;
    const float third = size.height / 3.0f;
    const float wThird = size.width / 3.0f;
    m_bounceTopBoundary = size.height - third;
    m_bounceBottomBoundary = third;
    m_bounceLeftBoundary = wThird;
    m_bounceRightBoundary = size.width - wThird;
    const Size inner = m_innerContainer->getContentSize();
    const Size fitted(std::max(inner.width, size.width), std::max(inner.height, size.height));
    m_innerContainer->setContentSize(fitted);
    m_innerContainer->setPosition(Vec2(0, size.height - fitted.height));
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    const Size& view = getContentSize();
    const Size old = m_innerContainer->getContentSize();
    const Size fitted(size.width >= view.width ? size.width : view.width,
                      size.height >= view.height ? size.height : view.height);
    m_innerContainer->setContentSize(fitted);
    const bool rightInside = m_innerContainer->getRightBoundary() <= view.width;
    switch (m_direction) {
    case Direction::VERTICAL: scrollChildren(0, old.height - fitted.height); break;
    case Direction::HORIZONTAL:
        if (rightInside)
            scrollChildren(old.width - fitted.width, 0);
        break;
    case Direction::BOTH:
        scrollChildren(rightInside ? old.width - fitted.width : 0.0f, old.height - fitted.height);
        break;
    case Direction::NONE: break;
    }
    const Size& inner = m_innerContainer->getContentSize();
    const Vec2 anchor = m_innerContainer->getAnchorPoint();
    if (m_innerContainer->getLeftBoundary() > 0)
        m_innerContainer->setPosition(Vec2(anchor.x * inner.width, m_innerContainer->getPosition().y));
    if (m_innerContainer->getRightBoundary() < view.width)
        m_innerContainer->setPosition(
            Vec2(view.width - (1.0f - anchor.x) * inner.width, m_innerContainer->getPosition().y));
    if (m_innerContainer->getPosition().y > 0)
        m_innerContainer->setPosition(Vec2(m_innerContainer->getPosition().x, anchor.y * inner.height));
    if (m_innerContainer->getTopBoundary() < view.height)
        m_innerContainer->setPosition(
            Vec2(m_innerContainer->getPosition().x, view.height - (1.0f - anchor.y) * inner.height));
}

const Size& ScrollView::getInnerContainerSize() const { return m_innerContainer->getContentSize(); }

// ---- children ----

void ScrollView::addChild(Node* child)
{
    if (child == nullptr)
        return m_innerContainer->addChild(child);
    addChild(child, child->getLocalZOrder(), child->getTag());
}
void ScrollView::addChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return m_innerContainer->addChild(child, localZOrder);
    addChild(child, localZOrder, child->getTag());
}
void ScrollView::addChild(Node* child, int localZOrder, int tag) { m_innerContainer->addChild(child, localZOrder, tag); }
void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    m_innerContainer->addChild(child, localZOrder, name);
}
Node* ScrollView::getChildByTag(int tag) const { return m_innerContainer->getChildByTag(tag); }
Node* ScrollView::getChildByName(const std::string& name) const { return m_innerContainer->getChildByName(name); }
Vector<Node*>& ScrollView::getChildren() { return m_innerContainer->getChildren(); }
const Vector<Node*>& ScrollView::getChildren() const
{
    return static_cast<const Layout*>(m_innerContainer)->getChildren();
}
ssize_t ScrollView::getChildrenCount() const { return m_innerContainer->getChildrenCount(); }
void ScrollView::removeChild(Node* child, bool cleanup) { m_innerContainer->removeChild(child, cleanup); }
void ScrollView::removeAllChildren() { removeAllChildrenWithCleanup(true); }
void ScrollView::removeAllChildrenWithCleanup(bool cleanup) { m_innerContainer->removeAllChildrenWithCleanup(cleanup); }
void ScrollView::setLayoutType(Type type) { m_innerContainer->setLayoutType(type); }
Layout::Type ScrollView::getLayoutType() const { return m_innerContainer->getLayoutType(); }
void ScrollView::doLayout() { m_doLayoutDirty = false; }

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (getLayoutType() == Type::VERTICAL || getLayoutType() == Type::HORIZONTAL)
        return m_innerContainer->findNextFocusedWidget(direction, current);
    return Widget::findNextFocusedWidget(direction, current);
}

// ---- events ----

void ScrollView::dispatchScrollEvent(EventType event)
{
    RetainScope keep(this);
    if (m_eventCallback)
        m_eventCallback(this, event);
    if (m_mcsEventCallback)
        m_mcsEventCallback(this, static_cast<int>(event));
}

// ---- scroll step ----

void ScrollView::moveChildren(float dx, float dy)
{
    m_innerContainer->setPosition(m_innerContainer->getPosition() + Vec2(dx, dy));
}

bool ScrollView::stopAtLimit(float edge, float d, float limit, bool rising, EventType event, float& step)
{
    const bool reaches = rising ? edge + d >= limit : edge + d <= limit;
    if (!reaches)
        return false;
    step = limit - edge;
    dispatchScrollEvent(event);
    return true;
}

bool ScrollView::scrollChildren(float dx, float dy)
{
    dispatchScrollEvent(EventType::SCROLLING);
    const float bottomLimit = m_bounceEnabled ? m_bounceBottomBoundary : m_bottomBoundary;
    const float topLimit = m_bounceEnabled ? m_bounceTopBoundary : m_topBoundary;
    const float leftLimit = m_bounceEnabled ? m_bounceLeftBoundary : m_leftBoundary;
    const float rightLimit = m_bounceEnabled ? m_bounceRightBoundary : m_rightBoundary;
    const float left = m_innerContainer->getLeftBoundary();
    const float right = m_innerContainer->getRightBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    const float top = m_innerContainer->getTopBoundary();
    bool stopped = false;
    float x = dx;
    float y = dy;
    switch (m_direction) {
    case Direction::VERTICAL:
        // Content shorter than the view meets both limits; the top one wins.
        x = 0;
        stopped |= stopAtLimit(bottom, dy, bottomLimit, true, EventType::SCROLL_TO_BOTTOM, y);
        stopped |= stopAtLimit(top, dy, topLimit, false, EventType::SCROLL_TO_TOP, y);
        break;
    case Direction::HORIZONTAL:
        y = 0;
        stopped |= stopAtLimit(right, dx, rightLimit, false, EventType::SCROLL_TO_RIGHT, x);
        stopped |= stopAtLimit(left, dx, leftLimit, true, EventType::SCROLL_TO_LEFT, x);
        break;
    case Direction::BOTH:
        // Only the edge the step moves towards can stop it.
        if (dx > 0)
            stopped |= stopAtLimit(left, dx, leftLimit, true, EventType::SCROLL_TO_LEFT, x);
        else if (dx < 0)
            stopped |= stopAtLimit(right, dx, rightLimit, false, EventType::SCROLL_TO_RIGHT, x);
        if (dy > 0)
            stopped |= stopAtLimit(bottom, dy, bottomLimit, true, EventType::SCROLL_TO_BOTTOM, y);
        else if (dy < 0)
            stopped |= stopAtLimit(top, dy, topLimit, false, EventType::SCROLL_TO_TOP, y);
        break;
    case Direction::NONE: return true;
    }
    moveChildren(x, y);
    return !stopped;
}

// ---- auto-scroll ----

void ScrollView::stopAutoScrollChildren()
{
    m_autoScroll = false;
    m_autoScrollAddUpTime = 0;
}

void ScrollView::startAutoScrollChildrenWithOriginalSpeed(const Vec2& direction, float speed, bool attenuated,
                                                          float acceleration)
{
    stopAutoScrollChildren();
    m_autoScrollDir = direction;
    m_isAutoScrollSpeedAttenuated = attenuated;
    m_autoScrollOriginalSpeed = speed;
    m_autoScroll = true;
    m_autoScrollAcceleration = acceleration;
}

void ScrollView::startAutoScrollChildrenWithDestination(const Vec2& destination, float time, bool attenuated)
{
    m_needCheckAutoScrollDestination = false;
    m_autoScrollDestination = destination;
    const Vec2 d = destination - m_innerContainer->getPosition();
    m_autoScrollDir = normalised(d);
    const float distance = d.length();
    if (attenuated) {
        m_autoScrollOriginalSpeed = 2.0f * distance / time;
        m_autoScrollAcceleration = -(2.0f * distance) / (time * time);
    } else {
        m_autoScrollOriginalSpeed = distance / time;
        m_autoScrollAcceleration = -1000;
        m_needCheckAutoScrollDestination = true;
    }
    m_autoScrollAddUpTime = 0;
    m_isAutoScrollSpeedAttenuated = attenuated;
    m_autoScroll = true;
}

void ScrollView::scrollToDestination(const Vec2& destination, float time, bool attenuated)
{
    if (!std::isfinite(destination.x) || !std::isfinite(destination.y)) {
        log("ScrollView: a destination that is not a finite number is ignored");
        return;
    }
    // No time to spend: the move is the jump (a zero time would make the speed infinite).
    if (!(time > 0)) {
        stopAutoScrollChildren();
        jumpToDestination(destination);
        return;
    }
    startAutoScrollChildrenWithDestination(destination, time, attenuated);
}

bool ScrollView::checkCustomScrollDestination(float* dx, float* dy)
{
    const float left = m_innerContainer->getLeftBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    const Vec2& des = m_autoScrollDestination;
    bool notYet = true;
    switch (m_direction) {
    case Direction::VERTICAL:
        if (m_autoScrollDir.y > 0 ? bottom + *dy >= des.y : bottom + *dy <= des.y) {
            *dy = des.y - bottom;
            notYet = false;
        }
        break;
    case Direction::HORIZONTAL:
        if (m_autoScrollDir.x > 0 ? left + *dx >= des.x : left + *dx <= des.x) {
            *dx = des.x - left;
            notYet = false;
        }
        break;
    case Direction::BOTH:
        if ((*dx > 0 && left + *dx >= des.x) || (*dx < 0 && left + *dx <= des.x)) {
            *dx = des.x - left;
            notYet = false;
        }
        if ((*dy > 0 && bottom + *dy >= des.y) || (*dy < 0 && bottom + *dy <= des.y)) {
            *dy = des.y - bottom;
            notYet = false;
        }
        break;
    case Direction::NONE: break;
    }
    return notYet;
}

void ScrollView::autoScrollChildren(float dt)
{
    const float t0 = m_autoScrollAddUpTime;
    m_autoScrollAddUpTime += dt;
    if (m_isAutoScrollSpeedAttenuated) {
        const float speed = m_autoScrollOriginalSpeed + m_autoScrollAcceleration * m_autoScrollAddUpTime;
        // The speed reaches zero during this step: cover the rest of the distance up to that
        // moment, so that a timed scroll lands on its destination.
        const bool stops = speed <= 0;
        if (stops && m_autoScrollAcceleration < 0)
            dt = std::max(0.0f, -m_autoScrollOriginalSpeed / m_autoScrollAcceleration - t0);
        const float step = (m_autoScrollOriginalSpeed + m_autoScrollAcceleration * (2.0f * t0 + dt) * 0.5f) * dt;
        const bool whole = step <= 0 || scrollChildren(step * m_autoScrollDir.x, step * m_autoScrollDir.y);
        if (stops || !whole) {
            stopAutoScrollChildren();
            checkNeedBounce();
        }
        return;
    }
    float dx = m_autoScrollDir.x * dt * m_autoScrollOriginalSpeed;
    float dy = m_autoScrollDir.y * dt * m_autoScrollOriginalSpeed;
    bool notDone = true;
    if (m_needCheckAutoScrollDestination)
        notDone = checkCustomScrollDestination(&dx, &dy);
    const bool whole = scrollChildren(dx, dy);
    if (!notDone || !whole) {
        stopAutoScrollChildren();
        checkNeedBounce();
    }
}

void ScrollView::jumpToDestination(const Vec2& destination)
{
    // A NaN or infinite position would move the content out of sight for good.
    if (!std::isfinite(destination.x) || !std::isfinite(destination.y)) {
        log("ScrollView: a destination that is not a finite number is ignored");
        return;
    }
    const Size& view = getContentSize();
    const Size& inner = m_innerContainer->getContentSize();
    float x = destination.x;
    float y = destination.y;
    const bool vertical = m_direction == Direction::VERTICAL || m_direction == Direction::BOTH;
    const bool horizontal = m_direction == Direction::HORIZONTAL || m_direction == Direction::BOTH;
    if (vertical && y <= 0)
        y = std::max(y, view.height - inner.height);
    if (horizontal && x <= 0)
        x = std::max(x, view.width - inner.width);
    m_innerContainer->setPosition(Vec2(x, y));
}

// ---- the scrollTo / jumpTo table ----

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    scrollToDestination(Vec2(m_innerContainer->getPosition().x, 0), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    const float y = getContentSize().height - m_innerContainer->getContentSize().height;
    scrollToDestination(Vec2(m_innerContainer->getPosition().x, y), time, attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    scrollToDestination(Vec2(0, m_innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    const float x = getContentSize().width - m_innerContainer->getContentSize().width;
    scrollToDestination(Vec2(x, m_innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    scrollToDestination(Vec2(0, getContentSize().height - m_innerContainer->getContentSize().height), time,
                        attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    const Size& view = getContentSize();
    const Size& inner = m_innerContainer->getContentSize();
    scrollToDestination(Vec2(view.width - inner.width, view.height - inner.height), time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    scrollToDestination(Vec2::ZERO, time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    scrollToDestination(Vec2(getContentSize().width - m_innerContainer->getContentSize().width, 0), time,
                        attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    const float minY = getContentSize().height - m_innerContainer->getContentSize().height;
    const float h = -minY;
    scrollToDestination(Vec2(m_innerContainer->getPosition().x, minY + percent * h / 100.0f), time, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    const float w = m_innerContainer->getContentSize().width - getContentSize().width;
    scrollToDestination(Vec2(-(percent * w / 100.0f), m_innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    const float minY = getContentSize().height - m_innerContainer->getContentSize().height;
    const float h = -minY;
    const float w = m_innerContainer->getContentSize().width - getContentSize().width;
    scrollToDestination(Vec2(-(percent.x * w / 100.0f), minY + percent.y * h / 100.0f), time, attenuated);
}

void ScrollView::jumpToBottom() { scrollToBottom(0, false); }
void ScrollView::jumpToTop() { scrollToTop(0, false); }
void ScrollView::jumpToLeft() { scrollToLeft(0, false); }
void ScrollView::jumpToRight() { scrollToRight(0, false); }
void ScrollView::jumpToTopLeft() { scrollToTopLeft(0, false); }
void ScrollView::jumpToTopRight() { scrollToTopRight(0, false); }
void ScrollView::jumpToBottomLeft() { scrollToBottomLeft(0, false); }
void ScrollView::jumpToBottomRight() { scrollToBottomRight(0, false); }
void ScrollView::jumpToPercentVertical(float percent) { scrollToPercentVertical(percent, 0, false); }
void ScrollView::jumpToPercentHorizontal(float percent) { scrollToPercentHorizontal(percent, 0, false); }
void ScrollView::jumpToPercentBothDirection(const Vec2& percent) { scrollToPercentBothDirection(percent, 0, false); }

// ---- bounce ----

void ScrollView::checkBounceBoundary()
{
    m_bottomBounceNeeded = m_innerContainer->getBottomBoundary() > m_bottomBoundary;
    if (m_bottomBounceNeeded)
        dispatchScrollEvent(EventType::SCROLL_TO_BOTTOM);
    m_topBounceNeeded = m_innerContainer->getTopBoundary() < m_topBoundary;
    if (m_topBounceNeeded)
        dispatchScrollEvent(EventType::SCROLL_TO_TOP);
    m_rightBounceNeeded = m_innerContainer->getRightBoundary() < m_rightBoundary;
    if (m_rightBounceNeeded)
        dispatchScrollEvent(EventType::SCROLL_TO_RIGHT);
    m_leftBounceNeeded = m_innerContainer->getLeftBoundary() > m_leftBoundary;
    if (m_leftBounceNeeded)
        dispatchScrollEvent(EventType::SCROLL_TO_LEFT);
}

bool ScrollView::checkNeedBounce()
{
    if (!m_bounceEnabled)
        return false;
    checkBounceBoundary();
    const Size& view = getContentSize();
    const float left = m_innerContainer->getLeftBoundary();
    const float right = m_innerContainer->getRightBoundary();
    const float top = m_innerContainer->getTopBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    Vec2 v;
    if (m_topBounceNeeded && m_leftBounceNeeded)
        v = Vec2(0, view.height) - Vec2(left, top);
    else if (m_topBounceNeeded && m_rightBounceNeeded)
        v = Vec2(view.width, view.height) - Vec2(right, top);
    else if (m_bottomBounceNeeded && m_leftBounceNeeded)
        v = Vec2(0, 0) - Vec2(left, bottom);
    else if (m_bottomBounceNeeded && m_rightBounceNeeded)
        v = Vec2(view.width, 0) - Vec2(right, bottom);
    else if (m_topBounceNeeded)
        v = Vec2(0, view.height) - Vec2(0, top);
    else if (m_bottomBounceNeeded)
        v = Vec2(0, 0) - Vec2(0, bottom);
    else if (m_leftBounceNeeded)
        v = Vec2(0, 0) - Vec2(left, 0);
    else if (m_rightBounceNeeded)
        v = Vec2(view.width, 0) - Vec2(right, 0);
    else
        return false;
    m_bounceDir = normalised(v);
    startBounceChildren(v.length() / kBounceTime);
    return true;
}

void ScrollView::startBounceChildren(float speed)
{
    m_bounceOriginalSpeed = speed;
    m_bouncing = true;
}

void ScrollView::stopBounceChildren()
{
    m_bouncing = false;
    m_bounceOriginalSpeed = 0;
    m_leftBounceNeeded = m_rightBounceNeeded = m_topBounceNeeded = m_bottomBounceNeeded = false;
}

void ScrollView::bounceChildren(float dt)
{
    float speed = m_bounceOriginalSpeed;
    if (speed <= 0) {
        stopBounceChildren();
        speed = 0;
    }
    if (!bounceScrollChildren(m_bounceDir.x * dt * speed, m_bounceDir.y * dt * speed))
        stopBounceChildren();
}

bool ScrollView::bounceScrollChildren(float dx, float dy)
{
    if (dx == 0 && dy == 0)
        return true;
    const float left = m_innerContainer->getLeftBoundary();
    const float right = m_innerContainer->getRightBoundary();
    const float top = m_innerContainer->getTopBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    bool stopped = false;
    if (dx > 0)
        stopped |= stopAtLimit(right, dx, m_rightBoundary, true, EventType::BOUNCE_RIGHT, dx);
    else if (dx < 0)
        stopped |= stopAtLimit(left, dx, m_leftBoundary, false, EventType::BOUNCE_LEFT, dx);
    if (dy > 0)
        stopped |= stopAtLimit(top, dy, m_topBoundary, true, EventType::BOUNCE_TOP, dy);
    else if (dy < 0)
        stopped |= stopAtLimit(bottom, dy, m_bottomBoundary, false, EventType::BOUNCE_BOTTOM, dy);
    moveChildren(dx, dy);
    return !stopped;
}

// ---- touches ----

void ScrollView::update(float dt)
{
    if (m_autoScroll)
        autoScrollChildren(dt);
    if (m_bouncing)
        bounceChildren(dt);
    if (m_bePressed)
        m_slidTime += dt;
}

void ScrollView::handlePressLogic(Touch* /*touch*/)
{
    if (m_autoScroll)
        stopAutoScrollChildren();
    if (m_bouncing)
        stopBounceChildren();
    m_slidTime = 0;
    m_bePressed = true;
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    const Vec2 now = convertToNodeSpace(touch->getLocation());
    const Vec2 before = convertToNodeSpace(touch->getPreviousLocation());
    const Vec2 d = now - before;
    switch (m_direction) {
    case Direction::VERTICAL: scrollChildren(0, d.y); break;
    case Direction::HORIZONTAL: scrollChildren(d.x, 0); break;
    case Direction::BOTH: scrollChildren(d.x, d.y); break;
    case Direction::NONE: break;
    }
}

void ScrollView::handleReleaseLogic(Touch* /*touch*/)
{
    endRecordSlidAction();
    m_bePressed = false;
}

void ScrollView::endRecordSlidAction()
{
    if (checkNeedBounce() || !m_inertiaScrollEnabled || m_slidTime <= kInertiaMinSlideTime)
        return;
    const Vec2 began = convertToNodeSpace(m_touchBeganPosition);
    const Vec2 end = convertToNodeSpace(m_touchEndPosition);
    float distance = 0;
    Vec2 direction;
    switch (m_direction) {
    case Direction::VERTICAL:
        distance = end.y - began.y;
        direction = distance < 0 ? SCROLLDIR_DOWN : SCROLLDIR_UP;
        break;
    case Direction::HORIZONTAL:
        distance = end.x - began.x;
        direction = distance < 0 ? SCROLLDIR_LEFT : SCROLLDIR_RIGHT;
        break;
    case Direction::BOTH:
        distance = (end - began).length();
        direction = normalised(end - began);
        break;
    case Direction::NONE: break;
    }
    const double speed = std::min(std::fabs(static_cast<double>(distance)) / m_slidTime, kInertiaMaxSpeed);
    startAutoScrollChildrenWithOriginalSpeed(direction, static_cast<float>(speed), true, -1000);
    m_slidTime = 0;
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    const bool taken = Layout::onTouchBegan(touch, event);
    if (!m_isInterceptTouch && m_hitted)
        handlePressLogic(touch);
    return taken;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    Layout::onTouchMoved(touch, event);
    if (!m_isInterceptTouch)
        handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    Layout::onTouchEnded(touch, event);
    if (!m_isInterceptTouch)
        handleReleaseLogic(touch);
    m_isInterceptTouch = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    Layout::onTouchCancelled(touch, event);
    if (!m_isInterceptTouch)
        handleReleaseLogic(touch);
    m_isInterceptTouch = false;
}

void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    const Vec2 location = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        m_isInterceptTouch = true;
        m_touchBeganPosition = location;
        handlePressLogic(touch);
        break;
    case TouchEventType::MOVED:
        m_touchMovePosition = location;
        if (sender->getTouchBeganPosition().distance(location) > m_childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        m_touchEndPosition = location;
        handleReleaseLogic(touch);
        if (sender->isSwallowTouches())
            m_isInterceptTouch = false;
        break;
    }
}

// ---- cloning ----

Widget* ScrollView::createCloneInstance() { return ScrollView::create(); }

void ScrollView::copyClonedWidgetChildren(Widget* model) { Layout::copyClonedWidgetChildren(model); }

void ScrollView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ScrollView*>(model);
    if (view == nullptr)
        return;
    Layout::copySpecialProperties(model);
    setInnerContainerSize(view->getInnerContainerSize());
    setDirection(view->m_direction);
    m_bounceEnabled = view->m_bounceEnabled;
    m_inertiaScrollEnabled = view->m_inertiaScrollEnabled;
    m_eventCallback = view->m_eventCallback;
    m_mcsEventCallback = view->m_mcsEventCallback;
}

} // namespace mica::ui
