/*
 * Fits oriented boxes around points or aligned boxes, and moves and tests them. A box is a centre,
 * three axes and the half-sizes along them; the tests read distances straight from dot products,
 * so the axes must be unit length and perpendicular. For a point cloud the axes are the
 * eigenvectors of its covariance matrix, and the points are then projected on them to find the
 * size. The overlap test derives its directions from the corners, so it depends on the order in
 * which getCorners() writes them.
 */
#include "3d/OBB.h"

#include <cmath>

#include "core/math/Quaternion.h"

namespace mica {

namespace {

constexpr float kJacobiEpsilon = 1.1920929e-7f;
// Upper bound that ends the iteration even if the off-diagonal sum never drops below the epsilon,
// as with NaN input.
constexpr int kJacobiMaxSweeps = 50;

// Cyclic Jacobi on a symmetric 3x3 matrix; the eigenvectors end up in the columns of `v`.
void jacobiEigenvectors(float a[3][3], float v[3][3])
{
    // d holds the current diagonal, b its value at the start of the sweep, and z the sum of this
    // sweep's corrections.
    float d[3];
    float b[3];
    float z[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            v[i][j] = i == j ? 1.0f : 0.0f;
        d[i] = b[i] = a[i][i];
    }

    for (int sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
        // Only the upper triangle is read and updated; the matrix counts as diagonal once these
        // three elements are nearly zero.
        const float sum = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sum < kJacobiEpsilon)
            break;
        // The first three sweeps rotate only the larger elements: a sum of 0.9 gives a threshold
        // of 0.02. Later sweeps rotate whatever is not zero.
        const float threshold = sweep < 3 ? 0.2f * sum / 9.0f : 0.0f;

        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                const float g = 100.0f * std::fabs(a[p][q]);
                // From the fifth sweep on, an element so small that a hundred times its size does
                // not change either diagonal value in float is set to zero without a rotation.
                if (sweep > 3 && std::fabs(d[p]) + g == std::fabs(d[p])
                    && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0f;
                    continue;
                }
                if (std::fabs(a[p][q]) <= threshold)
                    continue;

                const double apq = a[p][q];
                const double h = static_cast<double>(d[q]) - d[p];
                double t;
                // When h dwarfs the element, the tangent is simply their quotient, which avoids
                // squaring a huge theta. The element is not zero here, since the threshold test
                // has skipped zeros.
                if (static_cast<float>(std::fabs(h) + g) == static_cast<float>(std::fabs(h))) {
                    t = apq / h;
                } else {
                    // Takes the smaller root of t * t + 2 * theta * t - 1 = 0, a turn of at most
                    // 45 degrees. With both diagonal values 2 and the element 1, theta is 0, t is
                    // 1 and the correction is 1, which gives the eigenvalues 1 and 3.
                    const double theta = 0.5 * h / apq;
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0)
                        t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                const double correction = t * apq;
                z[p] -= static_cast<float>(correction);
                z[q] += static_cast<float>(correction);
                d[p] -= static_cast<float>(correction);
                d[q] += static_cast<float>(correction);
                a[p][q] = 0.0f;

                // The one remaining off-diagonal pair that involves p or q.
                const int r = 3 - p - q;
                // Picks the index order that stays in the upper triangle: for p = 0 and q = 2, r
                // is 1 and the elements are a[0][1] and a[1][2].
                float& arp = p < r ? a[p][r] : a[r][p];
                float& arq = q < r ? a[q][r] : a[r][q];
                const double gp = arp;
                const double gq = arq;
                // Equals c * gp - s * gq, because 1 - s * tau is c; written as a small change to
                // the old value, it loses less to rounding. Both old values are copied first, as
                // the second line needs gp unchanged.
                arp = static_cast<float>(gp - s * (gq + gp * tau));
                arq = static_cast<float>(gq + s * (gp - gq * tau));

                // Applies the same rotation to columns p and q of v, so the columns gather the
                // product of all rotations.
                for (int j = 0; j < 3; ++j) {
                    const double vp = v[j][p];
                    const double vq = v[j][q];
                    v[j][p] = static_cast<float>(vp - s * (vq + vp * tau));
                    v[j][q] = static_cast<float>(vq + s * (vp - vq * tau));
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            // Rebuilds the diagonal from the sweep's start value and the summed corrections, so
            // that rounding from the single updates does not build up in d.
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0f;
        }
    }
}

} // namespace

OBB::OBB(const AABB& aabb)
{
    // Centre and half-size: corners (0, 0, 0) and (4, 2, 2) give the centre (2, 1, 1) and the
    // extents (2, 1, 1).
    _center = (aabb._min + aabb._max) * 0.5f;
    _xAxis.set(1.0f, 0.0f, 0.0f);
    _yAxis.set(0.0f, 1.0f, 0.0f);
    _zAxis.set(0.0f, 0.0f, 1.0f);
    _extents = (aabb._max - aabb._min) * 0.5f;
}

OBB::OBB(const Vec3* points, int count)
{
    if (!points)
        return;
    reset();

    // The identity stays in use when count is below 1: the box then has the world axes, with
    // centre and extents left at zero by reset().
    float v[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    if (count >= 1) {
        double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0;
        for (int i = 0; i < count; ++i) {
            const Vec3& p = points[i];
            sx += p.x;
            sy += p.y;
            sz += p.z;
            sxx += static_cast<double>(p.x) * p.x;
            syy += static_cast<double>(p.y) * p.y;
            szz += static_cast<double>(p.z) * p.z;
            sxy += static_cast<double>(p.x) * p.y;
            sxz += static_cast<double>(p.x) * p.z;
            syz += static_cast<double>(p.y) * p.z;
        }
        const double n = static_cast<float>(count);
        float a[3][3];
        // Mean of the squares minus the square of the mean. For x values 0 and 2, sxx is 4 and sx
        // is 2, so the variance is (4 - 4 / 2) / 2 = 1. The sums are kept in double because this
        // subtracts large, nearly equal numbers when the points lie far from the origin.
        a[0][0] = static_cast<float>((sxx - sx * sx / n) / n);
        a[1][1] = static_cast<float>((syy - sy * sy / n) / n);
        a[2][2] = static_cast<float>((szz - sz * sz / n) / n);
        a[0][1] = a[1][0] = static_cast<float>((sxy - sx * sy / n) / n);
        a[0][2] = a[2][0] = static_cast<float>((sxz - sx * sz / n) / n);
        a[1][2] = a[2][1] = static_cast<float>((syz - sy * sz / n) / n);
        jacobiEigenvectors(a, v);
    }

    _xAxis.set(v[0][0], v[1][0], v[2][0]);
    _yAxis.set(v[0][1], v[1][1], v[2][1]);
    _zAxis.set(v[0][2], v[1][2], v[2][2]);
    _xAxis.normalize();
    _yAxis.normalize();
    _zAxis.normalize();
    if (count < 1)
        return;

    // Starts at the first point, not at zero, which would stretch the box towards the origin.
    Vec3 low(_xAxis.dot(points[0]), _yAxis.dot(points[0]), _zAxis.dot(points[0]));
    Vec3 high = low;
    for (int i = 1; i < count; ++i) {
        const Vec3 local(_xAxis.dot(points[i]), _yAxis.dot(points[i]), _zAxis.dot(points[i]));
        low.set(std::fmin(low.x, local.x), std::fmin(low.y, local.y), std::fmin(low.z, local.z));
        high.set(std::fmax(high.x, local.x), std::fmax(high.y, local.y), std::fmax(high.z, local.z));
    }
    const Vec3 mid = (low + high) * 0.5f;
    // mid is measured along the box axes, so it is turned back into the space of the points. It is
    // the middle of the extremes, not the average point, so the box touches the outermost points
    // on both sides.
    _center = _xAxis * mid.x + _yAxis * mid.y + _zAxis * mid.z;
    _extents = (high - low) * 0.5f;
}

bool OBB::containPoint(const Vec3& point) const
{
    // The offset from the centre is measured along each axis and compared with the half-size.
    // Points exactly on a face count as inside.
    const Vec3 d = point - _center;
    float projection = d.dot(_xAxis);
    if (projection > _extents.x || projection < -_extents.x)
        return false;
    projection = d.dot(_yAxis);
    if (projection > _extents.y || projection < -_extents.y)
        return false;
    projection = d.dot(_zAxis);
    return !(projection > _extents.z || projection < -_extents.z);
}

void OBB::set(const Vec3& center, const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis,
              const Vec3& extents)
{
    // Stored as given: the axes have to be unit length and perpendicular, and the extents are
    // half-sizes.
    _center = center;
    _xAxis = xAxis;
    _yAxis = yAxis;
    _zAxis = zAxis;
    _extents = extents;
}

void OBB::reset()
{
    _center = _xAxis = _yAxis = _zAxis = _extents = Vec3();
}

// Needs room for eight corners. 0 to 3 lie on the +z side and 4 to 7 on the -z side;
// getEdgeDirection() and getFaceDirection() pick corners by these numbers, so the order cannot
// change alone.
void OBB::getCorners(Vec3* verts) const
{
    const Vec3 x = _xAxis * _extents.x;
    const Vec3 y = _yAxis * _extents.y;
    const Vec3 z = _zAxis * _extents.z;
    verts[0] = _center - x + y + z;
    verts[1] = _center - x - y + z;
    verts[2] = _center + x - y + z;
    verts[3] = _center + x + y + z;
    verts[4] = _center + x + y - z;
    verts[5] = _center + x - y - z;
    verts[6] = _center - x - y - z;
    verts[7] = _center - x + y - z;
}

void OBB::getInterval(const OBB& box, const Vec3& axis, float& min, float& max) const
{
    Vec3 corners[8];
    box.getCorners(corners);
    // The factor is the same for both boxes compared on an axis, so it does not alter which
    // interval lies first. A zero axis gives the interval 0 to 0.
    const float length = axis.length();
    min = max = corners[0].dot(axis) * length;
    for (int i = 1; i < 8; ++i) {
        const float value = corners[i].dot(axis) * length;
        min = std::fmin(min, value);
        max = std::fmax(max, value);
    }
}

Vec3 OBB::getEdgeDirection(int index) const
{
    Vec3 corners[8];
    getCorners(corners);
    Vec3 direction;
    switch (index) {
    // Corner 6 is the minimum on all three axes; its neighbours 5, 7 and 1 lie along x, y and z.
    case 0: direction = corners[5] - corners[6]; break;
    case 1: direction = corners[7] - corners[6]; break;
    case 2: direction = corners[1] - corners[6]; break;
    default: return Vec3();
    }
    direction.normalize();
    return direction;
}

Vec3 OBB::getFaceDirection(int index) const
{
    Vec3 corners[8];
    getCorners(corners);
    Vec3 direction;
    switch (index) {
    // Two edges that meet at a corner span the face. The cases give the z, x and negative y
    // directions; order and sign do not matter to intersects(), which tries all three and compares
    // whole intervals.
    case 0: Vec3::cross(corners[2] - corners[1], corners[0] - corners[1], &direction); break;
    case 1: Vec3::cross(corners[5] - corners[2], corners[3] - corners[2], &direction); break;
    case 2: Vec3::cross(corners[1] - corners[2], corners[5] - corners[2], &direction); break;
    default: return Vec3();
    }
    direction.normalize();
    return direction;
}

// Separating axis test: two boxes are apart exactly when their projections do not overlap on one
// of 15 axes, the three face normals of each box and the nine cross products of their edges. The
// first gap found ends the test.
bool OBB::intersects(const OBB& box) const
{
    const auto separates = [this, &box](const Vec3& axis) {
        float min1, max1, min2, max2;
        getInterval(*this, axis, min1, max1);
        getInterval(box, axis, min2, max2);
        // Strict comparisons, so boxes that only touch count as intersecting.
        return max1 < min2 || max2 < min1;
    };
    for (int i = 0; i < 3; ++i) {
        if (separates(getFaceDirection(i)))
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (separates(box.getFaceDirection(i)))
            return false;
    }
    for (int k = 0; k < 3; ++k) {
        for (int l = 0; l < 3; ++l) {
            Vec3 axis;
            // Finds gaps between boxes that meet edge to edge, which the face normals miss.
            // Parallel edges give a zero axis, where both intervals are 0 to 0 and nothing is
            // separated; the face normals cover that case.
            Vec3::cross(getEdgeDirection(k), box.getEdgeDirection(l), &axis);
            if (separates(axis))
                return false;
        }
    }
    return true;
}

void OBB::transform(const Mat4& mat)
{
    Vec3 center;
    mat.transformPoint(_center, &center);
    _center = center;

    // Axes are directions, so the translation must not reach them, unlike the centre. Normalising
    // then strips the scale, which has to go into the extents below: an x extent of 2 under a
    // scale of 3 becomes 6.
    mat.transformVector(&_xAxis);
    mat.transformVector(&_yAxis);
    mat.transformVector(&_zAxis);
    _xAxis.normalize();
    _yAxis.normalize();
    _zAxis.normalize();

    Vec3 scale;
    Quaternion rotation;
    Vec3 translation;
    mat.decompose(&scale, &rotation, &translation);
    _extents.x *= scale.x;
    _extents.y *= scale.y;
    _extents.z *= scale.z;
}

} // namespace mica
