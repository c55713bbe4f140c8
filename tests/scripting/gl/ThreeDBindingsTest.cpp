// The 3D classes as scripts use them: models, meshes, skeletons, attach nodes, animations and
// the animate action, billboards, and the AABB, OBB and Ray value classes; a skinned model
// animated from Lua (golden).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "3d/Animation3D.h"
#include "3d/Sprite3D.h"
#include "core/base/PoolManager.h"
#include "core/frame/Director.h"
#include "core/image/Image.h"
#include "renderer/GLFunctions.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scripting/gl/LuaCaseTable.h"
#include "scripting/gl/LuaGLFixture.h"
#include "scripting/lua-bindings/manual/3d/lua_mica_3d_manual.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "support/GoldenImage.h"
#include "support/SizedView.h"
#include "support/TempDir.h"

namespace mica {
namespace {

// The view size, the viewport in drawGlobal and the golden comparison use this one value. The
// golden test also places its models in these units, so changing it would move them relative to
// the frame and call for a new golden image.
constexpr int kFrame = 64;

/// A cube from -1 to 1 with texture coordinates, one quad a face.
std::string cubeObj()
{
    std::ostringstream out;
    // The four texture corners are written once and shared by the six faces, because an OBJ face
    // can index positions and texture coordinates separately.
    out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    int vertex = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // The face centre is n, and u and v span the face. A corner is n + c[0] * u + c[1] *
            // v, so for axis 0 and sign -1 the corner (-1, -1) becomes (-1, -1, 1).
            float n[3] = {0, 0, 0}, u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
            n[axis] = static_cast<float>(sign);
            u[(axis + 1) % 3] = 1;
            // Giving v the sign of the face makes u cross v equal n on both sides of an axis. The
            // corner order is therefore counter-clockwise seen from outside for the six faces.
            // Without the sign, three faces would wind inwards and back-face culling would drop
            // the wrong ones.
            v[(axis + 2) % 3] = static_cast<float>(sign);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
                out << "v " << n[0] + c[0] * u[0] + c[1] * v[0] << ' ' << n[1] + c[0] * u[1] + c[1] * v[1] << ' '
                    << n[2] + c[0] * u[2] + c[1] * v[2] << '\n';
            out << "f";
            // OBJ indices start at 1, hence the + 1. Position indices run on through the file
            // while texture indices restart with the face: the first face is 1/1 2/2 3/3 4/4 and
            // the second 5/1 6/2 7/3 8/4.
            for (int k = 0; k < 4; ++k)
                out << ' ' << vertex + k + 1 << '/' << k + 1;
            out << '\n';
            // Faces share no positions, so the base moves on by four and the cube ends up with 24
            // of them.
            vertex += 4;
        }
    }
    return out.str();
}

/// Two segments along x bound to the bones b0 and b1 (b1 at x = 1), and an animation "turn"
/// that turns b1 by 90 degrees about z over one second.
std::string skinnedBar()
{
    std::ostringstream vertices;
    // Segment 0 covers x from 0 to 1 and segment 1 covers x from 1 to 2. They meet at x = 1, where
    // b1 sits, but have separate vertices there, so turning b1 opens the bar at the joint instead
    // of bending it.
    for (int segment = 0; segment < 2; ++segment) {
        const int x0 = segment;
        const float corners[4][2] = {{0, -0.2f}, {1, -0.2f}, {1, 0.2f}, {0, 0.2f}};
        // A vertex is 13 numbers in the order of the attribute list below: 3 for position, 2 for
        // texture, 4 weights and 4 bone indices. The full weight goes to one bone, whose index is
        // the segment number. The texture coordinate is the same throughout, so the bar samples a
        // single point of the texture. The comma is written before a vertex, and the empty
        // stream's position of 0 leaves it out for the first.
        for (const auto& c : corners)
            vertices << (vertices.tellp() > 0 ? "," : "") << x0 + c[0] << "," << c[1] << ",0, 0.5,0.5, 1,0,0,0, "
                     << segment << ",0,0,0";
    }
    const char* identity = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";
    // Matrices store the translation in elements 13 to 15, so b1 is 1 along x from b0. The part's
    // bone transforms undo the rest pose: b1 has -1 there, which takes a vertex at x = 2 to 1
    // before the bone puts it back at 2. The keyframes repeat the translation of 1 so that the
    // joint stays in place while it turns. The last rotation has sine and cosine of 45 degrees as
    // its quaternion parts, which is a turn of 90 degrees.
    return std::string(R"({"version": "0.3",
      "meshes": [{"attributes": [
          {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
          {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"},
          {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_WEIGHT"},
          {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_INDEX"}],
        "vertices": [)") + vertices.str() + R"(],
        "parts": [{"id": "bar", "indices": [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]}]}],
      "materials": [{"id": "m"}],
      "nodes": [
        {"id": "b0", "skeleton": true, "transform": )" + identity + R"(,
         "children": [{"id": "b1", "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1]}]},
        {"id": "bar", "skeleton": false, "transform": )" + identity + R"(,
         "parts": [{"meshpartid": "bar", "materialid": "m", "bones": [
            {"node": "b0", "transform": )" + identity + R"(},
            {"node": "b1", "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, -1,0,0,1]}]}]}],
      "animations": [{"id": "turn", "length": 1, "bones": [{"boneId": "b1", "keyframes": [
          {"keytime": 0, "translation": [1, 0, 0], "rotation": [0, 0, 0, 1]},
          {"keytime": 1, "translation": [1, 0, 0], "rotation": [0, 0, 0.70710678, 0.70710678]}]}]}]})";
}

// GoogleTest builds a new fixture for a test, so the model files, the folder and the Lua globals
// start fresh. Scripts hand objects to the C++ side through the globals sprite, box, bar and turn;
// the other script variables are locals.
class ThreeDBindingsTest : public test::LuaGLTest {
protected:
    void SetUp() override
    {
        // The base comes first because the steps below need its Lua state and GL context.
        test::LuaGLTest::SetUp();
        useSizedView(kFrame, kFrame);
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body but still
        // calls TearDown.
        ASSERT_TRUE(dir.valid());
        register_mica3d_module(L);
        writeImage("page.png");
        write("cube.obj", cubeObj());
        write("bar.c3t", skinnedBar());
        // The folder string ends in a slash so that scripts can append a bare file name, as in
        // folder .. "cube.obj".
        run(std::string(test::kRunCases) + "folder = '" + dir.path().string() + "/'");
        Texture2D* texture = director->getTextureCache()->addImage(path("page.png"));
        // An assertion that fails inside writeImage returns only from that helper, so this check
        // is what stops the setup when the page could not be written or loaded.
        ASSERT_NE(texture, nullptr);
        // This pushes one value, which lua_setglobal pops again, leaving the stack as it was. The
        // texture rows compare with this global by rawequal, so they depend on one native texture
        // always mapping to the same Lua object.
        object_to_luaval<Texture2D>(L, "mc.Texture2D", texture);
        lua_setglobal(L, "texture");
    }
    void TearDown() override
    {
        // The globals are dropped while the Lua state still exists, so the base TearDown has to
        // come last.
        run("texture = nil sprite = nil bar = nil box = nil");
        // Both caches are singletons that outlive the fixture. Emptying them keeps models and
        // animations loaded by one test out of the next.
        Sprite3DCache::getInstance()->removeAllSprite3DData();
        Animation3DCache::getInstance()->removeAllAnimations();
        test::LuaGLTest::TearDown();
    }

    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a script opens it.
    void write(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }

    /// 4 x 4: red on the left half, blue on the right.
    void writeImage(const std::string& name)
    {
        // Four bytes a pixel in RGBA order, 64 bytes in all. Columns 0 and 1 are red, columns 2
        // and 3 blue, and the alpha is 255.
        std::vector<unsigned char> pixels;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                pixels.insert(pixels.end(), {static_cast<unsigned char>(x < 2 ? 255 : 0), 0,
                                             static_cast<unsigned char>(x < 2 ? 0 : 255), 255});
        // The image is created with a reference of its own and is not autoreleased, so the release
        // at the end balances this new.
        auto* image = new Image();
        ASSERT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 4, 4, 8));
        ASSERT_TRUE(image->saveToFile(path(name), false));
        image->release();
    }

    // The chunk fills the global table cases. A row holds a name, a function and either the
    // expected result or, under error, the expected message. An empty string from caseFailures
    // means no row failed, and otherwise the text appears in the test output.
    void expectCases(const std::string& chunk) { EXPECT_EQ(test::caseFailures(L, chunk), ""); }

    /// Clears colour and depth and draws the node held by a Lua global.
    void drawGlobal(const char* global)
    {
        lua_getglobal(L, global);
        // The address is read as a Ref first and then cast down to Node, so that the compiler can
        // apply any offset between the two. A direct cast from an untyped address to Node could
        // not.
        auto* node = static_cast<Node*>(static_cast<Ref*>(detail::luaObjectAddress(L, -1)));
        // The pointer outlives the stack entry because the script has retained the node.
        lua_settop(L, 0);
        ASSERT_NE(node, nullptr);
        glViewport(0, 0, kFrame, kFrame);
        glClearColor(0, 0, 0, 1);
        glClearDepthf(1.0f);
        // glClear leaves the depth buffer alone while depth writes are masked off, and an earlier
        // draw may have left them off, so the mask is set before clearing.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Renderer* renderer = director->getRenderer();
        // The node is drawn without a scene or parent. The identity stands in for the parent
        // transform, and the dirty flag makes the node and its children compute their world
        // transforms anew. The visit queues draw commands, which the render call below then
        // executes.
        node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        renderer->render();
    }

    test::TempDir dir;
};

TEST_F(ThreeDBindingsTest, SpritesAndMeshes)
{
    // The rows share one sprite and one mesh and must run in table order: the row that passes "x"
    // as a blend factor expects 771, the value left by the row before, which shows that a refused
    // call changes nothing. Lookups that find nothing return nil, while wrong argument counts
    // raise an error, and the count leaves out self. The "nothing after the count" row reads the
    // last character itself, to pin where the message ends. With one mesh, index 0 is the only
    // valid one, so 1, -1 and 1e12 give nil.
    expectCases(R"(
        local cube = folder .. "cube.obj"
        sprite = mc.Sprite3D:create(cube)
        local mesh = sprite:getMesh()
        cases = {
            {"type", function() return lbind.type(sprite) end, "mc.Sprite3D"},
            {"with a texture path", function()
                return mc.Sprite3D:create(cube, folder .. "page.png"):getMesh():getTexture() ~= nil end, true},
            {"missing model", function() return mc.Sprite3D:create(folder .. "none.obj") end, nil},
            {"three arguments", function() return mc.Sprite3D:create(cube, "a", "b") end,
                error = "mc.Sprite3D:create has wrong number of arguments: 3, was expecting 1"},
            {"nothing after the count", function()
                local ok, message = pcall(mc.Sprite3D.create, mc.Sprite3D, cube, "a", "b")
                return message:sub(-1) end, "1"},
            {"mesh count", function() return sprite:getMeshCount() end, 1},
            {"mesh type", function() return lbind.type(mesh) end, "mc.Mesh"},
            {"mesh by index", function() return rawequal(sprite:getMeshByIndex(0), mesh) end, true},
            {"index past the list", function() return sprite:getMeshByIndex(sprite:getMeshCount()) end, nil},
            {"negative index", function() return sprite:getMeshByIndex(-1) end, nil},
            {"huge index", function() return sprite:getMeshByIndex(1e12) end, nil},
            {"mesh by unknown name", function() return sprite:getMeshByName("nobody") end, nil},
            {"a model without bones has an empty skeleton", function() return sprite:getSkeleton():getBoneCount() end,
                0},
            {"no attach node", function() return sprite:getAttachNode("b0") end, nil},
            {"texture object", function() sprite:setTexture(texture) return rawequal(mesh:getTexture(), texture) end,
                true},
            {"texture path", function() sprite:setTexture(folder .. "page.png") return mesh:getTexture() ~= nil end,
                true},
            {"mesh texture nil", function() mesh:setTexture(nil) return mesh:getTexture() end, nil},
            {"mesh visible", function() mesh:setVisible(false) local v = mesh:isVisible() mesh:setVisible(true)
                return v end, false},
            {"mesh blend refused", function() mesh:setBlendFunc(1) end,
                error = "invalid arguments in function 'lua_mica_3d_Mesh_setBlendFunc'"},
            {"mesh blend count", function() mesh:setBlendFunc(1, 2) end,
                error = "mc.Mesh:setBlendFunc has wrong number of arguments: 2, was expecting 1"},
            {"sprite blend", function() sprite:setBlendFunc(1, 771) local b = sprite:getBlendFunc()
                return b.src .. "," .. b.dst end, "1,771"},
            {"sprite blend count", function() sprite:setBlendFunc(1) end,
                error = "mc.Sprite3D:setBlendFunc has wrong number of arguments: 1, was expecting 2"},
            {"sprite blend not a number", function() sprite:setBlendFunc("x", 770) return sprite:getBlendFunc().dst end,
                771},
            {"light mask", function() sprite:setLightMask(6) return sprite:getLightMask() end, 6},
            {"cull face", function() sprite:setCullFace(0x0404) sprite:setCullFaceEnabled(false) return true end, true},
            {"inherits node", function() sprite:setPosition(3, 4) return sprite:getPositionX() end, 3},
        }
    )");
}

TEST_F(ThreeDBindingsTest, SpriteBoxIsTheSpritesOwnAndGoesWithIt)
{
    // The box is one Lua object that stands for the box inside the sprite. Moving the sprite does
    // not show in it until getAABB is called again, which is why the row calls it and ignores the
    // result: a cube from -1 to 1 moved to x = 10 then has its minimum at 9. The script must not
    // retain the sprite or give it a parent, or the pool below would not destroy it.
    expectCases(R"(
        sprite = mc.Sprite3D:create(folder .. "cube.obj")
        box = sprite:getAABB()
        cases = {
            {"type", function() return lbind.type(box) end, "mc.AABB"},
            {"one box", function() return rawequal(sprite:getAABB(), box) end, true},
            {"cube", function() return xyz(box._min) .. " " .. xyz(box._max) end, "-1,-1,-1 1,1,1"},
            {"moved in place", function() sprite:setPosition3D({x = 10, y = 0, z = 0}) sprite:getAABB()
                return xyz(box._min) end, "9,-1,-1"},
            {"count", function() sprite:getAABB(1) end,
                error = "mc.Sprite3D:getAABB has wrong number of arguments: 1, was expecting 0"},
        }
    )");
    // The sprite is only in the autorelease pool: draining it destroys the sprite.
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The Lua global box still exists, but the sprite that held its native box is gone. Using it
    // has to raise an error instead of reading freed memory. Method calls and field reads are
    // checked separately.
    EXPECT_NE(errorOf("return box:isEmpty()").find("invalid 'self'"), std::string::npos);
    EXPECT_NE(errorOf("return box._min").find("invalid 'self'"), std::string::npos);
}

TEST_F(ThreeDBindingsTest, SkeletonBonesAndAttachNodes)
{
    // The two bones have the indices 0 and 1, and the rows do not assume which is which: the index
    // of the root plus that of b1 is 1 either way. Asking twice for the attach node of b1 must
    // return the same object, and the row that removes it comes after those rows. Misses differ by
    // call: looking up an unknown bone gives nil, the index of a nil bone is -1, and creating an
    // attach node from nil or from a mesh raises an error.
    expectCases(R"(
        bar = mc.Sprite3D:create(folder .. "bar.c3t")
        local skeleton = bar:getSkeleton()
        local b1 = skeleton and skeleton:getBoneByName("b1")
        cases = {
            {"skeleton type", function() return lbind.type(skeleton) end, "mc.Skeleton3D"},
            {"bone count", function() return skeleton:getBoneCount() end, 2},
            {"root count", function() return skeleton:getRootCount() end, 1},
            {"bone type", function() return lbind.type(b1) end, "mc.Bone3D"},
            {"bone by its index", function() return rawequal(skeleton:getBoneByIndex(skeleton:getBoneIndex(b1)), b1) end,
                true},
            {"root bone is the other", function()
                return skeleton:getBoneIndex(skeleton:getRootBone(0)) + skeleton:getBoneIndex(b1) end, 1},
            {"root past the list", function() return skeleton:getRootBone(1) end, nil},
            {"negative root", function() return skeleton:getRootBone(-1) end, nil},
            {"bone past the list", function() return skeleton:getBoneByIndex(2) end, nil},
            {"unknown bone", function() return skeleton:getBoneByName("nobody") end, nil},
            {"nil bone index", function() return skeleton:getBoneIndex(nil) end, -1},
            {"update", function() skeleton:updateBoneMatrix() return true end, true},
            {"attach node", function() return lbind.type(bar:getAttachNode("b1")) end, "mc.AttachNode"},
            {"attach node again", function() return rawequal(bar:getAttachNode("b1"), bar:getAttachNode("b1")) end,
                true},
            {"attach node of no bone", function() return bar:getAttachNode("nobody") end, nil},
            {"remove", function() bar:removeAttachNode("b1") bar:removeAllAttachNode() return true end, true},
            {"attach node create", function() return lbind.type(mc.AttachNode:create(b1)) end, "mc.AttachNode"},
            {"attach node without a bone", function() return mc.AttachNode:create(nil) end,
                error = "invalid arguments in function 'lua_mica_3d_AttachNode_create'"},
            {"a mesh is no bone", function() return mc.AttachNode:create(bar:getMesh()) end,
                error = "invalid arguments in function 'lua_mica_3d_AttachNode_create'"},
        }
    )");
}

TEST_F(ThreeDBindingsTest, AnimationsAndTheAnimateAction)
{
    // The numbers tell the arguments apart. In the range row 0.25 is the start and 0.5 the length,
    // since an end time of 0.5 would give a duration of 0.25. Frames 0 to 15 at the default rate
    // of 30 last 0.5 seconds, as do frames 0 to 5 at 10. A negative speed is kept for playing
    // backwards, but a weight of -0.5 reads back as 0.5. Creating an animation without a name
    // gives a different object from the one named "turn". The transition time is compared with a
    // tolerance because a float 0.1 differs from Lua's double.
    expectCases(R"(
        local file = folder .. "bar.c3t"
        local animation = mc.Animation3D:create(file, "turn")
        cases = {
            {"type", function() return lbind.type(animation) end, "mc.Animation3D"},
            {"duration", function() return animation:getDuration() end, 1},
            {"first animation by default", function() return rawequal(mc.Animation3D:create(file), animation) end,
                false},
            {"unknown name", function() return mc.Animation3D:create(file, "run") end, nil},
            {"missing file", function() return mc.Animation3D:create(folder .. "none.c3t") end, nil},
            {"three arguments", function() return mc.Animation3D:create(file, "turn", 1) end,
                error = "mc.Animation3D:create has wrong number of arguments: 3, was expecting 1\n "},
            {"name not a string", function() return mc.Animation3D:create(file, {}) end,
                error = "invalid arguments in function 'lua_mica_3d_Animation3D_create'"},
            {"transition time", function() return math.abs(mc.Animate3D:getTransitionTime() - 0.1) < 1e-6 end, true},
            {"transition count", function() return mc.Animate3D:getTransitionTime(1) end,
                error = "mc.Animate3D:getTransitionTime has wrong number of arguments: 1, was expecting 0\n "},
            {"whole", function() return mc.Animate3D:create(animation):getDuration() end, 1},
            {"range", function() return mc.Animate3D:create(animation, 0.25, 0.5):getDuration() end, 0.5},
            {"two arguments", function() return mc.Animate3D:create(animation, 0.25) end,
                error = "mc.Animate3D:create has wrong number of arguments: 2, was expecting 1"},
            {"nil animation", function() return mc.Animate3D:create(nil) end, nil},
            {"frames at 30", function() return mc.Animate3D:createWithFrames(animation, 0, 15):getDuration() end, 0.5},
            {"frames at 10", function() return mc.Animate3D:createWithFrames(animation, 0, 5, 10):getDuration() end,
                0.5},
            {"frames count", function() return mc.Animate3D:createWithFrames(animation, 0) end,
                error = "mc.Animate3D:createWithFrames has wrong number of arguments: 2, was expecting 3\n "},
            {"speed reversed", function() local a = mc.Animate3D:create(animation) a:setSpeed(-2) return a:getSpeed() end,
                -2},
            {"weight", function() local a = mc.Animate3D:create(animation) a:setWeight(-0.5) return a:getWeight() end,
                0.5},
            {"is an interval action", function() return mc.Animate3D:create(animation):isDone() end, false},
        }
    )");
}

TEST_F(ThreeDBindingsTest, BillBoards)
{
    // The second argument of create may be a mode or a rectangle, and its type decides: 1 is a
    // mode, a table a rectangle. Two expected strings are joined values: "mc.BillBoard0" is the
    // type followed by mode 0, and "20" is the width 2 followed by mode 0. The number 5 is taken
    // as the file name "5", which does not exist, so the result is nil and not an error. A nil
    // texture, by contrast, raises one.
    expectCases(R"(
        local png = folder .. "page.png"
        cases = {
            {"empty", function() local b = mc.BillBoard:create() return lbind.type(b) .. b:getMode() end,
                "mc.BillBoard0"},
            {"file", function() return mc.BillBoard:create(png):getMode() end, 0},
            {"file and mode", function() return mc.BillBoard:create(png, 1):getMode() end, 1},
            {"number is a file name", function() return mc.BillBoard:create(5) end, nil},
            {"rectangle", function()
                local b = mc.BillBoard:create(png, {x = 0, y = 0, width = 2, height = 2})
                return b:getContentSize().width .. b:getMode() end, "20"},
            {"rectangle and mode", function()
                return mc.BillBoard:create(png, {x = 0, y = 0, width = 2, height = 2}, 1):getMode() end, 1},
            {"four arguments", function() return mc.BillBoard:create(png, 1, 2, 3) end,
                error = "mc.BillBoard:create has wrong number of arguments: 4, was expecting 2"},
            {"texture", function() return mc.BillBoard:createWithTexture(texture):getMode() end, 0},
            {"texture and mode", function() return mc.BillBoard:createWithTexture(texture, 1):getMode() end, 1},
            {"no texture", function() return mc.BillBoard:createWithTexture(nil) end, error = "createWithTexture"},
            {"set mode", function() local b = mc.BillBoard:create(png) b:setMode(1) return b:getMode() end, 1},
            {"is a sprite", function() return mc.BillBoard:create(png):getTexture() ~= nil end, true},
        }
    )");
}

TEST_F(ThreeDBindingsTest, ValueClasses)
{
    // Here unit is the origin and one is (1, 1, 1), so a box from them is the unit cube. Reading a
    // field copies it, so setting b._min.x changes only the copy; assigning a whole table works,
    // with absent parts as 0. Joined results need care: "001,1,1" is two calls returning no
    // values, then the maximum. select("#") tells no value from a nil. getCorners fills as many
    // entries as the table has, up to eight, and keeps the rest as points. A ray direction keeps
    // its length until transform: scaled by 2, (0, 0, 1) becomes (0, 0, 2) and is normalised back.
    expectCases(R"(
        local unit = {x = 0, y = 0, z = 0}
        local one = {x = 1, y = 1, z = 1}
        local function corners(t) local out = {} for i, p in ipairs(t) do out[i] = xyz(p) end
            return table.concat(out, " ") end
        local scale2 = {2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1}
        cases = {
            {"new box is empty", function() return mc.AABB:new():isEmpty() end, true},
            {"empty contains nothing", function() return mc.AABB:new():containPoint(unit) end, false},
            {"set", function() local b = mc.AABB:new() b:set(unit, one) return xyz(b:getCenter()) end, "0.5,0.5,0.5"},
            {"max corner inside", function() return mc.AABB:new(unit, one):containPoint(one) end, true},
            {"box count", function() return mc.AABB:new(1, 2) end,
                error = "mc.AABB:AABB has wrong number of arguments: 2, was expecting 0 \n"},
            {"field read is a copy", function() local b = mc.AABB:new(unit, one) b._min.x = 5 return b._min.x end, 0},
            {"field write", function() local b = mc.AABB:new(unit, one) b._min = {x = 5} return xyz(b._min) end,
                "5,0,0"},
            {"field write of no table", function() local b = mc.AABB:new(unit, one) b._min = 7 return xyz(b._min) end,
                "0,0,0"},
            {"transform", function() local b = mc.AABB:new(unit, one) b:transform(scale2) return xyz(b._max) end,
                "2,2,2"},
            {"reset", function() local b = mc.AABB:new(unit, one) b:reset() return b:isEmpty() end, true},
            {"native point arrays", function() local b = mc.AABB:new(unit, one)
                return select("#", b:getCorners(nil)) .. select("#", b:updateMinMax(nil, 3)) .. xyz(b._max) end,
                "001,1,1"},
            {"obb of a box", function()
                local o = mc.OBB:new(mc.AABB:new(unit, {x = 2, y = 4, z = 6}))
                return xyz(o._center) .. " " .. xyz(o._extents) .. " " .. xyz(o._xAxis) .. xyz(o._yAxis) end,
                "1,2,3 1,2,3 1,0,00,1,0"},
            {"obb new", function() return xyz(mc.OBB:new()._extents) end, "0,0,0"},
            {"obb of no points", function() return xyz(mc.OBB:new(nil, 4)._xAxis) end, "0,0,0"},
            {"obb of nil box", function() return mc.OBB:new(nil) end,
                error = "mc.OBB:OBB has wrong number of arguments: 1, was expecting 2 \n"},
            {"obb of points that are no nil", function() return mc.OBB:new({}, 4) end,
                error = "invalid arguments in function 'mc.OBB:OBB'"},
            {"obb corners", function()
                local o = mc.OBB:new(mc.AABB:new(unit, {x = 2, y = 2, z = 2}))
                return corners(o:getCorners({{}, {}, {}, {}, {}, {}, {}, {}})) end,
                "0,2,2 0,0,2 2,0,2 2,2,2 2,2,0 2,0,0 0,0,0 0,2,0"},
            {"obb three corners", function()
                local o = mc.OBB:new(mc.AABB:new(unit, {x = 2, y = 2, z = 2}))
                return corners(o:getCorners({1, 2, 3})) end, "0,2,2 0,0,2 2,0,2"},
            {"obb ten entries", function()
                local o = mc.OBB:new(mc.AABB:new(unit, {x = 2, y = 2, z = 2}))
                local t = o:getCorners({{}, {}, {}, {}, {}, {}, {}, {}, {x = 7}, "x"})
                return #t .. " " .. xyz(t[9]) .. " " .. xyz(t[10]) end, "10 7,0,0 0,0,0"},
            {"obb corners of nothing", function() return mc.OBB:new():getCorners({}) end,
                error = "Table's len equal 0"},
            {"obb contains", function() return mc.OBB:new(mc.AABB:new(unit, one)):containPoint({x = .5, y = .5, z = .5})
                end, true},
            {"obb intersects", function()
                local a = mc.OBB:new(mc.AABB:new(unit, one))
                local b = mc.OBB:new(mc.AABB:new({x = .5, y = .5, z = .5}, {x = 2, y = 2, z = 2}))
                local c = mc.OBB:new(mc.AABB:new({x = 5, y = 5, z = 5}, {x = 6, y = 6, z = 6}))
                return tostring(a:intersects(b)) .. tostring(a:intersects(c)) .. select("#", a:intersects(nil)) end,
                "truefalse0"},
            {"obb set", function() local o = mc.OBB:new() o:set(one, unit, unit, unit, one) return xyz(o._center) end,
                "1,1,1"},
            {"ray new", function() return xyz(mc.Ray:new()._direction) end, "0,0,1"},
            {"ray kept as given", function() return xyz(mc.Ray:new(unit, {x = 0, y = 0, z = 3})._direction) end,
                "0,0,3"},
            {"ray transform normalises", function() local r = mc.Ray:new(one, {x = 0, y = 0, z = 1})
                r:transform(scale2) return xyz(r._origin) .. " " .. xyz(r._direction) end, "2,2,2 0,0,1"},
            {"ray hits", function()
                local r = mc.Ray:new({x = .5, y = .5, z = -5}, {x = 0, y = 0, z = 1})
                return r:intersects(mc.OBB:new(mc.AABB:new(unit, one))) end, true},
            {"ray misses", function()
                local r = mc.Ray:new({x = 5, y = .5, z = -5}, {x = 0, y = 0, z = 1})
                return r:intersects(mc.OBB:new(mc.AABB:new(unit, one))) end, false},
            {"ray and a box of the wrong kind", function()
                return select("#", mc.Ray:new():intersects(mc.AABB:new())) end, 0},
            {"ray set", function() local r = mc.Ray:new() r:set(one, one) return xyz(r._direction) end, "1,1,1"},
            {"ray count", function() mc.Ray:new():set(one) end,
                error = "mc.Ray:set has wrong number of arguments: 1, was expecting 2 \n"},
            {"self of another class", function() return mc.AABB.isEmpty(mc.Ray:new()) end, error = "invalid 'self'"},
        }
    )");
}

TEST_F(ThreeDBindingsTest, SkinnedModelAnimatedFromLuaGolden)
{
    // Half the animation: the second segment turned by 45 degrees; a textured cube beside it.
    run(R"(
        bar = mc.Sprite3D:create(folder .. "bar.c3t")
        bar:setTexture(texture)
        bar:setScale(14)
        bar:setCullFaceEnabled(false)
        bar:setPosition(8, 10)
        local cube = mc.Sprite3D:create(folder .. "cube.obj")
        cube:setTexture(texture)
        cube:setScale(1 / 2)
        cube:setPosition3D({x = 3, y = 2.5, z = 0})
        cube:setRotation3D({x = 30, y = 45, z = 0})
        bar:addChild(cube)
        bar:retain()
        turn = mc.Animate3D:create(mc.Animation3D:create(folder .. "bar.c3t", "turn"))
        turn:retain()
        turn:startWithTarget(bar)
        turn:step(0)
        turn:step(0.5)
    )");
    // The script steps the action by hand, first by 0 and then by 0.5 of its one second, so the
    // pose does not depend on a clock. At scale 14 the joint lies at 8 + 14 = 22 along x, and the
    // second segment rises from there. The cube is a child of the bar, so its offset (3, 2.5) is
    // scaled too and puts it at (50, 45), with half an edge of 7 before its rotation.
    EXPECT_TRUE(test::renderedFrameMatchesGolden("scripting/gl/goldens/lua_skinned_bar.png", kFrame, kFrame, 1,
                                                 [&] { drawGlobal("bar"); }, {2, 0.01}));
    // The action is stopped while its target is still alive, and the two releases balance the
    // retains in the script, which kept both objects alive between the separate runs.
    run("turn:stop() turn:release() bar:release()");
}

} // namespace
} // namespace mica
