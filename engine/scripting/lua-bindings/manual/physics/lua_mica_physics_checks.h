#pragma once

// Conversions and preconditions of the physics module's generated bindings (the "mask" type and
// the "check=" options of its binding table).

#include <cmath>
#include <cstdint>

#include "physics/PhysicsShape.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

/// A 32-bit mask from a script: -1 and 0xFFFFFFFF both set every bit. Numbers below 2^32 are
/// taken modulo 2^32 as signed; larger, NaN and infinite ones saturate as luaval_to_int32 does.
inline bool luaval_to_mask32(lua_State* L, int lo, int* outValue, const char* funcName = "")
{
    if (!L || !outValue || lua_type(L, lo) != LUA_TNUMBER)
        return luaval_to_int32(L, lo, outValue, funcName);
    const double value = lua_tonumber(L, lo);
    if (value >= 2147483648.0 && value < 4294967296.0) {
        *outValue = static_cast<int>(static_cast<int64_t>(value) - 4294967296LL);
        return true;
    }
    return luaval_to_int32(L, lo, outValue, funcName);
}

namespace mica::luab {

/// The engine's vertex accessor is defined for indices below the vertex count only.
inline bool polygonHasPoint(const PhysicsShapePolygon* shape, int index)
{
    return index >= 0 && index < shape->getPointsCount();
}

} // namespace mica::luab
