// "mc.GLNode", drawn by a script handler from inside the renderer, and "mc.DrawPrimitives", the
// immediate drawing functions with Lua tables for points and colours.
#include "scripting/lua-bindings/manual/opengl/lua_opengl.h"

#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "actions/CardinalSpline.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/GLProgram.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaBindingRuntime.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/lbind.h"
#include "scripting/lua-bindings/manual/lbindfix.h"
#include "scripting/lua-bindings/manual/opengl/GLNode.h"

namespace {

using mica::GLNode;
using mica::ScriptHandlerMgr;

// Joins the function name into the text given to lbind_error, for example "#ferror in function
// 'create'.", together with the err that the failed check filled in.
int argError(lua_State* L, const char* function, lbind_Error* err)
{
    const std::string message = std::string("#ferror in function '") + function + "'.";
    return lbind_error(L, message.c_str(), err);
}

/// The GL node at index 1 when it is one natively, else null.
GLNode* nodeAt(lua_State* L)
{
    // A value that is no userdata, such as the class table itself, ends here with null, before
    // luaObjectAddress is asked about it.
    if (lua_type(L, 1) != LUA_TUSERDATA)
        return nullptr;
    void* address = mica::detail::luaObjectAddress(L, 1);
    // A void pointer cannot start a dynamic_cast, so the address is first taken as a mica::Ref.
    // The dynamic_cast then tests the real class, and an object of another class gives null
    // instead of a wrongly typed pointer.
    return address ? dynamic_cast<GLNode*>(static_cast<mica::Ref*>(address)) : nullptr;
}

int glNodeCreate(lua_State* L)
{
    lbind_Error err;
    // Index 1 has to be the class table, since the script calls mc.GLNode:create(), and index 2
    // has to be empty, so an extra argument is refused.
    if (!lbind_isusertable(L, 1, "mc.GLNode", 0, &err) || !lbind_isnoobj(L, 2, &err))
        return argError(L, "create", &err);
    // Onto the caller's state: called in a coroutine, that is the coroutine, not the engine's.
    object_to_luaval<GLNode>(L, "mc.GLNode", GLNode::create());
    return 1;
}

int glNodeSetShaderProgram(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "mc.GLNode", 0, &err) || !lbind_isusertype(L, 2, "mc.GLProgram", 0, &err) ||
        !lbind_isnoobj(L, 3, &err))
        return argError(L, "setShaderProgram", &err);
    GLNode* node = nodeAt(L);
    if (!node)
        return luaL_error(L, "invalid 'self' in function 'setShaderProgram'");
    // Stays null when argument 2 is no userdata, has no address behind it, or holds an object that
    // is not a GLProgram.
    mica::GLProgram* program = nullptr;
    if (lua_type(L, 2) == LUA_TUSERDATA) {
        void* address = mica::detail::luaObjectAddress(L, 2);
        program = address ? dynamic_cast<mica::GLProgram*>(static_cast<mica::Ref*>(address)) : nullptr;
    }
    if (!program)
        mica::luab::noteDestroyed(L, "mc.GLNode:setShaderProgram", 1, 2, "mc.GLProgram");
    node->setGLProgram(program);
    return 0;
}

int glNodeRegisterScriptDrawHandler(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "mc.GLNode", 0, &err) || !lbindfix_isfunction(L, 2, "LUA_FUNCTION", 0, &err) ||
        !lbind_isnoobj(L, 3, &err))
        return argError(L, "registerScriptDrawHandler", &err);
    GLNode* node = nodeAt(L);
    // A missing node ends the call quietly here, where setShaderProgram raises an error. It must
    // come before the function is referenced, or a reference with no node to belong to would be
    // left behind.
    if (!node)
        return 0;
    // The function is kept by an integer id, which is filed under the node and the kind
    // GL_NODE_DRAW. The unregister function below finds it again by that same pair.
    const int handler = lbindfix_ref_function(L, 2, 0);
    ScriptHandlerMgr::getInstance()->addObjectHandler(node, handler, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

int glNodeUnregisterScriptDrawHandler(lua_State* L)
{
    lbind_Error err;
    if (!lbind_isusertype(L, 1, "mc.GLNode", 0, &err) || !lbind_isnoobj(L, 2, &err))
        return argError(L, "unregisterScriptDrawHandler", &err);
    // Node and kind are enough to find the handler, so the script does not pass its function
    // again.
    if (GLNode* node = nodeAt(L))
        ScriptHandlerMgr::getInstance()->removeObjectHandler(node, ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    return 0;
}

/// The engine owns GL nodes: a box that Lua was handed only lets go of its pointer.
int collectGLNode(lua_State* L)
{
    // lua_touserdata gives null for a value that is no userdata, and then nothing is written.
    if (void** slot = static_cast<void**>(lua_touserdata(L, 1)))
        *slot = nullptr;
    return 0;
}

// --- mc.DrawPrimitives ---

/// Checks the arguments against sig (n number, t table, b boolean or nil; a trailing ? makes the
/// rest optional) and that nothing follows them.
bool checkArgs(lua_State* L, const char* sig, lbind_Error* err)
{
    // The stack index moves apart from the signature, because '?' takes up no argument. With
    // "tnnn?nn" and four arguments, t and n, n, n match 1 to 4, '?' sets optional, and the empty
    // index 5 ends the check with success. With five arguments, index 5 must be a number and the
    // empty index 6 ends it. A seventh argument is refused by the last line.
    int i = 1;
    bool optional = false;
    for (const char* c = sig; *c; ++c) {
        if (*c == '?') {
            optional = true;
            continue;
        }
        if (optional && lbind_isnoobj(L, i, err))
            return true;
        bool ok = false;
        switch (*c) {
        case 'n': ok = lbind_isnumber(L, i, 0, err); break;
        case 't': ok = lbind_istable(L, i, 0, err); break;
        case 'b': ok = lbind_isboolean(L, i, 0, err); break;
        // An unknown letter in a signature fails the call instead of being skipped.
        default: ok = false;
        }
        if (!ok)
            return false;
        ++i;
    }
    return lbind_isnoobj(L, i, err);
}

// A macro and not a function, because it has to return from the binding that uses it. It expects
// the state to be named L there, and the do/while makes it one statement that takes a semicolon.
#define DP_ARGS(sig, name)                                                                                             \
    do {                                                                                                               \
        lbind_Error err_;                                                                                              \
        if (!checkArgs(L, sig, &err_))                                                                                 \
            return argError(L, name, &err_);                                                                           \
    } while (0)

// A missing optional argument gives def. lua_isnumber also takes numeric strings, so "2.5" gives
// 2.5.
float fl(lua_State* L, int i, float def = 0)
{
    return lua_isnumber(L, i) ? static_cast<float>(lua_tonumber(L, i)) : def;
}

// Bounds the value before the cast, since casting a double outside the unsigned range is
// undefined. Negative numbers, zero and NaN fail v > 0 and give 0, 3.7 gives 3, and 4294967295 or
// more gives 0xFFFFFFFF.
unsigned int count(lua_State* L, int i)
{
    const double v = lua_tonumber(L, i);
    return v > 0 ? (v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(v)) : 0u;
}

// Caps the count at the largest int, so the cast cannot turn negative: 3000000000 gives 2147483647
// and -5 gives 0.
int segments(lua_State* L, int i) { return static_cast<int>(count(L, i) > 0x7FFFFFFFu ? 0x7FFFFFFFu : count(L, i)); }

/// Raises the error for entry k of the point list at index, a table with neither x nor y.
void refusedEntry(lua_State* L, int index, unsigned int k)
{
    // The text lives on the Lua stack, so this function has nothing of its own to free when
    // luaL_argerror leaves by raising.
    lua_pushfstring(L, "list of tables {x, y} expected, entry #%d is a table with none of those fields",
                    static_cast<int>(k));
    luaL_argerror(L, index, lua_tostring(L, -1));
}

/// Entries 1..n of the point list; raises the function's argument error on an entry that is no
/// table (a list shorter than n included), before reserving anything.
bool countedPoints(lua_State* L, int index, unsigned int n, const char* name, std::vector<mica::Vec2>& out)
{
    // n comes straight from the script. A count of 4000000000 with a table of two entries has to
    // stop here, or the reserve below would ask for memory for that many points.
    if (lua_objlen(L, index) < n) {
        lbind_Error err;
        err.index = index;
        err.type = "table of enough points";
        argError(L, name, &err);
        return false;
    }
    out.reserve(n);
    for (unsigned int k = 1; k <= n; ++k) {
        lua_rawgeti(L, index, static_cast<int>(k));
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lbind_Error err;
            err.index = index;
            err.type = "table of points";
            argError(L, name, &err);
            return false;
        }
        mica::Vec2 p;
        // The entry is named by its absolute index, which stays right even if the conversion
        // pushes values of its own.
        const bool read = luaval_to_vec2(L, lua_gettop(L), &p);
        // Popped on each round, so a long list does not fill the Lua stack.
        lua_pop(L, 1);
        if (!read)
            refusedEntry(L, index, k);
        out.push_back(p);
    }
    return true;
}

// Turns a Lua list of points into a PointArray for the two spline functions. Null means there is
// nothing to draw, and both callers test for it.
mica::PointArray* splinePoints(lua_State* L, int index)
{
    mica::Vec2* points = nullptr;
    int n = 0;
    if (!luaval_to_array_of_vec2(L, index, &points, &n)) {
        // The conversion does not say which entry it refused, so the list is walked again to find
        // the first table without point fields and name it in the error. When no such entry turns
        // up, for example because the bad entry is a number, null is returned and nothing is
        // drawn.
        const unsigned int length = lua_istable(L, index) ? static_cast<unsigned int>(lua_objlen(L, index)) : 0;
        for (unsigned int k = 1; k <= length; ++k) {
            lua_rawgeti(L, index, static_cast<int>(k));
            mica::Vec2 p;
            const bool refused = lua_istable(L, -1) && !luaval_to_vec2(L, lua_gettop(L), &p);
            lua_pop(L, 1);
            if (refused)
                refusedEntry(L, index, k);
        }
        return nullptr;
    }
    // The converted array is freed on leaving, so its points have to be copied into the PointArray
    // before the return.
    std::unique_ptr<mica::Vec2[]> owned(points);
    if (n <= 0)
        return nullptr;
    mica::PointArray* array = mica::PointArray::create(n);
    for (int k = 0; array && k < n; ++k)
        array->addControlPoint(points[k]);
    return array;
}

// A table with none of a point's or colour's fields would draw nothing: say which form is wanted.
bool point(lua_State* L, int i, mica::Vec2* p)
{
    if (luaval_to_vec2(L, i, p))
        return true;
    // luaL_argerror does not return, so the false below is left for values that are no table at
    // all.
    if (lua_istable(L, i))
        luaL_argerror(L, i, "table {x, y} expected, got a table with none of those fields");
    return false;
}

bool color(lua_State* L, int i, mica::Color4F* c)
{
    if (luaval_to_color4f(L, i, c))
        return true;
    if (lua_istable(L, i))
        luaL_argerror(L, i, "table {r, g, b, a} expected, got a table with none of those fields");
    return false;
}

namespace dp = mica::DrawPrimitives;

int drawPoint(lua_State* L)
{
    DP_ARGS("t", "drawPoint");
    mica::Vec2 p;
    if (point(L, 1, &p))
        dp::drawPoint(p);
    return 0;
}

int drawPoints(lua_State* L)
{
    DP_ARGS("tn", "drawPoints");
    const unsigned int n = count(L, 2);
    // A count that is zero, negative or NaN draws nothing, and the table's entries are not looked
    // at.
    if (n == 0)
        return 0;
    std::vector<mica::Vec2> points;
    if (!countedPoints(L, 1, n, "drawPoints", points))
        return 0;
    // countedPoints has pushed one point for each index from 1 to n when it returns true, so the
    // vector holds n entries.
    dp::drawPoints(points.data(), n);
    return 0;
}

// The drawing function is a template argument, so one body serves drawLine and drawRect, and the
// thin wrappers below keep the signature Lua needs. The second point is read only when the first
// was accepted.
template <void (*draw)(const mica::Vec2&, const mica::Vec2&)>
int twoPoints(lua_State* L, const char* name)
{
    DP_ARGS("tt", name);
    mica::Vec2 a, b;
    if (point(L, 1, &a) && point(L, 2, &b))
        draw(a, b);
    return 0;
}

int drawLine(lua_State* L) { return twoPoints<dp::drawLine>(L, "drawLine"); }
int drawRect(lua_State* L) { return twoPoints<dp::drawRect>(L, "drawRect"); }

int drawSolidRect(lua_State* L)
{
    DP_ARGS("ttt", "drawSolidRect");
    mica::Vec2 a, b;
    mica::Color4F c;
    if (point(L, 1, &a) && point(L, 2, &b) && color(L, 3, &c))
        dp::drawSolidRect(a, b, c);
    return 0;
}

int drawPoly(lua_State* L)
{
    DP_ARGS("tnb", "mcDrawPoly");
    const unsigned int n = count(L, 2);
    if (n == 0)
        return 0;
    std::vector<mica::Vec2> points;
    if (!countedPoints(L, 1, n, "mcDrawPoly", points))
        return 0;
    // A nil third argument reads as false.
    dp::drawPoly(points.data(), n, lua_toboolean(L, 3) != 0);
    return 0;
}

int drawSolidPoly(lua_State* L)
{
    DP_ARGS("tnt", "drawSolidPoly");
    const unsigned int n = count(L, 2);
    if (n == 0)
        return 0;
    std::vector<mica::Vec2> points;
    if (!countedPoints(L, 1, n, "drawSolidPoly", points))
        return 0;
    mica::Color4F c;
    if (color(L, 3, &c))
        dp::drawSolidPoly(points.data(), n, c);
    return 0;
}

int drawCircle(lua_State* L)
{
    DP_ARGS("tnnnb?nn", "drawCircle");
    mica::Vec2 c;
    // The two trailing numbers fall back to 1 separately: a call with six arguments sets the first
    // of them and leaves the second at 1.
    if (point(L, 1, &c))
        dp::drawCircle(c, fl(L, 2), fl(L, 3), segments(L, 4), lua_toboolean(L, 5) != 0, fl(L, 6, 1), fl(L, 7, 1));
    return 0;
}

int drawSolidCircle(lua_State* L)
{
    DP_ARGS("tnnn?nn", "drawSolidCircle");
    mica::Vec2 c;
    // There is no boolean in this signature, so the optional numbers sit at 5 and 6, one index
    // earlier than in drawCircle.
    if (point(L, 1, &c))
        dp::drawSolidCircle(c, fl(L, 2), fl(L, 3), segments(L, 4), fl(L, 5, 1), fl(L, 6, 1));
    return 0;
}

int drawQuadBezier(lua_State* L)
{
    DP_ARGS("tttn", "drawQuadBezier");
    mica::Vec2 a, b, c;
    if (point(L, 1, &a) && point(L, 2, &b) && point(L, 3, &c))
        dp::drawQuadBezier(a, b, c, segments(L, 4));
    return 0;
}

int drawCubicBezier(lua_State* L)
{
    DP_ARGS("ttttn", "drawCubicBezier");
    mica::Vec2 a, b, c, d;
    if (point(L, 1, &a) && point(L, 2, &b) && point(L, 3, &c) && point(L, 4, &d))
        dp::drawCubicBezier(a, b, c, d, segments(L, 5));
    return 0;
}

int drawCatmullRom(lua_State* L)
{
    DP_ARGS("tn", "drawCatmullRom");
    if (mica::PointArray* points = splinePoints(L, 1))
        dp::drawCatmullRom(points, segments(L, 2));
    return 0;
}

int drawCardinalSpline(lua_State* L)
{
    DP_ARGS("tnn", "drawCardinalSpline");
    // The extra number comes before the segment count, which is therefore at index 3 and not at 2
    // as in drawCatmullRom.
    if (mica::PointArray* points = splinePoints(L, 1))
        dp::drawCardinalSpline(points, fl(L, 2), segments(L, 3));
    return 0;
}

// Keeps the low eight bits of the whole part, so values wrap instead of being clamped: 300 gives
// 44, -1 gives 255, 2.9 gives 2. NaN and values from 9.2e18 up in size give 0, because they might
// not fit the cast to long long, whose limit is about 9.22e18.
uint8_t low8(lua_State* L, int i)
{
    const double v = lua_tonumber(L, i);
    return v != v || v >= 9.2e18 || v <= -9.2e18 ? 0 : static_cast<uint8_t>(static_cast<long long>(v) & 0xFF);
}

int drawColor4B(lua_State* L)
{
    DP_ARGS("nnnn", "drawColor4B");
    dp::setDrawColor4B(low8(L, 1), low8(L, 2), low8(L, 3), low8(L, 4));
    return 0;
}

int drawColor4F(lua_State* L)
{
    // Unlike drawColor4B, the channels are passed on as floats with no wrapping or clamping here.
    DP_ARGS("nnnn", "drawColor4F");
    dp::setDrawColor4F(fl(L, 1), fl(L, 2), fl(L, 3), fl(L, 4));
    return 0;
}

int setPointSize(lua_State* L)
{
    DP_ARGS("n", "setPointSize");
    dp::setPointSize(fl(L, 1));
    return 0;
}

// Pairs the names scripts call with their functions. lbind_opengl_open loops until the null name,
// so new entries go before the last one.
const luaL_Reg kDrawPrimitives[] = {
    {"drawPoint", drawPoint},
    {"drawPoints", drawPoints},
    {"drawLine", drawLine},
    {"drawRect", drawRect},
    {"drawSolidRect", drawSolidRect},
    {"drawPoly", drawPoly},
    {"drawSolidPoly", drawSolidPoly},
    {"drawCircle", drawCircle},
    {"drawSolidCircle", drawSolidCircle},
    {"drawQuadBezier", drawQuadBezier},
    {"drawCubicBezier", drawCubicBezier},
    {"drawCatmullRom", drawCatmullRom},
    {"drawCardinalSpline", drawCardinalSpline},
    {"drawColor4B", drawColor4B},
    {"drawColor4F", drawColor4F},
    {"setPointSize", setPointSize},
    {nullptr, nullptr},
};

} // namespace

// Builds the modules as nested pairs: each lbind_beginmodule needs its lbind_endmodule, and what
// is registered between them lands in the module that is open at that moment.
int lbind_opengl_open(lua_State* L)
{
    lbind_open(L);
    lbind_usertype(L, "mc.GLNode");
    lbind_beginmodule(L, nullptr);
    lbind_module(L, "mc", 0);
    lbind_beginmodule(L, "mc");
    // Names mc.Node as the base class and collectGLNode as the function for collected boxes.
    lbind_cclass(L, "GLNode", "mc.GLNode", "mc.Node", collectGLNode);
    lbind_beginmodule(L, "GLNode");
    lbind_class_function(L, "mc.GLNode", "create", glNodeCreate);
    lbind_function(L, "setShaderProgram", glNodeSetShaderProgram);
    lbind_endmodule(L);
    lbind_module(L, "DrawPrimitives", 0);
    lbind_beginmodule(L, "DrawPrimitives");
    for (const luaL_Reg* r = kDrawPrimitives; r->name; ++r)
        lbind_function(L, r->name, r->func);
    lbind_endmodule(L);
    lbind_endmodule(L);
    lbind_endmodule(L);
    // Files the Lua type name under the C++ runtime type name, and on the next line under the
    // plain class name.
    g_luaType[typeid(GLNode).name()] = "mc.GLNode";
    g_typeCast["GLNode"] = "mc.GLNode";
    // Called with the modules above closed again, because gl is a global module and not part of
    // mc.
    lbind_gl_module_open(L);
    return 1;
}

// Has to run after lbind_opengl_open, which creates the class this looks up. Without a class table
// in the registry nothing is added, yet the result is still 1.
int register_glnode_manual(lua_State* L)
{
    if (!L)
        return 0;
    lua_pushstring(L, "mc.GLNode");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lbind_function(L, "registerScriptDrawHandler", glNodeRegisterScriptDrawHandler);
        lbind_function(L, "unregisterScriptDrawHandler", glNodeUnregisterScriptDrawHandler);
    }
    // Removes what the lookup pushed, the class table or nil, so the caller's stack is unchanged.
    lua_pop(L, 1);
    return 1;
}
