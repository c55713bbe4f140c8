#pragma once

#include "3d/AABB.h"
#include "core/math/Mat4.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief An oriented box: a centre, three unit axes and the half sizes along them. Corners are
 * numbered as for `AABB`, with the axes scaled by the extents taking the place of min and max.
 * A new or reset box has all fifteen floats 0.
 */
class OBB {
public:
    OBB() = default;
    explicit OBB(const AABB& aabb);
    /// Fits the box to the points along their principal axes. A null array gives the all-zero box;
    /// a count below 1 gives a zero-sized box with the identity axes.
    OBB(const Vec3* points, int count);

    bool containPoint(const Vec3& point) const;
    /// Stores the five vectors unchanged (the axes are not normalised).
    void set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis,
             const Vec3& extents);
    void reset();
    void getCorners(Vec3* verts) const;
    /// Separating-axis test over the 3 + 3 face normals and the 9 edge cross products; touching
    /// boxes intersect.
    bool intersects(const OBB& box) const;
    /// The centre moves as a point, the axes turn as directions (then normalised) and the extents
    /// grow by the matrix's scale.
    void transform(const Mat4& mat);

    Vec3 _center;
    Vec3 _xAxis;
    Vec3 _yAxis;
    Vec3 _zAxis;
    Vec3 _extents;

protected:
    void getInterval(const OBB& box, const Vec3& axis, float& min, float& max) const;
    /// Index 0..2; any other index gives the zero vector.
    Vec3 getEdgeDirection(int index) const;
    /// Index 0..2; any other index gives the zero vector.
    Vec3 getFaceDirection(int index) const;
};

} // namespace mica
