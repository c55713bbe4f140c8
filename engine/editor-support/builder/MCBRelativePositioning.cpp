/*
 * Converts positions and scales as a document stores them into the values a node gets, by the type
 * number stored beside them. Neither function keeps state, and the resolution scale is asked of
 * MCBReader on each call. NodeLoader uses both while it parses properties.
 */
#include "editor-support/builder/MCBRelativePositioning.h"

#include <cmath>

#include "scene/Node.h"

namespace builder {

mica::Vec2 getAbsolutePosition(const mica::Vec2& point, MCBReader::PositionType type,
                               const mica::Size& containerSize, const std::string& /*propertyName*/)
{
    const float w = containerSize.width;
    const float h = containerSize.height;
    switch (type) {
    case MCBReader::PositionType::RELATIVE_BOTTOM_LEFT:
        return point;
    case MCBReader::PositionType::RELATIVE_TOP_LEFT:
        // With a height of 320, a stored y of 20 gives 300.
        return {point.x, h - point.y};
    case MCBReader::PositionType::RELATIVE_TOP_RIGHT:
        return {w - point.x, h - point.y};
    case MCBReader::PositionType::RELATIVE_BOTTOM_RIGHT:
        return {w - point.x, point.y};
    // A width of 480 at 33 percent is 158.4 and gives 158.
    case MCBReader::PositionType::PERCENT:
        // Whole points; trunc rather than a cast to int, which is undefined past int's range.
        return {std::trunc(w * point.x / 100.0f), std::trunc(h * point.y / 100.0f)};
    case MCBReader::PositionType::MULTIPLY_RESOLUTION: {
        const float scale = MCBReader::getResolutionScale();
        return {point.x * scale, point.y * scale};
    }
    }
    // Reached when the type matches no case, which can happen because NodeLoader casts a number
    // read from the document without checking it.
    return mica::Vec2::ZERO;
}

void setRelativeScale(mica::Node* node, float scaleX, float scaleY, MCBReader::ScaleType type,
                      const std::string& /*propertyName*/)
{
    if (node == nullptr)
        return;
    if (type == MCBReader::ScaleType::MULTIPLY_RESOLUTION) {
        scaleX *= MCBReader::getResolutionScale();
        scaleY *= MCBReader::getResolutionScale();
    }
    node->setScaleX(scaleX);
    node->setScaleY(scaleY);
}

} // namespace builder
