// What a game sets through the "gl" module on the engine's objects, against the same value given
// through the engine's own functions; and nodes a script draws into a render texture outside
// their tree, drawn in the tree afterwards.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/Renderer.h"
#include "renderer/TextureCache.h"
#include "scene/Node.h"
#include "scene/RenderTexture.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/GLTestContext.h"
#include "support/GoldenImage.h"
#include "support/SizedView.h"
#include "support/StateLeakReference.h"

namespace mica {
namespace {

constexpr int kWindow = 64;

constexpr const char* kHarness = R"(
    GL_TEXTURE_2D = 0x0DE1
    GL_TEXTURE_MAG_FILTER = 0x2800
    GL_TEXTURE_MIN_FILTER = 0x2801
    GL_NEAREST = 0x2600
    GL_LINEAR = 0x2601
    GL_CLAMP_TO_EDGE = 0x812F
    local scheduler = mc.Director:getInstance():getScheduler()

    -- A sprite of the sheet, magnified so that its filter shows, drawn by a program of the
    -- game's own that tints it with a uniform the engine never sets.
    function makeTintedSprite()
        local sprite = mc.Sprite:create(sheet, {x = 0, y = 0, width = 24, height = 24})
        sprite:setScale(2.3)
        sprite:setPosition(31.5, 30.5)
        program = mc.GLProgram:createWithByteArrays(
            "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_tex;"
                .. " void main() { gl_Position = MC_PMatrix * a_position; v_tex = a_texCoord; }",
            "varying vec2 v_tex; uniform vec4 u_tint;"
                .. " void main() { gl_FragColor = texture2D(MC_Texture0, v_tex) * u_tint; }")
        programId = program:getProgram()
        state = mc.GLProgramState:create(program)
        sprite:setGLProgramState(state)
        texture = sprite:getTexture()
        return sprite
    end

    function tint(r, g, b)
        gl._useProgram(programId)
        gl.uniform4f(gl._getUniformLocation(programId, "u_tint"), r, g, b, 1)
    end

    function filter(value)
        gl._bindTexture(GL_TEXTURE_2D, texture:getName())
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, value)
        gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, value)
    end

    -- Runs step each frame from where a game would: its update, a coroutine resumed there, or
    -- the draw handler of a GL node drawn before the rest. Each starts in the second frame (the
    -- scheduler's first tick), with "step" the count of its runs.
    function runEachFrame(where, step)
        local runs = 0
        local function counted()
            runs = runs + 1
            frameNo = runs
            step()
        end
        if where == "update" then
            entry = scheduler:scheduleScriptFunc(counted, 0, false)
        elseif where == "coroutine" then
            local co = coroutine.create(function()
                while true do counted() coroutine.yield() end
            end)
            entry = scheduler:scheduleScriptFunc(function() assert(coroutine.resume(co)) end, 0, false)
        else
            local node = mc.GLNode:create()
            local first = true
            node:registerScriptDrawHandler(function()
                if first then first = false return end
                counted()
            end)
            root:addChild(node, -1)
        end
    end

    function dropScene()
        if entry then scheduler:unscheduleScriptEntry(entry) end
        entry = nil
        root:release()
        root, program, programId, state, texture, rt = nil, nil, nil, nil, nil, nil
        collectgarbage()
    end
)";

class ScriptGameStateTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        test::LuaGLTest::SetUp();
        useSizedView(kWindow, kWindow);
        glCheck(glClearColor(0, 0, 0, 1));
        const std::string sheet = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/demo/sheet.png";
        lua_pushstring(L, sheet.c_str());
        lua_setglobal(L, "sheet");
        run(kHarness);
    }
    void TearDown() override
    {
        while (glGetError() != GL_NO_ERROR) {
        }
        test::LuaGLTest::TearDown();
    }

    Node* global(const char* name)
    {
        lua_getglobal(L, name);
        auto* node = static_cast<Node*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        lua_settop(L, 0);
        return node;
    }

    /// Frames of the tree the code made under the global "root", as the Director runs them: the
    /// scheduler's callbacks, the clear and the tree's draws. The scene goes afterwards, and the
    /// textures with it, so that each run starts from a texture as loaded.
    std::vector<std::vector<uint8_t>> framesOf(const std::string& code, std::size_t frames)
    {
        run("root = mc.Node:create() root:retain() " + code);
        Node* root = global("root");
        std::vector<std::vector<uint8_t>> drawn;
        if (root == nullptr) {
            ADD_FAILURE() << "no root";
            return drawn;
        }
        Renderer* renderer = director->getRenderer();
        for (std::size_t frame = 1; frame <= frames; ++frame) {
            director->getScheduler()->update(1.0f / 60);
            GL::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            // Only what changed is computed again, as under the Director.
            root->visit(renderer, Mat4::IDENTITY, frame == 1 ? Node::FLAGS_TRANSFORM_DIRTY : 0);
            renderer->render();
            drawn.push_back(test::glTestContext().readPixels(0, 0, kWindow, kWindow));
        }
        return drawn;
    }

    void dropScene()
    {
        run("dropScene()");
        PoolManager::getInstance()->getCurrentPool()->clear();
        director->getTextureCache()->removeAllTextures();
    }
};

// Each change through "gl" on an object the engine made, from each place a game calls it, draws
// as the same value given through the engine's own functions: a uniform the engine never sets
// and a texture's filters stay the game's, a uniform the engine sets each draw is the engine's,
// and between the two roads the last one given wins.
TEST_F(ScriptGameStateTest, AValueAGameSetsThroughGLDrawsAsThroughTheEngine)
{
    const struct {
        const char* name;
        const char* viaGL;     // each frame, from where
        const char* viaEngine; // each frame, from the update
        bool blank{false};     // both roads draw nothing
        bool sequence{false};  // steps through values: only the last frame is compared
    } cases[] = {
        {"tint of the game's program each frame", "tint(0, 1, 0)",
         "state:setUniformVec4('u_tint', {x = 0, y = 1, z = 0, w = 1})"},
        {"tint of the game's program once", "if frameNo == 1 then tint(0, 1, 0) end",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 0, y = 1, z = 0, w = 1}) end"},
        {"tint the program state holds is the engine's",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end tint(1, 0, 0)",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end"},
        {"the game program's matrix is sent again by the engine",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end "
         "tint(1, 1, 1) gl.uniformMatrix4fv(gl._getUniformLocation(programId, 'MC_PMatrix'), false, 16, "
         "{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end"},
        {"nearest filtering of the sprite's texture",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end filter(GL_NEAREST)",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end "
         "texture:setAliasTexParameters()"},
        {"nearest through the engine, then linear through gl",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) "
         "texture:setAliasTexParameters() end if frameNo == 2 then filter(GL_LINEAR) end",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end", false, true},
        {"linear through gl, then nearest again through the engine",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) "
         "texture:setAliasTexParameters() end if frameNo == 2 then filter(GL_LINEAR) end "
         "if frameNo == 3 then texture:setAliasTexParameters() end",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) "
         "texture:setAliasTexParameters() end", false, true},
        {"nearest through gl, then linear again through the engine",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end "
         "if frameNo == 2 then filter(GL_NEAREST) end if frameNo == 3 then texture:setAntiAliasTexParameters() end",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end", false, true},
        {"nearest through the texture's parameters, then linear through its switch",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) "
         "texture:setTexParameters(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE) end "
         "if frameNo == 2 then texture:setAntiAliasTexParameters() end",
         "if frameNo == 1 then state:setUniformVec4('u_tint', {x = 1, y = 1, z = 1, w = 1}) end", false, true},
    };
    const char* const places[] = {"update", "coroutine", "handler"};
    constexpr std::size_t kFrames = 4;
    const test::GoldenTolerance exact{0, 0.0};
    for (const auto& c : cases) {
        for (const char* where : places) {
            SCOPED_TRACE(std::string(c.name) + ", from the " + where);
            const std::vector<std::vector<uint8_t>> viaGL = framesOf(
                std::string("root:addChild(makeTintedSprite()) runEachFrame('") + where + "', function() " + c.viaGL
                    + " end)",
                kFrames);
            dropScene();
            const std::vector<std::vector<uint8_t>> viaEngine = framesOf(
                std::string("root:addChild(makeTintedSprite()) runEachFrame('update', function() ") + c.viaEngine
                    + " end)",
                kFrames);
            dropScene();
            ASSERT_EQ(viaGL.size(), kFrames);
            ASSERT_EQ(viaEngine.size(), kFrames);
            // The draw handler's change reaches the sprite in the frame it runs: it draws first.
            for (std::size_t frame = c.sequence ? kFrames - 1 : 0; frame < kFrames; ++frame) {
                EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/game_state_") + std::to_string(&c - cases)
                                                  + "_" + where + "_" + std::to_string(frame + 1),
                                              kWindow, kWindow, viaEngine[frame], viaGL[frame], exact))
                    << "frame " << frame + 1;
            }
            EXPECT_EQ(test::drawsSomething(viaGL.back()), !c.blank);
        }
    }
}

// The last round's guarantee stays for the programs every sprite shares: a script's uniform on
// one is put back, so that the other sprites draw as before.
TEST_F(ScriptGameStateTest, AUniformOnASharedProgramIsPutBack)
{
    const std::string scene = R"(
        local sprite = mc.Sprite:create(sheet, {x = 0, y = 0, width = 24, height = 24})
        sprite:setPosition(32, 32)
        root:addChild(sprite)
        shared = sprite:getGLProgram():getProgram()
    )";
    const std::vector<std::vector<uint8_t>> alone = framesOf(scene, 2);
    dropScene();
    const std::vector<std::vector<uint8_t>> changed = framesOf(scene + R"(
        runEachFrame('update', function()
            gl._useProgram(shared)
            gl.uniform1i(gl._getUniformLocation(shared, "MC_Texture0"), 3)
        end)
    )", 2);
    dropScene();
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_TRUE(test::drawsSomething(alone.back()));
    EXPECT_EQ(changed.back(), alone.back());
}

// A node a script draws into a render texture from its update, outside its tree (under a parent
// at the origin and away from it), draws in the tree as if it had not been: each kind of node,
// under its visit from a script. The texture's copy is the node at its own position.
TEST_F(ScriptGameStateTest, ANodeVisitedOutOfItsTreeDrawsInItsTreeAsBefore)
{
    const struct {
        const char* kind;
        const char* make; // sets the global "node"
    } kinds[] = {
        {"sprite", "node = mc.Sprite:create(sheet, {x = 0, y = 0, width = 16, height = 16})"},
        {"label", "node = mc.Label:createWithTTF({fontFilePath = fonts .. 'DejaVuSans-Bold.ttf', fontSize = 14}, 'Ag')"},
        {"stencil clip",
         R"(local shape = mc.DrawNode:create()
            shape:drawSolidRect({x = -6, y = -6}, {x = 6, y = 4}, {r = 1, g = 1, b = 1, a = 1})
            node = mc.ClippingNode:create(shape)
            node:addChild(mc.Sprite:create(sheet, {x = 0, y = 0, width = 16, height = 16})))"},
        {"scissor clip",
         R"(node = mc.ClippingRectangleNode:create({x = -6, y = -6, width = 12, height = 10})
            node:addChild(mc.Sprite:create(sheet, {x = 0, y = 0, width = 16, height = 16})))"},
        {"node with children",
         R"(node = mc.Node:create()
            local a = mc.Sprite:create(sheet, {x = 0, y = 0, width = 12, height = 12})
            local b = mc.Sprite:create(sheet, {x = 32, y = 0, width = 12, height = 12})
            b:setPosition(9, 5)
            a:addChild(b)
            node:addChild(a))"},
    };
    const struct {
        const char* name;
        const char* visit;
    } visits[] = {
        {"visit()", "node:visit()"},
        // Scripts reach no renderer: the other form is the engine's own.
    };
    const char* const parents[] = {"0, 0", "25, 14"};
    const std::string fonts = std::string(MICA_TESTS_SOURCE_DIR) + "/../res/fonts/";
    lua_pushstring(L, fonts.c_str());
    lua_setglobal(L, "fonts");
    const test::GoldenTolerance exact{0, 0.0};
    for (const auto& kind : kinds) {
        for (const char* parent : parents) {
            const std::string tree = std::string(kind.make) + R"(
                node:setPosition(12, 10)
                local parent = mc.Node:create()
                parent:setPosition()" + parent + R"()
                parent:addChild(node)
                root:addChild(parent)
                rt = mc.RenderTexture:create(32, 32)
                rt:retain()
            )";
            const std::vector<std::vector<uint8_t>> inTree = framesOf(tree, 2);
            run("rt:release()");
            dropScene();
            for (const auto& visit : visits) {
                SCOPED_TRACE(std::string(kind.kind) + " under a parent at " + parent + ", " + visit.name);
                const std::vector<std::vector<uint8_t>> visited = framesOf(tree + R"(
                    runEachFrame('update', function()
                        rt:beginWithClear(0, 0, 0, 1)
                        )" + visit.visit + R"(
                        rt:endToLua()
                    end)
                )", 2);
                ASSERT_EQ(visited.size(), 2u);
                for (std::size_t frame = 0; frame < 2; ++frame) {
                    EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/out_of_tree_") + kind.kind + "_"
                                                      + std::to_string(&visit - visits) + "_"
                                                      + std::to_string(parent == parents[0] ? 0 : 1) + "_"
                                                      + std::to_string(frame + 1),
                                                  kWindow, kWindow, inTree[frame], visited[frame], exact))
                        << "frame " << frame + 1;
                }
                // The copy: the node at its own position in the texture, whatever its parent's.
                auto* rt = static_cast<RenderTexture*>(global("rt"));
                ASSERT_NE(rt, nullptr);
                Image* image = rt->newImage(false);
                ASSERT_NE(image, nullptr);
                std::vector<uint8_t> copy(image->getData(), image->getData() + image->getDataLen());
                image->release();
                run("rt:release()");
                dropScene();
                // The reference copy: the same node drawn into the texture without any parent.
                framesOf(std::string(kind.make) + R"(
                    node:setPosition(12, 10)
                    node:retain()
                    rt = mc.RenderTexture:create(32, 32)
                    rt:retain()
                    runEachFrame('update', function()
                        rt:beginWithClear(0, 0, 0, 1)
                        node:visit()
                        rt:endToLua()
                    end)
                )", 2);
                rt = static_cast<RenderTexture*>(global("rt"));
                ASSERT_NE(rt, nullptr);
                image = rt->newImage(false);
                ASSERT_NE(image, nullptr);
                const std::vector<uint8_t> alone(image->getData(), image->getData() + image->getDataLen());
                image->release();
                EXPECT_TRUE(test::drawsSomething(alone));
                EXPECT_TRUE(test::framesMatch(std::string("scripting/gl/out_of_tree_copy_") + kind.kind + "_"
                                                  + std::to_string(&visit - visits) + "_"
                                                  + std::to_string(parent == parents[0] ? 0 : 1),
                                              32, 32, alone, copy, exact));
                run("rt:release() node:release() node = nil");
                dropScene();
            }
        }
    }
}

} // namespace
} // namespace mica
