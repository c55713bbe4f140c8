#pragma once

#include "core/base/Types.h"

namespace mica {

class DrawNode;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorld;

/**
 * @brief Draws a world's shapes and joints as coloured outlines into one draw node, a child of
 * the world's scene (so in the world's coordinates). The world makes it on its first frame drawn
 * with a non-zero debug-draw mask and redraws everything each frame; setting the mask to 0 or
 * destroying the world deletes it, which takes the draw node out of the scene.
 */
class PhysicsDebugDraw {
public:
    static const Color4F kShapeFillColor;
    static const Color4F kShapeOutlineColor;
    static const Color4F kJointLineColor;
    static const Color4F kJointDotColor;

    /// A drawer whose draw node is already in the world's scene; null when the node cannot be made.
    static PhysicsDebugDraw* construct(PhysicsWorld& world);

    /// Clears the drawing; false stops this frame's drawing.
    virtual bool begin();
    virtual void end() {}
    /// Each library shape of the shape, where the library last placed it.
    virtual void drawShape(PhysicsShape& shape);
    /// Lines and anchor dots of the joint's distance-keeping, pivot and groove constraints.
    virtual void drawJoint(PhysicsJoint& joint);
    virtual void drawContact() {}
    virtual ~PhysicsDebugDraw();

    PhysicsDebugDraw(const PhysicsDebugDraw&) = delete;
    PhysicsDebugDraw& operator=(const PhysicsDebugDraw&) = delete;

    DrawNode* getDrawNode() const { return m_drawNode; }

protected:
    PhysicsDebugDraw(PhysicsWorld& world, DrawNode* node);

    // Retained as well as held by the scene: a script that empties the scene must not leave the
    // drawer with a freed node.
    DrawNode* m_drawNode{nullptr};
    PhysicsWorld* m_world{nullptr};
};

} // namespace mica
