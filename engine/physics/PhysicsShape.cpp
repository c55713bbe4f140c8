/*
 * Gives the engine's collision shapes their Chipmunk geometry, mass and surface values. An init
 * checks its input, builds library shapes on a shared body, stores them in m_info and only then
 * sets mass and moment, which solid shapes derive from that geometry. Solid shapes weigh area
 * times density; edges are infinitely heavy. Scaling is deferred: setters record a wanted scale
 * and mark the shape dirty, and the next update rebuilds the geometry from the stored unscaled
 * points before the base class commits the scale. Geometry getters read the library shapes, so
 * they show a new scale only after that update.
 */
#include "physics/PhysicsShape.h"

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>
#include <chipmunk/chipmunk_unsafe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsInfo.h"

namespace mica {

const PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.5f, 0.5f);

namespace {

// A count of zero gives true, so the callers test the count themselves.
bool allFinite(const Vec2* points, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!PhysicsHelper::isFinite(points[i]))
            return false;
    }
    return true;
}

// Twice the signed area; positive for counter-clockwise points.
double signedArea2(const std::vector<cpVect>& v)
{
    double sum = 0;
    // The index wraps to join the last point to the first. For (0, 0), (4, 0), (4, 3), (0, 3) the
    // products are 0, 12, 12 and 0, together 24 for an area of 12.
    for (size_t i = 0; i < v.size(); ++i)
        sum += cpvcross(v[i], v[(i + 1) % v.size()]);
    return sum;
}

// Looks at the turn between each edge and the next: a negative cross product is a right turn and
// fails. A straight run gives 0 and passes, so points in the middle of a side are kept. The area
// test at the end rejects points that all lie on one line.
bool isConvexCounterClockwise(const std::vector<cpVect>& v)
{
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        const cpVect e1 = cpvsub(v[(i + 1) % n], v[i]);
        const cpVect e2 = cpvsub(v[(i + 2) % n], v[(i + 1) % n]);
        if (cpvcross(e1, e2) < 0)
            return false;
    }
    return signedArea2(v) > 0;
}

// The centroid of the points as a polygon, or their mean when they enclose no area.
Vec2 centroidOf(const std::vector<cpVect>& v)
{
    if (v.empty())
        return Vec2::ZERO;
    // The library divides by the area, so points on a line would give NaN, and the finite test
    // below catches what still goes wrong for tiny areas or huge coordinates. Both cases fall
    // through to the mean: (0, 0), (4, 0), (8, 0) gives (4, 0).
    if (v.size() >= 3 && std::fabs(signedArea2(v)) > 0) {
        const cpVect c = cpCentroidForPoly(static_cast<int>(v.size()), v.data());
        if (std::isfinite(c.x) && std::isfinite(c.y))
            return PhysicsHelper::cpv2point(c);
    }
    cpVect sum = cpvzero;
    for (const cpVect& p : v)
        sum = cpvadd(sum, p);
    return PhysicsHelper::cpv2point(cpvmult(sum, 1.0 / static_cast<double>(v.size())));
}

// Scales about the origin of the body, not the centre of the shape, so a shape placed off the
// origin also moves away from it as it grows.
cpVect scaled(const Vec2& p, float sx, float sy)
{
    return cpv(static_cast<double>(p.x * sx), static_cast<double>(p.y * sy));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PhysicsShape

PhysicsShape::~PhysicsShape()
{
    // Still null when init stopped before making it, which delete accepts.
    delete m_info;
}

// Has to succeed before a kind makes library shapes, because those are stored in m_info. Kinds
// built on another one, such as the box on the polygon, overwrite m_type afterwards.
bool PhysicsShape::init(Type type)
{
    m_info = new (std::nothrow) PhysicsShapeInfo(this);
    if (m_info == nullptr)
        return false;
    m_type = type;
    return true;
}

// Needs the library shape in m_info, since the area is read from it. The order is fixed too,
// because the moment is computed from m_mass. A circle of radius 10 without offset and with
// density 0.5 gets area 314.16, mass 157.08 and moment 157.08 * 50 = 7854.
void PhysicsShape::initMassFromMaterial(const PhysicsMaterial& material)
{
    m_area = calculateArea();
    // Infinity is kept out of the product, as an area of 0 times infinity would be NaN.
    m_mass = material.density == PHYSICS_INFINITY ? PHYSICS_INFINITY : m_area * material.density;
    m_moment = calculateDefaultMoment();
    setMaterial(material);
}

// An edge has no area to weigh, so its mass is set directly. The setMaterial call goes on to
// setDensity, which for a finite density changes the mass only when m_area is above zero; this
// method leaves m_area alone, so an edge stays infinitely heavy while that is zero.
void PhysicsShape::initEdgeMass(const PhysicsMaterial& material)
{
    m_mass = PHYSICS_INFINITY;
    m_moment = PHYSICS_INFINITY;
    setMaterial(material);
}

void PhysicsShape::setMass(float mass)
{
    // Written as a negated comparison so that NaN is refused along with negative values; the
    // setters below use the same form. Zero and infinity pass.
    if (!(mass >= 0))
        return;
    if (m_body) {
        // The body's total contains the old share of this shape, so that is taken out before the
        // new one goes in: from 5 to 8 the body is given -5, then 8. A single call with the
        // difference would pass NaN when both masses are infinite. The old value is needed here,
        // so m_mass is overwritten last.
        m_body->addMass(-m_mass);
        m_body->addMass(mass);
    }
    m_mass = mass;
}

void PhysicsShape::setMoment(float moment)
{
    if (!(moment >= 0))
        return;
    if (m_body) {
        m_body->addMoment(-m_moment);
        m_body->addMoment(moment);
    }
    m_moment = moment;
}

// The mass follows the density: an area of 50 at density 2 weighs 100, and setMass passes the
// change on to an attached body. Without an area, a finite density is only recorded in the
// material.
void PhysicsShape::setDensity(float density)
{
    if (!(density >= 0))
        return;
    m_material.density = density;
    if (density == PHYSICS_INFINITY)
        setMass(PHYSICS_INFINITY);
    else if (m_area > 0)
        setMass(density * m_area);
}

void PhysicsShape::setRestitution(float restitution)
{
    // The physics library aborts the process on a negative elasticity or friction.
    if (!(restitution >= 0))
        return;
    m_material.restitution = restitution;
    // One engine shape can own several library shapes, as the edge polygon does, and each needs
    // the value.
    for (cpShape* shape : m_info->getShapes())
        cpShapeSetElasticity(shape, restitution);
}

void PhysicsShape::setFriction(float friction)
{
    if (!(friction >= 0))
        return;
    m_material.friction = friction;
    for (cpShape* shape : m_info->getShapes())
        cpShapeSetFriction(shape, friction);
}

// Each setter judges its own value, so a material with one bad number is applied in part: with a
// friction of -1 the density and restitution still change and the old friction stays.
void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

// Takes a point in world coordinates. The library returns the signed distance to the surface,
// negative inside, so a point exactly on the outline does not count. For an edge the border is
// what can contain a point: with a border of 2, a point 1.5 from the line gives -0.5 and is
// inside.
bool PhysicsShape::containsPoint(const Vec2& point) const
{
    if (!PhysicsHelper::isFinite(point))
        return false;
    for (cpShape* shape : m_info->getShapes()) {
        cpPointQueryInfo info;
        if (cpShapePointQuery(shape, PhysicsHelper::point2cpv(point), &info) < 0)
            return true;
    }
    return false;
}

void PhysicsShape::setGroup(int group)
{
    // The library keeps shapes of one non-zero group apart; only negative groups mean that here.
    if (group < 0)
        m_info->setGroup(static_cast<cpGroup>(static_cast<std::intptr_t>(group)));
    m_group = group;
}

// Setting the body the shape already has does nothing; null detaches it. The shape leaves its old
// body first, and only then are the library shapes given the new one.
void PhysicsShape::setBody(PhysicsBody* body)
{
    if (body != nullptr && body == m_body)
        return;
    if (m_body)
        m_body->removeShape(this, true);
    m_info->setBody(body ? body->m_info->getBody() : nullptr);
    m_body = body;
}

void PhysicsShape::setScale(float scale)
{
    setScaleX(scale);
    setScaleY(scale);
}

void PhysicsShape::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

// Records the wanted scale and leaves the geometry to update, so several changes between two
// updates cost one rebuild. NaN and infinities are dropped because they would spoil every vertex;
// zero and negative values are accepted.
void PhysicsShape::setScaleX(float scaleX)
{
    if (!std::isfinite(scaleX) || scaleX == m_scaleX)
        return;
    m_newScaleX = scaleX;
    m_dirty = true;
}

void PhysicsShape::setScaleY(float scaleY)
{
    if (!std::isfinite(scaleY) || scaleY == m_scaleY)
        return;
    m_newScaleY = scaleY;
    m_dirty = true;
}

// Marks the point where m_scaleX and m_scaleY describe the geometry the library holds.
void PhysicsShape::applyScale()
{
    m_scaleX = m_newScaleX;
    m_scaleY = m_newScaleY;
    m_dirty = false;
}

// The overrides call this last: it clears m_dirty, which they test to decide whether to rebuild.
void PhysicsShape::update(float /*delta*/)
{
    if (m_dirty)
        applyScale();
}

// Shifts the points in place so that their centroid lands on center. The triangle (0, 0), (3, 0),
// (0, 3) has its centroid at (1, 1); with center (0, 0) it becomes (-1, -1), (2, -1), (-1, 2). The
// centroid is taken before the loop, which overwrites the points it depends on.
void PhysicsShape::recenterPoints(Vec2* points, int count, const Vec2& center)
{
    if (points == nullptr || count < 1)
        return;
    const Vec2 centroid = getPolyonCenter(points, count);
    for (int i = 0; i < count; ++i)
        points[i] = points[i] - centroid + center;
}

// Works for either winding, because the sign of the area cancels out of the centroid. Null or
// empty input gives the zero vector.
Vec2 PhysicsShape::getPolyonCenter(const Vec2* points, int count)
{
    if (points == nullptr || count < 1)
        return Vec2::ZERO;
    std::vector<cpVect> v(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, v.data(), count);
    return centroidOf(v);
}

// ---------------------------------------------------------------------------------------------
// Circle

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeCircle(), [&](PhysicsShapeCircle* s) { return s->init(radius, material, offset); });
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    if (!std::isfinite(radius) || !PhysicsHelper::isFinite(offset) || !PhysicsShape::init(Type::CIRCLE))
        return false;
    // Made on the shared body because the shape does not belong to a PhysicsBody yet; setBody
    // changes that later.
    cpShape* shape = cpCircleShapeNew(PhysicsShapeInfo::getSharedBody(), radius, PhysicsHelper::point2cpv(offset));
    if (shape == nullptr)
        return false;
    m_info->add(shape);
    m_baseRadius = radius;
    m_baseOffset = offset;
    initMassFromMaterial(material);
    return true;
}

// The library formula is for a ring; an inner radius of 0 makes it a full disc.
float PhysicsShapeCircle::calculateArea(float radius)
{
    return PhysicsHelper::cpfloat2float(cpAreaForCircle(0, radius));
}

// Half the squared radius plus the squared distance of the offset from the origin, times the mass:
// mass 2, radius 3 and offset (1, 0) give 2 * (4.5 + 1) = 11.
float PhysicsShapeCircle::calculateMoment(float mass, float radius, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    return PhysicsHelper::cpfloat2float(cpMomentForCircle(mass, 0, radius, PhysicsHelper::point2cpv(offset)));
}

float PhysicsShapeCircle::calculateArea()
{
    return PhysicsHelper::cpfloat2float(cpAreaForCircle(0, cpCircleShapeGetRadius(m_info->getShapes().front())));
}

// Relies on m_mass, which initMassFromMaterial sets just before the call.
float PhysicsShapeCircle::calculateDefaultMoment()
{
    if (m_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    cpShape* shape = m_info->getShapes().front();
    return PhysicsHelper::cpfloat2float(
        cpMomentForCircle(m_mass, 0, cpCircleShapeGetRadius(shape), cpCircleShapeGetOffset(shape)));
}

float PhysicsShapeCircle::getRadius() const
{
    return PhysicsHelper::cpfloat2float(cpCircleShapeGetRadius(m_info->getShapes().front()));
}

Vec2 PhysicsShapeCircle::getOffset()
{
    return PhysicsHelper::cpv2point(cpCircleShapeGetOffset(m_info->getShapes().front()));
}

// A circle scales uniformly by its x value.
void PhysicsShapeCircle::setScale(float scale)
{
    if (!std::isfinite(scale) || scale == m_scaleX)
        return;
    m_newScaleX = m_newScaleY = scale;
    m_dirty = true;
}

void PhysicsShapeCircle::setScale(float scaleX, float /*scaleY*/)
{
    setScale(scaleX);
}

void PhysicsShapeCircle::setScaleX(float scaleX)
{
    setScale(scaleX);
}

// Setting y alone scales the whole circle, since the library has no ellipse.
void PhysicsShapeCircle::setScaleY(float scaleY)
{
    setScale(scaleY);
}

void PhysicsShapeCircle::update(float delta)
{
    if (m_dirty) {
        // The sign is dropped because a radius cannot be negative. Scaling starts from the base
        // values each time, so factors do not pile up: radius 5 at scale 2 and then at scale 3
        // becomes 10 and then 15, not 30.
        const float factor = std::fabs(m_newScaleX);
        cpShape* shape = m_info->getShapes().front();
        cpCircleShapeSetRadius(shape, static_cast<double>(m_baseRadius * factor));
        cpCircleShapeSetOffset(shape, PhysicsHelper::point2cpv(m_baseOffset * factor));
    }
    PhysicsShape::update(delta);
}

// ---------------------------------------------------------------------------------------------
// Polygon and box

PhysicsShapePolygon* PhysicsShapePolygon::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                 const Vec2& offset)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapePolygon(), [&](PhysicsShapePolygon* s) { return s->init(points, count, material, offset); });
}

bool PhysicsShapePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, const Vec2& offset)
{
    if (points == nullptr || count < 3 || !allFinite(points, count) || !PhysicsHelper::isFinite(offset) ||
        !PhysicsShape::init(Type::POLYGON))
        return false;

    // The library wants convex counter-clockwise vertices: clockwise input is reversed, anything
    // else replaced by its convex hull.
    std::vector<cpVect> verts(static_cast<size_t>(count));
    // The offset becomes part of the vertices here, so no later step may add it again.
    for (int i = 0; i < count; ++i)
        verts[i] = cpvadd(PhysicsHelper::point2cpv(points[i]), PhysicsHelper::point2cpv(offset));
    if (!isConvexCounterClockwise(verts)) {
        std::vector<cpVect> reversed(verts.rbegin(), verts.rend());
        if (isConvexCounterClockwise(reversed)) {
            verts = reversed;
        } else {
            std::vector<cpVect> hull(verts.size());
            // A hull has at most as many points as its input, hence the buffer size. Points inside
            // it are dropped: a square with an extra point in its middle comes back with 4
            // vertices, so getPointsCount can be lower than count.
            const int n = cpConvexHull(count, verts.data(), hull.data(), nullptr, 0);
            hull.resize(static_cast<size_t>(std::max(n, 0)));
            // Points on one line, or all in one place, enclose nothing and cannot make a solid
            // shape.
            if (hull.size() < 3 || !(signedArea2(hull) > 0))
                return false;
            verts = hull;
        }
    }

    // The raw variant takes the vertices as they are and computes no hull, which is why their
    // order had to be settled above. The radius of 0 keeps the corners sharp.
    cpShape* shape = cpPolyShapeNewRaw(PhysicsShapeInfo::getSharedBody(), static_cast<int>(verts.size()),
                                       verts.data(), 0);
    if (shape == nullptr)
        return false;
    m_info->add(shape);
    // Keeps the final vertices, not the caller's: the offset is included, and their order and
    // number can differ from the input. They are what update scales from.
    m_basePoints.resize(verts.size());
    PhysicsHelper::cpvs2points(verts.data(), m_basePoints.data(), static_cast<int>(verts.size()));
    initMassFromMaterial(material);
    return true;
}

float PhysicsShapePolygon::calculateArea(const Vec2* points, int count)
{
    if (points == nullptr || count < 3)
        return 0;
    // Signed by the winding: positive for clockwise points, negative for counter-clockwise ones.
    // Shapes take their mass from their own vertices, whatever the sign here.
    double crossSum = 0;
    for (int i = 0; i < count; ++i) {
        const Vec2& a = points[i];
        const Vec2& b = points[(i + 1) % count];
        crossSum += static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    }
    // The clockwise unit square (0, 0), (0, 1), (1, 1), (1, 0) has a cross sum of -2 and so an
    // area of 1.
    return static_cast<float>(-crossSum / 2);
}

// The moment is taken about the origin after the library has shifted the points by offset. Fewer
// than three points enclose nothing and give 0.
float PhysicsShapePolygon::calculateMoment(float mass, const Vec2* points, int count, const Vec2& offset)
{
    if (mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    if (points == nullptr || count < 3)
        return 0;
    std::vector<cpVect> v(static_cast<size_t>(count));
    PhysicsHelper::points2cpvs(points, v.data(), count);
    return std::fabs(
        PhysicsHelper::cpfloat2float(cpMomentForPoly(mass, count, v.data(), PhysicsHelper::point2cpv(offset), 0)));
}

// The vertices were put in counter-clockwise order by init, for which the library's area is
// positive, and so is the mass derived from it.
float PhysicsShapePolygon::calculateArea()
{
    cpShape* shape = m_info->getShapes().front();
    const int n = cpPolyShapeGetCount(shape);
    std::vector<cpVect> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = cpPolyShapeGetVert(shape, i);
    return PhysicsHelper::cpfloat2float(cpAreaForPoly(n, v.data(), 0));
}

float PhysicsShapePolygon::calculateDefaultMoment()
{
    if (m_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    cpShape* shape = m_info->getShapes().front();
    const int n = cpPolyShapeGetCount(shape);
    std::vector<cpVect> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = cpPolyShapeGetVert(shape, i);
    // No offset is passed, as the vertices already contain it and it would count twice.
    return PhysicsHelper::cpfloat2float(cpMomentForPoly(m_mass, n, v.data(), cpvzero, 0));
}

int PhysicsShapePolygon::getPointsCount() const
{
    return cpPolyShapeGetCount(m_info->getShapes().front());
}

// The index follows the shape's own vertex order, which init may have reversed or reduced. An
// index out of range gives the zero vector.
Vec2 PhysicsShapePolygon::getPoint(int i) const
{
    cpShape* shape = m_info->getShapes().front();
    if (i < 0 || i >= cpPolyShapeGetCount(shape))
        return Vec2::ZERO;
    return PhysicsHelper::cpv2point(cpPolyShapeGetVert(shape, i));
}

// The caller provides room for getPointsCount() entries.
void PhysicsShapePolygon::getPoints(Vec2* outPoints) const
{
    cpShape* shape = m_info->getShapes().front();
    const int n = cpPolyShapeGetCount(shape);
    for (int i = 0; i < n; ++i)
        outPoints[i] = PhysicsHelper::cpv2point(cpPolyShapeGetVert(shape, i));
}

Vec2 PhysicsShapePolygon::getCenter()
{
    cpShape* shape = m_info->getShapes().front();
    const int n = cpPolyShapeGetCount(shape);
    std::vector<cpVect> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = cpPolyShapeGetVert(shape, i);
    return centroidOf(v);
}

void PhysicsShapePolygon::update(float delta)
{
    if (m_dirty) {
        // Scaled from the vertices at scale 1, so that a scale of 0 can be undone; a mirror
        // reverses the order to keep the winding the library expects.
        const size_t n = m_basePoints.size();
        std::vector<cpVect> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = scaled(m_basePoints[i], m_newScaleX, m_newScaleY);
        // The product is tested, not each factor: one negative factor is a mirror, while two make
        // a half turn, which keeps the winding.
        if (m_newScaleX * m_newScaleY < 0)
            std::reverse(v.begin(), v.end());
        cpPolyShapeSetVertsRaw(m_info->getShapes().front(), static_cast<int>(n), v.data());
    }
    PhysicsShape::update(delta);
}

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeBox(), [&](PhysicsShapeBox* s) { return s->init(size, material, offset); });
}

// The size needs no test of its own. The polygon init refuses corners that are not finite, and a
// box without width or height fails there for lack of area.
bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    const float w = size.width / 2;
    const float h = size.height / 2;
    // Counter-clockwise from the lower left corner: vertex 0 to 1 is the width, 1 to 2 the height.
    const Vec2 corners[4] = {Vec2(-w, -h), Vec2(w, -h), Vec2(w, h), Vec2(-w, h)};
    if (!PhysicsShapePolygon::init(corners, 4, material, offset))
        return false;
    // Set after the polygon init, which has just stored its own type.
    m_type = Type::BOX;
    return true;
}

// Measured on the current vertices, so the applied scale is included. It also holds for a mirrored
// box: reversing the four corners still leaves the width between the first two and the height
// between the next two.
Size PhysicsShapeBox::getSize() const
{
    cpShape* shape = m_info->getShapes().front();
    if (cpPolyShapeGetCount(shape) < 3)
        return Size(0, 0);
    const cpVect v0 = cpPolyShapeGetVert(shape, 0);
    const cpVect v1 = cpPolyShapeGetVert(shape, 1);
    const cpVect v2 = cpPolyShapeGetVert(shape, 2);
    return Size(PhysicsHelper::cpfloat2float(cpvdist(v0, v1)), PhysicsHelper::cpfloat2float(cpvdist(v1, v2)));
}

// ---------------------------------------------------------------------------------------------
// Edges

PhysicsShapeEdgeSegment* PhysicsShapeEdgeSegment::create(const Vec2& a, const Vec2& b,
                                                         const PhysicsMaterial& material, float border)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeEdgeSegment(), [&](PhysicsShapeEdgeSegment* s) { return s->init(a, b, material, border); });
}

bool PhysicsShapeEdgeSegment::init(const Vec2& a, const Vec2& b, const PhysicsMaterial& material, float border)
{
    if (!PhysicsHelper::isFinite(a) || !PhysicsHelper::isFinite(b) || !std::isfinite(border) ||
        !PhysicsShape::init(Type::EDGESEGMENT))
        return false;
    // The library takes border as a radius around the line, so the edge is twice as thick as
    // border.
    cpShape* shape = cpSegmentShapeNew(PhysicsShapeInfo::getSharedBody(), PhysicsHelper::point2cpv(a),
                                       PhysicsHelper::point2cpv(b), border);
    if (shape == nullptr)
        return false;
    m_info->add(shape);
    m_baseA = a;
    m_baseB = b;
    initEdgeMass(material);
    return true;
}

// The shape's own end points, in body coordinates: the placed ones are (0, 0) until a world
// steps the body, and change with it.
Vec2 PhysicsShapeEdgeSegment::getPointA() const
{
    return PhysicsHelper::cpv2point(cpSegmentShapeGetA(m_info->getShapes().front()));
}

Vec2 PhysicsShapeEdgeSegment::getPointB() const
{
    return PhysicsHelper::cpv2point(cpSegmentShapeGetB(m_info->getShapes().front()));
}

Vec2 PhysicsShapeEdgeSegment::getCenter()
{
    cpShape* shape = m_info->getShapes().front();
    return PhysicsHelper::cpv2point(cpvmult(cpvadd(cpSegmentShapeGetA(shape), cpSegmentShapeGetB(shape)), 0.5));
}

void PhysicsShapeEdgeSegment::update(float delta)
{
    if (m_dirty)
        cpSegmentShapeSetEndpoints(m_info->getShapes().front(), scaled(m_baseA, m_newScaleX, m_newScaleY),
                                   scaled(m_baseB, m_newScaleX, m_newScaleY));
    PhysicsShape::update(delta);
}

PhysicsShapeEdgePolygon* PhysicsShapeEdgePolygon::create(const Vec2* points, int count,
                                                         const PhysicsMaterial& material, float border)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeEdgePolygon(), [&](PhysicsShapeEdgePolygon* s) { return s->init(points, count, material, border); });
}

bool PhysicsShapeEdgePolygon::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    if (!initSegments(points, count, true, material, border))
        return false;
    m_type = Type::EDGEPOLYGON;
    return true;
}

// Joins neighbouring points with segments: 4 points make 4 segments when closed and 3 when open.
// No points at all still succeeds, with no segments, and the max keeps an open chain from counting
// -1 there. A single point gives a closed outline one segment of zero length and an open chain
// none.
bool PhysicsShapeEdgePolygon::initSegments(const Vec2* points, int count, bool closed,
                                           const PhysicsMaterial& material, float border)
{
    if (count < 0 || (count > 0 && (points == nullptr || !allFinite(points, count))) || !std::isfinite(border) ||
        !PhysicsShape::init(Type::EDGEPOLYGON))
        return false;
    const int segments = closed ? count : std::max(count - 1, 0);
    for (int i = 0; i < segments; ++i) {
        const Vec2& a = points[i];
        const Vec2& b = points[(i + 1) % count];
        cpShape* shape = cpSegmentShapeNew(PhysicsShapeInfo::getSharedBody(), PhysicsHelper::point2cpv(a),
                                           PhysicsHelper::point2cpv(b), border);
        if (shape == nullptr)
            return false;
        m_info->add(shape);
        // These lists run index for index with the shapes in m_info, which update relies on when
        // it pairs them again.
        m_baseA.push_back(a);
        m_baseB.push_back(b);
    }
    initEdgeMass(material);
    return true;
}

// In a closed outline each segment contributes its start point, so segments and points are equal
// in number.
int PhysicsShapeEdgePolygon::getPointsCount() const
{
    return static_cast<int>(m_info->getShapes().size());
}

void PhysicsShapeEdgePolygon::getPoints(Vec2* outPoints) const
{
    for (cpShape* shape : m_info->getShapes())
        *outPoints++ = PhysicsHelper::cpv2point(cpSegmentShapeGetA(shape));
}

// The start points are enough, because each segment ends where the next one starts. Without
// segments the result is the zero vector.
Vec2 PhysicsShapeEdgePolygon::getCenter()
{
    std::vector<cpVect> v;
    for (cpShape* shape : m_info->getShapes())
        v.push_back(cpSegmentShapeGetA(shape));
    return centroidOf(v);
}

void PhysicsShapeEdgePolygon::update(float delta)
{
    if (m_dirty) {
        const auto& shapes = m_info->getShapes();
        for (size_t i = 0; i < shapes.size(); ++i)
            cpSegmentShapeSetEndpoints(shapes[i], scaled(m_baseA[i], m_newScaleX, m_newScaleY),
                                       scaled(m_baseB[i], m_newScaleX, m_newScaleY));
    }
    PhysicsShape::update(delta);
}

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Vec2& offset)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeEdgeBox(), [&](PhysicsShapeEdgeBox* s) { return s->init(size, material, border, offset); });
}

// The corners carry the offset, so the stored base points do too. A size that is not finite is
// refused by initSegments when it checks the corners.
bool PhysicsShapeEdgeBox::init(const Size& size, const PhysicsMaterial& material, float border, const Vec2& offset)
{
    if (!PhysicsHelper::isFinite(offset))
        return false;
    const float w = size.width / 2;
    const float h = size.height / 2;
    const Vec2 corners[4] = {Vec2(-w, -h) + offset, Vec2(w, -h) + offset, Vec2(w, h) + offset, Vec2(-w, h) + offset};
    if (!initSegments(corners, 4, true, material, border))
        return false;
    m_type = Type::EDGEBOX;
    return true;
}

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Vec2* points, int count, const PhysicsMaterial& material,
                                                     float border)
{
    return autoreleaseIfInit(new (std::nothrow) PhysicsShapeEdgeChain(), [&](PhysicsShapeEdgeChain* s) { return s->init(points, count, material, border); });
}

bool PhysicsShapeEdgeChain::init(const Vec2* points, int count, const PhysicsMaterial& material, float border)
{
    if (!initSegments(points, count, false, material, border))
        return false;
    // One point makes no segment, so the library has nothing to read it back from; it is kept here
    // for getPoints and getCenter.
    if (count == 1)
        m_lonePoint = points[0];
    m_type = Type::EDGECHAIN;
    return true;
}

// An open chain has one point more than it has segments, which also gives 1 for a lone point.
int PhysicsShapeEdgeChain::getPointsCount() const
{
    return static_cast<int>(m_info->getShapes().size()) + 1;
}

void PhysicsShapeEdgeChain::getPoints(Vec2* outPoints) const
{
    const auto& shapes = m_info->getShapes();
    // No segment carries the scale in this case, so it is applied by hand. Using the committed
    // scale makes the lone point change at the next update, as the points of a longer chain do.
    if (shapes.empty()) {
        outPoints[0] = Vec2(m_lonePoint.x * m_scaleX, m_lonePoint.y * m_scaleY);
        return;
    }
    // Writes the start of each segment and then the end of the last one, so 3 segments fill 4
    // entries.
    for (cpShape* shape : shapes)
        *outPoints++ = PhysicsHelper::cpv2point(cpSegmentShapeGetA(shape));
    *outPoints = PhysicsHelper::cpv2point(cpSegmentShapeGetB(shapes.back()));
}

Vec2 PhysicsShapeEdgeChain::getCenter()
{
    const auto& shapes = m_info->getShapes();
    if (shapes.empty())
        return Vec2(m_lonePoint.x * m_scaleX, m_lonePoint.y * m_scaleY);
    std::vector<cpVect> v;
    for (cpShape* shape : shapes)
        v.push_back(cpSegmentShapeGetA(shape));
    v.push_back(cpSegmentShapeGetB(shapes.back()));
    // The chain is treated as if it were closed: (0, 0), (4, 0), (4, 4) gives the centroid of that
    // triangle, about (2.67, 1.33), while a straight chain gives the mean of its points.
    return centroidOf(v);
}

} // namespace mica
