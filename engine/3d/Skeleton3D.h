#pragma once

#include <string>
#include <vector>

#include "3d/Bundle3DData.h"
#include "core/base/Ref.h"
#include "core/base/Vector.h"
#include "core/math/Mat4.h"
#include "core/math/Quaternion.h"
#include "core/math/Vec3.h"

namespace mica {

/**
 * @brief One bone of a skeleton: a rest pose, a local and a world matrix, and the values the
 * running animations left on it this frame, blended by weight when the world matrix is rebuilt.
 */
class Bone3D : public Ref {
public:
    struct BoneBlendState {
        Vec3 localTranslate;
        Quaternion localRot{0.0f, 0.0f, 0.0f, 1.0f};
        Vec3 localScale{1.0f, 1.0f, 1.0f};
        float weight{1.0f};
        void* tag{nullptr};
    };

    static Bone3D* create(const std::string& id);

    const std::string& getName() const { return m_name; }
    const Mat4& getOriPose() const { return m_oriPose; }
    void setOriPose(const Mat4& m) { m_oriPose = m; }
    Bone3D* getParentBone() const { return m_parent; }
    void setParentBone(Bone3D* parent) { m_parent = parent; }
    /// Appends unless it is already a child; the caller sets the child's parent.
    void addChildBone(Bone3D* bone);
    const Vector<Bone3D*>& getChildBones() const { return m_children; }
    long getChildBoneCount() const { return m_children.size(); }
    const Mat4& getLocalMat() const { return m_local; }
    const std::vector<BoneBlendState>& getBlendStates() const { return m_blendStates; }

    void resetPose();
    void setWorldMatDirty(bool dirty = true);
    const Mat4& getWorldMat();
    void updateWorldMat();

    /// Stores one animation's values (null components are left at their defaults or as stored).
    void setAnimationValue(const float* trans, const float* rot, const float* scale, void* tag = nullptr,
                           float weight = 1.0f);

protected:
    explicit Bone3D(const std::string& id) : m_name(id) {}
    ~Bone3D() override;

    void updateLocalMat();

    std::string m_name;
    Mat4 m_oriPose;
    // Not retained: cleared by the parent as it goes (a script may hold a child bone longer).
    Bone3D* m_parent{nullptr};
    Vector<Bone3D*> m_children;
    bool m_worldDirty{true};
    Mat4 m_world;
    Mat4 m_local;
    std::vector<BoneBlendState> m_blendStates;
};

/// The bones of one sprite, in post-order, and its roots.
class Skeleton3D : public Ref {
public:
    static Skeleton3D* create(const std::vector<NodeData*>& skeletonData);

    long getBoneCount() const { return m_bones.size(); }
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getBoneByName(const std::string& id) const;
    long getRootCount() const { return m_rootBones.size(); }
    /// Null outside the root list.
    Bone3D* getRootBone(int index) const;
    int getBoneIndex(Bone3D* bone) const;
    void updateBoneMatrix();

protected:
    Skeleton3D() = default;
    ~Skeleton3D() override = default;

    Bone3D* createBone3D(const NodeData& nodedata, int depth);

    Vector<Bone3D*> m_bones;
    Vector<Bone3D*> m_rootBones;
};

} // namespace mica
