/*
 * Checks the path from OBJ and MTL text to the mesh, material and node data that a renderer uses.
 * Some tests parse text directly and inspect the shapes with their shared vertex arrays; others
 * write files to a temporary directory and run the whole conversion. Two rules run through them:
 * equal corners share one vertex, and 16-bit indices force large models into several index ranges.
 * Damaged input is expected to cost as little as possible, so most cases state exactly what
 * survives.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "3d/Bundle3D.h"
#include "3d/ObjLoader.h"
#include "support/TempDir.h"

namespace mica {
namespace {

using Indices = std::vector<unsigned short>;

// The name "red" is defined twice with different textures. The tests expect red.png, so the first
// definition wins and the later one is ignored.
const char* const kLibrary = R"(# three materials
newmtl red
Kd 1 0 0
map_Kd red.png
newmtl green
map_Kd green.png
illum 2
newmtl blue
map_Kd blue.png
Tr 0.25
sharpness 60 extra
newmtl red
map_Kd other.png
)";

// All corners use the same normal and texture coordinate, so the three shapes can share four
// vertices. Both "g" and "o" start a new shape, and only the first word of "front extra" becomes a
// name. In the last face -1 means the latest vertex, so its corners are 4, 3 and 2.
const char* const kModel = R"(mtllib model.mtl
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
vt 0.5 0.25
vn 0 0 1
g front extra
usemtl red
f 1/1/1 2/1/1 3/1/1 4/1/1
g back
usemtl green
f 1/1/1 3/1/1 4/1/1
o side
usemtl blue
f -1/1/1 -2/1/1 -3/1/1
)";

class ObjLoaderTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test writes into a directory that
    // wasn't made.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string base() const { return dir.path().string() + "/"; }

    // An empty string from the parser means success. EXPECT is used because gtest's ASSERT macros
    // need a function returning void; on an error the test goes on with whatever was parsed.
    ObjLoader::shapes_t parse(const std::string& text)
    {
        ObjLoader::shapes_t shapes;
        EXPECT_EQ(detail::loadObjText(shapes, text, base()), "");
        return shapes;
    }

    test::TempDir dir{"mica-obj"};
};

TEST_F(ObjLoaderTest, ModelWithThreeShapes)
{
    write("model.mtl", kLibrary);
    const std::string path = write("model.obj", kModel);
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, path));

    ASSERT_EQ(meshes.meshes.size(), 1u);
    const MeshData& mesh = *meshes.meshes[0];
    ASSERT_EQ(mesh.attributes.size(), 3u);
    EXPECT_EQ(mesh.attributes[0].attribute, 0);
    EXPECT_EQ(mesh.attributes[1].attribute, 6);
    EXPECT_EQ(mesh.attributes[2].attribute, 2);
    EXPECT_EQ(mesh.attributes[2].byteSize, 8);
    // Four vertices of 8 floats: position, normal, then texture coordinate. The second vertex is
    // therefore floats 8 to 15.
    ASSERT_EQ(mesh.vertices.size(), 4u * 8);
    EXPECT_EQ(std::vector<float>(mesh.vertices.begin() + 8, mesh.vertices.begin() + 16),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0.5f, 0.25f}));
    // The four-cornered face becomes a fan around its first corner: 0 1 2 and 0 2 3. The other
    // parts reuse the same vertices, and the last keeps its reversed order, 3 2 1.
    EXPECT_EQ(mesh.partIndices, (std::vector<Indices>{{0, 1, 2, 0, 2, 3}, {0, 2, 3}, {3, 2, 1}}));
    EXPECT_EQ(mesh.partIds, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(mesh.partBoxes[2]._min, Vec3(0, 0, 0));
    EXPECT_EQ(mesh.partBoxes[2]._max, Vec3(1, 1, 0));

    const char* textures[] = {"red.png", "green.png", "blue.png"};
    const char* names[] = {"front", "back", "side"};
    ASSERT_EQ(materials.materials.size(), 3u);
    ASSERT_EQ(nodes.nodes.size(), 3u);
    // Parts and materials are tied together by the shape's number as text, not by the library's
    // names; only the node takes the group's name.
    for (int k = 0; k < 3; ++k) {
        const NMaterialData& material = materials.materials[static_cast<size_t>(k)];
        EXPECT_EQ(material.id, std::to_string(k));
        ASSERT_EQ(material.textures.size(), 1u);
        EXPECT_EQ(material.textures[0].filename, base() + textures[k]);
        EXPECT_EQ(material.textures[0].type, 2);
        EXPECT_EQ(material.textures[0].wrapU, 33071u);
        const NodeData& node = *nodes.nodes[static_cast<size_t>(k)];
        EXPECT_EQ(node.id, names[k]);
        EXPECT_TRUE(node.transform.isIdentity());
        EXPECT_EQ(node.parts[0]->meshPartId, std::to_string(k));
        EXPECT_EQ(node.parts[0]->materialId, std::to_string(k));
    }
}

// The last three numbers count floats, not vertices: three corners give 9 for positions and
// normals and 6 for texture coordinates. Vertices are emitted only when a face uses them and in
// order of first use, which is why a face over -1 -2 -3 still has the indices 0 1 2 and why the
// fourth corner of the square is often absent.
TEST_F(ObjLoaderTest, Faces)
{
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> shapes;
        std::vector<Indices> indices;
        size_t positions;
        size_t normals;
        size_t texCoords;
    } cases[] = {
        {"fan", square + "f 1 2 3 4\n", {""}, {{0, 1, 2, 0, 2, 3}}, 12, 0, 0},
        {"negative indices", square + "f -1 -2 -3\n", {""}, {{0, 1, 2}}, 9, 0, 0},
        {"normals only", square + "vn 0 0 1\nf 1//1 2//1 3//1\n", {""}, {{0, 1, 2}}, 9, 9, 0},
        {"texture coordinates only", square + "vt 1 1\nf 1/1 2/1 3/1\n", {""}, {{0, 1, 2}}, 9, 0, 6},
        {"two corners", square + "f 1 2\n", {""}, {{}}, 0, 0, 0},
        {"shared corners across groups", square + "g a b\nf 1 2 3\ng \nf 3 2 1\n", {"a", ""}, {{0, 1, 2}, {2, 1, 0}}, 9, 0, 0},
        {"CRLF and tabs", square + "g\tleft\r\n\tf 1 2 3\r\n", {"left"}, {{0, 1, 2}}, 9, 0, 0},
        {"keyword needs a separator", square + "fx 1 2 3\nvx 1 1 1\n", {}, {}, 0, 0, 0},
        {"position past the list", square + "f 1 2 5\ng next\nf 1 2 3\n", {"next"}, {{0, 1, 2}}, 9, 0, 0},
        {"negative past the start", square + "f -5 1 2\n", {}, {}, 0, 0, 0},
        {"normal past the list", square + "vn 0 0 1\nf 1//2 2//1 3//1\n", {}, {}, 0, 0, 0},
        {"face before any vertex", "f 1 2 3\n" + square, {}, {}, 0, 0, 0},
        {"garbage corner", square + "f 1 x/ 3\n", {""}, {{0, 0, 1}}, 6, 0, 0},
        {"long line read whole", square + "f 1 2 3" + std::string(9000, ' ') + "\ng more\nf 1 2 3\n", {"", "more"},
         {{0, 1, 2}, {0, 1, 2}}, 9, 0, 0},
        {"long comment", "#" + std::string(9000, 'x') + "\n" + square + "f 1 2 3\n", {""}, {{0, 1, 2}}, 9, 0, 0},
    };
    for (const auto& c : cases) {
        const ObjLoader::shapes_t shapes = parse(c.text);
        std::vector<std::string> names;
        std::vector<Indices> indices;
        for (const auto& shape : shapes.shapes) {
            names.push_back(shape.name);
            indices.push_back(shape.indices);
        }
        EXPECT_EQ(names, c.shapes) << c.name;
        EXPECT_EQ(indices, c.indices) << c.name;
        EXPECT_EQ(shapes.positions.size(), c.positions) << c.name;
        EXPECT_EQ(shapes.normals.size(), c.normals) << c.name;
        EXPECT_EQ(shapes.texCoords.size(), c.texCoords) << c.name;
    }

    // A fourth coordinate is tolerated, and vertices without a face make no shape.
    const ObjLoader::shapes_t shapes = parse("v 1 -2.5 3e1 9\n");
    EXPECT_TRUE(shapes.shapes.empty());

    // A face far longer than any buffer keeps every corner: a fan of corners - 2 triangles.
    std::string face = "f";
    constexpr size_t kCorners = 20000;
    // The corners cycle through four vertices, so the indices stay small while their number grows
    // to 3 * 19998 = 59994.
    for (size_t i = 0; i < kCorners; ++i)
        face += " " + std::to_string(i % 4 + 1);
    const ObjLoader::shapes_t big = parse(square + face + "\n");
    ASSERT_EQ(big.shapes.size(), 1u);
    EXPECT_EQ(big.shapes[0].indices.size(), 3 * (kCorners - 2));
}

TEST_F(ObjLoaderTest, MoreVerticesThanIndicesCanName)
{
    // The second group reaches past 65536 vertices: it goes on in a second index range.
    std::string text;
    for (int i = 0; i < 65540; ++i)
        text += "v " + std::to_string(i) + " 0 0\n";
    text += "g low\nf 1 2 3\ng high\n";
    // The last pass has i = 65535, which makes 21846 triangles. The first 21845 use vertices 0 to
    // 65534; the last needs 65535 to 65537, and a 16-bit index ends at 65535.
    for (int i = 0; i + 3 <= 65540; i += 3)
        text += "f " + std::to_string(i + 1) + " " + std::to_string(i + 2) + " " + std::to_string(i + 3) + "\n";
    const ObjLoader::shapes_t shapes = parse(text);
    ASSERT_EQ(shapes.shapes.size(), 3u);
    EXPECT_EQ(shapes.shapes[0].name, "low");
    EXPECT_EQ(shapes.shapes[1].name, "high");
    EXPECT_EQ(shapes.shapes[2].name, "high");
    EXPECT_FALSE(shapes.shapes[1].continuesPrevious);
    EXPECT_TRUE(shapes.shapes[2].continuesPrevious);
    EXPECT_EQ(shapes.shapes[1].indices.size() + shapes.shapes[2].indices.size(), 3u * 21846);
    // Both groups start in the same range, so "high" reuses the three vertices of "low".
    EXPECT_EQ(shapes.shapes[1].firstVertex, 0u);
    EXPECT_EQ(shapes.shapes[2].firstVertex, 65535u) << "the triangle that would pass 65536 starts the range";
    // Indices are relative to the range's first vertex, so the triangle at 65535 is stored as 0 1
    // 2.
    EXPECT_EQ(shapes.shapes[2].indices, (Indices{0, 1, 2}));
}

// A flat-shaded model: every triangle has vertices of its own, 75000 in all. Triangle t has x = t
// at its corners, so each one can be found whole in the meshes.
TEST_F(ObjLoaderTest, BigModelsDrawWholeAcrossMeshes)
{
    constexpr int kTriangles = 25000;
    std::string text = "g big\n";
    for (int t = 0; t < kTriangles; ++t) {
        const std::string x = std::to_string(t);
        text += "v " + x + " 0 0\nv " + x + " 1 0\nv " + x + " 0 1\nvn 0 0 1\n";
        const std::string n = std::to_string(t + 1);
        text += "f " + std::to_string(3 * t + 1) + "//" + n + " " + std::to_string(3 * t + 2) + "//" + n + " " +
                std::to_string(3 * t + 3) + "//" + n + "\n";
    }
    // This group names the corners of triangle 0 again, after the big group has moved on to a
    // second range.
    text += "g small\nf 1//1 2//1 3//1\n";
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, write("big.obj", text)));
    // 75000 vertices don't fit into one mesh of 65536, so there are two.
    ASSERT_EQ(meshes.meshes.size(), 2u);
    ASSERT_EQ(nodes.nodes.size(), 2u);
    EXPECT_EQ(nodes.nodes[0]->id, "big");
    ASSERT_EQ(nodes.nodes[0]->parts.size(), 2u) << "one node, a part per index range";
    EXPECT_EQ(nodes.nodes[1]->id, "small");

    // Counts the triangles of the big group across both meshes. Since x equals the triangle's
    // number, a lost, repeated or torn one breaks the sequence, and the final count shows that
    // none are missing at the end.
    int next = 0;
    for (const MeshData* mesh : meshes.meshes) {
        ASSERT_EQ(mesh->attributes.size(), 2u);
        const size_t vertexCount = mesh->vertices.size() / 6;
        EXPECT_LE(vertexCount, 65536u);
        for (size_t part = 0; part < mesh->partIndices.size(); ++part) {
            const Indices& indices = mesh->partIndices[part];
            // The small group's triangle has x = 0 and would upset the sequence, so its part is
            // recognized by id and left out.
            if (mesh->partIds[part] == nodes.nodes[1]->parts[0]->meshPartId) {
                EXPECT_EQ(indices.size(), 3u) << "the small group reuses the first triangle's corners anew";
                continue;
            }
            for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                for (size_t c = 0; c < 3; ++c) {
                    ASSERT_LT(indices[i + c], vertexCount);
                    // A vertex has 6 floats, position and normal, so the index times 6 gives its
                    // x.
                    EXPECT_EQ(mesh->vertices[indices[i + c] * 6], static_cast<float>(next)) << "triangle " << next;
                }
                ++next;
            }
        }
    }
    EXPECT_EQ(next, kTriangles);
}

TEST_F(ObjLoaderTest, MaterialLibraries)
{
    write("lib.mtl", kLibrary);
    std::map<std::string, ObjLoader::material_t> materials;
    ASSERT_EQ(LoadMtl(materials, "lib.mtl", base().c_str()), "");
    // Three named materials and one with an empty name. The size is checked first because
    // operator[] on a map inserts names it doesn't find.
    ASSERT_EQ(materials.size(), 4u);
    EXPECT_EQ(materials.count(""), 1u);
    EXPECT_EQ(materials["red"].diffuseMap, "red.png");
    EXPECT_EQ(materials["red"].diffuse[0], 1.0f);
    EXPECT_EQ(materials["green"].illumination, 2);
    EXPECT_EQ(materials["blue"].dissolve, 0.25f);
    EXPECT_EQ(materials["blue"].extraParameters.at("sharpness"), "60 extra");
    EXPECT_EQ(materials["green"].shininess, 1.0f);

    const struct {
        const char* name;
        std::string library;
        bool found;
    } cases[] = {
        {"beside the model", "lib.mtl", true},
        {"missing", "none.mtl", false},
        {"climbing out", "../" + dir.path().filename().string() + "/lib.mtl", false},
        {"absolute", (dir.path() / "lib.mtl").string(), false},
    };
    for (const auto& c : cases) {
        // Two materials are chosen before the face, and the later one applies. If the library
        // can't be used, the load still succeeds and the texture's file name is just the base
        // directory.
        const std::string path = write("case.obj", "mtllib " + c.library
                                                        + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nusemtl green\nf 1 2 3\n");
        MeshDatas meshes;
        MaterialDatas out;
        NodeDatas nodes;
        ASSERT_TRUE(Bundle3D::loadObj(meshes, out, nodes, path)) << c.name;
        ASSERT_EQ(out.materials.size(), 1u) << c.name; // the faces stay either way
        EXPECT_EQ(out.materials[0].textures[0].filename, base() + (c.found ? "green.png" : "")) << c.name;
    }
    // The map still holds the materials loaded above, so this also shows that a failed load
    // empties it.
    EXPECT_NE(LoadMtl(materials, "../lib.mtl", base().c_str()), "");
    EXPECT_TRUE(materials.empty());
}

TEST_F(ObjLoaderTest, FilesThatGiveNoCompleteVertex)
{
    MeshDatas meshes;
    MaterialDatas materials;
    NodeDatas nodes;
    // A model that can't be opened still counts as loaded and gives one mesh without attributes,
    // so callers can't tell from the return value alone.
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, base() + "missing.obj"));
    ASSERT_EQ(meshes.meshes.size(), 1u);
    EXPECT_TRUE(meshes.meshes[0]->attributes.empty());
    EXPECT_TRUE(materials.materials.empty());
    EXPECT_TRUE(nodes.nodes.empty());

    // Some corners carry a normal, others none: the mesh goes without normals.
    const std::string path = write("mixed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3\n");
    // The containers are used again without a reset. Mesh 0 now has an attribute, so the load
    // replaced the old content instead of adding to it. Nine floats are three bare positions.
    ASSERT_TRUE(Bundle3D::loadObj(meshes, materials, nodes, path));
    ASSERT_EQ(meshes.meshes[0]->attributes.size(), 1u);
    EXPECT_EQ(meshes.meshes[0]->vertices.size(), 9u);
}

TEST(ObjHelpersTest, TrimAndInitMaterial)
{
    // Line endings are cut from the end in any mix, while the space inside the text stays.
    EXPECT_EQ(trim("a b\r\n\r"), "a b");
    EXPECT_EQ(trim("\r\n"), "");
    ObjLoader::material_t material;
    material.name = "x";
    material.diffuse[1] = 3.0f;
    material.extraParameters["k"] = "v";
    material.dissolve = 0.5f;
    // Dissolve and shininess go back to 1 rather than 0, unlike the colour; the name and the extra
    // parameters are cleared, so nothing carries over to the next material.
    InitMaterial(material);
    EXPECT_TRUE(material.name.empty());
    EXPECT_EQ(material.diffuse[1], 0.0f);
    EXPECT_EQ(material.dissolve, 1.0f);
    EXPECT_EQ(material.shininess, 1.0f);
    EXPECT_TRUE(material.extraParameters.empty());
}

} // namespace
} // namespace mica
