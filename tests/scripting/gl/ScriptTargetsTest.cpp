// Scripts drawing with GL into off-screen targets: what a target makes when its content first
// needs it is made when a script's handler asks for it through the "gl" module too.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "actions/ActionGrid3D.h"
#include "actions/Grid.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "core/math/Mat4.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "scene/Layer.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/gl/LuaGLProgram.h"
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
    local GL_TRIANGLES, GL_ARRAY_BUFFER, GL_FLOAT = 0x0004, 0x8892, 0x1406
    local GL_DEPTH_TEST, GL_LESS = 0x0B71, 0x0201
    program = glProgram("attribute vec3 a_pos; void main() { gl_Position = vec4(a_pos, 1.0); }",
        "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }")
    buffer = glArrayBuffer({-0.8, -0.8, -0.5, 0.6, -0.8, -0.5, -0.1, 0.6, -0.5,
                            -0.4, -0.6, 0.5, 0.8, -0.6, 0.5, 0.2, 0.8, 0.5})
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
        run(test::kGLProgramHelpers);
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

    // A still wave started on `grid`, which shows its capture unchanged; the test stops and
    // releases it.
    static Waves3D* stillWave(NodeGrid* grid)
    {
        Waves3D* wave = Waves3D::create(100, Size(4, 4), 1, 0);
        wave->retain();
        wave->startWithTarget(grid);
        wave->update(0.5f);
        return wave;
    }

    // A frame's end after captures and passes: the depth test, switched on and off, finds no
    // capture left, and the screen's framebuffer and blending are back.
    void expectTheScreenBack(GLint screen)
    {
        director->getRenderer()->clean();
        PoolManager::getInstance()->getCurrentPool()->clear();
        GL::setDepthTest(true);
        GL::setDepthTest(false);
        GLint bound = -1;
        glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
        EXPECT_EQ(bound, screen);
        EXPECT_EQ(GL::targetAlpha(), GL::TargetAlpha::Screen);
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
    Waves3D* wave = stillWave(grid);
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

// Two overlapping half-transparent triangles in a draw handler's own blend: a pair that the
// script sets before the draws.
constexpr const char* kBlendScript = R"(
    local GL_TRIANGLES, GL_ARRAY_BUFFER, GL_FLOAT, GL_BLEND = 0x0004, 0x8892, 0x1406, 0x0BE2
    program = glProgram("attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }",
        "precision mediump float; uniform vec4 u_color; void main() { gl_FragColor = u_color; }")
    buffer = glArrayBuffer({-0.9, -0.9, 0.7, -0.9, -0.1, 0.8, -0.7, 0.9, 0.9, -0.5, 0.5, 0.9})
    node = mc.GLNode:create()
    node:retain()
    node:registerScriptDrawHandler(function()
        gl.enable(GL_BLEND)
        gl.blendFunc(pair[1], pair[2])
        gl._useProgram(program)
        gl.uniform4f(gl._getUniformLocation(program, "u_color"), colour[1], colour[2], colour[3], colour[4])
        gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
        gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0)
        gl.enableVertexAttribArray(0)
        gl.drawArrays(GL_TRIANGLES, 0, 6)
        gl.disableVertexAttribArray(0)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    end)
)";

TEST_F(ScriptTargetsTest, AHandlersOwnBlendIntoATargetShowsWhatTheScreenShows)
{
    run(kBlendScript);
    Node* node = luaNode("node");
    ASSERT_NE(node, nullptr);
    const struct {
        const char* name;
        const char* setup;
    } cases[] = {
        {"straight", "pair = {0x0302, 0x0303} colour = {1.0, 0.5, 0.0, 0.5}"},
        {"premultiplied", "pair = {1, 0x0303} colour = {0.5, 0.25, 0.0, 0.5}"},
    };
    // A ground that shows in every channel what a target's alpha lets through.
    const auto overGround = [](Node* shown) {
        shown->removeFromParentAndCleanup(false);
        Node* root = Node::create();
        root->addChild(LayerColor::create(Color4B(40, 120, 200, 255)));
        root->addChild(shown);
        return root;
    };
    // What the window shows: the colours, not the alpha the screen's own blending leaves.
    const auto colours = [](std::vector<uint8_t> pixels) {
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        return pixels;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.setup);
        const std::vector<uint8_t> onScreen = colours(drawn(overGround(node)));
        test::LogCapture log;
        {
            SCOPED_TRACE("render texture");
            RenderTexture* target = RenderTexture::create(kTargetSide, kTargetSide);
            ASSERT_NE(target, nullptr);
            target->setPosition(kTargetSide / 2, kTargetSide / 2);
            target->beginWithClear(0, 0, 0, 0);
            node->visit(director->getRenderer(), Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
            target->end();
            EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/blend_in_render_texture_") + c.name, kTargetSide,
                                          kTargetSide, onScreen, colours(drawn(overGround(target))), {3, 0.01}));
        }
        {
            SCOPED_TRACE("grid");
            NodeGrid* grid = NodeGrid::create();
            node->removeFromParentAndCleanup(false);
            grid->addChild(node);
            Waves3D* wave = stillWave(grid);
            EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/blend_in_grid_") + c.name, kTargetSide, kTargetSide,
                                          onScreen, colours(drawn(overGround(grid))), {3, 0.01}));
            wave->stop();
            wave->release();
            grid->removeAllChildren();
        }
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
        director->getRenderer()->clean();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

TEST_F(ScriptTargetsTest, GridCapturesAScriptEndsInAnyOrderLeaveNothingBehind)
{
    run(kDepthScript);
    GLint screen = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen));
    // The outer capture let go of while the inner one runs, then the inner one ended: the depth
    // test switched on afterwards asks the chain for the capture on top.
    run(R"(
        a = mc.Grid3D:create({width = 4, height = 4})
        b = mc.Grid3D:create({width = 4, height = 4})
        a:retain()
        b:retain()
    )");
    // A frame later: the script's references are the grids' only ones.
    PoolManager::getInstance()->getCurrentPool()->clear();
    run(R"(
        a:beforeDraw()
        b:beforeDraw()
        a:release()
        a = nil
        b:afterDraw(mc.Scene:create())
        gl.enable(0x0B71)
        gl.disable(0x0B71)
        b:release()
        b = nil
    )");
    expectTheScreenBack(screen);
}

// A grid's capture and a render texture's pass a script ends out of order, the one begun inside the
// other's handler: whichever ends first, the screen's framebuffer and blending come back, and a grid
// or texture that goes meanwhile leaves nothing bound that it owned.
TEST_F(ScriptTargetsTest, CapturesAndPassesEndedOutOfOrderGiveTheScreenBack)
{
    run(kDepthScript);
    GLint screen = 0;
    glCheck(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screen));
    // `l` is an opaque red layer: drawn after the handler, it lands in the texture.
    const struct {
        const char* name;
        const char* handler;
        const char* steps;
    } cases[] = {
        {"capture begun in the pass, ended after it", "g:beforeDraw()",
         "rt:begin() h:visit() rt:endToLua() g:afterDraw(mc.Scene:create())"},
        {"capture begun in the pass, its grid gone after it", "g:beforeDraw()",
         "rt:begin() h:visit() rt:endToLua() g:release() g = nil"},
        {"capture begun in the pass, the texture gone, then the capture ended", "g:beforeDraw()",
         "rt:begin() h:visit() rt:endToLua() rt:release() rt = nil g:afterDraw(mc.Scene:create())"},
        {"capture begun before the pass, ended in it", "g:afterDraw(mc.Scene:create())",
         "g:beforeDraw() rt:begin() h:visit() l:visit() rt:endToLua()"},
        {"capture begun before the pass, its grid gone in it", "g:release() g = nil",
         "g:beforeDraw() rt:begin() h:visit() l:visit() rt:endToLua()"},
        {"capture begun before two passes, ended in the inner", "g:afterDraw(mc.Scene:create())",
         "g:beforeDraw() rt:begin() rt2:begin() h:visit() rt2:endToLua() l:visit() rt:endToLua()"},
        {"two captures around a pass, the outer ended in it", "g:afterDraw(mc.Scene:create())",
         "g2:beforeDraw() g:beforeDraw() rt:begin() h:visit() l:visit() rt:endToLua() g2:afterDraw(mc.Scene:create())"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(std::string(R"(
            g = mc.Grid3D:create({width = 4, height = 4})
            g:retain()
            rt = mc.RenderTexture:create(32, 32)
            rt:retain()
            rt2 = mc.RenderTexture:create(16, 16)
            rt2:retain()
            g2 = mc.Grid3D:create({width = 4, height = 4})
            g2:retain()
            l = mc.LayerColor:create({r = 255, g = 0, b = 0, a = 255}, 32, 32)
            l:retain()
            h = mc.GLNode:create()
            h:retain()
            h:registerScriptDrawHandler(function() )") + c.handler + R"( end)
        )");
        PoolManager::getInstance()->getCurrentPool()->clear();
        run(c.steps);
        if (std::string(c.steps).find("l:visit()") != std::string::npos) {
            auto* rt = static_cast<RenderTexture*>(luaNode("rt"));
            ASSERT_NE(rt, nullptr);
            Image* image = rt->newImage(false);
            ASSERT_NE(image, nullptr);
            const unsigned char* centre = image->getData() + (16 * 32 + 16) * 4;
            EXPECT_EQ(centre[0], 255);
            EXPECT_EQ(centre[3], 255);
            image->release();
        }
        // The depth test asks the capture on top, if any, for its depth buffer.
        GL::setDepthTest(true);
        GL::setDepthTest(false);
        run(R"(
            for _, name in ipairs({"g", "g2", "rt", "rt2", "h", "l"}) do
                if _G[name] then _G[name]:release() _G[name] = nil end
            end
        )");
        expectTheScreenBack(screen);
    }
}

} // namespace
} // namespace mica
