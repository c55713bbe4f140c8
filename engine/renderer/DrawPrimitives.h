#pragma once

#include <cstdint>

#include "core/base/Types.h"
#include "core/math/Vec2.h"

namespace mica {

class PointArray;

/**
 * @brief Immediate drawing: each function draws at once, with the Director's current model-view
 * matrix, in the colour and point size held as process-wide state, through the program
 * "ShaderPosition_uColor". For drawing code that runs inside the renderer (custom commands and
 * callbacks), with the GL context current. Nothing is kept or queued. Main thread only.
 *
 * Circles, curves and splines with fewer than one segment, and splines without control points,
 * draw nothing. One call takes at most "draw.max_segments" segments or points (a setting,
 * default 100,000); past it, it draws nothing and logs a line.
 */
namespace DrawPrimitives {

/// Looks the program and its uniforms up on first use; every drawing function calls it.
void lazy_init();
/// Drops the program (the next drawing call looks it up again); colour and point size stay.
void free();

/// Straight alpha, each channel 0 to 1. (1, 1, 1, 1) at start.
void setDrawColor4F(float r, float g, float b, float a);
/// Each byte ÷ 255.
void setDrawColor4B(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
/// In points: stored × the Director's content scale factor. 1 pixel at start.
void setPointSize(float pointSize);
/// The stored colour and point size in pixels.
Color4F getDrawColor();
float getPointSize();

void drawPoint(const Vec2& point);
void drawPoints(const Vec2* points, unsigned int numberOfPoints);
void drawLine(const Vec2& origin, const Vec2& destination);
void drawRect(const Vec2& origin, const Vec2& destination);
/// Fills with `color`; the stored draw colour is neither used nor changed.
void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
void drawPoly(const Vec2* vertices, unsigned int numberOfPoints, bool closePolygon);
/// A triangle fan in `color`; the stored draw colour is neither used nor changed.
void drawSolidPoly(const Vec2* vertices, unsigned int numberOfPoints, const Color4F& color);
void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter, float scaleX,
                float scaleY);
void drawCircle(const Vec2& center, float radius, float angle, int segments, bool drawLineToCenter);
void drawSolidCircle(const Vec2& center, float radius, float angle, int segments, float scaleX, float scaleY);
void drawSolidCircle(const Vec2& center, float radius, float angle, int segments);
void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination, int segments);
void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2, const Vec2& destination,
                     int segments);
void drawCardinalSpline(PointArray* config, float tension, int segments);
void drawCatmullRom(PointArray* points, int segments);

} // namespace DrawPrimitives
} // namespace mica
