#include <gtest/gtest.h>

#include <vector>

#include "core/math/Vertex.h"

namespace mica {
namespace {

const Vec2 kUnwritten(-999, -999);

TEST(VertexTest, LineToPolygonWithOnePointWritesNothing)
{
    Vec2 points[] = {Vec2(1, 1)};
    Vec2 vertices[2] = {kUnwritten, kUnwritten};
    mcVertexLineToPolygon(points, 2, vertices, 0, 1);
    EXPECT_EQ(vertices[0], kUnwritten);
    EXPECT_EQ(vertices[1], kUnwritten);
}

TEST(VertexTest, StraightLineGivesPairsAtHalfStrokeWithoutTwist)
{
    Vec2 points[] = {Vec2(0, 0), Vec2(1, 0), Vec2(2, 0)};
    std::vector<Vec2> vertices(6, kUnwritten);
    mcVertexLineToPolygon(points, 2, vertices.data(), 0, 3);
    // The middle pair comes out in the other order and the repair pass swaps it back.
    const std::vector<Vec2> expected = {Vec2(0, -1), Vec2(0, 1), Vec2(1, -1),
                                        Vec2(1, 1),  Vec2(2, -1), Vec2(2, 1)};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(vertices[i].x, expected[i].x, 1e-6f) << "vertex " << i;
        EXPECT_NEAR(vertices[i].y, expected[i].y, 1e-6f) << "vertex " << i;
    }
}

TEST(VertexTest, LineToPolygonWritesOnlyFromTheOffset)
{
    // The first two points were turned into vertices by an earlier call.
    Vec2 points[] = {Vec2(0, 0), Vec2(0, 1), Vec2(0, 2)};
    std::vector<Vec2> vertices = {Vec2(1, 0), Vec2(-1, 0), Vec2(1, 1), Vec2(-1, 1), kUnwritten, kUnwritten};
    const std::vector<Vec2> before(vertices.begin(), vertices.begin() + 4);
    mcVertexLineToPolygon(points, 2, vertices.data(), 2, 1);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(vertices[i], before[i]) << "vertex " << i;
    EXPECT_NEAR(vertices[4].x, 1, 1e-6f);
    EXPECT_NEAR(vertices[4].y, 2, 1e-6f);
    EXPECT_NEAR(vertices[5].x, -1, 1e-6f);
    EXPECT_NEAR(vertices[5].y, 2, 1e-6f);
}

struct IntersectCase {
    const char* name;
    float ax, ay, bx, by, cx, cy, dx, dy;
    bool hit;
    float t;
};

TEST(VertexTest, LineIntersectTable)
{
    const IntersectCase cases[] = {
        {"A equals B", 1, 1, 1, 1, 0, 0, 1, 0, false, 0},
        {"C equals D", 0, 0, 1, 0, 2, 2, 2, 2, false, 0},
        {"parallel", 0, 0, 1, 1, 0, 1, 1, 2, false, 0},
        {"midway", 0, 0, 2, 0, 1, -1, 1, 1, true, 0.5f},
        {"beyond B", 0, 0, 1, 1, 2, 0, 2, 5, true, 2.0f},
        {"before A", 1, 0, 2, 0, 0, -1, 0, 1, true, -1.0f},
    };
    for (const auto& c : cases) {
        float t = 42;
        EXPECT_EQ(mcVertexLineIntersect(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy, &t), c.hit)
            << c.name;
        if (c.hit)
            EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
        else
            EXPECT_EQ(t, 42) << c.name;
    }
}

} // namespace
} // namespace mica
