#pragma once

#include "3d/AABB.h"
#include "3d/OBB.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief A half-line from `_origin` along `_direction`. The direction is kept as given (not
 * normalised) until `transform`.
 */
class Ray {
public:
    Ray() : _direction(0.0f, 0.0f, 1.0f) {}
    Ray(const Vec3& origin, const Vec3& direction) : _origin(origin), _direction(direction) {}

    /// Only faces the ray enters at a positive distance count; a ray starting inside or on the
    /// box, grazing an edge, or with a zero direction does not intersect.
    bool intersects(const AABB& aabb) const;
    /// Tests a copy of the ray carried into the box's frame; this ray is left unchanged.
    bool intersects(const OBB& obb) const;
    void set(const Vec3& origin, const Vec3& direction);
    /// The origin moves as a point, the direction turns as a vector and is normalised.
    void transform(const Mat4& matrix);

    Vec3 _origin;
    Vec3 _direction;
};

} // namespace mica
