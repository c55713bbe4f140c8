/*
 * Creates, searches and frees the shared description of a skeleton: bones, slots, skins, events,
 * IK constraints and animations. Creation copies the names it is given and fills in neutral
 * defaults, leaving the remaining fields to zeroed memory. The skeleton data owns its arrays and
 * their elements, while links between elements, such as a bone's parent or a slot's bone, are
 * borrowed and never freed through the link. Lookups are linear scans by exact name, and skins add
 * a linked list that maps a slot index and a name to an attachment.
 */
#include "editor-support/skeleton/SkeletonData.h"

#include <cstring>

#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Skeleton.h"

namespace mica {
namespace skeleton {

namespace {
// A null name matches nothing, not even another null, so unnamed elements cannot be found and a
// null query always misses.
bool sameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}
} // namespace

skBoneData* skBoneData_create(const char* name, skBoneData* parent)
{
    auto* self = SK_CALLOC(skBoneData, 1);
    self->name = _spUtil_copyString(name);
    self->parent = parent;
    // Zeroed memory would give a scale of 0 and collapse the bone, so the neutral values that are
    // not zero are set explicitly.
    self->scaleX = 1;
    self->scaleY = 1;
    self->inheritScale = 1;
    self->inheritRotation = 1;
    return self;
}

void skBoneData_dispose(skBoneData* self)
{
    if (!self)
        return;
    SK_FREE(self->name);
    SK_FREE(self);
}

skSlotData* skSlotData_create(const char* name, skBoneData* boneData)
{
    auto* self = SK_CALLOC(skSlotData, 1);
    self->name = _spUtil_copyString(name);
    self->boneData = boneData;
    // Opaque white, which leaves colours unchanged when multiplied.
    self->r = self->g = self->b = self->a = 1;
    return self;
}

void skSlotData_dispose(skSlotData* self)
{
    if (!self)
        return;
    SK_FREE(self->name);
    SK_FREE(self->attachmentName);
    SK_FREE(self);
}

void skSlotData_setAttachmentName(skSlotData* self, const char* attachmentName)
{
    // The copy is made before the old name is freed, so passing the slot's own current
    // `attachmentName` works.
    char* copy = _spUtil_copyString(attachmentName);
    SK_FREE(self->attachmentName);
    self->attachmentName = copy;
}

skEventData* skEventData_create(const char* name)
{
    auto* self = SK_CALLOC(skEventData, 1);
    self->name = _spUtil_copyString(name);
    return self;
}

void skEventData_dispose(skEventData* self)
{
    if (!self)
        return;
    SK_FREE(self->stringValue);
    SK_FREE(self->name);
    SK_FREE(self);
}

// The event borrows `data`, which must outlive any use made of it through the event.
skEvent* skEvent_create(skEventData* data)
{
    auto* self = SK_CALLOC(skEvent, 1);
    self->data = data;
    return self;
}

void skEvent_dispose(skEvent* self)
{
    if (!self)
        return;
    // The event frees its own string and skEventData_dispose frees the one in the data, so the two
    // must never share a pointer.
    SK_FREE(self->stringValue);
    SK_FREE(self);
}

skIkConstraintData* skIkConstraintData_create(const char* name)
{
    auto* self = SK_CALLOC(skIkConstraintData, 1);
    self->name = _spUtil_copyString(name);
    self->bendDirection = 1;
    self->mix = 1;
    return self;
}

void skIkConstraintData_dispose(skIkConstraintData* self)
{
    if (!self)
        return;
    SK_FREE(self->name);
    // Frees only the array of pointers; the bones belong to the skeleton data.
    SK_FREE(self->bones);
    SK_FREE(self);
}

skSkin* skSkin_create(const char* name)
{
    auto* self = SK_CALLOC(skSkin, 1);
    self->name = _spUtil_copyString(name);
    return self;
}

// The skin owns its attachments and disposes of one per entry, so an attachment should not be
// added under two entries or to two skins.
void skSkin_dispose(skSkin* self)
{
    if (!self)
        return;
    _skSkinEntry* entry = self->entries;
    while (entry) {
        // Read before the entry is freed, because the link lives inside it.
        _skSkinEntry* next = entry->next;
        skAttachment_dispose(entry->attachment);
        SK_FREE(entry->name);
        SK_FREE(entry);
        entry = next;
    }
    SK_FREE(self->name);
    SK_FREE(self);
}

void skSkin_addAttachment(skSkin* self, int32_t slotIndex, const char* name, skAttachment* attachment)
{
    auto* entry = SK_CALLOC(_skSkinEntry, 1);
    entry->slotIndex = slotIndex;
    entry->name = _spUtil_copyString(name);
    entry->attachment = attachment;
    // New entries go to the front and lookups take the first match, so a later entry with the same
    // slot and name hides the earlier one. The hidden entry stays in the list and is still freed
    // with the skin.
    entry->next = self->entries;
    self->entries = entry;
}

skAttachment* skSkin_getAttachment(const skSkin* self, int32_t slotIndex, const char* name)
{
    for (const _skSkinEntry* entry = self->entries; entry; entry = entry->next) {
        if (entry->slotIndex == slotIndex && sameName(entry->name, name))
            return entry->attachment;
    }
    return nullptr;
}

// Moves a skeleton from `oldSkin` to this skin by swapping only what the old skin is currently
// showing. Say the old skin has "hand" and "fist" for slot 2 and the slot shows "fist": the "hand"
// entry is passed over, and "fist" is looked up in this skin for the same slot.
void skSkin_attachAll(const skSkin* self, skSkeleton* skeleton, const skSkin* oldSkin)
{
    for (const _skSkinEntry* entry = oldSkin->entries; entry; entry = entry->next) {
        // A skin entry may name a slot this skeleton does not have, and the index is used directly
        // on `slots`.
        if (entry->slotIndex < 0 || entry->slotIndex >= skeleton->slotsCount)
            continue;
        skSlot* slot = skeleton->slots[entry->slotIndex];
        // A slot that is empty or shows something else, for example an attachment set by hand, is
        // left alone.
        if (slot->attachment != entry->attachment)
            continue;
        // Without a counterpart in this skin, the slot keeps the old skin's attachment, so the old
        // skin must stay alive while it is shown.
        if (skAttachment* attachment = skSkin_getAttachment(self, entry->slotIndex, entry->name))
            skSlot_setAttachment(slot, attachment);
    }
}

skSkeletonData* skSkeletonData_create()
{
    return SK_CALLOC(skSkeletonData, 1);
}

// Elements go before the array that holds them. Skeletons and animation states built on this data
// keep pointers into it, so they must be disposed of first.
void skSkeletonData_dispose(skSkeletonData* self)
{
    if (!self)
        return;
    for (int32_t i = 0; i < self->bonesCount; ++i)
        skBoneData_dispose(self->bones[i]);
    SK_FREE(self->bones);
    for (int32_t i = 0; i < self->slotsCount; ++i)
        skSlotData_dispose(self->slots[i]);
    SK_FREE(self->slots);
    for (int32_t i = 0; i < self->skinsCount; ++i)
        skSkin_dispose(self->skins[i]);
    SK_FREE(self->skins);
    for (int32_t i = 0; i < self->eventsCount; ++i)
        skEventData_dispose(self->events[i]);
    SK_FREE(self->events);
    for (int32_t i = 0; i < self->animationsCount; ++i)
        skAnimation_dispose(self->animations[i]);
    SK_FREE(self->animations);
    for (int32_t i = 0; i < self->ikConstraintsCount; ++i)
        skIkConstraintData_dispose(self->ikConstraints[i]);
    SK_FREE(self->ikConstraints);
    SK_FREE(self->version);
    SK_FREE(self->hash);
    SK_FREE(self);
}

skBoneData* skSkeletonData_findBone(const skSkeletonData* self, const char* name)
{
    const int32_t index = skSkeletonData_findBoneIndex(self, name);
    return index < 0 ? nullptr : self->bones[index];
}

// The result is the position in `bones`, or -1 when no name matches; with duplicate names the
// lowest index wins.
int32_t skSkeletonData_findBoneIndex(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->bonesCount; ++i) {
        if (sameName(self->bones[i]->name, name))
            return i;
    }
    return -1;
}

int32_t skSkeletonData_findSlotIndex(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->slotsCount; ++i) {
        if (sameName(self->slots[i]->name, name))
            return i;
    }
    return -1;
}

skSlotData* skSkeletonData_findSlot(const skSkeletonData* self, const char* name)
{
    // -1 must be caught before indexing the array.
    const int32_t index = skSkeletonData_findSlotIndex(self, name);
    return index < 0 ? nullptr : self->slots[index];
}

skSkin* skSkeletonData_findSkin(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->skinsCount; ++i) {
        if (sameName(self->skins[i]->name, name))
            return self->skins[i];
    }
    return nullptr;
}

skEventData* skSkeletonData_findEvent(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->eventsCount; ++i) {
        if (sameName(self->events[i]->name, name))
            return self->events[i];
    }
    return nullptr;
}

// Returns a borrowed pointer that is valid until the skeleton data is disposed of, or null when
// nothing matches.
skAnimation* skSkeletonData_findAnimation(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->animationsCount; ++i) {
        if (sameName(self->animations[i]->name, name))
            return self->animations[i];
    }
    return nullptr;
}

skIkConstraintData* skSkeletonData_findIkConstraint(const skSkeletonData* self, const char* name)
{
    for (int32_t i = 0; i < self->ikConstraintsCount; ++i) {
        if (sameName(self->ikConstraints[i]->name, name))
            return self->ikConstraints[i];
    }
    return nullptr;
}

} // namespace skeleton
} // namespace mica
