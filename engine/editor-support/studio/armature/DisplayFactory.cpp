/*
 * Builds the node for a display record according to its type, then keeps it in step with its bone
 * on every update. The add calls first store a private, typed copy of the given data in the entry
 * and then go on to the matching create call, which reads its data back from the entry. The create
 * calls therefore need the entry's data to be set already. A node that cannot be made is stored as
 * null, so callers must expect entries with nothing to show.
 */
#include "editor-support/studio/armature/DisplayFactory.h"

#include "core/base/Log.h"
#include "core/math/AffineTransform.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DecorativeDisplay.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "editor-support/studio/armature/TransformHelp.h"
#include "effects/ParticleSystemQuad.h"

namespace studio {

namespace {
constexpr float kFrameValuesRelativeVersion = 0.3f;
} // namespace

// The data must not be null, as its type is read at once; DisplayManager::addDisplay turns null
// away before calling. An unlisted type leaves the entry unchanged.
void DisplayFactory::addDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData)
{
    switch (displayData->displayType) {
    case CS_DISPLAY_SPRITE:
        addSpriteDisplay(bone, display, displayData);
        break;
    case CS_DISPLAY_ARMATURE:
        addArmatureDisplay(bone, display, displayData);
        break;
    case CS_DISPLAY_PARTICLE:
        addParticleDisplay(bone, display, displayData);
        break;
    default:
        break;
    }
}

// Uses the entry's data as it is, without copying. Entries built from a bone's list thus share
// their records with the BoneData.
void DisplayFactory::createDisplay(Bone* bone, DecorativeDisplay* display)
{
    DisplayData* data = display->getDisplayData();
    if (data == nullptr)
        return;
    switch (data->displayType) {
    case CS_DISPLAY_SPRITE:
        createSpriteDisplay(bone, display);
        break;
    case CS_DISPLAY_ARMATURE:
        createArmatureDisplay(bone, display);
        break;
    case CS_DISPLAY_PARTICLE:
        createParticleDisplay(bone, display);
        break;
    default:
        break;
    }
}

void DisplayFactory::updateDisplay(Bone* bone, float dt, bool dirty)
{
    mica::Node* display = bone->getDisplayRenderNode();
    // A node another bone took up later is placed by that bone alone.
    if (display == nullptr || bone->getDisplayManager()->isNodeShownElsewhere())
        return;
    mica::Node* held = nullptr;

    switch (bone->getDisplayRenderNodeType()) {
    case CS_DISPLAY_SPRITE:
        // A skin only needs placing again when the bone has moved, while particles and nested
        // armatures must advance with time even under a still bone.
        if (dirty) {
            if (Skin* skin = bone->getDisplayManager()->getDisplayRenderSkin())
                skin->updateArmatureTransform();
        }
        break;
    case CS_DISPLAY_PARTICLE:
        updateParticleDisplay(bone, display, dt);
        break;
    case CS_DISPLAY_ARMATURE:
        // Held to the end: the nested armature's event handlers may change this bone's displays.
        held = display;
        held->retain();
        display->sortAllChildren();
        display->update(dt);
        break;
    // Other nodes keep their own position, and the bone's transform is applied on top of it. It is
    // set on each update, dirty or not.
    default: {
        mica::Mat4 toArmature = bone->getNodeToArmatureTransform();
        display->setAdditionalTransform(&toArmature);
        break;
    }
    }

    // Looked up after the switch, since handlers run by a nested armature's update may have
    // changed the entry shown.
    DecorativeDisplay* current = bone->getDisplayManager()->getCurrentDecorativeDisplay();
    if (dirty && current && current->getColliderDetector()) {
        // The detector gets the node's transform with its origin moved to the anchor point. With
        // no rotation or scale, a translation of (90, 30) and an anchor of (10, 20) points give
        // (100, 50), written to elements 12 and 13, which hold the x and y translation.
        mica::Mat4 transform = display->getNodeToParentTransform();
        const mica::Vec2 anchor = mica::PointApplyTransform(display->getAnchorPointInPoints(), transform);
        transform.m[12] = anchor.x;
        transform.m[13] = anchor.y;
        Armature* armature = bone->getArmature();
        // Without an armature there is no outer transform to add, so the identity stands in.
        const mica::Mat4 toParent =
            armature ? armature->getDrawingArmature()->getNodeToParentTransform() : mica::Mat4::IDENTITY;
        current->getColliderDetector()->updateTransform(mica::TransformConcat(toParent, transform));
    }
    // Released last, because the collider step above still reads the node.
    if (held)
        held->release();
}

void DisplayFactory::addSpriteDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData)
{
    // Copied so that later changes to the entry's data do not reach the caller's record.
    SpriteDisplayData* data = SpriteDisplayData::create();
    data->copy(displayData);
    display->setDisplayData(data);
    createSpriteDisplay(bone, display);
}

void DisplayFactory::createSpriteDisplay(Bone* bone, DecorativeDisplay* display)
{
    // The cast is unchecked: it relies on displayType being CS_DISPLAY_SPRITE only on real
    // SpriteDisplayData.
    auto* displayData = static_cast<SpriteDisplayData*>(display->getDisplayData());
    // The extension is swapped for ".png" whatever it was: "hand.psd" looks up the sprite frame
    // "hand.png".
    const std::string textureName = DisplayData::changeDisplayToTexture(displayData->displayName);
    Skin* skin = textureName.empty() ? Skin::create() : Skin::createWithSpriteFrameName(textureName + ".png");
    // Stored before the null check, so that a failed skin also clears the node the entry held
    // before.
    display->setDisplay(skin);
    if (skin == nullptr)
        return;

    skin->setBone(bone);
    initSpriteDisplay(bone, display, displayData->displayName, skin);
    Armature* armature = bone ? bone->getArmature() : nullptr;
    if (armature) {
        ArmatureData* armatureData = armature->getArmatureData();
        // From version 0.3 on, the skin uses its own offset. Older data, such as the default 0.1,
        // and an armature without data use the bone's record. With no armature, neither is set.
        if (armatureData && armatureData->dataVersion >= kFrameValuesRelativeVersion)
            skin->setSkinData(displayData->skinData);
        else
            skin->setSkinData(*bone->getBoneData());
    }
}

// Also called by DisplayManager for a ready-made skin. Without texture data under the name, the
// skin keeps its anchor and no detector is made.
void DisplayFactory::initSpriteDisplay(Bone* bone, DecorativeDisplay* display, const std::string& displayName, Skin* skin)
{
    const std::string textureName = DisplayData::changeDisplayToTexture(displayName);
    TextureData* textureData = ArmatureDataManager::getInstance()->getTextureData(textureName);
    if (textureData == nullptr)
        return;
    skin->setAnchorPoint(mica::Vec2(textureData->pivotX, textureData->pivotY));
    if (!textureData->contourDataList.empty()) {
        ColliderDetector* detector = ColliderDetector::create(bone);
        if (detector == nullptr)
            return;
        detector->addContourDataList(textureData->contourDataList);
        display->setColliderDetector(detector);
    }
}

void DisplayFactory::addArmatureDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData)
{
    ArmatureDisplayData* data = ArmatureDisplayData::create();
    data->copy(displayData);
    display->setDisplayData(data);
    createArmatureDisplay(bone, display);
}

void DisplayFactory::createArmatureDisplay(Bone* bone, DecorativeDisplay* display)
{
    // A reference into the entry's data. It stays valid below because setDisplay replaces only the
    // node.
    const std::string& name = display->getDisplayData()->displayName;
    // Both checks must come before Armature::create, which builds the bones and their displays and
    // so can return here. If A shows B and B shows A, the second request for A finds it still
    // being built and ends the ring with a null node.
    if (Armature::isBeingBuilt(name)) {
        mica::log("Armature: the nested armature \"%s\" contains itself: not shown", name.c_str());
        display->setDisplay(nullptr);
        return;
    }
    // Stops long chains of different names, which the check above does not catch: at a build depth
    // of 16 no further armature is created.
    if (Armature::buildDepth() >= kMaxArmatureNesting) {
        mica::log("Armature: \"%s\" nests deeper than %d armatures: not shown", name.c_str(), kMaxArmatureNesting);
        display->setDisplay(nullptr);
        return;
    }
    display->setDisplay(Armature::create(name, bone));
}

void DisplayFactory::addParticleDisplay(Bone* bone, DecorativeDisplay* display, DisplayData* displayData)
{
    ParticleDisplayData* data = ParticleDisplayData::create();
    data->copy(displayData);
    display->setDisplayData(data);
    createParticleDisplay(bone, display);
}

void DisplayFactory::createParticleDisplay(Bone* bone, DecorativeDisplay* display)
{
    // The display name is passed whole, extension included, unlike a sprite's.
    mica::ParticleSystemQuad* system = mica::ParticleSystemQuad::create(display->getDisplayData()->displayName);
    if (system == nullptr) {
        display->setDisplay(nullptr);
        return;
    }
    system->removeFromParentAndCleanup(true);
    // Only the parent pointer is set; the system is not added to the armature's children.
    if (bone && bone->getArmature())
        system->setParent(bone->getArmature());
    display->setDisplay(system);
}

void DisplayFactory::updateParticleDisplay(Bone* bone, mica::Node* display, float dt)
{
    // A scratch record for the split matrix. Position and scale are passed on to the system, its
    // skew values are not.
    BaseData node;
    TransformHelp::matrixToNode(bone->getNodeToArmatureTransform(), node);
    display->setPosition(node.x, node.y);
    display->setScaleX(node.scaleX);
    display->setScaleY(node.scaleY);
    display->update(dt);
}

} // namespace studio
