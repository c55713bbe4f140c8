#pragma once

#include <cstdint>

#include "editor-support/skeleton/SkeletonData.h"

/**
 * @file
 * @brief One posable instance of skeleton data: bones, slots, IK constraints, skin, draw order,
 * colour and clock. The data must outlive every skeleton made from it.
 */

namespace mica {
namespace skeleton {

struct skSkeleton;

struct skBone {
    skBoneData* data;
    skSkeleton* skeleton;
    skBone* parent;
    float x, y, rotation, scaleX, scaleY;
    /// Local rotation after IK; the world transform uses this one.
    float appliedRotation;
    float m00, m01, m10, m11;
    float worldX, worldY, worldRotation, worldScaleX, worldScaleY;
};

skBone* skBone_create(skBoneData* data, skSkeleton* skeleton, skBone* parent);
void skBone_dispose(skBone* bone);
void skBone_setToSetupPose(skBone* bone);
void skBone_updateWorldTransform(skBone* bone);
void skBone_worldToLocal(const skBone* bone, float worldX, float worldY, float* localX, float* localY);
void skBone_localToWorld(const skBone* bone, float localX, float localY, float* worldX, float* worldY);

struct skSlot {
    skSlotData* data;
    skBone* bone;
    float r, g, b, a;
    skAttachment* attachment;
    int32_t deformCapacity;
    /// Valid floats in `deformVertices`; 0 means no deformation.
    int32_t deformCount;
    float* deformVertices;
    float attachmentTime;
};

skSlot* skSlot_create(skSlotData* data, skBone* bone);
void skSlot_dispose(skSlot* slot);
void skSlot_setToSetupPose(skSlot* slot);
/// Also clears the deformation (its buffer stays allocated).
void skSlot_setAttachment(skSlot* slot, skAttachment* attachment);

struct skIkConstraint {
    skIkConstraintData* data;
    int32_t bonesCount;
    skBone** bones;
    skBone* target;
    int32_t bendDirection;
    float mix;
};

skIkConstraint* skIkConstraint_create(skIkConstraintData* data, const skSkeleton* skeleton);
void skIkConstraint_dispose(skIkConstraint* constraint);
/// Does nothing without a target or unless the constraint has one or two bones.
void skIkConstraint_apply(skIkConstraint* constraint);
void skIkConstraint_apply1(skBone* bone, float targetX, float targetY, float alpha);
void skIkConstraint_apply2(skBone* parent, skBone* child, float targetX, float targetY, int32_t bendDirection,
                           float alpha);

struct skSkeleton {
    skSkeletonData* data;
    int32_t bonesCount;
    skBone** bones;
    skBone* root;
    int32_t slotsCount;
    skSlot** slots;
    skSlot** drawOrder;
    int32_t ikConstraintsCount;
    skIkConstraint** ikConstraints;
    skSkin* skin;
    float r, g, b, a;
    float time;
    int32_t flipX, flipY;
    float x, y;
    /// Update order: IK constraint count + 1 lists of bones.
    int32_t boneCacheCount;
    int32_t* boneCacheCounts;
    skBone*** boneCache;
};

skSkeleton* skSkeleton_create(skSkeletonData* data);
void skSkeleton_dispose(skSkeleton* skeleton);
void skSkeleton_updateCache(skSkeleton* skeleton);
void skSkeleton_updateWorldTransform(const skSkeleton* skeleton);
void skSkeleton_setToSetupPose(const skSkeleton* skeleton);
void skSkeleton_setBonesToSetupPose(const skSkeleton* skeleton);
void skSkeleton_setSlotsToSetupPose(const skSkeleton* skeleton);
skBone* skSkeleton_findBone(const skSkeleton* skeleton, const char* name);
int32_t skSkeleton_findBoneIndex(const skSkeleton* skeleton, const char* name);
skSlot* skSkeleton_findSlot(const skSkeleton* skeleton, const char* name);
int32_t skSkeleton_findSlotIndex(const skSkeleton* skeleton, const char* name);
void skSkeleton_setSkin(skSkeleton* skeleton, skSkin* skin);
/// 1 on success (a null name clears the skin), 0 for a name no skin has.
int32_t skSkeleton_setSkinByName(skSkeleton* skeleton, const char* skinName);
skAttachment* skSkeleton_getAttachmentForSlotIndex(const skSkeleton* skeleton, int32_t slotIndex,
                                                   const char* attachmentName);
void skSkeleton_update(skSkeleton* skeleton, float deltaTime);

} // namespace skeleton
} // namespace mica
