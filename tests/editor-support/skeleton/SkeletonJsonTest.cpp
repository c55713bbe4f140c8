#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/Settings.h"
#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/Skeleton.h"
#include "editor-support/skeleton/SkeletonJson.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using namespace mica::skeleton;

namespace {
// Allows for float rounding in values that are computed, such as colours divided by 255; values
// expected to be exact are compared directly.
constexpr float kTolerance = 1e-5f;

// Gives the page a size without loading an image. The atlas text states no page size, and region
// texture coordinates are pixels divided by it: "arm" starts at pixel 32, so its left edge is 32 /
// 64 = 0.5.
void pageOf64(skAtlasPage* page, const char*)
{
    page->width = 64;
    page->height = 64;
}

// Three unrotated regions with no trimmed border, so size and original size agree. "arm" covers x
// 32 to 64 and y 0 to 16, which is 0.5 to 1 and 0 to 0.25 of the page; the mesh test relies on
// those numbers.
const char* const kAtlas = "hero.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                           "head\nrotate: false\nxy: 0, 0\nsize: 16, 16\norig: 16, 16\noffset: 0, 0\nindex: -1\n"
                           "arm\nrotate: false\nxy: 32, 0\nsize: 32, 16\norig: 32, 16\noffset: 0, 0\nindex: -1\n"
                           "plain\nrotate: false\nxy: 0, 32\nsize: 8, 8\norig: 8, 8\noffset: 0, 0\nindex: -1\n";

// One document that uses each feature the two reading tests check, including odd spots that must
// not fail the read: a key in unusual case ("ScaleX"), a colour of six digits, an explicit null
// attachment, and a skin entry for a slot "ghost" that the slot list lacks. Changing a number here
// means reworking the expected values below, which are mostly twice the written ones.
const char* const kHero = R"({
 "skeleton": {"hash": "h1", "version": "2.1", "width": 100, "height": 200},
 "bones": [
  {"name": "root"},
  {"name": "hip", "parent": "root", "length": 10, "x": 5, "y": -2, "rotation": 30, "ScaleX": 2, "inheritRotation": false},
  {"name": "knee", "parent": "hip", "length": 8, "x": 10},
  {"name": "foot", "parent": "root"}
 ],
 "ik": [ {"name": "leg", "bones": ["hip", "knee"], "target": "foot", "bendPositive": false, "mix": 0.5} ],
 "slots": [
  {"name": "body", "bone": "root", "color": "ff000080", "attachment": "torso"},
  {"name": "shin", "bone": "knee", "attachment": null, "additive": true},
  {"name": "hat", "bone": "root", "color": "ff0000"},
  {"name": "hitbox", "bone": "root"}
 ],
 "skins": {
  "default": {
   "body": {"torso": {"path": "head", "x": 1, "width": 10, "height": 6, "color": "00ff00ff"}, "plain": {}},
   "shin": {
    "skin": {"type": "mesh", "path": "arm", "vertices": [0, 0, 10, 0, 10, 10], "uvs": [0, 0, 1, 0, 1, 1],
             "triangles": [0, 1, 2], "hull": 3, "edges": [0, 2]},
    "weighted": {"type": "skinnedmesh", "path": "arm", "uvs": [0, 0, 1, 1],
                 "vertices": [1, 0, 1, 2, 1, 2, 1, 3, 4, 0.5, 2, 5, 6, 0.5], "triangles": [0, 1, 1]}
   },
   "hitbox": {"box": {"type": "boundingbox", "vertices": [0, 0, 1, 0, 1, 1]}},
   "ghost": {"thing": {"path": "head"}}
  },
  "red": {"body": {"torso": {"name": "red torso", "path": "arm"}}}
 },
 "events": {"step": {"int": 3, "float": 0.5, "string": "left"}, "plain": {}},
 "animations": {
  "walk": {
   "bones": {"hip": {
    "rotate": [{"time": 0, "angle": 10, "curve": "stepped"}, {"time": 1, "angle": 20}],
    "translate": [{"time": 0.5, "x": 10, "y": 4, "curve": [0.25, 0, 0.75, 1]}, {"time": 2}],
    "scale": [{"time": 0, "y": 2}]}},
   "slots": {"body": {
    "color": [{"time": 0, "color": "ffffffff"}, {"time": 1.5, "color": "00000000"}],
    "attachment": [{"time": 0, "name": "plain"}, {"time": 1, "name": null}]}},
   "ik": {"leg": [{"time": 0, "mix": 1, "bendPositive": false}, {"time": 0.25}]},
   "ffd": {"default": {"shin": {
    "skin": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1]}],
    "weighted": [{"time": 0, "vertices": [1, 2]}]}}},
   "drawOrder": [{"time": 0, "offsets": [{"slot": "hat", "offset": -2}]}, {"time": 3}],
   "events": [{"time": 0.5, "name": "step"}, {"time": 0.75, "name": "step", "int": 9, "string": "right"}]
  }
 }
})";

// Holds one atlas, one reader and the data of the latest read. GoogleTest makes a fresh fixture
// for each test, so a scale set on the reader does not carry over to the next one.
class SkeletonJsonTest : public ::testing::Test {
protected:
    SkeletonJsonTest()
    {
        // Must come before the atlas is created, since creating it loads the pages through this
        // function.
        skAtlasPage_setTextureLoader(pageOf64);
        m_atlas = skAtlas_create(kAtlas, static_cast<int32_t>(std::strlen(kAtlas)), "", nullptr);
        m_reader = skSkeletonJson_create(m_atlas);
    }
    ~SkeletonJsonTest() override
    {
        // Data goes first, then the reader, then the atlas both were built on. The loader is
        // global, so it is put back to null for tests that follow.
        skSkeletonData_dispose(m_data);
        skSkeletonJson_dispose(m_reader);
        skAtlas_dispose(m_atlas);
        skAtlasPage_setTextureLoader(nullptr);
    }

    skSkeletonData* read(const std::string& json)
    {
        // Frees the result of the previous read, so pointers taken from it are dead after this
        // call. On the first call, and after a refused read, the pointer is null, and dispose has
        // to accept that.
        skSkeletonData_dispose(m_data);
        m_data = skSkeletonJson_readSkeletonData(m_reader, json.c_str());
        return m_data;
    }

    skAtlas* m_atlas{nullptr};
    skSkeletonJson* m_reader{nullptr};
    skSkeletonData* m_data{nullptr};
};

template <class T>
T* attachmentOf(skSkeletonData* data, const char* skin, const char* slot, const char* name)
{
    // Looks up by the key used in the skin, not by the attachment's own name, and gives null for
    // an unknown skin. The cast is unchecked: the caller has to ask for the type that the JSON
    // entry declares.
    skSkin* s = skSkeletonData_findSkin(data, skin);
    return s ? static_cast<T*>(skSkin_getAttachment(s, skSkeletonData_findSlotIndex(data, slot), name)) : nullptr;
}

// Compares as many values as are listed and knows nothing of the array's real length, so a list
// longer than the array would read past its end. Assert the count first where the data has one.
void expectFloats(const float* actual, std::initializer_list<float> expected)
{
    int i = 0;
    for (float value : expected) {
        EXPECT_NEAR(actual[i], value, kTolerance) << "index " << i;
        ++i;
    }
}
} // namespace

TEST_F(SkeletonJsonTest, ReadsSetupDataScaled)
{
    // A scale of 2 tells lengths and positions, which double, from angles, scale factors, mix
    // values and weights, which must not.
    m_reader->scale = 2;
    skSkeletonData* data = read(kHero);
    ASSERT_NE(data, nullptr) << m_reader->error;
    EXPECT_EQ(m_reader->error, nullptr);
    EXPECT_STREQ(data->hash, "h1");
    EXPECT_STREQ(data->version, "2.1");
    // The overall size is reported as written, 100, even with a scale of 2.
    EXPECT_EQ(data->width, 100);

    ASSERT_EQ(data->bonesCount, 4);
    const skBoneData* hip = data->bones[1];
    EXPECT_EQ(hip->parent, data->bones[0]);
    EXPECT_EQ(hip->length, 20);
    EXPECT_EQ(hip->x, 10);
    EXPECT_EQ(hip->y, -4);
    EXPECT_EQ(hip->rotation, 30) << "angles are not scaled";
    EXPECT_EQ(hip->scaleX, 2) << "keys ignore case";
    EXPECT_EQ(hip->scaleY, 1);
    EXPECT_EQ(hip->inheritRotation, 0);
    EXPECT_EQ(hip->inheritScale, 1);

    ASSERT_EQ(data->ikConstraintsCount, 1);
    const skIkConstraintData* leg = data->ikConstraints[0];
    EXPECT_EQ(leg->bonesCount, 2);
    EXPECT_EQ(leg->bones[1], data->bones[2]);
    EXPECT_EQ(leg->target, data->bones[3]);
    // A false "bendPositive" becomes direction -1, and a true or absent one is the opposite sign,
    // 1.
    EXPECT_EQ(leg->bendDirection, -1);
    EXPECT_EQ(leg->mix, 0.5f);

    ASSERT_EQ(data->slotsCount, 4);
    const skSlotData* body = data->slots[0];
    EXPECT_EQ(body->r, 1);
    EXPECT_EQ(body->g, 0);
    // The last two digits are alpha: hex 80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(body->a, 128 / 255.0f, kTolerance);
    EXPECT_STREQ(body->attachmentName, "torso");
    EXPECT_EQ(data->slots[1]->attachmentName, nullptr);
    EXPECT_EQ(data->slots[1]->additive, 1);
    EXPECT_EQ(data->slots[2]->r, -1) << "six digits are no colour";
    EXPECT_EQ(data->slots[2]->a, -1);

    ASSERT_EQ(data->skinsCount, 2);
    EXPECT_EQ(data->defaultSkin, data->skins[0]);
    auto* torso = attachmentOf<skRegionAttachment>(data, "default", "body", "torso");
    ASSERT_NE(torso, nullptr);
    EXPECT_STREQ(torso->path, "head");
    EXPECT_EQ(torso->x, 2);
    EXPECT_EQ(torso->width, 20);
    EXPECT_EQ(torso->g, 1);
    EXPECT_EQ(torso->r, 0);
    // The four corners as x, y pairs, going round from the lower left. With the scale applied the
    // centre is (2, 0) and the size 20 by 12, so x runs from 2 - 10 = -8 to 2 + 10 = 12 and y from
    // -6 to 6.
    expectFloats(torso->offset, {-8, -6, -8, 6, 12, 6, 12, -6});
    auto* plain = attachmentOf<skRegionAttachment>(data, "default", "body", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(plain->path, "plain") << "the key names and finds it";
    EXPECT_EQ(plain->width, 64) << "32 by default, scaled";
    // This entry's own name is "red torso", yet it is found under its key "torso". That shared key
    // is what lets one skin replace another's attachment.
    auto* red = attachmentOf<skRegionAttachment>(data, "red", "body", "torso");
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->name, "red torso");
    EXPECT_STREQ(red->path, "arm");

    auto* mesh = attachmentOf<skMeshAttachment>(data, "default", "shin", "skin");
    ASSERT_NE(mesh, nullptr);
    // Counts numbers, not points: three vertices give 6.
    ASSERT_EQ(mesh->verticesCount, 6);
    expectFloats(mesh->vertices, {0, 0, 20, 0, 20, 20});
    EXPECT_EQ(mesh->trianglesCount, 3);
    EXPECT_EQ(mesh->hull, 3);
    EXPECT_EQ(mesh->edgesCount, 2);
    // The file's coordinates run from 0 to 1 within the region and are mapped onto the page: u
    // becomes 0.5 + 0.5 * u and v becomes 0.25 * v. The last corner (1, 1) therefore lands on (1,
    // 0.25).
    expectFloats(mesh->uvs, {0.5f, 0, 1, 0, 1, 0.25f});

    auto* weighted = attachmentOf<skSkinnedMeshAttachment>(data, "default", "shin", "weighted");
    ASSERT_NE(weighted, nullptr);
    // The flat vertex list is split in two. Each vertex is a bone count followed by groups of
    // bone, x, y and weight; counts and bone indices go to one array, here 1, 0, 2, 1, 2, and the
    // three remaining numbers of each group to the other. Three groups give 9 weights.
    ASSERT_EQ(weighted->bonesCount, 5);
    ASSERT_EQ(weighted->weightsCount, 9);
    EXPECT_EQ(weighted->bones[0], 1);
    EXPECT_EQ(weighted->bones[4], 2);
    // In each triple the position is doubled and the weight is kept: 3, 4, 0.5 turns into 6, 8,
    // 0.5.
    expectFloats(weighted->weights, {2, 4, 1, 6, 8, 0.5f, 10, 12, 0.5f});
    EXPECT_EQ(weighted->uvsCount, 4);

    auto* box = attachmentOf<skBoundingBoxAttachment>(data, "default", "hitbox", "box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->verticesCount, 6);
    EXPECT_EQ(box->vertices[2], 2);

    ASSERT_EQ(data->eventsCount, 2);
    EXPECT_EQ(data->events[0]->intValue, 3);
    EXPECT_STREQ(data->events[0]->stringValue, "left");
    // An event without a string keeps null rather than an empty string.
    EXPECT_EQ(data->events[1]->stringValue, nullptr);

    // The data makes a skeleton whose setup pose finds the default skin's attachments.
    skSkeleton* skeleton = skSkeleton_create(data);
    EXPECT_EQ(skeleton->slots[0]->attachment, torso);
    // Switching skins swaps the shown attachment for the one that the new skin holds under the
    // same key.
    EXPECT_EQ(skSkeleton_setSkinByName(skeleton, "red"), 1);
    EXPECT_EQ(skeleton->slots[0]->attachment, red);
    // The skeleton was built from this data, so it goes before the fixture disposes the data.
    skSkeleton_dispose(skeleton);
}

TEST_F(SkeletonJsonTest, ReadsEveryTimelineKind)
{
    m_reader->scale = 2;
    skSkeletonData* data = read(kHero);
    ASSERT_NE(data, nullptr) << m_reader->error;
    ASSERT_EQ(data->animationsCount, 1);
    const skAnimation* walk = data->animations[0];
    EXPECT_STREQ(walk->name, "walk");
    // The longest timeline sets the duration: the last draw order key is at 3, later than any
    // bone, slot or event key.
    EXPECT_EQ(walk->duration, 3);
    ASSERT_EQ(walk->timelinesCount, 10);
    // Timelines are stored by kind in a fixed order, not in file order: slots come ahead of bones
    // although the document lists bones first. The casts below use these positions, so a new
    // timeline in the sample shifts them.
    const int32_t types[] = {SK_TIMELINE_COLOR,  SK_TIMELINE_ATTACHMENT,   SK_TIMELINE_ROTATE, SK_TIMELINE_TRANSLATE,
                             SK_TIMELINE_SCALE,  SK_TIMELINE_IKCONSTRAINT, SK_TIMELINE_FFD,    SK_TIMELINE_FFD,
                             SK_TIMELINE_DRAWORDER, SK_TIMELINE_EVENT};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(walk->timelines[i]->type, types[i]) << i;

    auto* color = static_cast<skColorTimeline*>(walk->timelines[0]);
    // Five numbers per frame: the time, then red, green, blue and alpha.
    expectFloats(color->frames, {0, 1, 1, 1, 1, 1.5f, 0, 0, 0, 0});
    auto* attachment = static_cast<skAttachmentTimeline*>(walk->timelines[1]);
    EXPECT_STREQ(attachment->attachmentNames[0], "plain");
    EXPECT_EQ(attachment->attachmentNames[1], nullptr);
    auto* rotate = static_cast<skRotateTimeline*>(walk->timelines[2]);
    EXPECT_EQ(rotate->boneIndex, 1);
    expectFloats(rotate->frames, {0, 10, 1, 20});
    // A stepped frame holds its value until the next one, so even nine tenths of the way along the
    // progress is 0.
    EXPECT_EQ(skCurveTimeline_getCurvePercent(rotate, 0, 0.9f), 0) << "stepped";
    auto* translate = static_cast<skTranslateTimeline*>(walk->timelines[3]);
    // Three numbers per frame: time, x, y. The offsets are doubled, 10 and 4 to 20 and 8, while
    // the time is not; the second frame names no offsets and gets zeros.
    expectFloats(translate->frames, {0.5f, 20, 8, 2, 0, 0});
    EXPECT_EQ(translate->curves[0], 2) << "Bézier";
    auto* scale = static_cast<skScaleTimeline*>(walk->timelines[4]);
    // The missing x reads as 0, and y stays 2 because scale factors are not multiplied by the
    // reader's scale.
    expectFloats(scale->frames, {0, 0, 2});
    auto* ik = static_cast<skIkConstraintTimeline*>(walk->timelines[5]);
    // Time, mix and bend direction per frame. The second frame gives just a time, so its mix reads
    // as 0 and its direction as 1.
    expectFloats(ik->frames, {0, 1, -1, 0.25f, 0, 1});

    auto* meshDeform = static_cast<skFFDTimeline*>(walk->timelines[6]);
    EXPECT_EQ(meshDeform->attachment,
              static_cast<skAttachment*>(attachmentOf<skMeshAttachment>(data, "default", "shin", "skin")));
    ASSERT_EQ(meshDeform->frameVerticesCount, 6);
    // For a plain mesh a frame stores whole positions, not differences. A frame without vertices
    // is the setup shape, already scaled.
    expectFloats(meshDeform->frameVertices[0], {0, 0, 20, 0, 20, 20});
    // Offset 2 skips two numbers, then the doubled values are added to the setup shape: 20 + 2 =
    // 22 and 0 + 2 = 2. The rest stays as it was.
    expectFloats(meshDeform->frameVertices[1], {0, 0, 22, 2, 20, 20});
    auto* skinnedDeform = static_cast<skFFDTimeline*>(walk->timelines[7]);
    // Two numbers for each bone influence, not for each vertex: 9 weights / 3 * 2 = 6.
    ASSERT_EQ(skinnedDeform->frameVerticesCount, 6);
    // A skinned mesh stores the differences themselves, so the doubled 1 and 2 are followed by
    // zeros rather than by setup positions.
    expectFloats(skinnedDeform->frameVertices[0], {2, 4, 0, 0, 0, 0});

    auto* drawOrder = static_cast<skDrawOrderTimeline*>(walk->timelines[8]);
    ASSERT_NE(drawOrder->drawOrders[0], nullptr);
    // Each entry is the setup index of the slot drawn at that place. "hat" has index 2 and offset
    // -2, so it moves to place 0, and the slots not mentioned fill the free places in their setup
    // order.
    EXPECT_EQ(std::vector<int32_t>(drawOrder->drawOrders[0], drawOrder->drawOrders[0] + 4),
              (std::vector<int32_t>{2, 0, 1, 3}));
    // A key without offsets is stored as null instead of a written-out order.
    EXPECT_EQ(drawOrder->drawOrders[1], nullptr);

    auto* events = static_cast<skEventTimeline*>(walk->timelines[9]);
    // What an event key leaves out is taken from the event's definition, here 3, 0.5 and "left";
    // the second key overrides the integer and the string.
    EXPECT_EQ(events->events[0]->intValue, 3);
    EXPECT_EQ(events->events[0]->floatValue, 0.5f);
    EXPECT_STREQ(events->events[0]->stringValue, "left");
    EXPECT_EQ(events->events[1]->intValue, 9);
    EXPECT_STREQ(events->events[1]->stringValue, "right");
}

TEST_F(SkeletonJsonTest, MalformedSetupDataIsRefusedWithItsErrorText)
{
    const std::string bones = R"("bones": [{"name": "root"}])";
    const std::string slots = R"("slots": [{"name": "a", "bone": "root"}])";
    // Wraps one attachment entry in an otherwise valid document with a single bone and a single
    // slot "a", so that the entry is the sole cause of an error. With one bone, 0 is the one valid
    // bone index.
    auto skin = [&](const std::string& attachment) {
        return "{" + bones + ", " + slots + R"(, "skins": {"default": {"a": {)" + attachment + "}}}}";
    };
    struct Case {
        const char* name;
        std::string json;
        std::string error;
    };
    // The message ends with the name at fault, or with nothing where that name is absent or not
    // text. Type values are case-sensitive, though keys are not: "Mesh" is unknown. Meshes with
    // four vertex numbers have two points, so triangle index 2 is out of range. A skinned count of
    // 2 needs eight more numbers where four follow. In the last case the fixed words take 23 of
    // 255 bytes, leaving 232 letters of the name.
    const Case cases[] = {
        {"truncated", "{", "Invalid skeleton JSON: "},
        {"bad value", R"({"bones": [+1]})", "Invalid skeleton JSON: +1]}"},
        {"parent after child", R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})",
         "Parent bone not found: b"},
        {"bone without name", R"({"bones": [{"x": 1}]})", "Missing bone name"},
        {"IK bone", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["root", "x"], "target": "root"}]})",
         "IK bone not found: x"},
        {"IK target", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["root"], "target": "x"}]})",
         "Target bone not found: x"},
        {"IK without target", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["root"]}]})",
         "Target bone not found: "},
        {"IK without name", "{" + bones + R"(, "ik": [{"bones": ["root"], "target": "root"}]})",
         "Missing IK constraint name"},
        {"slot bone", "{" + bones + R"(, "slots": [{"name": "a", "bone": "x"}]})", "Slot bone not found: x"},
        {"slot without bone", "{" + bones + R"(, "slots": [{"name": "a"}]})", "Slot bone not found: "},
        {"slot without name", "{" + bones + R"(, "slots": [{"bone": "root"}]})", "Missing slot name"},
        {"attachment type", skin(R"("m": {"type": "Mesh"})"), "Unknown attachment type: Mesh"},
        {"attachment type not text", skin(R"("m": {"type": 2})"), "Unknown attachment type: "},
        {"region", skin(R"("m": {"path": "nope"})"), "Region not found: nope"},
        {"attachment name not text", skin(R"("m": {"name": 5})"), "Missing attachment name: m"},
        {"mesh without uvs", skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0], "triangles": []})"),
         "Incomplete mesh: m"},
        {"mesh uvs short",
         skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1, 1], "uvs": [0, 0], "triangles": []})"),
         "Mesh uvs do not match its vertices: m"},
        {"mesh odd vertices",
         skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1], "uvs": [0, 0, 1], "triangles": []})"),
         "Mesh uvs do not match its vertices: m"},
        {"mesh triangle index",
         skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1, 1], "uvs": [0, 0, 1, 1], "triangles": [0, 1, 2]})"),
         "Triangle index out of range: m"},
        {"mesh negative triangle index",
         skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1, 1], "uvs": [0, 0, 1, 1], "triangles": [0, 1, -1]})"),
         "Triangle index out of range: m"},
        {"mesh partial triangle",
         skin(R"("m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1, 1], "uvs": [0, 0, 1, 1], "triangles": [0, 1]})"),
         "Incomplete mesh: m"},
        {"skinned group past the end",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [2, 0, 1, 1, 1], "uvs": [0, 0], "triangles": []})"),
         "Invalid skinned mesh vertices: s"},
        {"skinned huge count",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [1e30], "uvs": [0, 0], "triangles": []})"),
         "Invalid skinned mesh vertices: s"},
        {"skinned negative count",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [-1, 0, 0, 0, 0], "uvs": [0, 0], "triangles": []})"),
         "Invalid skinned mesh vertices: s"},
        {"skinned bone index",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [1, 1, 0, 0, 1], "uvs": [0, 0], "triangles": []})"),
         "Bone index out of range: s"},
        {"skinned uvs",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [1, 0, 0, 0, 1], "uvs": [0, 0, 1, 1], "triangles": []})"),
         "Mesh uvs do not match its vertices: s"},
        {"skinned triangle index",
         skin(R"("s": {"type": "skinnedmesh", "path": "arm", "vertices": [1, 0, 0, 0, 1], "uvs": [0, 0], "triangles": [0, 0, 1]})"),
         "Triangle index out of range: s"},
        {"cut to 255 bytes", R"({"bones": [{"name": "a", "parent": ")" + std::string(300, 'p') + R"("}]})",
         "Parent bone not found: " + std::string(255 - 23, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Broken setup data yields no data at all, unlike a broken animation, and the reader
        // itself stays usable for the next case.
        EXPECT_EQ(read(c.json), nullptr);
        ASSERT_NE(m_reader->error, nullptr);
        EXPECT_EQ(std::string(m_reader->error), c.error);
    }
    // A later clean read clears the error.
    EXPECT_NE(read(skin(R"("m": {"path": "arm"})")), nullptr);
    EXPECT_EQ(m_reader->error, nullptr);
}

TEST_F(SkeletonJsonTest, AFaultyAnimationIsLeftOutAndTheRestRead)
{
    // Setup shared by all cases: slots a, b and c at indices 0 to 2, and a mesh of two points, so
    // a deform has four numbers to cover.
    const std::string setup = R"("bones": [{"name": "root"}], "ik": [{"name": "k", "bones": ["root"], "target": "root"}],
        "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}],
        "skins": {"default": {"a": {"m": {"type": "mesh", "path": "arm", "vertices": [0, 0, 1, 1], "uvs": [0, 0, 1, 1], "triangles": []}}}},
        "events": {"e": {}})";
    // Places the animation under test between two sound ones, which shows that reading goes on
    // after a fault and that the earlier animation is kept.
    auto animations = [&](const std::string& faulty) {
        return "{" + setup + R"(, "animations": {"first": {"bones": {"root": {"rotate": [{"time": 1}]}}}, "second": {)" +
               faulty + R"(}, "third": {"events": [{"time": 2, "name": "e"}]}}})";
    };
    struct Case {
        const char* name;
        std::string animation;
        std::string error;
    };
    // A deform may not reach past the mesh's four numbers: offset 3 with two values ends at 5. A
    // draw order place must lie in 0 to 2 and be free: b at 1 + 2 = 3 is outside, and a at 0 + 1
    // takes the place that b with offset 0 wants. Offsets must also list slots in setup order, so
    // b before a is refused. An unknown skin is reported through the attachment it should have
    // held.
    const Case cases[] = {
        {"slot", R"("slots": {"x": {"color": []}})", "Slot not found: x"},
        {"slot timeline kind", R"("slots": {"a": {"Color": []}})", "Invalid timeline type for a slot: Color"},
        {"bone", R"("bones": {"x": {"rotate": []}})", "Bone not found: x"},
        {"bone timeline kind", R"("bones": {"root": {"Rotate": []}})", "Invalid timeline type for a bone: Rotate"},
        {"IK constraint", R"("ik": {"x": [{"time": 0}]})", "IK constraint not found: x"},
        {"deform skin", R"("ffd": {"other": {"a": {"m": [{"time": 0}]}}})", "Attachment not found: m"},
        {"deform attachment", R"("ffd": {"default": {"a": {"x": [{"time": 0}]}}})", "Attachment not found: x"},
        {"deform too long", R"("ffd": {"default": {"a": {"m": [{"time": 0, "vertices": [1, 2, 3, 4, 5]}]}}})",
         "Deform vertices out of range: m"},
        {"deform offset past the end", R"("ffd": {"default": {"a": {"m": [{"offset": 3, "vertices": [1, 2]}]}}})",
         "Deform vertices out of range: m"},
        {"deform negative offset", R"("ffd": {"default": {"a": {"m": [{"offset": -1, "vertices": [1]}]}}})",
         "Deform vertices out of range: m"},
        {"event", R"("events": [{"time": 0, "name": "x"}])", "Event not found: x"},
        {"event without name", R"("events": [{"time": 0}])", "Event not found: "},
        {"draw-order slot", R"("drawOrder": [{"offsets": [{"slot": "x", "offset": 0}]}])", "Slot not found: x"},
        {"draw-order offset past the end", R"("drawOrder": [{"offsets": [{"slot": "b", "offset": 2}]}])",
         "Invalid draw order offset: b"},
        {"draw-order offset before the start", R"("drawOrder": [{"offsets": [{"slot": "a", "offset": -1}]}])",
         "Invalid draw order offset: a"},
        {"draw-order collision",
         R"("drawOrder": [{"offsets": [{"slot": "a", "offset": 1}, {"slot": "b", "offset": 0}]}])",
         "Invalid draw order offset: b"},
        {"draw-order out of setup order",
         R"("drawOrder": [{"offsets": [{"slot": "b", "offset": 0}, {"slot": "a", "offset": 1}]}])",
         "Invalid draw order offset: a"},
        {"colour frame without colour", R"("slots": {"a": {"color": [{"time": 0}]}})", "Missing color: a"},
        {"attachment frame without name", R"("slots": {"a": {"attachment": [{"time": 0}]}})",
         "Missing attachment name: a"},
        {"short curve", R"("bones": {"root": {"rotate": [{"time": 0, "curve": [0, 0, 1]}, {"time": 1}]}})",
         "Invalid curve: second"},
        {"curve of text", R"("bones": {"root": {"rotate": [{"time": 0, "curve": [0, "a", 1, 1]}, {"time": 1}]}})",
         "Invalid curve: second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so the lines compared below come from this one read.
        mica::test::LogCapture log;
        skSkeletonData* data = read(animations(c.animation));
        // Data and error are both set here, so a caller cannot take a non-null error to mean that
        // the read failed.
        ASSERT_NE(data, nullptr) << m_reader->error;
        ASSERT_NE(m_reader->error, nullptr);
        EXPECT_EQ(std::string(m_reader->error), c.error);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Skeleton: animation 'second' left out: " + c.error + "\n"}));
        // The faulty animation leaves no gap: "third" moves up to index 1.
        ASSERT_EQ(data->animationsCount, 2);
        EXPECT_STREQ(data->animations[0]->name, "first");
        EXPECT_STREQ(data->animations[1]->name, "third");
        EXPECT_EQ(data->animations[1]->duration, 2);
    }
    // The same document with a sound second animation reads whole; the curve of a last frame,
    // which has no gap to shape, is not written past the curve table.
    skSkeletonData* data = read(animations(R"("drawOrder": [{"offsets": [{"slot": "a", "offset": 2}, {"slot": "c", "offset": -2}]}],
        "ffd": {"default": {"a": {"m": [{"time": 0}, {"time": 0.5, "offset": 2, "vertices": [1, 2], "curve": [0, 0, 1, 1]}]}}})"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(m_reader->error, nullptr);
    ASSERT_EQ(data->animationsCount, 3);
    // At index 1 because the deform timeline is stored ahead of it, although the JSON names the
    // draw order first. Slot a goes to 0 + 2 = 2 and c to 2 - 2 = 0, so b fills place 1 and the
    // order is 2, 1, 0.
    auto* drawOrder = static_cast<skDrawOrderTimeline*>(data->animations[1]->timelines[1]);
    EXPECT_EQ(std::vector<int32_t>(drawOrder->drawOrders[0], drawOrder->drawOrders[0] + 3),
              (std::vector<int32_t>{2, 1, 0}));
}

TEST_F(SkeletonJsonTest, TimelinesPastTheValueCapAreRefused)
{
    // The cap counts keys times slots: three keys over three slots make 9 values and exceed 8,
    // while two keys make 6 and pass.
    mica::Settings::getInstance()->set("skeleton.max_timeline_values", "8");
    const std::string json = R"({"bones": [{"name": "root"}],
        "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}],
        "animations": {"many": {"drawOrder": [{"offsets": []}, {"offsets": []}, {"offsets": []}]},
                       "few": {"drawOrder": [{"offsets": []}, {"offsets": []}]}}})";
    skSkeletonData* data = read(json);
    // Taken back before the first assertion, because a failed ASSERT returns from the test at once
    // and would leave the small cap in force for later tests.
    mica::Settings::getInstance()->unset("skeleton.max_timeline_values");
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(m_reader->error, "Draw order timeline too large: many");
    ASSERT_EQ(data->animationsCount, 1);
    EXPECT_STREQ(data->animations[0]->name, "few");
}

// A file may chain a great many bones: reading, posing and ordering them is one pass each (a
// quadratic walk would run this past the test's time limit).
TEST_F(SkeletonJsonTest, ALongBoneChainReadsAndPosesInOnePass)
{
    constexpr int kBones = 100000;
    std::string json = R"({"bones": [{"name": "b0"})";
    // Each bone names the one written just before it, so parents precede their children as the
    // reader demands, and the depth equals the number of bones.
    for (int i = 1; i < kBones; ++i)
        json += ",{\"name\":\"b" + std::to_string(i) + "\",\"parent\":\"b" + std::to_string(i - 1) + "\",\"x\":2}";
    // Constraints whose first bone is not above their last one own the chain up to the root.
    json += R"(], "slots": [{"name": "tip", "bone": "b99999"}], "ik": [{"name": "reach", "bones": ["b99998", "b99999"], "target": "b0"})";
    // These constraints start at the tip and end at b99997, b99996 and so on. A walk up from the
    // last bone never meets the first, so it runs to the root; repeating that walk in full 2000
    // times is the cost this test guards against.
    constexpr int kRootChains = 2000;
    for (int i = 0; i < kRootChains; ++i)
        json += ",{\"name\":\"k" + std::to_string(i) + "\",\"bones\":[\"b99999\",\"b" + std::to_string(kBones - 3 - i) +
                "\"],\"target\":\"b0\"}";
    json += "]}";
    skSkeletonData* data = read(json);
    ASSERT_NE(data, nullptr) << m_reader->error;
    ASSERT_EQ(data->bonesCount, kBones);
    EXPECT_EQ(data->bones[kBones - 1]->parent, data->bones[kBones - 2]);
    skSkeleton* skeleton = skSkeleton_create(data);
    EXPECT_EQ(skeleton->slots[0]->bone, skeleton->bones[kBones - 1]);
    EXPECT_EQ(skeleton->bones[kBones - 1]->parent, skeleton->bones[kBones - 2]);
    // "reach" owns its two bones; the first chain to the root owns every other bone, and the
    // later ones add nothing.
    ASSERT_EQ(skeleton->boneCacheCount, kRootChains + 2);
    // There is one list more than there are constraints. The counts fit a bone standing in the
    // list before and the list after the constraint that owns it: the 2 bones of "reach" are in
    // lists 0 and 1, the 99998 of the first root chain in lists 1 and 2. List 1 thus has 2 + 99998
    // = 100000, and list 3 is empty.
    EXPECT_EQ(skeleton->boneCacheCounts[0], 2);
    EXPECT_EQ(skeleton->boneCacheCounts[1], kBones);
    EXPECT_EQ(skeleton->boneCacheCounts[2], kBones - 2);
    EXPECT_EQ(skeleton->boneCacheCounts[3], 0);
    // Sets the local values that the world transform pass then combines from parent to child.
    skSkeleton_setToSetupPose(skeleton);
    skSkeleton_updateWorldTransform(skeleton);
    // The root is at 0 and each later bone adds 2, so bone 50000 is at 100000. Whole numbers of
    // this size are exact in a float, so the long sum gathers no rounding error.
    EXPECT_FLOAT_EQ(skeleton->bones[kBones / 2]->worldX, 2.0f * (kBones / 2));
    skSkeleton_dispose(skeleton);
}

TEST_F(SkeletonJsonTest, FilesAreReadThroughFileUtils)
{
    mica::test::TempDir dir("mica-skeleton-json");
    ASSERT_TRUE(dir.valid());
    const std::string path = (dir.path() / "hero.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << kHero;
    skSkeletonData_dispose(m_data);
    // Stored in the fixture's member so that its destructor frees the data, as it does for reads
    // from text.
    m_data = skSkeletonJson_readSkeletonDataFile(m_reader, path.c_str());
    ASSERT_NE(m_data, nullptr) << m_reader->error;
    EXPECT_EQ(m_data->bonesCount, 4);

    const std::string missing = (dir.path() / "missing.json").string();
    // A file that cannot be read gives null and an error naming the full path. The result is not
    // stored, so the data read before stays with the fixture.
    EXPECT_EQ(skSkeletonJson_readSkeletonDataFile(m_reader, missing.c_str()), nullptr);
    EXPECT_EQ(std::string(m_reader->error), "Unable to read skeleton file: " + missing);
}
