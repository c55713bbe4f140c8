// The section readers of ".c3t" files. Every value is type-checked before it is read: a key of the
// wrong type reads as missing (an empty string or array, 0, the identity matrix).
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "3d/Bundle3D.h"
#include "core/base/Log.h"

namespace mica {

namespace {

// What a model loses to an error in its data goes in one line.
void logLeftOut(const std::string& path, const std::string& what)
{
    log("Bundle3D: '%s': %s", path.c_str(), what.c_str());
}

using rapidjson::Value;

// Node and bone trees deeper than this are refused instead of being followed down the stack.
constexpr int kMaxNodeDepth = 512;

// The result points into the parsed document, so it holds only while that document is unchanged.
// FindMember may be called only on an object, hence the type check first; array elements of any
// type can therefore be passed in.
const Value* member(const Value& object, const char* key)
{
    if (!object.IsObject())
        return nullptr;
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

const Value* arrayOf(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    return value && value->IsArray() ? value : nullptr;
}

std::string stringOf(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    // Built from pointer and length, so a zero character inside the JSON string does not cut it
    // short.
    return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : std::string();
}

// IsInt accepts only integers that fit 32 signed bits. A larger number, or one written with a
// decimal point such as 3.0, reads as 0.
int intOf(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    return value && value->IsInt() ? value->GetInt() : 0;
}

float numberOf(const Value& value)
{
    return value.IsNumber() ? static_cast<float>(value.GetDouble()) : 0.0f;
}

float numberOf(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    return value ? numberOf(*value) : 0.0f;
}

// Up to 16 numbers over the identity; further ones are ignored.
Mat4 matrixOf(const Value& object, const char* key)
{
    Mat4 m;
    if (const Value* array = arrayOf(object, key)) {
        // Only positions beyond the end of the array keep their identity value. An element that is
        // present but not a number writes 0, so [2, "x"] sets m[0] to 2 and m[1] to 0.
        for (rapidjson::SizeType i = 0; i < array->Size() && i < 16; ++i)
            m.m[i] = numberOf((*array)[i]);
    }
    return m;
}

// Missing trailing numbers read as 0.
void numbersOf(const Value& array, float* out, rapidjson::SizeType count)
{
    for (rapidjson::SizeType i = 0; i < count; ++i)
        out[i] = i < array.Size() ? numberOf(array[i]) : 0.0f;
}

// Anything but a 64-bit integer gives 0. The detour through unsigned makes the masking well
// defined for negatives too: 65537 becomes 1 and -1 becomes 65535. The callers check the result
// against the vertices afterwards.
unsigned short indexOf(const Value& value)
{
    // Indices are 16 bits wide: larger values keep their low 16 bits.
    return value.IsInt64() ? static_cast<unsigned short>(static_cast<std::uint64_t>(value.GetInt64()) & 0xFFFF) : 0;
}

// Appends one entry per array element, even for an element whose keys are missing, so
// attributeCount and the list's length agree for a fresh mesh. It must run before strideOf, which
// adds up the byte sizes stored here.
void readAttributes(const Value& mesh, MeshData& data)
{
    const Value* attributes = arrayOf(mesh, "attributes");
    if (!attributes)
        return;
    data.attributeCount = static_cast<int32_t>(attributes->Size());
    for (const Value& attribute : attributes->GetArray()) {
        MeshVertexAttrib attrib;
        attrib.size = intOf(attribute, "size");
        // Four bytes per float, so size 3 gives 12. The multiplication is unsigned because a huge
        // size would overflow a signed one, which is undefined behaviour.
        attrib.byteSize = static_cast<int32_t>(static_cast<std::uint32_t>(attrib.size) * 4u);
        attrib.type = Bundle3D::parseGLType(stringOf(attribute, "type"));
        attrib.attribute = Bundle3D::parseGLProgramAttribute(stringOf(attribute, "attribute"));
        data.attributes.push_back(attrib);
    }
}

// Forged sizes must not overflow the sum: it is clamped, and then no index fits it.
int strideOf(const MeshData& mesh)
{
    // Summed in 64 bits so that many large attributes cannot overflow before the clamp. A position
    // of 3 floats, a normal of 3 and a texture coordinate of 2 give 12 + 12 + 8 = 32 bytes.
    std::int64_t stride = 0;
    for (const MeshVertexAttrib& attrib : mesh.attributes)
        stride += attrib.byteSize;
    return stride > INT32_MAX ? INT32_MAX : static_cast<int>(stride);
}

// An empty array counts as missing, so callers need a single null check before they use the
// element.
const Value* firstOf(const Value& object, const char* key)
{
    const Value* array = arrayOf(object, key);
    return array && !array->Empty() ? &(*array)[0] : nullptr;
}

// Translates a skin-wide bone index into a position in the free list and grows the list up to it.
// With 2 bound bones, index 3 is free bone 1, so the list grows to at least two entries. The index
// must not be below the bound count, as the subtraction is unsigned. A null transform only
// reserves the slot and leaves a value already there alone.
void setFreeBoneTransform(SkinData& skin, int index, const Mat4* transform)
{
    const auto free = static_cast<size_t>(index) - skin.boundBoneNames.size();
    while (skin.freeBoneTransforms.size() <= free)
        skin.freeBoneTransforms.emplace_back();
    if (transform)
        skin.freeBoneTransforms[free] = *transform;
}

} // namespace

// Reads the form that keeps one mesh with a single index list under "mesh" and "body". The mesh is
// built in a unique_ptr and handed over as the last step, so each early return frees it and leaves
// the caller's container as it was.
bool Bundle3D::loadMeshDataJsonSingle(MeshDatas& meshdatas)
{
    const Value* mesh = firstOf(jsonDocument, "mesh");
    if (!mesh)
        return false;
    auto data = std::make_unique<MeshData>();
    readAttributes(*mesh, *data);

    const Value* body = firstOf(*mesh, "body");
    if (!body)
        return false;
    // Every stored number takes at least one character of the text, so a larger count is forged.
    const int vertexSize = intOf(*body, "vertexsize");
    const int indexNum = intOf(*body, "indexnum");
    // The sign tests come first because a negative count cast to size_t would turn into a huge
    // one. Both counts are bounded before they size an allocation.
    if (vertexSize < 0 || indexNum < 0 || static_cast<size_t>(vertexSize) > jsonLength
        || static_cast<size_t>(indexNum) > jsonLength)
        return false;

    data->vertexFloatCount = vertexSize;
    // The declared count fixes the size, and the array only fills it: with a vertexsize of 8 and 6
    // stored numbers the last two stay 0, while numbers past the eighth are ignored. The index
    // list below works the same way.
    data->vertices.assign(static_cast<size_t>(vertexSize), 0.0f);
    if (const Value* vertices = arrayOf(*body, "vertices")) {
        for (rapidjson::SizeType i = 0; i < vertices->Size() && i < static_cast<rapidjson::SizeType>(vertexSize); ++i)
            data->vertices[i] = numberOf((*vertices)[i]);
    }
    MeshData::IndexArray indices(static_cast<size_t>(indexNum), 0);
    if (const Value* values = arrayOf(*body, "indices")) {
        for (rapidjson::SizeType i = 0; i < values->Size() && i < static_cast<rapidjson::SizeType>(indexNum); ++i)
            indices[i] = indexOf((*values)[i]);
    }

    const int stride = strideOf(*data);
    // The check precedes calculateAABB, which is given the same vertices, stride and indices, so a
    // box is computed only for indices that passed.
    if (!indicesAddressVertices(data->vertices, stride, indices)) {
        logLeftOut(currentPath, "an index past the mesh's vertices, mesh left out");
        return false;
    }
    data->partBoxes.push_back(calculateAABB(data->vertices, stride, indices));
    data->partIndices.push_back(std::move(indices));
    // Ownership passes to the container here, whose resetData deletes the mesh.
    meshdatas.meshes.push_back(data.release());
    return true;
}

// Reads the form with several meshes, each with several parts sharing its vertices. A refused mesh
// does not stop the others: the function then returns false, yet the container holds the meshes
// that were read. With no "meshes" list it returns false and adds nothing.
bool Bundle3D::loadMeshDatasJson(MeshDatas& meshdatas)
{
    const Value* meshes = arrayOf(jsonDocument, "meshes");
    if (!meshes)
        return false;
    bool allRead = true;
    for (const Value& mesh : meshes->GetArray()) {
        auto data = std::make_unique<MeshData>();
        readAttributes(mesh, *data);
        if (const Value* vertices = arrayOf(mesh, "vertices")) {
            data->vertexFloatCount = static_cast<int32_t>(vertices->Size());
            data->vertices.reserve(vertices->Size());
            for (const Value& v : vertices->GetArray())
                data->vertices.push_back(numberOf(v));
        }
        // The stride depends on the attributes alone, so it is worked out once and used for each
        // part of this mesh.
        const int stride = strideOf(*data);
        bool refused = false;
        if (const Value* parts = arrayOf(mesh, "parts")) {
            for (const Value& part : parts->GetArray()) {
                MeshData::IndexArray indices;
                if (const Value* values = arrayOf(part, "indices")) {
                    indices.reserve(values->Size());
                    for (const Value& v : values->GetArray())
                        indices.push_back(indexOf(v));
                }
                if (!indicesAddressVertices(data->vertices, stride, indices)) {
                    logLeftOut(currentPath, "an index past the mesh's vertices, mesh left out");
                    refused = true;
                    break;
                }
                // Id, box and indices are pushed together after the check, so position i in the
                // three lists describes the same part. The index list goes last because it is
                // moved from and the box still needs it.
                data->partIds.push_back(stringOf(part, "id"));
                data->partBoxes.push_back(calculateAABB(data->vertices, stride, indices));
                data->partIndices.push_back(std::move(indices));
                data->partCount = static_cast<int32_t>(data->partIndices.size());
            }
        }
        // One bad part drops the whole mesh, including parts already accepted; the unique_ptr
        // frees it on continue.
        if (refused) {
            allRead = false;
            continue;
        }
        meshdatas.meshes.push_back(data.release());
    }
    return allRead;
}

bool Bundle3D::loadMaterialDataJsonBaseTexture(MaterialDatas& materialdatas)
{
    const Value* materials = arrayOf(jsonDocument, "material");
    if (!materials)
        return false;
    // An empty list, or a first material without a "base" texture, is a success that adds no
    // material. Only a missing list is a failure.
    if (materials->Empty())
        return true;
    const Value* base = firstOf((*materials)[0], "base");
    if (!base)
        return true;
    NTextureData texture;
    texture.filename = modelDirectory + stringOf(*base, "filename");
    texture.type = NTextureData::Diffuse;
    NMaterialData material;
    material.textures.push_back(texture);
    materialdatas.materials.push_back(material);
    return true;
}

bool Bundle3D::loadMaterialDataJsonTextureList(MaterialDatas& materialdatas)
{
    const Value* materials = arrayOf(jsonDocument, "material");
    if (!materials)
        return false;
    // One material collects the textures of all entries: a list of three gives one material with
    // three textures, not three materials. An empty list still adds a material, with no textures.
    NMaterialData material;
    for (const Value& element : materials->GetArray()) {
        NTextureData texture;
        texture.filename = modelDirectory + stringOf(element, "textures");
        texture.type = NTextureData::Diffuse;
        material.textures.push_back(texture);
    }
    materialdatas.materials.push_back(material);
    return true;
}

bool Bundle3D::loadMaterialsJson(MaterialDatas& materialdatas)
{
    const Value* materials = arrayOf(jsonDocument, "materials");
    if (!materials) {
        logLeftOut(currentPath, "no \"materials\" list, materials left out");
        return false;
    }
    for (const Value& element : materials->GetArray()) {
        NMaterialData material;
        material.id = stringOf(element, "id");
        if (const Value* textures = arrayOf(element, "textures")) {
            for (const Value& t : textures->GetArray()) {
                NTextureData texture;
                texture.filename = modelDirectory + stringOf(t, "filename");
                texture.type = parseGLTextureType(stringOf(t, "type"));
                texture.wrapU = parseGLType(stringOf(t, "wrapModeU"));
                texture.wrapV = parseGLType(stringOf(t, "wrapModeV"));
                material.textures.push_back(texture);
            }
        }
        materialdatas.materials.push_back(std::move(material));
    }
    return true;
}

// Roots that cannot be parsed are skipped and the rest are still read, so true means that the list
// existed, not that each node was kept.
bool Bundle3D::loadNodesJson(NodeDatas& nodedatas)
{
    const Value* nodes = arrayOf(jsonDocument, "nodes");
    if (!nodes)
        return false;
    for (const Value& element : nodes->GetArray()) {
        NodeData* node = parseNodesRecursivelyJson(element, 0);
        if (!node)
            continue;
        const Value* skeleton = member(element, "skeleton");
        // Only a literal JSON true marks a bone hierarchy; a 1 or "true" leaves the node among the
        // drawable ones. The flag is read on roots only, so descendants follow their root.
        const bool isSkeleton = skeleton && skeleton->IsBool() && skeleton->GetBool();
        (isSkeleton ? nodedatas.skeleton : nodedatas.nodes).push_back(node);
    }
    return true;
}

// Builds a node and its subtree, which the caller then owns. Null means that this node was
// refused: a parent leaves it out and keeps its other children. On an early return the unique_ptrs
// free the current part, the node and the parts already attached.
NodeData* Bundle3D::parseNodesRecursivelyJson(const Value& jvalue, int depth)
{
    // Roots start at depth 0, so depth 512 is still read and depth 513 is refused. The bound also
    // limits the recursion when NodeData's destructor deletes the tree.
    if (depth > kMaxNodeDepth) {
        logLeftOut(currentPath, "nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels left out");
        return nullptr;
    }
    auto node = std::make_unique<NodeData>();
    node->id = stringOf(jvalue, "id");
    node->transform = matrixOf(jvalue, "transform");

    if (const Value* parts = arrayOf(jvalue, "parts")) {
        for (const Value& p : parts->GetArray()) {
            auto part = std::make_unique<ModelData>();
            part->meshPartId = stringOf(p, "meshpartid");
            part->materialId = stringOf(p, "materialid");
            if (part->meshPartId.empty() || part->materialId.empty())
                return nullptr;
            if (const Value* bones = arrayOf(p, "bones")) {
                for (const Value& bone : bones->GetArray()) {
                    const Value* name = member(bone, "node");
                    if (!name)
                        return nullptr;
                    // A name of the wrong type is stored as an empty string instead of being
                    // skipped, which keeps boneNames and inverseBindPoses the same length and
                    // paired by position.
                    part->boneNames.push_back(name->IsString() ? std::string(name->GetString(), name->GetStringLength()) : std::string());
                    part->inverseBindPoses.push_back(matrixOf(bone, "transform"));
                }
            }
            node->parts.push_back(part.release());
        }
    }

    if (const Value* children = arrayOf(jvalue, "children")) {
        for (const Value& c : children->GetArray()) {
            if (NodeData* child = parseNodesRecursivelyJson(c, depth + 1))
                node->children.push_back(child);
        }
    }
    return node.release();
}

// The "skin" array holds the bound bones in its first element and the root of the bone hierarchy
// in its second, so fewer than two elements cannot be read.
bool Bundle3D::loadSkinDataJson(SkinData* skindata)
{
    const Value* skin = arrayOf(jsonDocument, "skin");
    if (!skin || skin->Size() < 2)
        return false;
    const Value* bones = arrayOf((*skin)[0], "bones");
    if (!bones)
        return false;
    for (const Value& bone : bones->GetArray()) {
        skindata->addSkinBoneNames(stringOf(bone, "node"));
        skindata->bindPoseInverses.push_back(matrixOf(bone, "bindshape"));
    }
    // Has to follow the bone loop and precede getChildMap, which writes to these slots by bound
    // index without growing the list. With all bound names known by then, the free indices handed
    // out during the walk stay fixed.
    skindata->boundBoneTransforms.assign(skindata->boundBoneNames.size(), Mat4());
    getChildMap(skindata->boneChildren, skindata, (*skin)[1], 0);
    return true;
}

// Walks the hierarchy parent first, storing each bone's transform and recording child indices
// under the parent's index. A name not among the bound bones becomes a free bone on first sight:
// with 2 bound bones, the first such name gets index 2 and the next new one 3.
void Bundle3D::getChildMap(std::map<int, std::vector<int>>& map, SkinData* skinData, const Value& val, int depth)
{
    if (depth > kMaxNodeDepth) {
        logLeftOut(currentPath, "bones nested deeper than " + std::to_string(kMaxNodeDepth) + " levels left out");
        return;
    }
    const Mat4 transform = matrixOf(val, "tansform");
    const std::string id = stringOf(val, "id");
    int index = skinData->getSkinBoneNameIndex(id);
    if (index >= 0) {
        skinData->boundBoneTransforms[static_cast<size_t>(index)] = transform;
    } else {
        // The name must be added before the lookup, which would otherwise give -1 for a new bone.
        // A name already free keeps its index, and its transform is overwritten.
        skinData->addNodeBoneNames(id);
        index = skinData->getBoneNameIndex(id);
        setFreeBoneTransform(*skinData, index, &transform);
    }
    // The parent is handled before its children, so the first bone reached, the top of the
    // hierarchy, becomes the root.
    if (skinData->rootBone == -1)
        skinData->rootBone = index;

    const Value* children = arrayOf(val, "children");
    if (!children)
        return;
    for (const Value& child : children->GetArray()) {
        const std::string childId = stringOf(child, "id");
        int childIndex = skinData->getSkinBoneNameIndex(childId);
        if (childIndex < 0) {
            skinData->addNodeBoneNames(childId);
            childIndex = skinData->getBoneNameIndex(childId);
            // Only the slot is reserved here; the recursive call below reads the child's transform
            // and stores it. A child beyond the depth limit is still linked to its parent, but its
            // transform is not read.
            setFreeBoneTransform(*skinData, childIndex, nullptr);
        }
        map[index].push_back(childIndex);
        getChildMap(map, skinData, child, depth + 1);
    }
}

// Fills one animation's tracks from the list whose key depends on the file version. Keyframes are
// appended to whatever the maps already hold, so the record should be empty on entry.
bool Bundle3D::loadAnimationDataJson(const std::string& id, Animation3DData* animationdata)
{
    const char* key = version == "1.2" || version == "0.2" ? "animation" : "animations";
    const Value* animations = arrayOf(jsonDocument, key);
    if (!animations || animations->Empty())
        return false;

    const Value* chosen = nullptr;
    if (id.empty()) {
        chosen = &(*animations)[0];
    } else {
        // The scan does not stop at a match, so the last of several animations with the same id is
        // taken. An empty id takes the first animation instead.
        for (const Value& animation : animations->GetArray()) {
            if (stringOf(animation, "id") == id)
                chosen = &animation;
        }
        if (!chosen)
            return false;
    }

    const float length = numberOf(*chosen, "length");
    // isfinite is needed because NaN would pass the comparison with 0. A missing length reads as 0
    // and is accepted.
    if (!std::isfinite(length) || length < 0) {
        logLeftOut(currentPath, "animation '" + stringOf(*chosen, "id") + "' has length " + std::to_string(length) +
                                    ", refused");
        return false;
    }
    animationdata->duration = length;
    const Value* bones = arrayOf(*chosen, "bones");
    if (!bones)
        return true;
    for (const Value& track : bones->GetArray()) {
        const Value* keyframes = arrayOf(track, "keyframes");
        if (!keyframes)
            continue;
        const std::string bone = stringOf(track, "boneId");
        // The lookups create an entry in all three maps, so a bone with a keyframe list but no
        // scales has an empty scale track. A second track for the same bone appends to the first.
        auto& translations = animationdata->translationKeyframes[bone];
        auto& rotations = animationdata->rotationKeyframes[bone];
        auto& scales = animationdata->scaleKeyframes[bone];
        translations.reserve(keyframes->Size());
        rotations.reserve(keyframes->Size());
        scales.reserve(keyframes->Size());
        for (const Value& key : keyframes->GetArray()) {
            const float time = numberOf(key, "keytime");
            float v[4];
            // A keyframe may carry any subset of the three channels, so the tracks of one bone can
            // differ in length and each key stores its own time.
            if (const Value* t = arrayOf(key, "translation")) {
                // numbersOf writes every requested element, so nothing is left over from the
                // previous channel in the shared buffer: [1, 2] becomes (1, 2, 0).
                numbersOf(*t, v, 3);
                translations.emplace_back(time, Vec3(v[0], v[1], v[2]));
            }
            if (const Value* r = arrayOf(key, "rotation")) {
                numbersOf(*r, v, 4);
                rotations.emplace_back(time, Quaternion(v[0], v[1], v[2], v[3]));
            }
            if (const Value* s = arrayOf(key, "scale")) {
                numbersOf(*s, v, 3);
                scales.emplace_back(time, Vec3(v[0], v[1], v[2]));
            }
        }
    }
    return true;
}

} // namespace mica
