/*
 * Widens a polyline into a triangle strip and supplies the line intersection test that keeps the
 * strip from twisting. The first pass places a vertex pair around each point from offset on; the
 * second walks the pairs in order and lets mcVertexLineIntersect decide whether the next pair must
 * be swapped. Both arrays are indexed from the start of the line, not from offset, because each
 * pass also reads the neighbours before it.
 */
#include "core/math/Vertex.h"

#include <cmath>

namespace mica {

namespace {

constexpr float kSharpAngle = 1.2217305f;    // 70 degrees
constexpr float kStraightAngle = 2.9670596f; // 170 degrees

} // namespace

void mcVertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset,
                           unsigned int nuPoints)
{
    const unsigned int n = offset + nuPoints;
    if (n <= 1)
        return;

    stroke *= 0.5f;
    const unsigned int last = n - 1;

    for (unsigned int i = offset; i < n; ++i) {
        const Vec2 p = points[i];
        Vec2 perpendicular;
        // Both end points use a direction that runs backwards along the line, so their pairs lie
        // the same way round.
        if (i == 0) {
            perpendicular = (p - points[1]).getNormalized().getPerp();
        } else if (i == last) {
            perpendicular = (points[last - 1] - p).getNormalized().getPerp();
        } else {
            const Vec2 p2 = points[i + 1];
            const Vec2 p0 = points[i - 1];
            const Vec2 u1 = (p2 - p).getNormalized();
            const Vec2 u0 = (p0 - p).getNormalized();
            const float angle = std::acos(u1.dot(u0));
            // The angle lies between the directions to the two neighbours, so a straight run gives
            // about 180 degrees. There u1 and u0 nearly cancel and their bisector is useless,
            // hence the perpendicular of the chord p0 to p2. In a sharp turn the pair is set
            // across the bisector, otherwise along it.
            if (angle < kSharpAngle)
                perpendicular = ((u1 + u0) * 0.5f).getNormalized().getPerp();
            else if (angle < kStraightAngle)
                perpendicular = ((u1 + u0) * 0.5f).getNormalized();
            else
                perpendicular = (p2 - p0).getNormalized().getPerp();
        }
        perpendicular = perpendicular * stroke;

        vertices[2 * i] = p + perpendicular;
        vertices[2 * i + 1] = p - perpendicular;
    }

    // Swap a pair whose quad would cross itself, so the strip does not twist.
    for (unsigned int i = offset == 0 ? 0 : offset - 1; i < last; ++i) {
        // Starting one point before offset also tests the first new pair against the last old one,
        // so earlier entries of vertices must still hold their values.
        const unsigned int idx = 2 * i;
        const Vec2 p1 = vertices[idx];
        const Vec2 p2 = vertices[idx + 1];
        const Vec2 p3 = vertices[idx + 2];
        const Vec2 p4 = vertices[idx + 3];

        float s = 0.0f;
        // In an untwisted quad the diagonals p1-p4 and p2-p3 cross. With pairs (0,1), (0,-1) and
        // (4,1), (4,-1) they meet at s = 0.5 and nothing changes; with the second pair reversed
        // they are parallel, and it is swapped.
        const bool fixVertex = !mcVertexLineIntersect(p1.x, p1.y, p4.x, p4.y, p2.x, p2.y, p3.x, p3.y, &s) ||
                               s < 0.0f || s > 1.0f;
        if (fixVertex) {
            vertices[idx + 2] = p4;
            vertices[idx + 3] = p3;
        }
    }
}

bool mcVertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx,
                           float Dy, float* T)
{
    if ((Ax == Bx && Ay == By) || (Cx == Dx && Cy == Dy))
        return false;

    // A to the origin.
    Bx -= Ax;
    By -= Ay;
    Cx -= Ax;
    Cy -= Ay;
    Dx -= Ax;
    Dy -= Ay;

    // Without the early return for A = B the two divisions below would divide by zero.
    const float distAB = std::sqrt(Bx * Bx + By * By);
    const float theCos = Bx / distAB;
    const float theSin = By / distAB;

    // B onto the positive x axis.
    float newX = Cx * theCos + Cy * theSin;
    // Needs the Cx from before the rotation, which is why the new x waits in newX.
    Cy = Cy * theCos - Cx * theSin;
    Cx = newX;
    newX = Dx * theCos + Dy * theSin;
    Dy = Dy * theCos - Dx * theSin;
    Dx = newX;

    // Equal heights over the rotated AB mean parallel lines and a zero divisor below. For A (0,0),
    // B (4,0), C (1,-1), D (1,1) the crossing is at x = 1, so T is 0.25. T may also fall outside 0
    // to 1, which the caller has to test.
    if (Cy == Dy)
        return false;

    *T = (Dx + (Cx - Dx) * Dy / (Dy - Cy)) / distAB;
    return true;
}

} // namespace mica
