/*
 * Gives the controls stateless helpers: one places a sprite from a named frame, two convert
 * colours between RGB and HSV, and one joins rectangles. The two conversions form a pair: a
 * saturation of 0 marks a grey, for which the way back ignores the hue.
 */
#include "controls/ControlUtils.h"

#include <algorithm>
#include <cmath>

#include "scene/Sprite.h"

namespace mica::extension {

Sprite* ControlUtils::addSpriteToTargetWithPosAndAnchor(const std::string& spriteName, Node* target,
                                                        const Vec2& pos, const Vec2& anchor)
{
    Sprite* sprite = Sprite::createWithSpriteFrameName(spriteName);
    if (sprite == nullptr)
        return nullptr;
    sprite->setPosition(pos);
    sprite->setAnchorPoint(anchor);
    if (target != nullptr)
        target->addChild(sprite);
    return sprite;
}

HSV ControlUtils::HSVfromRGB(RGBA value)
{
    HSV out;
    const double min = std::min({value.r, value.g, value.b});
    const double max = std::max({value.r, value.g, value.b});
    out.v = max;
    if (!(max > 0.0)) {
        out.s = 0.0;
        out.h = -1.0;
        return out;
    }
    const double delta = max - min;
    out.s = delta / max;
    // A grey above black divides 0 by 0: its hue is not a number, which RGBfromHSV reads as grey.
    if (value.r >= max)
        out.h = (value.g - value.b) / delta;
    else if (value.g >= max)
        out.h = 2.0 + (value.b - value.r) / delta;
    else
        out.h = 4.0 + (value.r - value.g) / delta;
    out.h *= 60.0;
    // Red as the largest channel with blue above green gives a negative angle: (1, 0, 0.5) comes
    // to -0.5, or -30 degrees, and is moved to 330.
    if (out.h < 0.0)
        out.h += 360.0;
    return out;
}

RGBA ControlUtils::RGBfromHSV(HSV value)
{
    RGBA out;
    out.a = 1.0;
    if (!(value.s > 0.0)) {
        // Without saturation the hue does not matter: the colour is the grey of its value.
        out.r = out.g = out.b = value.v;
        return out;
    }
    // A hue of 360 or more is taken as 0, not wrapped round.
    double hh = value.h < 360.0 ? value.h / 60.0 : 0.0;
    if (std::isnan(hh))
        hh = 0.0;
    // The whole part picks a 60-degree sector and the fraction f blends inside it. Hue 330 with s
    // and v at 1 gives 5.5, so sector 5 with f = 0.5, p = 0 and q = 0.5, which makes (1, 0, 0.5).
    const double whole = std::trunc(hh);
    const double f = hh - whole;
    // Far negative hues all take the last sector; converting them to an integer would overflow.
    const int i = whole < -1.0 ? -1 : static_cast<int>(whole);
    const double p = value.v * (1.0 - value.s);
    const double q = value.v * (1.0 - value.s * f);
    const double t = value.v * (1.0 - value.s * (1.0 - f));
    switch (i) {
    case 0: out.r = value.v; out.g = t; out.b = p; break;
    case 1: out.r = q; out.g = value.v; out.b = p; break;
    case 2: out.r = p; out.g = value.v; out.b = t; break;
    case 3: out.r = p; out.g = q; out.b = value.v; break;
    case 4: out.r = t; out.g = p; out.b = value.v; break;
    default: out.r = value.v; out.g = p; out.b = q; break;
    }
    return out;
}

Rect ControlUtils::RectUnion(const Rect& src1, const Rect& src2)
{
    const float x1 = std::min(src1.getMinX(), src2.getMinX());
    const float y1 = std::min(src1.getMinY(), src2.getMinY());
    const float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    const float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    // Rect takes a size, not a second corner: spans 0 to 10 and 5 to 30 give x 0 and width 30.
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

} // namespace mica::extension
