/*
 * Adds to the Lua physics classes the functions that take point tables, return lists or call back
 * into the script. Factories share one frame, which counts the arguments, reads points and
 * material, and leaves the last argument and the creation to a callback. World queries hold a
 * reference to the script's function for the length of the call, while contact listeners store a
 * handler id in their C++ callbacks; both reach Lua through callHandler, which restores the stack.
 * Registration at the end looks classes up in the Lua registry, so their tables must exist before
 * it runs.
 */
#include "scripting/lua-bindings/manual/physics/lua_mica_physics_manual.h"

#include <memory>

#include "core/base/Log.h"
#include "core/base/ScriptEngineManager.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"

namespace {

using mica::luab::ClassInfo;
using mica::luab::CountForm;

// These descriptors are handed to selfOf and selfOfRef, which find the native object behind index
// 1 for the instance methods below.
ClassInfo kBodyClass{"mc.PhysicsBody"};
ClassInfo kBoxClass{"mc.PhysicsShapeBox"};
ClassInfo kPolygonClass{"mc.PhysicsShapePolygon"};
ClassInfo kEdgeBoxClass{"mc.PhysicsShapeEdgeBox"};
ClassInfo kEdgePolygonClass{"mc.PhysicsShapeEdgePolygon"};
ClassInfo kEdgeChainClass{"mc.PhysicsShapeEdgeChain"};
ClassInfo kWorldClass{"mc.PhysicsWorld"};
ClassInfo kListenerClass{"mc.EventListenerPhysicsContact"};

/// A point table read into an array that is freed on every path.
struct Points {
    // Null and zero from the start, so the destructor has nothing to free when a read fails early.
    mica::Vec2* data{nullptr};
    int count{0};
    // Deletes with delete[], matching an array from the conversion. A copy of this struct would
    // delete the same array twice, which is why the callbacks take it by reference.
    ~Points() { delete[] data; }
};

/// Reads the point table at lo; logs when it gives no points (not a table, a bad entry, empty).
bool readPoints(lua_State* L, int lo, Points* points, const char* key, const char* function, int line)
{
    const bool ok = luaval_to_array_of_vec2(L, lo, &points->data, &points->count, key);
    // The class table or self takes index 1, so the argument number a script author counts is one
    // less than the stack index: lo 2 is argument 1.
    if (!ok)
        mica::luab::refusedPointList(L, key, lo - 1, lo);
    // The log depends on data and the result on ok, so the two are decided separately. The line
    // and function logged are the ones the binding passed in.
    if (!points->data) {
        mica::log("lua: ERROR: File %s: Line: %d, Function: %s", __FILE__, line, function);
        mica::log("Invalid Native Object");
    }
    return ok;
}

/// A material, a number narrowed to float and a point: the optional arguments after the points.
bool readMaterial(lua_State* L, int lo, mica::PhysicsMaterial* out, const char* key)
{
    return luaval_to_physics_material(L, lo, out, key);
}

// Leaves out untouched on failure, so a caller's default value survives a refused argument.
bool readFloat(lua_State* L, int lo, float* out, const char* key)
{
    double value = 0;
    if (!luaval_to_number(L, lo, &value, key))
        return false;
    *out = static_cast<float>(value);
    return true;
}

/// Calls the handler with the arguments push(L) pushes (inside the call's protection) and leaves
/// the stack as it was; true when the handler answered true or a non-zero number.
template <class Push>
bool callHandler(mica::LuaStack* stack, int handler, Push push)
{
    // Remembers the height of the stack before the call and returns to it afterwards, whatever the
    // handler or the push left there.
    lua_State* L = stack->getLuaState();
    const int top = lua_gettop(L);
    bool answer = false;
    if (handler != 0)
        stack->callHandler(
            handler, [&push](mica::LuaStack& s) { push(s.getLuaState()); }, 1,
            [&answer](lua_State* state, int) {
                // Tests the exact type instead of using lua_isnumber, which would also take
                // numeric strings. So true and 2 answer true, while 0, nil and the string "1"
                // leave the answer false.
                if (lua_type(state, -1) == LUA_TBOOLEAN)
                    answer = lua_toboolean(state, -1) != 0;
                else if (lua_type(state, -1) == LUA_TNUMBER)
                    answer = lua_tonumber(state, -1) != 0;
            });
    lua_settop(L, top);
    return answer;
}

// --- Bodies and shapes from point tables ------------------------------------------------------

/// Shared frame of the body factories over points: points [, material [, third]].
template <class Make>
int pointFactory(lua_State* L, const char* name, const char* key, const char* function, int line, Make make)
{
    // Index 1 is the class table and is not counted, so argument n sits at index n + 1.
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 3)
        return mica::luab::wrongCount(L, CountForm::Static, name, argc, 1);
    Points points;
    bool ok = readPoints(L, 2, &points, key, function, line);
    mica::PhysicsMaterial material;
    bool hasMaterial = false;
    if (argc >= 2) {
        // The &= does not short-circuit: the material is read even when the points were refused,
        // so one call can report both mistakes.
        ok &= readMaterial(L, 3, &material, key);
        hasMaterial = true;
    }
    // Returning no results gives the script nil, and Points frees whatever was read.
    if (!ok)
        return 0;
    // A missing material is passed as null, because bodies and shapes have different defaults and
    // the callback picks its own. The last value is the stack index of the third argument, 4, or 0
    // when it was not given.
    return make(points, hasMaterial ? &material : nullptr, argc >= 3 ? 4 : 0);
}

int bodyCreatePolygon(lua_State* L)
{
    // Being constexpr, key can be used in the callback without a capture. The edge factories get
    // theirs as a parameter and have to capture it.
    constexpr const char* key = "mc.PhysicsBody:createPolygon";
    return pointFactory(L, "createPolygon", key, "lua_mica_physics_PhysicsBody_createPolygon", __LINE__,
        [L](Points& points, const mica::PhysicsMaterial* material, int offsetAt) {
            mica::Vec2 offset = mica::Vec2::ZERO;
            // Index 0 means no offset was given, and the zero vector stays. A refused offset at
            // index 4 is reported as argument 3, and no body is created.
            if (offsetAt && !luaval_to_vec2(L, offsetAt, &offset, key))
                return mica::luab::refusedRecord(L, key, offsetAt - 1, "table {x, y}");
            auto* body = mica::PhysicsBody::createPolygon(points.data, points.count,
                material ? *material : mica::PHYSICSBODY_MATERIAL_DEFAULT, offset);
            object_to_luaval<mica::PhysicsBody>(L, "mc.PhysicsBody", body);
            return 1;
        });
}

// Shared by the two edge factories of the body. The full signature in the template parameter makes
// the compiler pick the matching overload of the function named. The third argument is a number
// here, not a point as in createPolygon.
template <mica::PhysicsBody* (*Create)(const mica::Vec2*, int, const mica::PhysicsMaterial&, float)>
int bodyEdgeFactory(lua_State* L, const char* name, const char* key, const char* function, int line)
{
    return pointFactory(L, name, key, function, line,
        [L, key](Points& points, const mica::PhysicsMaterial* material, int borderAt) {
            float border = 1;
            // A border that is no number ends the call before anything is created; a missing one
            // leaves 1.
            if (borderAt && !readFloat(L, borderAt, &border, key))
                return 0;
            auto* body = Create(points.data, points.count, material ? *material : mica::PHYSICSBODY_MATERIAL_DEFAULT,
                                border);
            object_to_luaval<mica::PhysicsBody>(L, "mc.PhysicsBody", body);
            return 1;
        });
}

int bodyCreateEdgePolygon(lua_State* L)
{
    // __LINE__ is taken here, in the wrapper, so a log entry points at this function and not at
    // the shared template.
    return bodyEdgeFactory<&mica::PhysicsBody::createEdgePolygon>(L, "createEdgePolygon",
        "mc.PhysicsBody:createEdgePolygon", "lua_mica_physics_PhysicsBody_createEdgePolygon", __LINE__);
}

int bodyCreateEdgeChain(lua_State* L)
{
    return bodyEdgeFactory<&mica::PhysicsBody::createEdgeChain>(L, "createEdgeChain",
        "mc.PhysicsBody:createEdgeChain", "lua_mica_physics_PhysicsBody_createEdgeChain", __LINE__);
}

// Follows the same steps as the body's createPolygon, but falls back to the shape's default
// material and returns a shape.
int shapePolygonCreate(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsShapePolygon:create";
    return pointFactory(L, "create", key, "lua_mica_physics_PhysicsShapePolygon_create", __LINE__,
        [L](Points& points, const mica::PhysicsMaterial* material, int offsetAt) {
            mica::Vec2 offset = mica::Vec2::ZERO;
            if (offsetAt && !luaval_to_vec2(L, offsetAt, &offset, key))
                return mica::luab::refusedRecord(L, key, offsetAt - 1, "table {x, y}");
            auto* shape = mica::PhysicsShapePolygon::create(points.data, points.count,
                material ? *material : mica::PHYSICSSHAPE_MATERIAL_DEFAULT, offset);
            object_to_luaval<mica::PhysicsShapePolygon>(L, "mc.PhysicsShapePolygon", shape);
            return 1;
        });
}

// Takes the shape class itself and not a function pointer, since both edge shapes offer a create
// with the same arguments. The type string has to name the same class as Shape, because the result
// is pushed under it.
template <class Shape>
int shapeEdgeFactory(lua_State* L, const char* key, const char* type, const char* function, int line)
{
    return pointFactory(L, "create", key, function, line,
        [L, key, type](Points& points, const mica::PhysicsMaterial* material, int borderAt) {
            float border = 1;
            if (borderAt && !readFloat(L, borderAt, &border, key))
                return 0;
            auto* shape = Shape::create(points.data, points.count,
                                        material ? *material : mica::PHYSICSSHAPE_MATERIAL_DEFAULT, border);
            object_to_luaval<Shape>(L, type, shape);
            return 1;
        });
}

int shapeEdgePolygonCreate(lua_State* L)
{
    return shapeEdgeFactory<mica::PhysicsShapeEdgePolygon>(L, "mc.PhysicsShapeEdgePolygon:create",
        "mc.PhysicsShapeEdgePolygon", "lua_mica_physics_PhysicsShapeEdgePolygon_create", __LINE__);
}

int shapeEdgeChainCreate(lua_State* L)
{
    return shapeEdgeFactory<mica::PhysicsShapeEdgeChain>(L, "mc.PhysicsShapeEdgeChain:create",
        "mc.PhysicsShapeEdgeChain", "lua_mica_physics_PhysicsShapeEdgeChain_create", __LINE__);
}

// --- Polygon helpers ----------------------------------------------------------------------------

int shapeRecenterPoints(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsShape:recenterPoints";
    const int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 2)
        return mica::luab::wrongCount(L, CountForm::Static, "recenterPoints", argc, 1);
    Points points;
    bool ok = readPoints(L, 2, &points, key, "lua_mica_physics_PhysicsShape_recenterPoints", __LINE__);
    mica::Vec2 center = mica::Vec2::ZERO;
    // A refused centre only clears ok, so a bad point table and a bad centre are both reported
    // before the call gives up.
    if (argc == 2 && !luaval_to_vec2(L, 3, &center, key)) {
        mica::luab::refusedRecord(L, key, 2, "table {x, y}");
        ok = false;
    }
    if (!ok)
        return 0;
    // Works in place on the array read from the script. The script's own table keeps its old
    // values, and the moved points come back as a new table.
    mica::PhysicsShape::recenterPoints(points.data, points.count, center);
    vec2_array_to_luaval(L, points.data, points.count);
    return 1;
}

// The spelling of the name is the one scripts call, so correcting it here or in the registration
// would break them.
int shapeGetPolyonCenter(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsShape:getPolyonCenter";
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return mica::luab::wrongCount(L, CountForm::Static, "getPolyonCenter", argc, 1);
    Points points;
    if (!readPoints(L, 2, &points, key, "lua_mica_physics_PhysicsShape_getPolyonCenter", __LINE__))
        return 0;
    vec2_to_luaval(L, mica::PhysicsShape::getPolyonCenter(points.data, points.count));
    return 1;
}

int polygonCalculateArea(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsShapePolygon:calculateArea";
    const int argc = lua_gettop(L) - 1;
    // The class table at index 1 is left out of the count, so one argument means a stack height of
    // two.
    if (argc != 1)
        return mica::luab::wrongCount(L, CountForm::Static, "calculateArea", argc, 1);
    Points points;
    if (!readPoints(L, 2, &points, key, "lua_mica_physics_PhysicsShapePolygon_calculateArea", __LINE__))
        return 0;
    lua_pushnumber(L, mica::PhysicsShapePolygon::calculateArea(points.data, points.count));
    return 1;
}

// The mass comes first, so the points are at index 3 here and not at 2 as in the other helpers.
int polygonCalculateMoment(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsShapePolygon:calculateMoment";
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return mica::luab::wrongCount(L, CountForm::Static, "calculateMoment", argc, 2);
    float mass = 0;
    bool ok = readFloat(L, 2, &mass, key);
    Points points;
    // Read even when the mass was refused, so both arguments are checked in one call.
    ok &= readPoints(L, 3, &points, key, "lua_mica_physics_PhysicsShapePolygon_calculateMoment", __LINE__);
    if (!ok)
        return 0;
    // The offset is fixed at the zero vector; a script has no argument for it.
    lua_pushnumber(L, mica::PhysicsShapePolygon::calculateMoment(mass, points.data, points.count, mica::Vec2::ZERO));
    return 1;
}

// --- Points of shapes and a body's joints -------------------------------------------------------

template <class Shape>
int pushShapePoints(lua_State* L, const ClassInfo& info, const char* function)
{
    // The Lua class in info and the C++ class in Shape are given separately, which lets box shapes
    // be checked under their own Lua name and read through the polygon class.
    auto* shape = mica::luab::selfOfRef<Shape>(L, info, function);
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return mica::luab::wrongCount(L, CountForm::Instance, "getPoints", argc, 0);
    const int count = shape->getPointsCount();
    // At least one element is allocated, so a shape without points still has a valid array. For a
    // count of 0, getPoints is not called and the script gets an empty table.
    std::unique_ptr<mica::Vec2[]> points(new mica::Vec2[count > 0 ? count : 1]);
    if (count > 0)
        shape->getPoints(points.get());
    vec2_array_to_luaval(L, points.get(), count > 0 ? count : 0);
    return 1;
}

int boxGetPoints(lua_State* L)
{
    // The Lua type is the box, but the points are read through PhysicsShapePolygon.
    return pushShapePoints<mica::PhysicsShapePolygon>(L, kBoxClass, "lua_mica_physics_PhysicsShapeBox_getPoints");
}

int polygonGetPoints(lua_State* L)
{
    return pushShapePoints<mica::PhysicsShapePolygon>(L, kPolygonClass,
                                                      "lua_mica_physics_PhysicsShapePolygon_getPoints");
}

int edgeBoxGetPoints(lua_State* L)
{
    // Works like the box above: checked as an edge box, read through PhysicsShapeEdgePolygon.
    return pushShapePoints<mica::PhysicsShapeEdgePolygon>(L, kEdgeBoxClass,
                                                          "lua_mica_physics_PhysicsShapeEdgeBox_getPoints");
}

int edgePolygonGetPoints(lua_State* L)
{
    return pushShapePoints<mica::PhysicsShapeEdgePolygon>(L, kEdgePolygonClass,
                                                          "lua_mica_physics_PhysicsShapeEdgePolygon_getPoints");
}

int edgeChainGetPoints(lua_State* L)
{
    return pushShapePoints<mica::PhysicsShapeEdgeChain>(L, kEdgeChainClass,
                                                        "lua_mica_physics_PhysicsShapeEdgeChain_getPoints");
}

int bodyGetJoints(lua_State* L)
{
    auto* body = mica::luab::selfOfRef<mica::PhysicsBody>(L, kBodyClass, "lua_mica_physics_PhysicsBody_getJoints");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return mica::luab::wrongCount(L, CountForm::Instance, "getJoints", argc, 0);
    lua_newtable(L);
    // Moves on only when a joint is stored, so the list has no holes: joints a, null, b give a at
    // 1 and b at 2. Lua's length operator and ipairs depend on that.
    int index = 1;
    for (mica::PhysicsJoint* joint : body->getJoints()) {
        if (!joint)
            continue;
        lua_pushnumber(L, index++);
        object_to_luaval<mica::PhysicsJoint>(L, "mc.PhysicsJoint", joint);
        // Key and value lie on top of the table, which is therefore at -3. The call pops both and
        // leaves the table on top for the next round and for the return.
        lua_rawset(L, -3);
    }
    return 1;
}

// --- World queries ------------------------------------------------------------------------------

int worldGetScene(lua_State* L)
{
    auto* world = mica::luab::selfOf<mica::PhysicsWorld>(L, kWorldClass, "lua_mica_physics_PhysicsWorld_getScene");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return mica::luab::wrongCount(L, CountForm::Instance, "getScene", argc, 0);
    // getScene gives a reference, so its address is what gets pushed.
    object_to_luaval<mica::Scene>(L, "mc.Scene", &world->getScene());
    return 1;
}

/// The handler id of a query's function, released when the query is over whatever happened.
struct QueryHandler {
    // Kept so that the destructor releases the reference through the same state that took it.
    lua_State* L;
    int id;
    // lo is the stack index of the function. The reference must be taken before the query starts,
    // because the callbacks know the function by its id alone.
    QueryHandler(lua_State* state, int lo) : L(state), id(lbindfix_ref_function(state, lo, 0)) {}
    ~QueryHandler()
    {
        // An id of 0 stands for no function, as in callHandler, so there is nothing to release.
        if (id != 0)
            lbindfix_remove_function_by_refid(L, id);
    }
};

/// Calls the query's handler with the world and the value push leaves on top.
template <class Push>
bool answerQuery(int handler, mica::PhysicsWorld& world, Push push)
{
    mica::LuaStack* stack = mica::manual::installedStack();
    // With no stack installed or no handler, the query is answered false and Lua is not entered.
    if (!stack || handler == 0)
        return false;
    return callHandler(stack, handler, [&world, &push](lua_State* L) {
        // The world is pushed first, so the script's function receives the world and then the hit.
        object_to_luaval<mica::PhysicsWorld>(L, "mc.PhysicsWorld", &world);
        push(L);
    });
}

int worldRayCast(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsWorld:rayCast";
    auto* world = mica::luab::selfOf<mica::PhysicsWorld>(L, kWorldClass, "lua_mica_physics_PhysicsWorld_rayCast");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return mica::luab::wrongCount(L, CountForm::Instance, "rayCast", argc, 3);
    // Created after the argument count is checked and before the points are read. Its destructor
    // then releases the function on the two refusals below as well as after the ray cast.
    QueryHandler handler(L, 2);
    mica::Vec2 start;
    mica::Vec2 end;
    // The start is at index 3 and counts as argument 2 for the script, the end is at index 4 and
    // counts as argument 3.
    if (!luaval_to_vec2(L, 3, &start, key))
        return mica::luab::refusedRecord(L, key, 2, "table {x, y}");
    if (!luaval_to_vec2(L, 4, &end, key))
        return mica::luab::refusedRecord(L, key, 3, "table {x, y}");
    // The callback copies the plain id, not the QueryHandler, because a copy of that object would
    // release the function a second time. The id is good until this function returns, so the
    // callback must not be kept longer than the query.
    const int id = handler.id;
    world->rayCast(
        [id](mica::PhysicsWorld& w, const mica::PhysicsRayCastInfo& info, void*) {
            // The script's answer is handed back to rayCast as the callback's result.
            return answerQuery(id, w, [&info](lua_State* state) { physics_raycastinfo_to_luaval(state, info); });
        },
        start, end, nullptr);
    return 0;
}

// Common callback of the rectangle and point queries. The shape is pushed under the base type
// mc.PhysicsShape, whatever kind of shape it is.
bool answerShape(int id, mica::PhysicsWorld& world, mica::PhysicsShape& shape)
{
    return answerQuery(id, world, [&shape](lua_State* state) {
        object_to_luaval<mica::PhysicsShape>(state, "mc.PhysicsShape", &shape);
    });
}

int worldQueryRect(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsWorld:queryRect";
    auto* world = mica::luab::selfOf<mica::PhysicsWorld>(L, kWorldClass, "lua_mica_physics_PhysicsWorld_queryRect");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return mica::luab::wrongCount(L, CountForm::Instance, "queryRect", argc, 2);
    // Holds the function until the end of this call, also when the rectangle is refused.
    QueryHandler handler(L, 2);
    mica::Rect rect;
    if (!luaval_to_rect(L, 3, &rect, key))
        return mica::luab::refusedRecord(L, key, 2, "table {x, y, width, height}");
    const int id = handler.id;
    // The null after the rectangle is the user data pointer, which the callback ignores because
    // the id travels in the capture.
    world->queryRect([id](mica::PhysicsWorld& w, mica::PhysicsShape& s, void*) { return answerShape(id, w, s); },
                     rect, nullptr);
    return 0;
}

int worldQueryPoint(lua_State* L)
{
    constexpr const char* key = "mc.PhysicsWorld:queryPoint";
    auto* world = mica::luab::selfOf<mica::PhysicsWorld>(L, kWorldClass, "lua_mica_physics_PhysicsWorld_queryPoint");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return mica::luab::wrongCount(L, CountForm::Instance, "queryPoint", argc, 2);
    QueryHandler handler(L, 2);
    mica::Vec2 point;
    if (!luaval_to_vec2(L, 3, &point, key))
        return mica::luab::refusedRecord(L, key, 2, "table {x, y}");
    const int id = handler.id;
    // Takes the same path as queryRect: each shape found goes through answerShape to the script,
    // and its answer goes back to the world.
    world->queryPoint([id](mica::PhysicsWorld& w, mica::PhysicsShape& s, void*) { return answerShape(id, w, s); },
                      point, nullptr);
    return 0;
}

// --- Contact handlers ---------------------------------------------------------------------------

/// Pushes the contact and calls the handler; the solve record, when given, is pushed after it and
/// detached once the handler returns, so that a record kept by the script is refused later.
template <class Record>
bool answerContact(int handler, mica::PhysicsContact& contact, Record* record, const char* recordType)
{
    mica::LuaStack* stack = mica::manual::installedStack();
    if (!stack || handler == 0)
        return false;
    // The arguments are pushed inside the protected call, the contact first and the solve record
    // second. When record is null, the handler gets the contact alone.
    const bool answer = callHandler(stack, handler, [&contact, record, recordType](lua_State* L) {
        object_to_luaval<mica::PhysicsContact>(L, "mc.PhysicsContact", &contact);
        if (record)
            lbindfix_pushusertype_object(L, record, recordType);
    });
    // Has to follow the call, since the handler still needs the record while it runs. The record
    // is the engine's own, passed by reference for this callback, so Lua must not reach it
    // afterwards.
    if (record)
        lbindfix_remove_object(stack->getLuaState(), record);
    return answer;
}

// Called as listener:registerScriptHandler(function, kind). It files the handler with
// ScriptHandlerMgr and sets the listener's matching C++ callback, which carries the handler id.
// Registering the same kind again replaces that callback.
int listenerRegisterScriptHandler(lua_State* L)
{
    auto* listener = mica::luab::selfOfRef<mica::EventListenerPhysicsContact>(
        L, kListenerClass, "lbind_mica_EventListenerPhysicsContact_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "'registerScriptHandler' has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    constexpr const char* kKey = "mc.EventListenerPhysicsContact:registerScriptHandler";
    constexpr const char* kKinds = "a handler kind from 53 to 56";
    using Kind = mica::ScriptHandlerMgr::HandlerType;
    // A kind given as a name ("begin") is a slip the script hears of; any other number does nothing.
    const int kind = mica::luab::kindArgument(L, kKey, 2, kKinds);
    // Checked before the function is fetched, so an ignored kind does not leave a handler behind.
    // It also limits the cast and the switch below to 53 to 56.
    if (kind < 53 || kind > 56) {
        mica::luab::ignoredKind(L, kKey, 2, kKinds);
        return 0;
    }
    const int handler = mica::luab::handlerArgument(L, kKey, 1);
    // Filed under the listener and the kind, the same two things that decide which callback is set
    // below.
    mica::ScriptHandlerMgr::getInstance()->addObjectHandler(listener, handler, static_cast<Kind>(kind));
    switch (static_cast<Kind>(kind)) {
    case Kind::EVENT_PHYSICS_CONTACT_BEGIN:
        // Record is named as void because it cannot be deduced from a null pointer. The callback
        // returns the script's answer, so a handler that returns nothing answers false.
        listener->onContactBegin = [handler](mica::PhysicsContact& contact) {
            return answerContact<void>(handler, contact, nullptr, nullptr);
        };
        break;
    case Kind::EVENT_PHYSICS_CONTACT_PRESOLVE:
        // The handler gets the solve record as its second argument, and the script's answer is
        // returned as for the begin callback.
        listener->onContactPreSolve = [handler](mica::PhysicsContact& contact, mica::PhysicsContactPreSolve& solve) {
            return answerContact(handler, contact, &solve, "mc.PhysicsContactPreSolve");
        };
        break;
    case Kind::EVENT_PHYSICS_CONTACT_POSTSOLVE:
        listener->onContactPostSolve = [handler](mica::PhysicsContact& contact,
                                                 const mica::PhysicsContactPostSolve& solve) {
            // This callback has no result to give, so the script's answer is dropped.
            answerContact(handler, contact, &solve, "mc.PhysicsContactPostSolve");
        };
        break;
    // Takes the kind from 53 to 56 that the cases above do not name. The script's answer is
    // dropped here too.
    default:
        listener->onContactSeparate = [handler](mica::PhysicsContact& contact) {
            answerContact<void>(handler, contact, nullptr, nullptr);
        };
        break;
    }
    return 0;
}

/// Sets the functions in the class table registered under type, when there is one; `onClass`:
/// all of them are class functions, called on the class table.
void addFunctions(lua_State* L, const char* type, std::initializer_list<std::pair<const char*, lua_CFunction>> functions,
                  bool onClass = false)
{
    // Class tables are stored in the registry under their type name. For an unknown type the
    // lookup gives nil, and its functions are left out without an error.
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        for (const auto& [name, function] : functions) {
            // Class functions go through lbind_class_function, other members through
            // addClassMember. Both are told the type as well as the name.
            if (onClass)
                lbind_class_function(L, type, name, function);
            else
                mica::luab::addClassMember(L, type, name, function);
        }
    // Pops the table or the nil, so each call leaves the stack as it found it. The last step of
    // the registration relies on this.
    lua_pop(L, 1);
}

} // namespace

// Run this after the classes themselves are registered, because a class whose table is missing is
// passed over silently. The result is 0 in either case and does not tell whether anything was
// added.
int register_all_mica_physics_manual(lua_State* L)
{
    if (!L)
        return 0;
    addFunctions(L, "mc.PhysicsBody", {{"getJoints", bodyGetJoints}, {"createPolygon", bodyCreatePolygon},
                                       {"createEdgeChain", bodyCreateEdgeChain},
                                       {"createEdgePolygon", bodyCreateEdgePolygon}});
    // The final true marks both helpers as class functions, called on the class table and not on a
    // shape.
    addFunctions(L, "mc.PhysicsShape", {{"recenterPoints", shapeRecenterPoints}, {"getPolyonCenter", shapeGetPolyonCenter}},
                 true);
    addFunctions(L, "mc.PhysicsShapeBox", {{"getPoints", boxGetPoints}});
    addFunctions(L, "mc.PhysicsShapeEdgeBox", {{"getPoints", edgeBoxGetPoints}});
    addFunctions(L, "mc.PhysicsShapePolygon", {{"getPoints", polygonGetPoints}, {"create", shapePolygonCreate}});
    // A second call for the same class, because the flag holds for a whole list: these two are
    // class functions, while getPoints above is called on a shape.
    addFunctions(L, "mc.PhysicsShapePolygon",
                 {{"calculateArea", polygonCalculateArea}, {"calculateMoment", polygonCalculateMoment}}, true);
    addFunctions(L, "mc.PhysicsShapeEdgePolygon", {{"getPoints", edgePolygonGetPoints}, {"create", shapeEdgePolygonCreate}});
    addFunctions(L, "mc.PhysicsShapeEdgeChain", {{"getPoints", edgeChainGetPoints}, {"create", shapeEdgeChainCreate}});

    // The world's table is fetched by hand because it takes constants as well as functions, and
    // both are set while it is on top of the stack.
    lua_pushstring(L, "mc.PhysicsWorld");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lbind_function(L, "getScene", worldGetScene);
        lbind_function(L, "queryPoint", worldQueryPoint);
        lbind_function(L, "queryRect", worldQueryRect);
        lbind_function(L, "rayCast", worldRayCast);
        const std::pair<const char*, int> constants[] = {
            {"DEBUGDRAW_NONE", mica::PhysicsWorld::DEBUGDRAW_NONE},
            {"DEBUGDRAW_SHAPE", mica::PhysicsWorld::DEBUGDRAW_SHAPE},
            {"DEBUGDRAW_JOINT", mica::PhysicsWorld::DEBUGDRAW_JOINT},
            {"DEBUGDRAW_CONTACT", mica::PhysicsWorld::DEBUGDRAW_CONTACT},
            {"DEBUGDRAW_ALL", mica::PhysicsWorld::DEBUGDRAW_ALL},
        };
        for (const auto& [name, value] : constants) {
            lua_pushstring(L, name);
            lua_pushnumber(L, value);
            // The table is at -3 below name and value. The call pops those two, so the table is
            // back on top for the next constant.
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);

    addFunctions(L, "mc.EventListenerPhysicsContact", {{"registerScriptHandler", listenerRegisterScriptHandler}});

    // The stack is back where the caller left it, so this tests the caller's own top value. The
    // caller must have the table that is to receive PHYSICS_INFINITY on top; with anything else
    // there, the constant is left out.
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "PHYSICS_INFINITY");
        lua_pushnumber(L, static_cast<lua_Number>(mica::PHYSICS_INFINITY));
        lua_rawset(L, -3);
    }
    return 0;
}
