#include "3d/AABB.h"

#include <algorithm>

namespace mica {

namespace {
constexpr float kEmptyExtent = 99999.0f;
}

Vec3 AABB::getCenter() const
{
    return (_min + _max) * 0.5f;
}

void AABB::getCorners(Vec3* dst) const
{
    dst[0].set(_min.x, _max.y, _max.z);
    dst[1].set(_min.x, _min.y, _max.z);
    dst[2].set(_max.x, _min.y, _max.z);
    dst[3].set(_max.x, _max.y, _max.z);
    dst[4].set(_max.x, _max.y, _min.z);
    dst[5].set(_max.x, _min.y, _min.z);
    dst[6].set(_min.x, _min.y, _min.z);
    dst[7].set(_min.x, _max.y, _min.z);
}

bool AABB::containPoint(const Vec3& point) const
{
    return point.x >= _min.x && point.y >= _min.y && point.z >= _min.z && point.x <= _max.x
        && point.y <= _max.y && point.z <= _max.z;
}

void AABB::merge(const AABB& box)
{
    _min.x = std::min(_min.x, box._min.x);
    _min.y = std::min(_min.y, box._min.y);
    _min.z = std::min(_min.z, box._min.z);
    _max.x = std::max(_max.x, box._max.x);
    _max.y = std::max(_max.y, box._max.y);
    _max.z = std::max(_max.z, box._max.z);
}

void AABB::set(const Vec3& min, const Vec3& max)
{
    _min = min;
    _max = max;
}

void AABB::reset()
{
    _min.set(kEmptyExtent, kEmptyExtent, kEmptyExtent);
    _max.set(-kEmptyExtent, -kEmptyExtent, -kEmptyExtent);
}

bool AABB::isEmpty() const
{
    return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z;
}

void AABB::updateMinMax(const Vec3* points, long count)
{
    for (long i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        _min.x = std::min(_min.x, p.x);
        _min.y = std::min(_min.y, p.y);
        _min.z = std::min(_min.z, p.z);
        _max.x = std::max(_max.x, p.x);
        _max.y = std::max(_max.y, p.y);
        _max.z = std::max(_max.z, p.z);
    }
}

void AABB::transform(const Mat4& mat)
{
    Vec3 corners[8];
    getCorners(corners);
    for (Vec3& corner : corners)
        mat.transformPoint(&corner);
    reset();
    updateMinMax(corners, 8);
}

} // namespace mica
