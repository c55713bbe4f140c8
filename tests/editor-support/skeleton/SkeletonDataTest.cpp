/*
 * Checks skeleton data lookups, skin entries, and the geometry of region, mesh and skinned mesh
 * attachments, ending with the error reporting of attachment loaders. Data is put together with
 * DataBuilder and posed through SkeletonHolder; world transforms are updated before world vertices
 * are computed, since those are built on the bones' world values. Attachments are filled in by
 * hand with small round numbers, so that the expected coordinates can be worked out on paper.
 */
#include <gtest/gtest.h>

#include "SkeletonFixture.h"

using namespace mica::skeleton;
using mica::skeleton::test::DataBuilder;
using mica::skeleton::test::SkeletonHolder;

namespace {
// An absolute tolerance: the sine and cosine of a quarter turn are not exact in float, so a corner
// meant to be at 25 may be off by a tiny amount.
constexpr float kTolerance = 1e-4f;

// Compares as many floats as the list holds. The array's own length is not known here, so actual
// must point to at least that many values.
void expectFloats(const float* actual, std::initializer_list<float> expected)
{
    int i = 0;
    for (float value : expected) {
        EXPECT_NEAR(actual[i], value, kTolerance) << "index " << i;
        ++i;
    }
}
} // namespace

TEST(SkeletonSkinTest, LookupFindsTheLastAddedEntryAndOnlyItsSlot)
{
    skSkin* skin = skSkin_create("default");
    skRegionAttachment* first = skRegionAttachment_create("first");
    skRegionAttachment* second = skRegionAttachment_create("second");
    skRegionAttachment* orphan = skRegionAttachment_create("orphan");
    skSkin_addAttachment(skin, 0, "a", first);
    // Same slot and name as the entry before it. Adding does not fail, and the lookup below
    // returns this newer one.
    skSkin_addAttachment(skin, 0, "a", second);
    skSkin_addAttachment(skin, -1, "b", orphan);
    EXPECT_EQ(skSkin_getAttachment(skin, 0, "a"), second);
    EXPECT_EQ(skSkin_getAttachment(skin, 1, "a"), nullptr);
    EXPECT_EQ(skSkin_getAttachment(skin, 0, "b"), nullptr);
    EXPECT_EQ(skSkin_getAttachment(skin, 0, "A"), nullptr);
    // The test disposes none of the three attachments itself; it leaves them to the skin,
    // including the one hidden by a newer entry and the one under slot -1.
    skSkin_dispose(skin);
}

TEST(SkeletonSkinTest, DataFindsItemsByExactNameAndDisposesTheDefaultSkinOnce)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    builder.bone("arm", "root", 0, 0, 0);
    builder.slot("body", "root");
    builder.skin("default");
    builder.skin("red");
    skSkeletonData* data = builder.data();
    // Indexes follow the order of the builder calls: root is 0 and arm is 1. A name that differs
    // in case counts as not found and gives -1.
    EXPECT_EQ(skSkeletonData_findBoneIndex(data, "arm"), 1);
    EXPECT_EQ(skSkeletonData_findBoneIndex(data, "Arm"), -1);
    EXPECT_EQ(skSkeletonData_findSlotIndex(data, "body"), 0);
    EXPECT_EQ(skSkeletonData_findSlotIndex(data, "none"), -1);
    EXPECT_EQ(skSkeletonData_findSkin(data, "red"), data->skins[1]);
    EXPECT_EQ(data->defaultSkin, data->skins[0]);
    EXPECT_EQ(skSkeletonData_findAnimation(data, "walk"), nullptr);
    // The builder disposes the data: the default skin is one of the skins and is freed once.
}

TEST(SkeletonSkinTest, SlotDataAttachmentNameIsCopiedAndClearedWithNull)
{
    skSlotData* slot = skSlotData_create("slot", nullptr);
    char name[] = "head";
    skSlotData_setAttachmentName(slot, name);
    // Changes the caller's buffer after the call: a slot that had kept the pointer would now read
    // "Xead".
    name[0] = 'X';
    EXPECT_STREQ(slot->attachmentName, "head");
    skSlotData_setAttachmentName(slot, nullptr);
    EXPECT_EQ(slot->attachmentName, nullptr);
    skSlotData_dispose(slot);
}

TEST(SkeletonRegionTest, CornersFollowScaleRotationAndTrim)
{
    struct Case {
        const char* name;
        float x, y, scaleX, scaleY, rotation, width, height;
        int offsetX, offsetY, regionWidth, regionHeight, untrimmedWidth, untrimmedHeight;
        // Four x,y pairs in the order min x/min y, min x/max y, max x/max y, max x/min y, as seen
        // before rotation.
        float corners[8];
    };
    // In the moved case, a width of 100 at scale 2 reaches 100 to either side, and adding x = 10
    // gives -90 and 110. The quarter turn takes (x, y) to (-y, x), so (-50, -25) becomes (25,
    // -50). In the trimmed case the left edge is -100 + 20 * 2 = -60 and the right edge is -60 +
    // 80 * 2 = 100. With an untrimmed width of 0, both edges stay at -50.
    const Case cases[] = {
        {"untrimmed", 0, 0, 1, 1, 0, 100, 50, 0, 0, 100, 50, 100, 50, {-50, -25, -50, 25, 50, 25, 50, -25}},
        {"moved and scaled", 10, 5, 2, 1, 0, 100, 50, 0, 0, 100, 50, 100, 50, {-90, -20, -90, 30, 110, 30, 110, -20}},
        {"quarter turn", 0, 0, 1, 1, 90, 100, 50, 0, 0, 100, 50, 100, 50, {25, -50, -25, -50, -25, 50, 25, 50}},
        // 20 px trimmed on the left of a 100 px wide image drawn 200 units wide: 2 units per pixel.
        {"trimmed", 0, 0, 1, 1, 0, 200, 50, 20, 0, 80, 50, 100, 50, {-60, -25, -60, 25, 100, 25, 100, -25}},
        // No untrimmed size: the axis collapses instead of dividing by zero.
        {"zero untrimmed width", 0, 0, 1, 1, 0, 100, 50, 0, 0, 100, 50, 0, 50, {-50, -25, -50, 25, -50, 25, -50, -25}},
        {"zero untrimmed size", 0, 0, 1, 1, 0, 100, 50, 0, 0, 100, 50, 0, 0, {-50, -25, -50, -25, -50, -25, -50, -25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skRegionAttachment* region = skRegionAttachment_create("r");
        region->x = c.x;
        region->y = c.y;
        region->scaleX = c.scaleX;
        region->scaleY = c.scaleY;
        region->rotation = c.rotation;
        region->width = c.width;
        region->height = c.height;
        region->regionOffsetX = c.offsetX;
        region->regionOffsetY = c.offsetY;
        region->regionWidth = c.regionWidth;
        region->regionHeight = c.regionHeight;
        region->regionUntrimmedWidth = c.untrimmedWidth;
        region->regionUntrimmedHeight = c.untrimmedHeight;
        // Computes the corners from the fields set above, so it has to come after the last of
        // them.
        skRegionAttachment_updateOffset(region);
        expectFloats(region->offset, {c.corners[0], c.corners[1], c.corners[2], c.corners[3], c.corners[4],
                                      c.corners[5], c.corners[6], c.corners[7]});
        skAttachment_dispose(region);
    }
}

TEST(SkeletonRegionTest, TextureCornersAndWorldVertices)
{
    skRegionAttachment* region = skRegionAttachment_create("r");
    skRegionAttachment_setUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 0);
    // The corners are (u, v2), (u, v), (u2, v), (u2, v2). With the rotate flag set below, the same
    // four pairs move on by one corner, so the list starts with (u2, v2).
    expectFloats(region->uvs, {0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f});
    skRegionAttachment_setUVs(region, 0.1f, 0.2f, 0.3f, 0.4f, 1);
    expectFloats(region->uvs, {0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f});

    DataBuilder builder;
    builder.bone("root", nullptr, 10, 20, 90);
    // Declared after the builder and therefore destroyed before it, while the data the skeleton
    // was made from still exists.
    SkeletonHolder skeleton(builder.data());
    // Has to be set before the transform update: the root then lands at x = 100 + 10 = 110.
    skeleton->x = 100;
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    region->width = 4;
    region->height = 2;
    region->regionWidth = region->regionUntrimmedWidth = 4;
    region->regionHeight = region->regionUntrimmedHeight = 2;
    skRegionAttachment_updateOffset(region);
    float world[8];
    skRegionAttachment_computeWorldVertices(region, skeleton->root, world);
    // Bone turned a quarter: local (x, y) lands at (-y, x) around (110, 20).
    expectFloats(world, {111, 18, 109, 18, 109, 22, 111, 22});
    skAttachment_dispose(region);
}

TEST(SkeletonMeshTest, UVsMapIntoTheRegionStraightAndRotated)
{
    skMeshAttachment* mesh = skMeshAttachment_create("m");
    // Counts floats, not points: 4 means two x,y pairs. The other mesh tests use the same count.
    mesh->verticesCount = 4;
    // Allocated with SK_CALLOC instead of pointing at the local array, because the mesh takes the
    // buffer over and the test does not free it separately.
    mesh->regionUVs = SK_CALLOC(float, 4);
    const float regionUVs[4] = {0, 0, 1, 0.5f};
    std::memcpy(mesh->regionUVs, regionUVs, sizeof(regionUVs));
    mesh->regionU = 0.5f;
    mesh->regionV = 0.25f;
    mesh->regionU2 = 1;
    mesh->regionV2 = 0.75f;
    skMeshAttachment_updateUVs(mesh);
    // Straight mapping scales each coordinate into the region: (1, 0.5) gives 0.5 + 1 * 0.5 = 1
    // and 0.25 + 0.5 * 0.5 = 0.5.
    expectFloats(mesh->uvs, {0.5f, 0.25f, 1, 0.5f});
    mesh->regionRotate = 1;
    skMeshAttachment_updateUVs(mesh);
    // Rotated, the axes trade places and one is reversed: u comes from the mesh's v, and v runs
    // back from regionV2. For (1, 0.5) that is 0.5 + 0.5 * 0.5 = 0.75 and 0.75 - 1 * 0.5 = 0.25.
    expectFloats(mesh->uvs, {0.5f, 0.75f, 0.75f, 0.25f});
    skAttachment_dispose(mesh);
}

TEST(SkeletonMeshTest, WorldVerticesUseADeformationOnlyOfTheMeshsSize)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 1, 2, 0);
    builder.slot("slot", "root");
    SkeletonHolder skeleton(builder.data());
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    skSlot* slot = skeleton->slots[0];

    skMeshAttachment* mesh = skMeshAttachment_create("m");
    mesh->verticesCount = 4;
    mesh->vertices = SK_CALLOC(float, 4);
    const float vertices[4] = {0, 0, 10, 0};
    std::memcpy(mesh->vertices, vertices, sizeof(vertices));
    skSlot_setAttachment(slot, mesh);

    float world[4];
    skMeshAttachment_computeWorldVertices(mesh, slot, world);
    expectFloats(world, {1, 2, 11, 2});

    slot->deformVertices = SK_CALLOC(float, 6);
    slot->deformCapacity = 6;
    const float deformed[6] = {5, 5, 6, 6, 7, 7};
    std::memcpy(slot->deformVertices, deformed, sizeof(deformed));
    // Six values do not fit a mesh of four, so the mesh's own vertices are used and the result
    // stays the same as without a deformation.
    slot->deformCount = 6;
    skMeshAttachment_computeWorldVertices(mesh, slot, world);
    expectFloats(world, {1, 2, 11, 2});
    slot->deformCount = 4;
    skMeshAttachment_computeWorldVertices(mesh, slot, world);
    // With a matching count the slot's values replace the mesh vertices instead of being added to
    // them: (5, 5) moved by the bone at (1, 2) gives (6, 7).
    expectFloats(world, {6, 7, 7, 8});
    skAttachment_dispose(mesh);
}

TEST(SkeletonMeshTest, SkinnedVerticesBlendTheirBonesAndAddOffsets)
{
    DataBuilder builder;
    builder.bone("root", nullptr, 0, 0, 0);
    builder.bone("up", "root", 0, 10, 0);
    builder.slot("slot", "root");
    SkeletonHolder skeleton(builder.data());
    skSkeleton_updateWorldTransform(skeleton.skeleton);
    skSlot* slot = skeleton->slots[0];

    // Vertex 0: half root, half "up" at (2, 0) in both; vertex 1: "up" alone at (0, 0).
    skSkinnedMeshAttachment* mesh = skSkinnedMeshAttachment_create("s");
    // For each vertex, the number of bones followed by their indexes: 2 bones (0 and 1), then 1
    // bone (1). The weights run alongside as x, y, weight for each influence, so three influences
    // take nine floats.
    const int32_t bones[] = {2, 0, 1, 1, 1};
    const float weights[] = {2, 0, 0.5f, 2, 0, 0.5f, 0, 0, 1};
    mesh->bonesCount = 5;
    mesh->bones = SK_CALLOC(int32_t, 5);
    std::memcpy(mesh->bones, bones, sizeof(bones));
    mesh->weightsCount = 9;
    mesh->weights = SK_CALLOC(float, 9);
    std::memcpy(mesh->weights, weights, sizeof(weights));
    skSlot_setAttachment(slot, mesh);

    float world[4];
    skSkinnedMeshAttachment_computeWorldVertices(mesh, slot, world);
    // Vertex 0 is 0.5 * (2, 0) from root plus 0.5 * (2, 10) from "up", which makes (2, 5). Vertex
    // 1 follows "up" alone to (0, 10).
    expectFloats(world, {2, 5, 0, 10});

    // One offset pair per influence moves each influence before it is weighted.
    slot->deformVertices = SK_CALLOC(float, 6);
    slot->deformCapacity = 6;
    const float offsets[6] = {2, 0, 2, 0, 0, 4};
    std::memcpy(slot->deformVertices, offsets, sizeof(offsets));
    slot->deformCount = 6;
    skSkinnedMeshAttachment_computeWorldVertices(mesh, slot, world);
    // The x of both influences of vertex 0 goes from 2 to 4, giving 0.5 * (4, 0) + 0.5 * (4, 10) =
    // (4, 5). Vertex 1 moves up by 4 to (0, 14).
    expectFloats(world, {4, 5, 0, 14});
    // A deformation of another size would be read past its end: the setup shape is drawn.
    slot->deformCount = 2;
    skSkinnedMeshAttachment_computeWorldVertices(mesh, slot, world);
    expectFloats(world, {2, 5, 0, 10});
    skAttachment_dispose(mesh);
}

namespace {
// Create callback that turns down each request. The reason is left on the loader, where the caller
// reads it after getting null back.
skAttachment* refuseEverything(skAttachmentLoader* loader, skSkin*, int32_t type, const char*, const char*)
{
    _spAttachmentLoader_setUnknownTypeError(loader, type);
    return nullptr;
}
void disposeLoader(skAttachmentLoader* loader)
{
    _spAttachmentLoader_deinit(loader);
}
} // namespace

TEST(SkeletonAttachmentLoaderTest, ErrorsAreSetPerRequestAndClearedByTheNext)
{
    auto* loader = SK_CALLOC(skAttachmentLoader, 1);
    _spAttachmentLoader_init(loader, disposeLoader, refuseEverything);
    EXPECT_EQ(skAttachmentLoader_newAttachment(loader, nullptr, 7, "n", "p"), nullptr);
    EXPECT_STREQ(loader->errorMessage, "Unknown attachment type: ");
    EXPECT_STREQ(loader->errorDetail, "7");
    // A second failing request replaces the detail of the first, and a negative type keeps its
    // sign in the text.
    EXPECT_EQ(skAttachmentLoader_newAttachment(loader, nullptr, -12, "n", "p"), nullptr);
    EXPECT_STREQ(loader->errorDetail, "-12");
    // Errors can also be set outside a request; message and detail are both replaced.
    _spAttachmentLoader_setError(loader, "Region not found: ", "hand");
    EXPECT_STREQ(loader->errorMessage, "Region not found: ");
    EXPECT_STREQ(loader->errorDetail, "hand");
    skAttachmentLoader_dispose(loader);
}
