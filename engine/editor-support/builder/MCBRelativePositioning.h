#pragma once

#include <string>

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "editor-support/builder/MCBReader.h"

namespace mica {
class Node;
}

namespace builder {

/**
 * @brief The absolute position of a stored point inside a container of the given size.
 *
 * Corner types measure from that corner, PERCENT takes percentages of the container (truncated
 * toward zero per axis), MULTIPLY_RESOLUTION multiplies by the resolution scale. Any other type
 * gives (0, 0). The property name does not change the result.
 */
mica::Vec2 getAbsolutePosition(const mica::Vec2& point, MCBReader::PositionType type,
                               const mica::Size& containerSize, const std::string& propertyName);

/**
 * @brief Sets the node's scales, multiplied by the resolution scale for MULTIPLY_RESOLUTION.
 *
 * Any other type sets them as given. Does nothing for a null node.
 */
void setRelativeScale(mica::Node* node, float scaleX, float scaleY, MCBReader::ScaleType type,
                      const std::string& propertyName);

} // namespace builder
