/*
 * Parses small JSON models from strings and checks what the Bundle3D loaders make of meshes,
 * materials, nodes, skins and animations. TextModel parses in its constructor, and a loader then
 * copies its section of the parsed document into a plain data struct. The version field chooses
 * between layouts with different keys, which is why the same content appears in several forms. A
 * loader's return value and its output are checked separately, because a broken mesh or node is
 * left out while the call still succeeds. The last test ties such omissions to a single log line.
 */
#include <gtest/gtest.h>

#include <functional>

#include "3d/Bundle3D.h"
#include "3d/ModelBytes.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

// Deriving from Bundle3D lets a test feed text straight to loadJsonData instead of opening a file.
// The constructor cannot return the parse result, so it is kept for loaded(). The directory set
// here is what turns a.png into models/a.png in the material test.
class TextModel : public Bundle3D {
public:
    explicit TextModel(const std::string& text)
    {
        binaryMode = false;
        m_loaded = loadJsonData(test::toData(text));
        modelDirectory = "models/";
    }
    bool loaded() const { return m_loaded; }

private:
    bool m_loaded{false};
};

// Three position floats and two texture coordinates make a vertex five floats long; the index
// checks below depend on that stride.
const char* const kAttributes =
    R"("attributes": [{"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
                      {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"}])";

// The version is pasted in as raw JSON, so callers bring their own quotes or brackets: "[0, 2]"
// becomes an array and R"("1.2")" a string.
std::string singleMesh(const std::string& version, const std::string& body)
{
    return R"({"version": )" + version + R"(, "mesh": [{)" + kAttributes + R"(, "body": [)" + body + "]}]}";
}

TEST(TextModelTest, SingleMeshForm)
{
    // With five floats to a vertex, ten numbers allow indices 0 and 1, while five or six allow
    // only index 0. The vertices are cut or zero-filled to vertexsize, and the indices are cut to
    // indexnum: in the third case the listed index 1 would be out of range, but indexnum 1 drops
    // it. Index 65536 becomes 0 in 16 bits and so passes as the first vertex.
    const struct {
        const char* name;
        std::string text;
        size_t meshes;
        std::vector<float> vertices;
        MeshData::IndexArray indices;
    } cases[] = {
        {"array version", singleMesh("[0, 2]", R"({"vertexsize": 10, "vertices": [1,2,3,0,0, 4,5,6,0,0], "indexnum": 2, "indices": [0, 1]})"),
         1, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0}, {0, 1}},
        {"short vertices are zero-filled", singleMesh(R"("0.2")", R"({"vertexsize": 6, "vertices": [1,2,3], "indexnum": 1, "indices": [0]})"),
         1, {1, 2, 3, 0, 0, 0}, {0}},
        {"numbers past vertexsize are ignored", singleMesh(R"("1.2")", R"({"vertexsize": 5, "vertices": [1,2,3,4,5,6,7], "indexnum": 1, "indices": [0, 1]})"),
         1, {1, 2, 3, 4, 5}, {0}},
        {"index above 65535 keeps its low bits", singleMesh(R"("1.2")", R"({"vertexsize": 5, "vertices": [1,2,3,4,5], "indexnum": 1, "indices": [65536]})"),
         1, {1, 2, 3, 4, 5}, {0}},
        {"index past the vertices", singleMesh(R"("1.2")", R"({"vertexsize": 5, "vertices": [1,2,3,4,5], "indexnum": 1, "indices": [1]})"),
         0, {}, {}},
        {"over-long vertexsize", singleMesh(R"("1.2")", R"({"vertexsize": 2000000000, "vertices": [1,2,3], "indexnum": 0})"),
         0, {}, {}},
        {"negative indexnum", singleMesh(R"("1.2")", R"({"vertexsize": 3, "vertices": [1,2,3], "indexnum": -4})"),
         0, {}, {}},
        {"no body", R"({"version": "1.2", "mesh": [{"body": []}]})", 0, {}, {}},
        {"mesh is a string", R"({"version": "1.2", "mesh": "x"})", 0, {}, {}},
    };
    for (const auto& c : cases) {
        TextModel model(c.text);
        ASSERT_TRUE(model.loaded()) << c.name;
        MeshDatas meshes;
        // The load succeeds even for a mesh that is left out, so the number of meshes is what
        // tells the cases apart.
        EXPECT_TRUE(model.loadMeshDatas(meshes)) << c.name;
        ASSERT_EQ(meshes.meshes.size(), c.meshes) << c.name;
        if (c.meshes == 0)
            continue;
        const MeshData& mesh = *meshes.meshes[0];
        EXPECT_EQ(mesh.vertices, c.vertices) << c.name;
        // The count is in floats, not vertices: two vertices of five floats give 10.
        EXPECT_EQ(mesh.vertexFloatCount, static_cast<int>(c.vertices.size())) << c.name;
        // This form has no part list, so all its indices end up in one part with one bounding box.
        EXPECT_EQ(mesh.partIndices, std::vector<MeshData::IndexArray>{c.indices}) << c.name;
        EXPECT_EQ(mesh.attributeCount, 2);
        EXPECT_EQ(mesh.attributes[1].attribute, 2);
        EXPECT_EQ(mesh.partBoxes.size(), 1u);
    }
}

TEST(TextModelTest, MeshListForm)
{
    TextModel model(std::string(R"({"version": "0.3", "meshes": [
        {)") + kAttributes + R"(, "vertices": [0,0,0,0,0, 1,2,3,0,0],
         "parts": [{"id": "a", "indices": [0, 1]}, {"id": "b", "indices": [1]}]},
        {"attributes": [{"size": 3, "type": 7, "attribute": "X"}], "vertices": [1,2,3], "parts": [{"id": "c", "indices": [1]}]},
        {"attributes": [{"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"}], "vertices": [1,2,3]}
    ]})");
    MeshDatas meshes;
    EXPECT_TRUE(model.loadMeshDatas(meshes));
    // The assert guards the indexing below; after the omission, meshes[1] is the third mesh of the
    // text.
    ASSERT_EQ(meshes.meshes.size(), 2u); // the second mesh's part addresses no vertex
    const MeshData& mesh = *meshes.meshes[0];
    EXPECT_EQ(mesh.vertexFloatCount, 10);
    EXPECT_EQ(mesh.partIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(mesh.partCount, 2);
    // Part b uses only the second vertex, so its box starts there; a box over the whole mesh would
    // start at the origin.
    EXPECT_EQ(mesh.partBoxes[1]._min, Vec3(1, 2, 3));
    // A mesh without a parts list is kept with no parts, unlike one whose part has a bad index.
    EXPECT_TRUE(meshes.meshes[1]->partIndices.empty());
}

TEST(TextModelTest, MaterialForms)
{
    // The textures column has one entry per expected material, giving its texture count: {} means
    // no material and {0} one material without textures. The version decides the shape: 0.2
    // gathers its whole list into a single material, so two entries give {2}, while the material
    // list form makes one material from each entry.
    const struct {
        const char* name;
        const char* text;
        bool ok;
        std::vector<size_t> textures;
        const char* firstFile;
    } cases[] = {
        {"base texture", R"({"version": [1], "material": [{"base": [{"filename": "a.png"}]}]})", true, {1}, "models/a.png"},
        {"base texture: empty material", R"({"version": "1.2", "material": []})", true, {}, ""},
        {"base texture: no base", R"({"version": "1.2", "material": [{}]})", true, {}, ""},
        {"base texture: no material", R"({"version": "1.2"})", false, {}, ""},
        {"texture list", R"({"version": "0.2", "material": [{"textures": "a.png"}, {"textures": "b.png"}]})", true, {2}, "models/a.png"},
        {"texture list: empty", R"({"version": "0.2", "material": []})", true, {0}, ""},
        {"texture list: no material", R"({"version": "0.2"})", false, {}, ""},
        {"material list", R"({"version": "0.1", "materials": [{"id": "m", "textures": [
             {"filename": "d.png", "type": "DIFFUSE", "wrapModeU": "REPEAT", "wrapModeV": "CLAMP"}]}, {"id": "n"}]})",
         true, {1, 0}, "models/d.png"},
        {"material list: no materials", R"({"version": "0.3", "material": []})", false, {}, ""},
    };
    for (const auto& c : cases) {
        TextModel model(c.text);
        MaterialDatas materials;
        EXPECT_EQ(model.loadMaterials(materials), c.ok) << c.name;
        ASSERT_EQ(materials.materials.size(), c.textures.size()) << c.name;
        for (size_t i = 0; i < c.textures.size(); ++i)
            EXPECT_EQ(materials.materials[i].textures.size(), c.textures[i]) << c.name;
        // Cases without a texture have an empty name here, which keeps the check from indexing
        // into an empty list.
        if (*c.firstFile)
            EXPECT_EQ(materials.materials[0].textures[0].filename, c.firstFile) << c.name;
    }

    TextModel model(R"({"version": "0.3", "materials": [{"id": "m", "textures": [
        {"filename": "d.png", "type": "SPECULAR", "wrapModeU": "REPEAT", "wrapModeV": "WRAP"}]}]})");
    MaterialDatas materials;
    ASSERT_TRUE(model.loadMaterials(materials));
    const NTextureData& texture = materials.materials[0].textures[0];
    EXPECT_EQ(materials.materials[0].id, "m");
    EXPECT_EQ(texture.type, 5);
    // 10497 is GL_REPEAT. The unknown mode WRAP on the other axis gives 0 and does not make the
    // load fail.
    EXPECT_EQ(texture.wrapU, 10497u);
    EXPECT_EQ(texture.wrapV, 0u);
    EXPECT_TRUE(texture.id.empty());
}

TEST(TextModelTest, Nodes)
{
    // Two of the four top-level entries end up as nodes and one as a skeleton. A part with an
    // empty mesh part id removes its node and everything below it, but not the parent, so body
    // keeps one child. A bone without a node name removes its node as well. The number 1 does not
    // count as true, so numeric stays an ordinary node.
    TextModel model(R"({"version": "0.3", "nodes": [
        {"id": "body", "skeleton": false, "transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9,1],
         "parts": [{"meshpartid": "p", "materialid": "m", "bones": [{"node": "hip", "transform": [2]}]}],
         "children": [{"id": "kept"}, {"id": "dropped", "parts": [{"meshpartid": "", "materialid": "m"}],
                      "children": [{"id": "below"}]}]},
        {"id": "bones", "skeleton": true, "children": [{"id": "inner", "skeleton": false}]},
        {"id": "numeric", "skeleton": 1},
        {"id": "bad bone", "parts": [{"meshpartid": "p", "materialid": "m", "bones": [{"transform": []}]}]}
    ]})");
    NodeDatas nodes;
    EXPECT_TRUE(model.loadNodes(nodes));
    ASSERT_EQ(nodes.nodes.size(), 2u);
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    const NodeData& body = *nodes.nodes[0];
    EXPECT_EQ(body.id, "body");
    EXPECT_EQ(body.transform.m[13], 8.0f);
    ASSERT_EQ(body.children.size(), 1u);
    EXPECT_EQ(body.children[0]->id, "kept");
    EXPECT_EQ(body.parts[0]->boneNames, std::vector<std::string>{"hip"});
    EXPECT_EQ(body.parts[0]->inverseBindPoses[0].m[0], 2.0f);
    // The bone transform lists a single number; it replaces the first element and the rest stay as
    // in the identity.
    EXPECT_EQ(body.parts[0]->inverseBindPoses[0].m[5], 1.0f);
    EXPECT_EQ(nodes.nodes[1]->id, "numeric");
    // The flag of the top-level node decides for its whole tree: inner says false but stays under
    // its skeleton parent.
    EXPECT_EQ(nodes.skeleton[0]->children[0]->id, "inner");

    // Nesting past what the reader follows drops the tree instead of exhausting the stack.
    std::string deep = R"({"version": "0.3", "nodes": [)";
    for (int i = 0; i < 5000; ++i)
        deep += R"({"id": "n", "children": [)";
    for (int i = 0; i < 5000; ++i)
        deep += "]}";
    deep += "]}";
    TextModel deepModel(deep);
    // The parser has to take all 5000 levels, otherwise the depth limit of the node loader would
    // never be reached.
    ASSERT_TRUE(deepModel.loaded());
    NodeDatas deepNodes;
    EXPECT_TRUE(deepModel.loadNodes(deepNodes));

    // An object in place of the list counts as no nodes, not as a failure.
    TextModel none(R"({"version": "0.3", "nodes": {}})");
    NodeDatas empty;
    EXPECT_TRUE(none.loadNodes(empty));
    EXPECT_TRUE(empty.nodes.empty());
}

TEST(TextModelTest, SkinAndNodesFromIt)
{
    // The first skin entry lists the bound bones and the second holds the bone tree. The loader
    // takes bone transforms from the key tansform, as the 5 checked for hip shows, so the spelling
    // here has to stay.
    TextModel model(R"({"version": "0.1", "skin": [
        {"bones": [{"node": "hip", "bindshape": [3]}, {"node": "knee"}, {"node": "hip"}]},
        {"id": "root", "tansform": [1,0,0,0, 0,1,0,0, 0,0,1,0], "children": [
            {"id": "hip", "tansform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,0,0,1], "children": [{"id": "knee"}]},
            {"id": "tail", "children": [{"id": "tip"}]}]}]})");
    SkinData skin;
    ASSERT_TRUE(model.loadSkinData("", &skin));
    // The repeated hip is stored once as a name, yet its inverse bind pose is still added, so the
    // two lists differ in length.
    EXPECT_EQ(skin.boundBoneNames, (std::vector<std::string>{"hip", "knee"}));
    EXPECT_EQ(skin.bindPoseInverses.size(), 3u);
    // Tree bones that no bind entry names are free. Their indices continue after the bound ones:
    // hip 0, knee 1, root 2, tail 3, tip 4.
    EXPECT_EQ(skin.freeBoneNames, (std::vector<std::string>{"root", "tail", "tip"}));
    EXPECT_EQ(skin.freeBoneTransforms.size(), 3u);
    EXPECT_TRUE(skin.freeBoneTransforms[0].isIdentity()); // 12 numbers: no translation
    EXPECT_EQ(skin.boundBoneTransforms[0].m[12], 5.0f);
    EXPECT_EQ(skin.rootBone, 2);
    // Children are stored by those shared indices, so root lists the bound hip as 0 next to the
    // free tail as 3.
    EXPECT_EQ(skin.boneChildren.at(2), (std::vector<int>{0, 3}));
    EXPECT_EQ(skin.boneChildren.at(0), std::vector<int>{1});
    EXPECT_EQ(skin.boneChildren.at(3), std::vector<int>{4});

    NodeDatas nodes;
    // This text has no nodes list; the skeleton is built from the skin's tree and holds bound and
    // free bones alike.
    EXPECT_TRUE(model.loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    EXPECT_EQ(nodes.skeleton[0]->id, "root");
    ASSERT_EQ(nodes.skeleton[0]->children.size(), 2u);
    EXPECT_EQ(nodes.skeleton[0]->children[1]->children[0]->id, "tip");

    // In turn: no skin at all, bones without a tree, a tree without a bones list, and an object
    // where a list is expected. An empty bones list alone is no failure, since the depth case in
    // the log test loads with one.
    const char* failing[] = {
        R"({"version": "0.1"})",
        R"({"version": "0.1", "skin": [{"bones": []}]})",
        R"({"version": "0.1", "skin": [{}, {"id": "root"}]})",
        R"({"version": "0.1", "skin": {"bones": []}})",
    };
    for (const char* text : failing) {
        TextModel bad(text);
        EXPECT_FALSE(bad.loadSkinData("", &skin)) << text;
    }
}

TEST(TextModelTest, Animations)
{
    // Each channel is recorded only where a keyframe has it, so hip gets one translation, two
    // rotations and one scale from three keyframes. The bone still has no keyframes at all.
    const std::string tracks = R"("bones": [
        {"boneId": "hip", "keyframes": [
            {"keytime": 0, "translation": [1, 2, 3], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
            {"keytime": 0.5, "rotation": [0, 1]},
            {"keytime": 1}]},
        {"boneId": "still"}])";
    // The two walks differ only in length, so the duration shows which was picked: an empty
    // request takes the first with 2, the name takes the last with 3.
    const std::string later = R"({"version": "0.3", "animations": [
        {"id": "walk", "length": 2, )" + tracks + R"(},
        {"id": "walk", "length": 3, )" + tracks + R"(},
        {"id": "run", "length": 4}]})";
    const struct {
        const char* name;
        std::string text;
        std::string request;
        bool ok;
        float duration;
    } cases[] = {
        {"empty name takes the first", later, "", true, 2},
        {"the last of two with the same id", later, "walk", true, 3},
        {"by name", later, "run", true, 4},
        {"unknown name", later, "swim", false, 0},
        {"legacy key", R"({"version": "0.2", "animation": [{"id": "a", "length": 5}]})", "", true, 5},
        {"legacy key missing", R"({"version": "0.2", "animations": [{"id": "a", "length": 5}]})", "", false, 0},
        {"empty list", R"({"version": "0.3", "animations": []})", "", false, 0},
    };
    for (const auto& c : cases) {
        TextModel model(c.text);
        Animation3DData data;
        EXPECT_EQ(model.loadAnimationData(c.request, &data), c.ok) << c.name;
        // The struct is new for each case, so a refused request has to leave the duration at 0.
        EXPECT_EQ(data.duration, c.duration) << c.name;
    }

    TextModel model(later);
    Animation3DData data;
    ASSERT_TRUE(model.loadAnimationData("", &data));
    EXPECT_EQ(data.translationKeyframes["hip"].size(), 1u);
    ASSERT_EQ(data.rotationKeyframes["hip"].size(), 2u);
    // The two numbers given fill x and y; z and w become 0.
    EXPECT_EQ(data.rotationKeyframes["hip"][1].value, Quaternion(0, 1, 0, 0));
    EXPECT_EQ(data.rotationKeyframes["hip"][1].time, 0.5f);
    EXPECT_EQ(data.scaleKeyframes["hip"].size(), 1u);
    // Uses count because operator[] would insert an empty list for the bone and hide whether the
    // loader had made one.
    EXPECT_EQ(data.translationKeyframes.count("still"), 0u);
}

// Writes all openings first and then all closings: "[", "]" and 3 give "[[[]]]".
std::string nested(const char* open, const char* close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(TextModelTest, WhatIsLeftOutIsLoggedOnce)
{
    const struct {
        const char* name;
        std::string text;
        // The loaders fill different structs, so each case wraps its call in a function returning
        // a bool. The mesh cases also fold in that no mesh was kept, since their loader returns
        // true either way.
        std::function<bool(TextModel&)> load;
        bool ok;
        std::string line;
    } cases[] = {
        {"index past the vertices of the single mesh",
         singleMesh(R"("1.2")", R"({"vertexsize": 5, "vertices": [1,2,3,4,5], "indexnum": 1, "indices": [1]})"),
         [](TextModel& m) { MeshDatas d; return m.loadMeshDatas(d) && d.meshes.empty(); }, true,
         "an index past the mesh's vertices, mesh left out"},
        {"index past the vertices in the mesh list",
         R"({"version": "0.3", "meshes": [{"attributes": [{"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"}],
            "vertices": [1,2,3], "parts": [{"id": "c", "indices": [1]}]}]})",
         [](TextModel& m) { MeshDatas d; return m.loadMeshDatas(d) && d.meshes.empty(); }, true,
         "an index past the mesh's vertices, mesh left out"},
        {"no materials list", R"({"version": "0.3", "meshes": []})",
         [](TextModel& m) { MaterialDatas d; return m.loadMaterials(d); }, false,
         "no \"materials\" list, materials left out"},
        {"nodes nested too deep",
         R"({"version": "0.3", "nodes": [)" + nested(R"({"id": "n", "children": [)", "]}", 600) + "]}",
         [](TextModel& m) { NodeDatas d; return m.loadNodes(d); }, true, "nodes nested deeper than 512 levels left out"},
        {"bones nested too deep",
         R"({"version": "0.1", "skin": [{"bones": []}, )" + nested(R"({"id": "b", "children": [)", "]}", 600) + "]}",
         [](TextModel& m) { SkinData d; return m.loadSkinData("", &d); }, true,
         "bones nested deeper than 512 levels left out"},
        {"negative animation length", R"({"version": "0.3", "animations": [{"id": "walk", "length": -2}]})",
         [](TextModel& m) { Animation3DData d; return m.loadAnimationData("walk", &d); }, false,
         "animation 'walk' has length -2.000000, refused"},
        {"animation length past a float", R"({"version": "0.3", "animations": [{"id": "walk", "length": 1e300}]})",
         [](TextModel& m) { Animation3DData d; return m.loadAnimationData("", &d); }, false,
         "animation 'walk' has length inf, refused"},
    };
    // The nested cases use 600 levels against the limit of 512, and a single line still covers the
    // whole tree. The length 1e300 fits a double but not a float, which is why it is logged as
    // inf.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextModel model(c.text);
        ASSERT_TRUE(model.loaded());
        // Capture starts after parsing, so only lines written by the loader are compared.
        test::LogCapture log;
        EXPECT_EQ(c.load(model), c.ok);
        // Comparing the whole list makes a repeated or additional line fail as surely as a missing
        // one.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Bundle3D: '': " + c.line + "\n"}));
    }
}

} // namespace
} // namespace mica
