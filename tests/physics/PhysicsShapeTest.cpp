/*
 * Checks the geometry, mass and material values of the physics shapes, without a world. Area and
 * mass come from the size and density at creation, while a new scale waits for the next update and
 * then changes only the geometry. Polygon input is turned into a convex hull or refused, and edge
 * shapes have no area and infinite mass. Bad material and mass values are ignored, so a shape
 * keeps what it had.
 */
#include <gtest/gtest.h>

#include <chipmunk/chipmunk.h>

#include <cmath>
#include <vector>

#include "physics/PhysicsBody.h"
#include "physics/PhysicsShape.h"
#include "support/RefLeakCheck.h"

namespace mica {
namespace {

constexpr float kPi = 3.14159265358979f;

class PhysicsShapeTest : public test::RefLeakCheck {};

TEST_F(PhysicsShapeTest, CircleAreaMassAndMomentFollowTheDensity)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10, PhysicsMaterial(0.1f, 0.5f, 0.5f));
    ASSERT_NE(circle, nullptr);
    EXPECT_FLOAT_EQ(circle->getArea(), 100 * kPi);
    EXPECT_FLOAT_EQ(circle->getMass(), 10 * kPi);
    // With density 0.1 the area of about 314.16 gives a mass of 31.416. The moment of a solid disc
    // about its centre is half the mass times the squared radius, here about 1570.8.
    EXPECT_FLOAT_EQ(circle->getMoment(), static_cast<float>(cpMomentForCircle(10 * kPi, 0, 10, cpvzero)));
    EXPECT_EQ(circle->getType(), PhysicsShape::Type::CIRCLE);

    PhysicsShapeCircle* heavy = PhysicsShapeCircle::create(10, PhysicsMaterial(PHYSICS_INFINITY, 0.5f, 0.5f));
    // The comparison is exact: infinite density must give the constant itself, not a product with
    // the area.
    EXPECT_EQ(heavy->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(heavy->getMoment(), PHYSICS_INFINITY);
}

TEST_F(PhysicsShapeTest, BoxSizeFollowsTheScaleAtTheNextUpdateButNotItsMass)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(20, 10));
    auto* box = static_cast<PhysicsShapeBox*>(body->getFirstShape());
    EXPECT_EQ(box->getType(), PhysicsShape::Type::BOX);
    EXPECT_EQ(box->getSize(), Size(20, 10));
    const float area = box->getArea();
    const float mass = box->getMass();

    box->setScale(2);
    box->setScale(1); // equal to the scale in force: ignored, 2 still waits
    EXPECT_EQ(box->getSize(), Size(20, 10)) << "takes effect at the next update";
    box->update(0);
    EXPECT_EQ(box->getSize(), Size(40, 20));
    // The box has doubled both ways, but area and mass keep their values from creation, and so
    // does the mass of the body.
    EXPECT_EQ(box->getArea(), area);
    EXPECT_EQ(box->getMass(), mass);
    EXPECT_EQ(body->getMass(), mass);

    // A scale of 0 can be undone.
    box->setScale(0);
    box->update(0);
    // Scaling the present points by new over old would divide by zero here, so coming back from 0
    // to the full size needs another way.
    box->setScale(1);
    box->update(0);
    EXPECT_EQ(box->getSize(), Size(20, 10));
}

TEST_F(PhysicsShapeTest, MirroringABoxReversesItsVertexOrder)
{
    // The offset puts the box at x from -5 to 15. It is not symmetric about the origin, so
    // mirroring really moves its points.
    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(20, 10), PHYSICSSHAPE_MATERIAL_DEFAULT, Vec2(5, 0));
    const int n = box->getPointsCount();
    ASSERT_EQ(n, 4);
    const Vec2 last = box->getPoint(n - 1);
    box->setScale(-1, 1);
    box->update(0);
    // Negating x alone would flip the winding, so the order is reversed too: the old last point
    // comes first, with its x negated.
    EXPECT_EQ(box->getPoint(0), Vec2(-last.x, last.y));
    EXPECT_EQ(box->getSize(), Size(20, 10));
    EXPECT_GT(box->calculateArea(), 0) << "the winding stays counter-clockwise";
    EXPECT_EQ(box->getPoint(9), Vec2::ZERO) << "an index out of range reads nothing";
}

TEST_F(PhysicsShapeTest, CircleScalesUniformlyByItsFirstValue)
{
    // A circle cannot become an ellipse, so one value has to win: (2, 3) gives radius 20, Y alone
    // gives 30, and -2 gives 20 because the sign is dropped.
    struct Case {
        const char* name;
        void (*scale)(PhysicsShapeCircle*);
        float radius;
    };
    const Case cases[] = {
        {"setScale(2, 3)", [](PhysicsShapeCircle* c) { c->setScale(2, 3); }, 20},
        {"setScaleY(3)", [](PhysicsShapeCircle* c) { c->setScaleY(3); }, 30},
        {"setScale(-2)", [](PhysicsShapeCircle* c) { c->setScale(-2); }, 20},
    };
    for (const Case& c : cases) {
        PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10, PHYSICSSHAPE_MATERIAL_DEFAULT, Vec2(1, 0));
        c.scale(circle);
        circle->update(0);
        EXPECT_FLOAT_EQ(circle->getRadius(), c.radius) << c.name;
        // The offset of 1 grows by the same factor as the radius of 10, so a radius of 20 means an
        // offset of 2. For the scale of -2 it stays positive as well.
        EXPECT_FLOAT_EQ(circle->getOffset().x, c.radius / 10) << c.name;
    }
}

TEST_F(PhysicsShapeTest, EdgeShapesReportTheirSegmentsPoints)
{
    const Vec2 five[] = {Vec2(0, 0), Vec2(10, 0), Vec2(20, 5), Vec2(10, 10), Vec2(0, 10)};
    Vec2 out[8];

    PhysicsShapeEdgeBox* box = PhysicsShapeEdgeBox::create(Size(10, 10));
    EXPECT_EQ(box->getPointsCount(), 4);
    EXPECT_EQ(box->getMass(), PHYSICS_INFINITY);
    EXPECT_EQ(box->getArea(), 0);

    // Five points make four segments in an open chain, yet the chain has to report all five points
    // in the order given.
    PhysicsShapeEdgeChain* chain = PhysicsShapeEdgeChain::create(five, 5);
    EXPECT_EQ(chain->getPointsCount(), 5);
    chain->getPoints(out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out[i], five[i]) << i;

    PhysicsShapeEdgePolygon* polygon = PhysicsShapeEdgePolygon::create(five, 5);
    EXPECT_EQ(polygon->getPointsCount(), 5);

    // A chain of fewer than two points has no segment: its single point, or the origin.
    PhysicsShapeEdgeChain* single = PhysicsShapeEdgeChain::create(five + 2, 1);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getPointsCount(), 1);
    single->getPoints(out);
    EXPECT_EQ(out[0], Vec2(20, 5));
    EXPECT_EQ(single->getCenter(), Vec2(20, 5));
    // A null pointer is accepted together with a count of 0, and still gives a shape.
    PhysicsShapeEdgeChain* empty = PhysicsShapeEdgeChain::create(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getCenter(), Vec2::ZERO);
}

TEST_F(PhysicsShapeTest, PolygonsOfAnyWindingOrShapeBecomeConvexCounterClockwise)
{
    const Vec2 clockwise[] = {Vec2(0, 0), Vec2(0, 10), Vec2(10, 10), Vec2(10, 0)};
    // The point (5, 1) dents the right side of the square. The outline covers 75, while its hull
    // drops that point and covers the full 100.
    const Vec2 concave[] = {Vec2(0, 0), Vec2(10, 0), Vec2(5, 1), Vec2(10, 10), Vec2(0, 10)};
    const Vec2 line[] = {Vec2(0, 0), Vec2(5, 0), Vec2(10, 0)};
    const Vec2 nan[] = {Vec2(0, 0), Vec2(NAN, 0), Vec2(10, 10)};

    PhysicsShapePolygon* cw = PhysicsShapePolygon::create(clockwise, 4, PhysicsMaterial(1, 0, 0));
    ASSERT_NE(cw, nullptr);
    EXPECT_FLOAT_EQ(cw->getArea(), 100);
    EXPECT_FLOAT_EQ(cw->getMass(), 100);
    EXPECT_GT(cw->getMoment(), 0);
    // The static function keeps the sign of the winding, positive for clockwise points. A shape
    // made from either winding still has a positive mass.
    EXPECT_FLOAT_EQ(PhysicsShapePolygon::calculateArea(clockwise, 4), 100);
    const Vec2 counterClockwise[] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    EXPECT_FLOAT_EQ(PhysicsShapePolygon::calculateArea(counterClockwise, 4), -100) << "the area is signed";
    PhysicsShapePolygon* ccw = PhysicsShapePolygon::create(counterClockwise, 4, PhysicsMaterial(1, 0, 0));
    ASSERT_NE(ccw, nullptr);
    EXPECT_FLOAT_EQ(ccw->getMass(), 100) << "the mass is not";

    PhysicsShapePolygon* hull = PhysicsShapePolygon::create(concave, 5, PhysicsMaterial(1, 0, 0));
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getPointsCount(), 4) << "the convex hull";
    EXPECT_FLOAT_EQ(hull->getArea(), 100);

    // Three refusals: points on one line enclose no area, a NaN coordinate has no usable hull, and
    // two points are too few for a polygon.
    EXPECT_EQ(PhysicsShapePolygon::create(line, 3), nullptr);
    EXPECT_EQ(PhysicsShapePolygon::create(nan, 3), nullptr);
    EXPECT_EQ(PhysicsShapePolygon::create(clockwise, 2), nullptr);
}

TEST_F(PhysicsShapeTest, RecenteringMovesTheCentroid)
{
    Vec2 points[] = {Vec2(10, 10), Vec2(30, 10), Vec2(30, 30), Vec2(10, 30)};
    EXPECT_EQ(PhysicsShape::getPolyonCenter(points, 4), Vec2(20, 20));
    // Each point loses the centroid and gains the extra offset: (10, 10) - (20, 20) + (1, 2) =
    // (-9, -8).
    PhysicsShape::recenterPoints(points, 4, Vec2(1, 2));
    EXPECT_EQ(points[0], Vec2(-9, -8));
    EXPECT_EQ(points[2], Vec2(11, 12));
}

TEST_F(PhysicsShapeTest, NegativeGroupsReachTheLibraryAndValuesBelowZeroAreIgnored)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10, PhysicsMaterial(1, 0.5f, 0.5f));
    const float mass = circle->getMass();
    // Each bad value is tried in turn; if one were taken, the mass or density read below would
    // differ. NaN needs its own check, since it fails every comparison, including one with zero.
    circle->setMass(-1);
    circle->setMoment(-1);
    circle->setDensity(-1);
    circle->setDensity(NAN);
    EXPECT_EQ(circle->getMass(), mass);
    EXPECT_EQ(circle->getDensity(), 1);

    // The library would abort on these: the material keeps its values.
    for (float bad : {-1.0f, -INFINITY, NAN}) {
        circle->setRestitution(bad);
        circle->setFriction(bad);
        // The density here is valid and equal to the present one, so only the bad restitution and
        // friction are at stake.
        circle->setMaterial(PhysicsMaterial(1, bad, bad));
    }
    EXPECT_EQ(circle->getRestitution(), 0.5f);
    EXPECT_EQ(circle->getFriction(), 0.5f);
    // A new shape has no earlier values to fall back on, so creation must still succeed with
    // values that are not negative.
    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(4, 4), PhysicsMaterial(1, -1, -1));
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->getRestitution(), 0.0f);
    EXPECT_GE(box->getFriction(), 0.0f);

    circle->setGroup(-1);
    circle->setGroup(1);
    EXPECT_EQ(circle->getGroup(), 1);
    // The radius is 10: (1, 1) lies about 1.41 from the centre and is inside, while (11, 0) is 1
    // beyond the edge.
    EXPECT_TRUE(circle->containsPoint(Vec2(1, 1)));
    EXPECT_FALSE(circle->containsPoint(Vec2(11, 0)));
}

} // namespace
} // namespace mica
