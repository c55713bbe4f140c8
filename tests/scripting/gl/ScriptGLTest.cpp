// Scripts drawing with GL: a GL node whose Lua handler draws a triangle through the "gl" module
// (golden), the calls the module refuses, uniform read-back, immediate drawing arguments, and a
// handler that removes its own node.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/WeakRef.h"
#include "core/frame/Director.h"
#include "core/math/Mat4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Node.h"
#include "scene/NodeGrid.h"
#include "scene/RenderTexture.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/gl/LuaGLProgram.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/opengl/GLNode.h"
#include "scripting/lua-bindings/manual/opengl/lua_opengl.h"
#include "support/GLCallRecorder.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/SizedView.h"
#include "support/StateLeakReference.h"

namespace mica {
namespace {

// Runs Lua chunks that draw or change GL state and checks the effect in pixels read back, in the
// calls a handler logged, or in the error text. Most tests build a small node tree from a script,
// take a reference frame, let a handler or a script interfere, and compare the frames that follow.
// Handlers run while the renderer works through its queue, after the whole tree has been visited,
// so what they change can reach nodes already queued for that frame. Frames are 64 pixels square
// unless a test sets a larger view, and later tests depend on GL state being put back.
constexpr int kFrame = 64;

// GL's enums as scripts spell them, and a program drawing its vertices in one colour.
constexpr const char* kPrelude = R"(
    GL_TRIANGLES = 0x0004
    GL_COLOR_BUFFER_BIT = 0x4000
    GL_ARRAY_BUFFER = 0x8892
    GL_ELEMENT_ARRAY_BUFFER = 0x8893
    GL_STATIC_DRAW = 0x88E4
    GL_FLOAT = 0x1406
    GL_UNSIGNED_BYTE = 0x1401
    GL_UNSIGNED_SHORT = 0x1403
    GL_RGB = 0x1907
    GL_RGBA = 0x1908
    GL_BLEND = 0x0BE2
    GL_SCISSOR_TEST = 0x0C11
    GL_DEPTH_TEST = 0x0B71
    GL_VERTEX_SHADER = 0x8B31
    GL_FRAGMENT_SHADER = 0x8B30
    GL_TEXTURE_2D = 0x0DE1
    GL_UNPACK_ALIGNMENT = 0x0CF5
    GL_PACK_ALIGNMENT = 0x0D05
    GL_UNPACK_ROW_LENGTH = 0x0CF2
    GL_LINK_STATUS = 0x8B82

    program = glProgram("attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }", [[
        precision mediump float;
        uniform vec4 u_color; uniform mat4 u_matrix; uniform int u_count; uniform vec3 u_list[2];
        void main() {
            gl_FragColor = u_color + (u_matrix[3] + vec4(float(u_count)) + vec4(u_list[1], 0.0)) * 0.0001;
        }
    ]])
    buffer = glArrayBuffer({-0.8, -0.8, 0.8, -0.8, 0.0, 0.8})
)";

// Adds to the Lua and GL fixture a small view, a linked test program and a vertex buffer as the
// Lua globals "program" and "buffer", and helpers that draw either a whole tree or a single GL
// node. Chunks run in one Lua state per test, so globals set by one chunk are there for the next.
class ScriptGLTest : public test::LuaGLTest {
protected:
    /// A retained node the scripts know as the global "root"; the test releases it.
    Node* scriptRoot()
    {
        Node* root = Node::create();
        // The extra hold keeps the node through the pool drains some tests do in the middle; it is
        // balanced by the release at the end of each test that calls this.
        root->retain();
        object_to_luaval<Node>(L, "mc.Node", root);
        lua_setglobal(L, "root");
        return root;
    }

    /// The tree under `root` drawn alone over black, read back.
    std::vector<uint8_t> drawTree(Node* root)
    {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        // Flags of 0 tell the tree that nothing above it moved, so nodes may go on using the
        // transforms they have. A transform left wrong by an earlier visit therefore shows up in
        // the picture instead of being recomputed away.
        root->visit(director->getRenderer(), Mat4::IDENTITY, 0);
        // Draw handlers run in here, not during the visit above. By then every node of the tree
        // has already queued its own draw.
        director->getRenderer()->render();
        return test::glTestContext().readPixels(0, 0, kFrame, kFrame);
    }

    /// Draws a tree in which a handler copies a sprite into a target once, leaving the handler
    /// by `mode` ("fail", "remove", "drop"; "none" copies nothing), then lets go of the tree:
    /// whether the sprite went.
    bool spriteGoesAfterCopy(const std::string& mode, bool checkFrame)
    {
        test::LogCapture log;
        Node* root = scriptRoot();
        // The handler has local order 0 and the sprite's parent has 1, so the handler runs before
        // the sprite's own draw of the same frame. It clears `mode` before copying, which makes
        // the copy happen once. In "fail" the error leaves before rt:endToLua(), so the pass stays
        // open. In "remove" the extra hold keeps the sprite alive after it leaves the tree, and in
        // "drop" nothing in the script keeps it.
        run(R"(
            mode = nil
            held = nil
            local parent = mc.Node:create()
            parent:setPosition(20, 20)
            root:addChild(parent, 1)
            sprite = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
            sprite:setScale(0.25)
            sprite:setPosition(8, 8)
            parent:addChild(sprite)
            rt = mc.RenderTexture:create(32, 32)
            rt:retain()
            handler = mc.GLNode:create()
            handler:registerScriptDrawHandler(function()
                if mode == nil or mode == "none" then return end
                local current = mode
                mode = nil
                rt:beginWithClear(0, 0, 0, 0)
                sprite:visit()
                if current == "fail" then error("handler failed") end
                if current == "remove" then
                    held = sprite
                    held:retain()
                end
                if current == "remove" or current == "drop" then sprite:removeFromParent() end
                if current == "drop" then sprite = nil collectgarbage() end
                rt:endToLua()
            end)
            root:addChild(handler, 0)
        )");
        lua_getglobal(L, "sprite");
        // A weak reference watches the sprite without keeping it, so it can tell at the end
        // whether the sprite was destroyed.
        WeakRef<Node> sprite(static_cast<Node*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1))));
        lua_settop(L, 0);
        EXPECT_NE(sprite.get(), nullptr);
        // The tree alone holds the sprite: dropped by the handler, it would go in the pass.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The first draw settles the transforms of the new tree, and the second gives the picture
        // to compare with.
        drawTree(root);
        const std::vector<uint8_t> before = drawTree(root);
        // Arms the handler for the next draw. With "none" the handler returns at once, so that
        // case is the control without a copy.
        run("mode = '" + mode + "'");
        const std::vector<uint8_t> copied = drawTree(root);
        if (checkFrame)
            EXPECT_TRUE(test::framesMatch("scripting/gl/handler_way_out_" + mode, kFrame, kFrame, before, copied,
                                          {2, 0.0}));
        // The handler goes too: no later callback of a frame runs.
        run("handler:removeFromParent() handler = nil if held then held:release() held = nil sprite = nil end "
            "if sprite then sprite:removeFromParent() end sprite = nil rt:release() rt = nil collectgarbage()");
        // Lets go of what the pool still holds for the objects the script has just dropped. The
        // two draws after it pass without the handler, so that nothing kept for the length of a
        // frame can be what holds the sprite.
        PoolManager::getInstance()->getCurrentPool()->clear();
        drawTree(root);
        drawTree(root);
        root->release();
        // An empty weak reference means that the last hold is gone. The root was released just
        // before, so the tree cannot be what keeps the sprite either.
        return sprite.get() == nullptr;
    }

    // The order is fixed: the base makes the Lua state and the Director, the view needs the
    // Director, and the prelude calls glProgram and glArrayBuffer, which the helpers chunk
    // defines.
    void SetUp() override
    {
        test::LuaGLTest::SetUp();
        useSizedView(kFrame, kFrame);
        run(test::kGLProgramHelpers);
        run(kPrelude);
        // Checks the link here with GL's own log as the message, so a shader that fails to build
        // is reported once and clearly rather than as wrong pixels in each test.
        run("assert(gl._getProgramParameter(program, GL_LINK_STATUS) == 1, gl._getProgramInfoLog(program))");
    }
    void TearDown() override
    {
        // Has to come before the base's teardown, because it needs the Lua state and uses the
        // globals the prelude made.
        run("gl._deleteProgram(program) gl._deleteBuffer(buffer)");
        // Errors the refused and probing calls left for GL's next reader.
        while (glGetError() != GL_NO_ERROR) {
        }
        test::LuaGLTest::TearDown();
    }

    /// Queues the GL node held by a Lua global and runs the renderer.
    void drawNode(const char* global, const Mat4& transform = Mat4::IDENTITY, uint32_t flags = 0)
    {
        lua_getglobal(L, global);
        auto* node = static_cast<GLNode*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        lua_settop(L, 0);
        ASSERT_NE(node, nullptr);
        Renderer* renderer = director->getRenderer();
        node->draw(renderer, transform, flags);
        renderer->render();
    }
};

// Covers the whole road from a Lua handler to the screen: the arguments the handler gets, the GL
// calls it makes, and the pixels it reads back itself.
TEST_F(ScriptGLTest, HandlerDrawsATriangleThroughTheGLModule)
{
    // The vertices at plus or minus 0.8 fall on pixels 6.4 and 57.6 of the 64, so the triangle has
    // its base at y 6.4 and its tip at (32, 57.6), and the pixel read at (32, 24) lies well
    // inside. The program's other uniforms are zero after linking and add nothing to u_color,
    // which is why the colour read back is the one given.
    run(R"(
        node = mc.GLNode:create()
        node:retain()
        node:registerScriptDrawHandler(function(transform, flags)
            calls[#calls + 1] = #transform .. " " .. transform[1] .. transform[2] .. transform[6] .. transform[11]
                .. transform[16] .. transform[13] .. " " .. flags
            gl.viewport(0, 0, 64, 64)
            gl.disable(GL_SCISSOR_TEST)
            gl.disable(GL_BLEND)
            gl.disable(GL_DEPTH_TEST)
            gl.clearColor(0.0, 0.0, 0.5, 1.0)
            gl.clear(GL_COLOR_BUFFER_BIT)
            gl._useProgram(program)
            gl.uniform4f(gl._getUniformLocation(program, "u_color"), 1.0, 0.5, 0.0, 1.0)
            gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
            gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0)
            gl.enableVertexAttribArray(0)
            gl.drawArrays(GL_TRIANGLES, 0, 3)
            gl.disableVertexAttribArray(0)
            gl._bindBuffer(GL_ARRAY_BUFFER, 0)
            local centre = gl.readPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4)
            calls[#calls + 1] = table.concat(centre, ",")
        end)
    )");
    EXPECT_TRUE(test::renderedFrameMatchesGolden("scripting/gl/goldens/lua_triangle.png", kFrame, kFrame, 1,
                                                 [&] { drawNode("node", Mat4::IDENTITY, 2); }));
    // The first entry is the matrix size 16, then elements 1, 2, 6, 11, 16 and 13 of the identity,
    // which read 1, 0, 1, 1, 1, 0, then the flags 2. In the second, the green of 0.5 comes back as
    // 128 of 255.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"16 10111" "0 2", "255,128,0,255"}))
        << "the identity transform in storage order, the flags, and the triangle's colour read back";

    run("node:unregisterScriptDrawHandler()");
    // The same node drawn again without its handler must log nothing, which shows that
    // unregistering took effect and not just that the handler drew nothing visible.
    drawNode("node");
    EXPECT_TRUE(takeCalls().empty()) << "a GL node without a handler draws nothing";
    run("node:release() node = nil");
}

// Game logic in coroutines: a GL node made, given its handler and kept inside one, draws through
// that handler on every frame after the coroutine is gone.
TEST_F(ScriptGLTest, NodeMadeInACoroutineDrawsThroughItsHandler)
{
    // The first resume stops at the yield, and the second makes 200 nodes and keeps the last. The
    // handler is registered while the coroutine's own Lua thread is running, and that thread is
    // then dead, dropped and collected. A binding that had kept the thread to call through would
    // now be calling through one that no longer exists.
    run(R"(
        local co = coroutine.create(function()
            coroutine.yield()
            for i = 1, 200 do
                local made = mc.GLNode:create()
                if i == 200 then node = made end
            end
            node:retain()
            node:registerScriptDrawHandler(function(transform, flags)
                calls[#calls + 1] = #transform .. " " .. flags
            end)
        end)
        coroutine.resume(co)
        coroutine.resume(co)
        assert(coroutine.status(co) == "dead")
        co = nil
        collectgarbage()
    )");
    // The pixels do not matter here: one entry per draw, with the 16 matrix elements and the flags
    // passed in, proves that the handler ran three times.
    for (int frame = 0; frame < 3; ++frame)
        drawNode("node", Mat4::IDENTITY, 1);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"16 1", "16 1", "16 1"}));
    run("node:release() node = nil");
}

// An engine draw leaves its vertex-array object bound; what a handler binds, enables and points
// afterwards goes to the default one, and the engine's next draw reads its own state.
TEST_F(ScriptGLTest, HandlerBindingsLeaveTheEnginesNextDrawIntact)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png");
    ASSERT_NE(batch, nullptr);
    Sprite* sprite = Sprite::createWithTexture(batch->getTexture());
    sprite->setPosition(32, 32);
    batch->addChild(sprite);
    Renderer* renderer = director->getRenderer();
    // The dirty flag makes the batch recompute its transforms on each draw, so a difference
    // between the two pictures comes from GL state and not from a stale position.
    auto drawBatch = [&] {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        batch->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        return test::glTestContext().readPixels(0, 0, kFrame, kFrame);
    };
    const std::vector<uint8_t> before = drawBatch();
    // In GL the element buffer binding, the attribute pointers and their enabled flags belong to
    // the vertex-array object that is bound. Each of these calls would overwrite the batch's own
    // setup if its object were still bound: a buffer of triangle corners in place of its indices,
    // a wrong pointer for attribute 1, and attribute 3 switched on.
    run(R"(
        node = mc.GLNode:create()
        node:retain()
        node:registerScriptDrawHandler(function()
            gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer)
            gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
            gl.vertexAttribPointer(1, 2, GL_FLOAT, false, 0, 0)
            gl.enableVertexAttribArray(3)
        end)
    )");
    drawNode("node");
    // The batch is drawn straight after the handler, before any clean-up, since the cleaning chunk
    // below would hide what the handler left.
    EXPECT_TRUE(test::framesMatch("scripting/gl/batch_after_handler", kFrame, kFrame, before, drawBatch(), {2, 0.0}));
    // Undoes the handler's bindings by hand, so they do not outlive this test and the buffer is
    // unbound when the teardown deletes it.
    run(R"(
        gl.disableVertexAttribArray(3)
        gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
        node:release()
        node = nil
    )");
}

// A grid's target is visited under the grid's matrix, not its parent's: a script drawing it into
// a render texture must not leave it at the render texture's place in the next frame.
TEST_F(ScriptGLTest, GridTargetDrawnByAScriptKeepsItsPlaceInTheGrid)
{
    // The sprite is the grid's target and is not among its children. The grid stands at (20, 20)
    // and the sprite at (8, 8), so drawing the sprite at the render texture's place instead of the
    // grid's would move it visibly.
    NodeGrid* grid = NodeGrid::create();
    Sprite* sprite = Sprite::create(std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png");
    ASSERT_NE(sprite, nullptr);
    grid->retain();
    grid->setPosition(20, 20);
    sprite->setScale(0.25f);
    sprite->setPosition(8, 8);
    grid->setTarget(sprite);
    Renderer* renderer = director->getRenderer();
    auto drawGrid = [&](uint32_t flags) {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        grid->visit(renderer, Mat4::IDENTITY, flags);
        renderer->render();
        return test::glTestContext().readPixels(0, 0, kFrame, kFrame);
    };
    const std::vector<uint8_t> before = drawGrid(Node::FLAGS_TRANSFORM_DIRTY);
    // Gives the script the same sprite object, so the visit below works on the very node that the
    // grid draws.
    object_to_luaval<Node>(L, "mc.Node", sprite);
    lua_setglobal(L, "target");
    run(R"(
        local rt = mc.RenderTexture:create(32, 32)
        rt:beginWithClear(0, 0, 0, 0)
        target:visit()
        rt:endToLua()
        target = nil
    )");
    // The script ran outside a frame, so its pass is still in the queue. Rendering it here keeps
    // it out of the frame compared next.
    renderer->render();
    // Drawn with flags 0, unlike the reference: nothing asks for new transforms, so a matrix left
    // over from the script's visit would be used and seen.
    EXPECT_TRUE(test::framesMatch("scripting/gl/grid_target_after_script_visit", kFrame, kFrame, before,
                                  drawGrid(0), {2, 0.0}));
    grid->release();
}

// A handler drawing a node of the scene (off screen, under the handler's matrix) while the frame
// renders: the node's own draw later in the same frame is still at its place in the tree.
TEST_F(ScriptGLTest, NodeVisitedInsideAHandlerDrawsInItsPlaceThatFrame)
{
    Node* root = scriptRoot();
    // The handler's node is at (-1000, -1000), and the extra visit happens under its matrix, so
    // that copy falls outside the view. If the visit disturbed the sprite's own draw, which is
    // still waiting in the queue, the sprite would vanish from its place or move.
    run(R"(
        handlerVisits = false
        local parent = mc.Node:create()
        parent:setPosition(20, 20)
        root:addChild(parent, 1)
        sprite = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
        sprite:setScale(0.25)
        sprite:setPosition(8, 8)
        parent:addChild(sprite)
        local handler = mc.GLNode:create()
        handler:setPosition(-1000, -1000)
        handler:registerScriptDrawHandler(function()
            if handlerVisits then sprite:visit() end
        end)
        root:addChild(handler, 0)
    )");
    auto drawRoot = [&] {
        return drawTree(root);
    };
    // One draw to settle the new tree, then the reference with the handler still idle.
    drawRoot();
    const std::vector<uint8_t> before = drawRoot();
    run("handlerVisits = true");
    // The first frame shows whether the visit disturbs the draw queued in the same frame, the
    // second whether it left something behind for the next one.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(test::framesMatch("scripting/gl/sprite_visited_in_handler", kFrame, kFrame, before, drawRoot(),
                                      {2, 0.0}))
            << "frame " << i;
    }
    run("handlerVisits = false sprite = nil");
    // With the visits switched off again the picture must still be the reference, so the earlier
    // visits have no lasting effect on the sprite's transform.
    EXPECT_TRUE(test::framesMatch("scripting/gl/sprite_after_handler_visits", kFrame, kFrame, before, drawRoot(),
                                  {2, 0.0}));
    root->release();
}

// A handler copying a node of the scene into a target and leaving by every way: failing inside
// the pass, removing the node, dropping the scene's last hold on it. Once nothing holds the node,
// it goes; the frame draws it in its place when the pass was ended.
TEST_F(ScriptGLTest, NodeCopiedByAHandlerIsLetGoOnEveryWayOut)
{
    // `passEnded` tells whether the handler reached the end of its render-texture pass, and it
    // decides if the frame is compared. The failing handler does not reach it, so for that case
    // just the release of the node is checked.
    const struct {
        const char* name;
        const char* mode;
        bool passEnded;
    } cases[] = {
        {"no copy", "none", true},
        {"the handler fails inside the pass", "fail", false},
        {"the handler removes the node", "remove", true},
        {"the handler drops the node, which it alone held", "drop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(spriteGoesAfterCopy(c.mode, c.passEnded)) << "something still holds the node";
    }
}

// Disabled: the pass a failing handler leaves open is never ended, so the node it copied is not
// put back and draws that frame where the copy placed it.
TEST_F(ScriptGLTest, DISABLED_NodeCopiedByAFailingHandlerDrawsInItsPlaceThatFrame)
{
    // The returned answer about the sprite is ignored here: passing true makes the helper compare
    // the frame, and that comparison is the test.
    spriteGoesAfterCopy("fail", true);
}

// A reflection drawn by a handler that flips the node for the copy and turns it back only after
// the target's end: the screen shows the node as the frame queued it, unflipped.
TEST_F(ScriptGLTest, NodeFlippedForACopyDrawsAsQueuedThatFrame)
{
    Node* root = scriptRoot();
    // On screen the sprite stands at (20 + 8, 12 + 24) = (28, 36). For the copy it is turned over
    // with a scale of -0.25 and moved to y -4, and both are set back after the target's end. The
    // frame queued the sprite before the handler ran, so neither the flip nor the way back may
    // show in the sprite's own draw.
    run(R"(
        reflect = false
        local parent = mc.Node:create()
        parent:setPosition(20, 12)
        root:addChild(parent, 1)
        sprite = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
        sprite:setScale(0.25)
        sprite:setPosition(8, 24)
        parent:addChild(sprite)
        rt = mc.RenderTexture:create(32, 32)
        rt:retain()
        local handler = mc.GLNode:create()
        handler:registerScriptDrawHandler(function()
            if not reflect then return end
            rt:beginWithClear(0, 0, 0, 0)
            sprite:setScaleY(-0.25)
            sprite:setPositionY(-4)
            sprite:visit()
            rt:endToLua()
            sprite:setScaleY(0.25)
            sprite:setPositionY(24)
        end)
        root:addChild(handler, 0)
    )");
    drawTree(root);
    const std::vector<uint8_t> before = drawTree(root);
    run("reflect = true");
    // The second frame repeats the flip on a tree that has been through it once, so a transform
    // left flipped by the first frame is caught as well.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(test::framesMatch("scripting/gl/sprite_flipped_for_a_copy", kFrame, kFrame, before, drawTree(root),
                                      {2, 0.0}))
            << "frame " << i;
    }
    run("reflect = false rt:release() rt = nil sprite = nil");
    root->release();
}

// A parent moving every frame while a script draws its child into two render textures between
// frames: each frame matches one drawn without the script's visits.
TEST_F(ScriptGLTest, NodeVisitedTwiceAFrameFollowsItsMovingParent)
{
    Node* root = scriptRoot();
    // The 12 by 12 clip cuts through the sprite and moves with the parent, so both a stale sprite
    // position and a stale clip rectangle would change the picture. The render textures are
    // retained because they are used over several frames.
    run(R"(
        parent = mc.Node:create()
        root:addChild(parent)
        local clip = mc.ClippingRectangleNode:create({x = 0, y = 0, width = 12, height = 12})
        parent:addChild(clip)
        sprite = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
        sprite:setScale(0.25)
        sprite:setPosition(8, 8)
        clip:addChild(sprite)
        rts = {mc.RenderTexture:create(32, 32), mc.RenderTexture:create(32, 32)}
        for _, rt in ipairs(rts) do rt:retain() end
        function drawInto()
            for _, rt in ipairs(rts) do
                rt:beginWithClear(0, 0, 0, 0)
                sprite:visit()
                rt:endToLua()
            end
        end
    )");
    // Puts the parent at (10 + 3 * step, 20 - 2 * step), so (10, 20) at step 0 and (19, 14) at
    // step 3. The script's two visits come after the move and before the frame, when the sprite
    // has not yet been visited at its new place.
    auto drawRoot = [&](int step, bool script) {
        run("parent:setPosition(" + std::to_string(10 + 3 * step) + ", " + std::to_string(20 - 2 * step) + ")");
        if (script)
            run("drawInto()");
        return drawTree(root);
    };
    for (int step = 0; step < 4; ++step) {
        const std::vector<uint8_t> expected = drawRoot(step, false);
        // The cleared background gives bytes of 0 and an alpha of 255, so a byte in between can
        // come from nothing but the sprite. Without this check two empty frames would match.
        ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](uint8_t v) { return v != 0 && v != 255; }))
            << "the clipped sprite is on screen";
        // Moves on to the next step first, so that the frame compared below is reached by a real
        // move back and not by drawing twice at the same place.
        drawRoot(step + 1, true);
        EXPECT_TRUE(test::framesMatch("scripting/gl/moving_parent_after_visits", kFrame, kFrame, expected,
                                      drawRoot(step, true), {2, 0.0}))
            << "step " << step;
    }
    run("for _, rt in ipairs(rts) do rt:release() end rts = nil sprite = nil parent = nil");
    root->release();
}

// A game's own program that draws its texture's shape in the colour of its `u_tint`.
const char* const kTintProgram = R"(
    function tintProgram()
        local vs = [[
            attribute vec4 a_position;
            attribute vec2 a_texCoord;
            varying vec2 v_uv;
            void main() { gl_Position = MC_PMatrix * a_position; v_uv = a_texCoord; }
        ]]
        local fs = [[
            #ifdef GL_ES
            precision mediump float;
            #endif
            uniform vec4 u_tint;
            varying vec2 v_uv;
            void main() { gl_FragColor = vec4(u_tint.rgb, 1.0) * step(0.0, texture2D(MC_Texture0, v_uv).a); }
        ]]
        return mc.GLProgram:createWithByteArrays(vs, fs)
    end
)";

// Two sprites share a game program: one is given its tint through its state, the other only
// through gl, between frames or from a draw handler drawn before both. Each frame matches the one
// where both are given their tints through their states.
TEST_F(ScriptGLTest, SharedGameProgramKeepsTheTintAScriptGave)
{
    Node* root = scriptRoot();
    run(kTintProgram);
    // Both sprites have a state of their own over one program, at x 16 and x 48. The program's
    // u_tint is a single value in GL, so the engine has to send the right tint before each
    // sprite's draw. The handler's node has order -1 and is drawn before both sprites.
    run(R"(
        gameProgram = tintProgram()
        local function sprite(x)
            local s = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
            s:setScale(0.125)
            s:setPosition(x, 32)
            s:setGLProgramState(mc.GLProgramState:create(gameProgram))
            root:addChild(s)
            return s
        end
        given = sprite(16):getGLProgramState()
        otherSprite = sprite(48)
        other = otherSprite:getGLProgramState()
        given:setUniformVec4("u_tint", {x = 1, y = 0, z = 0, w = 1})
        function scriptTint()
            local id = gameProgram:getProgram()
            gl._useProgram(id)
            gl.uniform4f(gl._getUniformLocation(id, "u_tint"), 0, 1, 0, 1)
        end
        tintInHandler = false
        local handler = mc.GLNode:create()
        handler:registerScriptDrawHandler(function()
            if tintInHandler then scriptTint() end
        end)
        root:addChild(handler, -1)
    )");
    auto drawRoot = [&] {
        return drawTree(root);
    };
    // The reference gives both tints through the states, red on the left and green on the right.
    // The loop below has to reach the same picture with the green coming from gl.
    run(R"(other:setUniformVec4("u_tint", {x = 0, y = 1, z = 0, w = 1}))");
    const std::vector<uint8_t> expected = drawRoot();
    const struct {
        const char* name;
        const char* eachFrame;
    } roads[] = {{"between frames", "scriptTint()"}, {"from a draw handler", "tintInHandler = true"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // A fresh state and a fresh script value: the program sends zeros there first.
        run("other = mc.GLProgramState:create(gameProgram) otherSprite:setGLProgramState(other) "
            "local id = gameProgram:getProgram() gl._useProgram(id) "
            "gl.uniform4f(gl._getUniformLocation(id, 'u_tint'), 0, 0, 0, 1) tintInHandler = false");
        // Draws once with the tint at black, so the green from the road before is really gone and
        // cannot make the next frames match by itself.
        drawRoot();
        for (int i = 0; i < 2; ++i) {
            // Repeated before each frame. For the handler road it just sets the flag again, and
            // the tint is given inside the draw.
            run(road.eachFrame);
            EXPECT_TRUE(test::framesMatch("scripting/gl/shared_program_script_tint", kFrame, kFrame, expected,
                                          drawRoot(), {2, 0.0}))
                << "frame " << i;
        }
    }
    run("gameProgram = nil given = nil other = nil otherSprite = nil");
    root->release();
}

// What the script gave stays the value at the location until GL itself changes it: a call GL
// refuses, or one at a location the program lacks, keeps it (and keeps nothing); linking the
// program again through gl resets it to GL's zeros.
TEST_F(ScriptGLTest, AScriptTintLastsUntilGLChangesIt)
{
    Node* root = scriptRoot();
    run(kTintProgram);
    // Reads the red, green and blue of the pixel at (48, 32), the middle of the sprite tinted
    // through gl: byte (32 * 64 + 48) * 4 = 8384. The shader's step(0.0, alpha) is 1 for an alpha
    // from 0 up, so this pixel is the tint itself and can be compared exactly.
    const auto otherTint = [&] {
        const std::vector<uint8_t> pixels = drawTree(root);
        const size_t at = (static_cast<size_t>(32) * kFrame + 48) * 4;
        return std::vector<uint8_t>(pixels.begin() + at, pixels.begin() + at + 3);
    };
    // u_tint is a vec4, so GL refuses a single float or a matrix at its location and leaves the
    // value, which stays green. A relink sets uniforms back to zero, so the last row expects
    // black.
    const struct {
        const char* name;
        const char* call;
        std::vector<uint8_t> tint;
    } cases[] = {
        {"a call of another shape", "gl.uniform1f(tintAt, 5)", {0, 255, 0}},
        {"a matrix call", "gl.uniformMatrix4fv(tintAt, false, 16, {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1})", {0, 255, 0}},
        {"a location the program lacks", "gl.uniform4f(tintAt + 1000, 0, 0, 1, 1)", {0, 255, 0}},
        {"linked again through gl", "gl._linkProgram(gameProgram:getProgram())", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is made anew for each case, since a case may relink the program and would
        // otherwise hand its state to the next. The sprite at 16 has its tint in its state; the
        // one at 48 has none there, so its colour depends on what gl was given.
        run(R"(
            root:removeAllChildren()
            gameProgram = tintProgram()
            for _, x in ipairs({16, 48}) do
                local s = mc.Sprite:create(")" MICA_TESTS_SOURCE_DIR R"(/../res/demo/sheet.png")
                s:setScale(0.125)
                s:setPosition(x, 32)
                s:setGLProgramState(mc.GLProgramState:create(gameProgram))
                root:addChild(s)
                if x == 16 then s:getGLProgramState():setUniformVec4("u_tint", {x = 1, y = 0, z = 0, w = 1}) end
            end
            local id = gameProgram:getProgram()
            gl._useProgram(id)
            tintAt = gl._getUniformLocation(id, "u_tint")
            gl.uniform4f(tintAt, 0, 1, 0, 1)
        )");
        // Makes sure that the script's tint is in effect before the case's call; otherwise an
        // unchanged green afterwards would prove nothing.
        EXPECT_EQ(otherTint(), (std::vector<uint8_t>{0, 255, 0}));
        // A uniform call acts on the current program, and the draw just made may have left another
        // one current, so the program is chosen again first.
        run(std::string("gl._useProgram(gameProgram:getProgram()) ") + c.call);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(otherTint(), c.tint) << "frame " << i;
        lua_getglobal(L, "tintAt");
        const int tintAt = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        run("programId = gameProgram:getProgram()");
        lua_getglobal(L, "programId");
        const auto programId = static_cast<unsigned int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        // The record of script values must hold nothing for a location the program lacks. This is
        // checked after each case, including the one that made a call at exactly this location.
        EXPECT_EQ(GL::scriptUniform(programId, tintAt + 1000), nullptr);
    }
    run("gameProgram = nil root:removeAllChildren()");
    root->release();
}

// Filters given to an engine texture through gl and through its own functions, in turn: the
// last one given is the one drawn, as if given through `setTexParameters`.
TEST_F(ScriptGLTest, LastTextureFilterGivenWinsBetweenGLAndTheTexture)
{
    Sprite* sprite = Sprite::create(std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png");
    ASSERT_NE(sprite, nullptr);
    sprite->retain();
    // Enlarged three times, so that the two filters give visibly different pixels.
    sprite->setScale(3.0f);
    sprite->setPosition(32, 32);
    Texture2D* texture = sprite->getTexture();
    lua_pushnumber(L, texture->getName());
    lua_setglobal(L, "engineTexture");
    // Goes to the texture by its GL name and past the engine's texture object, so the object is
    // not told of the change through its own functions.
    run("function scriptFilter(f) gl._bindTexture(GL_TEXTURE_2D, engineTexture) "
        "gl.texParameteri(GL_TEXTURE_2D, 0x2801, f) gl.texParameteri(GL_TEXTURE_2D, 0x2800, f) end");
    Renderer* renderer = director->getRenderer();
    auto draw = [&] {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClear(GL_COLOR_BUFFER_BIT));
        sprite->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
        return test::glTestContext().readPixels(0, 0, kFrame, kFrame);
    };
    auto given = [&](GLenum filter) {
        texture->setTexParameters({filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
        return draw();
    };
    const std::vector<uint8_t> nearest = given(GL_NEAREST);
    const std::vector<uint8_t> linear = given(GL_LINEAR);
    // If the two filters drew the same picture, each step below would match whatever the texture's
    // filter was.
    ASSERT_NE(nearest, linear);
    enum Road { Script, AntiAlias, Alias, Params };
    const struct {
        Road road;
        bool linear;
    } steps[] = {{Script, false}, {AntiAlias, true}, {Script, false}, {AntiAlias, true}, {Alias, false},
                 {Script, true},  {Alias, false},    {Params, true},  {Alias, false},     {Script, true},
                 {Script, false}, {AntiAlias, true}};
    int index = 0;
    for (const auto& step : steps) {
        switch (step.road) {
        case Script:
            run(step.linear ? "scriptFilter(0x2601)" : "scriptFilter(0x2600)");
            break;
        case AntiAlias:
            texture->setAntiAliasTexParameters();
            break;
        case Alias:
            texture->setAliasTexParameters();
            break;
        case Params:
            texture->setTexParameters({GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE});
            break;
        }
        // The reference is picked by what the step asked for, and the draw goes through the
        // engine's own path, so a wrong filter kept by the texture or by the state cache shows up
        // here.
        EXPECT_TRUE(test::framesMatch("scripting/gl/last_filter_given", kFrame, kFrame,
                                      step.linear ? linear : nearest, draw(), {2, 0.0}))
            << "step " << index;
        ++index;
    }
    sprite->release();
}

// Removes nodes from their parent while their draws are waiting in the renderer's queue, which is
// the moment when the parent's hold was the last one.
TEST_F(ScriptGLTest, HandlerMayRemoveItsOwnNodeAndQueuedOnes)
{
    run(R"(
        parent = mc.Node:create()
        parent:retain()
        first = mc.GLNode:create()
        second = mc.GLNode:create()
        parent:addChild(first)
        parent:addChild(second)
        first:registerScriptDrawHandler(function()
            first:removeFromParent()
            second:removeFromParent()
            calls[#calls + 1] = "first"
        end)
        second:registerScriptDrawHandler(function() calls[#calls + 1] = "second" end)
    )");
    // Only the parent keeps the nodes now.
    PoolManager::getInstance()->getCurrentPool()->clear();
    Renderer* renderer = director->getRenderer();
    // Both nodes are queued before anything is rendered, so when the first handler removes the
    // second node, that node's draw is still to come.
    for (const char* name : {"first", "second"}) {
        lua_getglobal(L, name);
        auto* node = static_cast<GLNode*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        lua_settop(L, 0);
        ASSERT_NE(node, nullptr);
        node->draw(renderer, Mat4::IDENTITY, 0);
    }
    renderer->render();
    // "second" must be logged although its node had already lost its parent: the queue has to keep
    // what it is about to draw until it has drawn it.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"first", "second"})) << "queued nodes last the frame";
    // Drains the pool, after which the nodes have no holder left. The script's globals must then
    // read as null objects and not as addresses of freed ones.
    frame();
    run("assert(lbind.isnull(first) and lbind.isnull(second), 'gone after the frame') parent:release() parent = nil");
}

// Writes uniforms of several shapes through gl and reads them back, so a reader that returned a
// fixed number of components would be found out by the vec4, the matrix, the single int or the
// vec3.
TEST_F(ScriptGLTest, UniformsReadBackWithAllTheirComponents)
{
    // For the array forms the numbers before the table are counts: uniform3fv(second, 1, 3, ...)
    // sets one vec3 from three numbers. "u_list[1]" names the second element and has a location of
    // its own. The values are ones a float holds exactly, so the text compared below needs no
    // rounding.
    run(R"(
        gl._useProgram(program)
        local color = gl._getUniformLocation(program, "u_color")
        local matrix = gl._getUniformLocation(program, "u_matrix")
        local count = gl._getUniformLocation(program, "u_count")
        local second = gl._getUniformLocation(program, "u_list[1]")
        gl.uniform4f(color, 0.25, 0.5, 0.75, 1.0)
        gl.uniformMatrix4fv(matrix, false, 16, {1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16})
        gl.uniform1i(count, 7)
        gl.uniform3fv(second, 1, 3, {4, 5, 6})
        result = table.concat(gl._getUniform(program, color), ",") .. " | "
            .. table.concat(gl._getUniform(program, matrix), ",") .. " | "
            .. table.concat(gl._getUniform(program, count), ",") .. " | "
            .. table.concat(gl._getUniform(program, second), ",")
        gl._useProgram(0)
    )");
    lua_getglobal(L, "result");
    EXPECT_STREQ(lua_tostring(L, -1), "0.25,0.5,0.75,1 | 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16 | 7 | 4,5,6");
    lua_settop(L, 0);
}

// Calls plain functions with awkward numbers and asks GL itself what arrived, so it is the
// conversion in the binding that is tested and not just that the call went through.
TEST_F(ScriptGLTest, PlainCallsReadEachArgumentAsTheirGLParameter)
{
    // Signed parameters keep their sign (toward zero), unsigned ones take negatives as 0, GLboolean
    // any nonzero number as true.
    const struct {
        const char* code;
        GLenum state;
        std::vector<float> expected;
    } cases[] = {
        {"gl.scissor(-2, 3, 4.9, 5)", GL_SCISSOR_BOX, {-2, 3, 4, 5}},
        {"gl.clearStencil(-1)", GL_STENCIL_CLEAR_VALUE, {0}},
        {"gl.stencilMask(-5)", GL_STENCIL_WRITEMASK, {0}},
        {"gl.depthRangef(0.25, 0.75)", GL_DEPTH_RANGE, {0.25f, 0.75f}},
        {"gl.blendColor(0.5, 0.25, 1, 0)", GL_BLEND_COLOR, {0.5f, 0.25f, 1, 0}},
        {"gl.colorMask(1, 0, 2, 0)", GL_COLOR_WRITEMASK, {1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Room for four values, the largest any of these states returns. A shorter state fills
        // just the front, and `now` is cut to the expected length before comparing.
        std::vector<float> saved(4);
        glGetFloatv(c.state, saved.data());
        run(c.code);
        std::vector<float> now(4);
        glGetFloatv(c.state, now.data());
        now.resize(c.expected.size());
        EXPECT_EQ(now, c.expected);
        // Put back what the call changed for the tests after it.
        switch (c.state) {
        case GL_SCISSOR_BOX:
            glScissor(static_cast<GLint>(saved[0]), static_cast<GLint>(saved[1]), static_cast<GLsizei>(saved[2]),
                      static_cast<GLsizei>(saved[3]));
            break;
        case GL_STENCIL_CLEAR_VALUE: glClearStencil(static_cast<GLint>(saved[0])); break;
        // Set to all ones and not to the saved value: the mask has 32 bits and a float cannot hold
        // that many exactly, so what was read back may not be the same number.
        case GL_STENCIL_WRITEMASK: glStencilMask(~0u); break;
        case GL_DEPTH_RANGE: glDepthRangef(saved[0], saved[1]); break;
        case GL_BLEND_COLOR: glBlendColor(saved[0], saved[1], saved[2], saved[3]); break;
        case GL_COLOR_WRITEMASK: glColorMask(saved[0] != 0, saved[1] != 0, saved[2] != 0, saved[3] != 0); break;
        default: break;
        }
    }

    // isEnabled has to return a Lua boolean and getError a number. Blending is put back as it was
    // found, and the 0 at the end also says that none of the calls in this test left a GL error.
    run(R"(
        local wasOn = gl.isEnabled(GL_BLEND)
        gl.enable(GL_BLEND)
        local on = gl.isEnabled(GL_BLEND)
        gl.disable(GL_BLEND)
        local off = gl.isEnabled(GL_BLEND)
        if wasOn then gl.enable(GL_BLEND) end
        local err = gl.getError()
        result = type(on) .. " " .. tostring(on) .. " " .. tostring(off) .. " " .. type(err) .. " " .. err
    )");
    lua_getglobal(L, "result");
    EXPECT_STREQ(lua_tostring(L, -1), "boolean true false number 0");
    lua_settop(L, 0);
}

// Gives each binding an argument it must refuse and compares the complete message, because scripts
// see this text, down to its line breaks and spaces.
TEST_F(ScriptGLTest, RefusedCallsRaiseTheirErrors)
{
    struct Case {
        const char* code;
        const char* message;
    };
    // Some rows change the pixel alignments before the call they test, and these are global GL
    // state, so they are kept here and put back after the loop.
    GLint packAlignment = 0, unpackAlignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    // The counts in the messages follow from the other arguments. Two vec4 need 8 numbers, and 4
    // by 4 RGBA pixels need 64 bytes. Reading 3 by 2 RGB pixels with an alignment of 4 needs 21: a
    // row is 9 bytes, padded to 12 before the next one starts, and the last row is not padded, so
    // 12 + 9. The rows with 63, 15 and 20 are each one short of what is needed.
    const Case cases[] = {
        {"gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0)",
         "error in function 'glVertexAttribPointer': an offset needs a bound array buffer"},
        {"gl._bindBuffer(GL_ARRAY_BUFFER, buffer) local ok, e = pcall(gl.vertexAttribPointer, 0, 2, GL_FLOAT, false, 0, -4) "
         "gl._bindBuffer(GL_ARRAY_BUFFER, 0) error(e, 0)",
         "error in function 'glVertexAttribPointer'.\n     argument #6 is 'number'; 'non-negative count' expected.\n"},
        {"gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0)",
         "error in function 'glDrawElements': no element array buffer is bound"},
        {"gl.drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 3, {0, 1, 2})",
         "error in function 'glDrawElements'.\n     argument #4 is 'number'; 'count of at least 6' expected.\n"},
        {"gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, -3, {0, 1, 2})",
         "error in function 'glDrawElements'.\n     argument #4 is 'number'; 'non-negative count' expected.\n"},
        {"gl.bufferData(GL_ARRAY_BUFFER, -1, {}, GL_STATIC_DRAW)",
         "error in function 'glBufferData'.\n     argument #2 is 'number'; 'non-negative count' expected.\n"},
        {"gl.uniform4fv(0, 2, 4, {1, 2, 3, 4})",
         "error in function 'glUniform4fv'.\n     argument #3 is 'number'; 'count of at least 8' expected.\n"},
        {"gl.uniform2iv(0, -1, 0, {})",
         "error in function 'glUniform2iv'.\n     argument #2 is 'number'; 'non-negative count' expected.\n"},
        {"gl.uniformMatrix4fv(0, false, 15, {})",
         "error in function 'glUniformMatrix4fv'.\n     argument #3 is 'number'; 'count of at least 16' expected.\n"},
        {"gl.uniformMatrix3fv(0, false, 9, {})",
         "error in function 'glUniformMatrix3fv'.\n     argument #2 is 'boolean'; 'number' expected.\n"},
        {"gl.vertexAttrib4fv(0, 3, {1, 2, 3})",
         "error in function 'glVertexAttrib4fv'.\n     argument #2 is 'number'; 'count of at least 4' expected.\n"},
        {"gl.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 63)",
         "error in function 'glReadPixels'.\n     argument #7 is 'number'; 'count of at least 64' expected.\n"},
        {"gl.pixelStorei(GL_PACK_ALIGNMENT, 4) gl.readPixels(0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 20)",
         "error in function 'glReadPixels'.\n     argument #7 is 'number'; 'count of at least 21' expected.\n"},
        {"gl.readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, -1)",
         "error in function 'glReadPixels'.\n     argument #7 is 'number'; 'non-negative count' expected.\n"},
        {"gl._texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, 15, {})",
         "error in function 'glTexImage2D'.\n     argument #9 is 'number'; 'count of at least 16' expected.\n"},
        {"gl.pixelStorei(GL_UNPACK_ALIGNMENT, 4) gl._texSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 3, 2, GL_RGB, GL_UNSIGNED_BYTE, 20, {})",
         "error in function 'glTexSubImage2D'.\n     argument #9 is 'number'; 'count of at least 21' expected.\n"},
        {"gl.compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 4, 4, 0, 8, 4, {})",
         "error in function 'glCompressedTexImage2D'.\n     argument #8 is 'number'; 'count of at least 8' expected.\n"},
        {"gl.compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, 0x8D64, -8, 4, {})",
         "error in function 'glCompressedTexSubImage2D'.\n     argument #9 is 'number'; 'non-negative count' expected.\n"},
        {"gl.pixelStorei(GL_UNPACK_ROW_LENGTH, 4096)",
         "error in function 'glPixelStorei'.\n     argument #1 is 'number'; 'GL_PACK_ALIGNMENT or GL_UNPACK_ALIGNMENT' expected.\n"},
        {"gl._getUniform(program, 999)",
         "error in function 'glGetUniformfv'.\n     argument #2 is 'number'; 'location of a uniform of a readable type' expected.\n"},
        {"gl._createFramebuffer()", "error in function 'glGenFramebuffers'.\n     argument #1 is '[no object]'; 'number' expected.\n"},
        {"gl._createBuffer(1)", "error in function 'glGenBuffers'.\n     argument #1 is 'number'; '[no object]' expected.\n"},
        {"mc.DrawPrimitives.drawPoints({{x = 1, y = 1}}, 2)",
         "error in function 'drawPoints'.\n     argument #1 is 'table'; 'table of enough points' expected.\n"},
        {"mc.DrawPrimitives.drawPoly({{x = 1, y = 1}, 5}, 2, true)",
         "error in function 'mcDrawPoly'.\n     argument #1 is 'table'; 'table of points' expected.\n"},
        // A point or colour of none of its fields (an array) once drew nothing, or at the origin.
        {"mc.DrawPrimitives.drawLine({0, 0}, {x = 9, y = 9})",
         "bad argument #1 to 'drawLine' (table {x, y} expected, got a table with none of those fields)"},
        {"mc.DrawPrimitives.drawSolidRect({x = 0, y = 0}, {x = 9, y = 9}, {1, 0, 0, 1})",
         "bad argument #3 to 'drawSolidRect' (table {r, g, b, a} expected, got a table with none of those fields)"},
        {"mc.DrawPrimitives.drawPoly({{x = 1, y = 1}, {2, 2}}, 2, true)",
         "bad argument #1 to 'drawPoly' (list of tables {x, y} expected, entry #2 is a table with none of those fields)"},
        {"mc.DrawPrimitives.drawCatmullRom({{1, 2}, {3, 4}}, 4)",
         "bad argument #1 to 'drawCatmullRom' (list of tables {x, y} expected, entry #1 is a table with none of those "
         "fields)"},
        {"mc.GLNode.setShaderProgram(nil, nil)", "invalid 'self' in function 'setShaderProgram'"},
        {"mc.GLNode:create():registerScriptDrawHandler(nil)",
         "error in function 'registerScriptDrawHandler'.\n     argument #2 is 'nil'; '[not function]' expected.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Past the chunk's position.
        std::string error = errorOf(c.code);
        // Lua puts the chunk's name and line in front of a raised string, ending in "]:1: ", which
        // is 5 characters long. Messages raised without a position do not contain it and are
        // compared whole.
        const std::size_t at = error.find("]:1: ");
        if (at != std::string::npos)
            error = error.substr(at + 5);
        EXPECT_EQ(error, c.message);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    // The other side of the refusals: calls that are odd but allowed. 4 by 4 RGBA pixels fill 64
    // bytes, so in a table of 70 the last ones stay 0. Zero points, zero pixels and a list with an
    // entry that is no point raise nothing. The unknown attribute 99 gives size -1, an empty name
    // and a type of 4294967295, which is -1 as an unsigned 32-bit number.
    run(R"(
        local bytes = gl.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 70)
        assert(#bytes == 70 and bytes[70] == 0, "a longer table is filled as far as GL writes")
        assert(#gl.readPixels(0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0) == 0)
        gl.drawElements(GL_TRIANGLES, 3, 0x1406, 3, {0, 1, 2}) -- an index type GL has not: nothing
        mc.DrawPrimitives.drawPoints({{x = 1, y = 1}}, 0) -- no points: nothing
        mc.DrawPrimitives.drawCatmullRom({{x = 1, y = 1}, 5}, 4) -- not a point list: nothing
        local ext = gl.getSupportedExtensions()
        assert(type(ext) == "table" and #ext >= 1)
        local size, kind, name = gl._getActiveAttrib(program, 99)
        assert(size == -1 and kind == 4294967295 and name == "")
    )");
}

// A destroyed program given to a GL node is taken as nil, as the other bindings that take objects
// take it: the node is left with none, in a line, and nothing freed is drawn with.
TEST_F(ScriptGLTest, ADestroyedProgramIsTakenAsNil)
{
    // The script keeps `goneProgram` in a global but does not retain it, while the node is
    // retained, so the drain below takes the program and leaves the node. The node is given a
    // working program first; the nil found later therefore shows that it was replaced and not that
    // the call was ignored.
    ASSERT_EQ(errorOf("goneProgram = mc.GLProgram:create('missing.vsh', 'missing.fsh') "
                      "shaded = mc.GLNode:create() shaded:retain() "
                      "shaded:setShaderProgram(mc.GLProgramCache:getInstance():getGLProgram('ShaderPositionColor'))"),
              "");
    PoolManager::getInstance()->getCurrentPool()->clear();
    test::LogCapture log;
    // Checks first that the program really is destroyed, since otherwise the rest would be an
    // ordinary call. The release comes last because the assertion before it still uses the node.
    EXPECT_EQ(errorOf("assert(lbind.isnull(goneProgram)) shaded:setShaderProgram(goneProgram) "
                      "assert(shaded:getGLProgram() == nil) shaded:release()"),
              "");
    EXPECT_TRUE(log.contains("mc.GLNode:setShaderProgram: argument #1 is a destroyed mc.GLProgram: taken as nil"));
}

// Scripts delete the objects they made; the engine's names stay with the engine, and each
// refused name is logged once.
TEST_F(ScriptGLTest, ScriptsDeleteOnlyTheNamesTheyMade)
{
    const struct {
        const char* kind;
        const char* create;
        const char* remove;
        const char* exists;
        const char* logged;
        // `make` creates a name directly through GL, as the engine would, so the script module has
        // no record of it. `drop` deletes it the same way, past the module's refusal.
        GLuint (*make)();
        void (*drop)(GLuint);
        void (*use)(GLuint); // makes a generated name an object GL knows
    } cases[] = {
        {"buffer", "gl._createBuffer()", "gl._deleteBuffer", "gl.isBuffer", "gl: glDeleteBuffers of buffer",
         [] {
             GLuint n = 0;
             glGenBuffers(1, &n);
             // GL does not count a generated name as a buffer until it has been bound once, and
             // the script's check asks exactly that. The other generated kinds are bound for the
             // same reason, while glCreateProgram makes its object at once.
             glBindBuffer(GL_ARRAY_BUFFER, n);
             return n;
         },
         [](GLuint n) { glDeleteBuffers(1, &n); }, [](GLuint n) { glBindBuffer(GL_ARRAY_BUFFER, n); }},
        {"texture", "gl._createTexture()", "gl._deleteTexture", "gl.isTexture", "gl: glDeleteTextures of texture",
         [] {
             GLuint n = 0;
             glGenTextures(1, &n);
             glBindTexture(GL_TEXTURE_2D, n);
             return n;
         },
         [](GLuint n) { glDeleteTextures(1, &n); }, [](GLuint n) { glBindTexture(GL_TEXTURE_2D, n); }},
        {"program", "gl._createProgram()", "gl._deleteProgram", "gl.isProgram", "gl: glDeleteProgram of program",
         [] { return glCreateProgram(); }, [](GLuint n) { glDeleteProgram(n); }, [](GLuint) {}},
        {"framebuffer", "gl._createFramebuffer(1)", "gl._deleteFramebuffer", "gl.isFramebuffer",
         "gl: glDeleteFramebuffers of framebuffer",
         [] {
             GLuint n = 0;
             glGenFramebuffers(1, &n);
             glBindFramebuffer(GL_FRAMEBUFFER, n);
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
             return n;
         },
         [](GLuint n) { glDeleteFramebuffers(1, &n); },
         [](GLuint n) {
             glBindFramebuffer(GL_FRAMEBUFFER, n);
             glBindFramebuffer(GL_FRAMEBUFFER, 0);
         }},
        {"renderbuffer", "gl._createRenderbuffer(1)", "gl._deleteRenderbuffer", "gl.isRenderbuffer",
         "gl: glDeleteRenderbuffers of renderbuffer",
         [] {
             GLuint n = 0;
             glGenRenderbuffers(1, &n);
             glBindRenderbuffer(GL_RENDERBUFFER, n);
             glBindRenderbuffer(GL_RENDERBUFFER, 0);
             return n;
         },
         [](GLuint n) { glDeleteRenderbuffers(1, &n); },
         [](GLuint n) {
             glBindRenderbuffer(GL_RENDERBUFFER, n);
             glBindRenderbuffer(GL_RENDERBUFFER, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const GLuint engineName = c.make();
        // The raw GL calls changed bindings without the state cache knowing, so the cache has to
        // forget what it believed before the engine or a script goes on.
        GL::invalidateStateCache();
        lua_pushnumber(L, engineName);
        lua_setglobal(L, "engineName");
        // Makes the three functions of this kind available under the same global names, so one
        // script serves all five kinds.
        run(std::string("create = function() return ") + c.create + " end remove, exists = " + c.remove + ", "
            + c.exists);
        test::LogCapture log;
        // The engine's name is tried three times and must still exist afterwards. Removing 0 or a
        // name already removed is no refusal, so neither may add a line to the log.
        run(R"(
            local own = create()
            remove(own)
            assert(not exists(own), "the script's own name goes")
            for _ = 1, 3 do remove(engineName) remove(0) end
            assert(exists(engineName), "the engine's name stays")
            -- A name deleted once is the script's no more, and GL has nothing of it to delete.
            remove(own)
        )");
        // One line for three refused attempts: a repeated refusal of the same name stays quiet,
        // and none of the other calls logs anything.
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(std::string(c.logged) + " " + std::to_string(engineName) + " refused"));
        c.drop(engineName);
        GL::invalidateStateCache();

        // A name the scripts of a closed state made is not the next state's to delete: a context
        // made since may have given it to the engine. (The module opens again as for a new state.)
        run("kept = create()");
        lua_getglobal(L, "kept");
        const GLuint kept = static_cast<GLuint>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        // The script just created this name, so for most kinds GL knows no object behind it yet.
        // Without a first use the check that it still exists would fail even though nothing had
        // deleted it.
        c.use(kept);
        lbind_gl_module_open(L);
        lua_settop(L, 0);
        test::LogCapture refusal;
        // Takes the two functions from the freshly opened module before using them, then tries to
        // delete a name made before it was opened. It must be refused like an engine's name,
        // although a script created it.
        run(std::string("remove, exists = ") + c.remove + ", " + c.exists + " remove(kept)"
            + " assert(exists(kept), 'the name of another state stays')");
        EXPECT_TRUE(refusal.contains(std::string(c.logged) + " " + std::to_string(kept) + " refused"));
        c.drop(kept);
        GL::invalidateStateCache();
    }
}

// What the engine puts back after a handler is what the handler changed: a handler that changes
// nothing of the engine's state costs no GL call, one that changes a kind costs that kind's.
TEST_F(ScriptGLTest, OnlyWhatAHandlerChangedIsPutBack)
{
    // Each row gives the handler's code, the GL calls that must appear while the node is drawn,
    // and those that must not. The clear depth and clear stencil go back together, so
    // clearDepthf(0) lists both, while the clear colour is a kind of its own and is absent there.
    // A scissor test switched on has to be switched off again, hence glDisable.
    const struct {
        const char* code;
        std::vector<std::string> made;   // calls made after the handler's own, each at least once
        std::vector<std::string> absent; // calls not made at all
    } cases[] = {
        {"gl.getError()", {}, {"glGetIntegerv", "glGetFloatv", "glLineWidth", "glBindFramebuffer", "glClearColor",
                               "glActiveTexture", "glBlendEquation"}},
        {"gl.lineWidth(3)", {"glLineWidth"}, {"glGetIntegerv", "glBindFramebuffer", "glClearColor", "glPixelStorei",
                                              "glBlendEquation", "glDepthRangef", "glActiveTexture"}},
        {"gl.clearColor(1, 0, 1, 1)", {"glGetFloatv", "glClearColor"},
         {"glClearDepthf", "glClearStencil", "glBindFramebuffer", "glPixelStorei", "glLineWidth", "glViewport"}},
        {"gl.clearDepthf(0)", {"glGetFloatv", "glClearDepthf", "glClearStencil"},
         {"glClearColor", "glBindFramebuffer", "glPixelStorei", "glLineWidth", "glViewport"}},
        {"gl.enable(GL_SCISSOR_TEST)", {"glDisable"}, {"glBindFramebuffer", "glClearColor", "glLineWidth"}},
        {"gl._useProgram(program) gl.uniform4f(gl._getUniformLocation(program, 'u_color'), 1, 0, 0, 1)",
         {},
         {"glGetUniformfv", "glBindFramebuffer", "glClearColor", "glLineWidth", "glViewport"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        run(std::string("node = mc.GLNode:create() node:registerScriptDrawHandler(function() ") + c.code + " end)");
        // The record knows the engine's state, as it does after the engine's first frame.
        GL::lineWidth(1);
        GL::setScissorTest(false);
        // Starts after the two state calls above, so they are not counted. From here to the end of
        // the loop body each recorded call belongs to the one draw of the node, the handler's own
        // calls included.
        test::GLCallRecorder recorder;
        drawNode("node");
        std::vector<std::string> names;
        for (const test::GLCall& call : recorder.calls())
            names.push_back(call.name);
        const auto made = [&names](const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        for (const std::string& name : c.made)
            EXPECT_TRUE(made(name)) << name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(made(name)) << name;
        // A limit on the total as well, so that calls which no row names cannot pile up unnoticed.
        EXPECT_LE(names.size(), 12u);
        run("node = nil");
    }
}

// A handler that changes any state through the "gl" module, once: from then on the engine draws
// as if it had not run. The reference (sprites, a label, a depth-tested pair, clipped children)
// is compared with itself drawn alone, in the frame of the handler and the frame after; the
// Director's depth test and projection stay as the game set them.
struct LeakCase {
    const char* name;
    // Pasted into the body of a Lua function, so it may use locals and has the prelude's constants
    // and the globals `program` and `buffer` at hand.
    const char* code;
    // The handler draws on the left half itself: only the frame after is compared.
    bool draws{false};
    // The code runs from a scheduler callback before the frame's clear, not from a draw handler.
    bool scheduled{false};
};

// Adds nothing to the fixture; it gives the long test below a suite name of its own, so it can be
// selected or left out by that name.
class ScriptGLStateLeak : public ScriptGLTest {};

TEST_F(ScriptGLStateLeak, ReferenceAfterEachGLChangeDrawsAsAlone)
{
    // One row per kind of state, then the engine's own objects: uniforms of the program its
    // sprites share, and attempts to delete its buffers, textures, programs and framebuffers. The
    // loops over buffer names leave out `buffer`, which the scripts made and may therefore delete,
    // because other rows and the teardown still need it. Rows that change something and set it
    // back guard against an engine that looks at the last value alone. Keep each row independent
    // of the others, since they run in one Lua state and one GL context.
    const std::vector<LeakCase> cases = {
        {"a triangle with its own shader, cleaned up",
         R"(gl.viewport(0, 0, 64, 64)
            gl._useProgram(program)
            gl.uniform4f(gl._getUniformLocation(program, "u_color"), 1.0, 0.5, 0.0, 1.0)
            gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
            gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 0, 0)
            gl.enableVertexAttribArray(0)
            gl.drawArrays(GL_TRIANGLES, 0, 3)
            gl.disableVertexAttribArray(0)
            gl._bindBuffer(GL_ARRAY_BUFFER, 0)
            gl._useProgram(0))",
         true},
        {"blendFunc(0, 0)", "gl.blendFunc(0, 0)"},
        {"blendFuncSeparate", "gl.blendFuncSeparate(0, 0, 0, 0)"},
        {"blending off", "gl.disable(GL_BLEND)"},
        {"blend equation subtract", "gl.blendEquation(0x800A)"},
        {"blend equation separate", "gl.blendEquationSeparate(0x800B, 0x800A)"},
        {"blend colour", "gl.enable(GL_BLEND) gl.blendColor(1, 0, 1, 0)"},
        {"texture unit 1", "gl.activeTexture(0x84C1)"},
        {"a texture of its own",
         "local t = gl._createTexture() gl._bindTexture(GL_TEXTURE_2D, t) "
         "gl._texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, {255, 0, 255, 255})"},
        {"no program", "gl._useProgram(0)"},
        {"its own program", "gl._useProgram(program)"},
        {"scissor box and test", "gl.enable(GL_SCISSOR_TEST) gl.scissor(0, 0, 1, 1)"},
        {"scissor box alone", "gl.scissor(0, 0, 1, 1)"},
        {"depth test off", "gl.disable(GL_DEPTH_TEST)"},
        {"depth function never", "gl.depthFunc(0x0200)"},
        {"depth writes off", "gl.depthMask(0)"},
        {"depth range", "gl.depthRangef(1, 1)"},
        {"polygon offset", "gl.enable(0x8037) gl.polygonOffset(1, 100000)"},
        {"culling front and back", "gl.enable(0x0B44) gl.cullFace(0x0408)"},
        {"clockwise front faces, culled", "gl.enable(0x0B44) gl.frontFace(0x0900)"},
        {"stencil test never", "gl.enable(0x0B90) gl.stencilFunc(0x0200, 0, 255)"},
        {"stencil front never", "gl.enable(0x0B90) gl.stencilFuncSeparate(0x0404, 0x0200, 0, 255)"},
        {"stencil op and mask", "gl.stencilOp(0x1E01, 0x1E01, 0x1E01) gl.stencilMask(0)"},
        {"stencil op and mask separate", "gl.stencilOpSeparate(0x0405, 0, 0, 0) gl.stencilMaskSeparate(0x0405, 0)"},
        {"colour mask", "gl.colorMask(0, 0, 0, 0)"},
        {"viewport", "gl.viewport(0, 0, 8, 8)"},
        {"line width", "gl.lineWidth(5)"},
        {"sample coverage", "gl.enable(0x80A0) gl.enable(0x809E) gl.sampleCoverage(0, 0)"},
        {"dither off", "gl.disable(0x0BD0)"},
        {"its own framebuffer", "gl._bindFramebuffer(0x8D40, gl._createFramebuffer(1))"},
        {"its own renderbuffer", "gl._bindRenderbuffer(0x8D41, gl._createRenderbuffer(1))"},
        {"pixel alignments", "gl.pixelStorei(GL_UNPACK_ALIGNMENT, 8) gl.pixelStorei(GL_PACK_ALIGNMENT, 8)"},
        {"clear values", "gl.clearColor(1, 0, 1, 1) gl.clearDepthf(0) gl.clearStencil(255)"},
        {"attribute arrays", "gl.enableVertexAttribArray(2) gl.enableVertexAttribArray(5)"},
        {"attribute arrays through the cache", "gl.glEnableVertexAttribs(0)"},
        {"buffers bound", "gl._bindBuffer(GL_ARRAY_BUFFER, buffer) gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer)"},
        {"hint", "gl.hint(0x8192, 0x1101)"},
        // The engine's objects: a program the sprites share, names the engine made. (A texture's
        // filters a script sets stay, as those set through the texture do: ScriptGameStateTest.)
        {"sampler and matrices of the sprites' program",
         R"(gl._useProgram(spriteProgram)
            gl.uniform1i(gl._getUniformLocation(spriteProgram, "MC_Texture0"), 3)
            local zero = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
            gl.uniformMatrix4fv(gl._getUniformLocation(spriteProgram, "MC_PMatrix"), false, 16, zero)
            gl.uniformMatrix4fv(gl._getUniformLocation(spriteProgram, "MC_MVPMatrix"), false, 16, zero))"},
        {"sprites' program left current with its sampler on unit 2",
         R"(gl._useProgram(spriteProgram)
            gl.uniform1iv(gl._getUniformLocation(spriteProgram, "MC_Texture0"), 1, 1, {2}))"},
        // The background as it is, with depth and stencil clear values that would hide the reference.
        {"clear values from a scheduler callback", "gl.clearColor(0, 0, 0, 1) gl.clearDepthf(0) gl.clearStencil(255)",
         false, true},
        {"clear depth 0 from a scheduler callback", "gl.clearDepthf(0)", false, true},
        {"clear stencil from a scheduler callback", "gl.clearStencil(255)", false, true},
        {"clear depth 0 from a draw handler", "gl.clearDepthf(0)"},
        {"engine buffer names 1 to 64 deleted",
         "for i = 1, 64 do if i ~= buffer then gl._deleteBuffer(i) end end"},
        {"engine buffer names deleted from a scheduler callback",
         "for i = 1, 64 do if i ~= buffer then gl._deleteBuffer(i) end end", false, true},
        {"engine texture names 1 to 64 deleted", "for i = 1, 64 do gl._deleteTexture(i) end"},
        {"the sprites' own texture deleted", "gl._deleteTexture(spriteTexture)"},
        {"the sprites' program deleted", "gl._deleteProgram(spriteProgram)"},
        {"engine framebuffer and renderbuffer names 1 to 64 deleted",
         "for i = 1, 64 do gl._deleteFramebuffer(i) gl._deleteRenderbuffer(i) end"},
        // A state changed and set back, and the ones changed outside any draw.
        {"depth test off and on again", "gl.disable(GL_DEPTH_TEST) gl.enable(GL_DEPTH_TEST)"},
        {"blending changed and set back", "gl.blendFunc(0, 0) gl.blendFunc(1, 0x0303)"},
        {"sampler set and set back",
         R"(gl._useProgram(spriteProgram)
            local at = gl._getUniformLocation(spriteProgram, "MC_Texture0")
            gl.uniform1i(at, 3) gl.uniform1i(at, 0))"},
        {"depth test off from a scheduler callback", "gl.disable(GL_DEPTH_TEST)", false, true},
        {"viewport and scissor from a scheduler callback",
         "gl.viewport(0, 0, 8, 8) gl.enable(GL_SCISSOR_TEST) gl.scissor(0, 0, 1, 1)", false, true},
        {"its own framebuffer from a scheduler callback",
         "gl._bindFramebuffer(0x8D40, gl._createFramebuffer(1))", false, true},
        {"sprites' program uniforms from a scheduler callback",
         R"(gl._useProgram(spriteProgram)
            gl.uniform1i(gl._getUniformLocation(spriteProgram, "MC_Texture0"), 3))", false, true},
    };
    useSizedView(2 * test::kLeakHalf, test::kLeakHalf);
    // The reference contains a depth-tested pair, which needs the test on. It is also the game
    // setting that the handlers must leave as it is, and it is switched off again at the end of
    // the test.
    director->setDepthTest(true);
    glCheck(glClearColor(0, 0, 0, 1));

    // The sprites' program and sheet as the reference's sprites have them, for the handlers.
    {
        // Made just to read the GL names of the program and the texture that sprites of this sheet
        // use. Handing these to the scripts lets rows go for the engine's objects directly.
        Sprite* probe = Sprite::create(std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png");
        ASSERT_NE(probe, nullptr);
        lua_pushnumber(L, probe->getGLProgram()->getProgram());
        lua_setglobal(L, "spriteProgram");
        lua_pushnumber(L, probe->getTexture()->getName());
        lua_setglobal(L, "spriteTexture");
    }
    // The reference is drawn once with no handler in the tree, and its pixels are what all rows
    // are compared with.
    Node* alone = test::makeStateLeakReference();
    test::drawLeakFrame(alone);
    const std::vector<uint8_t> expected = test::referencePixels();
    // An empty reference would match other empty frames, and a change that made everything
    // disappear would pass.
    ASSERT_TRUE(test::drawsSomething(expected));
    const test::GameSettings settings = test::GameSettings::now();
    ASSERT_TRUE(settings.depthTest);
    const test::GoldenTolerance tolerance{3, 0.01};

    for (const LeakCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The code runs in the first frame alone, guarded by `ran`, so the second frame shows what
        // stayed behind. "ran" is logged after the code, so a row whose code raises an error
        // leaves no entry and fails further down. The C++ flag is pasted in as true or false to
        // choose between a scheduler callback and the draw handler; in a scheduled row the node
        // stays in the tree without a handler.
        run(std::string(R"(
            leakNode = mc.GLNode:create()
            leakNode:retain()
            local ran = false
            local function change()
                if ran then return end
                ran = true
            )") + c.code + R"(
                calls[#calls + 1] = "ran"
            end
            if )" + (c.scheduled ? "true" : "false") + R"( then
                local scheduler = mc.Director:getInstance():getScheduler()
                leakEntry = scheduler:scheduleScriptFunc(change, 0, false)
            else
                leakNode:registerScriptDrawHandler(change)
            end
        )");
        lua_getglobal(L, "leakNode");
        auto* node = static_cast<GLNode*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        lua_settop(L, 0);
        ASSERT_NE(node, nullptr);
        Node* root = Node::create();
        // Order -1 puts the handler ahead of the reference, so what it changes is in place when
        // the reference's draws come up in the same frame.
        root->addChild(node, -1);
        root->addChild(test::makeStateLeakReference());
        for (int frameIndex = 1; frameIndex <= 2; ++frameIndex) {
            // A frame as the Director runs it: the scheduler's callbacks, then the clear and the draws.
            director->getScheduler()->update(1.0f / 60);
            test::drawLeakFrame(root);
            if (frameIndex == 2 || !c.draws)
                EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/leak_") + std::to_string(&c - cases.data()) + "_"
                                                  + std::to_string(frameIndex),
                                              test::kLeakHalf, test::kLeakHalf, expected, test::referencePixels(),
                                              tolerance))
                    << "frame " << frameIndex;
            // Checked in both frames and for rows that draw too, because the Director's settings
            // must not change even while the picture may.
            EXPECT_TRUE(test::GameSettings::now() == settings) << "frame " << frameIndex;
        }
        // Exactly one entry: the code ran to its end, and it did not run again in the second
        // frame.
        EXPECT_EQ(takeCalls(), std::vector<std::string>{"ran"});
        // The entry would otherwise go on being called in the frames of all later rows.
        if (c.scheduled)
            run("mc.Director:getInstance():getScheduler():unscheduleScriptEntry(leakEntry) leakEntry = nil");
        run("leakNode:release() leakNode = nil");
        // Destroys this row's root and reference before the next row builds its own.
        PoolManager::getInstance()->getCurrentPool()->clear();
        // GL keeps an error until someone asks for it, so errors a row caused on purpose are read
        // away here and do not reach the checked calls of the next row.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    director->setDepthTest(false);
}

// A clear colour a script sets outside a draw handler is the game's background, the one way a
// script has to choose it; one set inside a handler is put back after it.
TEST_F(ScriptGLTest, AClearColourSetOutsideADrawHandlerIsTheBackground)
{
    auto* view = new test::SizedView(2 * test::kLeakHalf, test::kLeakHalf);
    director->setOpenGLView(view);
    view->release();
    // Starts from black, so a blue background can come from nothing but the script's call.
    glCheck(glClearColor(0, 0, 0, 1));
    // The chunk itself is outside any draw, so its blue is the choice that has to last. The
    // handler's red is set later, inside the draw, and has to be undone.
    run(R"(
        backgroundNode = mc.GLNode:create()
        backgroundNode:retain()
        backgroundNode:registerScriptDrawHandler(function() gl.clearColor(1, 0, 0, 1) end)
        gl.clearColor(0, 0, 1, 1)
    )");
    lua_getglobal(L, "backgroundNode");
    auto* node = static_cast<GLNode*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
    lua_settop(L, 0);
    ASSERT_NE(node, nullptr);
    Node* root = Node::create();
    root->addChild(node);
    // Two frames are needed: a frame is cleared before its handler runs, so a red that was not put
    // back would first show in the clear of the second frame.
    for (int frame = 1; frame <= 2; ++frame) {
        test::drawLeakFrame(root);
        const std::vector<uint8_t> pixels = test::referencePixels();
        // Nothing in the tree draws, so the first pixel is the plain clear colour. The bytes are
        // compared as ints so that a failure prints them as numbers.
        EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::vector<int>{0, 0, 255, 255}))
            << "frame " << frame;
    }
    run("backgroundNode:release() backgroundNode = nil");
    // The script's blue is meant to last, so the test itself has to set the colour back for those
    // that follow.
    glCheck(glClearColor(0, 0, 0, 1));
}

} // namespace
} // namespace mica
