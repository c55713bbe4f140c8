/*
 * Tests a ray against boxes, axis by axis, by finding where it meets the one face it could enter
 * through and checking that this point lies within the face. An oriented box is brought to the
 * same test: its axes and centre form a matrix, and a copy of the ray is moved by the inverse into
 * the box's own frame.
 */
#include "3d/Ray.h"

namespace mica {

namespace {

// The entering face on one axis: `a` is the axis tested, `b` and `c` the two the hit must lie
// strictly inside.
bool hitsFace(const Vec3& origin, const Vec3& direction, const AABB& box, float Vec3::*a,
              float Vec3::*b, float Vec3::*c)
{
    const float dir = direction.*a;
    if (dir == 0.0f)
        return false;
    const float plane = dir > 0.0f ? box._min.*a : box._max.*a;
    const float t = (plane - origin.*a) / dir;
    // Written as a negated comparison so that a NaN distance is refused as well.
    if (!(t > 0.0f))
        return false;
    const Vec3 hit = origin + direction * t;
    return hit.*b > box._min.*b && hit.*b < box._max.*b && hit.*c > box._min.*c
        && hit.*c < box._max.*c;
}

} // namespace

bool Ray::intersects(const AABB& aabb) const
{
    return hitsFace(_origin, _direction, aabb, &Vec3::x, &Vec3::y, &Vec3::z)
        || hitsFace(_origin, _direction, aabb, &Vec3::y, &Vec3::z, &Vec3::x)
        || hitsFace(_origin, _direction, aabb, &Vec3::z, &Vec3::x, &Vec3::y);
}

bool Ray::intersects(const OBB& obb) const
{
    // In its own frame the box is centred on the origin, so half sizes 1, 2, 3 span -1, -2, -3 to
    // 1, 2, 3.
    const AABB local(-obb._extents, obb._extents);
    Mat4 frame;
    frame.m[0] = obb._xAxis.x;
    frame.m[1] = obb._xAxis.y;
    frame.m[2] = obb._xAxis.z;
    frame.m[4] = obb._yAxis.x;
    frame.m[5] = obb._yAxis.y;
    frame.m[6] = obb._yAxis.z;
    frame.m[8] = obb._zAxis.x;
    frame.m[9] = obb._zAxis.y;
    frame.m[10] = obb._zAxis.z;
    frame.m[12] = obb._center.x;
    frame.m[13] = obb._center.y;
    frame.m[14] = obb._center.z;

    Ray ray(*this);
    ray.transform(frame.getInversed());
    return ray.intersects(local);
}

void Ray::set(const Vec3& origin, const Vec3& direction)
{
    _origin = origin;
    _direction = direction;
}

void Ray::transform(const Mat4& matrix)
{
    matrix.transformPoint(&_origin);
    matrix.transformVector(&_direction);
    _direction.normalize();
}

} // namespace mica
