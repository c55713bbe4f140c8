/*
 * Gives UI widgets their shared behaviour: a touch is hit-tested through the cameras, turned into
 * a highlight, offered to the parent widgets and reported to the callbacks. Size and position are
 * kept both as absolute values and as fractions of the parent, and a size change runs down the
 * tree as the widget children measure themselves again. Renderer measuring may be owed for a
 * while, so the code that depends on a size settles it first with `syncRendererSize`. One focused
 * widget and one keyboard controller are shared by all widgets through static pointers, which the
 * destructor clears when they name the widget going away.
 */
#include "widgets/Widget.h"

#include <algorithm>
#include <new>

#include "core/event/EventDispatcher.h"
#include "core/event/EventFocus.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "scene/TouchCameras.h"
#include "widgets/Layout.h"
#include "widgets/RetainScope.h"

namespace mica::ui {

// Not retained: the destructor sets it back to null when the widget it names goes.
Widget* Widget::s_focusedWidget = nullptr;
// Owned here: made by `enableDpadNavigation(true)`, deleted by `enableDpadNavigation(false)` or
// along with the focused widget.
Widget::FocusNavigationController* Widget::s_focusNavigationController = nullptr;

namespace {

// Works axis by axis, giving 0 where the whole has no extent instead of dividing by it: (50, 20)
// in 200 x 0 gives (0.25, 0).
Vec2 fractionOf(const Vec2& value, const Size& whole)
{
    return Vec2(whole.width > 0 ? value.x / whole.width : 0.0f, whole.height > 0 ? value.y / whole.height : 0.0f);
}

} // namespace

Widget::Widget() = default;

Widget::~Widget()
{
    // The listener's handlers hold a bare `this`, so it has to leave the dispatcher before the
    // widget is gone; the release pairs with the retain in `setTouchEnabled`.
    if (m_touchListener != nullptr) {
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener->release();
        m_touchListener = nullptr;
    }
    // Losing the focused widget also ends D-pad navigation: the controller is deleted, and
    // `enableDpadNavigation(true)` has to be called again to get a new one.
    if (s_focusedWidget == this) {
        delete s_focusNavigationController;
        s_focusNavigationController = nullptr;
        s_focusedWidget = nullptr;
    }
    // The controller may have moved on to a widget that never took the flag.
    if (s_focusNavigationController != nullptr && s_focusNavigationController->getFirstFocusedWidget() == this)
        s_focusNavigationController->setFirstFocusedWidget(nullptr);
}

// The widget comes back autoreleased, so a caller that keeps it must retain it or add it to a
// parent. Null means that allocation or `init` failed.
Widget* Widget::create()
{
    auto* widget = new (std::nothrow) Widget();
    if (widget != nullptr && widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool Widget::init()
{
    if (!ProtectedNode::init())
        return false;
    // The renderers come before the calls below: `setBright` runs a press-state hook, and
    // `ignoreContentAdaptWithSize` may ask for the renderer's size.
    initRenderer();
    setBright(true);
    // This default is what moves the focus flag during `dispatchFocusEvent`. A callback put in its
    // place has to call `setFocused` itself if the flag is still to move.
    focusChangeCallback = [this](Widget* lost, Widget* got) { onFocusChange(lost, got); };
    nextFocusCallback = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

void Widget::onEnter()
{
    // A percent set while the widget was not running was only stored; here it becomes a real size
    // and place against the current parent.
    updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    unscheduleUpdate();
    ProtectedNode::onExit();
    // Only a widget with a listener can have carried a finger to the views it is in.
    if (m_touchListener != nullptr)
        letGoOfTouches();
}

// Climbs the plain node chain to the root and tells each `Layout` on it, not just the nearest,
// since `interceptTouchEvent` may have carried the finger through several nested views.
void Widget::letGoOfTouches()
{
    for (Node* up = getParent(); up != nullptr; up = up->getParent()) {
        if (auto* view = dynamic_cast<Layout*>(up))
            view->childLetGo(this);
    }
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible())
        return;
    // The owed measure is settled before the renderers are adapted, so that they fit the size
    // drawn in this frame. A hidden widget returns above and goes on owing its measure.
    syncRendererSize();
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

void Widget::applyRendererSize()
{
    // Cleared first: measuring reads the size again.
    m_rendererSizeDirty = false;
    fitContentToRenderer();
}

// Looks at direct children only: a widget sitting below a plain node is not found.
bool Widget::hasWidgetChild() const
{
    for (const Node* child : getChildren()) {
        if (dynamic_cast<const Widget*>(child) != nullptr)
            return true;
    }
    return false;
}

// ---- press states ----

void Widget::setBright(bool bright)
{
    m_bright = bright;
    if (m_bright) {
        // `setBrightStyle` does nothing when the style is unchanged, and going dull leaves the old
        // style recorded. Clearing it first makes the normal look be applied again after the
        // disabled one.
        m_brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (m_brightStyle == style)
        return;
    m_brightStyle = style;
    switch (m_brightStyle) {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    case BrightStyle::NONE:
        break;
    }
}

void Widget::setHighlighted(bool highlight)
{
    if (highlight == m_highlight)
        return;
    // The flag is recorded even for a dull widget, which keeps its disabled look, because
    // `onTouchEnded` decides by this flag between a release and a cancel.
    m_highlight = highlight;
    if (m_bright)
        setBrightStyle(m_highlight ? BrightStyle::HIGHLIGHT : BrightStyle::NORMAL);
    else
        onPressStateChangedToDisabled();
}

// ---- touch ----

void Widget::setTouchEnabled(bool enabled)
{
    // Without this return a second enable would replace the listener without removing or releasing
    // the first one.
    if (enabled == m_touchEnabled)
        return;
    m_touchEnabled = enabled;
    if (m_touchEnabled) {
        m_touchListener = EventListenerTouchOneByOne::create();
        // The widget's own hold on the listener, needed also when there is no dispatcher to
        // register it with. It is given up in the branch below or in the destructor.
        m_touchListener->retain();
        m_touchListener->setSwallowTouches(true);
        // A listener of the widget's events may remove it, its last owner, mid-touch: the widget
        // lives until its handler returns.
        m_touchListener->onTouchBegan = [this](Touch* t, Event* e) {
            RetainScope keep(this);
            return onTouchBegan(t, e);
        };
        m_touchListener->onTouchMoved = [this](Touch* t, Event* e) {
            RetainScope keep(this);
            onTouchMoved(t, e);
        };
        m_touchListener->onTouchEnded = [this](Touch* t, Event* e) {
            RetainScope keep(this);
            onTouchEnded(t, e);
        };
        m_touchListener->onTouchCancelled = [this](Touch* t, Event* e) {
            RetainScope keep(this);
            onTouchCancelled(t, e);
        };
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->addEventListenerWithSceneGraphPriority(m_touchListener, this);
    } else {
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener->release();
        m_touchListener = nullptr;
        // With its listener gone the widget can no longer pass on the end of a finger that is
        // still down, so the views above are told to drop it now.
        letGoOfTouches();
    }
}

// The setting lives in the listener alone: it has no effect while touch is disabled, and enabling
// touch again starts from swallowing.
void Widget::setSwallowTouches(bool swallow)
{
    if (m_touchListener != nullptr)
        m_touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const
{
    return m_touchListener != nullptr && m_touchListener->isSwallowTouches();
}

// The point is in world space. It is brought into the widget's own space, so that rotation and
// scale are accounted for and the test is a plain rectangle from (0, 0) to the content size.
bool Widget::hitTest(const Vec2& pt)
{
    const Vec2 nsp = convertToNodeSpace(pt);
    const Size& size = getContentSize();
    return Rect(0, 0, size.width, size.height).containsPoint(nsp);
}

// Finds the nearest clipping layout container above `from`. The climb goes by direct widget
// parents, so a plain node in between ends it.
Widget* Widget::clippingParentOf(Widget* from)
{
    for (Widget* parent = from->getWidgetParent(); parent != nullptr; parent = parent->getWidgetParent()) {
        if (parent->isLayoutContainer() && parent->isClippingContainer())
            return parent;
    }
    return nullptr;
}

// The point has to lie inside each clipping container up the chain, as nested clips cut one
// another; with no such container the answer is true.
bool Widget::isClippingParentContainsPoint(const Vec2& pt)
{
    for (Widget* clipping = clippingParentOf(this); clipping != nullptr; clipping = clippingParentOf(clipping)) {
        if (!clipping->hitTest(pt))
            return false;
    }
    return true;
}

// Tells whether a touch in view coordinates lands on the widget and on the visible part of its
// clips. `location` is written on a miss too, while the return value alone tells a hit. Both out
// pointers may be null.
bool Widget::hitTestAtViewPoint(const Vec2& viewPoint, Vec2* location, Camera** camera)
{
    const Camera* through = nullptr;
    Vec2 at;
    // A miss reads the touch as `locationFor` does; with one camera that shows the widget that
    // is the point already tested, so only several cameras walk them again.
    int shown = 0;
    const bool hit = touch_cameras::hitThroughCameras(
        this, viewPoint,
        [&](const Camera* candidate, const Vec2& point) {
            // Only the first point is remembered for a miss. When no camera or more than one was
            // tried, `shown` is not 1 and `locationFor` works the point out instead.
            if (++shown == 1)
                at = point;
            if (!hitTest(point))
                return false;
            // A clip is tested as the same camera shows it, on its own plane.
            for (Widget* clipping = clippingParentOf(this); clipping != nullptr;
                 clipping = clippingParentOf(clipping)) {
                // Without a candidate camera the same point serves for the clip; with one, it is
                // worked out anew, because a clip on another plane meets the same view point
                // elsewhere.
                Vec2 onClip = point;
                if (candidate != nullptr &&
                    !touch_cameras::locationThrough(candidate, viewPoint, clipping, &onClip))
                    return false;
                if (!clipping->hitTest(onClip))
                    return false;
            }
            at = point;
            return true;
        },
        &through);
    if (!hit && shown != 1)
        at = touch_cameras::locationFor(this, viewPoint);
    if (location != nullptr)
        *location = at;
    if (camera != nullptr)
        *camera = const_cast<Camera*>(through);
    return hit;
}

Vec2 Widget::touchLocation(const Touch* touch) const { return touchLocation(touch->getLocationInView()); }

Vec2 Widget::touchLocation(const Vec2& viewPoint) const
{
    // Reads the touch through the camera it was hit with, so that a drag seen by several cameras
    // does not jump from one camera's coordinates to another's.
    return touch_cameras::locationFollowing(m_hitCamera.get(), viewPoint, this);
}

// For a widget that handles a touch begun on another one: it had no hit of its own, so it takes
// the sender's camera, and `touchLocation` then reads the finger as the sender does.
void Widget::followHitCamera(const Widget* sender)
{
    if (sender == nullptr || sender == this)
        return;
    m_hitCamera.reset(sender->m_hitCamera.get());
}

// The return value decides whether the widget claims the touch; the later handlers count on the
// camera and the highlight set here. A disabled or hidden ancestor blocks the hit before any
// geometry is tested.
bool Widget::onTouchBegan(Touch* touch, Event* /*event*/)
{
    m_hitted = false;
    bool canHit = isVisible() && isEnabled();
    // `getAncensterWidget` climbs past plain nodes, so a disabled widget blocks the touch even
    // when it is not the direct parent.
    for (Widget* w = getAncensterWidget(this); canHit && w != nullptr; w = getAncensterWidget(w))
        canHit = w->isEnabled();
    // Visibility is checked on all ancestors, widgets or not, since a hidden plain node hides what
    // is below it as well.
    for (Node* n = getParent(); canHit && n != nullptr; n = n->getParent())
        canHit = n->isVisible();
    if (canHit) {
        Camera* camera = nullptr;
        m_hitted = hitTestAtViewPoint(touch->getLocationInView(), &m_touchBeganPosition, &camera);
        if (m_hitted)
            m_hitCamera.reset(camera);
    }
    if (!m_hitted)
        return false;
    // The order is highlight, then parents, then the widget's own callback, so a callback already
    // finds the pressed state and the parents informed.
    setHighlighted(true);
    if (m_propagateTouchEvents) {
        if (Widget* parent = getWidgetParent())
            parent->interceptTouchEvent(TouchEventType::BEGAN, this, touch);
    }
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event* /*event*/)
{
    m_touchMovePosition = touchLocation(touch);
    // Sliding off the widget drops the highlight and sliding back restores it, so where the finger
    // last was decides whether lifting it counts as a click.
    setHighlighted(hitTest(m_touchMovePosition));
    if (m_propagateTouchEvents) {
        if (Widget* parent = getWidgetParent())
            parent->interceptTouchEvent(TouchEventType::MOVED, this, touch);
    }
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event* /*event*/)
{
    m_touchEndPosition = touchLocation(touch);
    if (m_propagateTouchEvents) {
        if (Widget* parent = getWidgetParent())
            parent->interceptTouchEvent(TouchEventType::ENDED, this, touch);
    }
    // Read only after the parents have heard of the end: a parent that clears the highlight while
    // intercepting, as for a drag, turns the click into a cancel. It is copied because the next
    // line clears the flag.
    const bool highlighted = m_highlight;
    setHighlighted(false);
    if (highlighted)
        releaseUpEvent();
    else
        cancelUpEvent();
}

void Widget::onTouchCancelled(Touch* /*touch*/, Event* /*event*/)
{
    setHighlighted(false);
    cancelUpEvent();
}

// True only while the touch can still reach this widget: a listener that is unregistered, paused
// or disabled counts as holding nothing, whatever its claimed list says.
bool Widget::holdsTouch(const Touch* touch) const
{
    if (m_touchListener == nullptr || !m_touchListener->isRegistered() || m_touchListener->isPaused()
        || !m_touchListener->isEnabled())
        return false;
    const std::vector<Touch*>& claimed = m_touchListener->getClaimedTouches();
    return std::find(claimed.begin(), claimed.end(), touch) != claimed.end();
}

// The base only hands the event on up, with `sender` still the widget that was touched. The chain
// stops at the first parent that is not a widget.
void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(event, sender, touch);
}

void Widget::pushDownEvent()
{
    RetainScope keep(this);
    if (m_touchEventCallback)
        m_touchEventCallback(this, TouchEventType::BEGAN);
}

void Widget::moveEvent()
{
    RetainScope keep(this);
    if (m_touchEventCallback)
        m_touchEventCallback(this, TouchEventType::MOVED);
}

void Widget::releaseUpEvent()
{
    // Two callbacks run one after the other, and the first may remove the widget from its last
    // owner; the scope keeps the members readable for the second. ENDED is reported before the
    // click.
    RetainScope keep(this);
    if (m_touchEventCallback)
        m_touchEventCallback(this, TouchEventType::ENDED);
    if (m_clickEventCallback)
        m_clickEventCallback(this);
}

void Widget::cancelUpEvent()
{
    RetainScope keep(this);
    if (m_touchEventCallback)
        m_touchEventCallback(this, TouchEventType::CANCELED);
}

// ---- flipping ----

void Widget::setFlippedX(bool flippedX)
{
    // The scale is read under the old flag and written under the new one, so that only the node's
    // sign changes. With scale 2, flipping gives the node -2 while `getScaleX` still answers 2.
    const float scale = getScaleX();
    m_flippedX = flippedX;
    setScaleX(scale);
}

void Widget::setFlippedY(bool flippedY)
{
    const float scale = getScaleY();
    m_flippedY = flippedY;
    setScaleY(scale);
}

void Widget::setScaleX(float scaleX)
{
    ProtectedNode::setScaleX(m_flippedX ? -scaleX : scaleX);
}

float Widget::getScaleX() const
{
    // Takes the flip's sign out again, so callers see the scale they set and not the mirrored one
    // the node holds.
    const float scale = ProtectedNode::getScaleX();
    return m_flippedX ? -scale : scale;
}

void Widget::setScaleY(float scaleY)
{
    ProtectedNode::setScaleY(m_flippedY ? -scaleY : scaleY);
}

float Widget::getScaleY() const
{
    const float scale = ProtectedNode::getScaleY();
    return m_flippedY ? -scale : scale;
}

void Widget::setScale(float scale)
{
    setScaleX(scale);
    setScaleY(scale);
    setScaleZ(scale);
}

float Widget::getScale() const
{
    // Speaks for the x axis alone; after `setScale(x, y)` with different values the y scale has to
    // be asked for separately.
    return getScaleX();
}

void Widget::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

// ---- size and position ----

Size Widget::parentContentSize() const
{
    const Node* parent = getParent();
    return parent != nullptr ? parent->getContentSize() : Size::ZERO;
}

// The one place where a size takes effect: it stores the size asked for, lets the renderer's size
// win when sizes are ignored, refreshes the fraction of the parent while running, and then has the
// children measure again.
void Widget::setContentSize(const Size& contentSize)
{
    // A size given now is what a measure still owed would have been followed by.
    m_rendererSizeDirty = false;
    ProtectedNode::setContentSize(contentSize);
    m_customSize = contentSize;
    // The node takes the renderer's size here, while `m_customSize` still holds the size that was
    // passed in.
    if (!m_unifySize && m_ignoreSize)
        ProtectedNode::setContentSize(getVirtualRendererSize());
    if (m_running) {
        const Size parentSize = parentContentSize();
        // Taken from the size asked for, not from the one the node ended up with: 100 x 50 in a
        // parent of 400 x 200 gives (0.25, 0.25).
        const Vec2 fraction = fractionOf(Vec2(m_customSize.width, m_customSize.height), parentSize);
        if (m_sizeType == SizeType::PERCENT) {
            // A parent with no extent on an axis (collapsed, or not sized yet) tells nothing about
            // the fraction asked for: the widget keeps it, to follow the parent once it has a size.
            if (parentSize.width > 0)
                m_sizePercent.x = fraction.x;
            if (parentSize.height > 0)
                m_sizePercent.y = fraction.y;
        } else {
            m_sizePercent = fraction;
        }
    }
    onSizeChanged();
}

void Widget::setSizePercent(const Vec2& percent)
{
    syncRendererSize();
    m_sizePercent = percent;
    // Outside a running scene the parent's size is not used: the custom size stays as it is, and
    // `onEnter` turns the stored percent into a size.
    Size cSize = m_customSize;
    if (m_running) {
        const Size parentSize = parentContentSize();
        cSize = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    if (m_ignoreSize)
        setContentSize(getVirtualRendererSize());
    else
        setContentSize(cSize);
    // When sizes are ignored, `setContentSize` has just stored the renderer's size as the custom
    // one; this puts back the size the percent stands for.
    m_customSize = cSize;
}

void Widget::setPosition(const Vec2& pos)
{
    if (m_running) {
        // The fraction follows only a direct widget parent; under a plain node, or before
        // entering, the position is set and the stored fraction stays.
        if (Widget* parent = getWidgetParent()) {
            updatePositionPercent(pos, parent->getContentSize());
        }
    }
    ProtectedNode::setPosition(pos);
}

void Widget::updatePositionPercent(const Vec2& pos, const Size& parentSize)
{
    // At (50, 30) in a parent of 200 x 0, a percent-placed widget gets x = 0.25 and keeps its old
    // y fraction, while an absolute one gets (0, 0), as its fraction is only derived from its
    // position.
    if (m_positionType == PositionType::PERCENT) {
        // As with a size percent: a parent with no extent on an axis tells nothing about the
        // fraction asked for there, which is kept to place the widget once the parent has a size.
        if (parentSize.width > 0)
            m_positionPercent.x = pos.x / parentSize.width;
        if (parentSize.height > 0)
            m_positionPercent.y = pos.y / parentSize.height;
    } else if (parentSize.width <= 0 || parentSize.height <= 0) {
        m_positionPercent = Vec2::ZERO;
    } else {
        m_positionPercent = Vec2(pos.x / parentSize.width, pos.y / parentSize.height);
    }
}

void Widget::setPositionPercent(const Vec2& percent)
{
    m_positionPercent = percent;
    if (m_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& parentSize = parent->getContentSize();
            // `setPosition` works the fraction out again from this point and comes back to the
            // same value: 0.25 of a width of 200 is 50, and 50 / 200 is 0.25.
            setPosition(Vec2(parentSize.width * percent.x, parentSize.height * percent.y));
        }
    }
}

void Widget::updateSizeAndPosition()
{
    // A widget without a parent measures against nothing rather than a missing parent.
    updateSizeAndPosition(parentContentSize());
}

// Brings size and position in line with `parentSize`. For an absolute type the value is kept and
// the fraction derived from it; for a percent type the fraction is kept and the value derived.
void Widget::updateSizeAndPosition(const Size& parentSize)
{
    syncRendererSize();
    switch (m_sizeType) {
    case SizeType::ABSOLUTE:
        if (m_ignoreSize)
            setContentSize(getVirtualRendererSize());
        else
            setContentSize(m_customSize);
        // Set here as well because `setContentSize` refreshes the fraction only while running, and
        // against the parent's own content size, not the size passed in.
        m_sizePercent = fractionOf(Vec2(m_customSize.width, m_customSize.height), parentSize);
        break;
    case SizeType::PERCENT: {
        // Fractions (0.5, 0.25) of a parent of 400 x 200 give 200 x 50.
        const Size cSize(parentSize.width * m_sizePercent.x, parentSize.height * m_sizePercent.y);
        if (m_ignoreSize)
            setContentSize(getVirtualRendererSize());
        else
            setContentSize(cSize);
        // Keeps the percent's size as the custom one even when the renderer's size was used for
        // the node.
        m_customSize = cSize;
        break;
    }
    }

    Vec2 absPos = getPosition();
    switch (m_positionType) {
    case PositionType::ABSOLUTE:
        updatePositionPercent(absPos, parentSize);
        break;
    case PositionType::PERCENT:
        absPos = Vec2(parentSize.width * m_positionPercent.x, parentSize.height * m_positionPercent.y);
        break;
    }
    setPosition(absPos);
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    syncRendererSize();
    // A unified widget only has its custom size applied again; `m_ignoreSize` is left as it was.
    if (m_unifySize) {
        setContentSize(m_customSize);
        return;
    }
    if (m_ignoreSize == ignore)
        return;
    // The flag has to change before the calls below, since `setContentSize` reads it. Turning it
    // on passes the renderer's size through there, which replaces the custom size stored earlier.
    m_ignoreSize = ignore;
    if (m_ignoreSize)
        setContentSize(getVirtualRendererSize());
    else
        setContentSize(m_customSize);
}

// For a widget whose renderer has a new size. When the content does not follow the renderer, the
// custom size is set again, which still reaches `onSizeChanged`.
void Widget::updateContentSizeWithTextureSize(const Size& size)
{
    if (m_unifySize || m_ignoreSize)
        setContentSize(size);
    else
        setContentSize(m_customSize);
}

// This carries a resize down the tree: a child's `updateSizeAndPosition` calls `setContentSize`,
// which comes back here for the child's own children. A child that is not a widget is passed over,
// along with what is below it.
void Widget::onSizeChanged()
{
    // A view may list the children of a node inside it (a scroll view's inner container): each
    // child measures against the node it sits in, not against this widget.
    for (Node* child : getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child))
            widget->updateSizeAndPosition();
    }
}

// The world place of the anchor point, not of the lower left corner: with anchor (0.5, 0.5) it is
// the widget's centre.
Vec2 Widget::getWorldPosition() const
{
    const Size& size = getContentSize();
    const Vec2& anchor = getAnchorPoint();
    return convertToWorldSpace(Vec2(anchor.x * size.width, anchor.y * size.height));
}

// The four boundaries are in the parent's space and take no account of scale or rotation. At x =
// 100 with anchor 0.5 and width 40, left is 80 and right is 120.
float Widget::getLeftBoundary() const
{
    return getPosition().x - getAnchorPoint().x * getContentSize().width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * getContentSize().height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + getContentSize().width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + getContentSize().height;
}

// ---- tree ----

namespace {

// Every widget is a protected node: a plain parent (a layer, the scene) is passed without a cast,
// which every button a touch is offered to would pay.
Widget* asWidget(Node* node)
{
    ProtectedNode* guarded = node != nullptr ? node->asProtectedNode() : nullptr;
    return guarded != nullptr ? dynamic_cast<Widget*>(guarded) : nullptr;
}

} // namespace

Widget* Widget::getWidgetParent()
{
    // Looks at the direct parent only and gives null for a plain node, unlike
    // `getAncensterWidget`, which climbs on until it meets a widget.
    return asWidget(getParent());
}

Widget* Widget::getAncensterWidget(Node* node)
{
    if (node == nullptr)
        return nullptr;
    for (Node* parent = node->getParent(); parent != nullptr; parent = parent->getParent()) {
        if (auto* widget = asWidget(parent))
            return widget;
    }
    return nullptr;
}

void Widget::updateChildrenDisplayedRGBA()
{
    // Both values are set to what they already are, for the effect of the setters alone.
    setColor(getColor());
    setOpacity(getOpacity());
}

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (parameter == nullptr)
        return;
    // Parameters are filed by layout type, and the one set last also decides which type
    // `getLayoutParameter` looks up.
    m_layoutParameterDictionary.insert(static_cast<int>(parameter->getLayoutType()), parameter);
    m_layoutParameterType = parameter->getLayoutType();
}

LayoutParameter* Widget::getLayoutParameter() const
{
    return m_layoutParameterDictionary.at(static_cast<int>(m_layoutParameterType));
}

// ---- cloning ----

Widget* Widget::clone()
{
    // `createCloneInstance` picks the kind of widget to make. Properties go over before the
    // children, so the children are added to a parent that already has its size.
    Widget* cloned = createCloneInstance();
    if (cloned == nullptr)
        return nullptr;
    cloned->copyProperties(this);
    cloned->copyClonedWidgetChildren(this);
    return cloned;
}

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

// Copies widget children only, each with its own subtree through `clone`; plain nodes among the
// children are left out.
void Widget::copyClonedWidgetChildren(Widget* model)
{
    for (Node* child : model->getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            if (Widget* cloned = widget->clone())
                addChild(cloned);
        }
    }
}

void Widget::copyProperties(Widget* widget)
{
    // Both sides settle their owed measure first, so that the source's sizes are current and no
    // late measure of this widget replaces the copied ones.
    widget->syncRendererSize();
    syncRendererSize();
    setEnabled(widget->isEnabled());
    setVisible(widget->isVisible());
    setBright(widget->isBright());
    setTouchEnabled(widget->isTouchEnabled());
    setLocalZOrder(widget->getLocalZOrder());
    setTag(widget->getTag());
    setName(widget->getName());
    setActionTag(widget->getActionTag());
    // Assigned directly, because `ignoreContentAdaptWithSize` would resize the widget;
    // `setContentSize` below needs the flag to be in place.
    m_ignoreSize = widget->m_ignoreSize;
    setContentSize(widget->getContentSize());
    // `setContentSize` has just stored the source's actual size as the custom one, and the two
    // differ when the renderer's size is in use.
    m_customSize = widget->m_customSize;
    m_sizeType = widget->m_sizeType;
    m_sizePercent = widget->m_sizePercent;
    m_positionType = widget->m_positionType;
    m_positionPercent = widget->m_positionPercent;
    setPosition(widget->getPosition());
    setAnchorPoint(widget->getAnchorPoint());
    // `getScaleX` leaves out the flip, and `setFlippedX` further down keeps the scale while
    // changing the sign, so the copy ends with the same mirrored scale.
    setScaleX(widget->getScaleX());
    setScaleY(widget->getScaleY());
    setRotation(widget->getRotation());
    setRotationSkewX(widget->getRotationSkewX());
    setRotationSkewY(widget->getRotationSkewY());
    setFlippedX(widget->isFlippedX());
    setFlippedY(widget->isFlippedY());
    setColor(widget->getColor());
    setOpacity(widget->getOpacity());
    m_touchEventCallback = widget->m_touchEventCallback;
    m_clickEventCallback = widget->m_clickEventCallback;
    // Copied without `setFocused`, so that cloning does not move the shared focus pointer.
    m_focused = widget->m_focused;
    m_focusEnabled = widget->m_focusEnabled;
    m_propagateTouchEvents = widget->m_propagateTouchEvents;

    copySpecialProperties(widget);

    // The source's current type goes last, so that it is the clone's current type too.
    const LayoutParameter::Type types[] = {LayoutParameter::Type::NONE, LayoutParameter::Type::LINEAR,
                                           LayoutParameter::Type::RELATIVE};
    for (LayoutParameter::Type type : types) {
        if (type == widget->m_layoutParameterType)
            continue;
        // Each parameter is cloned, so that changing the copy's layout does not reach the source.
        if (LayoutParameter* parameter = widget->m_layoutParameterDictionary.at(static_cast<int>(type)))
            setLayoutParameter(parameter->clone());
    }
    if (LayoutParameter* current = widget->getLayoutParameter())
        setLayoutParameter(current->clone());
}

// ---- focus ----

void Widget::setFocused(bool focus)
{
    // Giving up focus clears only the widget's own flag: `s_focusedWidget` goes on naming the last
    // widget that took focus, until another takes it or that one is destroyed.
    m_focused = focus;
    if (focus) {
        s_focusedWidget = this;
        if (s_focusNavigationController != nullptr)
            s_focusNavigationController->setFirstFocusedWidget(this);
    }
}

Widget* Widget::getCurrentFocusedWidget() const
{
    return s_focusedWidget;
}

void Widget::requestFocus()
{
    if (this == s_focusedWidget)
        return;
    dispatchFocusEvent(s_focusedWidget, this);
}

// The loser is cleared before the getter is set. Running it twice for the same pair ends in the
// same state, which matters because `dispatchFocusEvent` calls the callbacks of both widgets.
void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus != nullptr)
        widgetLostFocus->setFocused(false);
    if (widgetGetFocus != nullptr)
        widgetGetFocus->setFocused(true);
}

void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    // A caller may name a loser that does not hold the focus; the shared pointer is used in its
    // place. If that turns out to be the getter, there is no change to report.
    if (widgetLoseFocus != nullptr && !widgetLoseFocus->isFocused())
        widgetLoseFocus = s_focusedWidget;
    if (widgetGetFocus == widgetLoseFocus)
        return;
    // A handler may let either widget go while the others still hear of the change.
    for (Widget* widget : {widgetGetFocus, widgetLoseFocus})
        if (widget != nullptr)
            widget->retain();
    // The getter's callback runs first, then the loser's, and last the event, whose listeners
    // therefore hear of the change after both widgets have handled it.
    if (widgetGetFocus != nullptr && widgetGetFocus->focusChangeCallback)
        widgetGetFocus->focusChangeCallback(widgetLoseFocus, widgetGetFocus);
    if (widgetLoseFocus != nullptr && widgetLoseFocus->focusChangeCallback)
        widgetLoseFocus->focusChangeCallback(widgetLoseFocus, widgetGetFocus);
    EventFocus event(widgetLoseFocus, widgetGetFocus);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    for (Widget* widget : {widgetGetFocus, widgetLoseFocus})
        if (widget != nullptr)
            widget->release();
}

// Answers where focus goes from `current`. `nextFocusCallback` has the first say; otherwise the
// question goes to a parent layout container, or to `current` when it is one itself. The base
// searches for no neighbour of its own.
Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (nextFocusCallback) {
        if (Widget* next = nextFocusCallback(direction)) {
            dispatchFocusEvent(this, next);
            return next;
        }
    }
    const bool currentIsLayout = current != nullptr && current->isLayoutContainer();
    if (isFocused() || currentIsLayout) {
        auto* parent = dynamic_cast<Widget*>(getParent());
        if (parent != nullptr && parent->isLayoutContainer())
            return parent->findNextFocusedWidget(direction, current);
        if (currentIsLayout)
            return current->findNextFocusedWidget(direction, current);
    }
    // Nobody could take the question over, so the focus stays where it is.
    return current;
}

void Widget::enableDpadNavigation(bool enable)
{
    if (enable) {
        if (s_focusNavigationController == nullptr) {
            s_focusNavigationController = new FocusNavigationController();
            // Without a focused widget the controller starts empty and ignores keys until
            // `setFocused(true)` gives it one.
            if (s_focusedWidget != nullptr)
                s_focusNavigationController->setFirstFocusedWidget(s_focusedWidget);
        }
        s_focusNavigationController->enableFocusNavigation(true);
    } else {
        delete s_focusNavigationController;
        s_focusNavigationController = nullptr;
    }
}

Widget::FocusNavigationController::~FocusNavigationController()
{
    // The key handler holds a bare pointer to the controller, so the listener must be gone before
    // the controller is.
    removeKeyboardEventListener();
}

void Widget::FocusNavigationController::enableFocusNavigation(bool flag)
{
    if (m_enableFocusNavigation == flag)
        return;
    m_enableFocusNavigation = flag;
    if (flag)
        addKeyboardEventListener();
    else
        removeKeyboardEventListener();
}

void Widget::FocusNavigationController::onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event* /*event*/)
{
    if (!m_enableFocusNavigation || m_firstFocusedWidget == nullptr)
        return;
    FocusDirection direction;
    switch (keyCode) {
    case EventKeyboard::KeyCode::KEY_DPAD_LEFT:
        direction = FocusDirection::LEFT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_RIGHT:
        direction = FocusDirection::RIGHT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_UP:
        direction = FocusDirection::UP;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_DOWN:
        direction = FocusDirection::DOWN;
        break;
    default:
        // Other keys leave here, so `direction` is set whenever the search below is reached.
        return;
    }
    // The answer becomes the starting point for the next key, so that presses walk on from widget
    // to widget.
    m_firstFocusedWidget = m_firstFocusedWidget->findNextFocusedWidget(direction, m_firstFocusedWidget);
}

void Widget::FocusNavigationController::addKeyboardEventListener()
{
    if (m_keyboardListener != nullptr)
        return;
    m_keyboardListener = EventListenerKeyboard::create();
    // Kept by the controller too: the Director's dispatcher may be replaced while navigation is on.
    m_keyboardListener->retain();
    m_keyboardListener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) {
        onKeypadKeyPressed(key, event);
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(m_keyboardListener,
                                                                                      m_keyboardEventPriority);
}

void Widget::FocusNavigationController::removeKeyboardEventListener()
{
    if (m_keyboardListener == nullptr)
        return;
    Director::getInstance()->getEventDispatcher()->removeEventListener(m_keyboardListener);
    // Gives up the controller's own hold from `addKeyboardEventListener`; clearing the pointer
    // lets a later enable make a new listener.
    m_keyboardListener->release();
    m_keyboardListener = nullptr;
}

// ---- lazily sized widgets ----

const Size& LazilySizedWidget::getContentSize() const
{
    // A change may leave the measure owed, and the first reader of the size pays for it, so that
    // several changes in a row can cost a single measure.
    syncRendererSize();
    return Widget::getContentSize();
}

const Vec2& LazilySizedWidget::getAnchorPointInPoints() const
{
    // The anchor in points is a fraction of the size, so it would be stale while a measure is
    // owed.
    syncRendererSize();
    return Widget::getAnchorPointInPoints();
}

const Mat4& LazilySizedWidget::getNodeToParentTransform() const
{
    // The transform is built around the anchor in points and so depends on the size as well; the
    // measure has to come before the base hands out its matrix.
    syncRendererSize();
    return Widget::getNodeToParentTransform();
}

Rect LazilySizedWidget::getBoundingBox() const
{
    syncRendererSize();
    return Widget::getBoundingBox();
}

} // namespace mica::ui
