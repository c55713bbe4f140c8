/*
 * Resolves bone names against a skeleton and computes the matrix palette of a skinned mesh. Bones
 * and inverse bind poses sit in two parallel lists, where the same index means the same bone;
 * lookups and the palette rely on that pairing. The skeleton is retained until the skin is
 * destroyed.
 */
#include "3d/MeshSkin.h"

#include <new>

namespace mica {

MeshSkin* MeshSkin::create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                           const std::vector<Mat4>& invBindPose)
{
    if (!skeleton || boneNames.size() > static_cast<std::size_t>(kMaxBones))
        return nullptr;
    auto* skin = new (std::nothrow) MeshSkin();
    if (!skin)
        return nullptr;
    skin->m_skeleton = skeleton;
    skeleton->retain();
    // Both lists grow together, so a skipped name shifts the later bones: with names A, X, B and
    // no X in the skeleton, B gets index 1 but still takes invBindPose[2].
    for (std::size_t i = 0; i < boneNames.size(); ++i) {
        Bone3D* bone = skeleton->getBoneByName(boneNames[i]);
        if (!bone)
            continue;
        skin->m_skinBones.pushBack(bone);
        skin->m_invBindPoses.push_back(i < invBindPose.size() ? invBindPose[i] : Mat4::IDENTITY);
    }
    skin->autorelease();
    return skin;
}

MeshSkin::~MeshSkin()
{
    removeAllBones();
    if (m_skeleton)
        m_skeleton->release();
}

Bone3D* MeshSkin::getBoneByIndex(unsigned int index) const
{
    return index < static_cast<unsigned long>(m_skinBones.size()) ? m_skinBones.at(index) : nullptr;
}

const Mat4& MeshSkin::getInvBindPose(const Bone3D* bone) const
{
    for (long i = 0; i < m_skinBones.size(); ++i) {
        if (m_skinBones.at(i) == bone)
            return m_invBindPoses[static_cast<std::size_t>(i)];
    }
    // Also the answer for null or a bone outside this skin, so callers can multiply by it without
    // a check.
    return Mat4::IDENTITY;
}

Vec4* MeshSkin::getMatrixPalette()
{
    // Allocated on first use and then reused; removeAllBones() drops it, since its size follows
    // the bone count.
    if (!m_matrixPalette)
        m_matrixPalette.reset(new Vec4[static_cast<std::size_t>(getMatrixPaletteSize())]);
    Mat4 t;
    for (long i = 0; i < m_skinBones.size(); ++i) {
        Mat4::multiply(m_skinBones.at(i)->getWorldMat(), m_invBindPoses[static_cast<std::size_t>(i)], &t);
        // The matrix is column-major, so a row gathers every fourth element, with the translation
        // in w. The fourth row is left out, being (0, 0, 0, 1) for an affine matrix. Bone 2 fills
        // rows 6 to 8.
        Vec4* row = &m_matrixPalette[static_cast<std::size_t>(i) * 3];
        row[0].set(t.m[0], t.m[4], t.m[8], t.m[12]);
        row[1].set(t.m[1], t.m[5], t.m[9], t.m[13]);
        row[2].set(t.m[2], t.m[6], t.m[10], t.m[14]);
    }
    return m_matrixPalette.get();
}

void MeshSkin::removeAllBones()
{
    m_skinBones.clear();
    m_invBindPoses.clear();
    m_matrixPalette.reset();
}

Bone3D* MeshSkin::getRootBone() const
{
    if (m_skinBones.empty())
        return nullptr;
    // Climbs from the first bone while the parent is also in the skin. If the skin has several
    // separate roots, the result is the one above bone 0.
    Bone3D* bone = m_skinBones.at(0);
    while (bone->getParentBone() && m_skinBones.contains(bone->getParentBone()))
        bone = bone->getParentBone();
    return bone;
}

} // namespace mica
