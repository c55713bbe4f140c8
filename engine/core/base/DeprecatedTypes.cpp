/*
 * Defines the older constant names as separate objects, copied from the types' own constants or
 * built from literal components. Namespace-scope const is internal by default, so the extern
 * declarations in the included header are what let other translation units link to these.
 */
#include "core/base/DeprecatedTypes.h"

namespace mica {

// Copies of constants that are constant-initialised, so these copies are right whichever
// translation unit's initialisers run first.

const Vec2 MCPointZero = Vec2::ZERO;
const Size MCSizeZero = Size::ZERO;
const Rect MCRectZero = Rect::ZERO;

const Color3B mcWHITE = Color3B::WHITE;
const Color3B mcYELLOW = Color3B::YELLOW;
const Color3B mcGREEN = Color3B::GREEN;
const Color3B mcBLUE = Color3B::BLUE;
const Color3B mcRED = Color3B::RED;
const Color3B mcMAGENTA = Color3B::MAGENTA;
const Color3B mcBLACK = Color3B::BLACK;
const Color3B mcORANGE = Color3B::ORANGE;
const Color3B mcGRAY = Color3B::GRAY;

const BlendFunc kMCBlendFuncDisable = BlendFunc::DISABLE;

// Built from literals, so these axis vectors read no other constant while being initialised.
const Vec3 KM_VEC3_POS_X(1.0f, 0.0f, 0.0f);
const Vec3 KM_VEC3_NEG_X(-1.0f, 0.0f, 0.0f);
const Vec3 KM_VEC3_POS_Y(0.0f, 1.0f, 0.0f);
const Vec3 KM_VEC3_NEG_Y(0.0f, -1.0f, 0.0f);
const Vec3 KM_VEC3_POS_Z(0.0f, 0.0f, 1.0f);
const Vec3 KM_VEC3_NEG_Z(0.0f, 0.0f, -1.0f);
const Vec3 KM_VEC3_ZERO(0.0f, 0.0f, 0.0f);

const Vec2 KM_VEC2_POS_X(1.0f, 0.0f);
const Vec2 KM_VEC2_NEG_X(-1.0f, 0.0f);
const Vec2 KM_VEC2_POS_Y(0.0f, 1.0f);
const Vec2 KM_VEC2_NEG_Y(0.0f, -1.0f);
const Vec2 KM_VEC2_ZERO(0.0f, 0.0f);

} // namespace mica
