#pragma once

#include <chipmunk/chipmunk.h>

#include <cmath>

#include "core/math/Vec2.h"

namespace mica {

/// Conversions between the engine's floats and the library's doubles. Internal to the physics module.
class PhysicsHelper {
public:
    static cpVect point2cpv(const Vec2& p) { return cpv(p.x, p.y); }
    static Vec2 cpv2point(const cpVect& v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }
    static cpFloat float2cpfloat(float f) { return static_cast<cpFloat>(f); }
    static float cpfloat2float(cpFloat f) { return static_cast<float>(f); }

    /// Converts library points to engine points; returns `out`.
    static Vec2* cpvs2points(const cpVect* in, Vec2* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = cpv2point(in[i]);
        return out;
    }
    static cpVect* points2cpvs(const Vec2* in, cpVect* out, int count)
    {
        for (int i = 0; i < count; ++i)
            out[i] = point2cpv(in[i]);
        return out;
    }

    // The library aborts on NaN or infinite positions, velocities and forces: such values stop here.
    static bool isFinite(float f) { return std::isfinite(f); }
    static bool isFinite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
};

} // namespace mica
