/*
 * Arranges, clips and paints a container of widgets, follows the finger that drags it and moves
 * focus among its children. visit first adapts the renderers and runs the layout pass, then draws
 * plainly or between stencil or scissor commands that run at render time. Changes to children or
 * size raise dirty flags, which doLayout and getClippingRect use up later. The record m_finger is
 * shared by touches that come through the view's own listener and through children, and nested
 * layouts hand the unused part of a drag outwards. Focus travels up and down nested layouts by the
 * one-shot flag m_isFocusPassing.
 */
#include "widgets/Layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/event/EventListenerTouch.h"
#include "core/event/Touch.h"
#include "core/frame/Director.h"
#include "core/frame/GLView.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/detail/CoveredPixels.h"
#include "scene/Camera.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "widgets/RetainScope.h"
#include "widgets/Scale9Sprite.h"

namespace mica::ui {

ObjectFactory::TInfo Layout::__Type("Layout", &Layout::createInstance);

// s_layer is the stencil bit in use while the queued commands run, -1 for none;
// s_stencilVisitDepth counts nesting while the tree is visited. They are kept apart because the
// commands run after the visit that queued them.
int Layout::s_layer = -1;
int Layout::s_stencilVisitDepth = 0;

namespace {

Layout* asLayout(Node* node) { return dynamic_cast<Layout*>(node); }

/// The world point that focus distances are measured from.
Vec2 focusCentre(Widget* widget)
{
    // A layout is measured by what its children add up to and not by its content size, so empty
    // space in a large layout does not shift its centre.
    if (auto* layout = dynamic_cast<Layout*>(widget)) {
        const Size size = layout->getLayoutAccumulatedSize();
        return layout->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
    }
    const Size size = widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

bool isFocusEnabledWidget(Node* node)
{
    auto* widget = dynamic_cast<Widget*>(node);
    return widget != nullptr && widget->isFocusEnabled();
}

} // namespace

Layout::Layout() = default;

Layout::~Layout()
{
    // Gives back the reference that setClippingEnabled retained; the stencil node is no child, so
    // removing children does not free it.
    if (m_clippingStencil != nullptr)
        m_clippingStencil->release();
}

Layout* Layout::create()
{
    auto* layout = new (std::nothrow) Layout();
    if (layout != nullptr && layout->init()) {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

Ref* Layout::createInstance() { return create(); }

bool Layout::init()
{
    if (!Widget::init())
        return false;
    ignoreContentAdaptWithSize(false);
    setContentSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    // The search used until findProperSearchingFunctor picks another. The lambda captures this, so
    // it must not be called after the layout is gone.
    passFocusToChildCallback = [this](FocusDirection direction, Widget* widget) {
        return findNearestChildWidgetIndex(direction, widget);
    };
    return true;
}

std::string Layout::getDescription() const { return "Layout"; }

// ---- children ----

void Layout::addWidgetChild(Node* child)
{
    // A child the node will refuse (it has a parent) keeps the parameter its own parent uses.
    auto* widget = dynamic_cast<Widget*>(child);
    if (widget != nullptr && widget->getParent() == nullptr)
        supplyTheAdaptiveLayoutParameter(widget);
}

// No child (a creator that failed, an object already freed): the node's own refusal and log line.
void Layout::addChild(Node* child)
{
    if (child == nullptr)
        return Widget::addChild(child);
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return Widget::addChild(child, localZOrder);
    addChild(child, localZOrder, child->getTag());
}

void Layout::addChild(Node* child, int localZOrder, int tag)
{
    // The parameter has to be supplied before the child joins: addWidgetChild skips a widget that
    // has a parent, so after the add it would do nothing.
    addWidgetChild(child);
    Widget::addChild(child, localZOrder, tag);
    m_doLayoutDirty = true;
}

void Layout::addChild(Node* child, int localZOrder, const std::string& name)
{
    addWidgetChild(child);
    Widget::addChild(child, localZOrder, name);
    m_doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    m_doLayoutDirty = true;
}

void Layout::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    m_doLayoutDirty = true;
}

void Layout::supplyTheAdaptiveLayoutParameter(Widget* child)
{
    // A parameter of the fitting kind is kept with its settings; a missing one or one of another
    // kind is replaced by a new default. An absolute layout leaves whatever the child has.
    LayoutParameter* current = child->getLayoutParameter();
    switch (m_layoutType) {
    case Type::VERTICAL:
    case Type::HORIZONTAL:
        if (current == nullptr || current->getLayoutType() != LayoutParameter::Type::LINEAR)
            child->setLayoutParameter(LinearLayoutParameter::create());
        break;
    case Type::RELATIVE:
        if (current == nullptr || current->getLayoutType() != LayoutParameter::Type::RELATIVE)
            child->setLayoutParameter(RelativeLayoutParameter::create());
        break;
    case Type::ABSOLUTE: break;
    }
}

// ---- lifecycle ----

void Layout::onEnter()
{
    Widget::onEnter();
    if (m_clippingStencil != nullptr)
        m_clippingStencil->onEnter();
    // The clipping rectangle depends on the world position and the enclosing layouts, and both may
    // have changed while the layout was out of the tree.
    m_doLayoutDirty = true;
    m_clippingRectDirty = true;
}

void Layout::onExit()
{
    Widget::onExit();
    if (m_clippingStencil != nullptr)
        m_clippingStencil->onExit();
}

void Layout::onSizeChanged()
{
    Widget::onSizeChanged();
    const Size& size = getContentSize();
    setStencilClippingSize(size);
    m_doLayoutDirty = true;
    m_clippingRectDirty = true;
    if (m_backGroundImage != nullptr) {
        m_backGroundImage->setPosition(Vec2(size.width / 2.0f, size.height / 2.0f));
        // A nine-sliced image is stretched to the new size; a plain one keeps its own size and is
        // only centred.
        if (m_backGroundScale9Enabled)
            m_backGroundImage->setPreferredSize(size);
    }
    if (m_colorRender != nullptr)
        m_colorRender->setContentSize(size);
    if (m_gradientRender != nullptr)
        m_gradientRender->setContentSize(size);
}

// ---- layout pass ----

void Layout::setLayoutType(Type type)
{
    m_layoutType = type;
    // Children added under the former type may hold the wrong kind of parameter, or none, for the
    // new one.
    for (Node* child : getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child))
            supplyTheAdaptiveLayoutParameter(widget);
    }
    m_doLayoutDirty = true;
}

bool Layout::followsFinger(const Touch* touch) const
{
    // Both the id and the address have to match, since a later touch can reuse either one alone. A
    // negative id means no finger is followed.
    return m_finger.id >= 0 && touch->getID() == m_finger.id && touch == m_finger.touch;
}

namespace {

bool isInside(const Node* node, const Node* ancestor)
{
    // The walk starts at the parent, so a node does not count as inside itself.
    for (const Node* up = node->getParent(); up != nullptr; up = up->getParent()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

} // namespace

Touch* Layout::hostFinger() const
{
    Touch* touch = m_finger.live.get();
    GLView* view = touch != nullptr ? Director::getInstance()->getOpenGLView() : nullptr;
    if (view == nullptr)
        return nullptr;
    // A touch object can outlive its press, so it is returned only while the GL view still lists
    // it among the touches that are down.
    const std::vector<Touch*> down = view->getAllTouches();
    return std::find(down.begin(), down.end(), touch) != down.end() ? touch : nullptr;
}

bool Layout::fingerHeld() const
{
    if (m_finger.id < 0)
        return false;
    // A finger whose touch is gone ended unheard: the view, or the child that held it, was out of
    // the tree at its lift.
    if (m_finger.live.get() == nullptr)
        return false;
    // m_finger.own tells only that the finger came through this view's listener; holdsTouch tells
    // whether the claim still stands. If it does not, a child may still be holding the touch.
    if (m_finger.own && holdsTouch(m_finger.touch))
        return true;
    return heldByChild();
}

bool Layout::heldByChild() const
{
    if (m_finger.id < 0)
        return false;
    // Its touch reaches this view only while it is inside it.
    return std::any_of(m_finger.senders.begin(), m_finger.senders.end(), [this](const Widget* sender) {
        return sender->holdsTouch(m_finger.touch) && isInside(sender, this);
    });
}

// Takes over a drag midway by claiming the touch on this view's own listener, so that it goes on
// after the child that carried it let go. It is refused when the touch is not the one followed, or
// when the view is not running or its listener is unregistered, paused or disabled. On success
// m_finger.adopted marks a claim that beginFinger or dropFinger has to release.
bool Layout::adoptFinger(Touch* touch)
{
    if (m_finger.id < 0 || touch == nullptr || touch != m_finger.touch || !isRunning() ||
        m_touchListener == nullptr || !m_touchListener->isRegistered() || m_touchListener->isPaused() ||
        !m_touchListener->isEnabled())
        return false;
    m_touchListener->claimTouch(touch);
    m_finger.own = true;
    m_finger.adopted = true;
    // The views around this one followed the children that let go: this view is their child now.
    for (Node* up = getParent(); up != nullptr; up = up->getParent()) {
        auto* view = dynamic_cast<Layout*>(up);
        if (view != nullptr && view->followsFinger(touch) && !view->m_finger.senders.contains(this))
            view->m_finger.senders.pushBack(this);
    }
    return true;
}

// The view adopts the touch only if this child was one of its senders and nothing else holds it.
// With senders A and B both holding, A letting go changes nothing; when B lets go as well, the
// view takes over.
void Layout::childLetGo(const Widget* child)
{
    if (m_finger.id < 0 || m_finger.own)
        return;
    const bool carried = std::any_of(m_finger.senders.begin(), m_finger.senders.end(), [child](Widget* sender) {
        return sender == child;
    });
    // It carried the finger until now: the touch, while it lives, is still down.
    if (carried && !fingerHeld())
        adoptFinger(m_finger.live.get());
}

void Layout::passAdoptedUp(TouchEventType event, Touch* touch)
{
    // The event goes up only if some enclosing layout follows this touch. It is sent in this
    // view's name, as adoptFinger has entered the view among their senders.
    if (outerFollower(touch) == nullptr)
        return;
    if (Widget* parent = getWidgetParent())
        parent->interceptTouchEvent(event, this, touch);
}

// Starts the record for a press, or restarts it for the same press. A null sender means the view's
// own listener heard it; otherwise the sender is the child it came through. It returns false,
// leaving the record untouched, only when another finger is still held: with finger 0 dragging, a
// press of finger 1 is turned away.
bool Layout::beginFinger(Touch* touch, Widget* sender)
{
    const Vec2 at = touchLocation(touch);
    // The same finger by another road, or the same slot begun again after an end this view
    // never heard: a press again where it is, which is the same press on the same road.
    const bool same = m_finger.id == touch->getID() && m_finger.touch == touch;
    if (!same) {
        // Another finger: the one followed goes on while the view or a child still holds it.
        if (m_finger.id >= 0 && m_finger.id != touch->getID() && fingerHeld())
            return false;
        // The adopted claim has to go back before the record is overwritten, because
        // m_finger.touch is what names the touch to release.
        if (m_finger.adopted && m_touchListener != nullptr)
            m_touchListener->releaseTouch(m_finger.touch);
        m_finger.adopted = false;
        m_finger.senders.clear();
        m_finger.own = false;
    }
    // The view's own listener claims the touch itself now: an adopted claim would be a second.
    if (sender == nullptr && m_finger.adopted) {
        if (m_touchListener != nullptr)
            m_touchListener->releaseTouch(touch);
        m_finger.adopted = false;
    }
    m_finger.id = touch->getID();
    m_finger.touch = touch;
    // live reads null once the touch object is gone, whereas m_finger.touch keeps the bare address
    // and serves for comparison and release.
    m_finger.live.reset(touch);
    if (sender == nullptr)
        m_finger.own = true;
    else if (!m_finger.senders.contains(sender))
        m_finger.senders.pushBack(sender);
    m_finger.began = at;
    m_finger.last = at;
    // offered sums the movement since this press, so a restart of the same press begins again from
    // zero.
    m_finger.offered = Vec2::ZERO;
    m_finger.fed = false;
    // True only while the finger is known through children alone; once the view's own listener has
    // it, nothing is being intercepted.
    m_isInterceptTouch = !m_finger.own;
    return true;
}

// Finds the innermost layout between a sender and this view that follows the same touch. Climbing
// from the sender, the first follower met is the innermost; it counts only if the climb reaches
// this view, so a sender that has left the tree is passed over. With A around B around C, all
// following a button's touch, A gets C.
Layout* Layout::innerFollower(const Touch* touch)
{
    for (Widget* sender : m_finger.senders) {
        Layout* inner = nullptr;
        for (Node* up = sender; up != nullptr; up = up->getParent()) {
            if (up == this) {
                if (inner != nullptr)
                    return inner;
                break;
            }
            auto* view = dynamic_cast<Layout*>(up);
            if (inner == nullptr && view != nullptr && view->followsFinger(touch))
                inner = view;
        }
    }
    return nullptr;
}

// Returns the nearest enclosing layout that follows the touch; parents that do not follow it are
// skipped, not taken as the end.
Layout* Layout::outerFollower(const Touch* touch)
{
    for (Node* up = getParent(); up != nullptr; up = up->getParent()) {
        auto* view = dynamic_cast<Layout*>(up);
        if (view != nullptr && view->followsFinger(touch))
            return view;
    }
    return nullptr;
}

void Layout::followFinger(Touch* touch, bool apply)
{
    // Only the innermost follower works on a move. The views around it get what is left through
    // takeRest; handling the move here too would count the step twice.
    if (!followsFinger(touch) || innerFollower(touch) != nullptr)
        return;
    const Vec2 from = m_finger.last;
    const Vec2 step = touchLocation(touch) - from;
    // The position moves on even when the step is not applied, so the next step does not contain
    // this one again.
    m_finger.last = touchLocation(touch);
    m_finger.offered += step;
    if (!apply || step.isZero())
        return;
    // The view has to live through followStep, because its parents are walked right after.
    RetainScope keep(this);
    // followStep returns the part of the step it did not use. If it uses 6 points of a step of (0,
    // 10), the next follower outwards is offered (0, 4).
    const Vec2 rest = followStep(from, step);
    if (Layout* outer = outerFollower(touch))
        outer->takeRest(touch, from, rest);
}

void Layout::takeRest(Touch* touch, const Vec2& from, const Vec2& rest)
{
    if (!followsFinger(touch))
        return;
    // Both are set even when nothing is left over: last so that a later step starts from here, and
    // fed so that fingerLifts knows views inside handled the drag.
    m_finger.last = touchLocation(touch);
    m_finger.fed = true;
    if (rest.isZero())
        return;
    // Only the share offered to this view is summed, not the finger's whole movement.
    m_finger.offered += rest;
    RetainScope keep(this);
    const Vec2 more = followStep(from, rest);
    // The chain goes on outwards with what this view leaves; it ends where no enclosing layout
    // follows the touch, or at one that gets a zero rest.
    if (Layout* outer = outerFollower(touch))
        outer->takeRest(touch, from, more);
}

// Brings the record up to the lifting point and returns false for a touch this view does not
// follow. The record itself stays readable until dropFinger.
bool Layout::fingerLifts(Touch* touch)
{
    if (!followsFinger(touch))
        return false;
    // Where it lifts counts towards a throw, unless views inside took the drag.
    if (!m_finger.fed && innerFollower(touch) == nullptr)
        m_finger.offered += touchLocation(touch) - m_finger.last;
    m_finger.last = touchLocation(touch);
    return true;
}

void Layout::dropFinger()
{
    // An adopted claim whose end this listener did not hear (a child's road ended it), or a claim
    // of a touch that is gone: a new touch made at its address would reach the view unbegun.
    if ((m_finger.adopted || m_finger.live.get() == nullptr) && m_touchListener != nullptr)
        m_touchListener->releaseTouch(m_finger.touch);
    // The record is emptied after the release above, which still needs the touch's address. An id
    // of -1 is what the other finger methods read as no finger.
    m_finger.adopted = false;
    m_finger.live.reset();
    m_finger.id = -1;
    m_finger.touch = nullptr;
    m_finger.own = false;
    m_finger.senders.clear();
    m_finger.fed = false;
    m_isInterceptTouch = false;
}

void Layout::forceDoLayout()
{
    // Raises the flag and lays out at once, for callers that need the children's places before the
    // next visit.
    m_doLayoutDirty = true;
    doLayout();
}

LayoutManager* Layout::createLayoutManager()
{
    switch (m_layoutType) {
    case Type::VERTICAL: return LinearVerticalLayoutManager::create();
    case Type::HORIZONTAL: return LinearHorizontalLayoutManager::create();
    case Type::RELATIVE: return RelativeLayoutManager::create();
    // An absolute layout has no manager, so doLayout leaves its children where they were put.
    case Type::ABSOLUTE: break;
    }
    return nullptr;
}

void Layout::doLayout()
{
    if (!m_doLayoutDirty)
        return;
    sortAllChildren();
    if (LayoutManager* manager = createLayoutManager())
        manager->doLayout(this);
    // Cleared after the manager has run, so a flag raised by the placing itself does not cause
    // another pass on the next visit.
    m_doLayoutDirty = false;
}

// ---- drawing ----

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A hidden layout skips the layout pass too; m_doLayoutDirty stays up until a later visible
    // visit or a call of forceDoLayout.
    if (!isVisible())
        return;
    adaptRenderers();
    doLayout();
    if (!m_clippingEnabled) {
        Widget::visit(renderer, parentTransform, parentFlags);
        return;
    }
    switch (m_clippingType) {
    case ClippingType::STENCIL: stencilClippingVisit(renderer, parentTransform, parentFlags); break;
    case ClippingType::SCISSOR: scissorClippingVisit(renderer, parentTransform, parentFlags); break;
    }
}

void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisitableByVisitingCamera())
        return;
    // The stencil buffer has one bit per nesting level: past its depth, this layout's shape can
    // no longer be told apart, so it draws clipped only by the layouts around it.
    if (s_stencilVisitDepth >= kMaxStencilLayers) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            log("Layout: stencil clipping nested deeper than %d levels; deeper layouts do not clip",
                kMaxStencilLayers);
        }
        // Calls the base visit directly: this class's own visit would lead straight back to the
        // stencil path.
        ProtectedNode::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // Matched by the decrement at the end. Both early returns lie above this line, so the count
    // stays balanced.
    ++s_stencilVisitDepth;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);

    // The steps go into a queue of their own, so that sorting the outer queue cannot move the
    // shape, the content and the restoring step apart.
    m_groupCommand.init(m_globalZOrder);
    renderer->addCommand(&m_groupCommand);
    renderer->pushGroup(m_groupCommand.getRenderQueueID());

    // The renderer is handed the command's address and runs func later, so the command has to be a
    // member that outlives this call.
    m_beforeVisitCmdStencil.init(0);
    m_beforeVisitCmdStencil.func = [this] { onBeforeVisitStencil(); };
    renderer->addCommand(&m_beforeVisitCmdStencil);

    // Drawn unsnapped, through the transform the content is drawn with: rasterised by the same
    // rule, it covers exactly the pixels that content of the layout's size covers.
    const Size& size = getContentSize();
    const Rect shape(0, 0, size.width, size.height);
    // setStencilClippingSize normally draws the shape when the size changes; this redraws it only
    // if the recorded one differs from the size now being drawn.
    if (shape.origin != m_stencilShape.origin || shape.size.width != m_stencilShape.size.width ||
        shape.size.height != m_stencilShape.size.height)
        drawStencilShape(shape);
    {
        // The shape is the layout's: it draws for whichever camera draws the layout. Its own
        // draw node, at order 0 and opaque, keeps its place among the layout's steps.
        const Camera::AnyMask anyMask;
        m_clippingStencil->visit(renderer, m_modelViewTransform, flags);
    }

    m_afterDrawStencilCmd.init(0);
    m_afterDrawStencilCmd.func = [this] { onAfterDrawStencil(); };
    renderer->addCommand(&m_afterDrawStencilCmd);

    m_contentPart.begin(renderer);
    sortAllChildren();
    sortAllProtectedChildren();
    // Ordinary children below order 0 are drawn first, then protected ones below 0, the layout
    // itself, the remaining protected ones and last the ordinary children from 0 up. So an
    // ordinary child at order -1 still lies behind the background colour, a protected child at -2.
    const ssize_t ordinary = visitChildrenBelowZero(renderer, flags);
    ssize_t index = 0;
    for (; index < m_protectedChildren.size(); ++index) {
        Node* child = m_protectedChildren.at(index);
        if (child == nullptr || child->getLocalZOrder() >= 0)
            break;
        child->visit(renderer, m_modelViewTransform, flags);
    }
    draw(renderer, m_modelViewTransform, flags);
    for (; index < m_protectedChildren.size(); ++index) {
        if (Node* child = m_protectedChildren.at(index))
            child->visit(renderer, m_modelViewTransform, flags);
    }
    visitChildrenFrom(renderer, flags, ordinary);
    m_contentPart.end(renderer);

    m_afterVisitCmdStencil.init(0);
    m_afterVisitCmdStencil.func = [this] { onAfterVisitStencil(); };
    renderer->addCommand(&m_afterVisitCmdStencil);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    --s_stencilVisitDepth;
}

void Layout::onBeforeVisitStencil()
{
    // Each nesting level takes the next stencil bit. The outermost layout gets s_layer 0, mask 1
    // and combined mask 1; the third level gets s_layer 2, mask 4 (binary 100) and combined mask 7
    // (binary 111).
    ++s_layer;
    const GLuint maskLayer = 1u << static_cast<unsigned int>(s_layer);
    const GLuint maskLayerLe = maskLayer | (maskLayer - 1);
    // Kept in the layout because onAfterDrawStencil runs as a separate, later command; nested
    // layouts change s_layer but not this value.
    m_maskLayerLe = static_cast<GLint>(maskLayerLe);

    m_stencilLayer.begin(maskLayer, false);
}

void Layout::onAfterDrawStencil()
{
    // Contents draw where this layer's bit and every enclosing layer's bit are set.
    m_stencilLayer.endShape(static_cast<GLuint>(m_maskLayerLe));
}

void Layout::onAfterVisitStencil()
{
    // The commands nest like brackets, so each layout restores its state and then steps back to
    // the bit of the layout around it.
    m_stencilLayer.restore();
    --s_layer;
}

void Layout::drawFullScreenQuadClearStencil() { mica::detail::drawFullScreenStencilQuad(); }

void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // At order 0 the steps keep their place in the queue around; at another order its sort
    // could swap them, so they go into a group of the layout's own.
    const bool ownGroup = m_globalZOrder != 0;
    if (ownGroup) {
        m_groupCommand.init(m_globalZOrder);
        renderer->addCommand(&m_groupCommand);
        renderer->pushGroup(m_groupCommand.getRenderQueueID());
    }

    m_beforeVisitCmdScissor.init(0);
    m_beforeVisitCmdScissor.func = [this] { onBeforeVisitScissor(); };
    renderer->addCommand(&m_beforeVisitCmdScissor);

    m_contentPart.begin(renderer);
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
    m_contentPart.end(renderer);
    // The box is found at render time, under the projection and viewport the content meets there.
    m_scissorModelView = m_modelViewTransform;
    // These copies are read by onBeforeVisitScissor, which runs at render time, so it is early
    // enough to take them after that command was queued.
    m_scissorSize = getContentSize();

    m_afterVisitCmdScissor.init(0);
    m_afterVisitCmdScissor.func = [this] { onAfterVisitScissor(); };
    renderer->addCommand(&m_afterVisitCmdScissor);

    if (ownGroup)
        renderer->popGroup();
}

void Layout::onBeforeVisitScissor()
{
    // Has to be read before the test is switched on below; otherwise the saved flag would say
    // enabled at each level and the scissor would stay on after the outermost layout.
    m_parentScissorEnabled = GL::scissorTest();
    m_parentScissorBox = GL::scissorBox();
    GL::setScissorTest(true);
    // The pixels the layout's content covers, mapped as that content is: through the projection
    // and model-view, not the view's points (the default projection is not one point per pixel).
    const Mat4 toClip =
        Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) * m_scissorModelView;
    GL::Box box;
    if (mica::detail::coveredPixels(toClip, Rect(Vec2::ZERO, m_scissorSize), GL::viewportBox(), &box)) {
        // Inside an enclosing clip, only where both are.
        GL::scissor(m_parentScissorEnabled ? mica::detail::intersectBoxes(box, m_parentScissorBox) : box);
        return;
    }
    // A corner at or behind the eye: the rectangle in the view's points.
    const Rect& rect = getClippingRect();
    if (GLView* view = Director::getInstance()->getOpenGLView())
        view->setScissorInPoints(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void Layout::onAfterVisitScissor()
{
    // A nested layout hands back the scissor of the layout around it, which still draws.
    if (m_parentScissorEnabled)
        GL::scissor(m_parentScissorBox);
    GL::setScissorTest(m_parentScissorEnabled);
}

// ---- clipping ----

void Layout::setClippingEnabled(bool enabled)
{
    if (enabled == m_clippingEnabled)
        return;
    m_clippingEnabled = enabled;
    // Scissor clipping needs only the flag; the node below belongs to stencil clipping alone.
    if (m_clippingType != ClippingType::STENCIL)
        return;
    if (enabled) {
        m_clippingStencil = DrawNode::create();
        // The stencil is not in the tree, so entering and leaving it falls to this class: here
        // when clipping changes on a running layout, and in onEnter and onExit otherwise.
        if (isRunning())
            m_clippingStencil->onEnter();
        m_clippingStencil->retain();
        // The shape can be drawn only now, since setStencilClippingSize does nothing until the
        // flag, the type and the node are all in place.
        setStencilClippingSize(getContentSize());
    } else if (m_clippingStencil != nullptr) {
        if (isRunning())
            m_clippingStencil->onExit();
        m_clippingStencil->release();
        m_clippingStencil = nullptr;
    }
}

void Layout::setClippingType(ClippingType type)
{
    if (type == m_clippingType)
        return;
    // Clipping goes off under the old type and on under the new, so the stencil node follows the
    // type. From STENCIL to SCISSOR the first call releases the node and the second makes none.
    const bool wasEnabled = m_clippingEnabled;
    setClippingEnabled(false);
    m_clippingType = type;
    setClippingEnabled(wasEnabled);
}

void Layout::setStencilClippingSize(const Size& /*size*/)
{
    if (!m_clippingEnabled || m_clippingType != ClippingType::STENCIL || m_clippingStencil == nullptr)
        return;
    // The content size counts, not the argument, so the shape cannot differ from the layout.
    const Size& size = getContentSize();
    drawStencilShape(Rect(0, 0, size.width, size.height));
}

void Layout::drawStencilShape(const Rect& shape)
{
    // Recorded so that stencilClippingVisit can tell whether the drawn shape still fits.
    m_stencilShape = shape;
    const float left = shape.getMinX();
    const float right = shape.getMaxX();
    const float bottom = shape.getMinY();
    const float top = shape.getMaxY();
    const Vec2 rect[4] = {Vec2(left, bottom), Vec2(right, bottom), Vec2(right, top), Vec2(left, top)};
    const Color4F green(0, 1, 0, 1);
    m_clippingStencil->clear();
    m_clippingStencil->drawPolygon(rect, 4, green, 0, green);
}

const Rect& Layout::getClippingRect()
{
    if (!m_clippingRectDirty)
        return m_clippingRect;
    // The corner itself: the node's origin is already its lower-left corner, whatever the anchor.
    const Vec2 worldPos = convertToWorldSpace(Vec2::ZERO);
    // The terms a and d scale the width and the height: content 50 wide under a world scale of 2
    // gives 100.
    const AffineTransform t = getNodeToWorldAffineTransform();
    const float scissorWidth = getContentSize().width * t.a;
    const float scissorHeight = getContentSize().height * t.d;

    m_clippingParent = nullptr;
    // The search climbs through an unbroken chain of layouts and stops at the nearest one that
    // clips; a parent that is no layout ends it.
    for (Node* parent = getParent(); Layout* layout = asLayout(parent); parent = parent->getParent()) {
        if (layout->isClippingEnabled()) {
            m_clippingParent = layout;
            break;
        }
    }

    if (m_clippingParent == nullptr) {
        m_clippingRect = Rect(worldPos.x, worldPos.y, scissorWidth, scissorHeight);
    } else {
        // The parent's rectangle is already cut by the clipping layouts around it through the same
        // call, so one intersection here covers the whole chain.
        const Rect parentRect = m_clippingParent->getClippingRect();
        float x = worldPos.x;
        float y = worldPos.y;
        float width = scissorWidth;
        float height = scissorHeight;
        // The four offsets tell how far each edge sticks out of the parent. With this layout from
        // x 10 to 110 and the parent from 30 to 100, the left offset of -20 moves x to 30 and the
        // width to 80, and the right offset of 10 leaves 70.
        const float leftOffset = worldPos.x - parentRect.origin.x;
        if (leftOffset < 0) {
            x = parentRect.origin.x;
            width += leftOffset;
        }
        const float rightOffset = (worldPos.x + scissorWidth) - (parentRect.origin.x + parentRect.size.width);
        if (rightOffset > 0)
            width -= rightOffset;
        const float topOffset = (worldPos.y + scissorHeight) - (parentRect.origin.y + parentRect.size.height);
        if (topOffset > 0)
            height -= topOffset;
        const float bottomOffset = worldPos.y - parentRect.origin.y;
        if (bottomOffset < 0) {
            y = parentRect.origin.y;
            height += bottomOffset;
        }
        // Rectangles that do not overlap come out with a negative size, which becomes 0.
        m_clippingRect = Rect(x, y, std::max(width, 0.0f), std::max(height, 0.0f));
    }
    m_clippingRectDirty = false;
    return m_clippingRect;
}

// ---- background ----

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    if (type == m_colorType)
        return;
    switch (m_colorType) {
    case BackGroundColorType::NONE:
        if (m_colorRender != nullptr) {
            removeProtectedChild(m_colorRender, true);
            dropRenderer(m_colorRender);
            m_colorRender = nullptr;
        }
        if (m_gradientRender != nullptr) {
            removeProtectedChild(m_gradientRender, true);
            dropRenderer(m_gradientRender);
            m_gradientRender = nullptr;
        }
        break;
    case BackGroundColorType::SOLID:
        // The pointer is nulled with the removal because onSizeChanged and the colour setters take
        // a non-null pointer to mean that the renderer is there.
        if (m_colorRender != nullptr) {
            removeProtectedChild(m_colorRender, true);
            dropRenderer(m_colorRender);
            m_colorRender = nullptr;
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (m_gradientRender != nullptr) {
            removeProtectedChild(m_gradientRender, true);
            dropRenderer(m_gradientRender);
            m_gradientRender = nullptr;
        }
        break;
    }
    m_colorType = type;
    const Size& size = getContentSize();
    switch (m_colorType) {
    case BackGroundColorType::SOLID:
        // The new renderer starts from the stored colour and opacity, so values set while there
        // was none take effect now.
        m_colorRender = LayerColor::create();
        m_colorRender->setContentSize(size);
        m_colorRender->setOpacity(m_colorOpacity);
        m_colorRender->setColor(m_color);
        m_colorRender->setCameraMask(getCameraMask(), true);
        // Order -2 keeps the colour below the background image, which is added at -1.
        addProtectedChild(m_colorRender, -2, -1);
        keepRenderer(m_colorRender);
        break;
    case BackGroundColorType::GRADIENT:
        m_gradientRender = LayerGradient::create();
        m_gradientRender->setContentSize(size);
        m_gradientRender->setOpacity(m_colorOpacity);
        m_gradientRender->setStartColor(m_startColor);
        m_gradientRender->setEndColor(m_endColor);
        m_gradientRender->setVector(m_alongVector);
        m_gradientRender->setCameraMask(getCameraMask(), true);
        addProtectedChild(m_gradientRender, -2, -1);
        keepRenderer(m_gradientRender);
        break;
    case BackGroundColorType::NONE: break;
    }
}

void Layout::setBackGroundColor(const Color3B& color)
{
    // Stored even without a renderer, for setBackGroundColorType to use when it makes one.
    m_color = color;
    if (m_colorRender != nullptr)
        m_colorRender->setColor(color);
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    m_startColor = startColor;
    if (m_gradientRender != nullptr)
        m_gradientRender->setStartColor(startColor);
    m_endColor = endColor;
    if (m_gradientRender != nullptr)
        m_gradientRender->setEndColor(endColor);
}

void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    m_colorOpacity = opacity;
    // No null checks are needed: setBackGroundColorType creates the renderer together with the
    // type, so SOLID implies m_colorRender and GRADIENT implies m_gradientRender.
    switch (m_colorType) {
    case BackGroundColorType::SOLID: m_colorRender->setOpacity(opacity); break;
    case BackGroundColorType::GRADIENT: m_gradientRender->setOpacity(opacity); break;
    case BackGroundColorType::NONE: break;
    }
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    m_alongVector = vector;
    if (m_gradientRender != nullptr)
        m_gradientRender->setVector(vector);
}

void Layout::addBackGroundImage()
{
    m_backGroundImage = Scale9Sprite::create();
    // Starts plain; the callers switch nine-slicing on afterwards if the layout's flag asks for
    // it.
    m_backGroundImage->setScale9Enabled(false);
    m_backGroundImage->setCameraMask(getCameraMask(), true);
    addProtectedChild(m_backGroundImage, -1, -1);
    keepRenderer(m_backGroundImage);
    m_backGroundImage->setPosition(Vec2(getContentSize().width / 2.0f, getContentSize().height / 2.0f));
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType)
{
    // An empty name changes nothing; taking the image away is left to removeBackGroundImage.
    if (fileName.empty())
        return;
    if (m_backGroundImage == nullptr) {
        addBackGroundImage();
        m_backGroundImage->setScale9Enabled(m_backGroundScale9Enabled);
    }
    m_backGroundImageFileName = fileName;
    m_bgImageTexType = texType;
    switch (texType) {
    case TextureResType::LOCAL: m_backGroundImage->initWithFile(fileName); break;
    case TextureResType::PLIST: m_backGroundImage->initWithSpriteFrameName(fileName); break;
    }
    // Applied after the load, so a nine-sliced image fills the layout at once and does not wait
    // for the next resize.
    if (m_backGroundScale9Enabled)
        m_backGroundImage->setPreferredSize(getContentSize());
    m_backGroundImageTextureSize = m_backGroundImage->getContentSize();
    m_backGroundImage->setPosition(Vec2(getContentSize().width / 2.0f, getContentSize().height / 2.0f));
    // The colour and opacity may have been set before there was an image, so the stored values are
    // given to it here.
    m_backGroundImage->setColor(m_backGroundImageColor);
    m_backGroundImage->setOpacity(m_backGroundImageOpacity);
}

void Layout::setBackGroundImageScale9Enabled(bool enabled)
{
    if (enabled == m_backGroundScale9Enabled)
        return;
    m_backGroundScale9Enabled = enabled;
    if (m_backGroundImage == nullptr) {
        addBackGroundImage();
        // Without a file name this call returns at once, and the empty sprite stays ready for a
        // later image.
        setBackGroundImage(m_backGroundImageFileName, m_bgImageTexType);
    }
    m_backGroundImage->setScale9Enabled(enabled);
    setBackGroundImageCapInsets(m_backGroundImageCapInsets);
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    m_backGroundImageCapInsets = capInsets;
    if (m_backGroundScale9Enabled && m_backGroundImage != nullptr)
        m_backGroundImage->setCapInsets(capInsets);
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    m_backGroundImageColor = color;
    if (m_backGroundImage != nullptr)
        m_backGroundImage->setColor(color);
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    m_backGroundImageOpacity = opacity;
    if (m_backGroundImage != nullptr)
        m_backGroundImage->setOpacity(opacity);
}

void Layout::removeBackGroundImage()
{
    if (m_backGroundImage == nullptr)
        return;
    removeProtectedChild(m_backGroundImage, true);
    dropRenderer(m_backGroundImage);
    m_backGroundImage = nullptr;
    // Only the name and the texture size are forgotten; the nine-slice flag, the colour and the
    // opacity stay and apply to the next image.
    m_backGroundImageFileName.clear();
    m_backGroundImageTextureSize = Size::ZERO;
}

// ---- cloning ----

Widget* Layout::createCloneInstance() { return Layout::create(); }

void Layout::copySpecialProperties(Widget* model)
{
    auto* layout = dynamic_cast<Layout*>(model);
    if (layout == nullptr)
        return;
    setBackGroundImageScale9Enabled(layout->m_backGroundScale9Enabled);
    // A model without a background image has an empty name, which setBackGroundImage ignores.
    setBackGroundImage(layout->m_backGroundImageFileName, layout->m_bgImageTexType);
    setBackGroundImageCapInsets(layout->m_backGroundImageCapInsets);
    setBackGroundColorType(layout->m_colorType);
    setBackGroundColor(layout->m_color);
    setBackGroundColor(layout->m_startColor, layout->m_endColor);
    setBackGroundColorOpacity(layout->m_colorOpacity);
    setBackGroundColorVector(layout->m_alongVector);
    setLayoutType(layout->m_layoutType);
    // The type may follow the flag because setClippingType switches clipping off and on again
    // around the change.
    setClippingEnabled(layout->m_clippingEnabled);
    setClippingType(layout->m_clippingType);
    m_loopFocus = layout->m_loopFocus;
    m_passFocusToChild = layout->m_passFocusToChild;
    m_isInterceptTouch = layout->m_isInterceptTouch;
}

// ---- focus search ----

Size Layout::getLayoutAccumulatedSize() const
{
    Size size;
    int widgetCount = 0;
    for (Node* child : getChildren()) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            const Size inner = layout->getLayoutAccumulatedSize();
            size.width += inner.width;
            size.height += inner.height;
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            ++widgetCount;
            Margin margin;
            if (LayoutParameter* parameter = widget->getLayoutParameter())
                margin = parameter->getMargin();
            const Size cs = widget->getContentSize();
            // Margins count by half. A widget 100 wide with a left margin of 10 and a right one of
            // 20 adds 115.
            size.width += cs.width + (margin.left + margin.right) * 0.5f;
            size.height += cs.height + (margin.top + margin.bottom) * 0.5f;
        }
    }
    // Without plain widgets there is nothing stacked to count once.
    if (widgetCount > 0) {
        // Along the layout's axis sizes add up, but across it the sum is reduced to its n-th part.
        // Three widgets 20 high in a horizontal layout sum to 60, and 60 - 60 / 3 * 2 gives 20.
        const float n = static_cast<float>(widgetCount);
        if (m_layoutType == Type::HORIZONTAL)
            size.height -= size.height / n * (n - 1);
        else if (m_layoutType == Type::VERTICAL)
            size.width -= size.width / n * (n - 1);
    }
    return size;
}

float Layout::calculateNearestDistance(Widget* baseWidget) const
{
    // Whole points; trunc, unlike a cast to int, is defined for an empty layout's FLT_MAX and NaN.
    float distance = FLT_MAX;
    const Vec2 base = focusCentre(baseWidget);
    for (Node* child : getChildren()) {
        float length = 0;
        // A nested layout is searched even if it takes no focus itself, while a plain widget has
        // to be focus enabled. A layout with nothing to offer returns FLT_MAX and so cannot win
        // the minimum.
        if (auto* layout = dynamic_cast<Layout*>(child))
            length = std::trunc(layout->calculateNearestDistance(baseWidget));
        else if (isFocusEnabledWidget(child))
            length = std::trunc((focusCentre(static_cast<Widget*>(child)) - base).length());
        else
            continue;
        distance = std::min(distance, length);
    }
    return distance;
}

float Layout::calculateFarthestDistance(Widget* baseWidget) const
{
    // The mirror of the nearest search: a layout with nothing to offer returns a huge negative
    // value, which loses against any real distance.
    float distance = -FLT_MAX;
    const Vec2 base = focusCentre(baseWidget);
    for (Node* child : getChildren()) {
        float length = 0;
        if (auto* layout = dynamic_cast<Layout*>(child))
            length = std::trunc(layout->calculateFarthestDistance(baseWidget));
        else if (isFocusEnabledWidget(child))
            length = std::trunc((focusCentre(static_cast<Widget*>(child)) - base).length());
        else
            continue;
        distance = std::max(distance, length);
    }
    return distance;
}

int Layout::findFirstFocusEnabledWidgetIndex() const
{
    // The result 0 also stands for no match; passFocusToChild rules that case out beforehand with
    // checkFocusEnabledChild.
    int index = 0;
    for (Node* child : getChildren()) {
        if (isFocusEnabledWidget(child))
            return index;
        ++index;
    }
    return 0;
}

int Layout::findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget) const
{
    if (baseWidget == nullptr || baseWidget == this)
        return findFirstFocusEnabledWidgetIndex();
    // The direction only has to be one of the four; from there distance alone decides, and
    // findProperSearchingFunctor has already weighed the direction.
    if (direction != FocusDirection::LEFT && direction != FocusDirection::RIGHT && direction != FocusDirection::UP &&
        direction != FocusDirection::DOWN)
        return 0;
    float best = FLT_MAX;
    int found = 0;
    // Counts all children, including those that are no widgets, because getChildWidgetByIndex
    // takes a position in the full list.
    int index = 0;
    const Vec2 base = focusCentre(baseWidget);
    for (Node* child : getChildren()) {
        if (isFocusEnabledWidget(child)) {
            float length;
            if (auto* layout = dynamic_cast<Layout*>(child))
                length = layout->calculateNearestDistance(baseWidget);
            else
                length = (focusCentre(static_cast<Widget*>(child)) - base).length();
            // Strictly less, so of two children at the same distance the earlier one wins.
            if (length < best) {
                best = length;
                found = index;
            }
        }
        ++index;
    }
    return found;
}

int Layout::findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget) const
{
    if (baseWidget == nullptr || baseWidget == this)
        return findFirstFocusEnabledWidgetIndex();
    if (direction != FocusDirection::LEFT && direction != FocusDirection::RIGHT && direction != FocusDirection::UP &&
        direction != FocusDirection::DOWN)
        return 0;
    // Starts below any distance, so even a child at distance 0 is accepted.
    float best = -FLT_MAX;
    int found = 0;
    int index = 0;
    const Vec2 base = focusCentre(baseWidget);
    for (Node* child : getChildren()) {
        if (isFocusEnabledWidget(child)) {
            float length;
            if (auto* layout = dynamic_cast<Layout*>(child))
                length = layout->calculateFarthestDistance(baseWidget);
            else
                length = (focusCentre(static_cast<Widget*>(child)) - base).length();
            if (length > best) {
                best = length;
                found = index;
            }
        }
        ++index;
    }
    return found;
}

Widget* Layout::findFirstNonLayoutWidget()
{
    // Goes depth first through nested layouts and takes the first plain widget, whether or not it
    // is focus enabled: its position serves as a reference, not as a focus target.
    for (Node* child : getChildren()) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            if (Widget* widget = layout->findFirstNonLayoutWidget())
                return widget;
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            return widget;
        }
    }
    return nullptr;
}

void Layout::findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget)
{
    // Without a base widget or a plain widget inside, the search chosen before stays in force.
    if (baseWidget == nullptr)
        return;
    Widget* first = findFirstNonLayoutWidget();
    if (first == nullptr)
        return;
    const Vec2 p = focusCentre(baseWidget);
    const Vec2 q = focusCentre(first);
    // Focus normally enters at the nearest child. If this layout lies against the direction of
    // travel, as after looping round, it enters at the farthest. Going RIGHT from x 300 to a first
    // widget at x 100 picks the farthest child; going LEFT between the same points picks the
    // nearest.
    bool nearest = true;
    switch (direction) {
    case FocusDirection::LEFT: nearest = p.x > q.x; break;
    case FocusDirection::RIGHT: nearest = !(p.x > q.x); break;
    case FocusDirection::UP: nearest = p.y < q.y; break;
    case FocusDirection::DOWN: nearest = p.y > q.y; break;
    }
    if (nearest) {
        passFocusToChildCallback = [this](FocusDirection d, Widget* w) { return findNearestChildWidgetIndex(d, w); };
    } else {
        passFocusToChildCallback = [this](FocusDirection d, Widget* w) { return findFarthestChildWidgetIndex(d, w); };
    }
}

Widget* Layout::getChildWidgetByIndex(ssize_t index) const
{
    const Vector<Node*>& children = getChildren();
    const ssize_t size = children.size();
    // Tries the wanted position and those after it, then those before it. With a widget at 0 and
    // plain nodes at 1 and 2, asking for 1 finds nothing ahead and returns the widget at 0. A
    // negative index searches from the start.
    for (ssize_t i = std::max<ssize_t>(index, 0); i < size; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(children.at(i)))
            return widget;
    }
    for (ssize_t i = std::min(index, size) - 1; i >= 0; --i) {
        if (auto* widget = dynamic_cast<Widget*>(children.at(i)))
            return widget;
    }
    return nullptr;
}

bool Layout::checkFocusEnabledChild() const
{
    for (Node* child : getChildren()) {
        if (isFocusEnabledWidget(child))
            return true;
    }
    return false;
}

Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    // Returning the layout itself means that no child took the focus; findNextFocusedWidget reads
    // a layout as the result that way and carries on in the parent.
    if (!checkFocusEnabledChild())
        return this;
    Widget* previous = getCurrentFocusedWidget();
    findProperSearchingFunctor(direction, previous);
    const int index = passFocusToChildCallback ? passFocusToChildCallback(direction, previous) : 0;
    Widget* widget = getChildWidgetByIndex(index);
    if (auto* layout = dynamic_cast<Layout*>(widget)) {
        // The flag makes the nested layout treat the call as focus coming in from outside, so it
        // goes down to its own children.
        layout->m_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, widget);
    return widget;
}

bool Layout::isLastWidgetInContainer(Widget* widget, FocusDirection direction) const
{
    // True when nothing lies beyond the widget in this direction up to the outermost layout of the
    // chain. Position matters only along a layout's own axis: for DOWN in a vertical list inside a
    // horizontal row the widget has to be last in the list, while its column in the row does not
    // matter. A parent that is neither horizontal nor vertical gives false.
    Layout* parent = asLayout(widget->getParent());
    if (parent == nullptr)
        return true;
    const Vector<Node*>& children = parent->getChildren();
    const bool first = !children.empty() && children.front() == widget;
    const bool last = !children.empty() && children.back() == widget;
    if (parent->getLayoutType() == Type::HORIZONTAL) {
        switch (direction) {
        case FocusDirection::LEFT: return first && isLastWidgetInContainer(parent, direction);
        case FocusDirection::RIGHT: return last && isLastWidgetInContainer(parent, direction);
        case FocusDirection::UP:
        case FocusDirection::DOWN: return isLastWidgetInContainer(parent, direction);
        }
    }
    if (parent->getLayoutType() == Type::VERTICAL) {
        switch (direction) {
        case FocusDirection::UP: return first && isLastWidgetInContainer(parent, direction);
        case FocusDirection::DOWN: return last && isLastWidgetInContainer(parent, direction);
        case FocusDirection::LEFT:
        case FocusDirection::RIGHT: return isLastWidgetInContainer(parent, direction);
        }
    }
    return false;
}

bool Layout::isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const
{
    // A looping ancestor counts only if its axis matches the direction; one on the other axis is
    // passed over, and one that is neither horizontal nor vertical ends the search with false.
    for (Layout* parent = asLayout(widget->getParent()); parent != nullptr; parent = asLayout(parent->getParent())) {
        if (!parent->isLoopFocus())
            continue;
        const bool horizontal = direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT;
        if (parent->getLayoutType() == Type::HORIZONTAL) {
            if (horizontal)
                return true;
        } else if (parent->getLayoutType() == Type::VERTICAL) {
            if (!horizontal)
                return true;
        } else {
            return false;
        }
    }
    return false;
}

Widget* Layout::leaveAtTheEnd(FocusDirection direction, Widget* current)
{
    // At the outer edge with no looping ancestor the focus stays where it is. Otherwise the search
    // goes on outside, with this layout as the current widget.
    if (isLastWidgetInContainer(current, direction) && !isWidgetAncestorSupportLoopFocus(this, direction))
        return asLayout(current) != nullptr ? current : getCurrentFocusedWidget();
    return Widget::findNextFocusedWidget(direction, this);
}

Widget* Layout::focusOnWidget(Widget* current, Widget* next, FocusDirection direction, bool forward)
{
    if (next == nullptr)
        return current;
    // A child that takes no focus becomes the new starting point, and the search moves one further
    // the same way.
    if (!next->isFocusEnabled())
        return forward ? getNextFocusedWidget(direction, next) : getPreviousFocusedWidget(direction, next);
    if (auto* layout = dynamic_cast<Layout*>(next)) {
        layout->m_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, next);
    return next;
}

Widget* Layout::getNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const ssize_t position = getChildren().getIndex(current);
    const ssize_t index = position + 1; // -1 when it is not a child: 0
    if (index < getChildren().size())
        return focusOnWidget(current, getChildWidgetByIndex(index), direction, true);
    if (m_loopFocus) {
        // Looping over children that all refuse focus would not end, as focusOnWidget keeps
        // calling back here for each of them.
        if (!checkFocusEnabledChild())
            return asLayout(current) != nullptr ? current : getCurrentFocusedWidget();
        return focusOnWidget(current, getChildWidgetByIndex(0), direction, true);
    }
    return leaveAtTheEnd(direction, current);
}

Widget* Layout::getPreviousFocusedWidget(FocusDirection direction, Widget* current)
{
    const ssize_t position = getChildren().getIndex(current);
    const ssize_t index = position - 1;
    // A current widget that is not a child has position -1 and is handled like the first child: it
    // wraps round or leaves.
    if (position >= 0 && index >= 0)
        return focusOnWidget(current, getChildWidgetByIndex(index), direction, false);
    if (m_loopFocus) {
        if (!checkFocusEnabledChild())
            return asLayout(current) != nullptr ? current : getCurrentFocusedWidget();
        // Going backwards past the first child wraps to the last one.
        return focusOnWidget(current, getChildWidgetByIndex(getChildren().size() - 1), direction, false);
    }
    return leaveAtTheEnd(direction, current);
}

Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // The layout acts in two roles. When focused itself, or when focus is being handed through it,
    // it passes focus down to a child or up to its parent; otherwise it moves focus among its
    // children.
    if (m_isFocusPassing || isFocused()) {
        // The flag is good for one call; left set, the next key press would be taken for focus
        // coming through again.
        m_isFocusPassing = false;
        Layout* parent = asLayout(getParent());
        if (m_passFocusToChild) {
            Widget* widget = passFocusToChild(direction, current);
            // A layout as the result means no plain widget inside took the focus, so the parent
            // goes on from this layout.
            if (asLayout(widget) != nullptr && parent != nullptr) {
                parent->m_isFocusPassing = true;
                return parent->findNextFocusedWidget(direction, this);
            }
            return widget;
        }
        if (parent != nullptr) {
            parent->m_isFocusPassing = true;
            return parent->findNextFocusedWidget(direction, this);
        }
        return this;
    }
    if (current == nullptr || !(current->isFocused() || asLayout(current) != nullptr))
        return current;
    // Handles a direction across the layout's axis, such as UP in a horizontal row: no sibling
    // lies that way, so focus stays at the outer edge or the search goes on outside.
    const auto across = [&]() -> Widget* {
        if (isLastWidgetInContainer(this, direction) && !isWidgetAncestorSupportLoopFocus(current, direction))
            return current;
        return Widget::findNextFocusedWidget(direction, this);
    };
    switch (m_layoutType) {
    case Type::HORIZONTAL:
        if (direction == FocusDirection::LEFT)
            return getPreviousFocusedWidget(direction, current);
        if (direction == FocusDirection::RIGHT)
            return getNextFocusedWidget(direction, current);
        return across();
    case Type::VERTICAL:
        if (direction == FocusDirection::UP)
            return getPreviousFocusedWidget(direction, current);
        if (direction == FocusDirection::DOWN)
            return getNextFocusedWidget(direction, current);
        return across();
    // Relative and absolute layouts have no order to step through, so focus stays on the current
    // widget.
    default: return current;
    }
}

} // namespace mica::ui
