/*
 * Builds small 3D models, turns them into sprites and checks the result through accessors,
 * recorded commands and rendered frames. Models come by two routes: OBJ text written to a
 * temporary directory and loaded by path, which goes through the sprite cache, or node, mesh and
 * material records assembled in memory and handed to ModelSprite. Drawing goes through drawNodes,
 * which visits the nodes to queue commands and then renders them. The fixture holds the temporary
 * directory and a white texture, and empties the process-wide cache after each test. The choice of
 * a lit program is made while drawing, so tests draw first and ask about it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "3d/Animate3D.h"
#include "3d/Animation3D.h"
#include "3d/Light.h"
#include "3d/Mesh.h"
#include "3d/Sprite3D.h"
#include "renderer/GLProgramState.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/SpriteGLFixture.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace mica {
namespace {

constexpr uint32_t kFloat = 0x1406;

// Describes a float attribute; the last field is its size in bytes, so attrib(0, 3) takes 12. In
// the layouts of these tests slot 0 carries the position, 2 the texture coordinate, 6 the normal,
// 7 the bone weights and 8 the bone indices.
MeshVertexAttrib attrib(int slot, int size)
{
    return MeshVertexAttrib{size, kFloat, slot, size * 4};
}

/// A cube from -1 to 1 with texture coordinates and normals, faces wound outward.
std::string cubeObj()
{
    std::ostringstream out;
    out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    // Counts the vertices written so far. OBJ indices start at 1 and run through the whole file,
    // so each face adds 1 to this count rather than starting over.
    int vertex = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            float n[3] = {0, 0, 0}, u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
            n[axis] = static_cast<float>(sign);
            u[(axis + 1) % 3] = 1;
            // Giving v the sign of the face keeps u x v equal to the normal, so corners run
            // counter-clockwise seen from outside on both sides of an axis. For axis 0 and sign
            // -1, u is (0, 1, 0) and v is (0, 0, -1), whose cross product is (-1, 0, 0). Without
            // the sign the three negative faces would be wound inward.
            v[(axis + 2) % 3] = static_cast<float>(sign);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
                out << "v " << n[0] + c[0] * u[0] + c[1] * v[0] << ' ' << n[1] + c[0] * u[1] + c[1] * v[1] << ' '
                    << n[2] + c[0] * u[2] + c[1] * v[2] << '\n';
            out << "vn " << n[0] << ' ' << n[1] << ' ' << n[2] << '\n';
            // One normal is written for each face, so its 1-based number follows from the vertex
            // count. On the second face vertex is 4, which gives normal 2 and the line "f 5/1/2
            // 6/2/2 7/3/2 8/4/2".
            const int face = vertex / 4 + 1;
            out << "f";
            for (int k = 0; k < 4; ++k)
                out << ' ' << vertex + k + 1 << '/' << k + 1 << '/' << face;
            out << '\n';
            vertex += 4;
        }
    }
    return out.str();
}

/// Exposes the build from records, so models can be made without files.
class ModelSprite : public Sprite3D {
public:
    static ModelSprite* make(const NodeDatas& nodes, const MeshDatas& meshes, const MaterialDatas& materials)
    {
        auto* sprite = new ModelSprite();
        // Handed to the autorelease pool before the build, so a sprite whose build fails is still
        // freed although the caller gets null. Callers that clear the pool themselves must retain
        // the sprite first.
        sprite->autorelease();
        return sprite->initFrom(nodes, meshes, materials) ? sprite : nullptr;
    }
};

// Each entry of parts pairs a mesh part id with the names of the bones it binds. An empty bone
// list makes a plain part, a filled one a skinned part. The same helper builds skeleton bones,
// since both trees are made of NodeData.
NodeData* modelNode(const std::string& id, const std::vector<std::pair<std::string, std::vector<std::string>>>& parts,
                    std::vector<NodeData*> children = {})
{
    auto* node = new NodeData();
    node->id = id;
    for (const auto& [partId, bones] : parts) {
        auto* part = new ModelData();
        part->meshPartId = partId;
        part->boneNames = bones;
        // Bones and inverse bind poses are matched by position, so there must be as many matrices
        // as names. Identity suits a bone bound at the origin; a test with an offset bone
        // overwrites its entry.
        part->inverseBindPoses.assign(bones.size(), Mat4::IDENTITY);
        node->parts.push_back(part);
    }
    node->children = std::move(children);
    return node;
}

/// One mesh of position and texture coordinate with one quad per part id.
MeshData* quadMesh(const std::vector<std::string>& partIds)
{
    auto* mesh = new MeshData();
    mesh->attributes = {attrib(0, 3), attrib(2, 2)};
    // Four vertices of five floats, x y z u v, spanning the unit square in the plane z = 0. All
    // the parts index these same four vertices, so they differ in id alone.
    mesh->vertices = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
    for (const std::string& id : partIds) {
        mesh->partIndices.push_back({0, 1, 2, 0, 2, 3});
        mesh->partIds.push_back(id);
    }
    return mesh;
}

// Gives each test its own directory for model files and one white texture, with which a drawn
// colour comes from the node's tint or the lights alone.
class Sprite3DTest : public test::SpriteGLFixture {
protected:
    void SetUp() override
    {
        SpriteGLFixture::SetUp();
        ASSERT_TRUE(dir.valid());
        root = dir.path().string() + "/";
        white = makeTexture(2, 2, [](int, int) { return Color4B(255, 255, 255, 255); });
        // This reference is given back in TearDown, so the texture lasts through a test that
        // clears the autorelease pool midway.
        white->retain();
    }
    void TearDown() override
    {
        white->release();
        // The cache is a singleton and would carry its entries into the next test. It is emptied
        // before the base fixture takes its own state down.
        Sprite3DCache::getInstance()->removeAllSprite3DData();
        SpriteGLFixture::TearDown();
    }

    std::string write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps the line ends as
        // written on every platform.
        std::ofstream(root + name, std::ios::binary) << text;
        return root + name;
    }

    /// Clears colour and depth, draws the nodes with the depth test and renders.
    void drawNodes(const std::vector<Node*>& nodes)
    {
        glCheck(glClearColor(0, 0, 0, 1));
        glCheck(glClearDepthf(1.0f));
        // glClear leaves the depth buffer alone while depth writes are masked off, so the mask is
        // set first. Otherwise depth from an earlier frame could survive and hide this one.
        glCheck(glDepthMask(GL_TRUE));
        glCheck(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
        for (Node* node : nodes)
            node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
        // Visiting has merely queued the commands; the pixels change here.
        renderer->render();
    }

    test::TempDir dir;
    std::string root;
    Texture2D* white{nullptr};
};

TEST_F(Sprite3DTest, ExtensionsAndTheCache)
{
    const std::string cube = cubeObj();
    struct Case {
        const char* name;
        bool loads;
    };
    // The contents are the same cube each time, so the name alone decides. Letter case in the
    // extension does not matter, and "obj" without a dot is a plain name, not an extension.
    const Case cases[] = {{"a.obj", true}, {"b.OBJ", true}, {"c.oBj", true}, {"d.xyz", false}, {"obj", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, cube);
        Sprite3D* sprite = Sprite3D::create(path);
        EXPECT_EQ(sprite != nullptr, c.loads);
    }
    EXPECT_EQ(Sprite3D::create(root + "missing.obj"), nullptr);
    // A path shorter than an extension must be refused, not read past its start.
    EXPECT_EQ(Sprite3D::create("ab"), nullptr);

    // The second sprite of a path takes everything from the cache: the file is gone by then.
    const std::string path = write("shared.obj", cube);
    Sprite3D* first = Sprite3D::create(path);
    ASSERT_NE(first, nullptr);
    std::filesystem::remove(path);
    Sprite3D* second = Sprite3D::create(path);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->getMeshCount(), first->getMeshCount());
    // These compare pointers: both sprites use the very same index data and program state objects,
    // not equal copies.
    EXPECT_EQ(second->getMesh()->getMeshIndexData(), first->getMesh()->getMeshIndexData());
    EXPECT_EQ(second->getMesh()->getGLProgramState(), first->getMesh()->getGLProgramState());
    // With the file removed, a key that misses the cache has nothing to load from, so null shows
    // that the two spellings are separate keys.
    EXPECT_EQ(Sprite3D::create(root + "shared.OBJ"), nullptr) << "keys are the path as passed";

    // A fresh sprite's content size is the x and y extent of its model box.
    EXPECT_FLOAT_EQ(first->getContentSize().width, 2.0f);
    EXPECT_FLOAT_EQ(first->getContentSize().height, 2.0f);
    // Six quads, each split into two triangles of three indices: 6 * 2 * 3 = 36.
    EXPECT_EQ(first->getMesh()->getIndexCount(), 36);
    EXPECT_EQ(first->getMesh()->getIndexFormat(), 0x1403u);
}

TEST_F(Sprite3DTest, VertexDataAndMeshSetters)
{
    MeshData record;
    record.attributes = {attrib(0, 3), attrib(6, 3)};
    // Six floats a vertex, position then normal. The positions are (0, 0, 0), (4, 0, 0), (0, 2, 0)
    // and (9, 9, 9), and the last is used by the second part alone.
    record.vertices = {0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 1, 9, 9, 9, 0, 0, 1};
    record.partIndices = {{0, 1, 2}, {0, 3, 1}};
    // There is one id for two parts; the part left over gets an empty id.
    record.partIds = {"p0"};
    AABB wrong;
    // Placed far from the vertices, so that a box taken from the record instead of computed would
    // show up at once in the maxima checked below.
    wrong.updateMinMax(std::vector<Vec3>{Vec3(-50, -50, -50)}.data(), 1);
    record.partBoxes = {wrong}; // fewer boxes than parts: every box is computed
    MeshVertexData* data = MeshVertexData::create(record);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->hasVertexAttrib(2));
    EXPECT_TRUE(data->hasVertexAttrib(6));
    ASSERT_EQ(data->getMeshIndexDataCount(), 2);
    EXPECT_EQ(data->getMeshIndexDataByIndex(1)->getId(), "");
    EXPECT_EQ(data->getMeshIndexDataById("p0"), data->getMeshIndexDataByIndex(0));
    EXPECT_EQ(data->getMeshIndexDataById("none"), nullptr);
    // A computed box covers just the vertices its part indexes: 0, 1 and 2 here, whose maximum is
    // (4, 2, 0). The vertex at (9, 9, 9) counts for the other part.
    EXPECT_EQ(data->getMeshIndexDataByIndex(0)->getAABB()._max, Vec3(4, 2, 0));
    EXPECT_EQ(data->getMeshIndexDataByIndex(1)->getAABB()._max, Vec3(9, 9, 9));

    // Records the buffers cannot hold are refused.
    MeshData empty;
    EXPECT_EQ(MeshVertexData::create(empty), nullptr);
    MeshData emptyPart;
    emptyPart.attributes = {attrib(0, 3)};
    emptyPart.vertices = {0, 0, 0};
    emptyPart.partIndices = {{}};
    EXPECT_EQ(MeshVertexData::create(emptyPart), nullptr);
    MeshData pastLastVertex; // the index names a vertex that is only partly present
    pastLastVertex.attributes = {attrib(0, 3), attrib(6, 3)};
    // Nine floats at six a vertex make one whole vertex and half of another. Index 1 would need
    // floats 6 to 11, so the vertex count has to be rounded down.
    pastLastVertex.vertices = {0, 0, 0, 0, 0, 1, 4, 0, 0};
    pastLastVertex.partIndices = {{0, 0, 1}};
    EXPECT_EQ(MeshVertexData::create(pastLastVertex), nullptr);
    MeshData wrappingLayout; // sizes whose sum overflows an int
    wrappingLayout.attributes = {attrib(0, 3), attrib(6, 3)};
    // Twice 0x7FFFFFF0 is 0xFFFFFFE0, which a 32-bit int would hold as -32.
    wrappingLayout.attributes[0].byteSize = 0x7FFFFFF0;
    wrappingLayout.attributes[1].byteSize = 0x7FFFFFF0;
    wrappingLayout.vertices = {0, 0, 0};
    wrappingLayout.partIndices = {{0, 0, 0}};
    EXPECT_EQ(MeshVertexData::create(wrappingLayout), nullptr);
    MeshData negativeSize;
    negativeSize.attributes = {attrib(0, 3), attrib(6, 3)};
    // The sum of the sizes is still positive, 12 - 8 = 4, and index 0 would fit such a stride.
    // Checking the total is therefore not enough; each size has to be checked.
    negativeSize.attributes[1].byteSize = -8;
    negativeSize.vertices = {0, 0, 0};
    negativeSize.partIndices = {{0, 0, 0}};
    EXPECT_EQ(MeshVertexData::create(negativeSize), nullptr);

    Mesh* mesh = Mesh::create("m", data->getMeshIndexDataByIndex(0), nullptr);
    // Counts real changes. The mesh starts visible, so the first call and the repeated false do
    // not report, and the other two do.
    int changes = 0;
    mesh->setVisibleChangedCallback([&] { ++changes; });
    mesh->setVisible(true);
    mesh->setVisible(false);
    mesh->setVisible(false);
    mesh->setVisible(true);
    EXPECT_EQ(changes, 2);

    // The material id is derived once texture, program state and indices are all there.
    EXPECT_EQ(mesh->getMeshCommand().getMaterialID(), 0u);
    mesh->setTexture(white);
    EXPECT_EQ(mesh->getMeshCommand().getMaterialID(), 0u);
    // With the indices given at creation and the texture set above, the program state is the last
    // piece the material id waits for.
    GLProgramState* state = GLProgramState::create(GLProgramCache::getInstance()->getGLProgram("Shader3DPosition"));
    mesh->setGLProgramState(state);
    const uint32_t id = mesh->getMeshCommand().getMaterialID();
    EXPECT_NE(id, 0u);
    mesh->setBlendFunc(BlendFunc{0x0302, 0x0303});
    EXPECT_EQ(mesh->getMeshCommand().getMaterialID(), id) << "an equal blend changes nothing";
    // The id depends on the blend function too, so meshes that blend differently do not share one.
    mesh->setBlendFunc(BlendFunc::ADDITIVE);
    EXPECT_NE(mesh->getMeshCommand().getMaterialID(), id);
    mesh->setTexture(static_cast<Texture2D*>(nullptr));
    EXPECT_EQ(mesh->getTexture(), nullptr);
}

TEST_F(Sprite3DTest, NodeTreeAndAccessors)
{
    // Two model nodes: the skinned part becomes a mesh of the sprite, the plain ones child
    // sprites; the children of a node whose parts all became meshes hang on the sprite.
    MeshDatas meshes;
    // One mesh holds every part the nodes below refer to, each found by its id.
    meshes.meshes.push_back(quadMesh({"skinned", "plain", "under", "onbone"}));
    MaterialDatas materials;
    NodeDatas nodes;
    nodes.skeleton.push_back(
        modelNode("bone0", {{"onbone", {}}}, {modelNode("bone1", {})}));
    nodes.nodes.push_back(modelNode("body", {{"skinned", {"bone0", "bone1"}}}, {modelNode("hat", {{"under", {}}})}));
    // No mesh has a part called "nowhere". The unknown id does not fail the model, and the node
    // still yields its sprite for "plain".
    nodes.nodes.push_back(modelNode("prop", {{"plain", {}}, {"nowhere", {}}}));
    nodes.nodes.push_back(modelNode("empty", {}));

    ModelSprite* sprite = ModelSprite::make(nodes, meshes, materials);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->getMeshCount(), 1);
    EXPECT_NE(sprite->getMesh()->getSkin(), nullptr);
    // The mesh goes by the id of its node, "body", not by the part id "skinned".
    EXPECT_EQ(sprite->getMeshByName("body"), sprite->getMesh());
    EXPECT_EQ(sprite->getMeshByIndex(1), nullptr);
    EXPECT_EQ(sprite->getMeshByIndex(-1), nullptr);
    EXPECT_EQ(sprite->getMeshByName("nope"), nullptr);
    ASSERT_NE(sprite->getSkeleton(), nullptr);
    EXPECT_EQ(sprite->getSkeleton()->getBoneCount(), 2);

    // In the records "hat" is a child of "body", but that node became a mesh and cannot have
    // children, so the lookup is made on the sprite itself.
    auto* hat = dynamic_cast<Sprite3D*>(sprite->getChildByName("hat"));
    ASSERT_NE(hat, nullptr) << "the child part is kept under the sprite";
    EXPECT_EQ(hat->getMeshCount(), 1);
    EXPECT_NE(dynamic_cast<Sprite3D*>(sprite->getChildByName("prop")), nullptr);
    EXPECT_NE(sprite->getChildByName("empty"), nullptr);

    // The part on the skeleton's root hangs on an attach node of that bone.
    AttachNode* attach = sprite->getAttachNode("bone0");
    ASSERT_NE(attach, nullptr);
    // Asking twice gives the same attach node, not a second one on the bone.
    EXPECT_EQ(sprite->getAttachNode("bone0"), attach);
    EXPECT_EQ(attach->getChildrenCount(), 1);
    EXPECT_EQ(sprite->getAttachNode("no such bone"), nullptr);
    sprite->removeAttachNode("no such bone");
    // Keeps the node alive past its removal, so that its parent can still be read on the next
    // lines.
    attach->retain();
    sprite->removeAttachNode("bone0");
    EXPECT_EQ(attach->getParent(), nullptr);
    attach->release();
    // Taken off by hand, the attach node stays valid for the map; asking again gives it back.
    AttachNode* again = sprite->getAttachNode("bone1");
    ASSERT_NE(again, nullptr);
    sprite->removeChild(again);
    // The sprite is held by nothing but the autorelease pool, so without this reference the clear
    // below would destroy it. The attach node, already taken off its parent, is then kept alive by
    // the sprite's map.
    sprite->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(sprite->getAttachNode("bone1"), again);
    sprite->removeAllAttachNode();
    // Since the pool has already given up its reference, this one is the last; the sprite must not
    // be used below.
    sprite->release();

    // Without a skeleton there are no attach nodes; without meshes the accessors give null.
    NodeDatas bare;
    MeshDatas noMeshes;
    ModelSprite* empty = ModelSprite::make(bare, noMeshes, materials);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getMesh(), nullptr);
    EXPECT_EQ(empty->getAttachNode("bone0"), nullptr);
    // With no mesh to enclose, the minimum is this fixed value on each axis, not zero.
    EXPECT_EQ(empty->getAABB()._min, Vec3(-99999, -99999, -99999));

    // More bones than the skinning programs hold refuse the model.
    NodeDatas big;
    big.skeleton.push_back(modelNode("bone0", {}));
    // One bone past the limit. The name repeats, so it is the entries in the list that count, not
    // distinct bones. The part does exist in the mesh, so the bone count is the sole reason to
    // refuse.
    big.nodes.push_back(modelNode("body", {{"skinned", std::vector<std::string>(61, "bone0")}}));
    // Opened just before the call, because the log is compared as a whole and messages from the
    // earlier builds must not be in it.
    test::LogCapture log;
    EXPECT_EQ(ModelSprite::make(big, meshes, materials), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Sprite3D: part 'skinned' of node 'body' binds 61 bones, more "
                                                     "than the skin palette's 60; model refused\n"}));
}

// Lights match a sprite when light flag and light mask share a bit, and the match is worked out
// again on each draw, so every change of lights is followed by a draw before it is checked. The
// second half looks at the sort order that a visit writes into the mesh command.
TEST_F(Sprite3DTest, LightsSwitchProgramsAndTransparencyOrdersByDepth)
{
    Sprite3D* sprite = Sprite3D::create(write("lit.obj", cubeObj()));
    ASSERT_NE(sprite, nullptr);
    sprite->setTexture(white);
    const auto programName = [&] {
        return GLProgramCache::getInstance()->getGLProgram("Shader3DPositionNormalTexture")
               == sprite->getMesh()->getGLProgramState()->getGLProgram();
    };
    // Mask 2 and flag 1 have no bit in common, whereas the second light's flag 2 does match.
    sprite->setLightMask(2);
    DirectionLight* other = DirectionLight::create(Vec3(0, 0, -1), Color3B::WHITE);
    other->setLightFlag(1u);
    scene->addChild(other);
    drawNodes({sprite});
    EXPECT_FALSE(sprite->isShaderUsingLight()) << "no shared bit with the light mask";
    DirectionLight* light = DirectionLight::create(Vec3(0, 0, -1), Color3B::WHITE);
    light->setLightFlag(2u);
    light->setEnabled(false);
    scene->addChild(light);
    drawNodes({sprite});
    EXPECT_TRUE(sprite->isShaderUsingLight()) << "a disabled matching light still chooses the lit programs";
    EXPECT_TRUE(programName());
    scene->removeChild(light);
    drawNodes({sprite});
    EXPECT_FALSE(sprite->isShaderUsingLight());
    scene->removeChild(other);

    // Transparent meshes during a camera pass are ordered by view depth.
    sprite->setOpacity(128);
    sprite->setPosition3D(Vec3(0, 0, -30));
    Camera* camera = Camera::create();
    // The order is the distance along the view axis: from the camera at z = 10 to the sprite at z
    // = -30 makes 40.
    camera->setPosition3D(Vec3(0, 0, 10));
    Camera::setVisitingCamera(camera);
    sprite->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    Camera::setVisitingCamera(nullptr);
    EXPECT_TRUE(sprite->getMesh()->getMeshCommand().isTransparent());
    EXPECT_NEAR(sprite->getMesh()->getMeshCommand().getGlobalOrder(), 40.0f, 1e-3f);
    sprite->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    EXPECT_EQ(sprite->getMesh()->getMeshCommand().getGlobalOrder(), sprite->getGlobalZOrder())
        << "outside a camera pass the node's order stays";
    EXPECT_TRUE(sprite->getMesh()->getMeshCommand().isTransparent());
    // Both visits queued commands that are not rendered here, so they are dropped before the
    // sprite they belong to goes away.
    renderer->clean();
}

TEST_F(Sprite3DTest, TexturedCubeGolden)
{
    // Four different texels, so that flipped, mirrored or swapped texture coordinates would each
    // change the picture.
    Texture2D* checker = makeTexture(2, 2, [](int x, int y) {
        static const Color4B c[4] = {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255),
                                     Color4B(255, 255, 255, 255)};
        return c[y * 2 + x];
    });
    Sprite3D* cube = Sprite3D::create(write("cube.obj", cubeObj()));
    ASSERT_NE(cube, nullptr);
    cube->setTexture(checker);
    cube->setPosition(32, 32);
    // The cube runs from -1 to 1, so its edges become 28 units long. Turned about x and y below,
    // it shows three faces, which also puts culling and the depth test into the picture.
    cube->setScale(14);
    cube->setRotation3D(Vec3(30, 45, 0));
    EXPECT_TRUE(test::renderedFrameMatchesGolden("3d/goldens/textured_cube.png", kFrame, kFrame, 1,
                                                 [&] { drawNodes({cube}); }, {2, 0.01}));
}

TEST_F(Sprite3DTest, LitCubeGolden)
{
    Sprite3D* cube = Sprite3D::create(write("cube.obj", cubeObj()));
    ASSERT_NE(cube, nullptr);
    // White texels leave the shading to the lights alone. The three kinds of light have different
    // colours, so one that is missing changes the image.
    cube->setTexture(white);
    cube->setPosition(32, 32);
    cube->setScale(14);
    cube->setRotation3D(Vec3(30, 45, 0));
    DirectionLight* sun = DirectionLight::create(Vec3(-1, -1, -1), Color3B(255, 200, 120));
    PointLight* lamp = PointLight::create(Vec3(10, 60, 40), Color3B(80, 120, 255), 80);
    AmbientLight* ambient = AmbientLight::create(Color3B(40, 40, 40));
    scene->addChild(sun);
    scene->addChild(lamp);
    scene->addChild(ambient);
    // Checked before drawing, so that a light the scene did not register is reported as such and
    // not as a mere image difference.
    ASSERT_EQ(scene->getLights().size(), 3u);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("3d/goldens/lit_cube.png", kFrame, kFrame, 1,
                                                 [&] { drawNodes({cube}); }, {2, 0.01}));
    EXPECT_TRUE(cube->isShaderUsingLight());
    scene->removeAllChildren();
}

TEST_F(Sprite3DTest, SkinnedBarGolden)
{
    // Two segments along x, each bound to one bone; the second bone sits at x = 1.
    MeshDatas meshes;
    auto* mesh = new MeshData();
    // Thirteen floats a vertex: position 3, texture coordinate 2, weights 4, bone indices 4.
    mesh->attributes = {attrib(0, 3), attrib(2, 2), attrib(7, 4), attrib(8, 4)};
    // The segments share no vertices, though they meet at x = 1, because vertices there must
    // follow different bones. Each vertex has full weight on the bone numbered like its segment.
    for (int segment = 0; segment < 2; ++segment) {
        const float x0 = static_cast<float>(segment);
        const float corners[4][2] = {{x0, -0.2f}, {x0 + 1, -0.2f}, {x0 + 1, 0.2f}, {x0, 0.2f}};
        for (const auto& c : corners) {
            mesh->vertices.insert(mesh->vertices.end(),
                                  {c[0], c[1], 0, 0.5f, 0.5f, 1, 0, 0, 0, static_cast<float>(segment), 0, 0, 0});
        }
    }
    mesh->partIndices = {{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}};
    mesh->partIds = {"bar"};
    meshes.meshes.push_back(mesh);
    MaterialDatas materials;
    const auto makeNodes = [](NodeDatas& nodes) {
        auto* child = modelNode("b1", {});
        // The offset is relative to the parent bone, which stays at the origin.
        Mat4::createTranslation(1, 0, 0, &child->transform);
        nodes.skeleton.push_back(modelNode("b0", {}, {child}));
        nodes.nodes.push_back(modelNode("bar", {{"bar", {"b0", "b1"}}}));
        // Entry 1 belongs to "b1", the second name in the list. It undoes the bone's offset, so at
        // rest the translations +1 and -1 cancel and the vertices stay where the mesh puts them.
        // With the identity left in, the second segment would be drawn one unit too far right.
        Mat4::createTranslation(-1, 0, 0, &nodes.nodes[0]->parts[0]->inverseBindPoses[1]);
    };
    NodeDatas nodesA, nodesB;
    makeNodes(nodesA);
    makeNodes(nodesB);
    ModelSprite* rest = ModelSprite::make(nodesA, meshes, materials);
    ModelSprite* bent = ModelSprite::make(nodesB, meshes, materials);
    ASSERT_NE(rest, nullptr);
    ASSERT_NE(bent, nullptr);
    for (ModelSprite* s : {rest, bent}) {
        s->setTexture(white);
        s->setScale(14);
        s->setCullFaceEnabled(false);
    }
    rest->setPosition(6, 10);
    rest->setColor(Color3B(255, 80, 80));
    bent->setPosition(6, 34);
    bent->setColor(Color3B(80, 255, 80));
    // Sine and cosine of 45 degrees: the quaternion (0, 0, h, h) below turns by 90 degrees about
    // z. The translation repeats the bone's rest offset, which keeps the joint at x = 1.
    const float h = std::sqrt(0.5f);
    const float t[3] = {1, 0, 0}, r[4] = {0, 0, h, h}, s[3] = {1, 1, 1};
    EXPECT_TRUE(test::renderedFrameMatchesGolden("3d/goldens/skinned_bar.png", kFrame, kFrame, 1, [&] {
        // The animation value is consumed by each draw; it is given again for every frame.
        bent->getSkeleton()->getBoneByName("b1")->setAnimationValue(t, r, s, nullptr, 1.0f);
        drawNodes({rest, bent});
    }, {2, 0.01}));
    // The bent bar's tip is straight above its joint: x = 6 + 14, y from 34 up to 34 + 14.
    EXPECT_EQ(pixel(20, 44), (test::Rgba{80, 255, 80, 255}));
    // An unbent second segment would cover x 20 to 34 and y 31.2 to 36.8, this pixel included, so
    // black here shows that it has moved away.
    EXPECT_EQ(pixel(26, 36), (test::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(26, 10), (test::Rgba{255, 80, 80, 255}));

    // Mid-animation: an action turning the second bone from 0 to 90 degrees, halfway through.
    struct TurnAnimation : Animation3D {
        static TurnAnimation* make()
        {
            Animation3DData data;
            data.duration = 1.0f;
            // Both keys hold the same offset, so the joint stays in place while the rotation runs.
            // Tracks are found by bone name, and "b0" has none.
            data.translationKeyframes["b1"] = {{0.0f, Vec3(1, 0, 0)}, {1.0f, Vec3(1, 0, 0)}};
            const float q = std::sqrt(0.5f);
            data.rotationKeyframes["b1"] = {{0.0f, Quaternion(0, 0, 0, 1)}, {1.0f, Quaternion(0, 0, q, q)}};
            auto* animation = new TurnAnimation();
            animation->init(data);
            animation->autorelease();
            return animation;
        }
    };
    NodeDatas nodesC;
    makeNodes(nodesC);
    ModelSprite* animated = ModelSprite::make(nodesC, meshes, materials);
    ASSERT_NE(animated, nullptr);
    animated->setTexture(white);
    animated->setScale(14);
    animated->setCullFaceEnabled(false);
    animated->setPosition(6, 22);
    animated->setColor(Color3B(80, 80, 255));
    Animate3D* turn = Animate3D::create(TurnAnimation::make());
    turn->startWithTarget(animated);
    // The first step starts the clock at progress 0 whatever its length. Taking it with 0 lets the
    // next step of 0.5 land halfway through the duration of 1, at 45 degrees.
    turn->step(0.0f);
    turn->step(0.5f);
    EXPECT_TRUE(test::renderedFrameMatchesGolden("3d/goldens/skinned_bar_mid_animation.png", kFrame, kFrame, 1,
                                                 [&] { drawNodes({animated}); }, {2, 0.01}));
    // Started by hand and not through a manager, so it also has to be stopped by hand.
    turn->stop();
}

} // namespace
} // namespace mica
