#pragma once

#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "renderer/GLStateCache.h"

namespace mica::detail {

/**
 * @brief The window pixels that `rect`, a rectangle of a node's own space, covers when it is drawn
 * through `toClip` (projection x model-view) into `viewport`: those whose centres fall inside it,
 * as rasterisation decides for the node's content. A scissor box set from it keeps exactly what
 * content of that rectangle draws, whatever the projection, its scale or the sub-pixel offset.
 *
 * A rectangle that does not lie upright on the screen gets the box around it. False, with `box`
 * untouched, when a corner lies at or behind the eye or a figure is not finite.
 */
[[nodiscard]] bool coveredPixels(const Mat4& toClip, const Rect& rect, const GL::Box& viewport, GL::Box* box);

/// The box both boxes cover (empty when they do not meet).
GL::Box intersectBoxes(const GL::Box& a, const GL::Box& b);

} // namespace mica::detail
