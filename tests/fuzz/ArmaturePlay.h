#pragma once

// What the armature fuzz targets do with a decoded file, as a game does: build each armature it
// registered and play each of its movements for some frames, with movement and frame events on.

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"

#include "FuzzSupport.h"

namespace mica::fuzz {

/// Bounds on one input's playing, so that a file of many armatures or movements stays quick.
constexpr size_t kMaxArmatures = 4;
constexpr size_t kMaxMovements = 8;
constexpr int kFramesPerMovement = 24;
constexpr float kFrameTime = 1.0f / 10; // long frames, so that short movements reach their ends

/// Builds and plays what the data manager holds; the caller unloads it afterwards.
inline void playArmatures()
{
    studio::ArmatureDataManager* manager = studio::ArmatureDataManager::getInstance();
    std::vector<std::string> names = manager->getArmatureDatas().keys();
    names.resize(std::min(names.size(), kMaxArmatures));
    for (const std::string& name : names) {
        studio::Armature* armature = studio::Armature::create(name);
        if (armature == nullptr)
            continue;
        armature->retain();
        studio::ArmatureAnimation* animation = armature->getAnimation();
        // Events are queued only with a listener; one that touches what it is given.
        animation->setMovementEventCallFunc(
            [](studio::Armature* target, studio::MovementEventType, const std::string&) { target->getName(); });
        animation->setFrameEventCallFunc([](studio::Bone* bone, const std::string&, int, int) {
            if (bone != nullptr)
                bone->getName();
        });
        std::vector<std::string> movements;
        if (studio::AnimationData* data = animation->getAnimationData())
            movements = data->movementNames;
        movements.resize(std::min(movements.size(), kMaxMovements));
        for (const std::string& movement : movements) {
            animation->play(movement);
            for (int frame = 0; frame < kFramesPerMovement; ++frame)
                armature->update(kFrameTime);
        }
        armature->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace mica::fuzz
