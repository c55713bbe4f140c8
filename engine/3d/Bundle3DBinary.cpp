// The section readers of ".c3b" files. Every count is weighed against the bytes that remain before
// it sizes anything, and every loop over a count needs bytes per step or fails, so a forged count
// costs neither memory nor time.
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

// The value parseGLType gives for "GL_FLOAT". Legacy meshes store no type per attribute, so it is
// filled in from here.
constexpr std::uint32_t kGLFloat = 0x1406;
// Node trees deeper than this are refused instead of being followed down the stack.
constexpr int kMaxNodeDepth = 512;

bool stringsOfVersion(const std::string& version, std::initializer_list<const char*> list)
{
    for (const char* v : list) {
        if (version == v)
            return true;
    }
    return false;
}

// Forged sizes must not overflow the sum: it is clamped, and then no index fits it.
int strideOf(const MeshData& mesh)
{
    std::int64_t stride = 0;
    for (const MeshVertexAttrib& attrib : mesh.attributes)
        stride += attrib.byteSize;
    return stride > INT32_MAX ? INT32_MAX : static_cast<int>(stride);
}

// A bone named as a parent before its own link has no transform yet: it gets the identity, so that
// the free names and transforms stay in step.
void setFreeBoneTransform(SkinData& skin, int index, const Mat4* transform)
{
    // The index must belong to a free bone, because a bound one would make the unsigned
    // subtraction wrap. With 20 bound bones, index 22 is free slot 2; if the list holds one
    // transform, slots 1 and 2 are added before slot 2 is set.
    const auto free = static_cast<size_t>(index) - skin.boundBoneNames.size();
    while (skin.freeBoneTransforms.size() <= free)
        skin.freeBoneTransforms.emplace_back();
    if (transform)
        skin.freeBoneTransforms[free] = *transform;
}

} // namespace

// Reads the legacy layout: attributes as pairs of numbers, one vertex list, one index list. The
// mesh is handed over after the last check, so a failure on the way adds nothing to the list.
bool Bundle3D::loadMeshDatasBinarySingle(MeshDatas& meshdatas)
{
    if (!seekToFirstType(Meshes))
        return false;

    auto mesh = std::make_unique<MeshData>();
    std::uint32_t attribCount = 0;
    // Each attribute takes 8 bytes, a usage and a size, so a count that the rest of the file
    // cannot hold is refused before the loop.
    if (!reader.read(&attribCount) || attribCount == 0 || !reader.fits(attribCount, 8))
        return false;
    for (std::uint32_t i = 0; i < attribCount; ++i) {
        std::uint32_t usage = 0;
        std::uint32_t size = 0;
        if (!reader.read(&usage) || !reader.read(&size))
            return false;
        MeshVertexAttrib attrib;
        attrib.size = static_cast<int32_t>(size);
        // The stored size counts components of 4 bytes each, so a size of 3 makes 12 bytes.
        attrib.byteSize = static_cast<int32_t>(size * 4);
        attrib.type = kGLFloat;
        // Legacy usage numbers have no places for the extra texture coordinates, so 3, 4 and 5
        // move up to 6, 7 and 8, the positions that parseGLProgramAttribute gives for normal,
        // blend weight and blend index. Other values pass through unchanged.
        switch (usage) {
        case 3: attrib.attribute = 6; break;
        case 4: attrib.attribute = 7; break;
        case 5: attrib.attribute = 8; break;
        default: attrib.attribute = static_cast<int32_t>(usage); break;
        }
        mesh->attributes.push_back(attrib);
    }

    std::uint32_t vertexCount = 0;
    if (!reader.readArray(&vertexCount, &mesh->vertices) || vertexCount == 0)
        return false;
    // Counts floats, not vertices: 100 vertices with a stride of 32 bytes give 800.
    mesh->vertexFloatCount = static_cast<int32_t>(vertexCount);

    std::uint32_t indexCount = 0;
    MeshData::IndexArray indices;
    if (!reader.readArray(&indexCount, &indices))
        return false;

    const int stride = strideOf(*mesh);
    // Must come before the box is computed and the indices are moved away. An index outside the
    // vertices refuses the whole mesh.
    if (!indicesAddressVertices(mesh->vertices, stride, indices)) {
        logLeftOut(currentPath, "an index past the mesh's vertices, mesh left out");
        return false;
    }
    mesh->partBoxes.push_back(calculateAABB(mesh->vertices, stride, indices));
    mesh->partIndices.push_back(std::move(indices));
    meshdatas.meshes.push_back(mesh.release());
    return true;
}

// Reads the layout with several meshes, each with its own vertex list and any number of index
// lists as parts. A mesh joins the result once its parts are read. After a failure the meshes
// finished earlier stay in the list, so the return value decides whether it may be used.
bool Bundle3D::loadMeshDatasBinary(MeshDatas& meshdatas)
{
    if (!seekToFirstType(Meshes))
        return false;

    std::uint32_t meshCount = 0;
    if (!reader.read(&meshCount))
        return false;
    for (std::uint32_t m = 0; m < meshCount; ++m) {
        auto mesh = std::make_unique<MeshData>();
        std::uint32_t attribCount = 0;
        // Four bytes is the size field alone. The two names that follow make an attribute longer,
        // so this is a lower bound that is enough to stop a huge count.
        if (!reader.read(&attribCount) || attribCount == 0 || !reader.fits(attribCount, 4))
            return false;
        mesh->attributeCount = static_cast<int32_t>(attribCount);
        for (std::uint32_t i = 0; i < attribCount; ++i) {
            std::uint32_t size = 0;
            if (!reader.read(&size))
                return false;
            MeshVertexAttrib attrib;
            attrib.size = static_cast<int32_t>(size);
            attrib.byteSize = static_cast<int32_t>(size * 4);
            // Type and attribute are read in separate statements because the strings must leave
            // the file in this order.
            attrib.type = parseGLType(reader.readString());
            attrib.attribute = parseGLProgramAttribute(reader.readString());
            mesh->attributes.push_back(attrib);
        }

        std::uint32_t vertexCount = 0;
        if (!reader.readArray(&vertexCount, &mesh->vertices) || vertexCount == 0)
            return false;

        std::uint32_t partCount = 1;
        if (!reader.read(&partCount))
            partCount = 1;
        const int stride = strideOf(*mesh);
        for (std::uint32_t p = 0; p < partCount; ++p) {
            std::string id = reader.readString();
            std::uint32_t indexCount = 0;
            MeshData::IndexArray indices;
            if (!reader.readArray(&indexCount, &indices))
                return false;
            if (!indicesAddressVertices(mesh->vertices, stride, indices)) {
                logLeftOut(currentPath, "an index past the mesh's vertices, meshes left out");
                return false;
            }
            // Ids, boxes and index lists grow together, so one position describes the same part in
            // all three. The box is computed before the indices are moved out.
            mesh->partIds.push_back(std::move(id));
            mesh->partBoxes.push_back(calculateAABB(mesh->vertices, stride, indices));
            mesh->partIndices.push_back(std::move(indices));
            mesh->partCount = static_cast<int32_t>(mesh->partIndices.size());
        }
        meshdatas.meshes.push_back(mesh.release());
    }
    return true;
}

// The oldest layout holds one path and nothing else, which becomes one material with one diffuse
// texture. The path is stored relative to the model, hence the directory in front.
bool Bundle3D::loadMaterialsBinarySingleTexture(MaterialDatas& materialdatas)
{
    if (!seekToFirstType(Materials))
        return false;
    const std::string path = reader.readString();
    if (path.empty())
        return false;
    NTextureData texture;
    texture.filename = modelDirectory + path;
    texture.type = NTextureData::Diffuse;
    NMaterialData material;
    material.textures.push_back(texture);
    materialdatas.materials.push_back(material);
    return true;
}

// Each path becomes a material of its own with a single diffuse texture, so the position in the
// file's list is also the position of the material.
bool Bundle3D::loadMaterialsBinaryTextureList(MaterialDatas& materialdatas)
{
    if (!seekToFirstType(Materials))
        return false;
    std::uint32_t count = 1;
    if (!reader.read(&count))
        count = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string path = reader.readString();
        // An empty path ends the list without an error, and the materials read so far are kept.
        if (path.empty())
            return true;
        NTextureData texture;
        texture.filename = modelDirectory + path;
        texture.type = NTextureData::Diffuse;
        NMaterialData material;
        material.textures.push_back(texture);
        materialdatas.materials.push_back(material);
    }
    return true;
}

// Reads materials with ids and any number of textures, including none. A texture without an id or
// file name fails the call and drops the material being read, while those completed before it stay
// in the list.
bool Bundle3D::loadMaterialsBinary(MaterialDatas& materialdatas)
{
    if (!seekToFirstType(Materials))
        return false;
    std::uint32_t materialCount = 1;
    if (!reader.read(&materialCount))
        materialCount = 1;
    for (std::uint32_t m = 0; m < materialCount; ++m) {
        NMaterialData material;
        material.id = reader.readString();
        // These 14 floats (56 bytes) are not kept. They are read to bring the cursor to the
        // texture count that follows.
        float skipped[14];
        reader.read(skipped, 4, 14);

        std::uint32_t textureCount = 1;
        if (!reader.read(&textureCount))
            textureCount = 1;
        for (std::uint32_t t = 0; t < textureCount; ++t) {
            NTextureData texture;
            texture.id = reader.readString();
            if (texture.id.empty())
                return false;
            const std::string filename = reader.readString();
            if (filename.empty())
                return false;
            texture.filename = modelDirectory + filename;
            // Four more floats that are not kept; reading them moves the cursor to the texture's
            // type name.
            float uv[4];
            reader.read(uv, 4, 4);
            texture.type = parseGLTextureType(reader.readString());
            texture.wrapU = parseGLType(reader.readString());
            texture.wrapV = parseGLType(reader.readString());
            material.textures.push_back(std::move(texture));
        }
        materialdatas.materials.push_back(std::move(material));
    }
    return true;
}

// Reads the root nodes one after another and sorts each tree into skeleton or nodes. The trees
// read before a failure are kept and the call still returns true.
bool Bundle3D::loadNodesBinary(NodeDatas& nodedatas)
{
    if (!seekToFirstType(Nodes))
        return false;
    std::uint32_t rootCount = 0;
    if (!reader.read(&rootCount))
        return false;
    for (std::uint32_t i = 0; i < rootCount; ++i) {
        bool skeleton = false;
        bool failed = false;
        // The flag starts false for each root and is passed down by reference, so one marked node
        // anywhere below sends the whole tree to the skeleton list. The node may be non-null even
        // when failed is set, and is then kept as a partial tree.
        NodeData* node = parseNodesRecursivelyBinary(skeleton, 0, failed);
        if (node)
            (skeleton ? nodedatas.skeleton : nodedatas.nodes).push_back(node);
        // After a failed node the cursor stands somewhere inside it: what follows is not a node.
        if (failed)
            break;
    }
    return true;
}

// Reads one node in file order: id, flag, matrix, parts, then its children by recursion. An error
// in the node's own data returns null, whereas an error in a child returns this node with the
// children read so far. In both cases failed is set, and callers must stop reading because the
// cursor is no longer at a node's start.
NodeData* Bundle3D::parseNodesRecursivelyBinary(bool& skeleton, int depth, bool& failed)
{
    // The root has depth 0, so a node at depth 512 is still read and one at 513 is refused.
    if (depth > kMaxNodeDepth) {
        logLeftOut(currentPath, "nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels, nodes left out");
        failed = true;
        return nullptr;
    }
    auto node = std::make_unique<NodeData>();
    node->id = reader.readString();

    std::uint8_t flag = 0;
    if (!reader.read(&flag) || !reader.readMatrix(node->transform.m)) {
        failed = true;
        return nullptr;
    }
    if (flag)
        skeleton = true;

    std::uint32_t partCount = 0;
    if (!reader.read(&partCount)) {
        failed = true;
        return nullptr;
    }
    // A part must name both its mesh part and its material. It is attached to the node after its
    // bones and mappings are read, so a node does not receive half a part.
    for (std::uint32_t p = 0; p < partCount; ++p) {
        auto part = std::make_unique<ModelData>();
        part->meshPartId = reader.readString();
        part->materialId = reader.readString();
        std::uint32_t boneCount = 0;
        if (part->meshPartId.empty() || part->materialId.empty() || !reader.read(&boneCount)) {
            failed = true;
            return nullptr;
        }
        for (std::uint32_t b = 0; b < boneCount; ++b) {
            std::string name = reader.readString();
            Mat4 pose;
            if (!reader.readMatrix(pose.m)) {
                failed = true;
                return nullptr;
            }
            // Name and pose are added together, so both lists keep the same length and one index
            // serves both.
            part->boneNames.push_back(std::move(name));
            part->inverseBindPoses.push_back(pose);
        }
        std::uint32_t mappingCount = 0;
        if (!reader.read(&mappingCount)) {
            failed = true;
            return nullptr;
        }
        for (std::uint32_t u = 0; u < mappingCount; ++u) {
            std::uint32_t count = 0;
            // The check leaves room for a short last value, so the step below is limited to the
            // bytes that remain. For a count of 3 with 20 bytes left it moves 12 bytes.
            if (!reader.read(&count) || !reader.fits(count, 4)) {
                failed = true;
                return nullptr;
            }
            // The values are unused: step over them, the last one may be cut short.
            const std::int64_t bytes = static_cast<std::int64_t>(count) * 4;
            reader.seek(bytes < reader.remaining() ? bytes : reader.remaining(), 1);
        }
        node->parts.push_back(part.release());
    }

    std::uint32_t childCount = 0;
    if (!reader.read(&childCount)) {
        failed = true;
        return nullptr;
    }
    for (std::uint32_t c = 0; c < childCount; ++c) {
        NodeData* child = parseNodesRecursivelyBinary(skeleton, depth + 1, failed);
        if (child)
            node->children.push_back(child);
        if (failed)
            break; // Keep what was read above the failed node.
    }
    return node.release();
}

// Fills the skin in three steps that depend on each other: the bound bones with their inverse bind
// poses, then the root, then the links from child to parent. Bones named only by the root or a
// link become free bones. A false return can leave the lists partly filled, so the skin should be
// used only on success.
bool Bundle3D::loadSkinDataBinary(SkinData* skindata)
{
    if (!seekToFirstType(Skin))
        return false;

    reader.readString(); // skin name
    // Read to move past it; the matrix is not stored.
    float shape[16];
    if (!reader.readMatrix(shape))
        return false;

    std::uint32_t boneCount = 0;
    if (!reader.read(&boneCount))
        return false;
    for (std::uint32_t i = 0; i < boneCount; ++i) {
        std::string name = reader.readString();
        Mat4 pose;
        if (!reader.readMatrix(pose.m))
            return false;
        skindata->boundBoneNames.push_back(std::move(name));
        skindata->bindPoseInverses.push_back(pose);
    }
    // Sized now so that the root and the links can write a bound bone's transform by index. Bones
    // that no link mentions keep the default.
    skindata->boundBoneTransforms.assign(skindata->boundBoneNames.size(), Mat4());

    const std::string rootName = reader.readString();
    Mat4 rootTransform;
    reader.readMatrix(rootTransform.m);
    // A negative result means that the root has no inverse bind pose of its own. It is then added
    // as a free bone, whose index follows the bound ones.
    int index = skindata->getSkinBoneNameIndex(rootName);
    if (index >= 0) {
        skindata->boundBoneTransforms[static_cast<size_t>(index)] = rootTransform;
    } else {
        skindata->addNodeBoneNames(rootName);
        index = skindata->getBoneNameIndex(rootName);
        setFreeBoneTransform(*skindata, index, &rootTransform);
    }
    skindata->rootBone = index;

    // A skin that ends here is accepted: it has a root and no links.
    std::uint32_t linkCount = 0;
    if (!reader.read(&linkCount))
        linkCount = 0;
    for (std::uint32_t i = 0; i < linkCount; ++i) {
        const std::string childName = reader.readString();
        const std::string parentName = reader.readString();
        Mat4 transform;
        if (!reader.readMatrix(transform.m))
            return false;

        // The matrix of a link belongs to the child. A later link for the same child overwrites
        // the transform, yet its index is listed again under that parent; loadNodesFromSkin
        // attaches each bone once.
        int child = skindata->getSkinBoneNameIndex(childName);
        if (child >= 0) {
            skindata->boundBoneTransforms[static_cast<size_t>(child)] = transform;
        } else {
            skindata->addNodeBoneNames(childName);
            child = skindata->getBoneNameIndex(childName);
            setFreeBoneTransform(*skindata, child, &transform);
        }

        // Bound parents need no transform here. For a free parent the null pointer reserves its
        // slot without overwriting a transform set by an earlier link.
        int parent = skindata->getSkinBoneNameIndex(parentName);
        if (parent < 0) {
            skindata->addNodeBoneNames(parentName);
            parent = skindata->getBoneNameIndex(parentName);
            setFreeBoneTransform(*skindata, parent, nullptr);
        }
        skindata->boneChildren[parent].push_back(child);
    }
    return true;
}

// Finds one animation by name and reads its keys into separate tracks per bone. Versions up to
// "0.4" are searched by reading through the first animation section, while later ones have a
// section for each animation and can seek straight to it.
bool Bundle3D::loadAnimationDataBinary(const std::string& id, Animation3DData* animationdata)
{
    const bool early = stringsOfVersion(version, {"0.1", "0.2", "0.3", "0.4"});
    const bool everyChannel = stringsOfVersion(version, {"0.1", "0.2", "0.3"});
    // Later versions name the section after the animation, so "walk" is looked up as
    // "walkanimation". An empty id takes the first section in any version.
    if (early || id.empty()) {
        if (!seekToFirstType(Animations))
            return false;
    } else if (!seekToFirstType(Animations, id + "animation")) {
        return false;
    }

    // A count is stored in versions "0.3" and "0.4"; the others hold one animation per section and
    // go straight to its name.
    std::uint32_t animationCount = 1;
    if (version == "0.3" || version == "0.4") {
        if (!reader.read(&animationCount) || animationCount == 0)
            return false;
    }

    // The smallest key that can be read whole: time and all channels, or time and flags.
    const std::int64_t smallestKey = everyChannel ? 44 : 5;
    for (std::uint32_t a = 0; a < animationCount; ++a) {
        // An animation that did not match was still read in full, since that is the way to reach
        // the next one. Its keys are dropped here so they do not mix with those that follow.
        animationdata->resetData();
        const std::string name = reader.readString();
        std::uint32_t boneCount = 0;
        if (!reader.read(&animationdata->duration) || !reader.read(&boneCount))
            return false;
        for (std::uint32_t b = 0; b < boneCount; ++b) {
            const std::string bone = reader.readString();
            std::uint32_t keyCount = 0;
            // The key count sizes three reservations below, so it is checked first. With all
            // channels a key takes 4 + 16 + 12 + 12 = 44 bytes; with flags it takes at least 4 + 1
            // = 5.
            if (!reader.read(&keyCount) || !reader.fits(keyCount, smallestKey))
                return false;
            auto& translations = animationdata->translationKeyframes[bone];
            auto& rotations = animationdata->rotationKeyframes[bone];
            auto& scales = animationdata->scaleKeyframes[bone];
            translations.reserve(keyCount);
            rotations.reserve(keyCount);
            scales.reserve(keyCount);
            for (std::uint32_t k = 0; k < keyCount; ++k) {
                float time = 0.0f;
                if (!reader.read(&time))
                    return false;
                // All three bits are preset, so versions without a flag byte read each channel.
                // Otherwise 0x05 means a rotation followed by a translation and no scale. The
                // order of the three blocks is the order in the file and must not change.
                std::uint8_t flags = 0x07;
                if (!everyChannel && !reader.read(&flags))
                    return false;
                if (flags & 0x01) {
                    float q[4] = {0, 0, 0, 0};
                    if (reader.read(q, 4, 4) != 4)
                        return false;
                    rotations.emplace_back(time, Quaternion(q[0], q[1], q[2], q[3]));
                }
                if (flags & 0x02) {
                    float s[3] = {0, 0, 0};
                    if (reader.read(s, 4, 3) != 3)
                        return false;
                    scales.emplace_back(time, Vec3(s[0], s[1], s[2]));
                }
                if (flags & 0x04) {
                    float t[3] = {0, 0, 0};
                    if (reader.read(t, 4, 3) != 3)
                        return false;
                    translations.emplace_back(time, Vec3(t[0], t[1], t[2]));
                }
            }
        }
        // The name is compared even when the section was found by id, so a section whose stored
        // name differs is not accepted.
        if (id.empty() || id == name) {
            const float length = animationdata->duration;
            // Refuses NaN, infinite and negative lengths, while 0 passes. The test waits until
            // this point so that a bad length in another animation does not block the one asked
            // for.
            if (std::isfinite(length) && length >= 0)
                return true;
            logLeftOut(currentPath, "animation '" + name + "' has length " + std::to_string(length) + ", refused");
            animationdata->resetData();
            return false;
        }
    }
    // No name matched: the last animation read is removed so the caller does not receive keys it
    // did not ask for.
    animationdata->resetData();
    return false;
}

} // namespace mica
