#pragma once

#include "core/math/Vec2.h"

namespace mica {

/**
 * @brief Turns a polyline into a triangle strip: two vertices per point, stroke/2 to either side.
 *
 * Writes vertices[2i] and vertices[2i + 1] for every point i from offset to offset + nuPoints − 1
 * (vertices needs room for 2 × (offset + nuPoints)), then swaps pairs whose quad would twist.
 * Nothing is written for fewer than two points in total.
 */
void mcVertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset,
                           unsigned int nuPoints);

/**
 * @brief Intersection of the lines AB and CD; on success T receives its position along AB
 * (0 at A, 1 at B). False, T untouched, when A = B, C = D or the lines are parallel.
 */
bool mcVertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx,
                           float Dy, float* T);

} // namespace mica
