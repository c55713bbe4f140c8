/*
 * Scrolls and zooms a container node behind a fixed view rectangle. Touches reach onTouchBegan,
 * which starts a drag with one finger or a pinch with two; onTouchMoved turns them into dragBy or
 * setZoomScale, and both move the container through setContentOffset, which tells the delegate.
 * Lifting the last finger of a moving drag starts deaccelerateScrolling, which ends by pulling the
 * container back into range. Nested views on one finger share a list of drags, where each leaves
 * the part of a step it did not use. Two render commands around the children set and undo the
 * scissor that clips them.
 */
#include "controls/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "actions/CallFunc.h"
#include "actions/MoveBy.h"
#include "actions/Sequence.h"
#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "platform/linux/Device.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/detail/CoveredPixels.h"
#include "scene/TouchCameras.h"

namespace mica::extension {

namespace {

/// A distance in points as inches on the screen.
float pointsToInches(float points)
{
    // Points times the mean of the two view scales gives pixels, and pixels over dots per inch
    // gives inches: 16 points at scale 2 on a 160 DPI screen are 0.2 inches. Without a view the
    // scale counts as 1.
    const GLView* view = Director::getInstance()->getOpenGLView();
    const float factor = view != nullptr ? (view->getScaleX() + view->getScaleY()) / 2 : 1.0f;
    return points * factor / static_cast<float>(Device::getDPI());
}

/// The views dragging a finger: one inside another on the same finger moves first, and the outer
/// one takes only what it left of each step. Only compared; a view takes its own entries away.
struct Drag {
    const Touch* touch;
    // innerRest walks up this view's parents, so an entry must not outlive its view; onExit and
    // the destructor remove them.
    const ScrollView* view;
    Vec2 rest; // world
};

std::vector<Drag>& drags()
{
    static std::vector<Drag> list;
    return list;
}

void forgetDrags(const ScrollView* view, const Touch* touch)
{
    auto& list = drags();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Drag& d) { return d.view == view && (touch == nullptr || d.touch == touch); }),
               list.end());
}

} // namespace

ScrollView* ScrollView::create(Size viewSize, Node* container)
{
    return autoreleaseIfInit(new (std::nothrow) ScrollView(),
                             [&](ScrollView* v) { return v->initWithViewSize(viewSize, container); });
}

ScrollView* ScrollView::create()
{
    return autoreleaseIfInit(new (std::nothrow) ScrollView(), [](ScrollView* v) { return v->init(); });
}

ScrollView::~ScrollView()
{
    forgetDrags(this, nullptr);
    // The listener's callbacks hold a bare pointer to this view, so it has to leave the dispatcher
    // before the view is gone; the release balances the retain in setTouchEnabled.
    if (m_touchListener != nullptr) {
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener->release();
        m_touchListener = nullptr;
    }
    if (m_container != nullptr)
        m_container->release();
}

bool ScrollView::init() { return initWithViewSize(Size(200, 200), nullptr); }

bool ScrollView::initWithViewSize(Size size, Node* container)
{
    if (!Layer::init())
        return false;
    Node* content = container;
    if (content == nullptr) {
        content = Layer::create();
        if (content == nullptr)
            return false;
    }
    content->ignoreAnchorPointForPosition(false);
    content->setAnchorPoint(Vec2::ZERO);
    content->retain();
    if (m_container != nullptr)
        m_container->release();
    m_container = content;

    setViewSize(size);
    setTouchEnabled(true);
    m_touches.reserve(15);
    m_delegate = nullptr;
    m_bounceable = true;
    m_clippingToBounds = true;
    m_direction = Direction::BOTH;
    m_container->setPosition(Vec2::ZERO);
    m_touchLength = 0;
    addChild(m_container);
    // Equal limits pin the scale at 1: setZoomScale clamps into them, so zooming has no effect
    // until they are changed.
    m_minScale = m_maxScale = 1.0f;
    return true;
}

void ScrollView::setViewSize(Size size)
{
    m_viewSize = size;
    // Goes to Node directly, because this class's own setContentSize resizes the container and not
    // the view.
    Node::setContentSize(size);
}

void ScrollView::setContainer(Node* container)
{
    if (container == nullptr)
        return;
    // Taken before the children are removed: when the node passed in is the current container, the
    // removal drops the parent's reference to it.
    container->retain();
    removeAllChildrenWithCleanup(true);
    if (m_container != nullptr)
        m_container->release();
    // Must be assigned before addChild, which sends a node other than m_container into
    // m_container; otherwise the new container would be sent to the old one.
    m_container = container;
    m_container->ignoreAnchorPointForPosition(false);
    m_container->setAnchorPoint(Vec2::ZERO);
    addChild(m_container);
    setViewSize(m_viewSize);
}

// ---- offsets and limits ----

Vec2 ScrollView::minContainerOffset()
{
    if (m_container == nullptr)
        return Vec2::ZERO;
    // The offset that brings the far edge of the scaled content to the far edge of the view. A
    // 500-wide container in a 200-wide view gives 200 - 500 = -300, and at scale 2 gives -800.
    // Content smaller than the view gives a positive value, above the maximum of 0.
    const Size& size = m_container->getContentSize();
    return Vec2(m_viewSize.width - size.width * m_container->getScaleX(),
                m_viewSize.height - size.height * m_container->getScaleY());
}

Vec2 ScrollView::maxContainerOffset() { return Vec2::ZERO; }

void ScrollView::updateInset()
{
    if (m_container == nullptr)
        return;
    const Vec2 margin(m_viewSize.width * kInsetRatio, m_viewSize.height * kInsetRatio);
    m_maxInset = maxContainerOffset() + margin;
    m_minInset = minContainerOffset() - margin;
}

void ScrollView::setContentSize(const Size& size)
{
    // Layer::init sizes the node before there is a container.
    if (m_container == nullptr) {
        Node::setContentSize(size);
        return;
    }
    m_container->setContentSize(size);
    updateInset();
}

const Size& ScrollView::getContentSize() const
{
    return m_container != nullptr ? m_container->getContentSize() : Node::getContentSize();
}

void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (animated) {
        setContentOffsetInDuration(offset, kAnimationDuration);
        return;
    }
    if (m_container == nullptr)
        return;
    if (!m_bounceable) {
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        // With limits of -300 and 0 an offset of 40 becomes 0 and one of -350 becomes -300. A
        // bouncing view skips this, so it can be dragged past its ends.
        offset.x = std::max(minOffset.x, std::min(maxOffset.x, offset.x));
        offset.y = std::max(minOffset.y, std::min(maxOffset.y, offset.y));
    }
    m_container->setPosition(offset);
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float dt)
{
    if (m_container == nullptr)
        return;
    // MoveTo moves the container without passing through setContentOffset, so
    // performedAnimatedScroll is scheduled beside it to keep the delegate informed, and the
    // callback at the end of the sequence stops that and reports the final position.
    m_container->runAction(Sequence::createWithTwoActions(
        MoveTo::create(dt, offset), CallFuncN::create([this](Node* node) { stoppedAnimatedScroll(node); })));
    schedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
}

void ScrollView::performedAnimatedScroll(float)
{
    if (m_dragging) {
        unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
        return;
    }
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidScroll(this);
}

void ScrollView::stoppedAnimatedScroll(Node*)
{
    unschedule(static_cast<SEL_SCHEDULE>(&ScrollView::performedAnimatedScroll));
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidScroll(this);
}

void ScrollView::relocateContainer(bool animated)
{
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    const Vec2 old = getContentOffset();
    float x = old.x;
    float y = old.y;
    if (m_direction == Direction::BOTH || m_direction == Direction::HORIZONTAL) {
        // The order of the clamps decides where content smaller than the view goes. For a 100 by
        // 100 container in a 200 by 200 view the minimum is 100 and the maximum 0: x ends with the
        // maximum and gets 0, the left edge; y ends with the minimum and gets 100, which lines up
        // the tops.
        x = std::max(x, minOffset.x);
        x = std::min(x, maxOffset.x);
    }
    if (m_direction == Direction::BOTH || m_direction == Direction::VERTICAL) {
        y = std::min(y, maxOffset.y);
        y = std::max(y, minOffset.y);
    }
    if (x != old.x || y != old.y)
        setContentOffset(Vec2(x, y), animated);
}

// One tick of the glide after a drag: moves by the last step, shrinks that step for the next tick,
// and stops when a finger drags again.
void ScrollView::deaccelerateScrolling(float)
{
    const auto self = static_cast<SEL_SCHEDULE>(&ScrollView::deaccelerateScrolling);
    if (m_dragging || m_container == nullptr) {
        unschedule(self);
        return;
    }
    m_container->setPosition(m_container->getPosition() + m_scrollDistance);
    const Vec2 upper = m_bounceable ? m_maxInset : maxContainerOffset();
    const Vec2 lower = m_bounceable ? m_minInset : minContainerOffset();
    const Vec2 position = m_container->getPosition();
    m_scrollDistance = m_scrollDistance * kDecelerationRate;
    // The delegate may let the view go while it hears of the scroll.
    retain();
    setContentOffset(position);
    // The glide ends once neither axis would move more than one point in the next tick, or as soon
    // as either axis reaches its limit; the relocation then animates a container that overshot
    // back into range.
    if ((std::fabs(m_scrollDistance.x) <= 1 && std::fabs(m_scrollDistance.y) <= 1) || position.y >= upper.y
        || position.y <= lower.y || position.x >= upper.x || position.x <= lower.x) {
        unschedule(self);
        relocateContainer(true);
    }
    release();
}

// ---- zoom ----

float ScrollView::getZoomScale() { return m_container != nullptr ? m_container->getScale() : 1.0f; }

void ScrollView::setZoomScale(float s)
{
    if (m_container == nullptr || m_container->getScale() == s)
        return;
    Vec2 centre;
    if (m_touchLength == 0.0f)
        centre = convertToWorldSpace(Vec2(m_viewSize.width * 0.5f, m_viewSize.height * 0.5f));
    else
        centre = m_touchPoint;
    // Remembers which content point lies under the centre, scales, then moves the container so
    // that the point lies there again. With the view unscaled at the world origin, the container
    // at 0 and a centre of 100, going from scale 1 to 2 moves the point to 200, so the shift is
    // -100.
    const Vec2 oldCentre = m_container->convertToNodeSpace(centre);
    m_container->setScale(std::max(m_minScale, std::min(m_maxScale, s)));
    const Vec2 newCentre = m_container->convertToWorldSpace(oldCentre);
    const Vec2 shift = centre - newCentre;
    // The delegate may let the view go while it hears of the zoom.
    retain();
    if (m_delegate != nullptr)
        m_delegate->scrollViewDidZoom(this);
    setContentOffset(m_container->getPosition() + shift);
    release();
}

void ScrollView::setZoomScale(float s, bool animated)
{
    if (animated)
        setZoomScaleInDuration(s, kAnimationDuration);
    else
        setZoomScale(s);
}

void ScrollView::setZoomScaleInDuration(float s, float dt)
{
    // Written as a negation so that a NaN duration, like one of zero or less, zooms at once.
    if (!(dt > 0)) {
        setZoomScale(s);
        return;
    }
    // The tween runs on the view and comes back through updateTweenAction, so its steps are
    // clamped and re-centred like a direct zoom.
    if (m_container != nullptr && m_container->getScale() != s)
        runAction(ActionTween::create(dt, "zoomScale", m_container->getScale(), s));
}

void ScrollView::updateTweenAction(float value, const std::string&) { setZoomScale(value); }

// ---- visibility ----

bool ScrollView::isNodeVisible(Node* node)
{
    if (node == nullptr || m_container == nullptr)
        return false;
    const Vec2 offset = getContentOffset();
    const float scale = getZoomScale();
    const Rect viewRect(-offset.x / scale, -offset.y / scale, m_viewSize.width / scale, m_viewSize.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

void ScrollView::pause(Ref*)
{
    if (m_container == nullptr)
        return;
    m_container->pause();
    for (Node* child : m_container->getChildren())
        child->pause();
}

void ScrollView::resume(Ref*)
{
    if (m_container == nullptr)
        return;
    for (Node* child : m_container->getChildren())
        child->resume();
    m_container->resume();
}

bool ScrollView::hasVisibleParents() const
{
    for (const Node* p = m_parent; p != nullptr; p = p->getParent()) {
        if (!p->isVisible())
            return false;
    }
    return true;
}

Rect ScrollView::getViewRect()
{
    Vec2 position = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    for (Node* p = m_parent; p != nullptr; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    // A negative scale puts the origin on the right edge. At world x 300 with width 200 and scale
    // -1, x becomes 100 and the scale 1, so the rectangle has a positive width and runs from 100
    // to 300.
    if (scaleX < 0) {
        position.x += m_viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0) {
        position.y += m_viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(position.x, position.y, m_viewSize.width * scaleX, m_viewSize.height * scaleY);
}

// ---- children ----

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    // Children given to the view scroll because they go into the container; once there is one,
    // only the container itself is added to the layer.
    if (m_container != nullptr && child != m_container)
        m_container->addChild(child, localZOrder, tag);
    else
        Layer::addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (m_container != nullptr && child != m_container)
        m_container->addChild(child, localZOrder, name);
    else
        Layer::addChild(child, localZOrder, name);
}

// ---- drawing ----

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible() || !isVisitableByVisitingCamera())
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->beginNodeModelView(&m_modelViewTransform);
    // onBeforeDraw runs when the renderer reaches its command, after this visit, so it needs its
    // own copy of the matrix.
    m_scissorModelView = m_modelViewTransform;

    // At order 0 the steps keep their place in the queue around; at another order its sort
    // could swap them, so they go into a group of the view's own.
    const bool ownGroup = m_globalZOrder != 0;
    if (ownGroup) {
        m_groupCommand.init(m_globalZOrder);
        renderer->addCommand(&m_groupCommand);
        renderer->pushGroup(m_groupCommand.getRenderQueueID());
    }

    m_beforeDrawCommand.init(0);
    m_beforeDrawCommand.func = [this] { onBeforeDraw(); };
    renderer->addCommand(&m_beforeDrawCommand);

    m_contentPart.begin(renderer);

    if (hasChildSlots()) {
        sortAllChildren();
        // The first pass stops at the returned index and the second goes on from it, so the view's
        // own drawing falls between the children behind it and those in front.
        const ssize_t index = visitChildrenBelowZero(renderer, flags);
        draw(renderer, m_modelViewTransform, flags);
        visitChildrenFrom(renderer, flags, index);
    } else {
        draw(renderer, m_modelViewTransform, flags);
    }
    m_contentPart.end(renderer);

    m_afterDrawCommand.init(0);
    m_afterDrawCommand.func = [this] { onAfterDraw(); };
    renderer->addCommand(&m_afterDrawCommand);

    if (ownGroup)
        renderer->popGroup();

    director->endNodeModelView();
}

void ScrollView::onBeforeDraw()
{
    if (!m_clippingToBounds)
        return;
    m_scissorRestored = false;
    GLView* view = Director::getInstance()->getOpenGLView();
    if (view == nullptr)
        return;
    // The pixels the view rectangle covers, mapped as the container drawn in it is: through the
    // projection and model-view, not the view's points (the default projection is not one point
    // per pixel).
    const Mat4 toClip =
        Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * m_scissorModelView;
    GL::Box own;
    if (!mica::detail::coveredPixels(toClip, Rect(Vec2::ZERO, m_viewSize), GL::viewportBox(), &own)) {
        // A corner at or behind the eye: the rectangle in the view's points.
        const Rect frame = getViewRect();
        // setScissorInPoints changes the live scissor box, so it is used here only to convert
        // points to pixels: the result is read back and the former box restored.
        const GL::Box saved = GL::scissorBox();
        view->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
        own = GL::scissorBox();
        GL::scissor(saved);
    }
    if (GL::scissorTest()) {
        // A clipping ancestor: draw inside both boxes; apart, its box stays.
        m_scissorRestored = true;
        // Kept for onAfterDraw, which puts this box back; without a clipping ancestor it switches
        // the scissor test off instead.
        m_parentScissorBox = GL::scissorBox();
        const GL::Box both = mica::detail::intersectBoxes(own, m_parentScissorBox);
        if (both.width > 0 && both.height > 0)
            GL::scissor(both);
    } else {
        GL::setScissorTest(true);
        GL::scissor(own);
    }
}

void ScrollView::onAfterDraw()
{
    if (!m_clippingToBounds)
        return;
    if (m_scissorRestored)
        GL::scissor(m_parentScissorBox);
    else
        GL::setScissorTest(false);
}

// ---- touches ----

void ScrollView::setTouchEnabled(bool enabled)
{
    if (m_touchListener != nullptr) {
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->removeEventListener(m_touchListener);
        m_touchListener->release();
        m_touchListener = nullptr;
    }
    if (enabled) {
        auto* listener = EventListenerTouchOneByOne::create();
        listener->retain();
        // Listeners behind the view still get the touches.
        listener->setSwallowTouches(false);
        listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        m_touchListener = listener;
        if (m_eventDispatcher != nullptr)
            m_eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    } else {
        m_dragging = false;
        m_touchMoved = false;
        m_touches.clear();
    }
}

void ScrollView::onExit()
{
    // What the fingers on the view do while it is away goes unheard: put back, it starts afresh,
    // and its listener claims none of their touches (a new touch may come at a freed one's address).
    if (auto* listener = dynamic_cast<EventListenerTouchOneByOne*>(m_touchListener)) {
        for (Touch* touch : m_touches)
            listener->releaseTouch(touch);
    }
    m_dragging = false;
    m_touchMoved = false;
    m_touches.clear();
    forgetDrags(this, nullptr);
    Layer::onExit();
}

int ScrollView::trackedIndex(Touch* touch) const { return static_cast<int>(m_touches.getIndex(touch)); }

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    if (!isVisible() || !hasVisibleParents() || m_container == nullptr)
        return false;
    // Once a drag has passed its threshold no further finger is taken, so a pinch has to begin
    // before that.
    if (m_touches.size() > 2 || m_touchMoved)
        return false;
    const Rect viewRect = getViewRect();
    if (!touch_cameras::hitThroughCameras(this, touch->getLocationInView(), [&](const Camera*, const Vec2& location) {
            return viewRect.containsPoint(location);
        }))
        return false;
    if (trackedIndex(touch) < 0)
        m_touches.pushBack(touch);
    if (m_touches.size() == 1) {
        m_touchPoint = convertTouchToNodeSpace(touch);
        m_dragFrom = touch_cameras::locationFor(this, touch->getLocationInView());
        // A drag whose end this view never heard (it was away) is over.
        forgetDrags(this, nullptr);
        m_touchMoved = false;
        m_dragging = true;
        // Drops what is left of an earlier glide; the drag flag set above makes
        // deaccelerateScrolling unschedule itself at its next tick.
        m_scrollDistance = Vec2::ZERO;
        m_touchLength = 0;
    } else if (m_touches.size() == 2) {
        m_touchPoint = convertTouchToNodeSpace(m_touches.at(0)).getMidpoint(convertTouchToNodeSpace(m_touches.at(1)));
        m_touchLength = m_container->convertTouchToNodeSpace(m_touches.at(0))
                            .distance(m_container->convertTouchToNodeSpace(m_touches.at(1)));
        m_dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!isVisible() || m_container == nullptr || trackedIndex(touch) < 0)
        return;
    if (m_touches.size() == 1 && m_dragging) {
        const Vec2 world = touch_cameras::locationFor(this, touch->getLocationInView());
        const Vec2 newPoint = convertToNodeSpace(world);
        const Vec2 minOffset = minContainerOffset();
        const Vec2 position = m_container->getPosition();
        // Measured from where the finger was on the screen: this view may have been moved since
        // by a view it is in.
        const Vec2 step = newPoint - convertToNodeSpace(m_dragFrom);
        Vec2 left;
        if (innerRest(touch, &left)) {
            // A view inside drags the same finger and went first: this one takes what it left.
            const Vec2 rest = convertToNodeSpace(m_dragFrom + left) - convertToNodeSpace(m_dragFrom);
            m_dragFrom = world;
            m_touchPoint = newPoint;
            m_touchMoved = true;
            dragBy(touch, rest, rest);
            return;
        }
        Vec2 move = step;
        const bool outsideX = !(minOffset.x <= position.x && position.x <= 0);
        const bool outsideY = !(minOffset.y <= position.y && position.y <= 0);
        float distance = 0;
        switch (m_direction) {
        case Direction::VERTICAL:
            distance = move.y;
            if (outsideY)
                move.y *= kBounceBackFactor;
            break;
        case Direction::HORIZONTAL:
            distance = move.x;
            if (outsideX)
                move.x *= kBounceBackFactor;
            break;
        default:
            distance = std::sqrt(move.x * move.x + move.y * move.y);
            if (outsideY)
                move.y *= kBounceBackFactor;
            if (outsideX)
                move.x *= kBounceBackFactor;
            break;
        }
        Vec2 given = step;
        // Until the threshold is passed m_dragFrom stays where it was, so the next step is
        // measured from the same start and small movements add up.
        if (!m_touchMoved) {
            if (std::fabs(pointsToInches(distance)) < kMoveInch)
                return;
            // The step that passes the threshold only starts the drag, of this view and the
            // views it is in.
            move = Vec2::ZERO;
            // A vertical view withholds y for this step but passes x on: a step of (8, 12) gives
            // (8, 0). A view that scrolls both ways passes nothing.
            given = Vec2(m_direction == Direction::VERTICAL ? step.x : 0,
                         m_direction == Direction::HORIZONTAL ? step.y : 0);
        }
        m_dragFrom = world;
        m_touchPoint = newPoint;
        m_touchMoved = true;
        dragBy(touch, move, given);
    } else if (m_touches.size() == 2 && !m_dragging) {
        // Two fingers that began on one point give no length to compare with.
        if (m_touchLength == 0.0f)
            return;
        const float length = m_container->convertTouchToNodeSpace(m_touches.at(0))
                                 .distance(m_container->convertTouchToNodeSpace(m_touches.at(1)));
        // Both lengths are in container coordinates, which shrink as the scale grows, so
        // multiplying by the current scale gives a steady result. If the limits allow it, fingers
        // that began 100 apart at scale 1 and are now 150 apart give 1 * 150 / 100 = 1.5; on the
        // next event the length reads 100 and the scale stays 1.5.
        setZoomScale(getZoomScale() * length / m_touchLength);
    }
}

// With three views nested, the outermost finds two entries and takes that of the middle one, at
// the smaller depth, because its rest already leaves out what the innermost used. False means no
// view inside is dragging the finger, and rest is left untouched.
bool ScrollView::innerRest(const Touch* touch, Vec2* rest) const
{
    // The nearest view inside this one that drags the finger.
    const Drag* nearest = nullptr;
    int nearestDepth = 0;
    for (const Drag& d : drags()) {
        if (d.touch != touch || d.view == this)
            continue;
        int depth = 1;
        for (const Node* up = d.view->getParent(); up != nullptr; up = up->getParent(), ++depth) {
            if (up == this) {
                if (nearest == nullptr || depth < nearestDepth) {
                    nearest = &d;
                    nearestDepth = depth;
                }
                break;
            }
        }
    }
    if (nearest == nullptr)
        return false;
    *rest = nearest->rest;
    return true;
}

void ScrollView::dragBy(Touch* touch, Vec2 move, Vec2 step)
{
    if (m_direction == Direction::VERTICAL)
        move = Vec2(0, move.y);
    else if (m_direction == Direction::HORIZONTAL)
        move = Vec2(move.x, 0);
    m_scrollDistance = move;
    const Vec2 position = m_container->getPosition();
    // A delegate may let the view go while it hears of the scroll.
    retain();
    setContentOffset(position + move);
    // What a view this one is in may take: the axes this one does not scroll, and what a view
    // that cannot bounce stopped short of.
    Vec2 rest = step;
    // For example, a vertical view that cannot bounce, 4 short of its end, gets a step of (3, 10):
    // the clamp lets it move 4, so (3, 6) is left for the view outside. A bouncing view uses up
    // its own axis entirely.
    if (m_direction != Direction::HORIZONTAL)
        rest.y = m_bounceable ? 0 : step.y - (m_container->getPosition().y - position.y);
    if (m_direction != Direction::VERTICAL)
        rest.x = m_bounceable ? 0 : step.x - (m_container->getPosition().x - position.x);
    // What the content took, to rounding, is no rest.
    if (std::fabs(rest.x) < 0.001f)
        rest.x = 0;
    if (std::fabs(rest.y) < 0.001f)
        rest.y = 0;
    // Subtracting the mapped origin leaves a direction and length without the view's position, so
    // the outer view can convert it into its own coordinates.
    const Vec2 origin = convertToWorldSpace(Vec2::ZERO);
    const Vec2 worldRest = convertToWorldSpace(rest) - origin;
    auto& list = drags();
    // One entry per view and finger: a new step overwrites the rest of the last one and does not
    // add to it.
    auto mine = std::find_if(list.begin(), list.end(), [&](const Drag& d) { return d.view == this && d.touch == touch; });
    if (mine != list.end())
        mine->rest = worldRest;
    else
        list.push_back(Drag{touch, this, worldRest});
    // May free the view, so nothing after it touches a member, and onTouchMoved does nothing more
    // after either of its calls to dragBy.
    release();
}

void ScrollView::resumeDrag()
{
    // Of two fingers one lifted: the one left drags on from where it is now.
    if (m_touches.size() != 1 || m_dragging)
        return;
    Touch* left = m_touches.at(0);
    m_touchPoint = convertTouchToNodeSpace(left);
    m_dragFrom = touch_cameras::locationFor(this, left->getLocationInView());
    // A pinch does not set m_touchMoved, so the finger that stays has to pass the drag threshold
    // before the content moves.
    m_dragging = true;
    m_scrollDistance = Vec2::ZERO;
    m_touchLength = 0;
}

void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    forgetDrags(this, touch);
    if (!isVisible())
        return;
    const int index = trackedIndex(touch);
    if (index >= 0) {
        // Tested before the erase, while the last finger still counts. The glide starts with the
        // last step that dragBy stored, and its first tick finds m_dragging already cleared below.
        if (m_touches.size() == 1 && m_touchMoved)
            schedule(static_cast<SEL_SCHEDULE>(&ScrollView::deaccelerateScrolling));
        m_touches.erase(index);
        resumeDrag();
    }
    if (m_touches.empty()) {
        m_dragging = false;
        m_touchMoved = false;
    }
}

// Tidies up like onTouchEnded but starts no glide.
void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    forgetDrags(this, touch);
    if (!isVisible())
        return;
    const int index = trackedIndex(touch);
    if (index >= 0) {
        m_touches.erase(index);
        resumeDrag();
    }
    if (m_touches.empty()) {
        m_dragging = false;
        m_touchMoved = false;
    }
}

} // namespace mica::extension
