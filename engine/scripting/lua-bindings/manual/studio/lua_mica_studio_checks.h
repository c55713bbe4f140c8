#pragma once

// What the generated "mcs" bindings call beyond the armature classes' own methods.

#include <string>
#include <vector>

#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/BatchNode.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/Datas.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "editor-support/studio/armature/Tween.h"
#include "editor-support/studio/timeline/Timeline.h"

namespace mica::luab {

/// "new" of a node class whose objects need their init: the object create gives, owned once more
/// because the binding autoreleases it; null when init fails.
template <class T>
T* studioNewByCreate()
{
    T* object = T::create();
    if (object)
        object->retain();
    return object;
}

/// The natives leave their list indexes to the caller; a script's index outside the list gives nil.
inline studio::DisplayData* displayDataAt(studio::BoneData* data, int index)
{
    return index >= 0 && index < static_cast<int>(data->displayDataList.size()) ? data->getDisplayData(index) : nullptr;
}
inline studio::FrameData* frameDataAt(studio::MovementBoneData* data, int index)
{
    return index >= 0 && index < static_cast<int>(data->frameList.size()) ? data->getFrameData(index) : nullptr;
}
inline studio::ContourData* contourDataAt(studio::TextureData* data, int index)
{
    return index >= 0 && index < static_cast<int>(data->contourDataList.size()) ? data->getContourData(index)
                                                                                  : nullptr;
}

// Objects made by "new" have no bone or armature until their init runs; the natives reach them.
namespace detail {
struct TweenAccess : studio::Tween {
    static studio::Bone* bone(const studio::Tween* t) { return (t->*(&TweenAccess::m_bone)).get(); }
};
struct DisplayManagerAccess : studio::DisplayManager {
    static studio::Bone* bone(const studio::DisplayManager* d) { return (d->*(&DisplayManagerAccess::m_bone)).get(); }
};
struct AnimationAccess : studio::ArmatureAnimation {
    static studio::Armature* armature(const studio::ArmatureAnimation* a)
    {
        return (a->*(&AnimationAccess::m_armature)).get();
    }
};
} // namespace detail

inline bool tweenReady(studio::Tween* tween) { return detail::TweenAccess::bone(tween) != nullptr; }
inline bool displayManagerReady(studio::DisplayManager* manager)
{
    return detail::DisplayManagerAccess::bone(manager) != nullptr;
}
inline bool armatureAnimationReady(studio::ArmatureAnimation* animation)
{
    return detail::AnimationAccess::armature(animation) != nullptr;
}

/// Movement indexes run from 0 to the movement count minus 1 (the native reads the name list by
/// the index unchecked). The checks answer why they refuse, empty when they accept.
inline std::string movementRefusal(studio::ArmatureAnimation* animation, const char* what, int index)
{
    const int count = animation->getMovementCount();
    if (count <= 0)
        return std::string("argument #1 must be ") + what + " of a movement, but the animation has none";
    return std::string("argument #1 must be ") + what + " from 0 to " + std::to_string(count - 1) + ", got " +
           std::to_string(index);
}
inline std::string movementIndexFits(studio::ArmatureAnimation* animation, int index, int = -1, int = -1)
{
    if (index >= 0 && index < animation->getMovementCount())
        return {};
    return movementRefusal(animation, "an index", index);
}
inline std::string movementIndexesFit(studio::ArmatureAnimation* animation, const std::vector<int>& indexes,
                                      int = -1, bool loop = true)
{
    if (indexes.empty() && loop)
        return "argument #1 must hold at least 1 index when the list loops, got an empty list";
    for (int index : indexes) {
        if (index < 0 || index >= animation->getMovementCount())
            return movementRefusal(animation, "indexes", index);
    }
    return {};
}
inline std::string movementNamesFit(studio::ArmatureAnimation*, const std::vector<std::string>& names, int = -1,
                                    bool loop = true)
{
    if (names.empty() && loop)
        return "argument #1 must hold at least 1 name when the list loops, got an empty list";
    return {};
}

/// A frame goes before a frame of the list or at its end; any other place is a script's mistake.
inline bool frameIndexFits(studio::timeline::Timeline* timeline, studio::timeline::Frame*, int index)
{
    return index >= 0 && index <= static_cast<int>(timeline->getFrames().size());
}

} // namespace mica::luab
