/*
 * Gives a node a second, separate list of children for its own parts, which the ordinary child
 * methods do not see. This class therefore repeats for that list what the base node does for its
 * own: adding, removing, sorting, visiting, enter and exit events, camera mask, colour and
 * opacity. Callbacks run in the middle of many of these steps and may add or remove children, so
 * the code walks snapshots and checks a child's parent again before going on.
 */
#include "scene/ProtectedNode.h"

#include <algorithm>
#include <new>

#include "core/base/Log.h"
#include "core/frame/Director.h"
#include "physics/PhysicsBody.h"
#include "scene/Scene.h"
#include "scene/detail/NodeCascade.h"

namespace mica {

namespace {

// Runs `fn` on each protected child still held; callbacks may change the list.
template <typename Fn>
void forEachProtectedChild(Node* parent, const Vector<Node*>& children, Fn fn)
{
    // The snapshot holds a reference to each child, so one removed by an earlier callback is still
    // valid to look at; the parent check then skips it.
    if (children.empty())
        return;
    const Vector<Node*> snapshot(children);
    for (Node* child : snapshot) {
        if (child->getParent() == parent)
            fn(child);
    }
}

} // namespace

ProtectedNode* ProtectedNode::create()
{
    auto* ret = new (std::nothrow) ProtectedNode();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

ProtectedNode::~ProtectedNode()
{
    // A child may outlive this node if someone else retains it, and must not keep a pointer to a
    // dead parent.
    for (Node* child : m_protectedChildren)
        child->setParent(nullptr);
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (child)
        addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (child)
        addProtectedChild(child, localZOrder, child->getTag());
}

// Links the child completely, with list entry, order, tag and parent, before any callback runs, so
// that `onEnter` sees a finished tree and may even remove the child again. A refused child is left
// untouched.
void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    // The same guard as for ordinary children: a node in two lists, or under itself, breaks
    // every walk of the tree.
    if (child == nullptr || child->getParent() != nullptr) {
        log("ProtectedNode: addProtectedChild: child is null or already has a parent");
        return;
    }
    for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->getParent()) {
        if (ancestor == child) {
            log("ProtectedNode: addProtectedChild: child is this node or one of its ancestors");
            return;
        }
    }

    // A node without a parent may still be drawn by another node; that one lets go of it before it
    // is taken over here.
    if (Node* drawer = child->getDrawingParent())
        drawer->releaseDrawnNode(child);

    if (m_protectedChildren.empty())
        m_protectedChildren.reserve(4);

    m_reorderProtectedChildDirty = true;
    m_protectedChildren.pushBack(child);
    // A node's own parts draw for the cameras it draws for, whenever they are made.
    child->setCameraMask(getCameraMask(), true);
    child->setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setParent(this);
    // The counter is shared by the nodes and only grows, which records that this child came after
    // its siblings.
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // The search starts at this node and stops at the first scene with a physics world; without
    // one the child joins none.
    for (Node* node = this; node != nullptr; node = node->getParent()) {
        auto* scene = dynamic_cast<Scene*>(node);
        if (scene && scene->getPhysicsWorld()) {
            scene->addChildToPhysicsWorld(child);
            break;
        }
    }

    if (m_running) {
        child->onEnter();
        // `onEnter` may have removed the child or given it to another parent, so the second event
        // is sent only if it is still here.
        if (m_isTransitionFinished && child->getParent() == this)
            child->onEnterTransitionDidFinish();
    }

    detail::cascadeIntoNewChild(this, child);
    // Protected children always show the node's displayed look (see updateDisplayedOpacity), so a
    // renderer made after the node was tinted or faded starts tinted or faded too.
    if (child->getParent() == this) {
        // Covers only the case where cascading is off; with cascading on, the call above has
        // passed the look down.
        if (!m_cascadeColorEnabled)
            child->updateDisplayedColor(m_displayedColor);
        if (!m_cascadeOpacityEnabled)
            child->updateDisplayedOpacity(m_displayedOpacity);
    }
}

// Returns the first match in the list's current order, which sorting can change, so tags should be
// unique when a certain child is meant.
Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    for (Node* child : m_protectedChildren) {
        if (child && child->getTag() == tag)
            return child;
    }
    return nullptr;
}

// Runs the exit events, physics removal and cleanup, then clears the parent. Returns false if a
// callback has already taken the child away, and the caller must then leave the list alone; on
// true the caller still has to erase the entry. The caller must hold a reference to the child
// throughout.
bool ProtectedNode::detachProtectedChild(Node* child, bool cleanup)
{
    if (m_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (PhysicsBody* body = child->getPhysicsBody())
        body->removeFromWorld();
    if (cleanup)
        child->cleanup();
    if (child->getParent() != this)
        return false;
    child->setParent(nullptr);
    return true;
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (child == nullptr || m_protectedChildren.empty())
        return;
    if (m_protectedChildren.getIndex(child) == -1)
        return;
    // Kept alive across the callbacks, which may remove it themselves.
    child->retain();
    if (detachProtectedChild(child, cleanup)) {
        // Looked up again because the callbacks may have shifted the list since the first check.
        const ssize_t index = m_protectedChildren.getIndex(child);
        if (index != -1)
            m_protectedChildren.erase(index);
    }
    child->release();
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (Node* child = getProtectedChildByTag(tag))
        removeProtectedChild(child, cleanup);
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    // Exit callbacks may change the list; walk a retained snapshot.
    const Vector<Node*> children(m_protectedChildren);
    for (Node* child : children) {
        // Children that an earlier callback removed are skipped, and ones that a callback adds are
        // not in the snapshot and stay.
        if (child->getParent() == this && detachProtectedChild(child, cleanup))
            m_protectedChildren.eraseObject(child);
    }
}

// Only marks the list as unsorted; the child moves at the next `sortAllProtectedChildren`, which
// `visit` calls. The fresh arrival number treats it as the newest among siblings of equal z order.
void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (child == nullptr)
        return;
    m_reorderProtectedChildDirty = true;
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->setLocalZOrder(localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!m_reorderProtectedChildDirty)
        return;
    std::stable_sort(m_protectedChildren.begin(), m_protectedChildren.end(), nodeComparisonLess);
    m_reorderProtectedChildDirty = false;
}

// Queues back to front: ordinary children below zero, protected ones below zero, the node itself,
// the other protected ones, then the other ordinary ones. The two lists are not merged by z order,
// so a protected child at -5 still comes after an ordinary one at -1.
void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // A node outside the visiting camera's mask skips its whole subtree, not just its own drawing.
    if (!m_visible || !isVisitableByVisitingCamera())
        return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, m_modelViewTransform);

    sortAllChildren();
    sortAllProtectedChildren();

    const ssize_t ordinary = visitChildrenBelowZero(renderer, flags);

    // The index is kept after this loop, so the second one continues at the first child with a z
    // order of 0 or more. Both rely on the sorting above.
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

    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// Like the enter and exit events below, this runs the base node's part first and the protected
// children after it.
void ProtectedNode::cleanup()
{
    Node::cleanup();
    forEachProtectedChild(this, m_protectedChildren, [](Node* child) { child->cleanup(); });
}

void ProtectedNode::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (!applyChildren)
        return;
    for (Node* child : m_protectedChildren)
        child->setCameraMask(mask, true);
}

void ProtectedNode::onEnter()
{
    Node::onEnter();
    forEachProtectedChild(this, m_protectedChildren, [](Node* child) { child->onEnter(); });
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    Node::onEnterTransitionDidFinish();
    forEachProtectedChild(this, m_protectedChildren, [](Node* child) { child->onEnterTransitionDidFinish(); });
}

void ProtectedNode::onExit()
{
    Node::onExit();
    forEachProtectedChild(this, m_protectedChildren, [](Node* child) { child->onExit(); });
}

void ProtectedNode::onExitTransitionDidStart()
{
    Node::onExitTransitionDidStart();
    forEachProtectedChild(this, m_protectedChildren, [](Node* child) { child->onExitTransitionDidStart(); });
}

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Scales the node's own opacity by the parent's and drops the fraction: 200 under a parent at
    // 128 gives 100.39, stored as 100.
    m_displayedOpacity = static_cast<uint8_t>(static_cast<double>(m_realOpacity) * parentOpacity / 255.0);
    updateColor();
    if (m_cascadeOpacityEnabled) {
        for (Node* child : children())
            child->updateDisplayedOpacity(m_displayedOpacity);
    }
    // Outside the cascade test on purpose: the flag governs ordinary children only, while
    // protected ones follow the node as parts of it.
    for (Node* child : m_protectedChildren)
        child->updateDisplayedOpacity(m_displayedOpacity);
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    m_displayedColor.r = static_cast<uint8_t>(static_cast<double>(m_realColor.r) * parentColor.r / 255.0);
    m_displayedColor.g = static_cast<uint8_t>(static_cast<double>(m_realColor.g) * parentColor.g / 255.0);
    m_displayedColor.b = static_cast<uint8_t>(static_cast<double>(m_realColor.b) * parentColor.b / 255.0);
    updateColor();
    if (m_cascadeColorEnabled) {
        for (Node* child : children())
            child->updateDisplayedColor(m_displayedColor);
    }
    for (Node* child : m_protectedChildren)
        child->updateDisplayedColor(m_displayedColor);
}

// Passing 255 as the parent's opacity is neutral, as x * 255 / 255 is x, so children return to
// their own values. Protected ones are reset too, until the next `updateDisplayedOpacity` reaches
// them.
void ProtectedNode::disableCascadeOpacity()
{
    m_displayedOpacity = m_realOpacity;
    for (Node* child : children())
        child->updateDisplayedOpacity(255);
    for (Node* child : m_protectedChildren)
        child->updateDisplayedOpacity(255);
}

void ProtectedNode::disableCascadeColor()
{
    // White has 255 in each channel and so leaves a child's own colour unscaled.
    for (Node* child : children())
        child->updateDisplayedColor(Color3B::WHITE);
    for (Node* child : m_protectedChildren)
        child->updateDisplayedColor(Color3B::WHITE);
}

} // namespace mica
