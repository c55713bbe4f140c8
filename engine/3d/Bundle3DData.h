#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "3d/AABB.h"
#include "core/math/Mat4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * The records the model readers fill and the 3D runtime consumes. Plain data, main thread only.
 * Containers of pointers own what they point to; the caller of a reader owns the containers.
 */

/// One vertex attribute: `size` floats of GL type `type` in shader slot `attribute`.
struct MeshVertexAttrib {
    int32_t size{0};
    uint32_t type{0};
    int32_t attribute{0};
    int32_t byteSize{0};
};

/// One mesh: interleaved vertices and one 16-bit index list per part.
class MeshData {
public:
    using IndexArray = std::vector<unsigned short>;

    MeshData() = default;
    ~MeshData() { resetData(); }

    void resetData();

    std::vector<float> vertices;
    int32_t vertexFloatCount{0};
    std::vector<IndexArray> partIndices;
    std::vector<std::string> partIds;
    std::vector<AABB> partBoxes;
    int32_t partCount{0};
    std::vector<MeshVertexAttrib> attributes;
    int32_t attributeCount{0};
};

/// Owns its meshes.
class MeshDatas {
public:
    MeshDatas() = default;
    MeshDatas(const MeshDatas&) = delete;
    MeshDatas& operator=(const MeshDatas&) = delete;
    ~MeshDatas() { resetData(); }

    void resetData();

    std::vector<MeshData*> meshes;
};

/// One drawable part of a node, bound to a mesh part and a material by id.
class ModelData {
public:
    ModelData() = default;
    virtual ~ModelData() = default;
    /// Drops the bones; the ids stay.
    virtual void resetData();

    std::string meshPartId;
    std::string materialId;
    std::vector<std::string> boneNames;
    std::vector<Mat4> inverseBindPoses;
};

/// One node of a model's tree. Owns its children and its parts.
class NodeData {
public:
    NodeData() = default;
    NodeData(const NodeData&) = delete;
    NodeData& operator=(const NodeData&) = delete;
    virtual ~NodeData();
    /// Clears the id and transform and deletes the children; the parts stay.
    virtual void resetData();

    std::string id;
    Mat4 transform;
    std::vector<ModelData*> parts;
    std::vector<NodeData*> children;
};

/// The roots of one model: bone hierarchies and drawable nodes. Owns both lists.
class NodeDatas {
public:
    NodeDatas() = default;
    NodeDatas(const NodeDatas&) = delete;
    NodeDatas& operator=(const NodeDatas&) = delete;
    ~NodeDatas() { resetData(); }

    void resetData();

    std::vector<NodeData*> skeleton;
    std::vector<NodeData*> nodes;
};

/// One texture of a material. `type` is the usage code (0 unknown, 1 none, 2 diffuse, ...);
/// the wraps default to GL_CLAMP_TO_EDGE where the file form gives none.
struct NTextureData {
    enum Usage {
        Unknown = 0,
        None = 1,
        Diffuse = 2,
        Emissive = 3,
        Ambient = 4,
        Specular = 5,
        Shininess = 6,
        Normal = 7,
        Bump = 8,
        Transparency = 9,
        Reflection = 10,
    };

    std::string id;
    std::string filename;
    int32_t type{Unknown};
    uint32_t wrapU{0x812F};
    uint32_t wrapV{0x812F};
};

struct NMaterialData {
    std::vector<NTextureData> textures;
    std::string id;
};

class MaterialDatas {
public:
    /// The first material with this id, or null.
    const NMaterialData* getMaterialData(const std::string& materialId) const;
    void resetData() { materials.clear(); }

    std::vector<NMaterialData> materials;
};

/**
 * @brief A skin and its bone hierarchy. Bone indices number the bound bones first, then the free
 * ones, so they stay stable only while no bound bone is added.
 */
class SkinData {
public:
    void resetData();
    /// Appends unless an equal name is already bound.
    void addSkinBoneNames(const std::string& name);
    /// Appends unless an equal name is already free.
    void addNodeBoneNames(const std::string& name);
    /// Position among the bound bones, or -1.
    int getSkinBoneNameIndex(const std::string& name) const;
    /// Bound position, else bound count + free position, else -1.
    int getBoneNameIndex(const std::string& name) const;

    std::vector<std::string> boundBoneNames;
    std::vector<std::string> freeBoneNames;
    std::vector<Mat4> bindPoseInverses;
    std::vector<Mat4> boundBoneTransforms;
    std::vector<Mat4> freeBoneTransforms;
    std::map<int, std::vector<int>> boneChildren;
    int rootBone{-1};
};

/// The keyframes of one skeletal animation, per bone name, in file order.
class Animation3DData {
public:
    struct Vec3Key {
        Vec3Key() = default;
        Vec3Key(float t, const Vec3& v) : time(t), value(v) {}
        float time{0.0f};
        Vec3 value;
    };
    struct QuatKey {
        QuatKey() = default;
        QuatKey(float t, const Quaternion& q) : time(t), value(q) {}
        float time{0.0f};
        Quaternion value;
    };

    void resetData();

    std::map<std::string, std::vector<Vec3Key>> translationKeyframes;
    std::map<std::string, std::vector<QuatKey>> rotationKeyframes;
    std::map<std::string, std::vector<Vec3Key>> scaleKeyframes;
    float duration{0.0f};
};

} // namespace mica
