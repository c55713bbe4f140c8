/*
 * Turns a sprite's offset on a bone into a quad in armature space and queues that quad for
 * drawing. The offset is kept as a matrix, combined with the bone's matrix into the node's
 * transform, and the sprite's rectangle is mapped through the result to give the four corners.
 * Drawing computes no corners itself, so updateTransform has to run before draw for a change of
 * placement to show. World transforms are built on demand by putting the drawing armature's own
 * world transform in front.
 */
#include "editor-support/studio/armature/Skin.h"

#include <new>

#include "core/frame/Director.h"
#include "core/math/AffineTransform.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

namespace studio {

namespace {
constexpr float kRadiansToDegrees = 57.29578f;

// Shared end of the factories: a skin that failed to initialise is deleted and null returned,
// while a good one is autoreleased, so a caller that keeps it must retain it.
Skin* finish(Skin* skin, bool initialised)
{
    if (!initialised) {
        delete skin;
        return nullptr;
    }
    skin->autorelease();
    return skin;
}
} // namespace

Skin* Skin::create()
{
    auto* skin = new (std::nothrow) Skin();
    return skin ? finish(skin, skin->init()) : nullptr;
}

Skin* Skin::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    auto* skin = new (std::nothrow) Skin();
    return skin ? finish(skin, skin->initWithSpriteFrameName(spriteFrameName)) : nullptr;
}

Skin* Skin::create(const std::string& fileName)
{
    auto* skin = new (std::nothrow) Skin();
    return skin ? finish(skin, skin->initWithFile(fileName)) : nullptr;
}

bool Skin::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    const bool initialised = Sprite::initWithSpriteFrameName(spriteFrameName);
    // Stored whether or not the base initialisation succeeded; the result returned is the base's
    // alone.
    m_displayName = spriteFrameName;
    return initialised;
}

bool Skin::initWithFile(const std::string& fileName)
{
    const bool initialised = Sprite::initWithFile(fileName);
    m_displayName = fileName;
    return initialised;
}

void Skin::setSkinData(const BaseData& data)
{
    m_skinData.copy(&data);
    setScaleX(m_skinData.scaleX);
    setScaleY(m_skinData.scaleY);
    setRotationSkewX(m_skinData.skewX * kRadiansToDegrees);
    setRotationSkewY(m_skinData.skewY * -kRadiansToDegrees);
    setPosition(m_skinData.x, m_skinData.y);
    // Captured after the setters and before the bone is applied, so the matrix holds the offset
    // alone; taken later, it would count the bone's part twice.
    m_skinMatrix = getNodeToParentTransform();
    updateArmatureTransform();
}

// A null bone, or one without an armature, leaves m_armature as it was.
void Skin::setBone(Bone* bone)
{
    m_bone.reset(bone);
    if (bone && bone->getArmature())
        m_armature = bone->getArmature();
}

void Skin::updateArmatureTransform()
{
    Bone* bone = m_bone.get();
    if (bone == nullptr) {
        setNodeToParentTransform(m_skinMatrix);
        return;
    }
    // The right-hand matrix acts first: the offset places the sprite on the bone, then the bone
    // places it in the armature.
    setNodeToParentTransform(mica::TransformConcat(bone->getNodeToArmatureTransform(), m_skinMatrix));
}

void Skin::updateTransform()
{
    if (!isVisible()) {
        // A hidden skin collapses to a single point, so its quad covers no area even if it is
        // still submitted.
        m_quad.bl.vertices = m_quad.br.vertices = m_quad.tl.vertices = m_quad.tr.vertices = mica::Vec3(0, 0, 0);
        m_quadCommand.setQuadsInPlane(true);
        return;
    }
    // Showing the node again marks its transform dirty, which would rebuild it from the offset
    // alone: the bone's part is put back first.
    if (m_transformDirty)
        updateArmatureTransform();
    const mica::Mat4& m = getNodeToParentTransform();
    const float x1 = m_offsetPosition.x;
    const float y1 = m_offsetPosition.y;
    const float x2 = x1 + m_rect.size.width;
    const float y2 = y1 + m_rect.size.height;
    const float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
    const float z = getPositionZ();
    // With a 10 by 20 rectangle at offset (0, 0), scale 2 and translation (5, 7), bl is (5, 7) and
    // tr is (25, 47).
    m_quad.bl.vertices = mica::Vec3(x1 * a + y1 * c + tx, x1 * b + y1 * d + ty, z);
    m_quad.br.vertices = mica::Vec3(x2 * a + y1 * c + tx, x2 * b + y1 * d + ty, z);
    m_quad.tl.vertices = mica::Vec3(x1 * a + y2 * c + tx, x1 * b + y2 * d + ty, z);
    m_quad.tr.vertices = mica::Vec3(x2 * a + y2 * c + tx, x2 * b + y2 * d + ty, z);
    m_quadCommand.setQuadsInPlane(z == 0);
}

void Skin::draw(mica::Renderer* renderer, const mica::Mat4& /*transform*/, uint32_t /*flags*/)
{
    // Drawn by its armature, not visited: marked here, so that a bone removed before the render
    // keeps its skin until the quad is drawn.
    markQueued();
    // The quad is in armature space: the matrix is the armature's, which its visit loaded.
    const mica::Mat4& modelView = mica::Director::getInstance()->getMatrix(mica::MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    m_skinCommand.init(getGlobalZOrder(), m_texture ? m_texture->getName() : 0, getGLProgramState(), m_blendFunc,
                       &m_quad, 1, modelView);
    renderer->addCommand(&m_skinCommand);
}

mica::Mat4 Skin::getNodeToWorldTransform() const
{
    Bone* bone = m_bone.get();
    // On a nested armature's bone: placed on the outer bones first, as the next draw places it.
    if (bone != nullptr && bone->getArmature() != nullptr)
        bone->getArmature()->placeDrawnNodes();
    // Read only after the placing above, which may change this transform.
    const mica::Mat4& toArmature = getNodeToParentTransform();
    if (bone == nullptr || bone->getArmature() == nullptr)
        return toArmature;
    // The drawing armature is used because the skin's transform is relative to it, even when the
    // bone belongs to a nested armature.
    return mica::TransformConcat(bone->getArmature()->getDrawingArmature()->getNodeToWorldTransform(), toArmature);
}

// Like getNodeToWorldTransform, but the origin is moved to the anchor point while rotation and
// scale stay: anchor (10, 20) under scale 2 and translation (5, 7) gives translation (25, 47).
mica::Mat4 Skin::getNodeToWorldTransformAR() const
{
    Bone* bone = m_bone.get();
    if (bone != nullptr && bone->getArmature() != nullptr)
        bone->getArmature()->placeDrawnNodes();
    mica::Mat4 displayTransform = getNodeToParentTransform();
    const mica::Vec2 anchor = mica::PointApplyTransform(getAnchorPointInPoints(), displayTransform);
    displayTransform.m[12] = anchor.x;
    displayTransform.m[13] = anchor.y;
    if (bone == nullptr || bone->getArmature() == nullptr)
        return displayTransform;
    return mica::TransformConcat(bone->getArmature()->getDrawingArmature()->getNodeToWorldTransform(),
                                 displayTransform);
}

} // namespace studio
