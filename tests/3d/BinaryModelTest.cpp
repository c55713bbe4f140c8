/*
 * Builds small binary models in memory and checks what the Bundle3D loaders make of them, both
 * well formed and damaged. Each test writes a section body with ByteWriter, wraps it with a
 * version and section id in BinaryModel, and calls one loader on it. The minor version picks the
 * layout the loader expects, so a body and its version must be changed together. The helper
 * writers produce fields in exactly the order they are read, with no padding or tags between them.
 * Besides the return value, the tests pin down how much of a partly readable section is kept.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "3d/Bundle3D.h"
#include "3d/ModelBytes.h"
#include "support/LogCapture.h"

namespace mica {
namespace {

using test::ByteWriter;
using test::c3bFile;
using test::toData;

// Derives from the loader so that its state can be set up directly from bytes, without naming a
// model file. A constructor cannot return the load result, so it is kept for loaded().
class BinaryModel : public Bundle3D {
public:
    BinaryModel(std::uint8_t major, std::uint8_t minor, const std::vector<test::C3bSection>& sections)
    {
        binaryMode = true;
        m_loaded = loadBinaryData(toData(c3bFile(major, minor, sections)));
        // The material tests rely on this prefix, which is joined to texture names as it stands:
        // "skin.png" becomes "models/skin.png", so the slash has to be part of it.
        modelDirectory = "models/";
    }
    bool loaded() const { return m_loaded; }

private:
    bool m_loaded{false};
};

// A triangle of position-only vertices.
ByteWriter singleMesh(std::uint32_t usage, std::uint32_t size)
{
    // Single-mesh layout: attribute count, then usage and size of the one attribute, the number of
    // floats (not of vertices), the floats, the index count and 16-bit indices. The fields take 12
    // + 4 + 36 + 4 + 6 = 62 bytes, which matters to the test that cuts the body short.
    ByteWriter w;
    w.u32(1).u32(usage).u32(size);
    w.u32(9).floats({0, 0, 0, 1, 0, 0, 0, 2, 3});
    w.u32(3).u16(0).u16(1).u16(2);
    return w;
}

ByteWriter listMesh(const std::vector<std::vector<std::uint16_t>>& parts)
{
    // List layout for one mesh, without the leading mesh count that the caller writes. Attributes
    // are given by size, type name and usage name, and each part carries its own id and indices.
    ByteWriter w;
    w.u32(2).u32(3).str("GL_FLOAT").str("VERTEX_ATTRIB_POSITION").u32(2).str("GL_FLOAT").str("VERTEX_ATTRIB_TEX_COORD");
    // Two vertices of five floats each: positions (0, 0, 0) and (-1, 2, 3), each followed by the
    // texture coordinates 9, 9. The nines lie outside the range of the positions, so a bounding
    // box that took them in or used a wrong stride would show it.
    w.u32(10).floats({0, 0, 0, 9, 9, -1, 2, 3, 9, 9});
    w.u32(static_cast<std::uint32_t>(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        w.str("part" + std::to_string(i)).u32(static_cast<std::uint32_t>(parts[i].size()));
        for (std::uint16_t index : parts[i])
            w.u16(index);
    }
    return w;
}

TEST(BinaryModelTest, SingleMeshUsageCodes)
{
    // Codes 0 to 2 and 9 map to themselves, while 3, 4 and 5 move up by three to slots 6, 7 and 8.
    const struct {
        std::uint32_t usage;
        int slot;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 6}, {4, 7}, {5, 8}, {9, 9}};
    for (const auto& c : cases) {
        BinaryModel model(0, 2, {{"mesh", 34, singleMesh(c.usage, 3).data()}});
        ASSERT_TRUE(model.loaded());
        MeshDatas meshes;
        ASSERT_TRUE(model.loadMeshDatas(meshes)) << c.usage;
        ASSERT_EQ(meshes.meshes.size(), 1u);
        const MeshData& mesh = *meshes.meshes[0];
        ASSERT_EQ(mesh.attributes.size(), 1u);
        EXPECT_EQ(mesh.attributes[0].attribute, c.slot) << c.usage;
        // 5126 is GL_FLOAT, and three floats of four bytes give the byte size of 12.
        EXPECT_EQ(mesh.attributes[0].type, 5126u);
        EXPECT_EQ(mesh.attributes[0].byteSize, 12);
        EXPECT_EQ(mesh.vertexFloatCount, 9);
        EXPECT_EQ(mesh.partIndices, (std::vector<MeshData::IndexArray>{{0, 1, 2}}));
        EXPECT_TRUE(mesh.partIds.empty());
        // The vertices are (0, 0, 0), (1, 0, 0) and (0, 2, 3), so the largest value of each
        // component gives (1, 2, 3).
        EXPECT_EQ(mesh.partBoxes[0]._max, Vec3(1, 2, 3));
    }
}

TEST(BinaryModelTest, MeshFailures)
{
    const std::string triangle = singleMesh(0, 3).data();
    // Versions 0.1 and 0.2 take the single-mesh layout and 0.3 the list. Cutting 3 of the 62 bytes
    // leaves the first index whole and one byte of the second. In the row with three floats there
    // is one vertex, so index 1 is already out of range. The counts of billions are backed by a
    // few bytes at most and must be refused, not allocated or read.
    const struct {
        const char* name;
        std::uint8_t minor;
        std::string body;
    } cases[] = {
        {"single: no attributes", 1, ByteWriter().u32(0).data()},
        {"single: no vertices", 1, ByteWriter().u32(1).u32(0).u32(3).u32(0).u32(0).data()},
        {"single: cut in the indices", 1, triangle.substr(0, triangle.size() - 3)},
        {"single: index past the vertices", 1, ByteWriter().u32(1).u32(0).u32(3).u32(3).floats({1, 2, 3}).u32(1).u16(1).data()},
        {"single: vertex count of billions", 2, ByteWriter().u32(1).u32(0).u32(3).u32(0x7FFFFFFF).floats({1, 2, 3}).data()},
        {"list: attribute count of billions", 3, ByteWriter().u32(1).u32(0xFFFFFFFF).u32(3).data()},
        {"list: part count missing", 3, listMesh({}).data().substr(0, listMesh({}).size() - 4)},
        {"list: index count of billions", 3, ByteWriter().bytes(listMesh({}).data().substr(0, listMesh({}).size() - 4)).u32(1).str("p").u32(0xFFFFFFFF).u16(0).data()},
    };
    for (const auto& c : cases) {
        BinaryModel model(0, c.minor, {{"mesh", 34, c.body}});
        MeshDatas meshes;
        EXPECT_FALSE(model.loadMeshDatas(meshes)) << c.name;
        // A refused mesh must not be left half filled in the output, so the list has to be empty
        // as well as the result false.
        EXPECT_TRUE(meshes.meshes.empty()) << c.name;
    }
}

TEST(BinaryModelTest, MeshList)
{
    {
        // A list of zero meshes is a valid, empty result, unlike a single mesh with zero
        // attributes, which fails.
        BinaryModel model(0, 3, {{"mesh", 34, ByteWriter().u32(0).data()}});
        MeshDatas meshes;
        EXPECT_TRUE(model.loadMeshDatas(meshes));
        EXPECT_TRUE(meshes.meshes.empty());
    }

    ByteWriter body;
    body.u32(3).bytes(listMesh({{0, 1}, {1}}).data()).bytes(listMesh({{0}}).data()).bytes(listMesh({{0, 2}}).data());
    BinaryModel model(0, 3, {{"mesh", 34, body.data()}});
    MeshDatas meshes;
    EXPECT_FALSE(model.loadMeshDatas(meshes)); // the third mesh addresses vertex 2 of 2
    // A bad mesh ends the load with false, but the meshes completed before it stay in the output.
    ASSERT_EQ(meshes.meshes.size(), 2u);
    const MeshData& mesh = *meshes.meshes[0];
    EXPECT_EQ(mesh.attributeCount, 2);
    EXPECT_EQ(mesh.attributes[1].attribute, 2);
    // Texture coordinates have two floats, hence 8 bytes.
    EXPECT_EQ(mesh.attributes[1].byteSize, 8);
    // The list layout leaves this field at 0, whereas the single-mesh layout fills it with the
    // number of floats read, so code using it cannot treat both alike.
    EXPECT_EQ(mesh.vertexFloatCount, 0);
    EXPECT_EQ(mesh.partCount, 2);
    EXPECT_EQ(mesh.partIds, (std::vector<std::string>{"part0", "part1"}));
    // part0 uses both vertices, so its box spans (0, 0, 0) and (-1, 2, 3) and takes in positions
    // only.
    EXPECT_EQ(mesh.partBoxes[0]._min, Vec3(-1, 0, 0));
    EXPECT_EQ(mesh.partBoxes[0]._max, Vec3(0, 2, 3));
}

TEST(BinaryModelTest, MaterialForms)
{
    {
        // In version 0.1 the section is nothing but one file name. The texture still gets type 2,
        // the same value that "DIFFUSE" gives in 0.3, and an empty name makes the load fail.
        BinaryModel model(0, 1, {{"mat", 16, ByteWriter().str("skin.png").data()}});
        MaterialDatas materials;
        ASSERT_TRUE(model.loadMaterials(materials));
        ASSERT_EQ(materials.materials.size(), 1u);
        EXPECT_EQ(materials.materials[0].textures[0].filename, "models/skin.png");
        EXPECT_EQ(materials.materials[0].textures[0].type, 2);
        BinaryModel empty(0, 1, {{"mat", 16, ByteWriter().str("").data()}});
        EXPECT_FALSE(empty.loadMaterials(materials));
    }
    {
        // Version 0.2 puts a count before the names and still yields a single material. A blank
        // name among others does not fail the load, though a lone blank name does in 0.1.
        BinaryModel model(0, 2, {{"mat", 16, ByteWriter().u32(3).str("a.png").str("").str("c.png").data()}});
        MaterialDatas materials;
        EXPECT_TRUE(model.loadMaterials(materials));
        ASSERT_EQ(materials.materials.size(), 1u);
        EXPECT_EQ(materials.materials[0].textures[0].filename, "models/a.png");
    }

    const auto texture = [](ByteWriter& w, const std::string& id, const std::string& file, const std::string& usage,
                            const std::string& wrap) {
        // Texture fields in file order: id, file name, four floats, usage, then the wrap modes for
        // u and v. The v mode is fixed, so only u varies between the cases.
        w.str(id).str(file).floats({0, 0, 1, 1}).str(usage).str(wrap).str("CLAMP");
    };
    ByteWriter body;
    // Each material is an id, 14 floats and a texture count, with its textures directly behind it.
    body.u32(2).str("body").floats(std::vector<float>(14, 0.5f)).u32(2);
    texture(body, "t0", "d.png", "DIFFUSE", "REPEAT");
    texture(body, "t1", "n.png", "SHINY", "MIRROR");
    // The empty texture id below makes this second material unreadable. The load then returns
    // false, yet "body", finished earlier, remains.
    body.str("broken").floats(std::vector<float>(14, 0.5f)).u32(1);
    texture(body, "", "x.png", "DIFFUSE", "REPEAT");
    BinaryModel model(0, 3, {{"mat", 16, body.data()}});
    MaterialDatas materials;
    EXPECT_FALSE(model.loadMaterials(materials));
    ASSERT_EQ(materials.materials.size(), 1u);
    const NMaterialData& material = materials.materials[0];
    EXPECT_EQ(material.id, "body");
    ASSERT_EQ(material.textures.size(), 2u);
    EXPECT_EQ(material.textures[0].id, "t0");
    EXPECT_EQ(material.textures[0].filename, "models/d.png");
    EXPECT_EQ(material.textures[0].type, 2);
    // 10497 is GL_REPEAT and 33071 is GL_CLAMP_TO_EDGE, the values for "REPEAT" and "CLAMP".
    EXPECT_EQ(material.textures[0].wrapU, 10497u);
    EXPECT_EQ(material.textures[0].wrapV, 33071u);
    // The names "SHINY" and "MIRROR" are not recognised and become 0 without failing the material.
    EXPECT_EQ(material.textures[1].type, 0);
    EXPECT_EQ(material.textures[1].wrapU, 0u);

    // The same output object still holds "body" from the failed load, so finding it empty
    // afterwards shows that a load discards earlier contents.
    BinaryModel none(0, 3, {{"mat", 16, ByteWriter().u32(0).data()}});
    EXPECT_TRUE(none.loadMaterials(materials));
    EXPECT_TRUE(materials.materials.empty());
}

void node(ByteWriter& w, const std::string& id, std::uint8_t flag, const std::string& material, std::uint32_t children)
{
    // Element 12 is set so that a test can tell this transform from an identity matrix.
    Mat4 m;
    m.m[12] = 1.0f;
    w.str(id).u8(flag).mat4(m).u32(1);
    // One part: mesh part id, material id, one bone with its matrix, then one mapping list of two
    // entries, 7 and 8.
    w.str("mesh0").str(material).u32(1).str("bone").mat4().u32(1).u32(2).u32(7).u32(8);
    // Only the number of children is written here. The caller must write that many nodes straight
    // after this one, depth first, or the reader takes later nodes for children.
    w.u32(children);
}

TEST(BinaryModelTest, NodeTree)
{
    // root (flag on its grandchild) > child > grandchild, then a plain second root.
    ByteWriter body;
    // The count covers top-level nodes only, so it is 2 although four nodes follow.
    body.u32(2);
    node(body, "root", 0, "m", 1);
    node(body, "child", 0, "m", 1);
    node(body, "grandchild", 1, "m", 0);
    node(body, "plain", 0, "m", 0);
    BinaryModel model(0, 5, {{"nodes", 2, body.data()}});
    NodeDatas nodes;
    EXPECT_TRUE(model.loadNodes(nodes));
    // One flagged node anywhere below a root sends the whole tree to the skeleton list. The flag
    // is on the grandchild, so a root can be sorted only after its descendants are read.
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    ASSERT_EQ(nodes.nodes.size(), 1u);
    const NodeData& root = *nodes.skeleton[0];
    EXPECT_EQ(root.id, "root");
    EXPECT_EQ(root.transform.m[12], 1.0f);
    ASSERT_EQ(root.parts.size(), 1u);
    EXPECT_EQ(root.parts[0]->meshPartId, "mesh0");
    EXPECT_EQ(root.parts[0]->boneNames, std::vector<std::string>{"bone"});
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0]->children.size(), 1u);
    EXPECT_EQ(root.children[0]->children[0]->id, "grandchild");
    EXPECT_EQ(nodes.nodes[0]->id, "plain");
}

TEST(BinaryModelTest, NodeReadingStopsAtTheFirstFailedNode)
{
    // Reading stops at the first node that cannot be read, and nothing after it is used, because
    // the position of the next node is no longer known. loadNodes still returns true, so the rows
    // compare the roots that were kept and the child count of the first one.
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> roots;
        size_t firstRootChildren;
    } cases[] = {
        {"child without material: its parent keeps what came before",
         [] {
             // Node "a" promises three children. a1 is read, a2 fails on its empty material, and
             // a3 and "b" are never reached, which leaves "a" with one child.
             ByteWriter w;
             w.u32(2);
             node(w, "a", 0, "m", 3);
             node(w, "a1", 0, "m", 0);
             node(w, "a2", 0, "", 0);
             node(w, "a3", 0, "m", 0);
             node(w, "b", 0, "m", 0);
             return w.data();
         }(),
         {"a"}, 1},
        {"second root cut short", [] {
             ByteWriter w;
             w.u32(3);
             node(w, "a", 0, "m", 0);
             // After the flag there are only four bytes where a whole matrix is due, so "b" is
             // dropped and "a" stays.
             w.str("b").u8(0).u32(7);
             return w.data();
         }(), {"a"}, 0},
        {"garbage counts", [] {
             ByteWriter w;
             w.u32(0xFFFFFFFF);
             // The data ends right after this node, so its huge child count yields no children,
             // and the huge root count yields just this root.
             node(w, "a", 0, "m", 0xFFFFFFFF);
             return w.data();
         }(), {"a"}, 0},
        {"mapping count past the end", [] {
             ByteWriter w;
             // The part has no bones and one mapping list that claims 0xFFFFFFFF entries but holds
             // one. Its node is the only root, so none is left.
             w.u32(1).str("a").u8(0).mat4().u32(1).str("p").str("m").u32(0).u32(1).u32(0xFFFFFFFF).u32(1);
             return w.data();
         }(), {}, 0},
        {"no root count", "", {}, 0},
    };
    for (const auto& c : cases) {
        BinaryModel model(0, 5, {{"nodes", 2, c.body}});
        NodeDatas nodes;
        EXPECT_TRUE(model.loadNodes(nodes)) << c.name;
        std::vector<std::string> roots;
        for (const NodeData* n : nodes.nodes)
            roots.push_back(n->id);
        EXPECT_EQ(roots, c.roots) << c.name;
        // Rows that expect no roots have no first node to look at.
        if (!nodes.nodes.empty())
            EXPECT_EQ(nodes.nodes[0]->children.size(), c.firstRootChildren) << c.name;
    }
}

Mat4 translation(float x)
{
    // Only element 12 differs from the identity, so it serves as a tag that tells which matrix
    // ended up in which slot.
    Mat4 m;
    m.m[12] = x;
    return m;
}

TEST(BinaryModelTest, Skin)
{
    ByteWriter body;
    // The body holds the bound bones with their inverse bind poses, then the root bone with its
    // transform, then links of child, parent and the child's transform. Tags 1 and 2 mark the
    // inverse poses, 10 to 14 the transforms.
    body.str("skin").mat4().u32(2).str("hip").mat4(translation(1)).str("knee").mat4(translation(2));
    body.str("root").mat4(translation(10));
    body.u32(4);
    body.str("hip").str("root").mat4(translation(11));
    body.str("toe").str("foot").mat4(translation(14)); // foot is named as a parent first
    body.str("foot").str("knee").mat4(translation(13));
    body.str("knee").str("hip").mat4(translation(12));
    BinaryModel model(0, 2, {{"skin", 36, body.data()}});
    SkinData skin;
    ASSERT_TRUE(model.loadSkinData("", &skin));
    EXPECT_EQ(skin.boundBoneNames, (std::vector<std::string>{"hip", "knee"}));
    EXPECT_EQ(skin.freeBoneNames, (std::vector<std::string>{"root", "toe", "foot"}));
    // "foot" gets its slot when toe's link names it as parent, and its transform 13 only with its
    // own link later. Names and transforms must stay paired by index throughout.
    ASSERT_EQ(skin.freeBoneTransforms.size(), skin.freeBoneNames.size());
    EXPECT_EQ(skin.freeBoneTransforms[0].m[12], 10.0f);
    EXPECT_EQ(skin.freeBoneTransforms[1].m[12], 14.0f);
    EXPECT_EQ(skin.freeBoneTransforms[2].m[12], 13.0f);
    EXPECT_EQ(skin.boundBoneTransforms[0].m[12], 11.0f);
    EXPECT_EQ(skin.boundBoneTransforms[1].m[12], 12.0f);
    EXPECT_EQ(skin.bindPoseInverses[1].m[12], 2.0f);
    // Bones share one numbering, bound ones first: hip 0, knee 1, root 2, toe 3, foot 4. So root's
    // child is 0, and foot at 4 has child 3.
    EXPECT_EQ(skin.rootBone, 2);
    EXPECT_EQ(skin.boneChildren.at(2), std::vector<int>{0});
    EXPECT_EQ(skin.boneChildren.at(4), std::vector<int>{3});

    // Version 0.2 builds its nodes from the skin: root > hip > knee > foot > toe.
    NodeDatas nodes;
    EXPECT_TRUE(model.loadNodes(nodes));
    ASSERT_EQ(nodes.skeleton.size(), 1u);
    const NodeData* bone = nodes.skeleton[0];
    for (const char* name : {"root", "hip", "knee", "foot", "toe"}) {
        // The walk goes down first children only and turns null at a leaf, so a chain that ends
        // too early fails here instead of being dereferenced.
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(bone->id, name);
        bone = bone->children.empty() ? nullptr : bone->children[0];
    }
    ASSERT_EQ(nodes.nodes.size(), 1u);
    EXPECT_EQ(nodes.nodes[0]->parts[0]->boneNames, skin.boundBoneNames);

    // A root that is a bound bone; a cycle of links is linked once.
    ByteWriter cyclic;
    // "hip" is both the one bound bone and the root. The links then put a under hip, b under a,
    // and a again under b, which closes a loop.
    cyclic.str("skin").mat4().u32(1).str("hip").mat4().str("hip").mat4(translation(5)).u32(3);
    cyclic.str("a").str("hip").mat4().str("b").str("a").mat4().str("a").str("b").mat4();
    BinaryModel loop(0, 1, {{"skin", 36, cyclic.data()}});
    SkinData looped;
    ASSERT_TRUE(loop.loadSkinData("", &looped));
    // The root reuses the bound slot 0 instead of adding a free bone, and its transform 5 is
    // stored there.
    EXPECT_EQ(looped.rootBone, 0);
    EXPECT_EQ(looped.boundBoneTransforms[0].m[12], 5.0f);
    NodeDatas loopNodes;
    // Building nodes follows the child links, so it can finish only if the link that closes the
    // loop was not kept.
    EXPECT_TRUE(loop.loadNodes(loopNodes));
    ASSERT_EQ(loopNodes.skeleton.size(), 1u);

    // With no sections at all, version 0.2 still gives one plain node with one part and no
    // skeleton.
    BinaryModel none(0, 2, {});
    NodeDatas fallback;
    EXPECT_TRUE(none.loadNodes(fallback));
    ASSERT_EQ(fallback.nodes.size(), 1u);
    EXPECT_TRUE(fallback.skeleton.empty());
    EXPECT_EQ(fallback.nodes[0]->parts.size(), 1u);
}

// One animation: a bone with keys whose flags pick the channels (versions after 0.3).
void animation(ByteWriter& w, const std::string& name, const std::vector<std::uint8_t>& flags, bool legacy = false)
{
    // Name, length, one bone, and the key count taken from the number of flags. In legacy form the
    // flag values are ignored and only their number counts.
    w.str(name).f32(2.5f).u32(1).str("bone").u32(static_cast<std::uint32_t>(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i) {
        w.f32(static_cast<float>(i));
        if (!legacy)
            w.u8(flags[i]);
        // Bit 1 stands for rotation, 2 for scale and 4 for translation, written in that order
        // whatever the flags. Legacy keys have no flag byte and carry all three channels.
        if (legacy || (flags[i] & 1))
            w.floats({0, 0, 0, 1});
        if (legacy || (flags[i] & 2))
            w.floats({2, 2, 2});
        if (legacy || (flags[i] & 4))
            w.floats({3, 4, 5});
    }
}

TEST(BinaryModelTest, AnimationsByName)
{
    ByteWriter body;
    body.u32(3);
    animation(body, "walk", {7});
    animation(body, "run", {4, 1});
    animation(body, "idle", {0});
    // An empty request takes the first animation, "walk", whose flag 7 fills every channel. "run"
    // has one key with translation (4) and one with rotation (1), hence 1, 1 and 0.
    const struct {
        const char* request;
        bool ok;
        const char* bone;
        size_t translations;
        size_t rotations;
        size_t scales;
    } cases[] = {
        {"", true, "bone", 1, 1, 1},
        {"run", true, "bone", 1, 1, 0},
        {"idle", true, "bone", 0, 0, 0},
        {"swim", false, nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BinaryModel model(0, 4, {{"anim", 3, body.data()}});
        Animation3DData data;
        EXPECT_EQ(model.loadAnimationData(c.request, &data), c.ok) << c.request;
        // The failing row has no bone name to look up, so the checks below must be skipped for it.
        if (!c.ok) {
            EXPECT_TRUE(data.translationKeyframes.empty());
            continue;
        }
        EXPECT_EQ(data.duration, 2.5f);
        // "idle" has a key without channels, yet its bone must still be listed. This is checked
        // with count first, since operator[] would insert a missing bone and hide the difference.
        ASSERT_EQ(data.translationKeyframes.count(c.bone), 1u) << c.request;
        EXPECT_EQ(data.translationKeyframes[c.bone].size(), c.translations) << c.request;
        EXPECT_EQ(data.rotationKeyframes[c.bone].size(), c.rotations) << c.request;
        EXPECT_EQ(data.scaleKeyframes[c.bone].size(), c.scales) << c.request;
    }

    BinaryModel run(0, 4, {{"anim", 3, body.data()}});
    Animation3DData data;
    ASSERT_TRUE(run.loadAnimationData("run", &data));
    EXPECT_EQ(data.translationKeyframes["bone"][0].value, Vec3(3, 4, 5));
    // The rotation comes from the second key, whose time is its index, 1.
    EXPECT_EQ(data.rotationKeyframes["bone"][0].time, 1.0f);
}

TEST(BinaryModelTest, WhatIsLeftOutIsLoggedOnce)
{
    // A single chain of 600 nodes, each the only child of the one before, to exceed the limit of
    // 512 levels.
    ByteWriter deep;
    deep.u32(1);
    for (int i = 0; i < 600; ++i)
        node(deep, "n", 0, "m", i + 1 < 600 ? 1 : 0);
    // There are no bones, so the length is the only thing that can be refused.
    auto animationOfLength = [](float length) {
        return ByteWriter().u32(1).str("take").f32(length).u32(0).data();
    };
    const struct {
        const char* name;
        std::uint8_t minor;
        test::C3bSection section;
        std::function<bool(BinaryModel&)> load;
        std::string line;
    } cases[] = {
        {"index past the vertices of the single mesh", 1,
         {"mesh", 34, ByteWriter().u32(1).u32(0).u32(3).u32(3).floats({1, 2, 3}).u32(1).u16(1).data()},
         [](BinaryModel& m) { MeshDatas d; return m.loadMeshDatas(d); },
         "an index past the mesh's vertices, mesh left out"},
        {"index past the vertices in the mesh list", 3, {"mesh", 34, ByteWriter().u32(1).bytes(listMesh({{0, 5}}).data()).data()},
         [](BinaryModel& m) { MeshDatas d; return m.loadMeshDatas(d); },
         "an index past the mesh's vertices, meshes left out"},
        {"nodes nested too deep", 5, {"nodes", 2, deep.data()},
         [](BinaryModel& m) {
             // The reader keeps the nodes before the cut; only the line matters here.
             NodeDatas d;
             m.loadNodes(d);
             return false;
         },
         "nodes nested deeper than 512 levels, nodes left out"},
        {"negative animation length", 3, {"anim", 3, animationOfLength(-1)},
         [](BinaryModel& m) { Animation3DData d; return m.loadAnimationData("take", &d); },
         "animation 'take' has length -1.000000, refused"},
        {"animation length not a number", 3, {"anim", 3, animationOfLength(std::numeric_limits<float>::quiet_NaN())},
         [](BinaryModel& m) {
             Animation3DData d;
             const bool ok = m.loadAnimationData("", &d);
             // NaN is unequal to 0, so a refused length that was nevertheless stored in the data
             // would also make this row fail.
             return ok || d.duration != 0;
         },
         "animation 'take' has length nan, refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryModel model(0, c.minor, {c.section});
        ASSERT_TRUE(model.loaded());
        // Created after the model has been set up, so that the lines compared come from the load
        // call.
        test::LogCapture log;
        EXPECT_FALSE(c.load(model));
        // The whole list is compared, so a second line for the same problem fails the test too.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Bundle3D: '': " + c.line + "\n"}));
    }
}

TEST(BinaryModelTest, AnimationVersions)
{
    // The same two legacy keys are used bare for 0.1 and 0.2, and behind an animation count for
    // 0.3. From 0.5 on there is again no count, because a section holds one animation.
    ByteWriter legacy;
    animation(legacy, "take", {0, 0}, true);
    ByteWriter counted;
    counted.u32(1);
    animation(counted, "take", {0, 0}, true);
    ByteWriter later;
    animation(later, "take", {6});
    ByteWriter hugeKeys;
    // Claims 0x7FFFFFFF keys but holds one time and one flag byte.
    hugeKeys.u32(1).str("take").f32(1).u32(1).str("bone").u32(0x7FFFFFFF).f32(0).u8(0);

    // In 0.5 the section id is the animation name followed by "animation", so "take" is found as
    // "takeanimation" and not under another id. An empty request accepts the first section
    // whatever its id. The cut of 6 bytes falls inside the last translation, which takes 12, and a
    // single incomplete key fails the whole load.
    const struct {
        const char* name;
        std::uint8_t minor;
        std::string id;
        std::string request;
        std::string body;
        bool ok;
        size_t translations;
    } cases[] = {
        {"0.1 holds one animation", 1, "any", "", legacy.data(), true, 2},
        {"0.3 counts its animations", 3, "any", "take", counted.data(), true, 2},
        {"0.5 finds the section by name", 5, "takeanimation", "take", later.data(), true, 1},
        {"0.5 with another section id", 5, "otheranimation", "take", later.data(), false, 0},
        {"0.5 with an empty name takes the first", 5, "otheranimation", "", later.data(), true, 1},
        {"0.3 with count 0", 3, "any", "", ByteWriter().u32(0).data(), false, 0},
        {"key count of billions", 4, "any", "", hugeKeys.data(), false, 0},
        {"cut in a key", 2, "any", "", legacy.data().substr(0, legacy.size() - 6), false, 0},
    };
    for (const auto& c : cases) {
        BinaryModel model(0, c.minor, {{c.id, 3, c.body}});
        Animation3DData data;
        EXPECT_EQ(model.loadAnimationData(c.request, &data), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(data.translationKeyframes["bone"].size(), c.translations) << c.name;
    }
}

} // namespace
} // namespace mica
