#pragma once

#include "actions/Action.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief Moves its target so that a followed node (usually a child of the target) stays at the
 * centre of the screen, optionally kept within a world rectangle.
 *
 * The followed node is retained until the Follow is destroyed. The action ends when the followed
 * node leaves the running scene; a Follow without a followed node does nothing and is done at once.
 */
class Follow : public Action {
public:
    /// A zero `rect` means no limits.
    static Follow* create(Node* followedNode, const Rect& rect = Rect::ZERO);
    /// Always true.
    bool initWithTarget(Node* followedNode, const Rect& rect = Rect::ZERO);

    ~Follow() override;

    bool isBoundarySet() const { return m_boundarySet; }
    /// Overrides the flag only; the limits are not recomputed.
    void setBoundarySet(bool value) { m_boundarySet = value; }
    Node* getFollowedNode() const { return m_followedNode; }

    Follow* clone() const override;
    /// The same as `clone`.
    Follow* reverse() const override;
    void step(float dt) override;
    bool isDone() const override;
    void stop() override;

protected:
    Follow() = default;

    Node* m_followedNode{nullptr};
    bool m_boundarySet{false};
    bool m_boundaryFullyCovered{false};
    Vec2 m_halfScreenSize;
    Vec2 m_fullScreenSize;
    float m_leftBoundary{0};
    float m_rightBoundary{0};
    float m_topBoundary{0};
    float m_bottomBoundary{0};
    Rect m_worldRect;
};

} // namespace mica
