/*
 * Binds boxes, oriented boxes and rays to Lua as classes of the `mc` module, and adds two
 * functions to the Sprite3D class. A bound method follows one path: fetch self, check the argument
 * count, convert the arguments from stack index 2 on, call the native object, push the result.
 * Arguments are converted before the object is touched, so a failed conversion leaves it
 * unchanged. Objects made by `new` belong to Lua and are deleted by their class's finalizer.
 * Registration runs from register_mica3d_module, which needs the generated 3D bindings in place
 * before it extends them.
 */
#include "scripting/lua-bindings/manual/3d/lua_mica_3d_manual.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "3d/AABB.h"
#include "3d/OBB.h"
#include "3d/Ray.h"
#include "3d/Sprite3D.h"
#include "lua_mica_mc_3d_auto.hpp"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/LuaGlobals.h"

namespace {

using mica::AABB;
using mica::Mat4;
using mica::OBB;
using mica::Ray;
using mica::Vec3;
using mica::manual::selfOf;

// The placeholders take the function's name, the count given and the count expected, in that
// order.
constexpr const char* kFormB = "%s has wrong number of arguments: %d, was expecting %d \n";

int wrongCount(lua_State* L, const char* key, int argc, int expected)
{
    return mica::manual::wrongCount(L, kFormB, key, argc, expected);
}

// Index 1 holds self (the class for `new`) and is not counted: box:set(min, max) has a stack top
// of 3 and a count of 2. Called with a dot instead of a colon, the same call would count one less.
int argCount(lua_State* L) { return lua_gettop(L) - 1; }

// ---------------------------------------------------------------------------------------------
// Sprite3D

int lua_mica_3d_Sprite3D_setBlendFunc(lua_State* L)
{
    auto* sprite = selfOf<mica::Sprite3D>(L, "mc.Sprite3D", "lua_mica_3d_Sprite3D_setBlendFunc");
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, "mc.Sprite3D:setBlendFunc", argc, 2);
    int src = 0, dst = 0;
    // Both factors must convert before either is used; otherwise the sprite keeps its blend
    // function.
    if (!luaval_to_int32(L, 2, &src, "mc.Sprite3D:setBlendFunc") ||
        !luaval_to_int32(L, 3, &dst, "mc.Sprite3D:setBlendFunc"))
        return 0;
    sprite->setBlendFunc(mica::BlendFunc{static_cast<unsigned int>(src), static_cast<unsigned int>(dst)});
    return 0;
}

int lua_mica_3d_Sprite3D_getAABB(lua_State* L)
{
    auto* sprite = selfOf<mica::Sprite3D>(L, "mc.Sprite3D", "lua_mica_3d_Sprite3D_getAABB");
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, "mc.Sprite3D:getAABB", argc, 0);
    // The sprite's own box, not owned by Lua: the sprite disarms the box when it goes.
    lbindfix_pushusertype_object(L, &sprite->getAABB(), "mc.AABB");
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Fields: copies in and out as {x, y, z} tables.

template <class T>
struct LuaTypeOf;
// Each specialization gives the field accessors below the Lua type name to fetch self with. The
// primary template has no body, so a field of a type not listed here fails to compile.
template <>
struct LuaTypeOf<AABB> {
    static constexpr const char* name = "mc.AABB";
};
template <>
struct LuaTypeOf<OBB> {
    static constexpr const char* name = "mc.OBB";
};
template <>
struct LuaTypeOf<Ray> {
    static constexpr const char* name = "mc.Ray";
};

// The member pointer is a template argument, so each field gets a plain lua_CFunction of its own
// and needs no upvalue. Lua receives a copy: `box._min.x = 5` changes only that temporary table,
// and the whole vector has to be assigned to change the box.
template <class T, Vec3 T::*Field>
int getField(lua_State* L)
{
    T* object = selfOf<T>(L, LuaTypeOf<T>::name, "field getter");
    vec3_to_luaval(L, object->*Field);
    return 1;
}

// Writes straight into the native object's field and calls none of its methods, so nothing else in
// the object is brought up to date by the assignment.
template <class T, Vec3 T::*Field>
int setField(lua_State* L)
{
    T* object = selfOf<T>(L, LuaTypeOf<T>::name, "field setter");
    Vec3 value;
    // A value that is not a table leaves the field as it is.
    if (lua_gettop(L) >= 2 && luaval_to_vec3(L, 2, &value))
        object->*Field = value;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// AABB

constexpr const char* kAABB = "mc.AABB";

template <class T>
T* self(lua_State* L, const char* type, const char* function)
{
    return selfOf<T>(L, type, function);
}

// Takes no arguments, or the min and max corners. Two arguments that do not both convert end in
// the wrong-count report as well, with nothing allocated by then.
int lua_mica_3d_AABB_constructor(lua_State* L)
{
    const int argc = argCount(L);
    if (argc == 2) {
        Vec3 min, max;
        if (luaval_to_vec3(L, 2, &min, "mc.AABB:AABB") && luaval_to_vec3(L, 3, &max, "mc.AABB:AABB")) {
            lbind_pushusertype(L, new AABB(min, max), kAABB);
            // Hands the new box to Lua's collector, which calls the finalizer. The box pushed by
            // Sprite3D's getAABB skips this step, since the sprite owns it.
            lbind_register_gc(L, lua_gettop(L));
            return 1;
        }
    } else if (argc == 0) {
        lbind_pushusertype(L, new AABB(), kAABB);
        lbind_register_gc(L, lua_gettop(L));
        return 1;
    }
    return wrongCount(L, "mc.AABB:AABB", argc, 0);
}

int lua_mica_3d_AABB_finalize(lua_State* L)
{
    // Pairs with the `new` in the constructor. The fallback is null, and deleting null does
    // nothing.
    delete static_cast<AABB*>(lbind_tousertype(L, 1, nullptr));
    return 0;
}

int lua_mica_3d_AABB_reset(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_reset");
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, "mc.AABB:reset", argc, 0);
    box->reset();
    return 0;
}

int lua_mica_3d_AABB_set(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_set");
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, "mc.AABB:set", argc, 2);
    Vec3 min, max;
    // Corners are read into locals first: if max fails to convert, min is not applied alone.
    if (luaval_to_vec3(L, 2, &min, "mc.AABB:set") && luaval_to_vec3(L, 3, &max, "mc.AABB:set"))
        box->set(min, max);
    return 0;
}

int lua_mica_3d_AABB_transform(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_transform");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.AABB:transform", argc, 1);
    Mat4 mat;
    // Changes the box in place and returns nothing, so a script that needs the old box has to copy
    // its corners beforehand.
    if (luaval_to_mat4(L, 2, &mat, "mc.AABB:transform"))
        box->transform(mat);
    return 0;
}

int lua_mica_3d_AABB_getCenter(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_getCenter");
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, "mc.AABB:getCenter", argc, 0);
    vec3_to_luaval(L, box->getCenter());
    return 1;
}

int lua_mica_3d_AABB_isEmpty(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_isEmpty");
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, "mc.AABB:isEmpty", argc, 0);
    lua_pushboolean(L, box->isEmpty());
    return 1;
}

// getCorners and updateMinMax take a native point array, which no Lua value converts to (nil
// stands for none): they do nothing and give no result.
int lua_mica_3d_AABB_getCorners(lua_State* L)
{
    // Fetching self and checking the count still happen, so a misuse is handled as in the other
    // methods.
    self<AABB>(L, kAABB, "lua_mica_3d_AABB_getCorners");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.AABB:getCorners", argc, 1);
    return 0;
}

int lua_mica_3d_AABB_updateMinMax(lua_State* L)
{
    self<AABB>(L, kAABB, "lua_mica_3d_AABB_updateMinMax");
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, "mc.AABB:updateMinMax", argc, 2);
    return 0;
}

int lua_mica_3d_AABB_containPoint(lua_State* L)
{
    AABB* box = self<AABB>(L, kAABB, "lua_mica_3d_AABB_containPoint");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.AABB:containPoint", argc, 1);
    Vec3 point;
    // An argument that is no vector gives no result instead of false. A script sees nil, which
    // tests the same in an `if` but differs from false in a comparison.
    if (!luaval_to_vec3(L, 2, &point, "mc.AABB:containPoint"))
        return 0;
    lua_pushboolean(L, box->containPoint(point));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// OBB

constexpr const char* kOBB = "mc.OBB";

// Takes nothing, a box to copy from, or nil with a count. Every form only fills `obb`, so a count
// that fits none of them and an argument that does not convert both leave it null and meet in the
// single check after the branches.
int lua_mica_3d_OBB_constructor(lua_State* L)
{
    const int argc = argCount(L);
    OBB* obb = nullptr;
    if (argc == 0) {
        obb = new OBB();
    } else if (argc == 1) {
        // Only a live box can be copied; nil is no box.
        if (AABB* box = mica::manual::objectAt<AABB>(L, 2, kAABB))
            obb = new OBB(*box);
    } else if (argc == 2) {
        // A native point array has no Lua form: nil, the only value that converts, is no points.
        if (lua_isnil(L, 2)) {
            int count = 0;
            if (luaval_to_int32(L, 3, &count, "mc.OBB:OBB"))
                obb = new OBB(nullptr, count);
        }
    }
    if (!obb)
        return wrongCount(L, "mc.OBB:OBB", argc, 2);
    // Reached only with a box made above, which Lua owns from here on.
    lbind_pushusertype(L, obb, kOBB);
    lbind_register_gc(L, lua_gettop(L));
    return 1;
}

int lua_mica_3d_OBB_finalize(lua_State* L)
{
    delete static_cast<OBB*>(lbind_tousertype(L, 1, nullptr));
    return 0;
}

int lua_mica_3d_OBB_reset(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_reset");
    const int argc = argCount(L);
    if (argc != 0)
        return wrongCount(L, "mc.OBB:reset", argc, 0);
    obb->reset();
    return 0;
}

int lua_mica_3d_OBB_set(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_set");
    const int argc = argCount(L);
    if (argc != 5)
        return wrongCount(L, "mc.OBB:set", argc, 5);
    // The five vectors come from stack indices 2 to 6, and set runs once all are read. If the
    // third one fails, the box keeps all its old values, not a mix of old and new axes.
    Vec3 v[5];
    for (int i = 0; i < 5; ++i)
        if (!luaval_to_vec3(L, 2 + i, &v[i], "mc.OBB:set"))
            return 0;
    obb->set(v[0], v[1], v[2], v[3], v[4]);
    return 0;
}

int lua_mica_3d_OBB_transform(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_transform");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.OBB:transform", argc, 1);
    Mat4 mat;
    if (luaval_to_mat4(L, 2, &mat, "mc.OBB:transform"))
        obb->transform(mat);
    return 0;
}

int lua_mica_3d_OBB_containPoint(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_containPoint");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.OBB:containPoint", argc, 1);
    Vec3 point;
    if (!luaval_to_vec3(L, 2, &point, "mc.OBB:containPoint"))
        return 0;
    lua_pushboolean(L, obb->containPoint(point));
    return 1;
}

int lua_mica_3d_OBB_intersects(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_intersects");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.OBB:intersects", argc, 1);
    // Anything that yields no live oriented box gives no result, so a script can tell "could not
    // test" (nil) from "do not touch" (false).
    OBB* other = mica::manual::objectAt<OBB>(L, 2, kOBB);
    if (!other)
        return 0;
    lua_pushboolean(L, obb->intersects(*other));
    return 1;
}

// The table passed in decides how many points come back and supplies their starting values. It is
// not written to: the corners are returned in a new table of the same length.
int lua_mica_3d_OBB_getCorners(lua_State* L)
{
    OBB* obb = self<OBB>(L, kOBB, "lua_mica_3d_OBB_getCorners");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.OBB:getCorners", argc, 1);
    const size_t n = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    // Covers an empty table and a value that is no table. luaL_error does not return, and it is
    // called before the vector exists, so no destructor is jumped over.
    if (n == 0)
        return luaL_error(L, "Table's len equal 0");
    // A box has eight corners, so the buffer never holds fewer than eight points, however short
    // the table. With 3 entries the buffer has 8 points and the first 3 are returned; with 10 it
    // has 10, and the last two come back as they were read.
    std::vector<Vec3> points(std::max<size_t>(n, 8));
    for (size_t i = 1; i <= n; ++i) {
        // Pushes the entry, which the pop at the end of the loop body removes, so the stack does
        // not grow with the table. An entry that is not a table leaves its point at the default.
        lua_rawgeti(L, 2, static_cast<int>(i));
        if (lua_istable(L, -1))
            luaval_to_vec3(L, lua_gettop(L), &points[i - 1]);
        lua_pop(L, 1);
    }
    obb->getCorners(points.data());
    lua_createtable(L, static_cast<int>(n), 0);
    for (size_t i = 1; i <= n; ++i) {
        vec3_to_luaval(L, points[i - 1]);
        // Lua arrays start at 1, the buffer at 0. The call also pops the vector just pushed, which
        // leaves the result table on top for the next turn and for the return.
        lua_rawseti(L, -2, static_cast<int>(i));
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Ray

constexpr const char* kRay = "mc.Ray";

// Follows the AABB constructor: no arguments, or an origin and a direction that must both convert.
int lua_mica_3d_Ray_constructor(lua_State* L)
{
    const int argc = argCount(L);
    if (argc == 2) {
        Vec3 origin, direction;
        if (luaval_to_vec3(L, 2, &origin, "mc.Ray:Ray") && luaval_to_vec3(L, 3, &direction, "mc.Ray:Ray")) {
            lbind_pushusertype(L, new Ray(origin, direction), kRay);
            lbind_register_gc(L, lua_gettop(L));
            return 1;
        }
    } else if (argc == 0) {
        lbind_pushusertype(L, new Ray(), kRay);
        lbind_register_gc(L, lua_gettop(L));
        return 1;
    }
    return wrongCount(L, "mc.Ray:Ray", argc, 0);
}

int lua_mica_3d_Ray_finalize(lua_State* L)
{
    // Runs for rays made by the constructor above, which registers each one for collection.
    delete static_cast<Ray*>(lbind_tousertype(L, 1, nullptr));
    return 0;
}

int lua_mica_3d_Ray_set(lua_State* L)
{
    Ray* ray = self<Ray>(L, kRay, "lua_mica_3d_Ray_set");
    const int argc = argCount(L);
    if (argc != 2)
        return wrongCount(L, "mc.Ray:set", argc, 2);
    Vec3 origin, direction;
    // Origin and direction change together or not at all.
    if (luaval_to_vec3(L, 2, &origin, "mc.Ray:set") && luaval_to_vec3(L, 3, &direction, "mc.Ray:set"))
        ray->set(origin, direction);
    return 0;
}

int lua_mica_3d_Ray_transform(lua_State* L)
{
    Ray* ray = self<Ray>(L, kRay, "lua_mica_3d_Ray_transform");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.Ray:transform", argc, 1);
    Mat4 mat;
    if (luaval_to_mat4(L, 2, &mat, "mc.Ray:transform"))
        ray->transform(mat);
    return 0;
}

int lua_mica_3d_Ray_intersects(lua_State* L)
{
    Ray* ray = self<Ray>(L, kRay, "lua_mica_3d_Ray_intersects");
    const int argc = argCount(L);
    if (argc != 1)
        return wrongCount(L, "mc.Ray:intersects", argc, 1);
    // Only an oriented box is accepted. A script holding an AABB has to build an OBB from it
    // first; an AABB passed directly is not of the type asked for here.
    OBB* obb = mica::manual::objectAt<OBB>(L, 2, kOBB);
    if (!obb)
        return 0;
    lua_pushboolean(L, ray->intersects(*obb));
    return 1;
}

// Opens the class and leaves its module current, so the variables and functions bound next land in
// it. Each call needs a matching endClass, or later bindings would go into the wrong table. The
// empty string means the class has no base.
void beginClass(lua_State* L, const char* name, const char* type, lua_CFunction collector)
{
    lbind_usertype(L, type);
    lbind_cclass(L, name, type, "", collector);
    lbind_beginmodule(L, name);
}

// Closes what beginClass opened, then records the Lua type under two keys: the C++ type's run-time
// name and the short class name, as in "AABB" to "mc.AABB". The text of typeid's name differs
// between compilers, so it serves only as a key inside the program and should not be written out
// by hand.
template <class T>
void endClass(lua_State* L, const char* name, const char* type)
{
    lbind_endmodule(L);
    g_luaType[typeid(T).name()] = type;
    g_typeCast[name] = type;
}

} // namespace

// Must run while the `mc` module is open, as register_all_mica3d_manual_class arranges; the same
// holds for the two functions after it.
int lua_register_mica_3d_AABB(lua_State* L)
{
    beginClass(L, "AABB", kAABB, lua_mica_3d_AABB_finalize);
    lbind_variable(L, "_min", getField<AABB, &AABB::_min>, setField<AABB, &AABB::_min>);
    lbind_variable(L, "_max", getField<AABB, &AABB::_max>, setField<AABB, &AABB::_max>);
    // `new` is bound by type name, unlike the methods below, which go into the module that is
    // current.
    lbind_class_function(L, kAABB, "new", lua_mica_3d_AABB_constructor);
    lbind_function(L, "reset", lua_mica_3d_AABB_reset);
    lbind_function(L, "set", lua_mica_3d_AABB_set);
    lbind_function(L, "transform", lua_mica_3d_AABB_transform);
    lbind_function(L, "getCenter", lua_mica_3d_AABB_getCenter);
    lbind_function(L, "isEmpty", lua_mica_3d_AABB_isEmpty);
    lbind_function(L, "getCorners", lua_mica_3d_AABB_getCorners);
    lbind_function(L, "updateMinMax", lua_mica_3d_AABB_updateMinMax);
    lbind_function(L, "containPoint", lua_mica_3d_AABB_containPoint);
    endClass<AABB>(L, "AABB", kAABB);
    return 1;
}

int lua_register_mica_3d_OBB(lua_State* L)
{
    beginClass(L, "OBB", kOBB, lua_mica_3d_OBB_finalize);
    // Assigning one of these from Lua writes that vector alone; a script that changes several
    // should use `set` to replace all five at once.
    lbind_variable(L, "_center", getField<OBB, &OBB::_center>, setField<OBB, &OBB::_center>);
    lbind_variable(L, "_xAxis", getField<OBB, &OBB::_xAxis>, setField<OBB, &OBB::_xAxis>);
    lbind_variable(L, "_yAxis", getField<OBB, &OBB::_yAxis>, setField<OBB, &OBB::_yAxis>);
    lbind_variable(L, "_zAxis", getField<OBB, &OBB::_zAxis>, setField<OBB, &OBB::_zAxis>);
    lbind_variable(L, "_extents", getField<OBB, &OBB::_extents>, setField<OBB, &OBB::_extents>);
    lbind_class_function(L, kOBB, "new", lua_mica_3d_OBB_constructor);
    lbind_function(L, "reset", lua_mica_3d_OBB_reset);
    lbind_function(L, "set", lua_mica_3d_OBB_set);
    lbind_function(L, "transform", lua_mica_3d_OBB_transform);
    lbind_function(L, "containPoint", lua_mica_3d_OBB_containPoint);
    lbind_function(L, "intersects", lua_mica_3d_OBB_intersects);
    lbind_function(L, "getCorners", lua_mica_3d_OBB_getCorners);
    endClass<OBB>(L, "OBB", kOBB);
    return 1;
}

int lua_register_mica_3d_Ray(lua_State* L)
{
    // The finalizer given here must delete the same C++ type that the constructor allocates,
    // because it casts from an untyped pointer.
    beginClass(L, "Ray", kRay, lua_mica_3d_Ray_finalize);
    lbind_variable(L, "_origin", getField<Ray, &Ray::_origin>, setField<Ray, &Ray::_origin>);
    lbind_variable(L, "_direction", getField<Ray, &Ray::_direction>, setField<Ray, &Ray::_direction>);
    lbind_class_function(L, kRay, "new", lua_mica_3d_Ray_constructor);
    lbind_function(L, "set", lua_mica_3d_Ray_set);
    lbind_function(L, "transform", lua_mica_3d_Ray_transform);
    lbind_function(L, "intersects", lua_mica_3d_Ray_intersects);
    endClass<Ray>(L, "Ray", kRay);
    return 1;
}

// Opens `mc` around the three registrations and closes it again. A further class belongs between
// beginmodule and endmodule.
int register_all_mica3d_manual_class(lua_State* L)
{
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    lua_register_mica_3d_AABB(L);
    lua_register_mica_3d_OBB(L);
    lua_register_mica_3d_Ray(L);
    lbind_endmodule(L);
    return 0;
}

int register_mica3d_module(lua_State* L)
{
    mica::rawGetGlobal(L, "_G");
    if (lua_istable(L, -1)) {
        // The generated bindings come first: the lookup that follows needs the Sprite3D class
        // table they put in the registry.
        register_all_mica_3d(L);
        lua_pushstring(L, "mc.Sprite3D");
        // Replaces the name on the stack with the registry's value for it. If that is no table,
        // the two additions are skipped and the rest still registers.
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lbind_function(L, "setBlendFunc", lua_mica_3d_Sprite3D_setBlendFunc);
            lbind_function(L, "getAABB", lua_mica_3d_Sprite3D_getAABB);
        }
        // Removes the class table, or whatever was found in its place, so this sits outside the
        // check and the stack is level before the manual classes register.
        lua_pop(L, 1);
        register_all_mica3d_manual_class(L);
    }
    // Balances the push of `_G`, whether or not it was a table.
    lua_pop(L, 1);
    return 1;
}
