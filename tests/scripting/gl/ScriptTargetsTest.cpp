// Scripts drawing with GL into off-screen targets: what a target makes when its content first
// needs it is made when a script's handler asks for it through the "gl" module too.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "actions/ActionGrid3D.h"
#include "actions/Grid.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/NodeGrid.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/opengl/GLNode.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/SizedView.h"

namespace mica {
namespace {

constexpr int kTargetSide = 64;

// Two overlapping triangles, the nearer (red, z -0.5) drawn first, the farther (green, z 0.5)
// over it: only a depth buffer keeps the green one behind.
constexpr const char* kDepthScript = R"(
    local GL_TRIANGLES, GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_FLOAT = 0x0004, 0x8892, 0x88E4, 0x1406
    local GL_DEPTH_TEST, GL_LESS = 0x0B71, 0x0201
    local function shader(kind, source)
        local s = gl._createShader(kind)
        gl._shaderSource(s, source)
        gl._compileShader(s)
        return s
    end
    program = gl._createProgram()
    gl._attachShader(program, shader(0x8B31,
        "attribute vec3 a_pos; void main() { gl_Position = vec4(a_pos, 1.0); }"))
    gl._attachShader(program, shader(0x8B30,
        "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }"))
    gl._bindAttribLocation(program, 0, "a_pos")
    gl._linkProgram(program)
    buffer = gl._createBuffer()
    gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
    gl.bufferData(GL_ARRAY_BUFFER, 18, {-0.8, -0.8, -0.5, 0.6, -0.8, -0.5, -0.1, 0.6, -0.5,
                                        -0.4, -0.6, 0.5, 0.8, -0.6, 0.5, 0.2, 0.8, 0.5}, GL_STATIC_DRAW)
    gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    node = mc.GLNode:create()
    node:retain()
    node:registerScriptDrawHandler(function()
        gl.enable(GL_DEPTH_TEST)
        gl.depthFunc(GL_LESS)
        gl._useProgram(program)
        local colour = gl._getUniformLocation(program, "u_color")
        gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
        gl.vertexAttribPointer(0, 3, GL_FLOAT, false, 0, 0)
        gl.enableVertexAttribArray(0)
        gl.uniform4f(colour, 1.0, 0.0, 0.0, 1.0)
        gl.drawArrays(GL_TRIANGLES, 0, 3)
        gl.uniform4f(colour, 0.0, 1.0, 0.0, 1.0)
        gl.drawArrays(GL_TRIANGLES, 3, 3)
        gl.disableVertexAttribArray(0)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
        gl.disable(GL_DEPTH_TEST)
    end)
)";

class ScriptTargetsTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        test::LuaGLTest::SetUp();
        useSizedView(kTargetSide, kTargetSide);
    }
    void TearDown() override
    {
        run("node:release() node = nil gl._deleteProgram(program) gl._deleteBuffer(buffer)");
        test::LuaGLTest::TearDown();
    }

    Node* luaNode(const char* global)
    {
        lua_getglobal(L, global);
        auto* node = static_cast<Node*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        lua_settop(L, 0);
        return node;
    }

    std::vector<uint8_t> drawn(Node* root)
    {
        glCheck(glClearColor(0, 0, 0, 1));
        GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        Renderer* renderer = director->getRenderer();
        root->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        return test::glTestContext().readPixels(0, 0, kTargetSide, kTargetSide);
    }
};

TEST_F(ScriptTargetsTest, AHandlersDepthTestInsideAGridGetsTheCapturesDepthBuffer)
{
    run(kDepthScript);
    Node* node = luaNode("node");
    ASSERT_NE(node, nullptr);
    const std::vector<uint8_t> onScreen = drawn(node);
    // The nearer triangle's corner, where the farther one overlaps it, stays red.
    const uint8_t* overlap = &onScreen[((kTargetSide - 1 - 24) * kTargetSide + 32) * 4];
    EXPECT_GT(overlap[0], 200);
    EXPECT_LT(overlap[1], 50);

    test::LogCapture log;
    NodeGrid* grid = NodeGrid::create();
    grid->retain();
    grid->addChild(node);
    // A still wave: the grid shows its capture unchanged.
    Waves3D* wave = Waves3D::create(100, Size(4, 4), 1, 0);
    wave->retain();
    wave->startWithTarget(grid);
    wave->update(0.5f);
    ASSERT_NE(grid->getGrid(), nullptr);
    EXPECT_TRUE(test::framesMatch("scripting/gl/depth_in_grid", kTargetSide, kTargetSide, onScreen, drawn(grid), {3, 0.01}));
    EXPECT_TRUE(grid->getGrid()->holdsDepthStencil());
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
    wave->stop();
    wave->release();
    grid->removeAllChildren();
    grid->release();
}

} // namespace
} // namespace mica
