#pragma once

#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"

namespace mica {

// Older names of the geometry, colour and blend constants and of the unit vectors, for older
// code only; new code uses the constants of the types themselves.

extern const Vec2 MCPointZero;
extern const Size MCSizeZero;
extern const Rect MCRectZero;

extern const Color3B mcWHITE;
extern const Color3B mcYELLOW;
extern const Color3B mcGREEN;
extern const Color3B mcBLUE;
extern const Color3B mcRED;
extern const Color3B mcMAGENTA;
extern const Color3B mcBLACK;
extern const Color3B mcORANGE;
extern const Color3B mcGRAY;

extern const BlendFunc kMCBlendFuncDisable;

extern const Vec3 KM_VEC3_POS_X;
extern const Vec3 KM_VEC3_NEG_X;
extern const Vec3 KM_VEC3_POS_Y;
extern const Vec3 KM_VEC3_NEG_Y;
extern const Vec3 KM_VEC3_POS_Z;
extern const Vec3 KM_VEC3_NEG_Z;
extern const Vec3 KM_VEC3_ZERO;

extern const Vec2 KM_VEC2_POS_X;
extern const Vec2 KM_VEC2_NEG_X;
extern const Vec2 KM_VEC2_POS_Y;
extern const Vec2 KM_VEC2_NEG_Y;
extern const Vec2 KM_VEC2_ZERO;

} // namespace mica
