/*
 * Lets a test build armatures in code and draw them with frames of known colour. SetUp puts the
 * sheet's frames into the sprite frame cache; the test then calls addTexture and addArmature,
 * which fill records and register them with the ArmatureDataManager singleton. The display helpers
 * make the entries that addArmature hangs on its bones. TearDown destroys the manager and empties
 * the cache, so record pointers returned by the helpers are meant for use within one test.
 */
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/image/Image.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Datas.h"
#include "renderer/Texture2D.h"
#include "renderer/gl/ViewFixture.h"
#include "scene/SpriteFrame.h"
#include "scene/SpriteFrameCache.h"

namespace studio::test {

/// One bone's set-up record as the tests write it.
struct BoneSpec {
    std::string name;
    std::string parent;
    float x{0};
    float y{0};
    float rotation{0}; ///< radians, counter-clockwise
    std::vector<std::string> displays;
    int zOrder{0};
    float scaleX{1};
    float scaleY{1};
};

/**
 * The running view plus a 16 x 16 sheet of four 8 x 8 frames, "red.png" and "green.png" on top,
 * "blue.png" and "white.png" below, and helpers that register armature data in code. Everything
 * registered goes with the data manager at the end of the test.
 */
class ArmatureFixture : public mica::test::ViewFixture {
protected:
    void SetUp() override
    {
        // The base class goes first because the sheet's texture needs the running view.
        ViewFixture::SetUp();
        addSheet(false);
    }
    void TearDown() override
    {
        // Armature data and frames are dropped while the view still exists; the base class takes
        // the view down last.
        ArmatureDataManager::destroyInstance();
        mica::SpriteFrameCache::getInstance()->removeSpriteFrames();
        ViewFixture::TearDown();
    }

    /// The sheet; `premultiplied` marks the texture as holding premultiplied alpha.
    mica::Texture2D* addSheet(bool premultiplied, const std::string& prefix = "")
    {
        // Starts white and opaque, and the loop leaves alpha at 255. Straight and premultiplied
        // colour bytes are then identical, so the flag changes only how the image is marked.
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                unsigned char* p = &pixels[static_cast<size_t>((y * 16 + x) * 4)];
                const bool right = x >= 8, below = y >= 8;
                // Red is lit top left and bottom right, green in the right half, blue in the lower
                // half, so the bottom right quarter gets all three and is white. Pixel (8, 0)
                // becomes 0, 255, 0.
                p[0] = (!below && !right) || (below && right) ? 255 : 0;
                p[1] = (!below && right) || (below && right) ? 255 : 0;
                p[2] = below ? 255 : 0;
            }
        }
        auto* image = new mica::Image();
        // EXPECT is used because an ASSERT macro can only return from a void function; after a
        // failure here the code runs on.
        EXPECT_TRUE(image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8, premultiplied));
        auto* texture = new mica::Texture2D();
        EXPECT_TRUE(texture->initWithImage(image));
        image->release();
        // The frames touch without padding, so smoothed sampling would mix neighbouring colours at
        // their edges.
        texture->setAliasTexParameters();
        // SetUp has already used the bare names, so a second sheet needs a prefix to keep its
        // frames apart: "pm_" gives "pm_red.png".
        const std::pair<const char*, mica::Rect> frames[] = {{"red", mica::Rect(0, 0, 8, 8)},
                                                             {"green", mica::Rect(8, 0, 8, 8)},
                                                             {"blue", mica::Rect(0, 8, 8, 8)},
                                                             {"white", mica::Rect(8, 8, 8, 8)}};
        for (const auto& frame : frames)
            mica::SpriteFrameCache::getInstance()->addSpriteFrame(mica::SpriteFrame::createWithTexture(texture, frame.second),
                                                                  prefix + frame.first + ".png");
        // The creating reference is given up only after the frames are made. A caller that keeps
        // the pointer beyond the pool's next drain depends on some other reference.
        texture->autorelease();
        return texture;
    }

    /// Registers texture data (pivot, contours) under a display's texture name.
    TextureData* addTexture(const std::string& name, float pivotX, float pivotY,
                            std::initializer_list<std::vector<mica::Vec2>> contours = {})
    {
        TextureData* data = TextureData::create();
        data->name = name;
        data->pivotX = pivotX;
        data->pivotY = pivotY;
        for (const auto& vertices : contours) {
            ContourData* contour = ContourData::create();
            contour->vertexList = vertices;
            data->addContourData(contour);
        }
        ArmatureDataManager::getInstance()->addTextureData(name, data);
        return data;
    }

    static DisplayData* spriteDisplay(const std::string& name, const BaseData* skin = nullptr)
    {
        SpriteDisplayData* data = SpriteDisplayData::create();
        data->displayName = name;
        // Without a skin the display keeps its default skinData.
        if (skin)
            data->skinData.copy(skin);
        return data;
    }
    static DisplayData* armatureDisplay(const std::string& name)
    {
        ArmatureDisplayData* data = ArmatureDisplayData::create();
        data->displayName = name;
        return data;
    }

    /**
     * Registers armature and animation data under `name`: the bones, and a first movement
     * "stand" that shows each bone's display 0 (bones listed in `hiddenInFirstMovement` get no
     * frames). Display names ending in "@" are nested armatures.
     */
    ArmatureData* addArmature(const std::string& name, const std::vector<BoneSpec>& bones, float dataVersion = 0.3f,
                              const std::vector<std::string>& hiddenInFirstMovement = {})
    {
        ArmatureData* armature = ArmatureData::create();
        armature->name = name;
        armature->dataVersion = dataVersion;
        MovementData* movement = MovementData::create();
        movement->name = "stand";
        for (const BoneSpec& spec : bones) {
            BoneData* bone = BoneData::create();
            bone->name = spec.name;
            bone->parentName = spec.parent;
            bone->x = spec.x;
            bone->y = spec.y;
            // Equal and opposite skews turn both axes by the same angle, which is a plain
            // rotation: 0.5 becomes skewX -0.5 and skewY 0.5.
            bone->skewX = -spec.rotation;
            bone->skewY = spec.rotation;
            bone->scaleX = spec.scaleX;
            bone->scaleY = spec.scaleY;
            bone->zOrder = spec.zOrder;
            for (const std::string& display : spec.displays) {
                // The empty check guards back(), which is undefined on an empty string; an empty
                // name becomes a sprite display. "ball@" becomes a nested armature display named
                // "ball".
                if (!display.empty() && display.back() == '@')
                    bone->addDisplayData(armatureDisplay(display.substr(0, display.size() - 1)));
                else
                    bone->addDisplayData(spriteDisplay(display));
            }
            armature->addBoneData(bone);
            // Comes after addBoneData, so a hidden bone still belongs to the armature and is
            // merely absent from the movement.
            if (std::find(hiddenInFirstMovement.begin(), hiddenInFirstMovement.end(), spec.name)
                != hiddenInFirstMovement.end())
                continue;
            MovementBoneData* frames = MovementBoneData::create();
            frames->name = spec.name;
            frames->addFrameData(FrameData::create());
            movement->addMovementBoneData(frames);
        }
        AnimationData* animation = AnimationData::create();
        animation->name = name;
        animation->addMovement(movement);
        ArmatureDataManager::getInstance()->addArmatureData(name, armature);
        ArmatureDataManager::getInstance()->addAnimationData(name, animation);
        return armature;
    }
};

} // namespace studio::test
