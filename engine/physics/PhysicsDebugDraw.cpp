/*
 * Turns the library's shapes and constraints into polygons, segments and dots on one draw node
 * placed in the world's scene. A drawing pass starts by clearing that node, then adds each shape
 * and joint it is handed, so the picture builds up until the next clear. Shapes and joints reach
 * the library objects through their info records, and a missing record draws nothing. The drawer
 * holds its own reference to the node from construction to destruction.
 */
#include "physics/PhysicsDebugDraw.h"

#include <chipmunk/chipmunk.h>
// The library keeps a shape's kind and its placed (world-space) geometry in its own records.
#include <chipmunk/chipmunk_structs.h>

#include <cmath>
#include <new>
#include <vector>

#include "physics/PhysicsHelper.h"
#include "physics/PhysicsInfo.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "scene/DrawNode.h"
#include "scene/Scene.h"

namespace mica {

// Fill is mostly transparent (alpha 0.3), so overlapping shapes stay visible through each other,
// while outlines are opaque.
const Color4F PhysicsDebugDraw::kShapeFillColor(1.0f, 0.0f, 0.0f, 0.3f);
const Color4F PhysicsDebugDraw::kShapeOutlineColor(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F PhysicsDebugDraw::kJointLineColor(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F PhysicsDebugDraw::kJointDotColor(0.0f, 1.0f, 0.0f, 1.0f);

namespace {

constexpr int kCircleSegments = 12;
// Dots have twice the radius of the joint lines, so an anchor stands out at the end of its line.
constexpr float kLineRadius = 1.0f;
constexpr float kDotRadius = 2.0f;

// A point of a body given in its coordinates: the body's position plus the point turned by its rotation.
Vec2 placed(cpBody* body, cpVect local)
{
    // The rotation is a unit vector (cos, sin), not an angle. For a body at (10, 0) turned by 90
    // degrees it is (0, 1), so the local point (2, 0) becomes (0, 2) and lands at (10, 2).
    return PhysicsHelper::cpv2point(cpvadd(cpBodyGetPosition(body), cpvrotate(local, cpBodyGetRotation(body))));
}

} // namespace

PhysicsDebugDraw* PhysicsDebugDraw::construct(PhysicsWorld& world)
{
    // The node is checked here because the constructor uses it at once without a test.
    DrawNode* node = DrawNode::create();
    if (node == nullptr)
        return nullptr;
    // If this allocation fails the constructor does not run, so nothing has been added to the
    // scene and the caller gets null.
    return new (std::nothrow) PhysicsDebugDraw(world, node);
}

PhysicsDebugDraw::PhysicsDebugDraw(PhysicsWorld& world, DrawNode* node) : m_drawNode(node), m_world(&world)
{
    m_drawNode->retain();
    world.getScene().addChild(m_drawNode);
}

PhysicsDebugDraw::~PhysicsDebugDraw()
{
    // Detach first, release last: the reference taken in the constructor keeps the node alive
    // through the removal, even if the scene held the only other one.
    m_drawNode->removeFromParent();
    m_drawNode->release();
}

bool PhysicsDebugDraw::begin()
{
    m_drawNode->clear();
    return true;
}

void PhysicsDebugDraw::drawShape(PhysicsShape& shape)
{
    if (shape.getInfo() == nullptr)
        return;
    // Shared by the polygons of this shape and resized for each, so its storage can be reused.
    std::vector<Vec2> points;
    for (cpShape* s : shape.getInfo()->getShapes()) {
        switch (s->klass->type) {
        case CP_POLY_SHAPE: {
            // The first `count` planes hold the vertices as the library last placed them.
            const auto* poly = reinterpret_cast<const cpPolyShape*>(s);
            points.resize(static_cast<size_t>(poly->count));
            for (int i = 0; i < poly->count; ++i)
                points[static_cast<size_t>(i)] = PhysicsHelper::cpv2point(poly->planes[i].v0);
            m_drawNode->drawPolygon(points.data(), poly->count, kShapeFillColor, 1, kShapeOutlineColor);
            break;
        }
        case CP_SEGMENT_SHAPE: {
            const auto* segment = reinterpret_cast<const cpSegmentShape*>(s);
            // A segment of zero thickness is drawn with radius 1 to keep it visible; other radii
            // are used unchanged.
            const float radius = segment->r == 0 ? 1.0f : static_cast<float>(segment->r);
            m_drawNode->drawSegment(PhysicsHelper::cpv2point(segment->ta), PhysicsHelper::cpv2point(segment->tb), radius,
                                    kShapeOutlineColor);
            break;
        }
        case CP_CIRCLE_SHAPE: {
            // The offset is added as it is, not turned with the body.
            const Vec2 center = PhysicsHelper::cpv2point(cpvadd(cpBodyGetPosition(cpShapeGetBody(s)), cpCircleShapeGetOffset(s)));
            const float radius = static_cast<float>(cpCircleShapeGetRadius(s));
            Vec2 circle[kCircleSegments];
            for (int i = 0; i < kCircleSegments; ++i) {
                // Each step is a twelfth of a full turn, 30 degrees: i = 3 gives pi / 2, a point
                // straight above the centre. The 12 here has to match kCircleSegments, or the
                // outline would not go round exactly once.
                const auto angle = static_cast<float>(static_cast<double>(static_cast<float>(i)) * M_PI / 12 * 2);
                circle[i] = center + Vec2(radius * std::cos(angle), radius * std::sin(angle));
            }
            m_drawNode->drawPolygon(circle, kCircleSegments, kShapeFillColor, 1, kShapeOutlineColor);
            break;
        }
        default:
            break;
        }
    }
}

void PhysicsDebugDraw::drawJoint(PhysicsJoint& joint)
{
    if (joint.getInfo() == nullptr)
        return;
    for (cpConstraint* c : joint.getInfo()->getJoints()) {
        cpBody* a = cpConstraintGetBodyA(c);
        cpBody* b = cpConstraintGetBodyB(c);
        // These three kinds link one anchor on each body, so they share the drawing and differ
        // only in the getters. The kind is tested before a getter is called because the library's
        // getters assert on a constraint of another kind.
        if (cpConstraintIsPinJoint(c) || cpConstraintIsSlideJoint(c) || cpConstraintIsDampedSpring(c)) {
            cpVect anchorA;
            cpVect anchorB;
            if (cpConstraintIsPinJoint(c)) {
                anchorA = cpPinJointGetAnchorA(c);
                anchorB = cpPinJointGetAnchorB(c);
            } else if (cpConstraintIsSlideJoint(c)) {
                anchorA = cpSlideJointGetAnchorA(c);
                anchorB = cpSlideJointGetAnchorB(c);
            } else {
                anchorA = cpDampedSpringGetAnchorA(c);
                anchorB = cpDampedSpringGetAnchorB(c);
            }
            const Vec2 pa = placed(a, anchorA);
            const Vec2 pb = placed(b, anchorB);
            m_drawNode->drawSegment(pa, pb, kLineRadius, kJointLineColor);
            m_drawNode->drawDot(pa, kDotRadius, kJointDotColor);
            m_drawNode->drawDot(pb, kDotRadius, kJointDotColor);
        } else if (cpConstraintIsPivotJoint(c)) {
            // Each body's own idea of the pivot gets a dot; the two coincide while the joint holds
            // and move apart when it is stretched.
            m_drawNode->drawDot(placed(a, cpPivotJointGetAnchorA(c)), kDotRadius, kJointDotColor);
            m_drawNode->drawDot(placed(b, cpPivotJointGetAnchorB(c)), kDotRadius, kJointDotColor);
        } else if (cpConstraintIsGrooveJoint(c)) {
            // Both groove ends are in body A's coordinates, while the anchor that slides along it
            // belongs to body B.
            m_drawNode->drawSegment(placed(a, cpGrooveJointGetGrooveA(c)), placed(a, cpGrooveJointGetGrooveB(c)),
                                    kLineRadius, kJointLineColor);
            m_drawNode->drawDot(placed(b, cpGrooveJointGetAnchorB(c)), kDotRadius, kJointDotColor);
        }
        // Gears, rotary springs and limits, ratchets and motors have nothing to place.
    }
}

} // namespace mica
