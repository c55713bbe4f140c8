#pragma once

#include <cstdint>

#include "editor-support/skeleton/Attachment.h"

/**
 * @file
 * @brief The shared, read-only setup data of a skeleton: bones, slots, skins, events and IK
 * constraint definitions. Every structure comes from its `_create` function zero-filled and is
 * released with everything it owns by its `_dispose` function; every kept string is a copy.
 */

namespace mica {
namespace skeleton {

struct skAnimation;
struct skSkeleton;

struct skBoneData {
    char* name;
    skBoneData* parent;
    float length;
    float x, y, rotation, scaleX, scaleY;
    int32_t inheritScale, inheritRotation;
};

skBoneData* skBoneData_create(const char* name, skBoneData* parent);
void skBoneData_dispose(skBoneData* boneData);

struct skSlotData {
    char* name;
    skBoneData* boneData;
    char* attachmentName;
    float r, g, b, a;
    int32_t additive;
};

skSlotData* skSlotData_create(const char* name, skBoneData* boneData);
void skSlotData_dispose(skSlotData* slotData);
void skSlotData_setAttachmentName(skSlotData* slotData, const char* attachmentName);

struct skEventData {
    char* name;
    int32_t intValue;
    float floatValue;
    char* stringValue;
};

skEventData* skEventData_create(const char* name);
void skEventData_dispose(skEventData* eventData);

/// One fired event, owned by the event timeline frame that holds it.
struct skEvent {
    skEventData* data;
    int32_t intValue;
    float floatValue;
    char* stringValue;
};

skEvent* skEvent_create(skEventData* data);
void skEvent_dispose(skEvent* event);

struct skIkConstraintData {
    char* name;
    int32_t bonesCount;
    skBoneData** bones;
    skBoneData* target;
    int32_t bendDirection;
    float mix;
};

skIkConstraintData* skIkConstraintData_create(const char* name);
void skIkConstraintData_dispose(skIkConstraintData* ikData);

struct _skSkinEntry {
    int32_t slotIndex;
    char* name;
    skAttachment* attachment;
    _skSkinEntry* next;
};

struct skSkin {
    char* name;
    _skSkinEntry* entries;
};

skSkin* skSkin_create(const char* name);
void skSkin_dispose(skSkin* skin);
/// Takes ownership of the attachment; the entry added last is found first.
void skSkin_addAttachment(skSkin* skin, int32_t slotIndex, const char* name, skAttachment* attachment);
skAttachment* skSkin_getAttachment(const skSkin* skin, int32_t slotIndex, const char* name);
/// Swaps to this skin the attachments of `oldSkin` that the skeleton's slots show.
void skSkin_attachAll(const skSkin* skin, skSkeleton* skeleton, const skSkin* oldSkin);

struct skSkeletonData {
    char* version;
    char* hash;
    float width, height;
    int32_t bonesCount;
    skBoneData** bones;
    int32_t slotsCount;
    skSlotData** slots;
    int32_t skinsCount;
    skSkin** skins;
    skSkin* defaultSkin;
    int32_t eventsCount;
    skEventData** events;
    int32_t animationsCount;
    skAnimation** animations;
    int32_t ikConstraintsCount;
    skIkConstraintData** ikConstraints;
};

skSkeletonData* skSkeletonData_create();
void skSkeletonData_dispose(skSkeletonData* data);
skBoneData* skSkeletonData_findBone(const skSkeletonData* data, const char* name);
int32_t skSkeletonData_findBoneIndex(const skSkeletonData* data, const char* name);
int32_t skSkeletonData_findSlotIndex(const skSkeletonData* data, const char* name);
skSlotData* skSkeletonData_findSlot(const skSkeletonData* data, const char* name);
skSkin* skSkeletonData_findSkin(const skSkeletonData* data, const char* name);
skEventData* skSkeletonData_findEvent(const skSkeletonData* data, const char* name);
skAnimation* skSkeletonData_findAnimation(const skSkeletonData* data, const char* name);
skIkConstraintData* skSkeletonData_findIkConstraint(const skSkeletonData* data, const char* name);

} // namespace skeleton
} // namespace mica
