#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

#include "core/base/Types.h"
#include "core/math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLHandle.h"
#include "scene/Node.h"

namespace mica {

class PointArray;

/// One vertex of a draw node, laid out as its GL attribute pointers read it (20 bytes).
struct DrawNodeVertex {
    Vec2 vertices;   // byte 0
    Color4B colors;  // byte 8, read normalized
    Tex2F texCoords; // byte 12
};
static_assert(sizeof(DrawNodeVertex) == 20, "vertex layout is shared with the GPU");

/**
 * @brief A node that keeps coloured shapes (filled triangles, dots, thick segments, polygons,
 * thin lines and GL points) in three growing vertex arrays and redraws all of them every frame,
 * one GL draw call per non-empty array. An array is uploaded again only after it changed.
 *
 * Shapes accumulate until `clear`. Positions are in the node's space; colours are straight-alpha
 * `Color4F` with channels in 0 to 1. Round shapes are not tessellated: the node's program keeps
 * only the fragments whose texture coordinate lies within the unit circle. Shapes that need at
 * least one segment (circles, curves, splines) draw nothing with fewer. One call takes at most
 * "draw.max_segments" segments or points (a setting, default 100,000); past it, it draws nothing
 * and logs a line.
 *
 * Owns its GL buffers (and vertex-array objects where the driver shares them): create and destroy
 * it with the GL context current. Main thread only.
 */
class DrawNode : public Node {
public:
    static DrawNode* create();
    ~DrawNode() override;

    bool init() override;
    /// Queues one command per non-empty array: triangles, points, lines.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Render-time passes, one per array.
    void onDraw(const Mat4& transform, uint32_t flags);
    void onDrawGLPoint(const Mat4& transform, uint32_t flags);
    void onDrawGLLine(const Mat4& transform, uint32_t flags);

    /// Make room for `count` more vertices in one array.
    void ensureCapacity(int count);
    void ensureCapacityGLPoint(int count);
    void ensureCapacityGLLine(int count);

    // GL points: drawn all in the colour and size set last.
    /// Also sets the node's point colour and its point size (truncated to whole pixels).
    void drawPoint(const Vec2& position, float pointSize, const Color4F& color);
    /// Also sets the node's point colour (not its size).
    void drawPoints(const Vec2* positions, unsigned int count, const Color4F& color);

    // Thin lines.
    void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter,
                    float scaleX, float scaleY, const Color4F& color);
    void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter,
                    const Color4F& color);
    void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments,
                        const Color4F& color);
    void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                         int segments, const Color4F& color);
    void drawCardinalSpline(PointArray* config, float tension, int segments, const Color4F& color);
    void drawCatmullRom(PointArray* points, int segments, const Color4F& color);

    // Filled shapes.
    /// A disc of the radius: the two triangles of its square, the corners cut by the program.
    void drawDot(const Vec2& position, float radius, const Color4F& color);
    /// Fills the ellipse inscribed in the quadrilateral p1 … p4 (use `drawSolidRect` for a rectangle).
    void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4, const Color4F& color);
    /// A segment `radius` thick on each side with round caps.
    void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
    /// Fan-filled (convex polygons fill correctly); the outline is a band 2 × borderWidth wide
    /// centred on the edges, drawn when the border colour is not transparent and the width positive.
    void drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
    void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, int segments, float scaleX, float scaleY,
                         const Color4F& color);
    void drawSolidCircle(const Vec2& center, float radius, float angle, int segments, const Color4F& color);
    void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);

    /// Forgets every shape; capacities and GL objects stay.
    void clear();

    const BlendFunc& getBlendFunc() const { return m_blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { m_blendFunc = blendFunc; }

    // What the arrays hold, for inspection.
    const DrawNodeVertex* getTriangleVertices() const { return m_triangles.vertices.data(); }
    int getTriangleVertexCount() const { return m_triangles.count; }
    const DrawNodeVertex* getPointVertices() const { return m_points.vertices.data(); }
    int getPointVertexCount() const { return m_points.count; }
    const DrawNodeVertex* getLineVertices() const { return m_lines.vertices.data(); }
    int getLineVertexCount() const { return m_lines.count; }
    const Color4F& getPointColor() const { return m_pointColor; }
    int getPointSize() const { return m_pointSize; }

protected:
    DrawNode() = default;

private:
    // One growing array, its GL buffer and the command that draws it.
    struct VertexArray {
        GLVertexArray vao;
        GLBuffer vbo;
        int capacity{0};
        int count{0};
        std::vector<DrawNodeVertex> vertices;
        bool dirty{false};
        CustomCommand command;
        void (DrawNode::*pass)(const Mat4&, uint32_t){nullptr};
    };

    static void grow(VertexArray& array, int count);
    static void append(VertexArray& array, const DrawNodeVertex& vertex);
    /// drawPoly without the cap: the curves' points are held to it by their segment count.
    void appendPoly(const Vec2* points, unsigned int count, bool closePolygon, const Color4F& color);
    void setUpBuffer(VertexArray& array);
    /// Uploads when dirty and binds the array's vertex state with the attributes given.
    void bindForDrawing(VertexArray& array, bool withTexCoords);
    void finishDrawing(const VertexArray& array, GLenum mode);
    void queue(Renderer* renderer, VertexArray& array, void (DrawNode::*pass)(const Mat4&, uint32_t),
               const Mat4& transform, uint32_t flags);

    // What the queued commands draw with: kept here, so that queueing them allocates nothing.
    Mat4 m_drawTransform;
    uint32_t m_drawFlags{0};
    VertexArray m_triangles;
    VertexArray m_points;
    Color4F m_pointColor{1.0f, 1.0f, 1.0f, 1.0f};
    int m_pointSize{1};
    VertexArray m_lines;
    BlendFunc m_blendFunc{BlendFunc::ALPHA_PREMULTIPLIED};
    bool m_useVAO{false};
};

} // namespace mica
