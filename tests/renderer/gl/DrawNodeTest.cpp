/*
 * Checks a node that collects shapes as vertices in three arrays, for triangles, lines and points,
 * and draws each array that isn't empty with one command. Vertex counts and positions are read
 * straight from the node, while coverage, colour and uploads are checked after a render through
 * pixels, recorded GL calls and draw counters. Drawing calls add up until clear, so tests use a
 * new node or clear the old one between shapes. One test lowers the segment limit in the settings,
 * which all tests of the process share, and takes it back afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "actions/CardinalSpline.h"
#include "core/base/Settings.h"
#include "renderer/GLFunctions.h"
#include "scene/DrawNode.h"
#include "support/GLCallRecorder.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "ViewFixture.h"

namespace mica {
namespace {

using test::Rgba;

const Color4F kRed(1, 0, 0, 1);
const Color4F kGreen(0, 1, 0, 1);
const Color4F kBlue(0, 0, 1, 1);
const Rgba kBlack{0, 0, 0, 255};

class DrawNodeTest : public test::ViewFixture {};

TEST_F(DrawNodeTest, EachOperationAppendsItsVerticesToItsArray)
{
    const Vec2 square[4] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    const Vec2 three[3] = {Vec2(0, 0), Vec2(5, 5), Vec2(10, 0)};
    struct Case {
        std::string name;
        std::function<void(DrawNode*)> draw;
        // These are vertices, not shapes: a triangle counts three, a line two and a point one.
        int triangles, lines, points;
    };
    // A dot is a square of two triangles, so 6. A filled polygon of 4 corners takes 2 triangles, 6
    // vertices, and a visible border adds 6 for each edge, 24 in all. A solid circle of 8 segments
    // is a fan of 8 - 2 = 6 triangles, 18 vertices. A circle outline of 4 segments has 5 lines, 10
    // vertices, and the line to the center makes it 12. The drawRect that takes four corners fills
    // triangles; the one that takes two draws lines.
    const std::vector<Case> cases = {
        {"dot", [](DrawNode* n) { n->drawDot(Vec2(5, 5), 2, kRed); }, 6, 0, 0},
        {"segment", [](DrawNode* n) { n->drawSegment(Vec2(0, 0), Vec2(10, 0), 2, kRed); }, 18, 0, 0},
        {"ellipse in a quadrilateral",
         [&](DrawNode* n) { n->drawRect(square[0], square[1], square[2], square[3], kRed); }, 6, 0, 0},
        {"polygon with an outline", [&](DrawNode* n) { n->drawPolygon(square, 4, kRed, 1, kBlue); }, 6 + 24, 0, 0},
        {"polygon with a transparent border",
         [&](DrawNode* n) { n->drawPolygon(square, 4, kRed, 1, Color4F(0, 0, 1, 0)); }, 6, 0, 0},
        {"polygon of one point", [&](DrawNode* n) { n->drawPolygon(square, 1, kRed, 1, kBlue); }, 0, 0, 0},
        {"solid circle of 8 segments", [](DrawNode* n) { n->drawSolidCircle(Vec2(5, 5), 4, 0, 8, kRed); }, 18, 0, 0},
        {"solid circle of 0 segments", [](DrawNode* n) { n->drawSolidCircle(Vec2(5, 5), 4, 0, 0, kRed); }, 0, 0, 0},
        {"solid rectangle", [](DrawNode* n) { n->drawSolidRect(Vec2(0, 0), Vec2(4, 4), kRed); }, 6, 0, 0},
        {"triangle", [&](DrawNode* n) { n->drawTriangle(three[0], three[1], three[2], kRed); }, 3, 0, 0},
        {"line", [](DrawNode* n) { n->drawLine(Vec2(0, 0), Vec2(4, 4), kRed); }, 0, 2, 0},
        {"rectangle outline", [](DrawNode* n) { n->drawRect(Vec2(0, 0), Vec2(4, 4), kRed); }, 0, 8, 0},
        {"open polyline", [&](DrawNode* n) { n->drawPoly(three, 3, false, kRed); }, 0, 4, 0},
        {"closed polyline", [&](DrawNode* n) { n->drawPoly(three, 3, true, kRed); }, 0, 6, 0},
        {"closed single point", [&](DrawNode* n) { n->drawPoly(three, 1, true, kRed); }, 0, 2, 0},
        {"no points", [&](DrawNode* n) { n->drawPoly(three, 0, true, kRed); }, 0, 0, 0},
        {"circle of 4 segments", [](DrawNode* n) { n->drawCircle(Vec2(5, 5), 4, 0, 4, false, kRed); }, 0, 10, 0},
        {"circle with the line to the center",
         [](DrawNode* n) { n->drawCircle(Vec2(5, 5), 4, 0, 4, true, kRed); }, 0, 12, 0},
        {"circle of 0 segments", [](DrawNode* n) { n->drawCircle(Vec2(5, 5), 4, 0, 0, true, kRed); }, 0, 0, 0},
        {"circle of -3 segments", [](DrawNode* n) { n->drawCircle(Vec2(5, 5), 4, 0, -3, true, kRed); }, 0, 0, 0},
        {"quadratic curve of 4 segments",
         [](DrawNode* n) { n->drawQuadBezier(Vec2(0, 0), Vec2(5, 9), Vec2(10, 0), 4, kRed); }, 0, 8, 0},
        {"quadratic curve of 0 segments",
         [](DrawNode* n) { n->drawQuadBezier(Vec2(0, 0), Vec2(5, 9), Vec2(10, 0), 0, kRed); }, 0, 0, 0},
        {"cubic curve of 3 segments",
         [](DrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(2, 9), Vec2(8, 9), Vec2(10, 0), 3, kRed); }, 0, 6, 0},
        {"cubic curve of 0 segments",
         [](DrawNode* n) { n->drawCubicBezier(Vec2(0, 0), Vec2(2, 9), Vec2(8, 9), Vec2(10, 0), 0, kRed); }, 0, 0, 0},
        {"point", [](DrawNode* n) { n->drawPoint(Vec2(1, 1), 3, kRed); }, 0, 0, 1},
        {"points", [&](DrawNode* n) { n->drawPoints(three, 3, kRed); }, 0, 0, 3},
    };
    for (const Case& c : cases) {
        // The counts add up over a node's life, so each case starts from a new one.
        DrawNode* node = DrawNode::create();
        c.draw(node);
        EXPECT_EQ(node->getTriangleVertexCount(), c.triangles) << c.name;
        EXPECT_EQ(node->getLineVertexCount(), c.lines) << c.name;
        EXPECT_EQ(node->getPointVertexCount(), c.points) << c.name;
    }
}

TEST_F(DrawNodeTest, CurvesStartAtTheOriginAndEndAtTheDestination)
{
    DrawNode* node = DrawNode::create();
    // Two segments give two separate lines: v[0] and v[1], then v[2] and v[3]. The middle of the
    // curve is therefore v[1], and its end is v[3]. At t = 0.5, x is 0.5 * 5 + 0.25 * 10 = 5 and y
    // is 0.5 * 10 = 5.
    node->drawQuadBezier(Vec2(0, 0), Vec2(5, 10), Vec2(10, 0), 2, kRed);
    const DrawNodeVertex* v = node->getLineVertices();
    ASSERT_EQ(node->getLineVertexCount(), 4);
    EXPECT_EQ(v[0].vertices, Vec2(0, 0));
    EXPECT_EQ(v[1].vertices, Vec2(5, 5)) << "t = 0.5: a quarter of each end and half the control point";
    EXPECT_EQ(v[3].vertices, Vec2(10, 0));

    node->clear();
    // The radius of 5 is doubled along x only: the first point is at 10 + 5 * 2 = 20, and a
    // quarter turn later y is 10 + 5 * 1 = 15.
    node->drawCircle(Vec2(10, 10), 5, 0, 4, false, 2, 1, kRed);
    // The pointer is fetched again after appending, because an array that has to grow may move to
    // other memory.
    v = node->getLineVertices();
    ASSERT_EQ(node->getLineVertexCount(), 10);
    EXPECT_NEAR(v[0].vertices.x, 20, 1e-4) << "the X radius is scaled";
    EXPECT_NEAR(v[1].vertices.y, 15, 1e-4);
    EXPECT_EQ(v[9].vertices, v[0].vertices) << "the outline closes on its first point";
}

TEST_F(DrawNodeTest, SplinesRunFromTheFirstControlPointToTheLast)
{
    PointArray* points = PointArray::create(3);
    points->addControlPoint(Vec2(0, 0));
    points->addControlPoint(Vec2(10, 20));
    points->addControlPoint(Vec2(30, 5));
    DrawNode* node = DrawNode::create();
    node->drawCatmullRom(points, 6, kRed);
    ASSERT_EQ(node->getLineVertexCount(), 12) << "6 segments, an open polyline of 7 points";
    // Line i is held in v[2i] and v[2i + 1]. v[4] therefore begins the third line, which is point
    // 2 of the 6 steps, or u = 2/6; v[11] ends the last line.
    const DrawNodeVertex* v = node->getLineVertices();
    EXPECT_EQ(v[0].vertices, Vec2(0, 0));
    EXPECT_EQ(v[11].vertices, Vec2(30, 5));
    // u = 1/3 is the start of the second section: the second control point.
    EXPECT_NEAR(v[4].vertices.x, 10, 1e-4);
    EXPECT_NEAR(v[4].vertices.y, 20, 1e-4);

    node->clear();
    // None of the three calls may add a vertex: no segments, an empty list of control points, and
    // no list at all. One count at the end covers them, since anything added would still be there.
    node->drawCardinalSpline(points, 0.2f, 0, kRed);
    node->drawCardinalSpline(PointArray::create(0), 0.2f, 8, kRed);
    node->drawCardinalSpline(nullptr, 0.2f, 8, kRed);
    EXPECT_EQ(node->getLineVertexCount(), 0) << "no segments or no points: nothing";
}

// Colour and size belong to the node, not to the single point, so a later call changes how points
// added earlier are drawn. A size of 2.9 is kept as 2, and drawPoints changes the colour without
// touching the size.
TEST_F(DrawNodeTest, PointsTakeTheColourAndSizeSetLast)
{
    DrawNode* node = DrawNode::create();
    node->drawPoint(Vec2(10, 10), 2.9f, kRed);
    const Vec2 more[2] = {Vec2(20, 20), Vec2(30, 30)};
    node->drawPoints(more, 2, kBlue);
    EXPECT_EQ(node->getPointColor(), kBlue);
    EXPECT_EQ(node->getPointSize(), 2);

    renderNode(node);
    EXPECT_EQ(pixel(10, 10), (Rgba{0, 0, 255, 255})) << "the red point is drawn blue";
    EXPECT_EQ(pixel(30, 30), (Rgba{0, 0, 255, 255}));
    // A point of size 2 centred on (10, 10) spans 9 to 11 on each axis, which is pixels 9 and 10.
    EXPECT_EQ(pixel(12, 12), kBlack) << "two pixels wide";
}

// The dot is sent as a square of two triangles, so the round shape has to come from the shading:
// geometry alone would fill the corners.
TEST_F(DrawNodeTest, DotCoversItsDiscAndLeavesTheSquareCornersEmpty)
{
    DrawNode* node = DrawNode::create();
    node->drawDot(Vec2(10, 10), 5, kRed);
    renderNode(node);
    const Rgba red{255, 0, 0, 255};
    // Pixel (x, y) is sampled at its centre (x + 0.5, y + 0.5).
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{9, 9}, {14, 9}, {5, 9}, {9, 14}, {9, 5}})
        EXPECT_EQ(pixel(x, y), red) << x << "," << y;
    // Pixel (5, 5) has its centre 4.5 away on both axes, about 6.4 from the middle and beyond the
    // radius of 5, although it lies in the square. Pixels (15, 9) and (9, 15) are just outside the
    // square itself.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {14, 14}, {5, 14}, {14, 5}, {15, 9}, {9, 15}})
        EXPECT_EQ(pixel(x, y), kBlack) << x << "," << y;
}

TEST_F(DrawNodeTest, SegmentCoversItsBodyAndRoundCaps)
{
    // From (20, 20) to (30, 20), radius 2: x from 18 to 32, y from 18 to 22.
    DrawNode* node = DrawNode::create();
    node->drawSegment(Vec2(20, 20), Vec2(30, 20), 2, kGreen);
    renderNode(node);
    const Rgba green{0, 255, 0, 255};
    // Pixel (18, 19) is in the left cap: its centre is 1.5 and 0.5 from the end point, about 1.6
    // and under the radius of 2.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{25, 18}, {25, 21}, {18, 19}, {31, 20}, {20, 21}})
        EXPECT_EQ(pixel(x, y), green) << x << "," << y;
    // Pixels (18, 18) and (31, 21) are the cap corners: their centres are 1.5 away on both axes,
    // about 2.1 and just over the radius. The other four lie past the straight edges or the ends.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{25, 22}, {25, 17}, {17, 19}, {32, 20}, {18, 18}, {31, 21}})
        EXPECT_EQ(pixel(x, y), kBlack) << x << "," << y << ": outside the band or cut off the cap's corner";
}

TEST_F(DrawNodeTest, QueuesOneCommandPerNonEmptyArrayAndUploadsOnlyChangedArrays)
{
    DrawNode* node = DrawNode::create();
    renderer->resetDrawCounters();
    renderNode(node);
    EXPECT_EQ(renderer->getDrawCallCount(), 0) << "nothing drawn, nothing queued";

    node->drawDot(Vec2(10, 10), 3, kRed);
    node->drawDot(Vec2(30, 10), 3, kRed);
    {
        test::GLCallRecorder recorder;
        renderNode(node);
        EXPECT_EQ(renderer->getDrawCallCount(), 1) << "both dots in one call";
        // Two dots of 6 vertices each, joined in the one call.
        EXPECT_EQ(renderer->getDrawnVertexCount(), 12);
        EXPECT_EQ(recorder.count("glBufferData"), 1);
        // glLineWidth is in the filter to show that a node with triangles alone doesn't set it;
        // had it been called, the list would have a second entry.
        EXPECT_EQ(recorder.calls({"glLineWidth", "glDrawArrays"}),
                  (std::vector<test::GLCall>{{"glDrawArrays", {GL_TRIANGLES, 0, 12}}}));

        // Dropping the calls of the first frame lets the counts below speak for the second frame
        // alone.
        recorder.clear();
        renderNode(node);
        EXPECT_EQ(recorder.count("glBufferData"), 0) << "unchanged: no upload";
        EXPECT_EQ(recorder.count("glDrawArrays"), 1);

        // A line added to a node already drawn shows in the next frame.
        recorder.clear();
        node->drawLine(Vec2(0, 40), Vec2(63, 40), kBlue);
        renderNode(node);
        EXPECT_EQ(recorder.count("glBufferData"), 1) << "only the line array";
        // The triangles are drawn again from the buffer uploaded earlier and come before the
        // lines.
        EXPECT_EQ(recorder.calls({"glDrawArrays"}), (std::vector<test::GLCall>{{"glDrawArrays", {GL_TRIANGLES, 0, 12}},
                                                                           {"glDrawArrays", {GL_LINES, 0, 2}}}));
    }
    EXPECT_EQ(pixel(20, 40), (Rgba{0, 0, 255, 255}));

    // After clear nothing is queued; the next append uploads from the start of the array.
    node->clear();
    {
        test::GLCallRecorder recorder;
        renderNode(node);
        EXPECT_EQ(recorder.count("glDrawArrays"), 0);
        node->drawTriangle(Vec2(0, 0), Vec2(8, 0), Vec2(0, 8), kGreen);
        renderNode(node);
        // The draw begins at 0 with 3 vertices, so the 12 from before the clear are neither drawn
        // nor skipped over.
        EXPECT_EQ(recorder.calls({"glDrawArrays"}),
                  (std::vector<test::GLCall>{{"glDrawArrays", {GL_TRIANGLES, 0, 3}}}));
    }
}

TEST_F(DrawNodeTest, VisitingTouchesNoGLState)
{
    // One shape for each of the three arrays, so that every kind of command is queued by the visit
    // and the render has to make three draw calls.
    DrawNode* node = DrawNode::create();
    node->drawDot(Vec2(10, 10), 3, kRed);
    node->drawPoint(Vec2(1, 1), 2, kRed);
    node->drawLine(Vec2(0, 0), Vec2(5, 5), kRed);
    test::GLCallRecorder recorder;
    node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    renderer->render();
    EXPECT_EQ(recorder.count("glDrawArrays"), 3);
}

TEST_F(DrawNodeTest, ArraysGrowPastTheirFirstCapacity)
{
    // 200 dots are 1200 vertices, more than twice the first 512.
    DrawNode* node = DrawNode::create();
    // The dots lie on a grid of 20 columns spaced 3 apart. The last one, i = 199, is in column 19
    // and row 9, at (59, 29), which is the pixel read below. Its vertices are the last in the
    // array, so it would be missing if growing lost the end.
    for (int i = 0; i < 200; ++i)
        node->drawDot(Vec2(static_cast<float>(i % 20) * 3 + 2, static_cast<float>(i / 20) * 3 + 2), 1, kRed);
    EXPECT_EQ(node->getTriangleVertexCount(), 1200);
    renderer->resetDrawCounters();
    renderNode(node);
    EXPECT_EQ(renderer->getDrawnVertexCount(), 1200);
    EXPECT_EQ(pixel(59, 29), (Rgba{255, 0, 0, 255})) << "the last dot";
}

TEST_F(DrawNodeTest, CallsPastTheSegmentCapDrawNothingAndSaySo)
{
    // The cap lowered to 8: 8 segments or points draw, 9 do not; 100 million never reach the heap.
    Settings::getInstance()->set("draw.max_segments", "8");
    // Nine points are one more than the lowered cap, so the calls with k = 9 still have real data
    // behind them and are refused for their count alone.
    const std::vector<Vec2> nine(9, Vec2(1, 1));
    PointArray* spline = PointArray::create(2);
    spline->addControlPoint(Vec2(0, 0));
    spline->addControlPoint(Vec2(10, 10));
    struct Case {
        std::string name;
        std::function<void(DrawNode*, int)> draw;
    };
    const std::vector<Case> cases = {
        {"circle", [](DrawNode* n, int k) { n->drawCircle(Vec2(5, 5), 4, 0, k, true, kRed); }},
        {"solid circle", [](DrawNode* n, int k) { n->drawSolidCircle(Vec2(5, 5), 4, 0, k, kRed); }},
        {"quadratic curve", [](DrawNode* n, int k) { n->drawQuadBezier(Vec2(0, 0), Vec2(5, 9), Vec2(9, 0), k, kRed); }},
        {"cubic curve",
         [](DrawNode* n, int k) { n->drawCubicBezier(Vec2(0, 0), Vec2(2, 9), Vec2(8, 9), Vec2(9, 0), k, kRed); }},
        {"cardinal spline", [&](DrawNode* n, int k) { n->drawCardinalSpline(spline, 0.5f, k, kRed); }},
        {"Catmull-Rom spline", [&](DrawNode* n, int k) { n->drawCatmullRom(spline, k, kRed); }},
        {"polyline", [&](DrawNode* n, int k) { n->drawPoly(nine.data(), static_cast<unsigned>(k), true, kRed); }},
        {"polygon", [&](DrawNode* n, int k) { n->drawPolygon(nine.data(), k, kRed, 1, kBlue); }},
        {"solid polygon", [&](DrawNode* n, int k) { n->drawSolidPoly(nine.data(), static_cast<unsigned>(k), kRed); }},
        {"points", [&](DrawNode* n, int k) { n->drawPoints(nine.data(), static_cast<unsigned>(k), kRed); }},
    };
    // The shapes go into different arrays, so the sum lets one check serve all the cases.
    const auto drawn = [](DrawNode* n) {
        return n->getTriangleVertexCount() + n->getLineVertexCount() + n->getPointVertexCount();
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message logged by the case before can't satisfy this
        // one.
        test::LogCapture log;
        DrawNode* node = DrawNode::create();
        c.draw(node, 8);
        EXPECT_GT(drawn(node), 0) << c.name << " at the cap";
        EXPECT_FALSE(log.contains("draw.max_segments")) << c.name;
        // The 8 segments that were accepted must be gone first, or the zero expected after the
        // refused call could not be reached.
        node->clear();
        c.draw(node, 9);
        EXPECT_EQ(drawn(node), 0) << c.name << " past the cap";
        EXPECT_TRUE(log.contains("draw.max_segments")) << c.name;
    }
    // The settings are a single shared object; a cap left at 8 would cut off shapes in later
    // tests, and the default is what the calls below rely on.
    Settings::getInstance()->unset("draw.max_segments");

    test::LogCapture log;
    DrawNode* node = DrawNode::create();
    node->drawCircle(Vec2(5, 5), 4, 0, 100000000, true, kRed);
    // The largest int: a count from which even one more, such as a closing point, would overflow.
    // The cap therefore has to be applied before any such sum.
    node->drawSolidCircle(Vec2(5, 5), 4, 0, 2147483647, kRed);
    EXPECT_EQ(drawn(node), 0);
    EXPECT_TRUE(log.contains("100000000 segments or points are more than 100000"));
}

TEST_F(DrawNodeTest, ShapesMatchTheGolden)
{
    // The shapes use all three arrays. Since each array is drawn as a whole, the order of the
    // calls settles which shape lies on top only within one array; the lines come after all the
    // filled shapes.
    DrawNode* node = DrawNode::create();
    // The node's own offset moves every shape by (2, 2), so the golden also depends on the
    // transform being applied.
    node->setPosition(2, 2);
    const Vec2 pentagon[5] = {Vec2(34, 4), Vec2(56, 4), Vec2(60, 20), Vec2(45, 30), Vec2(30, 20)};
    node->drawPolygon(pentagon, 5, Color4F(0, 0.5f, 1, 1), 1.5f, Color4F(1, 1, 0, 1));
    // Half transparent, so the golden holds a blended colour too and not just solid ones.
    node->drawDot(Vec2(10, 10), 6, Color4F(1, 0, 0, 0.5f));
    node->drawSegment(Vec2(4, 28), Vec2(24, 40), 3, kGreen);
    node->drawSolidCircle(Vec2(46, 46), 10, 0, 24, 1, 0.6f, Color4F(1, 0, 1, 1));
    node->drawCircle(Vec2(14, 50), 9, 0.3f, 12, true, kRed);
    node->drawCubicBezier(Vec2(2, 36), Vec2(10, 60), Vec2(30, 20), Vec2(40, 58), 16, Color4F(1, 1, 1, 1));
    node->drawRect(Vec2(28, 34), Vec2(60, 60), kBlue);
    node->drawPoint(Vec2(30, 2), 3, Color4F(1, 1, 1, 1));
    const auto frame = [&] {
        // Needed for the half-transparent dot above all: drawn over an earlier frame it would
        // blend with itself and come out stronger.
        clearFrame();
        renderNode(node);
    };
    EXPECT_TRUE(test::renderedFrameMatchesGolden("renderer/gl/goldens/draw_node_shapes.png", kViewSize, kViewSize, 2,
                                                 frame, {8, 0.01}));
}

} // namespace
} // namespace mica
