/*
 * Builds a tree of bones from node data and turns animation values into world matrices. Values are
 * gathered per tag with `setAnimationValue`; `updateBoneMatrix` then marks each tree dirty and
 * walks it from the root. A dirty bone blends its gathered values into its local matrix, drops
 * them and multiplies by its parent's world matrix. Values therefore have to be set before each
 * update, and a bone that gets none keeps its last local matrix.
 */
#include "3d/Skeleton3D.h"

#include <new>

namespace mica {
namespace {
// Deeper hierarchies are cut: the bone tree is built and walked recursively.
constexpr int kMaxBoneDepth = 512;
} // namespace

Bone3D::~Bone3D()
{
    // A child can outlive this bone if something else holds it, so its back pointer is cleared. A
    // child that has since been given another parent is left alone.
    for (Bone3D* child : m_children)
        if (child->m_parent == this)
            child->m_parent = nullptr;
}

Bone3D* Bone3D::create(const std::string& id)
{
    auto* bone = new (std::nothrow) Bone3D(id);
    if (bone)
        bone->autorelease();
    return bone;
}

void Bone3D::addChildBone(Bone3D* bone)
{
    if (bone && !m_children.contains(bone))
        m_children.pushBack(bone);
}

// Only local matrices change here; the world matrices follow when they are next recalculated.
void Bone3D::resetPose()
{
    m_local = m_oriPose;
    for (Bone3D* child : m_children)
        child->resetPose();
}

void Bone3D::setWorldMatDirty(bool dirty)
{
    m_worldDirty = dirty;
    for (Bone3D* child : m_children)
        child->setWorldMatDirty(dirty);
}

// Asks the parent first, so the chain above is brought up to date whichever bone is queried.
// Clearing the flag means a parent shared by several children is calculated once.
const Mat4& Bone3D::getWorldMat()
{
    if (m_worldDirty) {
        updateLocalMat();
        if (m_parent)
            m_world = m_parent->getWorldMat() * m_local;
        else
            m_world = m_local;
        m_worldDirty = false;
    }
    return m_world;
}

void Bone3D::updateWorldMat()
{
    getWorldMat();
    for (Bone3D* child : m_children)
        child->updateWorldMat();
}

// A tag has at most one state, so a second call with it overwrites the first. A null array leaves
// that part as it was, or at its initial value in a new state.
void Bone3D::setAnimationValue(const float* trans, const float* rot, const float* scale, void* tag, float weight)
{
    for (BoneBlendState& state : m_blendStates) {
        if (state.tag == tag) {
            if (trans)
                state.localTranslate.set(trans[0], trans[1], trans[2]);
            if (rot)
                state.localRot.set(rot[0], rot[1], rot[2], rot[3]);
            if (scale)
                state.localScale.set(scale[0], scale[1], scale[2]);
            state.weight = weight;
            return;
        }
    }
    BoneBlendState state;
    if (trans)
        state.localTranslate.set(trans[0], trans[1], trans[2]);
    if (rot)
        state.localRot.set(rot[0], rot[1], rot[2], rot[3]);
    if (scale)
        state.localScale.set(scale[0], scale[1], scale[2]);
    state.weight = weight;
    state.tag = tag;
    m_blendStates.push_back(state);
}

void Bone3D::updateLocalMat()
{
    if (m_blendStates.empty())
        return;
    float total = 0.0f;
    for (const BoneBlendState& state : m_blendStates)
        total += state.weight;
    if (total == 0.0f) {
        // Nothing to weigh: keep the previous local matrix rather than collapsing the bone.
        m_blendStates.clear();
        return;
    }
    Vec3 translate;
    Vec3 scale;
    Quaternion quat(0.0f, 0.0f, 0.0f, 0.0f);
    // A lone state is used as it is; its weight has no effect beyond not being 0.
    if (m_blendStates.size() == 1) {
        translate = m_blendStates[0].localTranslate;
        scale = m_blendStates[0].localScale;
        quat = m_blendStates[0].localRot;
    } else {
        const Quaternion& first = m_blendStates[0].localRot;
        for (const BoneBlendState& state : m_blendStates) {
            // Dividing by the total makes the shares add up to 1: weights 1 and 3 become 0.25 and
            // 0.75, so translations of 0 and 4 blend to 3.
            float w = state.weight / total;
            translate += state.localTranslate * w;
            scale += state.localScale * w;
            const bool started = quat.x != 0.0f || quat.y != 0.0f || quat.z != 0.0f || quat.w != 0.0f;
            if (started && first.x * quat.x + first.y * quat.y + first.z * quat.z + first.w * quat.w < 0.0f)
                w = -w;
            quat.x += state.localRot.x * w;
            quat.y += state.localRot.y * w;
            quat.z += state.localRot.z * w;
            quat.w += state.localRot.w * w;
        }
        // A weighted sum of unit quaternions is in general not of unit length, so it is scaled
        // back to a pure rotation.
        quat.normalize();
    }
    Mat4::createTranslation(translate, &m_local);
    m_local.rotate(quat);
    m_local.scale(scale);
    m_blendStates.clear();
}

Skeleton3D* Skeleton3D::create(const std::vector<NodeData*>& skeletonData)
{
    auto* skeleton = new (std::nothrow) Skeleton3D();
    if (!skeleton)
        return nullptr;
    for (const NodeData* node : skeletonData) {
        if (!node)
            continue;
        Bone3D* root = skeleton->createBone3D(*node, 0);
        // Done once the whole subtree exists, as the call passes down through the children and
        // gives them their original pose too.
        root->resetPose();
        skeleton->m_rootBones.pushBack(root);
    }
    skeleton->autorelease();
    return skeleton;
}

Bone3D* Skeleton3D::getBoneByIndex(unsigned int index) const
{
    return index < static_cast<unsigned long>(m_bones.size()) ? m_bones.at(index) : nullptr;
}

Bone3D* Skeleton3D::getBoneByName(const std::string& id) const
{
    for (Bone3D* bone : m_bones) {
        if (bone->getName() == id)
            return bone;
    }
    return nullptr;
}

Bone3D* Skeleton3D::getRootBone(int index) const
{
    return index >= 0 && index < m_rootBones.size() ? m_rootBones.at(index) : nullptr;
}

int Skeleton3D::getBoneIndex(Bone3D* bone) const
{
    return static_cast<int>(m_bones.getIndex(bone));
}

void Skeleton3D::updateBoneMatrix()
{
    for (Bone3D* root : m_rootBones) {
        // The whole tree is marked before any matrix is calculated, so no bone is combined with a
        // parent matrix from the last update.
        root->setWorldMatDirty(true);
        root->updateWorldMat();
    }
}

// Children are added to `m_bones` before their parent: a root with children A and B gives the
// order A, B, root, which is what bone indices refer to. The root has depth 0, and a bone at depth
// 512 is still made but its children are left out.
Bone3D* Skeleton3D::createBone3D(const NodeData& nodedata, int depth)
{
    Bone3D* bone = Bone3D::create(nodedata.id);
    if (depth < kMaxBoneDepth) {
        for (const NodeData* child : nodedata.children) {
            if (!child)
                continue;
            Bone3D* childBone = createBone3D(*child, depth + 1);
            bone->addChildBone(childBone);
            childBone->setParentBone(bone);
        }
    }
    m_bones.pushBack(bone);
    bone->setOriPose(nodedata.transform);
    return bone;
}

} // namespace mica
