#pragma once

// What the armature fuzz targets do with a decoded file, as a game does: build each armature it
// registered, switch each bone through its displays by name, and play each of its movements for
// some frames, with movement and frame events on, drawing every few frames. A sprite sheet of the
// harness's own has a frame for each short name ("a.png" .. "z.png" and a few words), so that the
// displays an input names get skins, their contours colliders, and something to draw.

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/image/Image.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/ColliderDetector.h"
#include "editor-support/studio/armature/DecorativeDisplay.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "renderer/Texture2D.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

#include "FuzzSupport.h"

namespace mica::fuzz {

/// Bounds on one input's playing, so that a file of many armatures or movements stays quick.
constexpr size_t kMaxArmatures = 4;
constexpr size_t kMaxMovements = 8;
constexpr int kFramesPerMovement = 24;
constexpr float kFrameTime = 1.0f / 10; // long frames, so that short movements reach their ends
constexpr int kFramesPerDraw = 6;
constexpr size_t kMaxSwitchedBones = 16;
constexpr size_t kMaxSwitchedDisplays = 4;

/// Puts the harness's sprite sheet in the frame cache (again, when an unload took it out): one
/// 32x32 texture of 4x4 cells, one frame per name, every third one rotated.
inline void addSpriteSheet()
{
    static const char* const kWords[] = {"white", "red", "gem", "body", "arm", "head", "leg", "hand"};
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    if (frames->getSpriteFrameByName("a.png") != nullptr && frames->getSpriteFrameByName("hand.png") != nullptr)
        return;
    std::vector<unsigned char> pixels(32 * 32 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    auto* image = new Image();
    auto* texture = new Texture2D();
    if (!image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 32, 32, 8) ||
        !texture->initWithImage(image))
        std::abort();
    image->release();
    std::vector<std::string> names;
    for (char c = 'a'; c <= 'z'; ++c)
        names.push_back(std::string(1, c));
    names.insert(names.end(), std::begin(kWords), std::end(kWords));
    for (size_t i = 0; i < names.size(); ++i) {
        const Rect cell(static_cast<float>(i % 8) * 4, static_cast<float>(i / 8) * 4, 4, 4);
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, cell, i % 3 == 2, Vec2(0.5f, -0.5f), Size(5, 5));
        frames->addSpriteFrame(frame, names[i] + ".png");
    }
    texture->release();
}

/// Shows each display of the first bones by its name, touches its collider, and goes back to
/// the first display.
inline void switchDisplays(studio::Armature* armature)
{
    size_t bones = 0;
    for (const auto& entry : armature->getBoneDic()) {
        if (++bones > kMaxSwitchedBones)
            break;
        studio::Bone* bone = entry.second;
        std::vector<std::string> names;
        for (studio::DecorativeDisplay* display : bone->getDisplayManager()->getDecorativeDisplayList()) {
            if (names.size() == kMaxSwitchedDisplays)
                break;
            if (studio::DisplayData* data = display->getDisplayData())
                names.push_back(data->displayName);
        }
        for (const std::string& name : names) {
            bone->changeDisplayWithName(name, false);
            if (studio::ColliderDetector* detector = bone->getColliderDetector())
                for (studio::ColliderBody* body : detector->getColliderBodyList())
                    body->getCalculatedVertexList();
        }
        bone->changeDisplayWithIndex(0, true);
    }
    armature->getBoundingBox();
}

/// Builds and plays what the data manager holds; the caller unloads it afterwards.
inline void playArmatures()
{
    frameRenderer(); // the texture of the sheet needs the GL's limits
    addSpriteSheet();
    studio::ArmatureDataManager* manager = studio::ArmatureDataManager::getInstance();
    std::vector<std::string> names = manager->getArmatureDatas().keys();
    names.resize(std::min(names.size(), kMaxArmatures));
    for (const std::string& name : names) {
        studio::Armature* armature = studio::Armature::create(name);
        if (armature == nullptr)
            continue;
        armature->retain();
        switchDisplays(armature);
        drawFrame(armature);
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
            for (int frame = 0; frame < kFramesPerMovement; ++frame) {
                armature->update(kFrameTime);
                if (frame % kFramesPerDraw == kFramesPerDraw - 1)
                    drawFrame(armature);
            }
        }
        armature->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

} // namespace mica::fuzz
