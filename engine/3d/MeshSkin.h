#pragma once

#include <memory>
#include <string>
#include <vector>

#include "3d/Skeleton3D.h"
#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Mat4.h"
#include "core/math/Vec4.h"

namespace mica {

/**
 * @brief Binds a mesh to bones of a skeleton and turns their world matrices and inverse bind
 * poses into the palette of the skinning programs: three vec4 rows per bone.
 */
class MeshSkin : public Ref {
public:
    /// The bones the skinning programs have room for.
    static constexpr int kMaxBones = 60;

    /// Null with more than `kMaxBones` names. A name the skeleton lacks is skipped with its pose;
    /// a missing pose is the identity.
    static MeshSkin* create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                            const std::vector<Mat4>& invBindPose);

    long getBoneCount() const { return m_skinBones.size(); }
    Bone3D* getBoneByIndex(unsigned int index) const;
    const Vector<Bone3D*>& getBones() const { return m_skinBones; }
    int getBoneIndex(Bone3D* bone) const { return static_cast<int>(m_skinBones.getIndex(bone)); }
    const Mat4& getInvBindPose(const Bone3D* bone) const;

    /// Recomputed on every call; owned by the skin.
    Vec4* getMatrixPalette();
    int getMatrixPaletteSize() const { return static_cast<int>(m_skinBones.size()) * 3; }
    void removeAllBones();
    Skeleton3D* getSkeleton() const { return m_skeleton; }
    /// The first skin bone whose parent is no skin bone, or null.
    Bone3D* getRootBone() const;

protected:
    MeshSkin() = default;
    ~MeshSkin() override;

    Vector<Bone3D*> m_skinBones;
    std::vector<Mat4> m_invBindPoses;
    Skeleton3D* m_skeleton{nullptr};
    std::unique_ptr<Vec4[]> m_matrixPalette;
};

} // namespace mica
