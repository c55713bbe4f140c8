// Point lists into a drawing node, blend factor pairs, GL program uniforms and lookups, and a
// program state's vertex attribute arrays, from scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "scene/DrawNode.h"
#include "scene/Sprite.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// Drives the drawing-node, blend, GL program and program-state bindings by running short Lua
// chunks and then looking at the engine objects from C++ or at the error text a chunk raised.
// Scripts leave their objects in Lua globals, which are the shared state of a test: the C++ side
// looks them up by name, and later chunks go on using them. Most checks are tables of cases, one
// chunk each, so a new argument shape usually needs just one more row.
class DrawingBindingsTest : public test::LuaGLTest {
protected:
    // Returns the object in a Lua global as a T, or null when the global is no userdata, has no
    // address or holds an object of another class. The address is read as a Ref first and then
    // cast dynamically, so asking for the wrong class gives null rather than a misread object. The
    // stack is emptied before returning.
    template <class T>
    T* global(const char* name)
    {
        lua_getglobal(L, name);
        void* address = lua_isuserdata(L, -1) ? detail::luaObjectAddress(L, -1) : nullptr;
        lua_settop(L, 0);
        return address ? dynamic_cast<T*>(static_cast<Ref*>(address)) : nullptr;
    }

    /// "triangles lines points" vertex counts of the drawing node in global d.
    std::string counts()
    {
        auto* node = global<DrawNode>("d");
        if (!node)
            return "no node";
        return std::to_string(node->getTriangleVertexCount()) + " " + std::to_string(node->getLineVertexCount()) + " " +
               std::to_string(node->getPointVertexCount());
    }
};

TEST_F(DrawingBindingsTest, DrawNodePointLists)
{
    struct Case {
        const char* name;
        const char* code;
        const char* counts; ///< after the call, or the error's text
    };
    // Counts are vertices, two to a line segment. Three points closed make 3 segments, so "0 6 0";
    // left open they make 2, so "0 4 0". The first row hands over four points with a count of 3,
    // and a fourth point drawn by mistake would give 8.
    const Case cases[] = {
        {"poly from the first three of four points", "d:drawPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9},{x=0,y=9}}, 3, true, c)",
         "0 6 0"},
        {"open poly", "d:drawPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 3, false, c)", "0 4 0"},
        {"closed given as a number draws nothing", "d:drawPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 3, 1, c)", "0 0 0"},
        {"solid poly with too few points draws nothing", "d:drawSolidPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 4, c)",
         "0 0 0"},
        {"solid triangle", "d:drawSolidPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 3, c)", "3 0 0"},
        {"points", "d:drawPoints({{x=1,y=1},{x=2,y=2}}, 2, c)", "0 0 2"},
        {"a count far past the list reserves nothing", "d:drawPoints({{x=1,y=1}}, 4000000000, c)", "0 0 0"},
        {"an entry that is no table", "d:drawPoints({{x=1,y=1}, 7}, 2, c)", "0 0 0"},
        {"a colour that is no table", "d:drawSolidPoly({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 3, 'red')", "0 0 0"},
        {"spline from an empty list", "d:drawCatmullRom({}, 8, c)", "0 0 0"},
        {"spline from a list of numbers", "d:drawCardinalSpline({1, 2}, 0.5, 8, c)", "0 0 0"},
        {"polygon count 0", "d:drawPolygon({{x=0,y=0}}, 0, c, 1, c)",
         "invalid arguments in function 'mc.DrawNode:drawPolygon'"},
        {"solid poly count 0", "d:drawSolidPoly({}, 0, c)",
         "invalid arguments in function 'mc.DrawNode:drawSolidPoly'"},
        {"poly with a missing argument", "d:drawPoly({}, 3, true)",
         "mc.DrawNode:drawPoly has wrong number of arguments: 3, was expecting 4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new node for each case, so the counts start from zero and owe nothing to the rows
        // before.
        run("d = mc.DrawNode:create() c = {r = 1, g = 0, b = 0, a = 1}");
        const std::string error = errorOf(c.code);
        // The one text serves both outcomes. A row that expects an error but raises none compares
        // its message with the counts and fails, and a row that expects counts but raises is
        // searched for them in the error and fails too.
        if (!error.empty())
            EXPECT_NE(error.find(c.counts), std::string::npos) << error;
        else
            EXPECT_EQ(counts(), c.counts);
    }
    // How many vertices these two calls make is not fixed here, just that valid arguments draw
    // something.
    run("d = mc.DrawNode:create() d:drawPolygon({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 3, c, 0, c) "
        "d:drawCardinalSpline({{x=0,y=0},{x=9,y=0},{x=9,y=9}}, 0.5, 4, c)");
    EXPECT_NE(counts(), "0 0 0");
}

TEST_F(DrawingBindingsTest, BlendFunctions)
{
    run("s = mc.Sprite:create() s:setBlendFunc(1, 771) d = mc.DrawNode:create() d:setBlendFunc(770, 1)");
    auto* sprite = global<Sprite>("s");
    auto* node = global<DrawNode>("d");
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(sprite->getBlendFunc().src, 1u);
    EXPECT_EQ(sprite->getBlendFunc().dst, 771u);
    EXPECT_EQ(node->getBlendFunc().src, 770u);
    EXPECT_EQ(node->getBlendFunc().dst, 1u);
    // A string read as a number the loose way would become 0, so a source factor still at 1 shows
    // that the call was dropped.
    run("s:setBlendFunc('one', 0)");
    EXPECT_EQ(sprite->getBlendFunc().src, 1u) << "a factor that is no number changes nothing";
    EXPECT_NE(errorOf("s:setBlendFunc(1)").find("'setBlendFunc' has wrong number of arguments: 1, was expecting 2\n"),
              std::string::npos);
    EXPECT_NE(errorOf("mc.Texture2D:new():setTexParameters(1)")
                  .find("'setTexParameters' function of Texture2D wrong number of arguments: 1, was expecting 4\n"),
              std::string::npos);
}

TEST_F(DrawingBindingsTest, ProgramUniformsAndAttributes)
{
    test::TempDir folder;
    ASSERT_TRUE(folder.valid());
    const std::string vertex = folder.path().string() + "/tint.vsh";
    const std::string fragment = folder.path().string() + "/tint.fsh";
    // Each stream is a temporary that ends with its statement, which flushes and closes the file
    // before the script below opens it.
    std::ofstream(vertex) << "attribute vec4 a_position; void main() { gl_Position = MC_MVPMatrix * a_position; }";
    std::ofstream(fragment) << "uniform vec4 u_tint; void main() { gl_FragColor = u_tint; }";
    // The paths go in as Lua values, not as text inside the chunk, so no character in them needs
    // escaping.
    lua_pushstring(L, vertex.c_str());
    lua_setglobal(L, "vertexFile");
    lua_pushstring(L, fragment.c_str());
    lua_setglobal(L, "fragmentFile");
    // The order matters: GL applies a bound attribute location at the next link, and uniforms have
    // locations only once the program is linked. The calls with 0/0 and plus or minus 1e300 try
    // locations and values that no int can hold, and location -1 is one GL ignores, so those lines
    // check that the arguments are read without raising. The global p stays for the cases below.
    run(R"(
        p = mc.GLProgram:create(vertexFile, fragmentFile)
        p:bindAttribLocation("a_position", 0)
        assert(p:link(), "linked")
        p:updateUniforms()
        assert(p:getProgram() > 0)
        local u = p:getUniform("u_tint")
        assert(u and u.name == "u_tint" and u.size == 1 and u.location >= 0, "a record of the uniform")
        assert(lbind.type(mc.GLProgram:create("missing.vsh", "missing.fsh")) == "mc.GLProgram", "returned even unbuilt")
        assert(p:getUniform("u_nothing") == nil)
        local a = p:getVertexAttrib("a_position")
        assert(a and a.name == "a_position" and a.index >= 0)
        assert(p:getVertexAttrib("a_nothing") == nil)
        assert(select("#", p:getUniform(5)) == 0, "a name that is no string: no result")
        p:use()
        p:setUniformLocationF32(u.location, 1, 2, 3, 4)
        p:setUniformLocationF32(0/0, 1)
        p:setUniformLocationF32(1e300, 1, 2)
        p:setUniformLocationF32(-1e300, 1, 2, 3)
        p:setUniformLocationWithMatrix4fv(-1, {}, 1)
        p:setUniformLocationWith2iv(-1, {1, 2, 3, 4, 5}, 2)
        p:setUniformLocationWith3iv(-1, {0/0, 1e300, -1e300}, 1)
    )");
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"p:setUniformLocationF32(0, 1, 2, 3, 4, 5)",
         " mc.GLProgram:setUniformLocationF32 has wrong number of arguments: 6, was expecting 2\n"},
        {"p:setUniformLocationWithMatrix2fv(0, {})",
         "mc.GLProgram:setUniformLocationWithMatrix2fv has wrong number of arguments: 2, was expecting 3 \n"},
        {"p:setUniformLocationWith3iv('here', {}, 1)",
         "Parse params error in the lua_mica_GLProgram_setUniformLocationWith3iv"},
        {"p:setUniformLocationWithMatrix3fv(0, {}, 1e9)",
         "Allocate matrixArry in the lua_mica_GLProgram_setUniformLocationWithMatrix3fv failed!"},
        {"p:getUniform()", "mc.GLProgram:getUniform:getUniform has wrong number of arguments: 0, was expecting 1 \n"},
        {"mc.GLProgram:create('a.vsh')", "mc.GLProgram:create wrong number of arguments: 1, was expecting 2\n"},
        {"mc.GLProgramState:getOrCreateWithGLProgram(p):setVertexAttribPointer('a_position', 2, 5126, false, 0, {1, 2, 3}, 4)",
         "table size is  3,but input size is 4 \n"},
        {"mc.GLProgramState:getOrCreateWithGLProgram(p):setVertexAttribPointer('a_position', 2, 5126, false, 0, 16)",
         "mc.GLProgramState:setVertexAttribPointer: an offset needs a bound array buffer and must not be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string error = errorOf(c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The second pointer replaces the list of the first for the same attribute while the state is
    // alive, then the script lets go of the state. The check is that the chunk runs through
    // without an error.
    run(R"(
        state = mc.GLProgramState:getOrCreateWithGLProgram(p)
        state:setVertexAttribPointer("a_position", 2, 5126, false, 0, {1, 2, 3, 4}, 4)
        state:setVertexAttribPointer("a_position", 2, 5126, false, 0, {5, 6}, 2)
        state = nil
    )");
}

} // namespace
} // namespace mica
