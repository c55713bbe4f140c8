#pragma once

// Conversions between engine values and Lua values, used by every script binding.
//
// Readers (`luaval_to_*`) take the state, a stack index (negative counts from the top), a place
// for the result and the calling binding's name (unused; kept for diagnostics). They return false
// and leave the result untouched when the value is not of an accepted kind, never raise a Lua
// error of their own and leave the stack as they found it. Writers (`*_to_luaval`) push exactly
// one value (nothing with a null state). The calling binding decides what a false result means.
//
// Engine objects: a box of a reference-counted object holds the object's `Ref*` address (the
// identity push takes a `Ref*`); a box of any other object holds the pointer it was pushed with.

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <lua.hpp>

#include "core/base/Map.h"
#include "core/base/Ref.h"
#include "core/base/Types.h"
#include "core/base/Value.h"
#include "core/base/Vector.h"
#include "core/math/AffineTransform.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec2.h"
#include "core/math/Vec3.h"
#include "core/math/Vec4.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "renderer/GLProgram.h"
#include "text/TTFConfig.h"

// --- scalars ---

/// The full readers behind the inline fast paths of luaval_to_number and luaval_to_int32.
bool luaval_to_number_checked(lua_State* L, int lo, double* outValue);
bool luaval_to_int32_checked(lua_State* L, int lo, int* outValue);

/// A number or a numeric string.
inline bool luaval_to_number(lua_State* L, int lo, double* outValue, const char* = "")
{
    // Every bound call with numbers comes here. A nonzero number (or numeric string) at a positive
    // index takes one API call: lua_tonumber gives 0 for anything else, and a positive index past
    // the top reads as nil. Zero, negative indexes and refusals go the checked way.
    if (lo > 0 && L && outValue) {
        const double value = lua_tonumber(L, lo);
        if (value != 0) {
            *outValue = value;
            return true;
        }
    }
    return luaval_to_number_checked(L, lo, outValue);
}

/// As luaval_to_number, toward zero, saturating at the 32-bit bounds (NaN gives 0).
inline bool luaval_to_int32(lua_State* L, int lo, int* outValue, const char* = "")
{
    // As luaval_to_number's fast path, for values that need no saturation.
    if (lo > 0 && L && outValue) {
        const double value = lua_tonumber(L, lo);
        if (value != 0 && value > -2147483648.0 && value < 2147483647.0) {
            *outValue = static_cast<int>(value);
            return true;
        }
    }
    return luaval_to_int32_checked(L, lo, outValue);
}
/// Toward zero; negative gives 0, too large the largest value.
bool luaval_to_uint32(lua_State* L, int lo, unsigned int* outValue, const char* funcName = "");
/// The 32 bits of a number: 0 to 2^32 - 1 as they are, -2^31 to -1 as their two's complement
/// (the signed reading of the same bits), toward zero; larger numbers give 2^32 - 1, smaller ones
/// and NaN 0.
bool luaval_to_uint32_bits(lua_State* L, int lo, uint32_t* outValue, const char* funcName = "");
/// Toward zero, saturating at the 64-bit bounds.
bool luaval_to_long(lua_State* L, int lo, long* outValue, const char* funcName = "");
bool luaval_to_ssize(lua_State* L, int lo, long* outValue, const char* funcName = "");
/// Toward zero; negative gives 0, too large the largest value.
bool luaval_to_ulong(lua_State* L, int lo, unsigned long* outValue, const char* funcName = "");
/// As luaval_to_int32, then the low 16 bits.
bool luaval_to_ushort(lua_State* L, int lo, unsigned short* outValue, const char* funcName = "");
bool luaval_to_uint16(lua_State* L, int lo, uint16_t* outValue, const char* funcName = "");
/// A boolean, or nil (false).
bool luaval_to_boolean(lua_State* L, int lo, bool* outValue, const char* funcName = "");
/// A string, a number (its Lua text form) or nil (the empty string).
bool luaval_to_std_string(lua_State* L, int lo, std::string* outValue, const char* funcName = "");

// --- fixed records (tables with named fields; a missing field reads as 0) ---
// Points, sizes, rectangles and colours fail on a table that holds none of their fields ({10, 20}
// for a point), so that a binding can name the form; {} is zeros. The 3D vectors, often passed
// only to be written, take any table.

bool luaval_to_vec2(lua_State* L, int lo, mica::Vec2* outValue, const char* funcName = "");
bool luaval_to_vec3(lua_State* L, int lo, mica::Vec3* outValue, const char* funcName = "");
bool luaval_to_vec4(lua_State* L, int lo, mica::Vec4* outValue, const char* funcName = "");
bool luaval_to_quaternion(lua_State* L, int lo, mica::Quaternion* outValue, const char* funcName = "");
bool luaval_to_size(lua_State* L, int lo, mica::Size* outValue, const char* funcName = "");
bool luaval_to_rect(lua_State* L, int lo, mica::Rect* outValue, const char* funcName = "");
/// Channels keep the low 8 bits of the number taken toward zero (256 reads as 0, -1 as 255).
bool luaval_to_color3b(lua_State* L, int lo, mica::Color3B* outValue, const char* funcName = "");
bool luaval_to_color4b(lua_State* L, int lo, mica::Color4B* outValue, const char* funcName = "");
bool luaval_to_color4f(lua_State* L, int lo, mica::Color4F* outValue, const char* funcName = "");
/// All six of "a", "b", "c", "d", "tx", "ty" must be present; the first missing one ends the read
/// with false, after the fields before it were written.
bool luaval_to_affinetransform(lua_State* L, int lo, mica::AffineTransform* outValue, const char* funcName = "");
/// An array of exactly 16 entries in column-major storage order; a non-number entry gives 0.
bool luaval_to_mat4(lua_State* L, int lo, mica::Mat4* outValue, const char* funcName = "");
bool luaval_to_fontdefinition(lua_State* L, int lo, mica::FontDefinition* outValue, const char* funcName = "");
/// "customGlyphs" points into the Lua string, valid while the binding call runs.
bool luaval_to_ttfconfig(lua_State* L, int lo, mica::_ttfConfig* outValue, const char* funcName = "");
/// "density", "restitution" and "friction".
bool luaval_to_physics_material(lua_State* L, int lo, mica::PhysicsMaterial* outValue, const char* funcName = "");

/// An array of Vec2 tables. An empty table gives true and leaves both places untouched; otherwise
/// *points receives a new array (freed by the caller with delete[]) and *numPoints its length.
/// An entry that is not a table gives false and leaves no array behind.
bool luaval_to_array_of_vec2(lua_State* L, int lo, mica::Vec2** points, int* numPoints, const char* funcName = "");
/// Strings and numbers (as text); other entries are skipped.
bool luaval_to_std_vector_string(lua_State* L, int lo, std::vector<std::string>* ret, const char* funcName = "");
/// Numbers and numeric strings (toward zero); other entries are skipped.
bool luaval_to_std_vector_int(lua_State* L, int lo, std::vector<int>* ret, const char* funcName = "");
bool luaval_to_std_vector_float(lua_State* L, int lo, std::vector<float>* ret, const char* funcName = "");

// --- writers ---

void vec2_to_luaval(lua_State* L, const mica::Vec2& vec2);
void vec3_to_luaval(lua_State* L, const mica::Vec3& vec3);
void vec4_to_luaval(lua_State* L, const mica::Vec4& vec4);
void quaternion_to_luaval(lua_State* L, const mica::Quaternion& inValue);
void size_to_luaval(lua_State* L, const mica::Size& sz);
void rect_to_luaval(lua_State* L, const mica::Rect& rt);
void color3b_to_luaval(lua_State* L, const mica::Color3B& cc);
void color4b_to_luaval(lua_State* L, const mica::Color4B& cc);
void color4f_to_luaval(lua_State* L, const mica::Color4F& cc);
void affinetransform_to_luaval(lua_State* L, const mica::AffineTransform& inValue);
void blendfunc_to_luaval(lua_State* L, const mica::BlendFunc& func);
void mat4_to_luaval(lua_State* L, const mica::Mat4& mat);
void fontdefinition_to_luaval(lua_State* L, const mica::FontDefinition& inValue);
void ttfconfig_to_luaval(lua_State* L, const mica::_ttfConfig& config);
void physics_material_to_luaval(lua_State* L, const mica::PhysicsMaterial& material);
/// "shape" (nil without one), "start", "ended", "contact", "normal", "fraction".
void physics_raycastinfo_to_luaval(lua_State* L, const mica::PhysicsRayCastInfo& info);
/// "points" (the first count points), "normal" and "POINT_MAX"; nothing at all for null.
void physics_contactdata_to_luaval(lua_State* L, const mica::PhysicsContactData* data);
void uniform_to_luaval(lua_State* L, const mica::Uniform& uniform);
void vertexattrib_to_luaval(lua_State* L, const mica::VertexAttrib& attrib);
void vec2_array_to_luaval(lua_State* L, const mica::Vec2* points, int count);
void mcvector_std_string_to_luaval(lua_State* L, const std::vector<std::string>& inValue);
/// Arrays of numbers, keys 1 to n.
void std_vector_int_to_luaval(lua_State* L, const std::vector<int>& inValue);
void std_vector_float_to_luaval(lua_State* L, const std::vector<float>& inValue);

// --- Value and its containers ---
//
// A Lua table becomes a vector when its key 1 holds a non-nil value and a map otherwise, at every
// level. Readers append to the container they are given. Tables that contain themselves, and
// nesting deeper than Lua's own C-call limit, are dropped like other entries without a Value form.

bool luaval_to_mcvalue(lua_State* L, int lo, mica::Value* ret, const char* funcName = "");
bool luaval_to_mcvaluevector(lua_State* L, int lo, mica::ValueVector* ret, const char* funcName = "");
bool luaval_to_mcvaluemap(lua_State* L, int lo, mica::ValueMap* ret, const char* funcName = "");
/// As luaval_to_mcvaluemap, each key's text read as atoi does.
bool luaval_to_mcvaluemapintkey(lua_State* L, int lo, mica::ValueMapIntKey* ret, const char* funcName = "");
/// Appends the arguments at stack positions 2 to argc + 1; false with a null state or argc 0.
bool luavals_variadic_to_mcvaluevector(lua_State* L, int argc, mica::ValueVector* ret);

/// Nil for a none or byte value.
void mcvalue_to_luaval(lua_State* L, const mica::Value& inValue);
void mcvaluevector_to_luaval(lua_State* L, const mica::ValueVector& inValue);
void mcvaluemap_to_luaval(lua_State* L, const mica::ValueMap& inValue);
/// Keys become their decimal text ('7', '-3').
void mcvaluemapintkey_to_luaval(lua_State* L, const mica::ValueMapIntKey& inValue);

// --- engine objects ---

/// True when the value at lo is nil or a box (or a table carrying one) of the Lua class type or a
/// subclass of it; with optional set, also when lo lies beyond the top of the stack.
bool luaval_is_usertype(lua_State* L, int lo, const char* type, int optional);

namespace mica::detail {

/// The pointer held by the object at lo (nil and disarmed boxes give null); checks nothing.
void* luaObjectAddress(lua_State* L, int lo);
/// Writes the two log lines of a null object read.
void logInvalidNativeObject(const char* file, int line);
/// Pushes a reference-counted object through the identity push: exactly one value.
void pushRefObject(lua_State* L, Ref* object, const char* type);
/// The Lua class registered for a native class, or null.
const char* registeredLuaType(const std::type_info& type);

template <class T>
T* objectFromAddress(void* address)
{
    if constexpr (std::is_base_of_v<Ref, std::remove_cv_t<T>>)
        return static_cast<T*>(static_cast<Ref*>(address));
    else
        return static_cast<T*>(address);
}

} // namespace mica::detail

/// Reads an object argument of Lua class type (or a subclass). A null object (nil, or a box
/// whose object was destroyed) is accepted, logged and read as null.
template <class T>
bool luaval_to_object(lua_State* L, int lo, const char* type, T** ret)
{
    if (!L || !ret || lo == 0 || (lo > 0 && lo > lua_gettop(L)))
        return false;
    if (!luaval_is_usertype(L, lo, type, 0))
        return false;
    *ret = mica::detail::objectFromAddress<T>(mica::detail::luaObjectAddress(L, lo));
    if (!*ret)
        mica::detail::logInvalidNativeObject(__FILE__, __LINE__);
    return true;
}

/// Pushes an object as its most derived registered Lua class, else as type; nil for null.
template <class T>
void object_to_luaval(lua_State* L, const char* type, T* ret)
{
    if (!L)
        return;
    if (!ret) {
        lua_pushnil(L);
        return;
    }
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_base_of_v<mica::Ref, Plain>) {
        mica::detail::pushRefObject(L, const_cast<Plain*>(ret), type);
    } else {
        lbindfix_pushusertype_object(L, ret, getLuaTypeName(ret, type));
    }
}

/// Appends the objects of a Lua array that are of the vector's element class (or a subclass),
/// retaining them; nil, other values, objects of other classes and destroyed objects are skipped.
template <class T>
bool luaval_to_mcvector(lua_State* L, int lo, mica::Vector<T>* ret, const char* /*funcName*/ = "")
{
    if (!L || !ret || lo == 0)
        return false;
    const int top = lua_gettop(L);
    if (lo < 0 && lo > LUA_REGISTRYINDEX)
        lo = -lo <= top ? top + lo + 1 : 0;
    if (lo == 0 || !lua_istable(L, lo))
        return false;
    using Element = std::remove_pointer_t<T>;
    static_assert(std::is_base_of_v<mica::Ref, std::remove_cv_t<Element>>, "vectors hold engine objects");
    // Elements are class-tested against the Lua class bound for the element type; without one no
    // element can be trusted to be of that type.
    const char* elementType = mica::detail::registeredLuaType(typeid(Element));
    const int length = static_cast<int>(lua_objlen(L, lo));
    for (int i = 1; i <= length && elementType; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, lo);
        if (lua_type(L, -1) == LUA_TUSERDATA && luaval_is_usertype(L, -1, elementType, 0)) {
            if (Element* object = mica::detail::objectFromAddress<Element>(mica::detail::luaObjectAddress(L, -1)))
                ret->pushBack(object);
        }
        lua_settop(L, top);
    }
    return true;
}

/// A dense array of the non-null elements whose class is registered, each as its own Lua class.
template <class T>
void mcvector_to_luaval(lua_State* L, const mica::Vector<T>& inValue)
{
    if (!L)
        return;
    lua_newtable(L);
    int index = 1;
    for (T object : inValue) {
        if (!object)
            continue;
        const char* type = mica::detail::registeredLuaType(typeid(*object));
        if (!type)
            continue;
        lua_pushinteger(L, index);
        mica::detail::pushRefObject(L, object, type);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 2);
            continue;
        }
        lua_rawset(L, -3);
        ++index;
    }
}

/// A table with one field per entry whose object is non-null and of a registered class.
template <class T>
void mcmap_string_key_to_luaval(lua_State* L, const mica::Map<std::string, T>& inValue)
{
    if (!L)
        return;
    lua_newtable(L);
    for (const auto& entry : inValue) {
        T object = entry.second;
        if (!object)
            continue;
        const char* type = mica::detail::registeredLuaType(typeid(*object));
        if (!type)
            continue;
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        mica::detail::pushRefObject(L, object, type);
        lua_rawset(L, -3);
    }
}
