#include "editor-support/studio/armature/Bone.h"

#include <algorithm>
#include <climits>
#include <new>

#include "core/base/Log.h"
#include "core/math/AffineTransform.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/ColliderDetector.h"
#include "editor-support/studio/armature/DisplayFactory.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "editor-support/studio/armature/TransformHelp.h"
#include "editor-support/studio/armature/Tween.h"

namespace studio {

namespace {
constexpr float kFrameValuesRelativeVersion = 0.3f;
constexpr float kDegreesToRadians = 0.017453292f;
// Nodes walked up from a bone looking for its own display: past that, the tree is taken as
// holding none.
constexpr int kMaxDrawnRootWalk = 4096;
// Armatures shown one inside the other that a bone's place is followed through.
constexpr int kMaxOuterBones = 64;

template <typename T>
void releaseOwned(T*& object)
{
    if (object)
        object->release();
    object = nullptr;
}
} // namespace

Bone* Bone::create()
{
    return create("");
}

Bone* Bone::create(const std::string& name)
{
    auto* bone = new (std::nothrow) Bone();
    if (bone == nullptr)
        return nullptr;
    if (!bone->init(name)) {
        delete bone;
        return nullptr;
    }
    bone->autorelease();
    return bone;
}

Bone::~Bone()
{
    // Released rather than deleted: the animation may still hold the tween for a moment, and
    // then it must not reach this bone or its pose.
    if (m_tween)
        m_tween->detachBone();
    if (m_displayManager)
        m_displayManager->detachBone();
    releaseOwned(m_tweenData);
    releaseOwned(m_tween);
    releaseOwned(m_displayManager);
    releaseOwned(m_worldInfo);
    if (m_boneData)
        m_boneData->release();
    if (m_childArmature)
        m_childArmature->release();
}

bool Bone::init()
{
    return init("");
}

bool Bone::init(const std::string& name)
{
    Node::init();
    setName(name);

    if (m_tween)
        m_tween->detachBone();
    releaseOwned(m_tweenData);
    m_tweenData = new (std::nothrow) FrameData();
    releaseOwned(m_tween);
    m_tween = new (std::nothrow) Tween();
    if (m_displayManager)
        m_displayManager->detachBone();
    releaseOwned(m_displayManager);
    m_displayManager = new (std::nothrow) DisplayManager();
    releaseOwned(m_worldInfo);
    m_worldInfo = new (std::nothrow) BaseData();
    if (m_tweenData == nullptr || m_tween == nullptr || m_displayManager == nullptr || m_worldInfo == nullptr)
        return false;
    m_tween->init(this);
    m_displayManager->init(this);

    BoneData* placeholder = new (std::nothrow) BoneData();
    if (placeholder == nullptr)
        return false;
    placeholder->init();
    if (m_boneData)
        m_boneData->release();
    m_boneData = placeholder;
    return true;
}

void Bone::setBoneData(BoneData* boneData)
{
    if (boneData == nullptr)
        return;
    if (boneData != m_boneData) {
        boneData->retain();
        if (m_boneData)
            m_boneData->release();
        m_boneData = boneData;
    }
    setName(m_boneData->name);
    // Already a child of the armature: its place among the siblings follows the new z order.
    if (m_parent && getLocalZOrder() != m_boneData->zOrder)
        m_parent->reorderChild(this, m_boneData->zOrder);
    else
        _setLocalZOrder(m_boneData->zOrder);
    m_displayManager->initDisplayList(m_boneData);
}

void Bone::setArmature(Armature* armature)
{
    m_armature.reset(armature);
    // The display is drawn by the armature the bone is in now, or by none.
    if (m_displayManager)
        m_displayManager->updateShownNode();
    if (armature) {
        m_tween->setAnimation(armature->getAnimation());
        m_dataVersion = armature->getArmatureData() ? armature->getArmatureData()->dataVersion : 0.0f;
        m_outerBone.reset(armature->getParentBone());
    } else {
        m_outerBone.reset();
        // Out of the armature: no frame events for an animation that may not outlive it.
        if (m_tween)
            m_tween->setAnimation(nullptr);
    }
}

void Bone::update(float delta)
{
    Bone* parentBone = m_parentBone.get();
    Bone* outerBone = m_outerBone.get();
    Armature* armature = m_armature.get();
    if (parentBone)
        m_poseDirty = m_poseDirty || parentBone->isTransformDirty();
    if (outerBone && !m_poseDirty)
        m_poseDirty = outerBone->isTransformDirty();
    // Shown by an outer bone, the armature's own transform is part of where the bone is drawn:
    // asked first, so that a move of the armature marks it.
    if (outerBone && armature && !m_poseDirty) {
        armature->getNodeToParentTransform();
        m_poseDirty = armature->getArmatureTransformDirty();
    }

    if (m_poseDirty) {
        m_worldInfo->copy(m_tweenData);
        if (m_dataVersion >= kFrameValuesRelativeVersion) {
            TransformHelp::nodeConcat(*m_worldInfo, *m_boneData);
            m_worldInfo->scaleX -= 1;
            m_worldInfo->scaleY -= 1;
        }
        // The node's own properties act as an offset that scripts set on top of the animation
        // (read as members: no bone class overrides their getters, and this runs for every bone).
        m_worldInfo->x += m_position.x;
        m_worldInfo->y += m_position.y;
        m_worldInfo->scaleX *= m_scaleX;
        m_worldInfo->scaleY *= m_scaleY;
        m_worldInfo->skewX = m_worldInfo->skewX + m_skewX + m_rotationZ_X * kDegreesToRadians;
        m_worldInfo->skewY = m_worldInfo->skewY + m_skewY - m_rotationZ_Y * kDegreesToRadians;

        // The pose in the bone's own armature; an outer bone places that armature as a whole.
        if (parentBone)
            applyParentTransform(parentBone);
        TransformHelp::nodeToMatrix(*m_worldInfo, m_boneToOwnArmatureMatrix);
        m_boneToArmatureMatrix = m_boneToOwnArmatureMatrix;
        // Drawn in the outermost armature's space: on the outer bone, the armature's own transform
        // (its position, turn, scale and anchor, which a body sets) on top, then the pose. So the
        // armature's node space holds its bones where they are drawn, as any display's does.
        if (outerBone && armature)
            m_boneToArmatureMatrix = outerBone->getNodeToArmatureTransform() * armature->getNodeToParentTransform() *
                m_boneToOwnArmatureMatrix;
    }

    // The armature is read only when its answer counts: a posed bone updates its display anyway.
    bool dirty = m_poseDirty;
    if (!dirty && armature)
        dirty = armature->getArmatureTransformDirty();
    DisplayFactory::updateDisplay(this, delta, dirty);

    // By position and held: a display update may reach game code that edits the bone tree.
    for (long i = 0; i < m_childBones.size(); ++i) {
        auto* child = static_cast<Bone*>(m_childBones.at(i));
        child->retain();
        child->update(delta);
        child->release();
    }
    m_poseDirty = false;
}

void Bone::placeOnOuterBone(const mica::Mat4& armatureToOuter)
{
    if (m_outerBone.get() == nullptr)
        return;
    const mica::Mat4 toArmature = armatureToOuter * m_boneToOwnArmatureMatrix;
    if (toArmature == m_boneToArmatureMatrix)
        return;
    m_boneToArmatureMatrix = toArmature;
    mica::Node* display = getDisplayRenderNode();
    if (display == nullptr || m_displayManager->isNodeShownElsewhere())
        return;
    switch (getDisplayRenderNodeType()) {
    case CS_DISPLAY_SPRITE:
        if (Skin* skin = m_displayManager->getDisplayRenderSkin())
            skin->updateArmatureTransform();
        break;
    case CS_DISPLAY_ARMATURE:
    case CS_DISPLAY_PARTICLE:
        // A nested armature is placed as it is drawn; particles keep their own world.
        break;
    default:
        display->setAdditionalTransform(&m_boneToArmatureMatrix);
        break;
    }
}

void Bone::applyParentTransform(Bone* parent)
{
    const float x = m_worldInfo->x;
    const float y = m_worldInfo->y;
    const float* m = parent->m_boneToOwnArmatureMatrix.m;
    const BaseData* parentInfo = parent->m_worldInfo;
    m_worldInfo->x = x * m[0] + y * m[4] + parentInfo->x;
    m_worldInfo->y = x * m[1] + y * m[5] + parentInfo->y;
    m_worldInfo->scaleX *= parentInfo->scaleX;
    m_worldInfo->scaleY *= parentInfo->scaleY;
    m_worldInfo->skewX += parentInfo->skewX;
    m_worldInfo->skewY += parentInfo->skewY;
}

void Bone::updateDisplayedColor(const mica::Color3B& parentColor)
{
    m_realColor = mica::Color3B::WHITE;
    Node::updateDisplayedColor(parentColor);
    if (m_cascadeColorEnabled)
        for (mica::Node* child : m_childBones)
            child->updateDisplayedColor(m_displayedColor);
}

void Bone::updateDisplayedOpacity(uint8_t parentOpacity)
{
    m_realOpacity = 255;
    Node::updateDisplayedOpacity(parentOpacity);
    if (m_cascadeOpacityEnabled)
        for (mica::Node* child : m_childBones)
            child->updateDisplayedOpacity(m_displayedOpacity);
}

void Bone::updateColor()
{
    mica::Node* display = m_displayManager ? m_displayManager->getDisplayRenderNode() : nullptr;
    // A node another bone took up later takes that bone's colour.
    if (display == nullptr || m_displayManager->isNodeShownElsewhere())
        return;
    // In 64 bits: a frame's colour is a file's int, which may lie far outside a byte.
    const long long red = static_cast<long long>(m_tweenData->r) * m_displayedColor.r / 255;
    const long long green = static_cast<long long>(m_tweenData->g) * m_displayedColor.g / 255;
    const long long blue = static_cast<long long>(m_tweenData->b) * m_displayedColor.b / 255;
    const long long alpha = static_cast<long long>(m_tweenData->a) * m_displayedOpacity / 255;
    display->setColor(mica::Color3B(static_cast<uint8_t>(red & 0xff), static_cast<uint8_t>(green & 0xff),
                                    static_cast<uint8_t>(blue & 0xff)));
    display->setOpacity(static_cast<uint8_t>(alpha & 0xff));
}

void Bone::updateZOrder()
{
    // Both orders come from the file: their sum is held to what an int holds.
    long long zOrder = m_tweenData->zOrder;
    if (m_dataVersion >= kFrameValuesRelativeVersion)
        zOrder += m_boneData->zOrder;
    setLocalZOrder(static_cast<int>(std::clamp<long long>(zOrder, INT_MIN, INT_MAX)));
}

void Bone::setLocalZOrder(int zOrder)
{
    if (getLocalZOrder() != zOrder)
        Node::setLocalZOrder(zOrder);
}

mica::Mat4 Bone::getNodeToWorldTransform() const
{
    Armature* armature = m_armature.get();
    if (armature == nullptr)
        return m_boneToArmatureMatrix;
    // The bone's transform first, then the armature's: as its skin is drawn. A nested armature's
    // bones are drawn in the space of the outermost one, on the outer bones as they stand now.
    return mica::TransformConcat(armature->getDrawingArmature()->getNodeToWorldTransform(), currentToArmatureTransform());
}

mica::Mat4 Bone::currentToArmatureTransform() const
{
    // Bones up to the outermost armature's, walked rather than recursed and bounded: armatures
    // may show each other in a loop.
    const Bone* chain[kMaxOuterBones];
    int count = 0;
    for (const Bone* b = this; b != nullptr && count < kMaxOuterBones; b = b->m_outerBone.get())
        chain[count++] = b;
    const Bone* top = chain[count - 1];
    if (top->m_outerBone.get() != nullptr || top->m_armature.get() == nullptr)
        return m_boneToArmatureMatrix;
    mica::Mat4 m = top->m_boneToArmatureMatrix;
    for (int i = count - 2; i >= 0; --i) {
        const Armature* armature = chain[i]->m_armature.get();
        if (armature == nullptr)
            return m_boneToArmatureMatrix;
        m = m * armature->getNodeToParentTransform() * chain[i]->m_boneToOwnArmatureMatrix;
    }
    return m;
}

mica::AffineTransform Bone::getNodeToWorldAffineTransform() const
{
    // The same answer as the matrix form: where the bone's pose is drawn.
    mica::AffineTransform t;
    mica::GLToCGAffine(getNodeToWorldTransform().m, &t);
    return t;
}

mica::Node* Bone::getDrawnRoot() const
{
    // Only while drawn by this bone's armature: out of one, or taken up by another bone later,
    // its bodies are not this bone's.
    mica::Node* shown = m_displayManager ? m_displayManager->getDrawnNode() : nullptr;
    if (shown == nullptr)
        return nullptr;
    // A display that holds this bone's armature, in its tree or through the nodes drawing it,
    // would take the walks down the displays round without end.
    const mica::Node* node = this;
    for (int steps = 0; node != nullptr && steps < kMaxDrawnRootWalk; ++steps) {
        if (node == shown)
            return nullptr;
        const mica::Node* up = node->getParent();
        if (up == nullptr)
            up = node->getDrawingParent();
        if (up == nullptr) {
            if (const auto* armature = dynamic_cast<const Armature*>(node))
                up = armature->getParentBone();
        }
        node = up;
    }
    return shown;
}

void Bone::setBlendFunc(const mica::BlendFunc& blendFunc)
{
    if (m_blendFunc.src != blendFunc.src || m_blendFunc.dst != blendFunc.dst) {
        m_blendFunc = blendFunc;
        m_blendDirty = true;
    }
}

void Bone::addChildBone(Bone* child)
{
    if (child == nullptr || child == this)
        return;
    // A bone above this one would close a loop that updates and draws without end.
    for (const Bone* above = m_parentBone.get(); above != nullptr; above = above->m_parentBone.get()) {
        if (above == child) {
            mica::log("Bone: \"%s\" is above \"%s\": not made its child", child->getName().c_str(),
                      getName().c_str());
            return;
        }
    }
    if (m_childBones.empty())
        m_childBones.reserve(4);
    if (m_childBones.contains(child))
        return;
    m_childBones.pushBack(child);
    child->setParentBone(this);
}

void Bone::removeChildBone(Bone* child, bool recursion)
{
    if (child == nullptr || !m_childBones.contains(child))
        return;
    if (recursion) {
        const mica::Vector<mica::Node*> grandChildren = child->m_childBones;
        for (mica::Node* grandChild : grandChildren)
            child->removeChildBone(static_cast<Bone*>(grandChild), true);
    }
    child->setParentBone(nullptr);
    child->getDisplayManager()->setCurrentDecorativeDisplay(nullptr);
    m_childBones.eraseObject(child);
}

void Bone::removeFromParent(bool recursion)
{
    if (Bone* parent = m_parentBone.get())
        parent->removeChildBone(this, recursion);
}

void Bone::setChildArmature(Armature* childArmature)
{
    if (childArmature == m_childArmature)
        return;
    // Another bone may show the armature now: its link stays.
    if (childArmature == nullptr && m_childArmature && m_childArmature->getParentBone() == this)
        m_childArmature->setParentBone(nullptr);
    if (childArmature)
        childArmature->retain();
    if (m_childArmature)
        m_childArmature->release();
    m_childArmature = childArmature;
}

ColliderDetector* Bone::getColliderDetector() const
{
    DecorativeDisplay* display = m_displayManager ? m_displayManager->getCurrentDecorativeDisplay() : nullptr;
    return display ? display->getColliderDetector() : nullptr;
}

mica::Node* Bone::getDisplayRenderNode() const
{
    return m_displayManager->getDisplayRenderNode();
}

int Bone::getDisplayRenderNodeType() const
{
    return m_displayManager->getDisplayRenderNodeType();
}

void Bone::addDisplay(DisplayData* displayData, int index)
{
    m_displayManager->addDisplay(displayData, index);
}

void Bone::addDisplay(mica::Node* display, int index)
{
    m_displayManager->addDisplay(display, index);
}

void Bone::removeDisplay(int index)
{
    m_displayManager->removeDisplay(index);
}

void Bone::changeDisplayWithIndex(int index, bool force)
{
    m_displayManager->changeDisplayWithIndex(index, force);
}

void Bone::changeDisplayWithName(const std::string& name, bool force)
{
    m_displayManager->changeDisplayWithName(name, force);
}

} // namespace studio
