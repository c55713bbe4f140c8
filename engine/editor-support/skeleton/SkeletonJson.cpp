/*
 * Turns skeleton JSON text into skeleton data, with every length multiplied by the reader's scale.
 * The text is parsed into a document tree, which a single Reading object walks section by section,
 * filling the data lists and two name indexes that later sections use to resolve references. Bones
 * must come before IK constraints and slots, slots before skins, and skins and events before
 * animations, since each step looks up what the earlier ones stored. A failure in bones, IK, slots
 * or skins discards the whole result, while a failure inside an animation drops only that
 * animation. Either way the reason is left in the reader's error text, which the next read clears.
 */
#include "editor-support/skeleton/SkeletonJson.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Json.h"

namespace mica {
namespace skeleton {

namespace {
// Longest error text kept, not counting the terminating zero; message and detail share it.
constexpr std::size_t kMaxErrorLength = 255;
// Cap used when the setting is absent. It applies to each animation: a mesh of 1000 values may
// have 16777 deform frames (16,777,000 values), but 16778 frames go past it.
constexpr int kDefaultMaxTimelineValues = 16777216;

/// -1 for a text that is not 8 characters or a channel that is not hexadecimal.
float toColor(const char* value, int index)
{
    // The length check keeps the reads below in bounds: index 3 reads characters 6 and 7. It also
    // means that a six-digit color without alpha is refused.
    if (!value || std::strlen(value) != 8)
        return -1;
    int channel = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = value[index * 2 + i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        // For "ff8000ff" and index 1 the digits are 8 and 0, so the channel becomes 8 * 16 + 0 =
        // 128 and the result is 128 / 255, about 0.502.
        channel = channel * 16 + digit;
    }
    return channel / 255.0f;
}

// The text holds the channels in the order red, green, blue, alpha, two digits each.
void readColor(const char* color, float* r, float* g, float* b, float* a)
{
    *r = toColor(color, 0);
    *g = toColor(color, 1);
    *b = toColor(color, 2);
    *a = toColor(color, 3);
}

bool isNumber(const Json* item)
{
    return item->type == Json_Number;
}

/// Appends an item to one of the data's lists, whose arrays are sized before reading.
template <class T>
void push(T** list, int32_t& count, T* item)
{
    list[count++] = item;
}

// Allocates a zero-filled pointer array with room for every item the document lists. The matching
// count stays at 0 and grows only as items are pushed, so a read that stops halfway leaves a list
// whose count covers just the items present.
template <class T>
T** newList(int32_t size)
{
    // An empty list still gets one element, because a zero-size allocation may return null.
    return SK_CALLOC(T*, size > 0 ? size : 1);
}

/// The numbers of an array, each × scale; null (count 0) for a missing or empty array.
float* readFloats(Json* array, float scale, int32_t* count)
{
    *count = array ? array->size : 0;
    if (*count == 0)
        return nullptr;
    // The memory is not cleared, so the loop below must write every element; it does as long as
    // the array's size equals its number of children.
    float* values = SK_MALLOC(float, *count);
    int32_t i = 0;
    for (Json* item = array->child; item; item = item->next)
        values[i++] = item->valueFloat * scale;
    return values;
}

// The integer counterpart of readFloats, without a scale because it reads indexes. The caller owns
// the returned array, and a missing optional list such as a mesh's edges gives null and a count of
// 0.
int32_t* readInts(Json* array, int32_t* count)
{
    *count = array ? array->size : 0;
    if (*count == 0)
        return nullptr;
    auto* values = SK_MALLOC(int32_t, *count);
    int32_t i = 0;
    for (Json* item = array->child; item; item = item->next)
        values[i++] = item->valueInt;
    return values;
}

/// One document read: the reader, its data and the document.
class Reading {
public:
    // Copies the scale, so it must be set on the reader before the read starts. The document and
    // the data are only borrowed; the function that creates this object disposes them.
    Reading(skSkeletonJson* reader, Json* root, skSkeletonData* data)
        : m_reader(reader), m_root(root), m_data(data), m_scale(reader->scale)
    {
        // The cap is looked up once per document, so a changed setting takes effect with the next
        // read.
        m_maxTimelineValues =
            Settings::getInstance()->getInt("skeleton.max_timeline_values", kDefaultMaxTimelineValues);
    }

    // The first four readers give false on failure, and the caller must then stop and dispose the
    // data. They have to run in this order, followed by the events and then the animations.
    bool readBones();
    bool readIk();
    bool readSlots();
    bool readSkins();
    void readEvents();
    void readAnimations();

private:
    /// Sets the error; a failure outside the animations ends the read.
    bool fail(const char* message, const char* detail)
    {
        // No document is passed here, so it stays alive: callers up the stack are still walking
        // it, and skSkeletonJson_readSkeletonData disposes it at the end. The detail may be null,
        // as when a name is missing from the document.
        _spSkeletonJson_setError(m_reader, nullptr, message, detail ? detail : "");
        // The constant false lets a caller report and leave in one statement, as in return
        // fail(...).
        return false;
    }

    bool readAttachment(skSkin* skin, int32_t slotIndex, Json* map);
    bool readMesh(skMeshAttachment* mesh, Json* map);
    bool readSkinnedMesh(skSkinnedMeshAttachment* mesh, Json* map);
    bool checkTriangles(const int32_t* triangles, int32_t count, int32_t vertexCount, const char* name);
    bool readAnimation(Json* map);
    bool readCurve(skCurveTimeline* timeline, int32_t frameIndex, int32_t frameCount, Json* frame);
    bool readSlotTimelines(skAnimation* animation, Json* slots);
    bool readBoneTimelines(skAnimation* animation, Json* bones);
    bool readIkTimelines(skAnimation* animation, Json* ik);
    bool readDeformTimelines(skAnimation* animation, Json* ffd);
    bool readDrawOrderTimeline(skAnimation* animation, Json* drawOrder);
    bool readEventTimeline(skAnimation* animation, Json* events);
    /// Reads the frames of a timeline in order: setFrame(i, frame) writes frame i, or reports the
    /// failure and gives false; a curve timeline then reads the frame's curve. A failure disposes
    /// the timeline.
    template <class SetFrame>
    [[nodiscard]] bool readFrames(skTimeline* timeline, skCurveTimeline* curve, Json* frames, SetFrame setFrame)
    {
        int32_t i = 0;
        for (Json* frame = frames->child; frame; frame = frame->next, ++i) {
            // The timeline must have been created for frames->size frames, since i runs up to that
            // count. Attachment and event timelines pass a null curve, so a "curve" entry in their
            // frames is not looked at.
            if (!setFrame(i, frame) || (curve && !readCurve(curve, i, frames->size, frame))) {
                skTimeline_dispose(timeline);
                return false;
            }
        }
        return true;
    }
    /// Adds the timeline; the animation lasts at least until its last frame, whose time is the
    /// first of its frameSize values.
    void addTimeline(skAnimation* animation, skTimeline* timeline, const float* frames, int32_t frameCount,
                     int32_t frameSize);
    /// Counts values that draw-order and deform timelines allocate; false past the cap.
    bool spendValues(int64_t values)
    {
        // The sum is kept in 64 bits, and the frame count is widened before it is multiplied, so a
        // huge product is compared with the cap instead of wrapping around in 32 bits.
        m_timelineValues += values;
        return m_timelineValues <= m_maxTimelineValues;
    }

    /// The first bone or slot of that name, as the data's lookups give it, without a walk of the
    /// list per lookup (a file may have a great many).
    skBoneData* findBone(const char* name) const
    {
        const int32_t index = findIndex(m_boneIndexes, name);
        return index < 0 ? nullptr : m_data->bones[index];
    }
    int32_t findBoneIndex(const char* name) const { return findIndex(m_boneIndexes, name); }
    int32_t findSlotIndex(const char* name) const { return findIndex(m_slotIndexes, name); }
    // Gives -1 for an unknown name, which callers must test before using it as an index.
    static int32_t findIndex(const std::unordered_map<std::string, int32_t>& indexes, const char* name)
    {
        // A std::string must not be built from a null pointer, and names taken from the document
        // can be null, for instance when a slot has no "bone" entry.
        if (!name)
            return -1;
        const auto found = indexes.find(name);
        return found == indexes.end() ? -1 : found->second;
    }

    skSkeletonJson* m_reader;
    Json* m_root;
    skSkeletonData* m_data;
    float m_scale;
    // Filled by readBones with each bone's position in the data's list. A repeated name keeps its
    // first position, because emplace does not replace an existing key.
    std::unordered_map<std::string, int32_t> m_boneIndexes;
    // Filled by readSlots under the same rule as the bone indexes, then used by skins, slot
    // timelines, deform timelines and draw order.
    std::unordered_map<std::string, int32_t> m_slotIndexes;
    // Points into the document, so it is valid only while the document is alive. It gives curve
    // errors the name of the animation being read.
    const char* m_animationName{nullptr};
    // Values used so far by the current animation; readAnimation sets it back to 0 for each one.
    int64_t m_timelineValues{0};
    int64_t m_maxTimelineValues{kDefaultMaxTimelineValues};
};

// Reads the bones in document order, which becomes their index. Skinned meshes and bone timelines
// refer to bones by that index, so the order must be kept.
bool Reading::readBones()
{
    Json* bones = Json_getItem(m_root, "bones");
    m_data->bones = newList<skBoneData>(bones ? bones->size : 0);
    if (!bones)
        return true;
    for (Json* map = bones->child; map; map = map->next) {
        skBoneData* parent = nullptr;
        // Only bones already read can be found, so a parent has to be listed before its children.
        // A bone that names itself or a later bone as its parent fails here. This also rules out
        // cycles in the hierarchy.
        if (const char* parentName = Json_getString(map, "parent", nullptr)) {
            parent = findBone(parentName);
            if (!parent)
                return fail("Parent bone not found: ", parentName);
        }
        const char* name = Json_getString(map, "name", nullptr);
        if (!name)
            return fail("Missing bone name", nullptr);
        skBoneData* bone = skBoneData_create(name, parent);
        // Length and position are distances and take the reader's scale. Rotation and the scale
        // factors do not depend on the unit and are kept as written.
        bone->length = Json_getFloat(map, "length", 0) * m_scale;
        bone->x = Json_getFloat(map, "x", 0) * m_scale;
        bone->y = Json_getFloat(map, "y", 0) * m_scale;
        bone->rotation = Json_getFloat(map, "rotation", 0);
        bone->scaleX = Json_getFloat(map, "scaleX", 1);
        bone->scaleY = Json_getFloat(map, "scaleY", 1);
        bone->inheritScale = Json_getInt(map, "inheritScale", 1);
        bone->inheritRotation = Json_getInt(map, "inheritRotation", 1);
        // The count before the push is the index this bone is about to get, so the two lines must
        // stay in this order.
        m_boneIndexes.emplace(name, m_data->bonesCount);
        push(m_data->bones, m_data->bonesCount, bone);
    }
    return true;
}

// Resolves each constraint's bones and target to the bone data read before. The constraint only
// points to those bones; they belong to the data's bone list.
bool Reading::readIk()
{
    Json* ik = Json_getItem(m_root, "ik");
    m_data->ikConstraints = newList<skIkConstraintData>(ik ? ik->size : 0);
    if (!ik)
        return true;
    for (Json* map = ik->child; map; map = map->next) {
        const char* name = Json_getString(map, "name", nullptr);
        if (!name)
            return fail("Missing IK constraint name", nullptr);
        skIkConstraintData* constraint = skIkConstraintData_create(name);
        // Stored before it is filled, so that when a bone or the target is not found, disposing
        // the data releases this constraint too.
        push(m_data->ikConstraints, m_data->ikConstraintsCount, constraint);
        Json* bones = Json_getItem(map, "bones");
        const int32_t count = bones ? bones->size : 0;
        // Sized for every listed bone, while bonesCount rises one by one, so it always equals the
        // number of resolved pointers in the array.
        constraint->bones = newList<skBoneData>(count);
        for (Json* bone = bones ? bones->child : nullptr; bone; bone = bone->next) {
            skBoneData* boneData = findBone(bone->valueString);
            if (!boneData)
                return fail("IK bone not found: ", bone->valueString);
            constraint->bones[constraint->bonesCount++] = boneData;
        }
        const char* target = Json_getString(map, "target", nullptr);
        // A missing "target" gives a null name, for which findBone returns null, so an absent
        // target and an unknown one end in the same error.
        constraint->target = findBone(target);
        if (!constraint->target)
            return fail("Target bone not found: ", target);
        // The document stores a yes or no value; here it becomes a sign, 1 for any nonzero value
        // or when absent, and -1 for 0.
        constraint->bendDirection = Json_getInt(map, "bendPositive", 1) ? 1 : -1;
        constraint->mix = Json_getFloat(map, "mix", 1);
    }
    return true;
}

// Reads the slots in document order, which is also the setup draw order that readDrawOrderTimeline
// rearranges. Each slot must name a bone that exists.
bool Reading::readSlots()
{
    Json* slots = Json_getItem(m_root, "slots");
    m_data->slots = newList<skSlotData>(slots ? slots->size : 0);
    if (!slots)
        return true;
    for (Json* map = slots->child; map; map = map->next) {
        const char* boneName = Json_getString(map, "bone", nullptr);
        skBoneData* bone = findBone(boneName);
        if (!bone)
            return fail("Slot bone not found: ", boneName);
        const char* name = Json_getString(map, "name", nullptr);
        if (!name)
            return fail("Missing slot name", nullptr);
        skSlotData* slot = skSlotData_create(name, bone);
        // Taken before the push, while the count still equals this slot's index.
        m_slotIndexes.emplace(name, m_data->slotsCount);
        push(m_data->slots, m_data->slotsCount, slot);
        if (const char* color = Json_getString(map, "color", nullptr))
            readColor(color, &slot->r, &slot->g, &slot->b, &slot->a);
        if (Json* attachment = Json_getItem(map, "attachment"))
            skSlotData_setAttachmentName(slot, attachment->valueString);
        slot->additive = Json_getInt(map, "additive", 0);
    }
    return true;
}

// Walks three nested levels: skins by name, slots by name within a skin, and attachments by name
// within a slot.
bool Reading::readSkins()
{
    Json* skins = Json_getItem(m_root, "skins");
    m_data->skins = newList<skSkin>(skins ? skins->size : 0);
    if (!skins)
        return true;
    for (Json* skinMap = skins->child; skinMap; skinMap = skinMap->next) {
        skSkin* skin = skSkin_create(skinMap->name);
        // The data owns the skin from here on, so a failing attachment further down needs no
        // cleanup of the skin itself.
        push(m_data->skins, m_data->skinsCount, skin);
        // defaultSkin is a second pointer to a skin that is also in the list, not a separate copy.
        // If several skins carry the name "default", the last one is kept.
        if (skinMap->name && std::strcmp(skinMap->name, "default") == 0)
            m_data->defaultSkin = skin;
        for (Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
            const int32_t slotIndex = findSlotIndex(slotMap->name);
            for (Json* map = slotMap->child; map; map = map->next) {
                if (!readAttachment(skin, slotIndex, map))
                    return false;
            }
        }
    }
    return true;
}

// Creates one attachment through the reader's loader, fills it according to its type and hands it
// to the skin. Gives false only after setting an error, which ends the whole read.
bool Reading::readAttachment(skSkin* skin, int32_t slotIndex, Json* map)
{
    const char* entryName = map->name;
    // Three names can differ. With the key "head" and "name" set to "head2", the loader is asked
    // for "head2", the path also becomes "head2" unless given, and the skin files the attachment
    // under "head". Deform timelines must therefore use the key "head".
    const char* name = Json_getString(map, "name", entryName);
    if (!name)
        return fail("Missing attachment name: ", entryName);
    const char* path = Json_getString(map, "path", name);
    if (!path)
        return fail("Missing attachment path: ", name);
    // A missing type means a region, the commonest kind, so documents may leave it out.
    const char* typeName = Json_getString(map, "type", "region");
    int32_t type;
    if (typeName && std::strcmp(typeName, "region") == 0)
        type = SK_ATTACHMENT_REGION;
    else if (typeName && std::strcmp(typeName, "boundingbox") == 0)
        type = SK_ATTACHMENT_BOUNDING_BOX;
    else if (typeName && std::strcmp(typeName, "mesh") == 0)
        type = SK_ATTACHMENT_MESH;
    else if (typeName && std::strcmp(typeName, "skinnedmesh") == 0)
        type = SK_ATTACHMENT_SKINNED_MESH;
    else
        return fail("Unknown attachment type: ", typeName);

    skAttachmentLoader* loader = m_reader->attachmentLoader;
    skAttachment* attachment = skAttachmentLoader_newAttachment(loader, skin, type, name, path);
    // A null attachment is an error only if the loader left a message. Without one, the loader has
    // declined the attachment, and reading goes on with no entry for it in the skin.
    if (!attachment) {
        if (loader->errorMessage)
            return fail(loader->errorMessage, loader->errorDetail);
        return true;
    }

    bool ok = true;
    // Chosen by the type the loader actually returned, not the one asked for, because the casts
    // below depend on the real object.
    switch (attachment->type) {
    case SK_ATTACHMENT_REGION: {
        auto* region = static_cast<skRegionAttachment*>(attachment);
        region->path = _spUtil_copyString(path);
        region->x = Json_getFloat(map, "x", 0) * m_scale;
        region->y = Json_getFloat(map, "y", 0) * m_scale;
        region->scaleX = Json_getFloat(map, "scaleX", 1);
        region->scaleY = Json_getFloat(map, "scaleY", 1);
        region->rotation = Json_getFloat(map, "rotation", 0);
        region->width = Json_getFloat(map, "width", 32) * m_scale;
        region->height = Json_getFloat(map, "height", 32) * m_scale;
        if (const char* color = Json_getString(map, "color", nullptr))
            readColor(color, &region->r, &region->g, &region->b, &region->a);
        // Called once position, scale, rotation and size are all in place; a new field that
        // affects the offset must be set above this line.
        skRegionAttachment_updateOffset(region);
        break;
    }
    case SK_ATTACHMENT_BOUNDING_BOX: {
        auto* box = static_cast<skBoundingBoxAttachment*>(attachment);
        box->vertices = readFloats(Json_getItem(map, "vertices"), m_scale, &box->verticesCount);
        break;
    }
    case SK_ATTACHMENT_MESH: {
        auto* mesh = static_cast<skMeshAttachment*>(attachment);
        mesh->path = _spUtil_copyString(path);
        ok = readMesh(mesh, map);
        break;
    }
    case SK_ATTACHMENT_SKINNED_MESH: {
        auto* mesh = static_cast<skSkinnedMeshAttachment*>(attachment);
        mesh->path = _spUtil_copyString(path);
        ok = readSkinnedMesh(mesh, map);
        break;
    }
    default:
        break;
    }
    // Until it is added to the skin the attachment belongs to this function, so a failed mesh must
    // be disposed here. The mesh readers store their arrays in it as they go, which lets this one
    // call release a half-read mesh.
    if (!ok) {
        skAttachment_dispose(attachment);
        return false;
    }
    // Ownership passes to the skin here, so the attachment must not be disposed by this function
    // afterwards.
    skSkin_addAttachment(skin, slotIndex, entryName, attachment);
    return true;
}

// Makes sure that the indexes form whole triangles and refer to existing vertices. vertexCount
// counts points, not coordinates: a mesh with 8 coordinates has 4 vertices and accepts the indexes
// 0 to 3. An empty list passes, since its count is 0 and the null array is never read.
bool Reading::checkTriangles(const int32_t* triangles, int32_t count, int32_t vertexCount, const char* name)
{
    if (count % 3 != 0)
        return fail("Incomplete mesh: ", name);
    for (int32_t i = 0; i < count; ++i) {
        if (triangles[i] < 0 || triangles[i] >= vertexCount)
            return fail("Triangle index out of range: ", name);
    }
    return true;
}

// Reads a mesh whose vertices are plain x, y pairs. Sizes are checked before anything is
// allocated, and what is allocated goes straight into the mesh, so the caller's dispose covers
// every failure.
bool Reading::readMesh(skMeshAttachment* mesh, Json* map)
{
    Json* vertices = Json_getItem(map, "vertices");
    Json* triangles = Json_getItem(map, "triangles");
    Json* uvs = Json_getItem(map, "uvs");
    if (!vertices || !triangles || !uvs)
        return fail("Incomplete mesh: ", mesh->name);
    // Both lists hold two numbers per vertex, so four vertices need exactly 8 vertex values and 8
    // uvs.
    if (vertices->size % 2 != 0 || uvs->size != vertices->size)
        return fail("Mesh uvs do not match its vertices: ", mesh->name);
    mesh->vertices = readFloats(vertices, m_scale, &mesh->verticesCount);
    mesh->triangles = readInts(triangles, &mesh->trianglesCount);
    if (!checkTriangles(mesh->triangles, mesh->trianglesCount, mesh->verticesCount / 2, mesh->name))
        return false;
    // The count is not kept because it equals verticesCount, as checked above.
    int32_t uvsCount = 0;
    mesh->regionUVs = readFloats(uvs, 1, &uvsCount);
    // Needs regionUVs, so it has to follow the line that reads them.
    skMeshAttachment_updateUVs(mesh);
    if (const char* color = Json_getString(map, "color", nullptr))
        readColor(color, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
    mesh->hull = Json_getInt(map, "hull", 0);
    mesh->edges = readInts(Json_getItem(map, "edges"), &mesh->edgesCount);
    mesh->width = Json_getFloat(map, "width", 32) * m_scale;
    mesh->height = Json_getFloat(map, "height", 32) * m_scale;
    return true;
}

// Reads a mesh whose vertices are weighted over several bones. The list is one group per vertex: a
// bone count n, then n sets of four numbers, namely bone index, x, y and weight. A first pass
// checks and measures the groups, a second splits them into the bones and weights arrays.
bool Reading::readSkinnedMesh(skSkinnedMeshAttachment* mesh, Json* map)
{
    Json* uvs = Json_getItem(map, "uvs");
    Json* vertices = Json_getItem(map, "vertices");
    Json* triangles = Json_getItem(map, "triangles");
    if (!vertices || !triangles || !uvs)
        return fail("Incomplete mesh: ", mesh->name);

    /* The groups are counted first, so that every one of them is known to lie inside the list */
    int32_t valuesCount = vertices->size;
    // Read unscaled, because counts, bone indexes and weights are mixed in with the positions;
    // only x and y are scaled in the second pass. This temporary list belongs to the function and
    // must be freed on every way out.
    float* values = readFloats(vertices, 1, &valuesCount);
    int32_t vertexCount = 0;
    for (int32_t i = 0; i < valuesCount;) {
        // The bound is the number of whole sets of four left after the count. In a list of 10
        // values, a count of 2 at position 0 is allowed since (10 - 0 - 1) / 4 = 2, and 3 is
        // refused. Written as a negated range, the test also refuses NaN, and it runs before the
        // conversion to an integer, which is undefined for values that do not fit.
        if (!(values[i] >= 0 && values[i] <= static_cast<float>((valuesCount - i - 1) / 4))) {
            SK_FREE(values);
            return fail("Invalid skinned mesh vertices: ", mesh->name);
        }
        const int32_t n = static_cast<int32_t>(values[i]);
        // The bones array keeps the count in front of its indexes, hence n + 1, and the weights
        // array takes x, y and weight for each bone, hence n * 3. A vertex on 2 bones adds 3 and
        // 6.
        mesh->bonesCount += n + 1;
        mesh->weightsCount += n * 3;
        ++vertexCount;
        i += 1 + n * 4;
    }
    if (uvs->size != vertexCount * 2) {
        SK_FREE(values);
        return fail("Mesh uvs do not match its vertices: ", mesh->name);
    }
    mesh->bones = SK_CALLOC(int32_t, mesh->bonesCount > 0 ? mesh->bonesCount : 1);
    mesh->weights = SK_CALLOC(float, mesh->weightsCount > 0 ? mesh->weightsCount : 1);
    int32_t b = 0;
    int32_t w = 0;
    // A vertex on bones 3 and 5 gives bones 2, 3, 5 and weights x, y, weight, x, y, weight. The
    // arrays were sized by the first pass, so both passes must step through the list in the same
    // way.
    for (int32_t i = 0; i < valuesCount;) {
        const int32_t n = static_cast<int32_t>(values[i++]);
        mesh->bones[b++] = n;
        for (int32_t end = i + n * 4; i < end; i += 4) {
            const float boneIndex = values[i];
            // Checked against the bones already read, again in negated form so that NaN is refused
            // before the conversion.
            if (!(boneIndex >= 0 && boneIndex < static_cast<float>(m_data->bonesCount))) {
                SK_FREE(values);
                return fail("Bone index out of range: ", mesh->name);
            }
            mesh->bones[b++] = static_cast<int32_t>(boneIndex);
            mesh->weights[w++] = values[i + 1] * m_scale;
            mesh->weights[w++] = values[i + 2] * m_scale;
            mesh->weights[w++] = values[i + 3];
        }
    }
    SK_FREE(values);

    mesh->triangles = readInts(triangles, &mesh->trianglesCount);
    // Here vertexCount is already the number of vertices, so it is not halved as in readMesh.
    if (!checkTriangles(mesh->triangles, mesh->trianglesCount, vertexCount, mesh->name))
        return false;
    mesh->regionUVs = readFloats(uvs, 1, &mesh->uvsCount);
    skSkinnedMeshAttachment_updateUVs(mesh);
    if (const char* color = Json_getString(map, "color", nullptr))
        readColor(color, &mesh->r, &mesh->g, &mesh->b, &mesh->a);
    mesh->hull = Json_getInt(map, "hull", 0);
    mesh->edges = readInts(Json_getItem(map, "edges"), &mesh->edgesCount);
    mesh->width = Json_getFloat(map, "width", 32) * m_scale;
    mesh->height = Json_getFloat(map, "height", 32) * m_scale;
    return true;
}

// Stores the event definitions with their default values. Event timelines look them up by name and
// fall back to these defaults, so this must run before the animations are read. A missing section
// leaves an empty list.
void Reading::readEvents()
{
    Json* events = Json_getItem(m_root, "events");
    m_data->events = newList<skEventData>(events ? events->size : 0);
    if (!events)
        return;
    for (Json* map = events->child; map; map = map->next) {
        skEventData* event = skEventData_create(map->name);
        event->intValue = Json_getInt(map, "int", 0);
        event->floatValue = Json_getFloat(map, "float", 0);
        event->stringValue = _spUtil_copyString(Json_getString(map, "string", nullptr));
        push(m_data->events, m_data->eventsCount, event);
    }
}

// The result of each readAnimation is deliberately of no consequence here: a refused animation is
// left out and the next one is still read. The list has room for all of them, and its count covers
// those that were kept.
void Reading::readAnimations()
{
    Json* animations = Json_getItem(m_root, "animations");
    m_data->animations = newList<skAnimation>(animations ? animations->size : 0);
    if (!animations)
        return;
    for (Json* map = animations->child; map; map = map->next)
        readAnimation(map);
}

// Reads the shape of the gap between this frame and the next. No "curve" entry leaves the gap as
// the timeline was created, an array gives four numbers, and "stepped" makes the value hold;
// another string is ignored.
bool Reading::readCurve(skCurveTimeline* timeline, int32_t frameIndex, int32_t frameCount, Json* frame)
{
    Json* curve = Json_getItem(frame, "curve");
    if (!curve)
        return true;
    if (curve->type == Json_Array) {
        float points[4];
        int32_t i = 0;
        // Stops at the first item that is not a number, so fewer than four leading numbers are an
        // error, while items after the fourth are ignored. The check applies to the last frame
        // too, although its curve is not stored.
        for (Json* item = curve->child; item && i < 4; item = item->next) {
            if (!isNumber(item))
                break;
            points[i++] = item->valueFloat;
        }
        if (i < 4)
            return fail("Invalid curve: ", m_animationName);
        /* The last frame has no gap after it to shape */
        if (frameIndex < frameCount - 1)
            skCurveTimeline_setCurve(timeline, frameIndex, points[0], points[1], points[2], points[3]);
    } else if (curve->type == Json_String && std::strcmp(curve->valueString, "stepped") == 0) {
        // As above, n frames have n - 1 gaps, numbered 0 to n - 2.
        if (frameIndex < frameCount - 1)
            skCurveTimeline_setStepped(timeline, frameIndex);
    }
    return true;
}

void Reading::addTimeline(skAnimation* animation, skTimeline* timeline, const float* frames, int32_t frameCount,
                          int32_t frameSize)
{
    // The animation owns the timeline from here on. There is no bounds check: the array was sized
    // by the counting in readAnimation, so each call must match one timeline counted there.
    animation->timelines[animation->timelinesCount++] = timeline;
    // With 4 color frames of 5 values each, the last time is at index 3 * 5 = 15. A timeline
    // without frames gives 0. Only the last frame is looked at, so frames are expected in
    // ascending time.
    const float lastTime = frameCount > 0 ? frames[(frameCount - 1) * frameSize] : 0;
    if (lastTime > animation->duration)
        animation->duration = lastTime;
}

// Reads the color and attachment timelines of each named slot. readFrames disposes a timeline that
// fails, and addTimeline hands over one that succeeds, so no path leaves one without an owner.
bool Reading::readSlotTimelines(skAnimation* animation, Json* slots)
{
    for (Json* slotMap = slots ? slots->child : nullptr; slotMap; slotMap = slotMap->next) {
        const int32_t slotIndex = findSlotIndex(slotMap->name);
        if (slotIndex == -1)
            return fail("Slot not found: ", slotMap->name);
        for (Json* timelineMap = slotMap->child; timelineMap; timelineMap = timelineMap->next) {
            const int32_t frameCount = timelineMap->size;
            // A missing name becomes an empty text, which matches no kind and ends in the error
            // below instead of passing null to strcmp.
            const char* kind = timelineMap->name ? timelineMap->name : "";
            if (std::strcmp(kind, "color") == 0) {
                skColorTimeline* timeline = skColorTimeline_create(frameCount);
                timeline->slotIndex = slotIndex;
                // The timeline is passed twice: once as the object to dispose on failure and once
                // as the curve timeline to fill.
                const bool read = readFrames(timeline, timeline, timelineMap, [&](int32_t i, Json* frame) {
                    const char* color = Json_getString(frame, "color", nullptr);
                    if (!color)
                        return fail("Missing color: ", slotMap->name);
                    float r, g, b, a;
                    readColor(color, &r, &g, &b, &a);
                    skColorTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), r, g, b, a);
                    return true;
                });
                if (!read)
                    return false;
                // Each frame holds five values: time, red, green, blue and alpha.
                addTimeline(animation, timeline, timeline->frames, frameCount, 5);
            } else if (std::strcmp(kind, "attachment") == 0) {
                skAttachmentTimeline* timeline = skAttachmentTimeline_create(frameCount);
                timeline->slotIndex = slotIndex;
                const bool read = readFrames(timeline, nullptr, timelineMap, [&](int32_t i, Json* frame) {
                    // The entry must be present, but it need not be a string: a JSON null is
                    // passed on as a null name, so it differs from leaving the entry out, which is
                    // an error.
                    Json* name = Json_getItem(frame, "name");
                    if (!name)
                        return fail("Missing attachment name: ", slotMap->name);
                    skAttachmentTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0),
                                                  name->type == Json_String ? name->valueString : nullptr);
                    return true;
                });
                if (!read)
                    return false;
                addTimeline(animation, timeline, timeline->frames, frameCount, 1);
            } else {
                return fail("Invalid timeline type for a slot: ", kind);
            }
        }
    }
    return true;
}

// Reads the rotate, translate and scale timelines of each named bone. All three share one path,
// told apart by frameSize: 2 for time and angle, 3 for time, x and y.
bool Reading::readBoneTimelines(skAnimation* animation, Json* bones)
{
    for (Json* boneMap = bones ? bones->child : nullptr; boneMap; boneMap = boneMap->next) {
        const int32_t boneIndex = findBoneIndex(boneMap->name);
        if (boneIndex == -1)
            return fail("Bone not found: ", boneMap->name);
        for (Json* timelineMap = boneMap->child; timelineMap; timelineMap = timelineMap->next) {
            const int32_t frameCount = timelineMap->size;
            const char* kind = timelineMap->name ? timelineMap->name : "";
            skBaseTimeline* timeline;
            int32_t frameSize;
            float scale = 1;
            if (std::strcmp(kind, "rotate") == 0) {
                timeline = skRotateTimeline_create(frameCount);
                frameSize = 2;
            } else if (std::strcmp(kind, "translate") == 0 || std::strcmp(kind, "scale") == 0) {
                const bool translate = kind[0] == 't';
                timeline = translate ? skTranslateTimeline_create(frameCount) : skScaleTimeline_create(frameCount);
                frameSize = 3;
                // Only translations are distances, so scale timelines keep the factor 1.
                if (translate)
                    scale = m_scale;
            } else {
                return fail("Invalid timeline type for a bone: ", kind);
            }
            timeline->boneIndex = boneIndex;
            const bool read = readFrames(timeline, timeline, timelineMap, [&](int32_t i, Json* frame) {
                const float time = Json_getFloat(frame, "time", 0);
                if (frameSize == 2)
                    skRotateTimeline_setFrame(timeline, i, time, Json_getFloat(frame, "angle", 0));
                else
                    skTranslateTimeline_setFrame(timeline, i, time, Json_getFloat(frame, "x", 0) * scale,
                                                 Json_getFloat(frame, "y", 0) * scale);
                return true;
            });
            if (!read)
                return false;
            addTimeline(animation, timeline, timeline->frames, frameCount, frameSize);
        }
    }
    return true;
}

// Reads one timeline for each named constraint. The frames sit directly under the constraint's
// name, without the level for the timeline kind that bones and slots have, and readAnimation
// counts them accordingly.
bool Reading::readIkTimelines(skAnimation* animation, Json* ik)
{
    for (Json* ikMap = ik ? ik->child : nullptr; ikMap; ikMap = ikMap->next) {
        int32_t index = -1;
        for (int32_t i = 0; i < m_data->ikConstraintsCount; ++i) {
            const char* name = m_data->ikConstraints[i]->name;
            if (name && ikMap->name && std::strcmp(name, ikMap->name) == 0) {
                index = i;
                break;
            }
        }
        if (index == -1)
            return fail("IK constraint not found: ", ikMap->name);
        const int32_t frameCount = ikMap->size;
        skIkConstraintTimeline* timeline = skIkConstraintTimeline_create(frameCount);
        // Refers to the constraint by its position in the data's list, as the bone and slot
        // timelines do with theirs.
        timeline->ikConstraintIndex = index;
        const bool read = readFrames(timeline, timeline, ikMap, [&](int32_t i, Json* frame) {
            skIkConstraintTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), Json_getFloat(frame, "mix", 0),
                                            Json_getInt(frame, "bendPositive", 1) ? 1 : -1);
            return true;
        });
        if (!read)
            return false;
        addTimeline(animation, timeline, timeline->frames, frameCount, 3);
    }
    return true;
}

// Reads timelines that move the vertices of a mesh, found by skin, slot and attachment key. Frames
// for a plain mesh store complete vertex positions, while those for a skinned mesh store offsets
// only. A missing skin, slot or attachment leads to the same error.
bool Reading::readDeformTimelines(skAnimation* animation, Json* ffd)
{
    for (Json* skinMap = ffd ? ffd->child : nullptr; skinMap; skinMap = skinMap->next) {
        skSkin* skin = skSkeletonData_findSkin(m_data, skinMap->name);
        for (Json* slotMap = skinMap->child; slotMap; slotMap = slotMap->next) {
            const int32_t slotIndex = findSlotIndex(slotMap->name);
            for (Json* meshMap = slotMap->child; meshMap; meshMap = meshMap->next) {
                skAttachment* attachment =
                    skin && slotIndex != -1 ? skSkin_getAttachment(skin, slotIndex, meshMap->name) : nullptr;
                if (!attachment)
                    return fail("Attachment not found: ", meshMap->name);
                const skMeshAttachment* mesh = nullptr;
                // Despite its name this counts coordinates, not points. A plain mesh has one per
                // stored vertex value. A skinned mesh has an x and a y for each set of three
                // weights, so 6 weights give 6 / 3 * 2 = 4. Other attachment types keep 0, so a
                // frame listing vertices for them is refused.
                int32_t vertexCount = 0;
                if (attachment->type == SK_ATTACHMENT_MESH) {
                    mesh = static_cast<const skMeshAttachment*>(attachment);
                    vertexCount = mesh->verticesCount;
                } else if (attachment->type == SK_ATTACHMENT_SKINNED_MESH) {
                    vertexCount = static_cast<const skSkinnedMeshAttachment*>(attachment)->weightsCount / 3 * 2;
                }
                const int32_t frameCount = meshMap->size;
                // Charged before the timeline is created, so that an oversized document is refused
                // before its memory is requested.
                if (!spendValues(static_cast<int64_t>(frameCount) * vertexCount))
                    return fail("Deform timeline too large: ", meshMap->name);
                skFFDTimeline* timeline = skFFDTimeline_create(frameCount, vertexCount);
                timeline->slotIndex = slotIndex;
                timeline->attachment = attachment;
                // One buffer reused for all frames, and freed after readFrames on success and
                // failure alike. That is safe only because the lambda returns to readFrames and
                // never leaves this function directly.
                float* values = SK_CALLOC(float, vertexCount > 0 ? vertexCount : 1);
                const bool read = readFrames(timeline, timeline, meshMap, [&](int32_t i, Json* frame) {
                    Json* vertices = Json_getItem(frame, "vertices");
                    // Clears what the previous frame left, so that coordinates outside the listed
                    // range count as unmoved.
                    std::memset(values, 0, sizeof(float) * static_cast<std::size_t>(vertexCount));
                    if (vertices) {
                        const int32_t offset = Json_getInt(frame, "offset", 0);
                        // A frame may list just the part that changes. With 8 coordinates and an
                        // offset of 6, two values fit and three are refused. Subtracting after the
                        // test for a negative offset keeps the comparison free of overflow.
                        if (offset < 0 || vertices->size > vertexCount - offset)
                            return fail("Deform vertices out of range: ", meshMap->name);
                        int32_t v = offset;
                        for (Json* item = vertices->child; item; item = item->next)
                            values[v++] = item->valueFloat * m_scale;
                        if (mesh) {
                            // Runs over all coordinates, not just the listed ones: an unlisted
                            // coordinate is 0 at this point and so becomes its setup position.
                            for (int32_t k = 0; k < vertexCount; ++k)
                                values[k] += mesh->vertices[k];
                        }
                    } else if (mesh) {
                        // A frame without "vertices" returns the mesh to its setup shape; for a
                        // skinned mesh the zeroed offsets already mean the same.
                        std::memcpy(values, mesh->vertices, sizeof(float) * static_cast<std::size_t>(vertexCount));
                    }
                    skFFDTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), values);
                    return true;
                });
                SK_FREE(values);
                if (!read)
                    return false;
                addTimeline(animation, timeline, timeline->frames, frameCount, 1);
            }
        }
    }
    return true;
}

// Turns the document's list of moved slots into a full order for each frame, where order[k] is the
// setup index of the slot drawn at position k. It walks the frames itself instead of using
// readFrames, as a failure also has to release the two work arrays.
bool Reading::readDrawOrderTimeline(skAnimation* animation, Json* drawOrder)
{
    const int32_t slotsCount = m_data->slotsCount;
    const int32_t frameCount = drawOrder->size;
    skDrawOrderTimeline* timeline = skDrawOrderTimeline_create(frameCount, slotsCount);
    int32_t* order = SK_CALLOC(int32_t, slotsCount > 0 ? slotsCount : 1);
    int32_t* unchanged = SK_CALLOC(int32_t, slotsCount > 0 ? slotsCount : 1);
    // Every failure after the allocations above must go through this, so that both arrays and the
    // timeline are released before the error is returned.
    auto refuse = [&](const char* message, const char* detail) {
        SK_FREE(order);
        SK_FREE(unchanged);
        skTimeline_dispose(timeline);
        return fail(message, detail);
    };
    int32_t i = 0;
    for (Json* frame = drawOrder->child; frame; frame = frame->next, ++i) {
        Json* offsets = Json_getItem(frame, "offsets");
        if (!offsets) {
            // A frame without "offsets" passes null in place of an order and is not charged
            // against the cap.
            skDrawOrderTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), nullptr);
            continue;
        }
        if (!spendValues(slotsCount))
            return refuse("Draw order timeline too large: ", animation->name);
        // -1 marks a free position; it cannot be mistaken for a slot, as slot indexes start at 0.
        for (int32_t k = 0; k < slotsCount; ++k)
            order[k] = -1;
        int32_t originalIndex = 0;
        int32_t unchangedIndex = 0;
        for (Json* offsetMap = offsets->child; offsetMap; offsetMap = offsetMap->next) {
            const char* slotName = Json_getString(offsetMap, "slot", nullptr);
            const int32_t slotIndex = findSlotIndex(slotName);
            if (slotIndex == -1)
                return refuse("Slot not found: ", slotName);
            /* Each slot listed once, in setup order, to a free position: otherwise slots would be
               drawn twice or positions left empty */
            if (slotIndex < originalIndex)
                return refuse("Invalid draw order offset: ", slotName);
            // Slots skipped between two entries have not moved and are set aside in setup order.
            while (originalIndex != slotIndex)
                unchanged[unchangedIndex++] = originalIndex++;
            // Added in 64 bits, so an extreme offset cannot wrap around into the valid range.
            const int64_t position = static_cast<int64_t>(originalIndex) + Json_getInt(offsetMap, "offset", 0);
            if (position < 0 || position >= slotsCount || order[position] != -1)
                return refuse("Invalid draw order offset: ", slotName);
            order[position] = originalIndex++;
        }
        while (originalIndex < slotsCount)
            unchanged[unchangedIndex++] = originalIndex++;
        // Fills the free positions from the back with the slots set aside, which keeps their
        // relative order. With 4 slots and slot 0 moved by 2, order[2] is 0 and slots 1, 2, 3 are
        // set aside, so the result is 1, 2, 0, 3. Each entry took one slot and one position, so
        // both run out together.
        for (int32_t k = slotsCount - 1; k >= 0; --k) {
            if (order[k] == -1)
                order[k] = unchanged[--unchangedIndex];
        }
        skDrawOrderTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), order);
    }
    SK_FREE(order);
    SK_FREE(unchanged);
    addTimeline(animation, timeline, timeline->frames, frameCount, 1);
    return true;
}

// Reads the one event timeline of an animation. Each frame names an event definition and may
// override its integer, float and string values.
bool Reading::readEventTimeline(skAnimation* animation, Json* events)
{
    const int32_t frameCount = events->size;
    skEventTimeline* timeline = skEventTimeline_create(frameCount);
    const bool read = readFrames(timeline, nullptr, events, [&](int32_t i, Json* frame) {
        const char* name = Json_getString(frame, "name", nullptr);
        skEventData* eventData = name ? skSkeletonData_findEvent(m_data, name) : nullptr;
        if (!eventData)
            return fail("Event not found: ", name);
        skEvent* event = skEvent_create(eventData);
        event->intValue = Json_getInt(frame, "int", eventData->intValue);
        event->floatValue = Json_getFloat(frame, "float", eventData->floatValue);
        // Copied even when it comes from the definition, so that the event and its definition each
        // own their string.
        event->stringValue = _spUtil_copyString(Json_getString(frame, "string", eventData->stringValue));
        // The frame owns the event from here on, so if a later frame fails, disposing the timeline
        // releases it.
        skEventTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), event);
        return true;
    });
    if (!read)
        return false;
    addTimeline(animation, timeline, timeline->frames, frameCount, 1);
    return true;
}

// Reads one animation and adds it to the data only when all its timelines were read. The timelines
// are counted first to size the array, then read in a fixed order.
bool Reading::readAnimation(Json* map)
{
    Json* bones = Json_getItem(map, "bones");
    Json* slots = Json_getItem(map, "slots");
    Json* ik = Json_getItem(map, "ik");
    Json* ffd = Json_getItem(map, "ffd");
    Json* drawOrder = Json_getItem(map, "draworder");
    Json* events = Json_getItem(map, "events");

    // Every timeline that the readers below may add must be counted here, or addTimeline writes
    // past the array. Bones and slots count one per kind, IK one per constraint, deforms one per
    // mesh, and draw order and events one each. Bones with 2 and 1 timelines plus a draw order
    // give 4.
    int32_t count = 0;
    for (Json* child = bones ? bones->child : nullptr; child; child = child->next)
        count += child->size;
    for (Json* child = slots ? slots->child : nullptr; child; child = child->next)
        count += child->size;
    if (ik)
        count += ik->size;
    for (Json* skin = ffd ? ffd->child : nullptr; skin; skin = skin->next) {
        for (Json* slot = skin->child; slot; slot = slot->next)
            count += slot->size;
    }
    if (drawOrder)
        ++count;
    if (events)
        ++count;

    skAnimation* animation = skAnimation_create(map->name, count);
    /* The list counts only the timelines stored so far, so a failed read disposes exactly those */
    animation->timelinesCount = 0;
    // Starts the cap afresh, so one large animation does not use up the allowance of the next.
    m_timelineValues = 0;
    m_animationName = map->name;
    // Stops at the first failure, so the error logged below is the one that caused it. A missing
    // draw order or event section is no failure.
    const bool ok = readSlotTimelines(animation, slots) && readBoneTimelines(animation, bones) &&
                    readIkTimelines(animation, ik) && readDeformTimelines(animation, ffd) &&
                    (!drawOrder || readDrawOrderTimeline(animation, drawOrder)) &&
                    (!events || readEventTimeline(animation, events));
    if (!ok) {
        // The data stays usable without it; without this line the only trace would be a later
        // "Animation not found".
        log("Skeleton: animation '%s' left out: %s", map->name ? map->name : "",
            m_reader->error ? m_reader->error : "");
        skAnimation_dispose(animation);
        return false;
    }
    push(m_data->animations, m_data->animationsCount, animation);
    return true;
}
} // namespace

// Replaces the reader's error with message followed by detail. Both are copied, so the error
// remains readable after the document they may point into is gone.
void _spSkeletonJson_setError(skSkeletonJson* self, Json* root, const char* message, const char* detail)
{
    if (root)
        Json_dispose(root);
    SK_FREE(self->error);
    std::size_t messageLength = message ? std::strlen(message) : 0;
    if (messageLength > kMaxErrorLength)
        messageLength = kMaxErrorLength;
    std::size_t detailLength = detail ? std::strlen(detail) : 0;
    // The detail gets what the message leaves. "Invalid skeleton JSON: " takes 23 characters, so
    // up to 232 of the detail are kept. As the message was cut to the limit first, the subtraction
    // cannot go below zero.
    if (detailLength > kMaxErrorLength - messageLength)
        detailLength = kMaxErrorLength - messageLength;
    char* error = SK_MALLOC(char, messageLength + detailLength + 1);
    if (messageLength)
        std::memcpy(error, message, messageLength);
    if (detailLength)
        std::memcpy(error + messageLength, detail, detailLength);
    error[messageLength + detailLength] = 0;
    self->error = error;
}

// Creates a reader with scale 1 and an atlas loader of its own. Set another scale before reading,
// since it is applied while the values are read and not afterwards.
skSkeletonJson* skSkeletonJson_create(skAtlas* atlas)
{
    auto* self = SK_CALLOC(skSkeletonJson, 1);
    self->scale = 1;
    self->attachmentLoader = skAtlasAttachmentLoader_create(atlas);
    // Tells the dispose function to release the loader as well; clear it when installing a loader
    // owned by someone else.
    self->ownsLoader = 1;
    return self;
}

void skSkeletonJson_dispose(skSkeletonJson* self)
{
    if (!self)
        return;
    if (self->ownsLoader)
        skAttachmentLoader_dispose(self->attachmentLoader);
    SK_FREE(self->error);
    SK_FREE(self);
}

// Reads the whole file into memory and parses it as text. Gives null with the error set when the
// file cannot be read or its skeleton is refused; otherwise the caller owns the result.
skSkeletonData* skSkeletonJson_readSkeletonDataFile(skSkeletonJson* self, const char* path)
{
    int length = 0;
    char* json = _spUtil_readFile(path, &length);
    if (!json) {
        _spSkeletonJson_setError(self, nullptr, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    skSkeletonData* data = skSkeletonJson_readSkeletonData(self, json);
    // The text can be released now, as the data keeps copies of its strings.
    SK_FREE(json);
    return data;
}

// Builds the skeleton data from JSON text; the caller owns the result. Null means that the text or
// the setup sections were refused. A result that is not null can still come with an error set,
// which then belongs to the last animation left out.
skSkeletonData* skSkeletonJson_readSkeletonData(skSkeletonJson* self, const char* json)
{
    SK_FREE(self->error);
    // Cleared so that a null error after the call means nothing was refused, and so that the freed
    // text is not freed again.
    self->error = nullptr;

    const char* errorPosition = nullptr;
    Json* root = Json_createWithError(json, &errorPosition);
    if (!root) {
        _spSkeletonJson_setError(self, nullptr, "Invalid skeleton JSON: ", errorPosition ? errorPosition : "");
        return nullptr;
    }

    skSkeletonData* data = skSkeletonData_create();
    if (Json* skeleton = Json_getItem(root, "skeleton")) {
        data->hash = _spUtil_copyString(Json_getString(skeleton, "hash", nullptr));
        data->version = _spUtil_copyString(Json_getString(skeleton, "version", nullptr));
        data->width = Json_getFloat(skeleton, "width", 0);
        data->height = Json_getFloat(skeleton, "height", 0);
    }

    Reading reading(self, root, data);
    // Stops at the first section that fails, because each relies on the ones before it. Disposing
    // the data also releases what was read up to that point.
    if (!reading.readBones() || !reading.readIk() || !reading.readSlots() || !reading.readSkins()) {
        skSkeletonData_dispose(data);
        Json_dispose(root);
        return nullptr;
    }
    reading.readEvents();
    reading.readAnimations();
    // Disposed only after the last use of reading, which holds pointers into the document.
    Json_dispose(root);
    return data;
}

} // namespace skeleton
} // namespace mica
