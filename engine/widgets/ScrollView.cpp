/*
 * Scrolls a container of children behind a clipping view, by finger, by timed move or by jump, and
 * springs it back when it has been pulled past an edge. Children live in the inner container, so a
 * scroll moves one node and leaves their own positions alone. Touches arrive directly or through a
 * child's intercept call and become steps; a release starts either a bounce or a slowing throw.
 * The per-frame update then advances the auto-scroll first and the bounce second, using shared
 * flags, directions and speeds. Scroll and bounce steps are cut at an edge limit, which also
 * raises the matching event. Handlers can run in the middle of a step, so the methods that raise
 * events retain the view and read the edges afterwards.
 */
#include "widgets/ScrollView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/event/Touch.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

// Unit directions for a throw on a single axis. The y axis points up, so a finger moving up gives
// a positive distance and SCROLLDIR_UP.
const Vec2 SCROLLDIR_UP(0.0f, 1.0f);
const Vec2 SCROLLDIR_DOWN(0.0f, -1.0f);
const Vec2 SCROLLDIR_LEFT(-1.0f, 0.0f);
const Vec2 SCROLLDIR_RIGHT(1.0f, 0.0f);

ObjectFactory::TInfo ScrollView::__Type("ScrollView", &ScrollView::createInstance);

namespace {

// Seconds in which a bounce covers its way back, whatever the distance: 60 units out gives a speed
// of 60 / 0.2 = 300 units a second.
constexpr float kBounceTime = 0.2f;
// A press must last longer than this many seconds to throw the content, which also keeps the
// division by the press time away from zero.
constexpr float kInertiaMinSlideTime = 0.016f;
// A leftover of a drag below this, in the view's units, counts as rounding and is dropped.
constexpr float kRestEpsilon = 0.001f;
// Upper bound of a throw's speed, in units a second.
constexpr double kInertiaMaxSpeed = 1000.0;

// Lengths of far-apart points overflow a float; in double they cannot.
double lengthOf(double x, double y) { return std::hypot(x, y); }

// A zero vector gives a zero direction instead of a division by zero, so a move to the place
// already held yields no NaN.
Vec2 normalised(double x, double y)
{
    const double length = lengthOf(x, y);
    return length > 0 ? Vec2(static_cast<float>(x / length), static_cast<float>(y / length)) : Vec2::ZERO;
}

Vec2 normalised(const Vec2& v) { return normalised(v.x, v.y); }

// A speed or a step past the float range stays the largest float, so that it is never inf
// (inf times a zero direction is NaN).
float toFloat(double value) { return static_cast<float>(std::clamp(value, -double(FLT_MAX), double(FLT_MAX))); }

// Where the container may be put on one axis: a position past these leaves it wholly out of sight
// (right of or above the view, or left of or below it), so a farther one shows the same and only
// risks the arithmetic of later moves. NaN and the infinities stay, to be refused.
float withinReach(double position, float viewExtent, float innerExtent)
{
    if (!std::isfinite(position))
        return static_cast<float>(position);
    const double view = std::max(0.0f, viewExtent);
    const double inner = std::max(0.0f, innerExtent);
    // With a view of 100 and a container of 300, this is min(0, -200) - 100 = -300, where the
    // container's right or top edge just touches the view's near edge. The upper end is the view's
    // extent, 100. A container smaller than the view, say 50, gives -100.
    const double lowest = std::min(0.0, view - inner) - view;
    if (position < lowest)
        return static_cast<float>(lowest);
    if (position > view)
        return static_cast<float>(view);
    return static_cast<float>(position);
}

// The view's container. It tells the view when children leave it by any road (a child's own
// removeFromParent included), so that a list drops them from its items.
class InnerContainer : public Layout {
public:
    // Returns an autoreleased container, or null when the allocation or init fails; a
    // half-initialised one is deleted here.
    static InnerContainer* create()
    {
        auto* container = new (std::nothrow) InnerContainer();
        if (container != nullptr && container->init()) {
            container->autorelease();
            return container;
        }
        delete container;
        return nullptr;
    }

    void removeChild(Node* child, bool cleanup) override
    {
        // Only compared afterwards, never read: a child nobody else holds is gone by then.
        const bool mine = child != nullptr && child->getParent() == this;
        // The note is taken while the child is still in the container and handed on once it has
        // gone, so the view can learn something about the child that is lost by the removal. It is
        // -1 when no callback is set. Children of another parent are passed to Layout without any
        // notice.
        const ssize_t note = mine && m_childLeaving ? m_childLeaving(child) : -1;
        Layout::removeChild(child, cleanup);
        if (mine && m_childLeft)
            m_childLeft(child, note);
    }
    void removeAllChildrenWithCleanup(bool cleanup) override
    {
        // One call replaces the notice for each child, and it comes after the container has been
        // emptied.
        Layout::removeAllChildrenWithCleanup(cleanup);
        if (m_childrenLeft)
            m_childrenLeft();
    }

    // Cleared by the view as it goes: a script may keep the container longer.
    std::function<ssize_t(Node*)> m_childLeaving;
    // The pointer serves as an identity only, since the child may be destroyed by now; the number
    // is what m_childLeaving returned for it.
    std::function<void(Node*, ssize_t)> m_childLeft;
    std::function<void()> m_childrenLeft;
};

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView()
{
    // The callbacks hold a bare pointer to this view, so a container that outlives it would call
    // into freed memory. The cast also yields null for a view whose container was not created.
    if (auto* container = dynamic_cast<InnerContainer*>(m_innerContainer)) {
        container->m_childLeaving = nullptr;
        container->m_childLeft = nullptr;
        container->m_childrenLeft = nullptr;
    }
}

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
    // The container is used right after this call, so Layout::init has to have run initRenderer by
    // then.
    if (!Layout::init())
        return false;
    setTouchEnabled(true);
    setClippingEnabled(true);
    // Touches are meant for the view, which turns them into scrolling; the container does not
    // compete for them.
    m_innerContainer->setTouchEnabled(false);
    return true;
}

std::string ScrollView::getDescription() const { return "ScrollView"; }

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    auto* container = InnerContainer::create();
    // The lambdas capture the view without retaining it, because the view already owns the
    // container and a reference back would keep both alive for good. The destructor has to clear
    // them for that reason.
    container->m_childLeaving = [this](Node* child) { return onInnerChildLeaving(child); };
    container->m_childLeft = [this](Node* child, ssize_t note) { onInnerChildLeft(child, note); };
    container->m_childrenLeft = [this] { onInnerChildrenLeft(); };
    m_innerContainer = container;
    m_innerContainer->setColor(Color3B(255, 255, 255));
    m_innerContainer->setOpacity(255);
    m_innerContainer->setCascadeColorEnabled(true);
    m_innerContainer->setCascadeOpacityEnabled(true);
    // The container is a protected child because the public child methods of the view are
    // forwarded to it; as a normal child it would have to be added to itself.
    addProtectedChild(m_innerContainer, 1, 1);
    keepRenderer(m_innerContainer);
}

void ScrollView::onEnter()
{
    Layout::onEnter();
    // The update drives auto-scroll, bounce and the press timer, so without it a scroll that has
    // been started would not move.
    scheduleUpdate();
}

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    const Size& size = getContentSize();
    m_topBoundary = size.height;
    m_rightBoundary = size.width;
    // With bouncing on, content may be pulled in by a third of the view. For a height of 300, its
    // bottom edge may rise to 100 and its top edge may sink to 200.
    const float third = size.height / 3.0f;
    const float wThird = size.width / 3.0f;
    m_bounceTopBoundary = size.height - third;
    m_bounceBottomBoundary = third;
    m_bounceLeftBoundary = wThird;
    m_bounceRightBoundary = size.width - wThird;
    const Size inner = m_innerContainer->getContentSize();
    // The container is kept at least as large as the view on both axes, which lets the edge tests
    // treat a gap at an edge as content pulled too far.
    const Size fitted(std::max(inner.width, size.width), std::max(inner.height, size.height));
    m_innerContainer->setContentSize(fitted);
    // Shows the top left corner again, so a change of size drops the current scroll position. A
    // view of 300 over a container of 900 puts it at y = -600.
    m_innerContainer->setPosition(Vec2(0, size.height - fitted.height));
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    // A SCROLLING handler may take the view out of the tree, its last owner, mid-step.
    RetainScope keep(this);
    // A size a handler sets during this call's own events raises none: a handler that sizes the
    // container on every event would otherwise be called into again without end.
    const bool nested = m_sizingInner;
    const bool wasQuiet = m_quietEvents;
    m_sizingInner = true;
    // The outer call leaves events as they were and a nested one silences them. Both old values
    // are restored on the way out, so the end of a nested call does not switch events back on for
    // a caller that had them off.
    m_quietEvents = wasQuiet || nested;
    fitInnerContainer(size);
    m_quietEvents = wasQuiet;
    m_sizingInner = nested;
}

// Resizes the container, then shifts it so that the same content stays in view, then closes any
// gap left at an edge. The shift goes through scrollChildren and can therefore raise events.
void ScrollView::fitInnerContainer(const Size& size)
{
    const Size& view = getContentSize();
    const Size old = m_innerContainer->getContentSize();
    // Written as a comparison rather than std::max so that a NaN size fails the test and falls
    // back to the view's size.
    const Size fitted(size.width >= view.width ? size.width : view.width,
                      size.height >= view.height ? size.height : view.height);
    m_innerContainer->setContentSize(fitted);
    // Measured after the resize and before the shift. Horizontally the container moves only when
    // its right edge has come inside the view; growing to the right needs no correction.
    const bool rightInside = m_innerContainer->getRightBoundary() <= view.width;
    switch (m_direction) {
    // A taller container grows upwards from its lower edge, so it is lowered by the difference to
    // keep its top in place: from 400 to 600 the step is -200.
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
    // A shift can overshoot. In a view of 300 with bouncing on, a container at -200 shrunk from
    // 600 to 350 moves by 250 to 50 and is pulled back to 0 here. The anchor is added because
    // setPosition places the anchor point, not the left edge.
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
    // A null child goes to the container's own overload, so that it is handled there instead of
    // being dereferenced here for its order and tag.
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
    // The cast picks the const overload; m_innerContainer points to a non-const Layout even inside
    // a const method.
    return static_cast<const Layout*>(m_innerContainer)->getChildren();
}
ssize_t ScrollView::getChildrenCount() const { return m_innerContainer->getChildrenCount(); }
void ScrollView::removeChild(Node* child, bool cleanup) { m_innerContainer->removeChild(child, cleanup); }
void ScrollView::removeAllChildren() { removeAllChildrenWithCleanup(true); }
void ScrollView::removeAllChildrenWithCleanup(bool cleanup) { m_innerContainer->removeAllChildrenWithCleanup(cleanup); }
void ScrollView::setLayoutType(Type type) { m_innerContainer->setLayoutType(type); }
Layout::Type ScrollView::getLayoutType() const { return m_innerContainer->getLayoutType(); }
// The view has nothing of its own to arrange, as the layout type is kept by the container, so the
// request is only marked as done.
void ScrollView::doLayout() { m_doLayoutDirty = false; }

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // Only a container laid out in a row or a column has an order to search for the next focus.
    // Otherwise Widget's search is used, and Layout's is passed over.
    if (getLayoutType() == Type::VERTICAL || getLayoutType() == Type::HORIZONTAL)
        return m_innerContainer->findNextFocusedWidget(direction, current);
    return Widget::findNextFocusedWidget(direction, current);
}

// ---- events ----

void ScrollView::dispatchScrollEvent(EventType event)
{
    if (m_quietEvents)
        return;
    // Copies: a handler may replace the callback that is running it.
    RetainScope keep(this);
    if (m_eventCallback) {
        const ccScrollViewCallback callback = m_eventCallback;
        callback(this, event);
    }
    // Read after the first callback has returned, so a handler there can still set or clear this
    // one. It receives the same event as a plain integer.
    if (m_mcsEventCallback) {
        const ccWidgetEventCallback callback = m_mcsEventCallback;
        callback(this, static_cast<int>(event));
    }
}

// ---- scroll step ----

void ScrollView::moveChildren(float dx, float dy)
{
    m_innerContainer->setPosition(m_innerContainer->getPosition() + Vec2(dx, dy));
}

// Tests whether a step would bring an edge to its limit and, if so, shortens it to end exactly
// there. With the edge at -30, a step of 50 and a limit of 0, the step becomes 30. The event goes
// out before the caller moves the container, so a handler still sees the old position. Since d is
// a copy, a caller may pass the same variable as d and as step.
bool ScrollView::stopAtLimit(float edge, float d, float limit, bool rising, EventType event, float& step)
{
    const bool reaches = rising ? edge + d >= limit : edge + d <= limit;
    if (!reaches)
        return false;
    step = limit - edge;
    dispatchScrollEvent(event);
    return true;
}

// Moves the content by one step and tells whether the step was taken in full; false means that a
// limit stopped it, which ends an auto-scroll.
bool ScrollView::scrollChildren(float dx, float dy)
{
    RetainScope keep(this);
    // The event comes before the edges are read, because a handler may move or resize the
    // container and the limits must be tested against where it is now.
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
        // Content shorter than the view meets both limits; the top one wins. An edge the step
        // takes away from its limit does not stop it: content left past that limit (bouncing
        // turned off mid-bounce) is on its way back.
        x = 0;
        // A zero step passes this test and the next one, so content that rests on a limit counts
        // as stopped even when nothing moves.
        if (dy >= 0)
            stopped |= stopAtLimit(bottom, dy, bottomLimit, true, EventType::SCROLL_TO_BOTTOM, y);
        if (dy <= 0)
            stopped |= stopAtLimit(top, dy, topLimit, false, EventType::SCROLL_TO_TOP, y);
        break;
    case Direction::HORIZONTAL:
        y = 0;
        if (dx <= 0)
            stopped |= stopAtLimit(right, dx, rightLimit, false, EventType::SCROLL_TO_RIGHT, x);
        if (dx >= 0)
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
    // The stop must come first, since it clears the elapsed time and the running flag that is set
    // again below.
    stopAutoScrollChildren();
    m_autoScrollDir = direction;
    m_isAutoScrollSpeedAttenuated = attenuated;
    m_autoScrollOriginalSpeed = speed;
    m_autoScroll = true;
    m_autoScrollAcceleration = acceleration;
}

void ScrollView::startAutoScrollChildrenWithDestination(const Vec2& destination, float time, bool attenuated)
{
    // Turned on again below only for constant speed; a slowing scroll ends when its speed reaches
    // zero.
    m_needCheckAutoScrollDestination = false;
    m_autoScrollDestination = destination;
    const Vec2& from = m_innerContainer->getPosition();
    const double dx = double(destination.x) - from.x;
    const double dy = double(destination.y) - from.y;
    m_autoScrollDir = normalised(dx, dy);
    const double distance = lengthOf(dx, dy);
    if (attenuated) {
        // Starting at 2D/T and slowing by 2D/T² reaches zero speed after exactly T and covers D.
        // For 100 units in 2 seconds the speed starts at 100 and falls by 50 a second, covering
        // 200 - 100 = 100. The time must be above zero, which scrollToDestination ensures.
        m_autoScrollOriginalSpeed = toFloat(2.0 * distance / time);
        m_autoScrollAcceleration = toFloat(-(2.0 * distance) / (double(time) * time));
    } else {
        m_autoScrollOriginalSpeed = toFloat(distance / time);
        // Not read at constant speed, where the destination check ends the scroll.
        m_autoScrollAcceleration = -1000;
        m_needCheckAutoScrollDestination = true;
    }
    m_autoScrollAddUpTime = 0;
    m_isAutoScrollSpeedAttenuated = attenuated;
    m_autoScroll = true;
}

Vec2 ScrollView::reachableDestination(double x, double y) const
{
    const Size& view = getContentSize();
    const Size& inner = m_innerContainer->getContentSize();
    return Vec2(withinReach(x, view.width, inner.width), withinReach(y, view.height, inner.height));
}

void ScrollView::scrollToDestination(const Vec2& wanted, float time, bool attenuated)
{
    if (!std::isfinite(wanted.x) || !std::isfinite(wanted.y)) {
        log("ScrollView: a destination that is not a finite number is ignored");
        return;
    }
    const Vec2 destination = reachableDestination(wanted.x, wanted.y);
    // The move replaces a bounce under way, which would otherwise pull the content back on the
    // next frame or add its own steps to the scroll's.
    stopBounceChildren();
    // No time to spend: the move is the jump (a zero time would make the speed infinite).
    if (!(time > 0)) {
        // Reached for a negative or NaN time as well, as the test asks for a time above zero and
        // negates it. A running auto-scroll has to end here, or its next frame would carry the
        // content away from the jump's target.
        stopAutoScrollChildren();
        jumpToDestination(destination);
        return;
    }
    startAutoScrollChildrenWithDestination(destination, time, attenuated);
}

// Shortens a step that would reach or pass the destination and returns false once it has arrived.
// With the bottom edge at -100, a target of -90 and a step of 16, the step becomes 10.
bool ScrollView::checkCustomScrollDestination(float* dx, float* dy)
{
    const float left = m_innerContainer->getLeftBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    const Vec2& des = m_autoScrollDestination;
    bool notYet = true;
    switch (m_direction) {
    case Direction::VERTICAL:
        // A direction of zero is handled like a downward one, so a scroll to the place already
        // held finishes on its first frame.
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
        // An axis without a step is not tested, as it would otherwise end the scroll at once.
        // Arrival on one axis is enough, because both cover their distances in proportion and get
        // there together.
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

// Advances the scroll by one frame. A limit, the destination or a speed of zero ends it, and the
// content is then checked for a bounce, since with bouncing on it may have stopped past an edge.
void ScrollView::autoScrollChildren(float dt)
{
    const float t0 = m_autoScrollAddUpTime;
    m_autoScrollAddUpTime += dt;
    if (m_isAutoScrollSpeedAttenuated) {
        const double v0 = m_autoScrollOriginalSpeed;
        const double a = m_autoScrollAcceleration;
        const double speed = v0 + a * m_autoScrollAddUpTime;
        // The speed reaches zero during this step: cover the rest of the distance up to that
        // moment, so that a timed scroll lands on its destination.
        const bool stops = speed <= 0;
        double span = dt;
        if (stops && a < 0)
            span = std::max(0.0, -v0 / a - t0);
        // Mean speed over the span times its length, which makes the distance independent of the
        // frame rate. With a start speed of 100, a slowing of 50 a second, 1.9 seconds gone and a
        // frame of 0.2, the span is cut to 0.1, the mean speed is 2.5 and the last step is 0.25.
        const double step = (v0 + a * (2.0 * t0 + span) * 0.5) * span;
        // An empty step skips scrollChildren, so it raises no event and does not count as stopped
        // by a limit.
        const bool whole =
            step <= 0 || scrollChildren(toFloat(step * m_autoScrollDir.x), toFloat(step * m_autoScrollDir.y));
        if (stops || !whole) {
            stopAutoScrollChildren();
            checkNeedBounce();
        }
        return;
    }
    float dx = toFloat(double(m_autoScrollDir.x) * dt * m_autoScrollOriginalSpeed);
    float dy = toFloat(double(m_autoScrollDir.y) * dt * m_autoScrollOriginalSpeed);
    bool notDone = true;
    if (m_needCheckAutoScrollDestination)
        notDone = checkCustomScrollDestination(&dx, &dy);
    const bool whole = scrollChildren(dx, dy);
    if (!notDone || !whole) {
        // The scroll is switched off before a bounce may start, so that the two do not move the
        // content in the same frames.
        stopAutoScrollChildren();
        checkNeedBounce();
    }
}

void ScrollView::jumpToDestination(const Vec2& wanted)
{
    // A NaN or infinite position would move the content out of sight for good.
    if (!std::isfinite(wanted.x) || !std::isfinite(wanted.y)) {
        log("ScrollView: a destination that is not a finite number is ignored");
        return;
    }
    // Applied here too because a caller may come directly, without passing through
    // scrollToDestination.
    const Vec2 destination = reachableDestination(wanted.x, wanted.y);
    const Size& view = getContentSize();
    const Size& inner = m_innerContainer->getContentSize();
    float x = destination.x;
    float y = destination.y;
    const bool vertical = m_direction == Direction::VERTICAL || m_direction == Direction::BOTH;
    const bool horizontal = m_direction == Direction::HORIZONTAL || m_direction == Direction::BOTH;
    // Stops the jump where the container's far edge meets the view's: with a view of 300 and a
    // container of 900, a wanted -800 becomes -600. Only the axes the view scrolls are held this
    // way, and a positive position is left as it is.
    if (vertical && y <= 0)
        y = std::max(y, view.height - inner.height);
    if (horizontal && x <= 0)
        x = std::max(x, view.width - inner.width);
    // The position is set directly, so a jump raises neither SCROLLING nor an edge event from
    // here.
    m_innerContainer->setPosition(Vec2(x, y));
}

// ---- the scrollTo / jumpTo table ----

Vec2 ScrollView::heldPosition() const
{
    const Vec2& at = m_innerContainer->getPosition();
    if (!m_bouncing)
        return at;
    // Where the bounce was taking the content: a move on one axis leaves the other there, not
    // out past an edge with nothing to bring it back.
    const Size& view = getContentSize();
    const Size& inner = m_innerContainer->getContentSize();
    const Vec2 anchor = m_innerContainer->getAnchorPoint();
    // Takes off the anchor's share to get the left edge, which is what the limits apply to; the
    // correction is added to the anchored position at the end.
    const float x = at.x - anchor.x * inner.width;
    const float y = at.y - anchor.y * inner.height;
    // A left edge at 40 comes back to 0, and one at -650 in a view of 300 over 900 comes back to
    // -600. The inner min keeps the lower bound at or below the upper one, which std::clamp
    // requires, when the container is narrower than the view.
    const float heldX = std::clamp(x, std::min(0.0f, view.width - inner.width), 0.0f);
    const float heldY = std::clamp(y, std::min(0.0f, view.height - inner.height), 0.0f);
    return Vec2(at.x + (heldX - x), at.y + (heldY - y));
}

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    // A y of 0 rests the container's lower edge on the view's, while x stays where it is or where
    // a running bounce was heading.
    scrollToDestination(Vec2(heldPosition().x, 0), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    // Negative when the container is taller than the view: 300 - 900 = -600 brings the two top
    // edges together.
    const float y = getContentSize().height - m_innerContainer->getContentSize().height;
    scrollToDestination(Vec2(heldPosition().x, y), time, attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    scrollToDestination(Vec2(0, heldPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    const float x = getContentSize().width - m_innerContainer->getContentSize().width;
    scrollToDestination(Vec2(x, heldPosition().y), time, attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    // Corner moves need both axes; with another direction the call does nothing.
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

// The percent forms work in double and bring the result within reach before it becomes a float:
// a huge percent must not overflow to inf (refused) or, past the float range, to NaN later on.
void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    const double minY = double(getContentSize().height) - m_innerContainer->getContentSize().height;
    // Zero percent is the top and 100 the bottom. With minY at -600, 25 percent gives -600 + 150 =
    // -450.
    const double y = minY + percent * -minY / 100.0;
    scrollToDestination(reachableDestination(heldPosition().x, y), time, attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    const double w = double(m_innerContainer->getContentSize().width) - getContentSize().width;
    // Zero percent is the left end and 100 the right one, so the sign is turned: of 600 hidden
    // units, 25 percent gives x = -150.
    scrollToDestination(reachableDestination(-(percent * w / 100.0), heldPosition().y), time,
                        attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (m_direction != Direction::BOTH)
        return;
    const double minY = double(getContentSize().height) - m_innerContainer->getContentSize().height;
    const double w = double(m_innerContainer->getContentSize().width) - getContentSize().width;
    // Horizontal percent counts from the left and vertical percent from the top, as in the
    // single-axis forms.
    scrollToDestination(reachableDestination(-(percent.x * w / 100.0), minY + percent.y * -minY / 100.0), time,
                        attenuated);
}

// The jump forms pass a time of zero, which scrollToDestination turns into an immediate move; they
// share the target arithmetic and direction checks of the scroll forms, and the attenuated flag
// has no effect.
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
    // An edge needs a bounce when it lies strictly inside the view; one resting on the boundary
    // does not. Each edge is read anew after the previous event, because a handler may have moved
    // the container.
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

// Starts a bounce when an edge has been pulled into the view and returns whether it did, so that a
// release can choose between bounce and throw.
bool ScrollView::checkNeedBounce()
{
    RetainScope keep(this);
    if (!m_bounceEnabled)
        return false;
    checkBounceBoundary();
    const Size& view = getContentSize();
    // Read after the check, whose events may have moved the content; the way back has to start
    // from the present position.
    const float left = m_innerContainer->getLeftBoundary();
    const float right = m_innerContainer->getRightBoundary();
    const float top = m_innerContainer->getTopBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    // In double: the way back from far out would overflow a float.
    double vx = 0;
    double vy = 0;
    // Pairs are tested before single edges, or content pulled away from a corner would return
    // along one axis only.
    if (m_topBounceNeeded && m_leftBounceNeeded) {
        vx = -double(left);
        vy = double(view.height) - top;
    } else if (m_topBounceNeeded && m_rightBounceNeeded) {
        vx = double(view.width) - right;
        vy = double(view.height) - top;
    } else if (m_bottomBounceNeeded && m_leftBounceNeeded) {
        vx = -double(left);
        vy = -double(bottom);
    } else if (m_bottomBounceNeeded && m_rightBounceNeeded) {
        vx = double(view.width) - right;
        vy = -double(bottom);
    } else if (m_topBounceNeeded) {
        vy = double(view.height) - top;
    } else if (m_bottomBounceNeeded) {
        vy = -double(bottom);
    } else if (m_leftBounceNeeded) {
        vx = -double(left);
    } else if (m_rightBounceNeeded) {
        vx = double(view.width) - right;
    } else {
        return false;
    }
    m_bounceDir = normalised(vx, vy);
    // With the left edge 30 and the bottom edge 40 too far in, the way back is (-30, -40) and 50
    // long, giving the direction (-0.6, -0.8) and a speed of 250.
    startBounceChildren(toFloat(lengthOf(vx, vy) / kBounceTime));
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
    // A speed of zero arises when the way back has no length, for instance after a handler already
    // put the content right. The step below is then zero and has no effect.
    if (speed <= 0) {
        stopBounceChildren();
        speed = 0;
    }
    if (!bounceScrollChildren(toFloat(double(m_bounceDir.x) * dt * speed), toFloat(double(m_bounceDir.y) * dt * speed)))
        stopBounceChildren();
}

// Moves the content back by one step and returns false as soon as an edge arrives, which ends the
// bounce. No SCROLLING event is raised here.
bool ScrollView::bounceScrollChildren(float dx, float dy)
{
    RetainScope keep(this);
    if (dx == 0 && dy == 0)
        return true;
    const float left = m_innerContainer->getLeftBoundary();
    const float right = m_innerContainer->getRightBoundary();
    const float top = m_innerContainer->getTopBoundary();
    const float bottom = m_innerContainer->getBottomBoundary();
    bool stopped = false;
    // The edges are paired the other way round than in scrollChildren: content going right is
    // bringing its right edge back to the view's, so that edge is the one to watch. The limits are
    // the plain boundaries, without the extra third.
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
    // The scheduler holds no reference: a handler may free the view during the step.
    RetainScope keep(this);
    // A scroll that ends past an edge sets m_bouncing, so the bounce takes its first step in this
    // same frame.
    if (m_autoScroll)
        autoScrollChildren(dt);
    if (m_bouncing)
        bounceChildren(dt);
    // Only time under the finger counts, as it is the divisor for the speed of the throw.
    if (m_bePressed)
        m_slidTime += dt;
    // The finger's end can no longer come (the child that held it left, and the view cannot take
    // it over): it lifts where it was.
    if (m_finger.id >= 0 && !fingerHeld() && !adoptFinger(hostFinger())) {
        // The release needs no touch object. It must come before dropFinger, because the throw is
        // worked out from the finger's start and the distance it was offered.
        handleReleaseLogic(nullptr);
        dropFinger();
    }
}

void ScrollView::handlePressLogic(Touch* /*touch*/)
{
    // A finger catches moving content. If that was past an edge it stays there under the finger,
    // and the bounce check at the release brings it back.
    if (m_autoScroll)
        stopAutoScrollChildren();
    if (m_bouncing)
        stopBounceChildren();
    m_slidTime = 0;
    m_bePressed = true;
    m_followedDrag = false;
    m_movedByDrag = false;
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    const Vec2 before = touchLocation(touch->getPreviousLocationInView());
    followStep(before, touchLocation(touch) - before);
}

// Moves the content by a drag step given in world coordinates and returns, also in world
// coordinates, the part it did not take, for the views around this one.
Vec2 ScrollView::followStep(const Vec2& from, const Vec2& step)
{
    RetainScope keep(this);
    // Both ends of the step are converted and subtracted, so the view's own position cancels out
    // while its scale and rotation still apply.
    const Vec2 start = convertToNodeSpace(from);
    const Vec2 d = convertToNodeSpace(from + step) - start;
    const Vec2 before = m_innerContainer->getPosition();
    // Set even when the content cannot move, since it says that the view was given the drag;
    // m_movedByDrag tells whether anything shifted.
    m_followedDrag = true;
    switch (m_direction) {
    case Direction::VERTICAL: scrollChildren(0, d.y); break;
    case Direction::HORIZONTAL: scrollChildren(d.x, 0); break;
    case Direction::BOTH: scrollChildren(d.x, d.y); break;
    case Direction::NONE: break;
    }
    // Measured from the position rather than taken from the step, because a limit may have cut it.
    // In a vertical view a step of (5, 30) that moves the content by 20 leaves (5, 10).
    const Vec2 moved = m_innerContainer->getPosition() - before;
    if (!moved.isZero())
        m_movedByDrag = true;
    // What the content took, to rounding, is no rest for the views this one is in.
    Vec2 rest = d - moved;
    if (std::fabs(rest.x) < kRestEpsilon)
        rest.x = 0;
    if (std::fabs(rest.y) < kRestEpsilon)
        rest.y = 0;
    return rest.isZero() ? Vec2::ZERO : convertToWorldSpace(start + rest) - convertToWorldSpace(start);
}

void ScrollView::handleReleaseLogic(Touch* /*touch*/)
{
    // The press time is cleared afterwards, as the throw's speed is divided by it.
    endRecordSlidAction();
    m_slidTime = 0;
    m_bePressed = false;
}

void ScrollView::endRecordSlidAction()
{
    // A drag the view did not follow (a child kept it) throws nothing: the distance from
    // touch-down to release is then the child's, not the content's.
    if (checkNeedBounce() || !m_inertiaScrollEnabled || m_slidTime <= kInertiaMinSlideTime || !m_followedDrag)
        return;
    // What the view was offered of the drag: the whole of it, or what views inside left over.
    const Vec2 began = convertToNodeSpace(fingerBegan());
    const Vec2 end = convertToNodeSpace(fingerBegan() + fingerOffered());
    float distance = 0;
    Vec2 direction;
    switch (m_direction) {
    case Direction::VERTICAL:
        // On a one-axis view only that axis counts, so a slanted drag throws no faster than its
        // share along it.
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
    // 60 units in 0.3 seconds give 200 units a second; 120 units in 0.1 would give 1200 and are
    // held to 1000.
    const double speed = std::min(std::fabs(static_cast<double>(distance)) / m_slidTime, kInertiaMaxSpeed);
    // The throw loses 1000 units a second each second: at 200 it lasts 0.2 seconds and covers 20
    // units, and at the cap it lasts one second and covers 500. With no scroll direction the speed
    // is zero and the first update ends it.
    startAutoScrollChildrenWithOriginalSpeed(direction, static_cast<float>(speed), true, -1000);
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    const bool taken = Layout::onTouchBegan(touch, event);
    // Checked after Layout has handled the touch. The press starts only when the touch hit and the
    // finger is accepted, with null in place of a child because the view itself was touched.
    if (m_hitted && beginFinger(touch, nullptr))
        handlePressLogic(touch);
    return taken;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    // A finger taken over from a child bypasses Layout's touch handling; the view follows it and
    // passes it up to the views around it. The retain matters because handlers run between those
    // two steps.
    if (followsAdopted(touch)) {
        RetainScope keep(this);
        followFinger(touch, true);
        passAdoptedUp(TouchEventType::MOVED, touch);
        return;
    }
    Layout::onTouchMoved(touch, event);
    // A child that passed the finger up and still holds it passes up what the view is to follow.
    followFinger(touch, !heldByChild());
    // A drag that moved the content is no tap of the view: its release is no click.
    if (m_movedByDrag)
        setHighlighted(false);
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    if (followsAdopted(touch)) {
        RetainScope keep(this);
        liftFinger(touch);
        passAdoptedUp(TouchEventType::ENDED, touch);
        return;
    }
    // The highlight has to go before Layout handles the end of the touch. The second test keeps
    // another finger's release from being affected by this drag.
    if (m_movedByDrag && followsFinger(touch))
        setHighlighted(false);
    Layout::onTouchEnded(touch, event);
    // Comes after Layout's handling, since lifting forgets the finger and may start a bounce or a
    // throw.
    liftFinger(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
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

void ScrollView::liftFinger(Touch* touch)
{
    RetainScope keep(this);
    // Touches that are not the followed finger's are ignored, so their release does not end the
    // drag.
    if (fingerLifts(touch)) {
        handleReleaseLogic(touch);
        dropFinger();
    }
}

// Receives the touches that began on a child, so that content can be dragged from its rows as well
// as from empty space.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // A row's touch reaches the view through it: the row is kept alive, the view is not.
    RetainScope keep(this);
    if (event == TouchEventType::BEGAN)
        followHitCamera(sender);
    const Vec2 location = touchLocation(touch);
    switch (event) {
    case TouchEventType::BEGAN:
        if (beginFinger(touch, sender)) {
            m_touchBeganPosition = location;
            handlePressLogic(touch);
        }
        break;
    case TouchEventType::MOVED: {
        m_touchMovePosition = location;
        // Within the offset the gesture still belongs to the child and may become a click. Beyond
        // it the child loses its highlight and the view begins to follow. A distance equal to the
        // offset is not yet past it.
        const bool past = sender->getTouchBeganPosition().distance(location) > m_childFocusCancelOffset;
        if (past)
            sender->setHighlighted(false);
        followFinger(touch, past);
        break;
    }
    case TouchEventType::ENDED:
    // A cancelled touch is lifted like an ended one, so content left past an edge still bounces
    // back and a drag can still throw.
    case TouchEventType::CANCELED:
        m_touchEndPosition = location;
        liftFinger(touch);
        break;
    }
    // On to the views this one is in: the finger is theirs too, for what this one cannot take.
    Layout::interceptTouchEvent(event, sender, touch);
}

// ---- cloning ----

Widget* ScrollView::createCloneInstance() { return ScrollView::create(); }

void ScrollView::copyClonedWidgetChildren(Widget* model) { Layout::copyClonedWidgetChildren(model); }

void ScrollView::copySpecialProperties(Widget* model)
{
    auto* view = dynamic_cast<ScrollView*>(model);
    // A model of another type is ignored completely, without copying even Layout's properties.
    if (view == nullptr)
        return;
    Layout::copySpecialProperties(model);
    // Sizing the container can raise scroll events. The callbacks are copied last, so the model's
    // handlers are not called for the clone while it is being set up.
    setInnerContainerSize(view->getInnerContainerSize());
    setDirection(view->m_direction);
    m_bounceEnabled = view->m_bounceEnabled;
    m_inertiaScrollEnabled = view->m_inertiaScrollEnabled;
    m_eventCallback = view->m_eventCallback;
    m_mcsEventCallback = view->m_mcsEventCallback;
}

} // namespace mica::ui
