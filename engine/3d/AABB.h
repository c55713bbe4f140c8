#pragma once

#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief An axis-aligned box. The empty box has `_min` (99999, 99999, 99999) and `_max`
 * (-99999, -99999, -99999), so the first point merged into it becomes both corners.
 *
 * Corners are numbered the same way for this box and for `OBB`: 0 (-,+,+), 1 (-,-,+), 2 (+,-,+),
 * 3 (+,+,+), 4 (+,+,-), 5 (+,-,-), 6 (-,-,-), 7 (-,+,-), low side on `_min`, high on `_max`.
 */
class AABB {
public:
    AABB() { reset(); }
    /// Stores the corners as given, without ordering them.
    AABB(const Vec3& min, const Vec3& max) { set(min, max); }
    AABB(const AABB& box) = default;
    AABB& operator=(const AABB& box) = default;

    Vec3 getCenter() const;
    void getCorners(Vec3* dst) const;
    bool containPoint(const Vec3& point) const;
    void merge(const AABB& box);
    void set(const Vec3& min, const Vec3& max);
    void reset();
    bool isEmpty() const;
    /// Widens the box to every point; a count of 0 or less changes nothing.
    void updateMinMax(const Vec3* points, long count);
    /// Becomes the axis-aligned box around the eight corners transformed as points.
    void transform(const Mat4& mat);

    Vec3 _min;
    Vec3 _max;
};

} // namespace mica
