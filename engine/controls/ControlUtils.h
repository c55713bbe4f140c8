#pragma once

#include <string>

#include "core/math/Geometry.h"
#include "core/math/Vec2.h"

namespace mica {
class Node;
class Sprite;
} // namespace mica

namespace mica::extension {

/// A colour with channels from 0 to 1.
struct RGBA {
    double r{0};
    double g{0};
    double b{0};
    double a{0};
};

/// Hue in degrees (not a number for a grey, -1 for black), saturation and value from 0 to 1.
struct HSV {
    double h{0};
    double s{0};
    double v{0};
};

/// Helpers shared by the extension controls.
class ControlUtils {
public:
    /// The sprite of a cached frame, positioned, anchored and added to the target; null when the frame is missing.
    static Sprite* addSpriteToTargetWithPosAndAnchor(const std::string& spriteName, Node* target, const Vec2& pos,
                                                     const Vec2& anchor);
    static HSV HSVfromRGB(RGBA value);
    static RGBA RGBfromHSV(HSV value);
    /// The smallest rectangle holding both; a zero rectangle at the origin counts like any other.
    static Rect RectUnion(const Rect& src1, const Rect& src2);
};

} // namespace mica::extension
