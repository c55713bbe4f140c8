#pragma once

#include "core/base/Ref.h"

namespace builder {

/**
 * @brief Reader of scene-builder documents.
 *
 * So far it holds what the document's animation and its relative positions share: the
 * position and scale types stored in documents and the process-wide resolution scale.
 */
class MCBReader : public mica::Ref {
public:
    /// How a stored point becomes a position inside its container.
    enum class PositionType : int {
        RELATIVE_BOTTOM_LEFT = 0,
        RELATIVE_TOP_LEFT = 1,
        RELATIVE_TOP_RIGHT = 2,
        RELATIVE_BOTTOM_RIGHT = 3,
        PERCENT = 4,
        MULTIPLY_RESOLUTION = 5,
    };

    /// How a stored scale becomes the node's scale.
    enum class ScaleType : int {
        ABSOLUTE = 0,
        MULTIPLY_RESOLUTION = 1,
    };

    /// Multiplies the positions, sizes and scales whose stored type asks for it; 1 at start.
    /// Main thread only: it is not guarded.
    static float getResolutionScale();
    static void setResolutionScale(float scale);
};

} // namespace builder
