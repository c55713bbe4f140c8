/*
 * Empties the model records for refilling or destruction and answers lookups by material id or
 * bone name. Lists of owned pointers are deleted element by element before they are cleared, and
 * deleting a node resets it in turn, so a whole tree is freed from its roots. The lookups are
 * linear scans that stop at the first match.
 */
#include "3d/Bundle3DData.h"

namespace mica {

void MeshData::resetData()
{
    vertices.clear();
    partIndices.clear();
    partIds.clear();
    partBoxes.clear();
    attributes.clear();
    vertexFloatCount = 0;
    partCount = 0;
    attributeCount = 0;
}

void MeshDatas::resetData()
{
    for (MeshData* mesh : meshes)
        delete mesh;
    meshes.clear();
}

void ModelData::resetData()
{
    boneNames.clear();
    inverseBindPoses.clear();
}

NodeData::~NodeData()
{
    NodeData::resetData();
    for (ModelData* part : parts)
        delete part;
    parts.clear();
}

void NodeData::resetData()
{
    id.clear();
    transform.setIdentity();
    for (NodeData* child : children)
        delete child;
    children.clear();
}

void NodeDatas::resetData()
{
    for (NodeData* node : skeleton)
        delete node;
    skeleton.clear();
    for (NodeData* node : nodes)
        delete node;
    nodes.clear();
}

const NMaterialData* MaterialDatas::getMaterialData(const std::string& materialId) const
{
    for (const NMaterialData& material : materials) {
        if (material.id == materialId)
            return &material;
    }
    return nullptr;
}

void SkinData::resetData()
{
    boundBoneNames.clear();
    freeBoneNames.clear();
    bindPoseInverses.clear();
    boundBoneTransforms.clear();
    freeBoneTransforms.clear();
    boneChildren.clear();
    // -1 marks the root as not yet found. Bundle3D::getChildMap sets it only in that state, so a
    // refilled skin would otherwise keep its old root.
    rootBone = -1;
}

void SkinData::addSkinBoneNames(const std::string& name)
{
    if (getSkinBoneNameIndex(name) < 0)
        boundBoneNames.push_back(name);
}

void SkinData::addNodeBoneNames(const std::string& name)
{
    for (const std::string& free : freeBoneNames) {
        if (free == name)
            return;
    }
    freeBoneNames.push_back(name);
}

int SkinData::getSkinBoneNameIndex(const std::string& name) const
{
    for (size_t i = 0; i < boundBoneNames.size(); ++i) {
        if (boundBoneNames[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

int SkinData::getBoneNameIndex(const std::string& name) const
{
    const int bound = getSkinBoneNameIndex(name);
    if (bound >= 0)
        return bound;
    // Free bones are numbered after the bound ones: with 3 bound bones, the second free bone gets
    // 3 + 1 = 4. Binding another bone later would shift it to 5.
    for (size_t i = 0; i < freeBoneNames.size(); ++i) {
        if (freeBoneNames[i] == name)
            return static_cast<int>(boundBoneNames.size() + i);
    }
    return -1;
}

void Animation3DData::resetData()
{
    duration = 0.0f;
    translationKeyframes.clear();
    rotationKeyframes.clear();
    scaleKeyframes.clear();
}

} // namespace mica
