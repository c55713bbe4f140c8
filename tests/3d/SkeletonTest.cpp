/*
 * Builds small bone trees in memory and checks the matrices that come out of them, first on
 * skeletons and single bones, then as the palette a mesh skin hands out. NodeData trees go into
 * Skeleton3D::create, animation values are queued on bones, and a recomputation turns the queue
 * into world matrices, which MeshSkin combines with its inverse bind poses. The order matters: a
 * queued value shows only after updateBoneMatrix, or after setWorldMatDirty followed by
 * getWorldMat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3d/MeshSkin.h"
#include "3d/Skeleton3D.h"
#include "support/RefLeakCheck.h"

namespace mica {
namespace {

// Nested calls build the children before their parent, so a whole tree can be written as one
// expression. The nodes come from new and are not deleted by the tests, which put each tree into a
// NodeDatas list.
NodeData* node(const std::string& id, std::vector<NodeData*> children = {}, const Mat4& transform = Mat4::IDENTITY)
{
    auto* n = new NodeData();
    n->id = id;
    n->transform = transform;
    n->children = std::move(children);
    return n;
}

Mat4 translation(float x, float y, float z)
{
    Mat4 m;
    Mat4::createTranslation(x, y, z, &m);
    return m;
}

// Matrices are stored column by column, so a reported element i sits in column i / 4 and row i %
// 4; elements 12 to 14 are the translation.
void expectMat(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
}

class SkeletonTest : public test::RefLeakCheck {};

TEST_F(SkeletonTest, BonesArePostOrderedAndFoundByName)
{
    NodeDatas data;
    data.skeleton.push_back(node("root", {node("a", {node("b")}), node("c")}, translation(1, 0, 0)));
    data.skeleton.push_back(node("other"));
    Skeleton3D* skeleton = Skeleton3D::create(data.skeleton);
    ASSERT_NE(skeleton, nullptr);
    std::vector<std::string> names;
    for (unsigned i = 0; i < skeleton->getBoneCount(); ++i)
        names.push_back(skeleton->getBoneByIndex(i)->getName());
    // Children come before their parent and siblings keep their order: b is finished before a,
    // then c, then root, and only then the second tree. A bone's index therefore follows from the
    // tree's shape.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "root", "other"}));
    EXPECT_EQ(skeleton->getRootCount(), 2);
    EXPECT_EQ(skeleton->getRootBone(0)->getName(), "root");
    EXPECT_EQ(skeleton->getRootBone(2), nullptr);
    EXPECT_EQ(skeleton->getRootBone(-1), nullptr);
    EXPECT_EQ(skeleton->getBoneByIndex(5), nullptr);
    EXPECT_EQ(skeleton->getBoneByName("zz"), nullptr);
    Bone3D* b = skeleton->getBoneByName("b");
    EXPECT_EQ(skeleton->getBoneIndex(b), 0);
    EXPECT_EQ(b->getParentBone()->getName(), "a");
    // The rest pose is the local matrix until an animation moves the bone.
    skeleton->updateBoneMatrix();
    expectMat(skeleton->getBoneByName("root")->getWorldMat(), translation(1, 0, 0));
    // Neither a nor b has a transform of its own, so the root's shift by 1 reaches b unchanged
    // through two levels.
    expectMat(b->getWorldMat(), translation(1, 0, 0));

    Bone3D* a = skeleton->getBoneByName("a");
    a->addChildBone(b);
    EXPECT_EQ(a->getChildBoneCount(), 1) << "adding an existing child changes nothing";
    // An empty list still gives a skeleton, just one without bones, so the result can be used
    // without a null check here.
    EXPECT_EQ(Skeleton3D::create({})->getBoneCount(), 0);
}

TEST_F(SkeletonTest, AnimationValuesBlendByWeight)
{
    const float t1[3] = {4, 0, 0}, t2[3] = {0, 8, 0};
    const float s1[3] = {1, 1, 1}, s2[3] = {5, 5, 5};
    const float r1[4] = {0, 0, 0, 1};
    // A quaternion holds the sine and cosine of half the angle, and for 90 degrees both are
    // sqrt(0.5).
    const float h = std::sqrt(0.5f);
    const float r2[4] = {0, 0, h, h}; // 90 degrees about z

    struct Case {
        const char* name;
        std::vector<float> weights;
        Vec3 translation;
        float scale;
    };
    // Weights are divided by their sum: 1 and 3 become 0.25 and 0.75, so x is 4 * 0.25 = 1, y is 8
    // * 0.75 = 6 and the scale is 1 * 0.25 + 5 * 0.75 = 4.
    const Case cases[] = {
        {"one state applies fully whatever its weight", {0.3f}, Vec3(4, 0, 0), 1.0f},
        {"weights 1 and 3 blend 1:3", {1.0f, 3.0f}, Vec3(1, 6, 0), 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bone3D* bone = Bone3D::create("bone");
        // Only the addresses count: two different tags make two blend states, where a shared tag
        // would let the second value replace the first.
        int tag1 = 0, tag2 = 0;
        bone->setAnimationValue(t1, r1, s1, &tag1, c.weights[0]);
        if (c.weights.size() > 1)
            bone->setAnimationValue(t2, r2, s2, &tag2, c.weights[1]);
        bone->setWorldMatDirty(true);
        const Mat4& world = bone->getWorldMat();
        EXPECT_NEAR(world.m[12], c.translation.x, 1e-5f);
        EXPECT_NEAR(world.m[13], c.translation.y, 1e-5f);
        // The first column is the turned and scaled x axis; rotation leaves its length alone, so
        // the length is the x scale.
        const float length = std::sqrt(world.m[0] * world.m[0] + world.m[1] * world.m[1]);
        EXPECT_NEAR(length, c.scale, 1e-4f);
        if (c.weights.size() > 1) {
            // Rotation sum (0, 0, 0.75h, 0.25 + 0.75h) normalised: angle 2 atan(0.75h / (0.25 + 0.75h)).
            const float expected = 2.0f * std::atan2(0.75f * h, 0.25f + 0.75f * h);
            // This comes to about 68.4 degrees. Turning at constant speed would give 0.75 * 90 =
            // 67.5, which the tolerance tells apart, so the test pins the blend to a normalised
            // sum.
            EXPECT_NEAR(std::atan2(world.m[1], world.m[0]), expected, 1e-4f);
        }
        EXPECT_TRUE(bone->getBlendStates().empty());
    }
}

TEST_F(SkeletonTest, SameTagOverwritesAndZeroWeightKeepsThePose)
{
    Bone3D* bone = Bone3D::create("bone");
    // The rest pose is at 2, away from the animated 7 and 9, so a fall back to it would show in
    // the checks below.
    bone->setOriPose(translation(2, 0, 0));
    bone->resetPose();
    int tag = 0;
    const float t[3] = {7, 0, 0}, t2[3] = {9, 0, 0};
    bone->setAnimationValue(t, nullptr, nullptr, &tag, 1.0f);
    bone->setAnimationValue(t2, nullptr, nullptr, &tag, 0.5f);
    ASSERT_EQ(bone->getBlendStates().size(), 1u);
    EXPECT_EQ(bone->getBlendStates()[0].localTranslate.x, 9.0f);
    EXPECT_EQ(bone->getBlendStates()[0].weight, 0.5f);
    bone->setWorldMatDirty(true);
    // The lone state is not scaled by its weight of 0.5, which would give 4.5, nor mixed with the
    // overwritten 7.
    EXPECT_EQ(bone->getWorldMat().m[12], 9.0f);

    // No new values: the last animated local matrix stays.
    bone->setWorldMatDirty(true);
    EXPECT_EQ(bone->getWorldMat().m[12], 9.0f);

    // Weights summing to zero would collapse the bone to nothing; the previous matrix stays.
    int other = 0;
    bone->setAnimationValue(t, nullptr, nullptr, &tag, 0.0f);
    // The second tag matters: with two states the blend has to divide by the weight sum, which is
    // zero here.
    bone->setAnimationValue(t, nullptr, nullptr, &other, 0.0f);
    bone->setWorldMatDirty(true);
    expectMat(bone->getWorldMat(), translation(9, 0, 0));
    EXPECT_TRUE(bone->getBlendStates().empty());
}

TEST_F(SkeletonTest, SkinPalette)
{
    NodeDatas data;
    data.skeleton.push_back(node("root", {node("child", {}, translation(0, 3, 0))}, translation(1, 0, 0)));
    Skeleton3D* skeleton = Skeleton3D::create(data.skeleton);
    skeleton->updateBoneMatrix();

    // In the rest pose root stands at (1, 0, 0) and child at (1, 3, 0), so these poses are the
    // exact inverses of their world matrices.
    MeshSkin* skin = MeshSkin::create(skeleton, {"root", "child"}, {translation(-1, 0, 0), translation(-1, -3, 0)});
    ASSERT_NE(skin, nullptr);
    // Each bone takes three Vec4 rows; the constant last row (0, 0, 0, 1) is not stored.
    EXPECT_EQ(skin->getMatrixPaletteSize(), 6);
    const Vec4* palette = skin->getMatrixPalette();
    // World × inverse bind pose is the identity for both bones in the rest pose.
    for (int bone = 0; bone < 2; ++bone) {
        EXPECT_EQ(palette[bone * 3 + 0], Vec4(1, 0, 0, 0));
        EXPECT_EQ(palette[bone * 3 + 1], Vec4(0, 1, 0, 0));
        EXPECT_EQ(palette[bone * 3 + 2], Vec4(0, 0, 1, 0));
    }
    EXPECT_EQ(skin->getRootBone()->getName(), "root");
    expectMat(skin->getInvBindPose(skeleton->getBoneByName("child")), translation(-1, -3, 0));
    expectMat(skin->getInvBindPose(Bone3D::create("stranger")), Mat4::IDENTITY);

    // A moved bone shows in its three rows: the translation is the last column.
    const float t[3] = {5, 0, 0};
    skeleton->getBoneByName("root")->setAnimationValue(t, nullptr, nullptr, nullptr, 1.0f);
    skeleton->updateBoneMatrix();
    palette = skin->getMatrixPalette();
    // The animated 5 replaces root's rest translation of 1, and the inverse bind pose takes 1 off
    // again, leaving 4. The child inherits the move: x is 5 - 1 = 4, while its y still cancels as
    // 3 - 3.
    EXPECT_EQ(palette[0], Vec4(1, 0, 0, 4));
    EXPECT_EQ(palette[3], Vec4(1, 0, 0, 4));
}

TEST_F(SkeletonTest, SkinsRefuseWhatThePaletteCannotHold)
{
    NodeDatas data;
    data.skeleton.push_back(node("root", {node("child")}));
    Skeleton3D* skeleton = Skeleton3D::create(data.skeleton);

    // A name the skeleton lacks is skipped with its pose, so the palette has no empty entry.
    MeshSkin* skin = MeshSkin::create(skeleton, {"root", "missing", "child"},
                                      {translation(1, 0, 0), translation(2, 0, 0), translation(3, 0, 0)});
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->getBoneCount(), 2);
    // The child keeps the third pose, not the second: poses are matched by position in the list as
    // given, before the missing name is dropped.
    expectMat(skin->getInvBindPose(skeleton->getBoneByName("child")), translation(3, 0, 0));
    EXPECT_EQ(skin->getMatrixPaletteSize(), 6);
    skin->getMatrixPalette();

    // Fewer poses than names: the rest are the identity.
    MeshSkin* short_ = MeshSkin::create(skeleton, {"root", "child"}, {});
    ASSERT_NE(short_, nullptr);
    expectMat(short_->getInvBindPose(skeleton->getBoneByName("child")), Mat4::IDENTITY);

    // Sixty bones are the most a skin takes. The lists repeat one name, so repeated names count
    // towards the limit too.
    const std::vector<std::string> sixty(60, "root"), sixtyOne(61, "root");
    EXPECT_NE(MeshSkin::create(skeleton, sixty, {}), nullptr);
    EXPECT_EQ(MeshSkin::create(skeleton, sixtyOne, {}), nullptr);
    EXPECT_EQ(MeshSkin::create(nullptr, {"root"}, {}), nullptr);
}

} // namespace
} // namespace mica
