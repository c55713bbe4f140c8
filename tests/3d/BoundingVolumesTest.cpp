/*
 * Checks axis-aligned boxes, oriented boxes and rays against geometry worked out by hand. Oriented
 * boxes are built from axis-aligned ones, from explicit axes or by fitting points, and then moved
 * by matrices and tested against points, each other and rays. Contact counts as a hit between
 * boxes and for points on a surface, but a ray that starts on a face or runs along an edge misses.
 * Results of rotation and fitting are compared with a tolerance, since they carry rounding errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3d/AABB.h"
#include "3d/OBB.h"
#include "3d/Ray.h"

namespace mica {
namespace {

// Compares each component on its own, so a failure shows which axis is off. Fitted boxes need a
// wider tolerance than the default.
void expectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Exposes the separating-axis helpers.
class ProbeOBB : public OBB {
public:
    using OBB::OBB;
    using OBB::getEdgeDirection;
    using OBB::getFaceDirection;
};

TEST(AABBTest, EmptyBoxAndMerging)
{
    // An empty box reports a zero centre, and merging another box into it gives exactly that box,
    // so its own limits must not take part in the merge.
    AABB box;
    EXPECT_TRUE(box.isEmpty());
    expectNear(box.getCenter(), Vec3(0, 0, 0));

    const AABB other(Vec3(-1, 2, 3), Vec3(4, 5, 6));
    box.merge(other);
    EXPECT_EQ(box._min, other._min);
    EXPECT_EQ(box._max, other._max);

    AABB single;
    const Vec3 point(1, 2, 3);
    single.updateMinMax(&point, 1);
    EXPECT_FALSE(single.isEmpty());
    EXPECT_EQ(single._min, point);
    EXPECT_EQ(single._max, point);

    // A count of zero or less changes nothing, and the pointer is then not read, so null is
    // accepted with it.
    single.updateMinMax(&point, 0);
    single.updateMinMax(nullptr, -3);
    EXPECT_EQ(single._min, point);

    box.reset();
    EXPECT_TRUE(box.isEmpty());
}

TEST(AABBTest, CornersFollowTheSharedOrder)
{
    // The half sizes 1, 2 and 3 all differ, so swapped axes would be noticed. Corners 0 to 3 go
    // round the face at z = 3 starting at negative x, and 4 to 7 round z = -3 starting at positive
    // x.
    const AABB box(Vec3(-1, -2, -3), Vec3(1, 2, 3));
    Vec3 corners[8];
    box.getCorners(corners);
    const Vec3 expected[8] = {{-1, 2, 3}, {-1, -2, 3}, {1, -2, 3}, {1, 2, 3},
                              {1, 2, -3}, {1, -2, -3}, {-1, -2, -3}, {-1, 2, -3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
}

TEST(AABBTest, ContainPoint)
{
    const AABB box(Vec3(0, 0, 0), Vec3(1, 1, 1));
    // The limits are inclusive: x = 1 is inside and x = 1.01 is not.
    const struct {
        const char* name;
        Vec3 point;
        bool inside;
    } cases[] = {
        {"centre", {0.5f, 0.5f, 0.5f}, true},
        {"on a face", {1.0f, 0.5f, 0.5f}, true},
        {"on a corner", {0, 0, 0}, true},
        {"beyond x", {1.01f, 0.5f, 0.5f}, false},
        {"below z", {0.5f, 0.5f, -0.01f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.containPoint(c.point), c.inside) << c.name;
}

TEST(AABBTest, Transform)
{
    AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    box.transform(Mat4());
    expectNear(box._min, Vec3(-1, -1, -1));
    expectNear(box._max, Vec3(1, 1, 1));

    Mat4 rotation;
    Mat4::createRotationZ(static_cast<float>(M_PI / 4), &rotation);
    // The result stays axis-aligned, so it has to grow around the turned cube. The corners swing
    // out to sqrt(2), about 1.414, in x and y, while z keeps its limits.
    box.transform(rotation);
    const float r = std::sqrt(2.0f);
    expectNear(box._min, Vec3(-r, -r, -1));
    expectNear(box._max, Vec3(r, r, 1));

    Mat4 move;
    Mat4::createTranslation(10, 0, 0, &move);
    AABB moved(Vec3(0, 0, 0), Vec3(1, 1, 1));
    moved.transform(move);
    expectNear(moved._min, Vec3(10, 0, 0));
    expectNear(moved._max, Vec3(11, 1, 1));
}

TEST(OBBTest, FromAABBHasTheSameCorners)
{
    const AABB box(Vec3(-1, 0, 2), Vec3(3, 5, 4));
    const OBB obb(box);
    Vec3 a[8];
    Vec3 b[8];
    box.getCorners(a);
    obb.getCorners(b);
    for (int i = 0; i < 8; ++i)
        expectNear(b[i], a[i]);
    // The centre is the midpoint and the extents are half sizes: x runs from -1 to 3, giving
    // centre 1 and extent 2.
    expectNear(obb._center, Vec3(1, 2.5f, 3));
    expectNear(obb._extents, Vec3(2, 2.5f, 1));
}

TEST(OBBTest, PointFit)
{
    // A null pointer gives an all-zero box even when the count claims eight points.
    const OBB none(nullptr, 8);
    expectNear(none._center, Vec3());
    expectNear(none._xAxis, Vec3());
    expectNear(none._extents, Vec3());

    // The eight corners of an axis-aligned box: a diagonal covariance, no rotation needed.
    const AABB box(Vec3(1, 2, 3), Vec3(5, 4, 4));
    Vec3 corners[8];
    box.getCorners(corners);
    const OBB fitted(corners, 8);
    expectNear(fitted._xAxis, Vec3(1, 0, 0));
    expectNear(fitted._yAxis, Vec3(0, 1, 0));
    expectNear(fitted._zAxis, Vec3(0, 0, 1));
    // The middle of 1..5, 2..4 and 3..4 is (3, 3, 3.5), and half of each range is (2, 1, 0.5).
    expectNear(fitted._center, Vec3(3, 3, 3.5f));
    expectNear(fitted._extents, Vec3(2, 1, 0.5f));

    // The same box turned 30° about z: the fit finds the turned axes (in some order and sign).
    Mat4 turn;
    Mat4::createRotationZ(static_cast<float>(M_PI / 6), &turn);
    for (Vec3& corner : corners)
        turn.transformPoint(&corner);
    const OBB turned(corners, 8);
    Vec3 center;
    turn.transformPoint(Vec3(3, 3, 3.5f), &center);
    expectNear(turned._center, center, 1e-4f);
    const Vec3 axes[3] = {turned._xAxis, turned._yAxis, turned._zAxis};
    Vec3 longAxis(1, 0, 0);
    turn.transformVector(&longAxis);
    int longIndex = -1;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(axes[i].length(), 1.0f, 1e-5f);
        // The fit may return the axes in another order or pointing the other way, so the long one
        // is recognised by a dot product of about 1 or -1.
        if (std::fabs(std::fabs(axes[i].dot(longAxis)) - 1.0f) < 1e-4f)
            longIndex = i;
    }
    // Stops the test before -1 is used as an array index below.
    ASSERT_GE(longIndex, 0);
    const float extents[3] = {turned._extents.x, turned._extents.y, turned._extents.z};
    EXPECT_NEAR(extents[longIndex], 2.0f, 1e-4f);
    // Each corner is pulled 0.1% towards the centre, since rounding could put an exact corner just
    // outside.
    for (const Vec3& corner : corners)
        EXPECT_TRUE(OBB(turned).containPoint(corner * 0.999f + center * 0.001f));
}

TEST(OBBTest, ContainPoint)
{
    OBB obb;
    // The box's x axis points along world y, where its extent is 2. It therefore covers y from -1
    // to 3 but x only from 0 to 2, and a test that ignored the axes would get the long and short
    // faces wrong.
    obb.set(Vec3(1, 1, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(2, 1, 1));
    const struct {
        const char* name;
        Vec3 point;
        bool inside;
    } cases[] = {
        {"centre", {1, 1, 1}, true},
        {"on the long face", {1, 3, 1}, true},
        {"past the long face", {1, 3.1f, 1}, false},
        {"past the short face", {2.5f, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(obb.containPoint(c.point), c.inside) << c.name;
}

TEST(OBBTest, Intersects)
{
    const auto box = [](const Vec3& min, const Vec3& max) { return OBB(AABB(min, max)); };
    OBB turned = box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    Mat4 rotation;
    Mat4::createRotationZ(static_cast<float>(M_PI / 4), &rotation);
    turned.transform(rotation);
    Mat4 shift;
    // The turned cube reaches 1.414 to the left of its centre, so after the shift its nearest
    // corner is at x = 0.886. That is just clear of the other box, which ends at 0.8.
    Mat4::createTranslation(2.3f, 0, 0, &shift);
    OBB turnedApart = turned;
    turnedApart.transform(shift);

    const struct {
        const char* name;
        OBB a;
        OBB b;
        bool hit;
    } cases[] = {
        {"overlapping", box(Vec3(0, 0, 0), Vec3(2, 2, 2)), box(Vec3(1, 1, 1), Vec3(3, 3, 3)), true},
        {"faces touching", box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(1, 0, 0), Vec3(2, 1, 1)), true},
        {"apart along x", box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(1.5f, 0, 0), Vec3(2, 1, 1)), false},
        {"apart along z", box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(0, 0, 2), Vec3(1, 1, 3)), false},
        {"turned, corner inside", box(Vec3(-1, -1, -1), Vec3(1, 1, 1)), turned, true},
        // The turned box's corner reaches x = 2.3 - 1.414 < 1 only along its diagonal.
        {"turned, near but apart", box(Vec3(-1, -1, -1), Vec3(0.8f, 1, 1)), turnedApart, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.hit) << c.name;
        // The answer must not depend on which box is asked.
        EXPECT_EQ(c.b.intersects(c.a), c.hit) << c.name << " (swapped)";
    }
}

TEST(OBBTest, Directions)
{
    const ProbeOBB obb(AABB(Vec3(-1, -2, -3), Vec3(1, 2, 3)));
    expectNear(obb.getEdgeDirection(0), Vec3(1, 0, 0));
    expectNear(obb.getEdgeDirection(1), Vec3(0, 1, 0));
    expectNear(obb.getEdgeDirection(2), Vec3(0, 0, 1));
    // Face directions do not follow the x, y, z order of the edges: they are +z, +x and -y. They
    // have unit length whatever the extents, and an index outside 0 to 2 gives a zero vector.
    expectNear(obb.getFaceDirection(0), Vec3(0, 0, 1));
    expectNear(obb.getFaceDirection(1), Vec3(1, 0, 0));
    expectNear(obb.getFaceDirection(2), Vec3(0, -1, 0));
    expectNear(obb.getEdgeDirection(3), Vec3());
    expectNear(obb.getFaceDirection(-1), Vec3());
}

TEST(OBBTest, TransformScalesExtents)
{
    OBB obb(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)));
    Mat4 m;
    Mat4::createTranslation(5, 0, 0, &m);
    // The scale applies before the translation, so the centre lands on 5 unscaled. The factors go
    // into the extents and the axes keep unit length.
    m.scale(2, 3, 4);
    obb.transform(m);
    expectNear(obb._center, Vec3(5, 0, 0));
    expectNear(obb._xAxis, Vec3(1, 0, 0));
    expectNear(obb._yAxis, Vec3(0, 1, 0));
    expectNear(obb._extents, Vec3(2, 3, 4));
}

TEST(RayTest, AgainstAABB)
{
    const AABB box(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    // Directions need not have unit length. The slanted ray drops from y = 5 to the top face at y
    // = 1 in four steps and has drifted only to z = 0.04 by then. A ray that starts inside the box
    // does not count as hitting it.
    const struct {
        const char* name;
        Vec3 origin;
        Vec3 direction;
        bool hit;
    } cases[] = {
        {"from -z", {0, 0, -5}, {0, 0, 1}, true},
        {"from +x", {5, 0, 0}, {-3, 0, 0}, true},
        {"slanted from +y", {0.5f, 5, 0}, {0, -1, 0.01f}, true},
        {"pointing away", {0, 0, -5}, {0, 0, -1}, false},
        {"missing beside", {3, 0, -5}, {0, 0, 1}, false},
        {"origin inside", {0, 0, 0}, {0, 0, 1}, false},
        {"origin on a face", {0, 0, -1}, {0, 0, 1}, false},
        {"along an edge", {1, 1, -5}, {0, 0, 1}, false},
        {"zero direction", {0, 0, -5}, {0, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ray(c.origin, c.direction).intersects(box), c.hit) << c.name;
}

TEST(RayTest, AgainstOBBUsesACopy)
{
    OBB obb(AABB(Vec3(-1, -0.1f, -1), Vec3(1, 0.1f, 1)));
    Mat4 m;
    Mat4::createTranslation(10, 0, 0, &m);
    Mat4 turn;
    Mat4::createRotationZ(static_cast<float>(M_PI / 2), &turn);
    // The turn applies first and the move second, so the slab rotates about its own centre. Its
    // thin side then lies along x, from 9.9 to 10.1, and it covers y from -1 to 1.
    m.multiply(turn);
    obb.transform(m); // A thin slab standing along y at x = 10.

    const Ray ray(Vec3(0, 0, 0), Vec3(5, 0, 0));
    EXPECT_TRUE(ray.intersects(obb));
    // The ray must come out of the test unchanged, with its length of 5 intact.
    EXPECT_EQ(ray._direction, Vec3(5, 0, 0));
    // At y = 2 the ray passes above the slab, which ends at y = 1.
    EXPECT_FALSE(Ray(Vec3(0, 2, 0), Vec3(1, 0, 0)).intersects(obb));
    EXPECT_FALSE(Ray(Vec3(0, 0, 0), Vec3(-1, 0, 0)).intersects(obb));
}

TEST(RayTest, DefaultsAndTransform)
{
    Ray ray;
    EXPECT_EQ(ray._origin, Vec3(0, 0, 0));
    EXPECT_EQ(ray._direction, Vec3(0, 0, 1));

    ray.set(Vec3(1, 2, 3), Vec3(0, 4, 0));
    EXPECT_EQ(ray._direction, Vec3(0, 4, 0));
    Mat4 m;
    Mat4::createTranslation(1, 1, 1, &m);
    // set keeps the direction's length of 4, but transform normalises it to (0, 1, 0). The
    // translation moves the origin and leaves the direction alone.
    ray.transform(m);
    expectNear(ray._origin, Vec3(2, 3, 4));
    expectNear(ray._direction, Vec3(0, 1, 0));
}

} // namespace
} // namespace mica
