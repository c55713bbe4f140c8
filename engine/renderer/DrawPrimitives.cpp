/*
 * Turns simple shapes into lists of positions and draws them at once. The shape functions end in
 * draw(), which has prepare() set up the program, uniforms and vertex array, then issues the GL
 * call and reports it to the renderer's statistics. The program and its uniform locations are
 * looked up on first use and held until free(). Colour and point size are shared by all callers,
 * so a change lasts until the next one.
 */
#include "renderer/DrawPrimitives.h"

#include <vector>

#include "core/frame/Director.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/detail/CurvePoints.h"

namespace mica::DrawPrimitives {

namespace {

// Holds one reference, taken by lazy_init() and given back by free().
GLProgram* s_shader = nullptr;
GLint s_colorLocation = -1;
GLint s_pointSizeLocation = -1;
Color4F s_color(1.0f, 1.0f, 1.0f, 1.0f);
float s_pointSize = 1.0f;
// Set only after a successful lookup, so a failed one is tried again at the next draw.
bool s_initialized = false;

// Program, built-ins, colour and position array: the first steps of every drawing function.
// False when the program cannot be had (no GL context, or the cache lacks it).
bool prepare(const Color4F& color, const Vec2* positions)
{
    lazy_init();
    if (s_shader == nullptr)
        return false;
    s_shader->use();
    s_shader->setUniformsForBuiltins();
    // Passes four floats starting at r, which relies on Color4F keeping r, g, b and a adjacent and
    // in that order.
    s_shader->setUniformLocationWith4fv(s_colorLocation, &color.r, 1);
    GL::enableVertexAttribs(1u << GLProgram::VERTEX_ATTRIB_POSITION);
    // The positions are client memory: no buffer may be bound, or they would read as an offset.
    GL::bindArrayBuffer(0);
    // Stride 0 means tightly packed, so Vec2 must be exactly two floats. GL reads the memory
    // during glDrawArrays, so the positions must stay alive until then.
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, positions));
    return true;
}

void draw(GLenum mode, const Color4F& color, const Vec2* positions, unsigned int count)
{
    // The count is tested first, so an empty list changes no GL state and its possibly null data
    // pointer is not used.
    if (count == 0 || !prepare(color, positions))
        return;
    // Comes after prepare(), since a uniform is written to the program in use.
    if (mode == GL_POINTS)
        s_shader->setUniformLocationWith1f(s_pointSizeLocation, s_pointSize);
    glCheck(glDrawArrays(mode, 0, static_cast<GLsizei>(count)));
    Director::getInstance()->getRenderer()->countDrawCall(static_cast<GLsizei>(count));
}

unsigned int sizeOf(const std::vector<Vec2>& points) { return static_cast<unsigned int>(points.size()); }

} // namespace

void lazy_init()
{
    if (s_initialized)
        return;
    s_shader = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (s_shader == nullptr)
        return;
    // Keeps the program alive even if the cache lets go of it.
    s_shader->retain();
    s_colorLocation = s_shader->getUniformLocation("u_color");
    s_pointSizeLocation = s_shader->getUniformLocation("u_pointSize");
    s_initialized = true;
}

void free()
{
    if (s_shader != nullptr)
        s_shader->release();
    s_shader = nullptr;
    s_colorLocation = -1;
    s_pointSizeLocation = -1;
    // Without this reset lazy_init() would return early and leave the program null.
    s_initialized = false;
}

void setDrawColor4F(float r, float g, float b, float a) { s_color = Color4F(r, g, b, a); }

void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    s_color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Scaled once, when set: 4 points at factor 2 store 8, and a later change of the factor does not
// alter that.
void setPointSize(float pointSize) { s_pointSize = pointSize * Director::getInstance()->getContentScaleFactor(); }

Color4F getDrawColor() { return s_color; }
float getPointSize() { return s_pointSize; }

void drawPoint(const Vec2& point)
{
    const Vec2 position = point;
    draw(GL_POINTS, s_color, &position, 1);
}

void drawPoints(const Vec2* points, unsigned int numberOfPoints)
{
    if (detail::withinSegmentCap(numberOfPoints, "DrawPrimitives::drawPoints"))
        draw(GL_POINTS, s_color, points, numberOfPoints);
}

void drawLine(const Vec2& origin, const Vec2& destination)
{
    const Vec2 positions[2] = {origin, destination};
    draw(GL_LINES, s_color, positions, 2);
}

void drawRect(const Vec2& origin, const Vec2& destination)
{
    // Four separate lines, so one rectangle costs four draw calls.
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y));
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y));
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y));
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y));
}

void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    // The corners run around the perimeter, as the fan needs: it fills corners 0, 1, 2 and then 0,
    // 2, 3.
    const Vec2 corners[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(corners, 4, color);
}

void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon)
{
    // The loop mode adds the edge from the last point to the first, so callers need not repeat the
    // first point.
    if (detail::withinSegmentCap(numberOfPoints, "DrawPrimitives::drawPoly"))
        draw(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, s_color, vertices, numberOfPoints);
}

void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, const Color4F& color)
{
    // The fan spreads from the first vertex, so a concave polygon may be filled outside its
    // outline.
    if (detail::withinSegmentCap(numberOfPoints, "DrawPrimitives::drawSolidPoly"))
        draw(GL_TRIANGLE_FAN, color, vertices, numberOfPoints);
}

void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter, float scaleX,
                float scaleY)
{
    std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    // Returns before the center is added, or a circle without points would still issue a draw for
    // that lone vertex.
    if (points.empty())
        return;
    // The strip ends with a radius from the start angle's point to the center.
    if (drawLineToCenter)
        points.push_back(center);
    draw(GL_LINE_STRIP, s_color, points.data(), sizeOf(points));
}

void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f);
}

void drawSolidCircle(const Vec2& center, float radius, float angle, int segments, float scaleX, float scaleY)
{
    const std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    // The fan spreads from the first outline point instead of the center, which fills the whole
    // shape because an ellipse is convex.
    draw(GL_TRIANGLE_FAN, s_color, points.data(), sizeOf(points));
}

void drawSolidCircle(const Vec2& center, float radius, float angle, int segments)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f);
}

void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments)
{
    const std::vector<Vec2> points = detail::quadBezierPoints(origin, control, destination, segments);
    // A curve refused for its segment count arrives as an empty list, which draw() skips.
    draw(GL_LINE_STRIP, s_color, points.data(), sizeOf(points));
}

void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     int segments)
{
    const std::vector<Vec2> points = detail::cubicBezierPoints(origin, control1, control2, destination, segments);
    draw(GL_LINE_STRIP, s_color, points.data(), sizeOf(points));
}

void drawCardinalSpline(PointArray* config, float tension, int segments)
{
    const std::vector<Vec2> points = detail::cardinalSplinePoints(config, tension, segments);
    draw(GL_LINE_STRIP, s_color, points.data(), sizeOf(points));
}

// Fixes the tension at 0.5 and otherwise shares the cardinal spline's path and limits.
void drawCatmullRom(PointArray* points, int segments) { drawCardinalSpline(points, 0.5f, segments); }

} // namespace mica::DrawPrimitives
