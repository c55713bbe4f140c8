/*
 * Builds small skeletons for tests straight from code, with no JSON or atlas text. The builder
 * fills one skeleton data object, growing its pointer lists through append, and looks bones up by
 * name among those added so far, so bones go in first, parents ahead of children. The holder then
 * makes a live skeleton from such data. Both dispose what they created and cannot be copied, which
 * rules out disposing the same object twice.
 */
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "editor-support/skeleton/Animation.h"
#include "editor-support/skeleton/Extension.h"
#include "editor-support/skeleton/Skeleton.h"
#include "editor-support/skeleton/SkeletonData.h"

namespace mica {
namespace skeleton {
namespace test {

/// Appends to one of the data's owned pointer lists, through the runtime's allocator.
template <class T>
void append(T**& list, int32_t& count, T* item)
{
    // Reallocates to one entry more than the list holds, so its length is exactly the count and no
    // spare capacity is tracked. A list at count 0 has nothing to copy.
    T** grown = SK_CALLOC(T*, count + 1);
    if (count > 0)
        std::memcpy(grown, list, sizeof(T*) * static_cast<std::size_t>(count));
    grown[count++] = item;
    // Frees just the old pointer array; the items live on through the new one.
    SK_FREE(list);
    list = grown;
}

/// Builds skeleton data in code; owns it until `release`.
class DataBuilder {
public:
    DataBuilder() : m_data(skSkeletonData_create()) {}
    ~DataBuilder() { skSkeletonData_dispose(m_data); }
    DataBuilder(const DataBuilder&) = delete;
    DataBuilder& operator=(const DataBuilder&) = delete;

    skSkeletonData* data() const { return m_data; }

    skBoneData* bone(const char* name, const char* parent, float x, float y, float rotation, float length = 0)
    {
        skBoneData* bone = skBoneData_create(name, parent ? skSkeletonData_findBone(m_data, parent) : nullptr);
        bone->x = x;
        bone->y = y;
        bone->rotation = rotation;
        bone->length = length;
        append(m_data->bones, m_data->bonesCount, bone);
        return bone;
    }

    skSlotData* slot(const char* name, const char* bone, const char* attachment = nullptr)
    {
        skSlotData* slot = skSlotData_create(name, skSkeletonData_findBone(m_data, bone));
        skSlotData_setAttachmentName(slot, attachment);
        append(m_data->slots, m_data->slotsCount, slot);
        return slot;
    }

    skSkin* skin(const char* name)
    {
        skSkin* skin = skSkin_create(name);
        append(m_data->skins, m_data->skinsCount, skin);
        // The match is exact and case-sensitive: "Default" would be listed as a skin but not
        // become the default one.
        if (std::strcmp(name, "default") == 0)
            m_data->defaultSkin = skin;
        return skin;
    }

    skIkConstraintData* ik(const char* name, std::initializer_list<const char*> bones, const char* target,
                           int32_t bendDirection = 1, float mix = 1)
    {
        skIkConstraintData* ik = skIkConstraintData_create(name);
        ik->bonesCount = static_cast<int32_t>(bones.size());
        ik->bones = SK_CALLOC(skBoneData*, bones.size());
        int32_t i = 0;
        for (const char* bone : bones)
            ik->bones[i++] = skSkeletonData_findBone(m_data, bone);
        ik->target = skSkeletonData_findBone(m_data, target);
        ik->bendDirection = bendDirection;
        ik->mix = mix;
        append(m_data->ikConstraints, m_data->ikConstraintsCount, ik);
        return ik;
    }

    skAnimation* animation(const char* name, std::initializer_list<skTimeline*> timelines, float duration)
    {
        skAnimation* animation = skAnimation_create(name, static_cast<int32_t>(timelines.size()));
        int32_t i = 0;
        for (skTimeline* timeline : timelines)
            animation->timelines[i++] = timeline;
        // Taken as given, not worked out from the last frames of the timelines.
        animation->duration = duration;
        append(m_data->animations, m_data->animationsCount, animation);
        return animation;
    }

private:
    skSkeletonData* m_data;
};

/// A skeleton instance disposed at scope end.
struct SkeletonHolder {
    // The holder disposes the skeleton but not the data. Declared after the builder, it is
    // destroyed first, so the skeleton never outlives its data.
    explicit SkeletonHolder(skSkeletonData* data) : skeleton(skSkeleton_create(data)) {}
    ~SkeletonHolder() { skSkeleton_dispose(skeleton); }
    SkeletonHolder(const SkeletonHolder&) = delete;
    SkeletonHolder& operator=(const SkeletonHolder&) = delete;
    skSkeleton* operator->() const { return skeleton; }
    skSkeleton* skeleton;
};

} // namespace test
} // namespace skeleton
} // namespace mica
