// Point lists for the drawing node, blend factor pairs, GL program uniforms and lookups, vertex
// attribute arrays of program states, texture parameters and sprite batch descendants.
#include "scripting/lua-bindings/manual/core/lua_mica_drawing_manual.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "actions/CardinalSpline.h"
#include "effects/ParticleBatchNode.h"
#include "effects/ParticleSystem.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "scene/AtlasNode.h"
#include "scene/DrawNode.h"
#include "scene/Layer.h"
#include "scene/MotionStreak.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scripting/lua-bindings/manual/LuaObjectState.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/core/lua_mica_manual_support.h"

namespace mica::manual {
namespace {

/// Entries 1..count of the list as points; empty when the value is no table or an entry is no
/// table. The list's length is checked first, so a count past it reserves nothing. An entry that
/// is a table with neither x nor y is an error naming the form.
std::vector<Vec2> countedPoints(lua_State* L, int index, unsigned int count, const char* key)
{
    // The callers pass a count above 0, so an empty result means that the list was refused, not
    // that it had no points.
    std::vector<Vec2> points;
    // A longer list is accepted and cut: five entries with a count of 3 give the first three
    // points.
    if (!lua_istable(L, index) || lua_objlen(L, index) < count)
        return points;
    points.reserve(count);
    for (unsigned int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i));
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            // Drops the points read so far, so a caller gets the whole list or nothing.
            return {};
        }
        Vec2 p;
        // The entry was just pushed, so lua_gettop gives its absolute index, which holds even if
        // the conversion pushes fields of its own.
        const bool read = luaval_to_vec2(L, lua_gettop(L), &p);
        lua_pop(L, 1);
        if (!read) {
            mica::luab::refusedPointList(L, key, 1, index);
            return {};
        }
        points.push_back(p);
    }
    return points;
}

/// The spline list as a point array; null when it is not a list of tables or is empty.
PointArray* splinePoints(lua_State* L, int index, const char* key)
{
    Vec2* points = nullptr;
    int count = 0;
    if (!luaval_to_array_of_vec2(L, index, &points, &count)) {
        mica::luab::refusedPointList(L, key, 1, index);
        return nullptr;
    }
    // The converter hands over an array this function must free; taking ownership here covers the
    // early return and the normal end alike.
    std::unique_ptr<Vec2[]> owned(points);
    if (count <= 0)
        return nullptr;
    // The points are copied into the PointArray one by one, so the temporary array can go when
    // this function returns. The loop condition also covers a create that gave null, which is then
    // passed on to the caller.
    PointArray* array = PointArray::create(count);
    for (int i = 0; array && i < count; ++i)
        array->addControlPoint(points[i]);
    return array;
}

DrawNode* drawNodeSelf(lua_State* L, const char* function) { return selfOf<DrawNode>(L, "mc.DrawNode", function); }

} // namespace

// The node is at stack index 1 and not counted by argc, so argument n is at index n + 1: points 2,
// count 3, fill 4, border width 5, border colour 6.
int drawNodeDrawPolygon(lua_State* L)
{
    DrawNode* node = drawNodeSelf(L, "lbind_mica_DrawNode_drawPolygon");
    const char* key = "mc.DrawNode:drawPolygon";
    const int argc = argCount(L);
    if (argc != 5)
        return wrongCount(L, kFormA, key, argc, 5);
    double number = 0;
    if (!luaval_to_number(L, 3, &number, key))
        return 0;
    // The range test comes before the cast because converting NaN, a negative number or 2^32 and
    // above to unsigned int is undefined. A count of 2.7 becomes 2, while 0.4 becomes 0 and is
    // refused below.
    const auto count = number > 0 && number < 4294967296.0 ? static_cast<unsigned int>(number) : 0u;
    if (count == 0)
        return wrongCount(L, kFormA, key, argc, 5);
    const std::vector<Vec2> points = countedPoints(L, 2, count, key);
    if (points.empty())
        return 0;
    Color4F fill, border;
    // The error names argument 3 although the stack index is 4, because scripts do not count the
    // node itself.
    if (!luaval_to_color4f(L, 4, &fill, key))
        return mica::luab::refusedRecord(L, key, 3, "table {r, g, b, a}");
    // A width that is not a number is taken as 0 and the polygon is still drawn, unlike a bad
    // colour, which ends the call.
    const float width = lua_isnumber(L, 5) ? static_cast<float>(lua_tonumber(L, 5)) : 0.0f;
    if (!luaval_to_color4f(L, 6, &border, key))
        return mica::luab::refusedRecord(L, key, 5, "table {r, g, b, a}");
    node->drawPolygon(points.data(), static_cast<int>(count), fill, width, border);
    return 0;
}

namespace {

/// drawSolidPoly and drawPoints: points, count, colour.
template <void (DrawNode::*draw)(const Vec2*, unsigned int, const Color4F&)>
int drawCountedWithColor(lua_State* L, const char* function, const char* key)
{
    // The method to call is a template argument, so both bindings share these checks and differ
    // just in the names used for messages. Points are at index 2, the count at 3 and the colour at
    // 4.
    DrawNode* node = drawNodeSelf(L, function);
    const int argc = argCount(L);
    if (argc != 3)
        return wrongCount(L, kFormB, key, argc, 3);
    unsigned int count = 0;
    if (!luaval_to_uint32(L, 3, &count, key))
        return 0;
    // A zero count is reported through the same message as a wrong number of arguments, so the
    // script sees an argument error, not an empty drawing.
    if (count == 0)
        return wrongCount(L, kFormB, key, argc, 3);
    const std::vector<Vec2> points = countedPoints(L, 2, count, key);
    Color4F color;
    if (points.empty())
        return 0;
    if (!luaval_to_color4f(L, 4, &color, key))
        return mica::luab::refusedRecord(L, key, 3, "table {r, g, b, a}");
    (node->*draw)(points.data(), count, color);
    return 0;
}

} // namespace

int drawNodeDrawSolidPoly(lua_State* L)
{
    return drawCountedWithColor<&DrawNode::drawSolidPoly>(L, "lbind_mica_DrawNode_drawSolidPoly",
                                                          "mc.DrawNode:drawSolidPoly");
}

int drawNodeDrawPoints(lua_State* L)
{
    return drawCountedWithColor<&DrawNode::drawPoints>(L, "lbind_mica_DrawNode_drawPoints", "mc.DrawNode:drawPoints");
}

// Arguments are points, count, closed flag and colour at indices 2 to 5. Everything is read before
// the draw call, so a refused argument leaves the node as it was.
int drawNodeDrawPoly(lua_State* L)
{
    DrawNode* node = drawNodeSelf(L, "lbind_mica_DrawNode_drawPoly");
    const char* key = "mc.DrawNode:drawPoly";
    const int argc = argCount(L);
    if (argc != 4)
        return wrongCount(L, kFormB, key, argc, 4);
    unsigned int count = 0;
    if (!luaval_to_uint32(L, 3, &count, key))
        return 0;
    if (count == 0)
        return wrongCount(L, kFormB, key, argc, 4);
    const std::vector<Vec2> points = countedPoints(L, 2, count, key);
    if (points.empty())
        return 0;
    // Other types end the call without drawing. In Lua every value but nil and false is true, so a
    // 0 passed as the flag would otherwise close the outline; nil stands for an open one.
    const int closedType = lua_type(L, 4);
    if (closedType != LUA_TBOOLEAN && closedType != LUA_TNIL)
        return 0;
    Color4F color;
    if (!luaval_to_color4f(L, 5, &color, key))
        return mica::luab::refusedRecord(L, key, 4, "table {r, g, b, a}");
    node->drawPoly(points.data(), count, lua_toboolean(L, 4) != 0, color);
    return 0;
}

// Takes no count: splinePoints derives it from the list. Tension is at index 3, segments at 4 and
// colour at 5.
int drawNodeDrawCardinalSpline(lua_State* L)
{
    DrawNode* node = drawNodeSelf(L, "lbind_mica_DrawNode_drawCardinalSpline");
    const char* key = "mc.DrawNode:drawCardinalSpline";
    const int argc = argCount(L);
    if (argc != 4)
        return wrongCount(L, kFormB, key, argc, 4);
    PointArray* points = splinePoints(L, 2, key);
    double tension = 0;
    unsigned int segments = 0;
    Color4F color;
    // The tests run left to right and stop at the first failure, so tension and segments are not
    // converted once the points have been refused.
    if (!points || !luaval_to_number(L, 3, &tension, key) || !luaval_to_uint32(L, 4, &segments, key))
        return 0;
    if (!luaval_to_color4f(L, 5, &color, key))
        return mica::luab::refusedRecord(L, key, 4, "table {r, g, b, a}");
    node->drawCardinalSpline(points, static_cast<float>(tension), static_cast<int>(segments), color);
    return 0;
}

// Like drawNodeDrawCardinalSpline without the tension, so segments and colour each move down one
// index, to 3 and 4.
int drawNodeDrawCatmullRom(lua_State* L)
{
    DrawNode* node = drawNodeSelf(L, "lbind_mica_DrawNode_drawCatmullRom");
    const char* key = "mc.DrawNode:drawCatmullRom";
    const int argc = argCount(L);
    if (argc != 3)
        return wrongCount(L, kFormB, key, argc, 3);
    PointArray* points = splinePoints(L, 2, key);
    unsigned int segments = 0;
    Color4F color;
    if (!points || !luaval_to_uint32(L, 3, &segments, key))
        return 0;
    if (!luaval_to_color4f(L, 4, &color, key))
        return mica::luab::refusedRecord(L, key, 3, "table {r, g, b, a}");
    node->drawCatmullRom(points, static_cast<int>(segments), color);
    return 0;
}

// --- blend functions ---

namespace {

// One body for the node classes below. T has to match the Lua class name in type, since selfOf
// uses both to get the native object.
template <class T>
int setBlendFunc(lua_State* L, const char* type, const char* function)
{
    T* self = selfOf<T>(L, type, function);
    const int argc = argCount(L);
    if (argc != 2)
        return luaL_error(L, "'setBlendFunc' has wrong number of arguments: %d, was expecting %d\n", argc, 2);
    int src = 0, dst = 0;
    // Both factors are read before anything is set, so a bad second one does not leave half a pair
    // behind.
    if (!luaval_to_int32(L, 2, &src) || !luaval_to_int32(L, 3, &dst))
        return 0;
    BlendFunc blend;
    // The cast keeps the bits: 770 stays 770, and -1 would become 4294967295. No check is made
    // that the value is a blend factor.
    blend.src = static_cast<uint32_t>(src);
    blend.dst = static_cast<uint32_t>(dst);
    self->setBlendFunc(blend);
    return 0;
}

} // namespace

int drawNodeSetBlendFunc(lua_State* L)
{
    return setBlendFunc<DrawNode>(L, "mc.DrawNode", "lbind_mica_DrawNode_setBlendFunc");
}
int spriteSetBlendFunc(lua_State* L) { return setBlendFunc<Sprite>(L, "mc.Sprite", "lbind_mica_Sprite_setBlendFunc"); }
int layerColorSetBlendFunc(lua_State* L)
{
    return setBlendFunc<LayerColor>(L, "mc.LayerColor", "lbind_mica_LayerColor_setBlendFunc");
}
int particleSystemSetBlendFunc(lua_State* L)
{
    return setBlendFunc<ParticleSystem>(L, "mc.ParticleSystem", "lbind_mica_ParticleSystem_setBlendFunc");
}
int spriteBatchNodeSetBlendFunc(lua_State* L)
{
    return setBlendFunc<SpriteBatchNode>(L, "mc.SpriteBatchNode", "lbind_mica_SpriteBatchNode_setBlendFunc");
}
int motionStreakSetBlendFunc(lua_State* L)
{
    return setBlendFunc<MotionStreak>(L, "mc.MotionStreak", "lbind_mica_MotionStreak_setBlendFunc");
}
int atlasNodeSetBlendFunc(lua_State* L)
{
    return setBlendFunc<AtlasNode>(L, "mc.AtlasNode", "lbind_mica_AtlasNode_setBlendFunc");
}
int particleBatchNodeSetBlendFunc(lua_State* L)
{
    return setBlendFunc<ParticleBatchNode>(L, "mc.ParticleBatchNode", "lbind_mica_ParticleBatchNode_setBlendFunc");
}

// --- GL programs ---

namespace {

GLProgram* programSelf(lua_State* L, const char* function) { return selfOf<GLProgram>(L, "mc.GLProgram", function); }

// lua_isnumber also accepts strings that read as numbers, so "0.5" gives 0.5; other values give 0
// and raise no error.
float floatAt(lua_State* L, int index)
{
    return lua_isnumber(L, index) ? static_cast<float>(lua_tonumber(L, index)) : 0.0f;
}

/// The uniform array setters: location, list, count of k-element items.
template <class Element, int K, void (GLProgram::*set)(GLint, const Element*, unsigned int)>
int uniformArray(lua_State* L, const char* function, const char* key, const char* arrayName)
{
    // K is the number of elements in one item, while count is in items. With K = 4 and a count of
    // 2, list entries 1 to 8 are read and the setter is told 2.
    GLProgram* program = programSelf(L, function);
    const int argc = argCount(L);
    if (argc != 3)
        return wrongCount(L, kFormB, key, argc, 3);
    int location = 0;
    unsigned int count = 0;
    if (!luaval_to_int32(L, 2, &location) || !luaval_to_uint32(L, 4, &count))
        return luaL_error(L, "Parse params error in the %s", function);
    // Items past what GL could take for any uniform are refused before anything is reserved.
    if (count > (1u << 16))
        return luaL_error(L, "Allocate %s in the %s failed!", arrayName, function);
    // The vector starts out as zeros, so a missing or non-number entry, or a third argument that
    // is no table, sends zeros. At the limit of 65536 items a 4x4 matrix list needs 1048576
    // elements.
    std::vector<Element> values(static_cast<std::size_t>(count) * K);
    const bool table = lua_istable(L, 3);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!table)
            break;
        // Lua lists start at 1, so entry i + 1 fills values[i]. Past the end of the list this
        // pushes nil, which the number test skips.
        lua_rawgeti(L, 3, static_cast<int>(i + 1));
        if (lua_isnumber(L, -1)) {
            if constexpr (std::is_integral_v<Element>) {
                // Saturated: NaN or a number past the int range has no defined conversion.
                int v = 0;
                luaval_to_int32(L, -1, &v);
                values[i] = v;
            } else {
                values[i] = static_cast<Element>(lua_tonumber(L, -1));
            }
        }
        // Balances the lua_rawgeti in every pass, number or not; otherwise the stack would grow by
        // one slot per element.
        lua_pop(L, 1);
    }
    (program->*set)(location, values.data(), count);
    return 0;
}

} // namespace

// Called on the class, which takes index 1, so the two file names are at 2 and 3. Both must
// convert before a program is created.
int glProgramCreate(lua_State* L)
{
    const int argc = argCount(L);
    if (argc != 2)
        return luaL_error(L, "%s wrong number of arguments: %d, was expecting %d\n", "mc.GLProgram:create", argc, 2);
    std::string vertex, fragment;
    if (!luaval_to_std_string(L, 2, &vertex) || !luaval_to_std_string(L, 3, &fragment))
        return 0;
    auto* program = new GLProgram();
    // Hands the creation count to the autorelease pool at once, so no later step here has to
    // release the program.
    program->autorelease();
    // Returned whether or not it compiled: a failed init logs the driver's message.
    [[maybe_unused]] const bool ok = program->initWithFilenames(vertex, fragment);
    push(L, "mc.GLProgram", program);
    return 1;
}

int glProgramGetProgram(lua_State* L)
{
    GLProgram* program = programSelf(L, "lbind_mica_GLProgram_getProgram");
    if (argCount(L) != 0)
        return wrongCount(L, kFormA, "mc.GLProgram:getProgram", argCount(L), 0);
    // A Lua number is a double and holds any 32-bit program name exactly.
    lua_pushnumber(L, program->getProgram());
    return 1;
}

// The location counts as an argument, so argc is one more than the number of floats: a call with a
// location and three floats has argc 4 and goes to the 3f setter.
int glProgramSetUniformLocationF32(lua_State* L)
{
    GLProgram* program = programSelf(L, "lbind_mica_GLProgram_setUniformLocationF32");
    const int argc = argCount(L);
    if (argc < 2 || argc > 5)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n",
                          "mc.GLProgram:setUniformLocationF32", argc, 2);
    // Saturated: a NaN or out-of-range location must not reach an undefined conversion.
    int location = 0;
    luaval_to_int32(L, 2, &location);
    switch (argc) {
    case 2: program->setUniformLocationWith1f(location, floatAt(L, 3)); break;
    case 3: program->setUniformLocationWith2f(location, floatAt(L, 3), floatAt(L, 4)); break;
    case 4: program->setUniformLocationWith3f(location, floatAt(L, 3), floatAt(L, 4), floatAt(L, 5)); break;
    // Reached with argc 5 alone, since the check above leaves 2 to 5.
    default: program->setUniformLocationWith4f(location, floatAt(L, 3), floatAt(L, 4), floatAt(L, 5), floatAt(L, 6));
    }
    return 0;
}

int glProgramGetUniform(lua_State* L)
{
    GLProgram* program = programSelf(L, "lua_mica_GLProgram_getUniform");
    if (argCount(L) != 1)
        return wrongCount(L, kFormB, "mc.GLProgram:getUniform:getUniform", argCount(L), 1);
    // The type test is strict because lua_tostring would turn a number into a string in place. A
    // key that is no string returns no value at all, whereas an unknown name returns nil.
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    // The return value of 1 covers both branches, so uniform_to_luaval has to leave exactly one
    // value on the stack, as the nil branch does.
    if (Uniform* uniform = program->getUniform(lua_tostring(L, 2)))
        uniform_to_luaval(L, *uniform);
    else
        lua_pushnil(L);
    return 1;
}

// Follows glProgramGetUniform step by step, including the difference between no result for a key
// that is no string and nil for an attribute not found.
int glProgramGetVertexAttrib(lua_State* L)
{
    GLProgram* program = programSelf(L, "lua_mica_GLProgram_getVertexAttrib");
    if (argCount(L) != 1)
        return wrongCount(L, kFormB, "mc.GLProgram:getVertexAttrib", argCount(L), 1);
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    if (VertexAttrib* attrib = program->getVertexAttrib(lua_tostring(L, 2)))
        vertexattrib_to_luaval(L, *attrib);
    else
        lua_pushnil(L);
    return 1;
}

// The second template argument is the number of floats in a matrix, 4 here and 9 and 16 in the
// next two. Scripts pass one flat list, so two 3x3 matrices take 18 entries and a count of 2.
int glProgramSetUniformLocationWithMatrix2fv(lua_State* L)
{
    return uniformArray<GLfloat, 4, &GLProgram::setUniformLocationWithMatrix2fv>(
        L, "lua_mica_GLProgram_setUniformLocationWithMatrix2fv", "mc.GLProgram:setUniformLocationWithMatrix2fv",
        "matrixArry");
}
int glProgramSetUniformLocationWithMatrix3fv(lua_State* L)
{
    return uniformArray<GLfloat, 9, &GLProgram::setUniformLocationWithMatrix3fv>(
        L, "lua_mica_GLProgram_setUniformLocationWithMatrix3fv", "mc.GLProgram:setUniformLocationWithMatrix3fv",
        "matrixArry");
}
int glProgramSetUniformLocationWithMatrix4fv(lua_State* L)
{
    return uniformArray<GLfloat, 16, &GLProgram::setUniformLocationWithMatrix4fv>(
        L, "lua_mica_GLProgram_setUniformLocationWithMatrix4fv", "mc.GLProgram:setUniformLocationWithMatrix4fv",
        "matrixArry");
}
// With GLint elements uniformArray takes its integral branch, so entries go through
// luaval_to_int32 and not through a plain cast from double.
int glProgramSetUniformLocationWith2iv(lua_State* L)
{
    return uniformArray<GLint, 2, &GLProgram::setUniformLocationWith2iv>(
        L, "lua_mica_GLProgram_setUniformLocationWith2iv", "mc.GLProgram:setUniformLocationWith2iv", "intArray");
}
int glProgramSetUniformLocationWith3iv(lua_State* L)
{
    return uniformArray<GLint, 3, &GLProgram::setUniformLocationWith3iv>(
        L, "lua_mica_GLProgram_setUniformLocationWith3iv", "mc.GLProgram:setUniformLocationWith3iv", "intArray");
}
int glProgramSetUniformLocationWith4iv(lua_State* L)
{
    return uniformArray<GLint, 4, &GLProgram::setUniformLocationWith4iv>(
        L, "lua_mica_GLProgram_setUniformLocationWith4iv", "mc.GLProgram:setUniformLocationWith4iv", "intArray");
}

// --- textures, batches, program states ---

int texture2DSetTexParameters(lua_State* L)
{
    auto* texture = selfOf<Texture2D>(L, "mc.Texture2D", "lbind_mica_Texture2D_setTexParameters");
    const int argc = argCount(L);
    if (argc != 4)
        return luaL_error(L,
                          "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d\n",
                          argc, 4);
    // The four values sit at indices 2 to 5 and fill the parameter struct in its field order. They
    // are all converted before the texture is touched, so one bad value changes nothing.
    unsigned int values[4] = {};
    for (int i = 0; i < 4; ++i)
        if (!luaval_to_uint32(L, i + 2, &values[i]))
            return 0;
    Texture2D::_TexParams params{values[0], values[1], values[2], values[3]};
    texture->setTexParameters(params);
    return 0;
}

int spriteBatchNodeGetDescendants(lua_State* L)
{
    auto* batch = selfOf<SpriteBatchNode>(L, "mc.SpriteBatchNode", "lbind_mica_SpriteBatchNode_getDescendants");
    if (argCount(L) != 0)
        return wrongCount(L, kFormB, "mc.SpriteBatchNode:getDescendants", argCount(L), 0);
    lua_newtable(L);
    // The key advances for sprites that are stored, not for the ones skipped, so the list has no
    // holes: a, null, b becomes 1 = a and 2 = b.
    int key = 1;
    for (Sprite* sprite : batch->getDescendants()) {
        if (!sprite)
            continue;
        lua_pushnumber(L, key++);
        push(L, "mc.Sprite", sprite);
        // By now the key and the value lie above the table, which puts it at -3; the call pops
        // both and leaves the table on top as the result.
        lua_rawset(L, -3);
    }
    return 1;
}

namespace {

/// The float array a program state points an attribute at: it lives as long as the state, or
/// until the attribute is pointed elsewhere from a script.
class VertexAttribData : public LuaObjectState {
public:
    // The values are moved in and not changed afterwards, so the address given by data() stays the
    // same for the object's whole life. The program state relies on that, because it is handed the
    // bare pointer.
    explicit VertexAttribData(std::vector<float> values) : m_values(std::move(values)) {}
    const float* data() const { return m_values.data(); }

private:
    std::vector<float> m_values;
};

} // namespace

// Six arguments end with a byte offset, seven with a list of floats and its count. Name, size,
// type, normalized flag and stride come first in both forms, at indices 2 to 6.
int glProgramStateSetVertexAttribPointer(lua_State* L)
{
    auto* state = selfOf<GLProgramState>(L, "mc.GLProgramState", "lua_mica_GLProgramState_setVertexAttribPointer");
    const char* key = "mc.GLProgramState:setVertexAttribPointer";
    const int argc = argCount(L);
    if (argc != 6 && argc != 7)
        return wrongCount(L, kFormB, key, argc, 6);
    std::string name;
    int size = 0, stride = 0;
    unsigned int type = 0;
    bool normalized = false;
    if (!luaval_to_std_string(L, 2, &name) || !luaval_to_int32(L, 3, &size) || !luaval_to_uint32(L, 4, &type) ||
        !luaval_to_boolean(L, 5, &normalized) || !luaval_to_int32(L, 6, &stride))
        return 0;
    if (argc == 7) {
        int count = 0;
        if (!luaval_to_int32(L, 8, &count) || !lua_istable(L, 7))
            return 0;
        const std::size_t length = lua_objlen(L, 7);
        // The count must equal the list's length: 8 entries with a count of 6 is an error. The
        // sign is tested first because a negative count would turn into a huge size_t.
        if (count < 0 || length != static_cast<std::size_t>(count))
            return luaL_error(L, "table size is  %s,but input size is %d \n", std::to_string(length).c_str(), count);
        std::vector<float> values(length);
        for (std::size_t i = 0; i < length; ++i) {
            lua_rawgeti(L, 7, static_cast<int>(i + 1));
            // An entry that is not a number becomes 0 and keeps its place, so the entries after it
            // do not shift into other components.
            values[i] = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
            lua_pop(L, 1);
        }
        auto* data = new VertexAttribData(std::move(values));
        // The attribute's name is part of the key, so each attribute of a state has its own array
        // and setting one again replaces that one alone. The state may still point at the replaced
        // array until setVertexAttribPointer runs below, so nothing that draws with it belongs in
        // between.
        LuaObjectStates::getInstance()->set(state, "vertexAttrib:" + name, data);
        // The side table holds its own reference, so data is still valid in the next line.
        data->release();
        state->setVertexAttribPointer(name, size, type, normalized, stride, data->data());
        return 0;
    }
    int offset = 0;
    if (!luaval_to_int32(L, 7, &offset))
        return 0;
    // An integer is a byte offset into the bound array buffer; with none bound GL would read it as
    // an address in the process.
    GLint buffer = 0;
    // Asks GL for the binding at the time of this call, so the script has to bind its buffer
    // before it sets the pointer.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    if (buffer == 0 || offset < 0)
        return luaL_error(L, "%s: an offset needs a bound array buffer and must not be negative", key);
    // GL takes the offset in the form of a pointer, so 12 becomes the pointer value 12. Going
    // through intptr_t widens the int to pointer size first.
    state->setVertexAttribPointer(name, size, type, normalized, stride,
                                  reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
    return 0;
}

} // namespace mica::manual
