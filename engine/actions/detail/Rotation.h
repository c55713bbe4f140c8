#pragma once

#include "core/math/Vec3.h"
#include "scene/Node.h"

namespace mica::detail {

/// The angle a rotate action starts from: the 3D rotation, or the two rotation skews.
inline Vec3 startAngle(const Node* target, bool is3D)
{
    return is3D ? target->getRotation3D() : Vec3(target->getRotationSkewX(), target->getRotationSkewY(), 0);
}

/// Sets start + delta × t through the setter that matches the kind of turn.
inline void applyRotation(Node* target, bool is3D, const Vec3& start, const Vec3& delta, float t)
{
    if (is3D) {
        target->setRotation3D(start + delta * t);
    } else if (start.x == start.y && delta.x == delta.y) {
        target->setRotation(start.x + delta.x * t);
    } else {
        target->setRotationSkewX(start.x + delta.x * t);
        target->setRotationSkewY(start.y + delta.y * t);
    }
}

} // namespace mica::detail
