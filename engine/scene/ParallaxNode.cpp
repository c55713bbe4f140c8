/*
 * Keeps a list of ratio and offset entries beside the ordinary child list and uses it to place the
 * children as the node moves. `addChild` makes the entry and places the child, `visit` places all
 * of them again when the absolute position differs from `m_lastPosition`, and the remove methods
 * drop entries together with children. The two lists must stay in step, because an entry holds a
 * bare pointer to its child.
 */
#include "scene/ParallaxNode.h"

#include <new>

#include "core/base/Log.h"

namespace mica {

PointObject* PointObject::create(const Vec2& ratio, const Vec2& offset)
{
    auto* ret = new (std::nothrow) PointObject(ratio, offset);
    if (ret)
        ret->autorelease();
    return ret;
}

ParallaxNode::ParallaxNode()
{
    m_parallaxArray = mcArrayNew(5);
}

ParallaxNode::~ParallaxNode()
{
    if (m_parallaxArray)
        mcArrayFree(m_parallaxArray);
}

ParallaxNode* ParallaxNode::create()
{
    auto* ret = new (std::nothrow) ParallaxNode();
    if (ret && ret->m_parallaxArray) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

void ParallaxNode::addChild(Node* child, int z, const Vec2& ratio, const Vec2& offset)
{
    // Refused here rather than after the entry is made: an entry without a child of this node
    // would move a node that belongs to someone else.
    if (child == nullptr || child->getParent() != nullptr || isRefusedChild(child))
        return;
    PointObject* entry = PointObject::create(ratio, offset);
    if (entry == nullptr)
        return;
    entry->setChild(child);
    mcArrayAppendObjectWithResize(m_parallaxArray, entry);

    const Vec2 p = absolutePosition();
    // With p.x = 100, ratio 0.5 and offset 0 the child sits at 0 + 50 - 100 = -50, so it appears
    // to have moved 50 while the node moved 100.
    child->setPosition(offset.x + p.x * ratio.x - p.x, offset.y + p.y * ratio.y - p.y);

    Node::addChild(child, z, child->getName());
}

void ParallaxNode::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    log("ParallaxNode: use addChild with a ratio and an offset");
}

void ParallaxNode::addChild(Node* /*child*/, int /*zOrder*/, const std::string& /*name*/)
{
    log("ParallaxNode: use addChild with a ratio and an offset");
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    for (ssize_t i = 0; i < m_parallaxArray->count; ++i) {
        auto* point = static_cast<PointObject*>(m_parallaxArray->items[i]);
        // The entry goes before the child does: the base call may free the child, and a remaining
        // entry would make `visit` move a dead node.
        if (point->getChild() == child) {
            mcArrayRemoveObjectAtIndex(m_parallaxArray, i, true);
            break;
        }
    }
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    mcArrayRemoveAllObjects(m_parallaxArray);
    Node::removeAllChildrenWithCleanup(cleanup);
}

Vec2 ParallaxNode::absolutePosition() const
{
    Vec2 position = m_position;
    for (const Node* node = m_parent; node != nullptr; node = node->getParent())
        position += node->getPosition();
    return position;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const Vec2 p = absolutePosition();
    // Children are placed before `Node::visit`, so this same visit computes their transforms from
    // the new positions. An unmoved node skips the loop.
    if (!p.equals(m_lastPosition)) {
        for (ssize_t i = 0; i < m_parallaxArray->count; ++i) {
            auto* point = static_cast<PointObject*>(m_parallaxArray->items[i]);
            const Vec2& ratio = point->getRatio();
            const Vec2& offset = point->getOffset();
            point->getChild()->setPosition(offset.x + p.x * ratio.x - p.x, offset.y + p.y * ratio.y - p.y);
        }
        m_lastPosition = p;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace mica
