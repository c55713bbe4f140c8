/*
 * Collects shapes as vertices in three arrays, for triangles, points and lines, and draws each
 * array with one GL call. The draw methods reserve room, append vertices and mark the array dirty;
 * nothing reaches GL until the renderer runs the commands that draw queues. At that moment a dirty
 * array is uploaded again, its attributes are bound and its vertices are drawn. Shapes stay from
 * frame to frame until clear empties the arrays. Filled shapes end up as triangles, while outlines
 * and curves become separate line segments.
 */
#include "scene/DrawNode.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/SafeFloat.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/detail/CurvePoints.h"

namespace mica {

namespace {

// Starting capacities in vertices, not primitives: 256 line vertices hold 128 segments before the
// array has to grow.
constexpr int kTriangleCapacity = 512;
constexpr int kPointCapacity = 64;
constexpr int kLineCapacity = 256;
constexpr GLsizei kStride = sizeof(DrawNodeVertex);

DrawNodeVertex vertex(const Vec2& position, const Color4B& color, const Tex2F& texCoords = Tex2F())
{
    return DrawNodeVertex{position, color, texCoords};
}

Tex2F tex(const Vec2& v) { return Tex2F(v.x, v.y); }

// The pointers are byte offsets into the array buffer bound at the time of the call, so the right
// buffer must be bound first. Colours are normalised: a byte of 255 reaches the shader as 1.0.
void pointAttributes(bool withTexCoords)
{
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, kStride,
                                  reinterpret_cast<const GLvoid*>(offsetof(DrawNodeVertex, vertices))));
    glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                                  reinterpret_cast<const GLvoid*>(offsetof(DrawNodeVertex, colors))));
    if (withTexCoords)
        glCheck(glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, kStride,
                                      reinterpret_cast<const GLvoid*>(offsetof(DrawNodeVertex, texCoords))));
}

// One bit per attribute index, the form GL::enableVertexAttribs takes.
uint32_t attributeFlags(bool withTexCoords)
{
    uint32_t flags = (1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR);
    if (withTexCoords)
        flags |= 1u << GLProgram::VERTEX_ATTRIB_TEX_COORD;
    return flags;
}

} // namespace

DrawNode* DrawNode::create()
{
    auto* node = new DrawNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

DrawNode::~DrawNode() = default;

bool DrawNode::init()
{
    if (!Node::init())
        return false;
    m_blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));

    // Room is made before the buffers are set up, because setUpBuffer uploads the full capacity
    // from this storage.
    ensureCapacity(kTriangleCapacity);
    ensureCapacityGLPoint(kPointCapacity);
    ensureCapacityGLLine(kLineCapacity);

    m_useVAO = Configuration::getInstance()->supportsShareableVAO();
    setUpBuffer(m_triangles);
    setUpBuffer(m_lines);
    setUpBuffer(m_points);
    // Unbound so that later attribute calls elsewhere do not change the last array's recorded
    // state.
    if (m_useVAO)
        GL::bindVAO(0);

    m_triangles.dirty = m_points.dirty = m_lines.dirty = true;
    return true;
}

void DrawNode::setUpBuffer(VertexArray& array)
{
    if (m_useVAO) {
        array.vao = GLVertexArray::generate();
        GL::bindVAO(array.vao.id());
    }
    // Bound while the vertex-array object is current, since the attribute pointers set below
    // record the buffer bound at that time.
    array.vbo = GLBuffer::generate();
    GL::bindArrayBuffer(array.vbo.id());
    glCheck(glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.capacity) * kStride, array.vertices.data(),
                         GL_STREAM_DRAW));
    if (m_useVAO) {
        // The vertex-array object remembers the enabled arrays and pointers.
        glCheck(glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION));
        glCheck(glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR));
        glCheck(glEnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD));
        pointAttributes(true);
    }
}

// Makes room for count more vertices, at least doubling when it has to grow. With 510 of 512 in
// use, 6 more need 516, so the capacity becomes 1024; 2000 more would give 512 + 2000 = 2512,
// enough for the 2510 needed. Vertices already stored are kept, and a count of zero or less
// changes nothing.
void DrawNode::grow(VertexArray& array, int count)
{
    if (count <= 0 || array.count + count <= array.capacity)
        return;
    array.capacity += std::max(array.capacity, count);
    array.vertices.resize(static_cast<std::size_t>(array.capacity));
}

void DrawNode::ensureCapacity(int count) { grow(m_triangles, count); }
void DrawNode::ensureCapacityGLPoint(int count) { grow(m_points, count); }
void DrawNode::ensureCapacityGLLine(int count) { grow(m_lines, count); }

// Does not check for room: the caller must have reserved it with the matching ensureCapacity
// method, for the exact number of vertices it is about to append.
void DrawNode::append(VertexArray& array, const DrawNodeVertex& v)
{
    array.vertices[static_cast<std::size_t>(array.count++)] = v;
    array.dirty = true;
}

void DrawNode::queue(Renderer* renderer, VertexArray& array, void (DrawNode::*pass)(const Mat4&, uint32_t),
                     const Mat4& transform, uint32_t flags)
{
    // An empty array queues no command, so a cleared node costs no draw call.
    if (array.count == 0)
        return;
    array.command.init(m_globalZOrder);
    // The three arrays share this one stored transform, which works because draw passes the same
    // one for each. The command reads it when it runs, not now.
    m_drawTransform = transform;
    m_drawFlags = flags;
    array.pass = pass;
    // Two pointers fit std::function's own storage: no allocation.
    VertexArray* queued = &array;
    array.command.func = [this, queued] { (this->*queued->pass)(m_drawTransform, m_drawFlags); };
    renderer->addCommand(&array.command);
}

// The order is by kind, not by call: a line added before a dot is still queued after it, since the
// dot is made of triangles.
void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    queue(renderer, m_triangles, &DrawNode::onDraw, transform, flags);
    queue(renderer, m_points, &DrawNode::onDrawGLPoint, transform, flags);
    queue(renderer, m_lines, &DrawNode::onDrawGLLine, transform, flags);
}

void DrawNode::bindForDrawing(VertexArray& array, bool withTexCoords)
{
    // Uploading waits until here, so that many shapes added in one frame cost one upload. The
    // whole capacity is sent, which also resizes the GL buffer after the array has grown.
    if (array.dirty) {
        GL::bindArrayBuffer(array.vbo.id());
        glCheck(glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.capacity) * kStride,
                             array.vertices.data(), GL_STREAM_DRAW));
        array.dirty = false;
    }
    if (m_useVAO) {
        GL::bindVAO(array.vao.id());
    } else {
        // Without a vertex-array object nothing remembers the attribute setup, so it is repeated
        // for every draw. The buffer is bound before the pointers are set, as they refer to it.
        GL::enableVertexAttribs(attributeFlags(withTexCoords));
        GL::bindArrayBuffer(array.vbo.id());
        pointAttributes(withTexCoords);
    }
}

void DrawNode::finishDrawing(const VertexArray& array, GLenum mode)
{
    // Only the vertices in use are drawn; the rest of the capacity is spare room.
    glCheck(glDrawArrays(mode, 0, array.count));
    Director::getInstance()->getRenderer()->countDrawCall(array.count);
}

void DrawNode::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    // Triangles use the node's own program, so replacing it changes the filled shapes, while
    // points and lines fetch theirs from the cache by name.
    GLProgram* program = getGLProgram();
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(m_blendFunc.src, m_blendFunc.dst);
    bindForDrawing(m_triangles, true);
    finishDrawing(m_triangles, GL_TRIANGLES);
}

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t /*flags*/)
{
    // The key made once: a name this long would be a heap string every frame.
    static const std::string kProgram = GLProgram::SHADER_NAME_POSITION_U_COLOR;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(kProgram);
    program->use();
    program->setUniformsForBuiltins(transform);
    // Colour and size are uniforms, one value for the whole batch: every point is drawn with those
    // set last, whatever was asked for the earlier ones. Passing the address of r hands over the
    // four colour components as one vector.
    program->setUniformLocationWith4fv(program->getUniformLocation("u_color"), &m_pointColor.r, 1);
    program->setUniformLocationWith1f(program->getUniformLocation("u_pointSize"), static_cast<float>(m_pointSize));
    bindForDrawing(m_points, false);
    finishDrawing(m_points, GL_POINTS);
}

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t /*flags*/)
{
    static const std::string kProgram = GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(kProgram);
    program->use();
    program->setUniformsForBuiltins(transform);
    bindForDrawing(m_lines, true);
    // The width is shared GL state, so the value found here is put back after the lines are drawn.
    const float lineWidth = GL::currentLineWidth();
    GL::lineWidth(2.0f);
    finishDrawing(m_lines, GL_LINES);
    GL::lineWidth(lineWidth);
}

void DrawNode::drawPoint(const Vec2& position, float pointSize, const Color4F& color)
{
    ensureCapacityGLPoint(1);
    append(m_points, vertex(position, Color4B(color)));
    // Replaces the colour and size of the points already in the array too, as they are drawn in
    // one batch.
    m_pointColor = color;
    m_pointSize = saturatedInt(pointSize);
}

void DrawNode::drawPoints(const Vec2* positions, unsigned int count, const Color4F& color)
{
    // Checked before the cast to int below. The point size is not a parameter here: the one from
    // the last drawPoint stays in force.
    if (!detail::withinSegmentCap(count, "DrawNode::drawPoints"))
        return;
    ensureCapacityGLPoint(static_cast<int>(count));
    const Color4B c(color);
    for (unsigned int i = 0; i < count; ++i)
        append(m_points, vertex(positions[i], c));
    m_pointColor = color;
}

void DrawNode::drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    ensureCapacityGLLine(2);
    const Color4B c(color);
    append(m_lines, vertex(origin, c));
    append(m_lines, vertex(destination, c));
}

// Outline only, walked round the four corners: 4 lines, 8 vertices. The overload with four corner
// points fills instead.
void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    drawLine(Vec2(origin.x, origin.y), Vec2(destination.x, origin.y), color);
    drawLine(Vec2(destination.x, origin.y), Vec2(destination.x, destination.y), color);
    drawLine(Vec2(destination.x, destination.y), Vec2(origin.x, destination.y), color);
    drawLine(Vec2(origin.x, destination.y), Vec2(origin.x, origin.y), color);
}

// Applies the cap for points that come from the caller; the circle and curve methods go straight
// to appendPoly with lists built by the detail helpers.
void DrawNode::drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color)
{
    if (detail::withinSegmentCap(count, "DrawNode::drawPoly"))
        appendPoly(points, count, closePolygon, color);
}

// Turns a run of points into separate segments, each inner point being stored twice. Four points
// make 3 segments and 6 vertices when open, 4 segments and 8 vertices when closed.
void DrawNode::appendPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color)
{
    // Must come first: with an unsigned count of 0, count - 1 would wrap round to a huge number.
    if (count == 0)
        return;
    const int pairs = static_cast<int>(closePolygon ? count : count - 1);
    ensureCapacityGLLine(2 * pairs);
    const Color4B c(color);
    for (unsigned int i = 0; i + 1 < count; ++i) {
        append(m_lines, vertex(points[i], c));
        append(m_lines, vertex(points[i + 1], c));
    }
    if (closePolygon) {
        append(m_lines, vertex(points[count - 1], c));
        append(m_lines, vertex(points[0], c));
    }
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter,
                          float scaleX, float scaleY, const Color4F& color)
{
    std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    if (points.empty())
        return;
    // The list already ends on a repeat of its first point. Adding the centre after it makes the
    // closed outline run from there to the centre and back to the first point, which draws the
    // radius.
    if (drawLineToCenter)
        points.push_back(center);
    appendPoly(points.data(), static_cast<unsigned int>(points.size()), true, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter,
                          const Color4F& color)
{
    drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments,
                              const Color4F& color)
{
    const std::vector<Vec2> points = detail::quadBezierPoints(origin, control, destination, segments);
    // Left open, so the two ends are not joined. An empty list appends nothing.
    appendPoly(points.data(), static_cast<unsigned int>(points.size()), false, color);
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, int segments, const Color4F& color)
{
    const std::vector<Vec2> points = detail::cubicBezierPoints(origin, control1, control2, destination, segments);
    appendPoly(points.data(), static_cast<unsigned int>(points.size()), false, color);
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, int segments, const Color4F& color)
{
    const std::vector<Vec2> points = detail::cardinalSplinePoints(config, tension, segments);
    appendPoly(points.data(), static_cast<unsigned int>(points.size()), false, color);
}

void DrawNode::drawCatmullRom(PointArray* points, int segments, const Color4F& color)
{
    // A Catmull-Rom spline is the cardinal spline with tension 0.5.
    drawCardinalSpline(points, 0.5f, segments, color);
}

// A square around the position, with sides of twice the radius. For position (10, 10) and radius 3
// the corners are (7, 7), (7, 13), (13, 13) and (13, 7). This order matches the texture
// coordinates given in drawRect, whose length is 0 at the centre, 1 on the inscribed circle and
// about 1.41 at the corners.
void DrawNode::drawDot(const Vec2& position, float radius, const Color4F& color)
{
    drawRect(Vec2(position.x - radius, position.y - radius), Vec2(position.x - radius, position.y + radius),
             Vec2(position.x + radius, position.y + radius), Vec2(position.x + radius, position.y - radius), color);
}

// Fills the quad with two triangles that share the diagonal from p1 to p3, so the points must go
// round the edge; given crosswise, the triangles would overlap and leave gaps.
void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color)
{
    ensureCapacity(6);
    const Color4B c(color);
    const DrawNodeVertex a = vertex(p1, c, Tex2F(-1, -1));
    const DrawNodeVertex b = vertex(p2, c, Tex2F(-1, 1));
    const DrawNodeVertex cc = vertex(p3, c, Tex2F(1, 1));
    const DrawNodeVertex d = vertex(p4, c, Tex2F(1, -1));
    for (const DrawNodeVertex& v : {a, b, cc, a, cc, d})
        append(m_triangles, v);
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color)
{
    ensureCapacity(18);
    const Color4B c(color);
    const Vec2 a = from;
    const Vec2 b = to;
    // The unit normal of the segment. Turning it by another quarter gives t, which points from
    // `to` back towards `from`; that is why subtracting tw at b moves outwards, beyond the end.
    const Vec2 n = (b - a).getPerp().getNormalized();
    const Vec2 t = n.getPerp();
    const Vec2 nw = n * radius;
    const Vec2 tw = t * radius;
    // From (0, 0) to (10, 0) with radius 2, n = (0, 1) and t = (-1, 0). Then v0 and v1 are (12,
    // -2) and (12, 2), v2 and v3 are (10, -2) and (10, 2), v4 and v5 are (0, -2) and (0, 2), and
    // v6 and v7 are (-2, -2) and (-2, 2).
    const Vec2 v0 = b - (nw + tw);
    const Vec2 v1 = b + (nw - tw);
    const Vec2 v2 = b - nw;
    const Vec2 v3 = b + nw;
    const Vec2 v4 = a - nw;
    const Vec2 v5 = a + nw;
    const Vec2 v6 = a - (nw - tw);
    const Vec2 v7 = a + (nw + tw);
    // Three quads of two triangles each. The texture coordinates are the corner offsets divided by
    // the radius: their length is 0 on the axis, 1 along the long sides and about 1.41 at the
    // outer corners of the caps, as for a dot.
    const DrawNodeVertex triangles[18] = {
        // Cap beyond `to`.
        vertex(v0, c, tex(-(n + t))), vertex(v1, c, tex(n - t)), vertex(v2, c, tex(-n)),
        vertex(v3, c, tex(n)), vertex(v1, c, tex(n - t)), vertex(v2, c, tex(-n)),
        // Body.
        vertex(v3, c, tex(n)), vertex(v4, c, tex(-n)), vertex(v2, c, tex(-n)),
        vertex(v3, c, tex(n)), vertex(v4, c, tex(-n)), vertex(v5, c, tex(n)),
        // Cap beyond `from`.
        vertex(v6, c, tex(t - n)), vertex(v4, c, tex(-n)), vertex(v5, c, tex(n)),
        vertex(v6, c, tex(t - n)), vertex(v7, c, tex(n + t)), vertex(v5, c, tex(n)),
    };
    for (const DrawNodeVertex& v : triangles)
        append(m_triangles, v);
}

// Fills with a fan of triangles from the first point, which covers a convex polygon exactly but
// can spill outside a concave one. The border is one quad per edge, drawn over the fill because it
// is appended after it.
void DrawNode::drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    if (count < 2 || !detail::withinSegmentCap(count, "DrawNode::drawPolygon"))
        return;
    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // Five points need 3 triangles, 9 vertices, and with a border 6 for each of the 5 edges, so 39
    // are reserved at once. Two points have no fill, only a border.
    const int fillVertices = count >= 3 ? 3 * (count - 2) : 0;
    const int borderVertices = outline ? 6 * count : 0;
    ensureCapacity(fillVertices + borderVertices);

    const Color4B fill(fillColor);
    for (int i = 0; i + 2 < count; ++i) {
        append(m_triangles, vertex(points[0], fill));
        append(m_triangles, vertex(points[i + 1], fill));
        append(m_triangles, vertex(points[i + 2], fill));
    }
    if (!outline)
        return;

    struct Extrude {
        Vec2 offset;
        Vec2 normal;
    };
    std::vector<Extrude> extrude(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Adding count keeps the left side from going negative, as % keeps its sign in C++: for i
        // = 0 of 4 points the previous one is 3.
        const Vec2 prev = points[(i - 1 + count) % count];
        const Vec2 here = points[i];
        const Vec2 next = points[(i + 1) % count];
        // Normals of the edge arriving at this point and of the one leaving it. At a right angle
        // their dot product is 0, so normals (0, 1) and (-1, 0) give the offset (-1, 1): it is
        // longer than 1, but still exactly 1 away from both edges.
        const Vec2 m1 = (here - prev).getPerp().getNormalized();
        const Vec2 m2 = (next - here).getPerp().getNormalized();
        // The miter: unit length along straight runs, longer at corners.
        const Vec2 offset = (m1 + m2) * (1.0f / (m1.dot(m2) + 1.0f));
        // The leaving edge's normal is kept with the offset because the loop below draws edge i
        // from point i to the next point.
        extrude[static_cast<std::size_t>(i)] = Extrude{offset, m2};
    }

    const Color4B border(borderColor);
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Extrude& ei = extrude[static_cast<std::size_t>(i)];
        const Extrude& ej = extrude[static_cast<std::size_t>(j)];
        // The border extends borderWidth to either side of the edge, so it is twice that wide in
        // all. Which side is really the inner one depends on the winding of the points.
        // Neighbouring edges use the same offset at their shared corner, so their quads meet
        // without a gap.
        const Vec2 inner0 = points[i] - ei.offset * borderWidth;
        const Vec2 inner1 = points[j] - ej.offset * borderWidth;
        const Vec2 outer0 = points[i] + ei.offset * borderWidth;
        const Vec2 outer1 = points[j] + ej.offset * borderWidth;
        // Taken from the edge's own normal rather than the corner offset, so that the length is 1
        // along both borders whatever the angle at the corners.
        const Tex2F in = tex(-ei.normal);
        const Tex2F out = tex(ei.normal);
        for (const DrawNodeVertex& v : {vertex(inner0, border, in), vertex(inner1, border, in),
                                        vertex(outer1, border, out), vertex(inner0, border, in),
                                        vertex(outer0, border, out), vertex(outer1, border, out)})
            append(m_triangles, v);
    }
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color)
{
    // Listed round the edge, as the fan in drawPolygon needs; swapping two neighbours would cross
    // the shape over itself.
    const Vec2 corners[4] = {origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y)};
    drawSolidPoly(corners, 4, color);
}

void DrawNode::drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color)
{
    // Checked here too: a count past the int range would turn negative below.
    if (!detail::withinSegmentCap(count, "DrawNode::drawSolidPoly"))
        return;
    // A border width of 0 turns the outline off, so the border colour passed here has no effect.
    drawPolygon(points, static_cast<int>(count), color, 0.0f, Color4F());
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, int segments, float scaleX,
                               float scaleY, const Color4F& color)
{
    std::vector<Vec2> points = detail::circlePoints(center, radius, angle, segments, scaleX, scaleY);
    // Also guards the pop_back below, which is undefined on an empty vector.
    if (points.empty())
        return;
    points.pop_back(); // the closing point repeats the first
    drawSolidPoly(points.data(), static_cast<unsigned int>(points.size()), color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, int segments, const Color4F& color)
{
    drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color)
{
    ensureCapacity(3);
    const Color4B c(color);
    // The three vertices share the default texture coordinates, so nothing but the colour is set
    // across the face, unlike a dot or segment.
    append(m_triangles, vertex(p1, c));
    append(m_triangles, vertex(p2, c));
    append(m_triangles, vertex(p3, c));
}

void DrawNode::clear()
{
    // Only the counts go back to zero: the storage keeps its capacity, so redrawing shapes of
    // similar size each frame allocates nothing. The stored point colour and size stay as they
    // were.
    m_triangles.count = m_points.count = m_lines.count = 0;
    m_triangles.dirty = m_points.dirty = m_lines.dirty = true;
}

} // namespace mica
