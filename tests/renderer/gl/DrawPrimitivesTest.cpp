/*
 * Draws through the static DrawPrimitives calls and checks the outcome in two ways: by reading
 * pixels back from the frame, and by recording the glDrawArrays calls with their mode and vertex
 * count. Colour, point size, settings and matrix stacks outlive a single call, so the tests put
 * back what they change. Pixel checks place lines at half coordinates such as y = 10.5, the centre
 * of pixel row 10, so that rounding can't move them to a neighbouring row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "renderer/DrawPrimitives.h"
#include "actions/CardinalSpline.h"
#include "core/base/Settings.h"
#include "renderer/GLFunctions.h"
#include "support/GLCallRecorder.h"
#include "support/LogCapture.h"
#include "ViewFixture.h"

namespace mica {
namespace {

using test::Rgba;

// Expected where nothing was drawn: the frame's background.
const Rgba kBlack{0, 0, 0, 255};

class DrawPrimitivesTest : public test::ViewFixture {
protected:
    // Colour and point size are static state, so without this reset they would carry over into the
    // next test.
    void TearDown() override
    {
        DrawPrimitives::setDrawColor4F(1, 1, 1, 1);
        DrawPrimitives::setPointSize(1);
        test::ViewFixture::TearDown();
    }
};

TEST_F(DrawPrimitivesTest, ColourAndPointSizeAreStoredAsPixelsAndStraightAlpha)
{
    DrawPrimitives::setDrawColor4B(255, 0, 0, 128);
    // Straight alpha: red stays 1 instead of being multiplied down to 128 / 255, about 0.5.
    EXPECT_EQ(DrawPrimitives::getDrawColor(), Color4F(1, 0, 0, 128 / 255.0f));

    // The scale is back at 1 before the size is read, so 3 * 2 = 6 shows that the factor is
    // applied when the size is set, not when it is read.
    director->setContentScaleFactor(2);
    DrawPrimitives::setPointSize(3);
    director->setContentScaleFactor(1);
    EXPECT_EQ(DrawPrimitives::getPointSize(), 6.0f);

    // Six pixels wide: a point at (20.5, 20.5) covers x from 17.5 to 23.5.
    DrawPrimitives::setDrawColor4F(1, 1, 1, 1);
    DrawPrimitives::drawPoint(Vec2(20.5f, 20.5f));
    int lit = 0;
    // Counts lit pixels over a range wider than the point, so the result doesn't depend on which
    // of the two edge pixels the rasterizer picks.
    for (int x = 10; x < 30; ++x)
        lit += pixel(x, 20)[0] == 255 ? 1 : 0;
    EXPECT_EQ(lit, 6);
}

TEST_F(DrawPrimitivesTest, SolidShapesUseTheirOwnColourWithoutChangingTheDrawColour)
{
    DrawPrimitives::setDrawColor4F(0, 0, 1, 1);
    const Vec2 triangle[3] = {Vec2(0, 0), Vec2(20, 0), Vec2(0, 20)};
    DrawPrimitives::drawSolidPoly(triangle, 3, Color4F(0, 1, 0, 1));
    // Drawn between the two solid shapes: if the green polygon had overwritten the stored blue,
    // this line would come out green.
    DrawPrimitives::drawLine(Vec2(30, 10.5f), Vec2(60, 10.5f));
    DrawPrimitives::drawSolidRect(Vec2(40, 40), Vec2(50, 50), Color4F(1, 0, 0, 1));
    EXPECT_EQ(pixel(3, 3), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixel(45, 10), (Rgba{0, 0, 255, 255})) << "the line keeps the stored colour";
    EXPECT_EQ(pixel(45, 45), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(DrawPrimitives::getDrawColor(), Color4F(0, 0, 1, 1));
}

// The recorded vertex counts pin down how each shape is built. An open strip of n segments needs n
// + 1 points, so the quadratic curve of 6 segments sends 7; the circle of 4 sends 5, and the line
// to the center adds a sixth. An empty list means that the call must not reach GL.
TEST_F(DrawPrimitivesTest, EachFunctionDrawsItsModeAndVertexCount)
{
    const Vec2 points[4] = {Vec2(1, 1), Vec2(9, 1), Vec2(9, 9), Vec2(1, 9)};
    struct Case {
        std::string name;
        std::function<void()> draw;
        std::vector<test::GLCall> draws;
    };
    // Builds the expected call in the recorder's form, with arguments as doubles; the 0 is the
    // first vertex.
    const auto call = [](GLenum mode, int count) {
        return test::GLCall{"glDrawArrays", {static_cast<double>(mode), 0, static_cast<double>(count)}};
    };
    const std::vector<Case> cases = {
        {"point", [] { DrawPrimitives::drawPoint(Vec2(1, 1)); }, {call(GL_POINTS, 1)}},
        {"points", [&] { DrawPrimitives::drawPoints(points, 4); }, {call(GL_POINTS, 4)}},
        {"line", [] { DrawPrimitives::drawLine(Vec2(1, 1), Vec2(5, 5)); }, {call(GL_LINES, 2)}},
        {"rectangle", [] { DrawPrimitives::drawRect(Vec2(1, 1), Vec2(5, 5)); },
         {call(GL_LINES, 2), call(GL_LINES, 2), call(GL_LINES, 2), call(GL_LINES, 2)}},
        {"closed polygon", [&] { DrawPrimitives::drawPoly(points, 4, true); }, {call(GL_LINE_LOOP, 4)}},
        {"open polygon", [&] { DrawPrimitives::drawPoly(points, 3, false); }, {call(GL_LINE_STRIP, 3)}},
        {"solid polygon", [&] { DrawPrimitives::drawSolidPoly(points, 4, Color4F(1, 0, 0, 1)); },
         {call(GL_TRIANGLE_FAN, 4)}},
        {"solid rectangle", [] { DrawPrimitives::drawSolidRect(Vec2(1, 1), Vec2(5, 5), Color4F(1, 0, 0, 1)); },
         {call(GL_TRIANGLE_FAN, 4)}},
        {"circle of 4 segments", [] { DrawPrimitives::drawCircle(Vec2(20, 20), 5, 0, 4, false); },
         {call(GL_LINE_STRIP, 5)}},
        {"circle with the line to the center", [] { DrawPrimitives::drawCircle(Vec2(20, 20), 5, 0, 4, true); },
         {call(GL_LINE_STRIP, 6)}},
        {"circle of 0 segments", [] { DrawPrimitives::drawCircle(Vec2(20, 20), 5, 0, 0, true); }, {}},
        {"solid circle of 8 segments", [] { DrawPrimitives::drawSolidCircle(Vec2(20, 20), 5, 0, 8); },
         {call(GL_TRIANGLE_FAN, 9)}},
        {"solid circle of 0 segments", [] { DrawPrimitives::drawSolidCircle(Vec2(20, 20), 5, 0, 0); }, {}},
        {"quadratic curve", [] { DrawPrimitives::drawQuadBezier(Vec2(0, 0), Vec2(5, 5), Vec2(10, 0), 6); },
         {call(GL_LINE_STRIP, 7)}},
        {"cubic curve of 0 segments",
         [] { DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(5, 5), Vec2(5, 5), Vec2(10, 0), 0); }, {}},
        {"no points", [&] { DrawPrimitives::drawPoints(points, 0); }, {}},
    };
    for (const Case& c : cases) {
        test::GLCallRecorder recorder;
        // The counter must start at zero for each case, as it is compared with that case's GL
        // calls alone: 4 for the outlined rectangle, 0 for empty input.
        renderer->resetDrawCounters();
        c.draw();
        EXPECT_EQ(recorder.calls({"glDrawArrays"}), c.draws) << c.name;
        EXPECT_EQ(renderer->getDrawCallCount(), static_cast<int64_t>(c.draws.size())) << c.name;
    }
}

// The cap applies to the number passed in, not to the vertices sent: the circle with its center
// line passes at 4 segments although it draws 6 vertices.
TEST_F(DrawPrimitivesTest, CallsPastTheSegmentCapDrawNothingAndSaySo)
{
    Settings::getInstance()->set("draw.max_segments", "4");
    // Five points, one more than the cap, so the count of 5 below still matches real data.
    const Vec2 points[5] = {Vec2(1, 1), Vec2(9, 1), Vec2(9, 9), Vec2(1, 9), Vec2(5, 5)};
    struct Case {
        std::string name;
        std::function<void(int)> draw;
    };
    const std::vector<Case> cases = {
        {"points", [&](int k) { DrawPrimitives::drawPoints(points, static_cast<unsigned>(k)); }},
        {"polygon", [&](int k) { DrawPrimitives::drawPoly(points, static_cast<unsigned>(k), true); }},
        {"solid polygon",
         [&](int k) { DrawPrimitives::drawSolidPoly(points, static_cast<unsigned>(k), Color4F(1, 0, 0, 1)); }},
        {"circle with the line to the center", [](int k) { DrawPrimitives::drawCircle(Vec2(20, 20), 5, 0, k, true); }},
        {"solid circle", [](int k) { DrawPrimitives::drawSolidCircle(Vec2(20, 20), 5, 0, k); }},
        {"quadratic curve", [](int k) { DrawPrimitives::drawQuadBezier(Vec2(0, 0), Vec2(5, 5), Vec2(10, 0), k); }},
        {"cubic curve",
         [](int k) { DrawPrimitives::drawCubicBezier(Vec2(0, 0), Vec2(5, 5), Vec2(5, 5), Vec2(10, 0), k); }},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        test::GLCallRecorder recorder;
        c.draw(4);
        EXPECT_EQ(recorder.calls({"glDrawArrays"}).size(), 1u) << c.name << " at the cap";
        // The recorder still holds the call made at the cap, so a total of 1 means this one added
        // nothing.
        c.draw(5);
        EXPECT_EQ(recorder.calls({"glDrawArrays"}).size(), 1u) << c.name << " past the cap";
        EXPECT_TRUE(log.contains("(setting \"draw.max_segments\")")) << c.name;
    }
    // The settings object is shared; a cap of 4 left behind would stop larger shapes in later
    // tests.
    Settings::getInstance()->unset("draw.max_segments");
}

TEST_F(DrawPrimitivesTest, SplinesDrawAStripOfSegmentsPlusOnePoints)
{
    PointArray* points = PointArray::create(3);
    points->addControlPoint(Vec2(2, 10.5f));
    points->addControlPoint(Vec2(30, 10.5f));
    points->addControlPoint(Vec2(60, 10.5f));
    test::GLCallRecorder recorder;
    DrawPrimitives::drawCatmullRom(points, 9);
    // Zero segments here and an empty point array next must both draw nothing, leaving the
    // 9-segment curve's 10 points as the sole recorded call.
    DrawPrimitives::drawCardinalSpline(points, 1, 0);
    DrawPrimitives::drawCardinalSpline(PointArray::create(0), 1, 4);
    EXPECT_EQ(recorder.calls({"glDrawArrays"}),
              (std::vector<test::GLCall>{{"glDrawArrays", {GL_LINE_STRIP, 0, 10}}}));
    // All control points share y = 10.5, so the curve stays on row 10; white is the colour
    // TearDown restores.
    EXPECT_EQ(pixel(40, 10), (Rgba{255, 255, 255, 255}));
}

TEST_F(DrawPrimitivesTest, CirclesAndCurvesLandWhereTheyShould)
{
    DrawPrimitives::setDrawColor4F(1, 1, 0, 1);
    // A solid circle about (32, 32) of radius 10, then a line strip under it.
    DrawPrimitives::drawSolidCircle(Vec2(32, 32), 10, 0, 32);
    DrawPrimitives::drawCubicBezier(Vec2(2, 2.5f), Vec2(20, 2.5f), Vec2(40, 2.5f), Vec2(60, 2.5f), 8);
    EXPECT_EQ(pixel(32, 32), (Rgba{255, 255, 0, 255}));
    // Pixel 40 has its centre 8.5 right of the circle's, inside the radius of 10; row 44 below is
    // 12.5 away, outside it.
    EXPECT_EQ(pixel(40, 32), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(pixel(32, 44), kBlack);
    EXPECT_EQ(pixel(30, 2), (Rgba{255, 255, 0, 255}));
}

TEST_F(DrawPrimitivesTest, TheModelViewMatrixOfTheDirectorApplies)
{
    Mat4 moved;
    Mat4::createTranslation(30, 0, 0, &moved);
    // The draw has to come between push and pop, since the matrix is taken from the top of the
    // stack. The square from 0 to 10 then lands at x 30 to 40.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, moved);
    DrawPrimitives::drawSolidRect(Vec2(0, 0), Vec2(10, 10), Color4F(1, 1, 1, 1));
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(pixel(5, 5), kBlack);
    EXPECT_EQ(pixel(35, 5), (Rgba{255, 255, 255, 255}));
}

TEST_F(DrawPrimitivesTest, AfterFreeTheNextCallFetchesTheProgramAgain)
{
    // Makes DrawPrimitives fetch its program once, so that free() has something to let go of.
    DrawPrimitives::drawLine(Vec2(0, 5.5f), Vec2(64, 5.5f));
    DrawPrimitives::free();
    // A new program cache: the freed program is not the one the next call must use.
    GLProgramCache::destroyInstance();
    // Wipes the first line, which lies on the same row; the new colour also tells the two apart.
    clearFrame();
    DrawPrimitives::setDrawColor4F(0, 1, 1, 1);
    DrawPrimitives::drawLine(Vec2(0, 5.5f), Vec2(64, 5.5f));
    EXPECT_EQ(pixel(20, 5), (Rgba{0, 255, 255, 255}));
}

} // namespace
} // namespace mica
