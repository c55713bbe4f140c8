/*
 * Poses small figures built in memory and checks bone transforms, inverse kinematics, the setup
 * pose, skins and slot attachments against values that can be worked out by hand. A test fills a
 * DataBuilder, edits the setup data if it needs to, and only then makes a SkeletonHolder, whose
 * skeleton is the live instance. World values are results of skSkeleton_updateWorldTransform, so a
 * changed flag shows in the bones after another call, while skin and setup pose calls are read
 * back directly from the slots and bones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SkeletonFixture.h"

using namespace mica::skeleton;
using mica::skeleton::test::DataBuilder;
using mica::skeleton::test::SkeletonHolder;

namespace {
// An absolute margin, since positions pass through float sines and cosines: the cosine of 90
// degrees does not come out as exactly 0.
constexpr float kTolerance = 1e-4f;

struct BoneWorld {
    const char* bone;
    float x, y, rotation;
};

// Bones left out of the list are not checked. ASSERT_NE returns from this helper alone, so an
// unknown bone skips the remaining entries but the calling test runs on.
void expectWorld(const skSkeleton* skeleton, std::initializer_list<BoneWorld> expected)
{
    for (const BoneWorld& e : expected) {
        const skBone* bone = skSkeleton_findBone(skeleton, e.bone);
        ASSERT_NE(bone, nullptr) << e.bone;
        EXPECT_NEAR(bone->worldX, e.x, kTolerance) << e.bone;
        EXPECT_NEAR(bone->worldY, e.y, kTolerance) << e.bone;
        EXPECT_NEAR(bone->worldRotation, e.rotation, kTolerance) << e.bone;
    }
}

// Gives the bone names of one update list in the order they are stored, so a comparison checks
// order as well as content. The list index must be below boneCacheCount; it is not checked here.
std::vector<std::string> cacheList(const skSkeleton* skeleton, int32_t list)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < skeleton->boneCacheCounts[list]; ++i)
        names.emplace_back(skeleton->boneCache[list][i]->data->name);
    return names;
}

/// root → upper (at 10, 0) → lower (at 10, 0), each 10 long, plus a free-standing target.
void buildChain(DataBuilder& builder, float targetX, float targetY)
{
    builder.bone("root", nullptr, 0, 0, 0, 10);
    builder.bone("upper", "root", 10, 0, 0, 10);
    builder.bone("lower", "upper", 10, 0, 0, 10);
    builder.bone("target", nullptr, targetX, targetY, 0);
}
} // namespace

TEST(SkeletonPoseTest, ChainWorldTransformsWithoutIk)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 5, 0, 0, 10);
    builder.bone("upper", "root", 10, 0, 90, 10);
    builder.bone("lower", "upper", 10, 0, 0, 10);
    // Set in the data before the skeleton is made. The scale stretches the bone's own axes and
    // leaves its origin where it is.
    builder.data()->bones[2]->scaleX = 2;
    SkeletonHolder skeleton(builder.data());
    // Without constraints a single pass over the bones is enough, so there is one list.
    ASSERT_EQ(skeleton->boneCacheCount, 1);
    EXPECT_EQ(cacheList(skeleton.skeleton, 0), (std::vector<std::string>{"root", "upper", "lower"}));

    skSkeleton_updateWorldTransform(skeleton.skeleton);
    // Upper sits at 5 + 10 = 15. Its 90 degrees turn lower's local offset (10, 0) into (0, 10) in
    // the world, which puts lower at (15, 10).
    expectWorld(skeleton.skeleton, {{"root", 5, 0, 0}, {"upper", 15, 0, 90}, {"lower", 15, 10, 90}});
    const skBone* lower = skSkeleton_findBone(skeleton.skeleton, "lower");
    EXPECT_NEAR(lower->worldScaleX, 2, kTolerance);
    float wx;
    float wy;
    // One unit along lower's x axis is 2 world units because of its scale, and that axis points
    // up: (15, 10) becomes (15, 12). The way back must divide the scale out again and return (1,
    // 0).
    skBone_localToWorld(lower, 1, 0, &wx, &wy);
    EXPECT_NEAR(wx, 15, kTolerance);
    EXPECT_NEAR(wy, 12, kTolerance);
    float lx;
    float ly;
    skBone_worldToLocal(lower, wx, wy, &lx, &ly);
    EXPECT_NEAR(lx, 1, kTolerance);
    EXPECT_NEAR(ly, 0, kTolerance);
}

TEST(SkeletonPoseTest, InheritFlagsAndFlips)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 10, 4, 30);
    builder.bone("free", "root", 0, 0, 10);
    builder.data()->bones[0]->scaleX = 3;
    // With both flags off the child keeps its own rotation of 10 and scale of 1; inheriting would
    // give 40 and 3.
    builder.data()->bones[1]->inheritRotation = 0;
    builder.data()->bones[1]->inheritScale = 0;
    SkeletonHolder skeleton(builder.data());
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    const skBone* root = skeleton->root;
    const skBone* free = skeleton->bones[1];
    EXPECT_NEAR(free->worldRotation, 10, kTolerance);
    EXPECT_NEAR(free->worldScaleX, 1, kTolerance);
    // Copied by value, because the next update overwrites the matrix of the same bone.
    const float m00 = root->m00;
    const float m01 = root->m01;
    const float m10 = root->m10;

    skeleton->flipX = 1;
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    // A horizontal flip negates worldX and the first matrix row; the second row and worldY stay.
    EXPECT_NEAR(root->worldX, -10, kTolerance);
    EXPECT_NEAR(root->worldY, 4, kTolerance);
    EXPECT_NEAR(root->m00, -m00, kTolerance);
    EXPECT_NEAR(root->m01, -m01, kTolerance);
    EXPECT_NEAR(root->m10, m10, kTolerance);

    // flipX is still 1, so from here both axes are mirrored and the second row changes sign too.
    skeleton->flipY = 1;
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    EXPECT_NEAR(root->worldY, -4, kTolerance);
    EXPECT_NEAR(root->m10, -m10, kTolerance);
}

TEST(SkeletonPoseTest, IkUpdateOrderTransformsTheChainBeforeAndAfterItsConstraint)
{
    DataBuilder builder;
    buildChain(builder, 10, 10);
    builder.ik("arm", {"root", "upper"}, "target");
    SkeletonHolder skeleton(builder.data());
    // One constraint splits the work in two: the first list places the chain and the target the
    // constraint needs, the second places what it moved. Lower is not part of the constraint but
    // hangs from upper, so it is repeated; target depends on neither and is not.
    ASSERT_EQ(skeleton->boneCacheCount, 2);
    EXPECT_EQ(cacheList(skeleton.skeleton, 0), (std::vector<std::string>{"root", "upper", "lower", "target"}));
    EXPECT_EQ(cacheList(skeleton.skeleton, 1), (std::vector<std::string>{"root", "upper", "lower"}));
}

// Runs one chain through several constraints. Lower starts where upper's length of 10 ends, so its
// position shows how far the two-bone chain reaches.
TEST(SkeletonPoseTest, IkConstraintsReachTheirTarget)
{
    struct Case {
        const char* name;
        std::initializer_list<const char*> bones;
        float targetX, targetY;
        // The sign picks one of two mirrored solutions. For the target (10, 10), 1 leaves root at
        // 0 and turns upper to 90, while -1 turns root to 90 and leaves upper at 0; both put lower
        // on the target.
        int32_t bend;
        // Blends from the unconstrained pose at 0 to the full solution at 1: upper, pulled towards
        // -90, stops at -45 with 0.5.
        float mix;
        std::initializer_list<BoneWorld> expected;
    };
    // The target at (0, 40) is farther than 10 + 10, so the chain goes straight up and lower stops
    // at (0, 20).
    const Case cases[] = {
        {"two bones bent positive", {"root", "upper"}, 10, 10, 1, 1,
         {{"root", 0, 0, 0}, {"upper", 10, 0, 90}, {"lower", 10, 10, 90}}},
        {"two bones bent negative", {"root", "upper"}, 10, 10, -1, 1,
         {{"root", 0, 0, 90}, {"upper", 0, 10, 0}, {"lower", 10, 10, 0}}},
        {"two bones out of reach stretch toward it", {"root", "upper"}, 0, 40, 1, 1,
         {{"root", 0, 0, 90}, {"upper", 0, 10, 90}, {"lower", 0, 20, 90}}},
        {"two bones with mix 0 keep their pose", {"root", "upper"}, 10, 10, 1, 0,
         {{"root", 0, 0, 0}, {"upper", 10, 0, 0}, {"lower", 20, 0, 0}}},
        {"one bone", {"upper"}, 10, -10, 1, 1, {{"upper", 10, 0, -90}, {"lower", 10, -10, -90}}},
        {"one bone half mixed", {"upper"}, 10, -10, 1, 0.5f, {{"upper", 10, 0, -45}}},
        {"three bones do nothing", {"root", "upper", "lower"}, 10, 10, 1, 1,
         {{"root", 0, 0, 0}, {"upper", 10, 0, 0}, {"lower", 20, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuilder builder;
        buildChain(builder, c.targetX, c.targetY);
        builder.ik("arm", c.bones, "target", c.bend, c.mix);
        SkeletonHolder skeleton(builder.data());
        skSkeleton_updateWorldTransform(skeleton.skeleton);
        expectWorld(skeleton.skeleton, c.expected);
        // Local rotations are untouched: the constraint works on the applied ones.
        EXPECT_EQ(skSkeleton_findBone(skeleton.skeleton, "upper")->rotation, 0);
    }
}

TEST(SkeletonPoseTest, SetupPoseRestoresBonesConstraintsSlotsAndDrawOrder)
{
    DataBuilder builder;
    buildChain(builder, 10, 10);
    // The setup values -1 and 0.5 differ from the ones written later, so a reset that forgot the
    // constraint would show.
    builder.ik("arm", {"root", "upper"}, "target", -1, 0.5f);
    builder.slot("a", "root", "shape");
    builder.slot("b", "root");
    skSkin* skin = builder.skin("default");
    skRegionAttachment* shape = skRegionAttachment_create("shape");
    // The attachment must be in the default skin before the skeleton is made, as slot "a" resolves
    // the name "shape" at that point. Slot "b" names nothing and starts empty.
    skSkin_addAttachment(skin, 0, "shape", shape);
    SkeletonHolder skeleton(builder.data());
    EXPECT_EQ(skeleton->slots[0]->attachment, shape);
    EXPECT_EQ(skeleton->slots[1]->attachment, nullptr);

    skBone* upper = skSkeleton_findBone(skeleton.skeleton, "upper");
    upper->x = 3;
    upper->rotation = 45;
    skeleton->ikConstraints[0]->mix = 1;
    skeleton->ikConstraints[0]->bendDirection = 1;
    // drawOrder is a separate array of pointers to the same slots, so swapping it leaves the slots
    // array alone.
    skeleton->drawOrder[0] = skeleton->slots[1];
    skeleton->drawOrder[1] = skeleton->slots[0];
    skeleton->slots[0]->r = 0;
    skSlot_setAttachment(skeleton->slots[0], nullptr);

    skSkeleton_setToSetupPose(skeleton.skeleton);
    // Exact comparison works here because these values are restored, not computed.
    EXPECT_EQ(upper->x, 10);
    EXPECT_EQ(upper->rotation, 0);
    EXPECT_EQ(skeleton->ikConstraints[0]->mix, 0.5f);
    EXPECT_EQ(skeleton->ikConstraints[0]->bendDirection, -1);
    EXPECT_EQ(skeleton->drawOrder[0], skeleton->slots[0]);
    EXPECT_EQ(skeleton->slots[0]->r, 1);
    EXPECT_EQ(skeleton->slots[0]->attachment, shape);
}

TEST(SkeletonPoseTest, SkinsSwapOnlyWhatTheOldSkinShows)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    builder.slot("head", "root", "face");
    builder.slot("hand", "root", "glove");
    builder.slot("empty", "root");
    skSkin* red = builder.skin("red");
    skSkin* blue = builder.skin("blue");
    auto* redFace = skRegionAttachment_create("red face");
    auto* redGlove = skRegionAttachment_create("red glove");
    auto* blueFace = skRegionAttachment_create("blue face");
    auto* blueGlove = skRegionAttachment_create("blue glove");
    auto* blueEmpty = skRegionAttachment_create("blue empty");
    skSkin_addAttachment(red, 0, "face", redFace);
    skSkin_addAttachment(red, 1, "glove", redGlove);
    skSkin_addAttachment(blue, 0, "face", blueFace);
    skSkin_addAttachment(blue, 1, "glove", blueGlove);
    // Slot 2 has no setup attachment. This entry is there to show that a skin change does not fill
    // a slot that showed nothing.
    skSkin_addAttachment(blue, 2, "face", blueEmpty);
    SkeletonHolder skeleton(builder.data());
    skSlot** slots = skeleton->slots;
    EXPECT_EQ(slots[0]->attachment, nullptr) << "no default skin";

    // With no skin before it, the first skin fills the slots from their setup names "face" and
    // "glove".
    EXPECT_EQ(skSkeleton_setSkinByName(skeleton.skeleton, "red"), 1);
    EXPECT_EQ(slots[0]->attachment, redFace);
    EXPECT_EQ(slots[1]->attachment, redGlove);
    EXPECT_EQ(slots[2]->attachment, nullptr);

    // The hand shows something else now: only the head follows the new skin.
    auto* ring = skRegionAttachment_create("ring");
    skSlot_setAttachment(slots[1], ring);
    // Slot 0 shows what red holds under "face", so it takes blue's entry of that name. The ring is
    // not in red, so slot 1 keeps it.
    EXPECT_EQ(skSkeleton_setSkinByName(skeleton.skeleton, "blue"), 1);
    EXPECT_EQ(slots[0]->attachment, blueFace);
    EXPECT_EQ(slots[1]->attachment, ring);
    EXPECT_EQ(slots[2]->attachment, nullptr);

    // An unknown name reports 0 and keeps the current skin; a null name is accepted, removes the
    // skin and leaves the shown attachments in place.
    EXPECT_EQ(skSkeleton_setSkinByName(skeleton.skeleton, "green"), 0);
    EXPECT_EQ(skeleton->skin, blue);
    EXPECT_EQ(skSkeleton_setSkinByName(skeleton.skeleton, nullptr), 1);
    EXPECT_EQ(skeleton->skin, nullptr);
    EXPECT_EQ(slots[0]->attachment, blueFace);
    EXPECT_EQ(skSkeleton_getAttachmentForSlotIndex(skeleton.skeleton, -1, "face"), nullptr);
    // The ring belongs to no skin, so the test disposes of it. Slot 1 still points to it and must
    // not be read afterwards.
    skAttachment_dispose(ring);
}

TEST(SkeletonPoseTest, SettingAnAttachmentClearsTheDeformationButKeepsItsBuffer)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    builder.slot("slot", "root");
    SkeletonHolder skeleton(builder.data());
    skSlot* slot = skeleton->slots[0];
    slot->deformVertices = SK_CALLOC(float, 4);
    slot->deformCapacity = 4;
    slot->deformCount = 4;
    // Moves the skeleton's time to 0.25, which the slot then records as the moment its attachment
    // was set.
    skSkeleton_update(skeleton.skeleton, 0.25f);
    // The slot was empty already, yet setting null again still drops the deformation. The count
    // goes to 0 while the capacity of 4 stays for reuse.
    skSlot_setAttachment(slot, nullptr);
    EXPECT_EQ(slot->deformCount, 0);
    EXPECT_EQ(slot->deformCapacity, 4);
    EXPECT_NE(slot->deformVertices, nullptr);
    EXPECT_EQ(slot->attachmentTime, 0.25f);
}

TEST(SkeletonPoseTest, TwoBoneIkOverUnrelatedBonesStaysFinite)
{
    // The file may name any two bones; a child that is a root has no parent to place it.
    DataBuilder builder;
    buildChain(builder, 10, 10);
    builder.bone("loose", nullptr, 20, 0, 0, 10);
    builder.ik("odd", {"upper", "loose"}, "target");
    SkeletonHolder skeleton(builder.data());
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    for (int32_t i = 0; i < skeleton->bonesCount; ++i) {
        // No particular pose is expected of such a pair; the values just must not become NaN or
        // infinite, in the constrained bones or the others.
        EXPECT_TRUE(std::isfinite(skeleton->bones[i]->appliedRotation)) << skeleton->bones[i]->data->name;
        EXPECT_TRUE(std::isfinite(skeleton->bones[i]->worldX)) << skeleton->bones[i]->data->name;
    }
}
