/*
 * Exercises the containers that model loading fills, by building each one by hand and checking it
 * against its accessors and its resetData. Lookups are probed with repeated and unknown names,
 * since callers rely on the first match and on fixed results for a miss. The reset checks tell
 * apart what is emptied, what is freed and what is kept. Objects made with new are handed over to
 * the containers, so the tests themselves delete nothing.
 */
#include <gtest/gtest.h>

#include "3d/Bundle3DData.h"

namespace mica {
namespace {

TEST(MaterialDatasTest, LookupByIdTakesTheFirstMatch)
{
    MaterialDatas materials;
    EXPECT_EQ(materials.getMaterialData("a"), nullptr);

    NMaterialData first;
    first.id = "a";
    // Both entries share the id "a"; the single texture marks this one, so a size of 1 below
    // proves that the lookup stopped at the first.
    first.textures.resize(1);
    NMaterialData second;
    second.id = "a";
    materials.materials = {first, second};
    const NMaterialData* found = materials.getMaterialData("a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->textures.size(), 1u);
    EXPECT_EQ(materials.getMaterialData("b"), nullptr);

    materials.resetData();
    EXPECT_TRUE(materials.materials.empty());
}

TEST(SkinDataTest, BoneIndicesNumberBoundThenFree)
{
    SkinData skin;
    skin.addSkinBoneNames("hip");
    skin.addSkinBoneNames("knee");
    // Adding a name again must not lengthen its list, because the position in the list is the
    // bone's index: a second "hip" would push the free bones from 2 and 3 to 3 and 4.
    skin.addSkinBoneNames("hip");
    skin.addNodeBoneNames("root");
    skin.addNodeBoneNames("tip");
    skin.addNodeBoneNames("root");
    EXPECT_EQ(skin.boundBoneNames, (std::vector<std::string>{"hip", "knee"}));
    EXPECT_EQ(skin.freeBoneNames, (std::vector<std::string>{"root", "tip"}));

    // Free bones are numbered after the bound ones: with two bound names, "root" is 2 + 0 = 2 and
    // "tip" is 2 + 1 = 3. The skin index covers bound names alone, so it gives -1 for both.
    const struct {
        const char* name;
        int skinIndex;
        int boneIndex;
    } cases[] = {{"hip", 0, 0}, {"knee", 1, 1}, {"root", -1, 2}, {"tip", -1, 3}, {"none", -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(skin.getSkinBoneNameIndex(c.name), c.skinIndex) << c.name;
        EXPECT_EQ(skin.getBoneNameIndex(c.name), c.boneIndex) << c.name;
    }

    skin.boneChildren[0].push_back(1);
    skin.rootBone = 2;
    skin.resetData();
    EXPECT_EQ(skin.rootBone, -1);
    EXPECT_TRUE(skin.boundBoneNames.empty() && skin.freeBoneNames.empty() && skin.boneChildren.empty());
}

TEST(Animation3DDataTest, ResetEmptiesTheTracks)
{
    Animation3DData animation;
    animation.duration = 2.0f;
    animation.translationKeyframes["bone"].emplace_back(0.5f, Vec3(1, 2, 3));
    animation.rotationKeyframes["bone"].emplace_back(0.5f, Quaternion());
    animation.scaleKeyframes["bone"];
    animation.resetData();
    EXPECT_EQ(animation.duration, 0.0f);
    EXPECT_TRUE(animation.translationKeyframes.empty());
    EXPECT_TRUE(animation.rotationKeyframes.empty());
    EXPECT_TRUE(animation.scaleKeyframes.empty());
}

// Ownership is checked by the sanitizer: a leak or double free fails the run.
TEST(NodeDatasTest, ResetFreesWholeTrees)
{
    NodeDatas nodes;
    auto* root = new NodeData();
    root->id = "root";
    root->parts.push_back(new ModelData());
    auto* child = new NodeData();
    child->parts.push_back(new ModelData());
    child->children.push_back(new NodeData());
    // Null entries sit among the children here and in both top-level lists below, so freeing a
    // tree has to step over them.
    child->children.push_back(nullptr);
    root->children.push_back(child);
    nodes.nodes = {root, nullptr};
    nodes.skeleton = {nullptr, new NodeData()};
    nodes.resetData();
    EXPECT_TRUE(nodes.nodes.empty());
    EXPECT_TRUE(nodes.skeleton.empty());

    // Reset of a node keeps its parts but frees its children.
    NodeData node;
    node.id = "n";
    node.transform.m[12] = 4.0f;
    // The part survives the reset and nothing here deletes it, so its release is left to the
    // node's destructor.
    node.parts.push_back(new ModelData());
    node.children.push_back(new NodeData());
    node.resetData();
    EXPECT_TRUE(node.id.empty());
    EXPECT_TRUE(node.transform.isIdentity());
    EXPECT_TRUE(node.children.empty());
    EXPECT_EQ(node.parts.size(), 1u);

    ModelData part;
    part.meshPartId = "p";
    part.boneNames = {"b"};
    part.inverseBindPoses.resize(1);
    // The part id stays, while the bone names and their bind poses go together.
    part.resetData();
    EXPECT_EQ(part.meshPartId, "p");
    EXPECT_TRUE(part.boneNames.empty() && part.inverseBindPoses.empty());
}

TEST(MeshDatasTest, ResetFreesMeshes)
{
    MeshDatas meshes;
    auto* mesh = new MeshData();
    mesh->vertices = {1, 2, 3};
    mesh->vertexFloatCount = 3;
    mesh->partIndices = {{0}};
    mesh->partIds = {"p"};
    mesh->partBoxes.resize(1);
    mesh->attributes.resize(1);
    mesh->partCount = mesh->attributeCount = 1;
    // The list now holds the same pointer as the local variable. Resetting the mesh only empties
    // it, so it can still be read; after the reset of the list below, the pointer must not be
    // used.
    meshes.meshes = {mesh, nullptr};

    mesh->resetData();
    EXPECT_TRUE(mesh->vertices.empty() && mesh->partIndices.empty() && mesh->partIds.empty());
    EXPECT_TRUE(mesh->partBoxes.empty() && mesh->attributes.empty());
    EXPECT_EQ(mesh->vertexFloatCount + mesh->partCount + mesh->attributeCount, 0);

    meshes.resetData();
    EXPECT_TRUE(meshes.meshes.empty());
}

} // namespace
} // namespace mica
