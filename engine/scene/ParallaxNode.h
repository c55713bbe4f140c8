#pragma once

#include "core/base/CArray.h"
#include "scene/Node.h"

namespace mica {

/// A parallax child's ratio and offset; the child is not retained.
class PointObject : public Ref {
public:
    static PointObject* create(const Vec2& ratio, const Vec2& offset);

    const Vec2& getRatio() const { return m_ratio; }
    void setRatio(const Vec2& ratio) { m_ratio = ratio; }
    const Vec2& getOffset() const { return m_offset; }
    void setOffset(const Vec2& offset) { m_offset = offset; }
    Node* getChild() const { return m_child; }
    void setChild(Node* child) { m_child = child; }

private:
    PointObject(const Vec2& ratio, const Vec2& offset) : m_ratio(ratio), m_offset(offset) {}

    Vec2 m_ratio;
    Vec2 m_offset;
    Node* m_child{nullptr};
};

/**
 * @brief Moves each child by a fraction of the node's own movement, so that layers scroll at
 * different speeds.
 *
 * A child sits at offset + p × ratio − p in the node's space, p being the node's absolute
 * position (its position plus its ancestors', translations only); the children are placed again
 * before a visit whenever p changed. Only `addChild` with a ratio and an offset adds a child.
 */
class ParallaxNode : public Node {
public:
    static ParallaxNode* create();

    ~ParallaxNode() override;

    void addChild(Node* child, int z, const Vec2& ratio, const Vec2& offset);
    /// Refused: a parallax child needs a ratio and an offset.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup) override;
    using Node::removeChild;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    mcArray* getParallaxArray() const { return m_parallaxArray; }

protected:
    ParallaxNode();

    Vec2 absolutePosition() const;

    Vec2 m_lastPosition{-100, -100};
    mcArray* m_parallaxArray{nullptr};
};

} // namespace mica
