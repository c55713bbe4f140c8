#include "editor-support/studio/armature/DisplayManager.h"

#include <new>

#include "core/base/Log.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayFactory.h"
#include "editor-support/studio/armature/Skin.h"
#include "effects/ParticleSystemQuad.h"
#include "scene/Scene.h"

namespace studio {

DisplayManager* DisplayManager::create(Bone* bone)
{
    auto* manager = new (std::nothrow) DisplayManager();
    if (manager == nullptr)
        return nullptr;
    manager->init(bone);
    manager->autorelease();
    return manager;
}

DisplayManager::~DisplayManager()
{
    m_decorativeDisplayList.clear();
    if (m_displayRenderNode) {
        m_displayRenderNode->removeFromPhysicsWorld();
        m_displayRenderNode->setDrawingParent(nullptr);
        m_displayRenderNode->removeFromParentAndCleanup(true);
        if (m_displayRenderNode->getReferenceCount() > 0)
            m_displayRenderNode->release();
    }
}

bool DisplayManager::init(Bone* bone)
{
    m_bone.reset(bone);
    initDisplayList(bone ? bone->getBoneData() : nullptr);
    return true;
}

void DisplayManager::detachBone()
{
    m_bone.reset();
    updateDrawingParent();
}

void DisplayManager::updateDrawingParent()
{
    if (m_displayRenderNode == nullptr || dynamic_cast<Armature*>(m_displayRenderNode))
        return;
    Bone* bone = m_bone.get();
    m_displayRenderNode->setDrawingParent(bone ? bone->getArmature() : nullptr);
}

void DisplayManager::initDisplayList(BoneData* boneData)
{
    // The entry shown belongs to the list dropped here.
    if (m_currentDecorativeDisplay) {
        setCurrentDecorativeDisplay(nullptr);
        m_currentDisplayIndex = -1;
    }
    m_decorativeDisplayList.clear();
    if (boneData == nullptr)
        return;
    for (DisplayData* displayData : boneData->displayDataList) {
        DecorativeDisplay* entry = DecorativeDisplay::create();
        if (entry == nullptr)
            return;
        entry->setDisplayData(displayData);
        DisplayFactory::createDisplay(m_bone.get(), entry);
        m_decorativeDisplayList.pushBack(entry);
    }
}

bool DisplayManager::showsItself(mica::Node* display) const
{
    // An armature shown inside itself, on its own bone or one nested below it, would update and
    // draw itself without end.
    auto* shown = dynamic_cast<Armature*>(display);
    if (shown == nullptr)
        return false;
    for (Bone* owner = m_bone.get(); owner != nullptr;) {
        Armature* outer = owner->getArmature();
        if (outer == shown) {
            mica::log("Armature: \"%s\" cannot be a display inside itself", shown->getName().c_str());
            return true;
        }
        owner = outer ? outer->getParentBone() : nullptr;
    }
    return false;
}

void DisplayManager::addDisplay(DisplayData* displayData, int index)
{
    if (displayData == nullptr)
        return;
    DecorativeDisplay* entry = getDecorativeDisplayByIndex(index);
    if (entry == nullptr) {
        entry = DecorativeDisplay::create();
        if (entry == nullptr)
            return;
        m_decorativeDisplayList.pushBack(entry);
    }
    DisplayFactory::addDisplay(m_bone.get(), entry, displayData);
    if (index >= 0 && index == m_currentDisplayIndex) {
        m_currentDisplayIndex = -1;
        changeDisplayWithIndex(index, false);
    }
}

void DisplayManager::addDisplay(mica::Node* display, int index)
{
    if (display == nullptr)
        return;
    if (showsItself(display))
        return;
    DecorativeDisplay* entry = getDecorativeDisplayByIndex(index);
    if (entry == nullptr) {
        entry = DecorativeDisplay::create();
        if (entry == nullptr)
            return;
        m_decorativeDisplayList.pushBack(entry);
    }

    DisplayData* displayData = nullptr;
    if (auto* skin = dynamic_cast<Skin*>(display)) {
        skin->setBone(m_bone.get());
        SpriteDisplayData* spriteData = SpriteDisplayData::create();
        displayData = spriteData;
        DisplayFactory::initSpriteDisplay(m_bone.get(), entry, skin->getDisplayName(), skin);

        // The offset comes from the nearest sprite display data: the entry's own, else the
        // entries before the last one, searched downwards.
        SpriteDisplayData* source = dynamic_cast<SpriteDisplayData*>(entry->getDisplayData());
        for (long i = m_decorativeDisplayList.size() - 2; source == nullptr && i >= 0; --i)
            source = dynamic_cast<SpriteDisplayData*>(m_decorativeDisplayList.at(i)->getDisplayData());
        if (source) {
            skin->setSkinData(source->skinData);
            spriteData->skinData.copy(&source->skinData);
        } else {
            skin->setSkinData(BaseData());
        }
    } else if (dynamic_cast<mica::ParticleSystemQuad*>(display)) {
        displayData = ParticleDisplayData::create();
        display->removeFromParentAndCleanup(true);
        Bone* bone = m_bone.get();
        if (bone && bone->getArmature())
            display->setParent(bone->getArmature());
    } else if (auto* armature = dynamic_cast<Armature*>(display)) {
        displayData = ArmatureDisplayData::create();
        displayData->displayName = armature->getName();
        armature->setParentBone(m_bone.get());
    } else {
        displayData = DisplayData::create();
    }

    entry->setDisplay(display);
    entry->setDisplayData(displayData);

    if (index >= 0 && index == m_currentDisplayIndex) {
        m_currentDisplayIndex = -1;
        changeDisplayWithIndex(index, false);
    }
}

void DisplayManager::removeDisplay(int index)
{
    if (index < 0 || index >= m_decorativeDisplayList.size())
        return;
    if (index == m_currentDisplayIndex) {
        setCurrentDecorativeDisplay(nullptr);
        m_currentDisplayIndex = -1;
    } else if (index < m_currentDisplayIndex) {
        // The current entry moves down by one: the index follows it.
        --m_currentDisplayIndex;
    }
    m_decorativeDisplayList.erase(index);
}

void DisplayManager::changeDisplayWithIndex(int index, bool force)
{
    m_forceChangeDisplay = force;
    if (index == m_currentDisplayIndex || index >= m_decorativeDisplayList.size())
        return;
    m_currentDisplayIndex = index;
    if (index < 0) {
        if (m_displayRenderNode) {
            m_displayRenderNode->removeFromParentAndCleanup(true);
            setCurrentDecorativeDisplay(nullptr);
        }
        return;
    }
    setCurrentDecorativeDisplay(m_decorativeDisplayList.at(index));
}

void DisplayManager::changeDisplayWithName(const std::string& name, bool force)
{
    for (long i = 0; i < m_decorativeDisplayList.size(); ++i) {
        DisplayData* data = m_decorativeDisplayList.at(i)->getDisplayData();
        if (data && data->displayName == name) {
            changeDisplayWithIndex(static_cast<int>(i), force);
            return;
        }
    }
}

void DisplayManager::setCurrentDecorativeDisplay(DecorativeDisplay* display)
{
    if (m_currentDecorativeDisplay && m_currentDecorativeDisplay->getColliderDetector())
        m_currentDecorativeDisplay->getColliderDetector()->setActive(false);
    m_currentDecorativeDisplay = display;
    if (m_currentDecorativeDisplay && m_currentDecorativeDisplay->getColliderDetector())
        m_currentDecorativeDisplay->getColliderDetector()->setActive(true);

    mica::Node* displayNode = display ? display->getDisplay() : nullptr;
    if (showsItself(displayNode))
        displayNode = nullptr;
    // Held across the swap: the old and new node may be the same.
    if (displayNode)
        displayNode->retain();
    if (m_displayRenderNode) {
        // Out of the world first: the node no longer says where it is drawn.
        m_displayRenderNode->removeFromPhysicsWorld();
        m_displayRenderNode->setDrawingParent(nullptr);
        if (Bone* bone = m_bone.get(); bone && dynamic_cast<Armature*>(m_displayRenderNode))
            bone->setChildArmature(nullptr);
        m_displayRenderNode->removeFromParentAndCleanup(true);
        m_displayRenderNode->release();
    }
    m_displayRenderNode = displayNode;
    m_displayRenderSkin = dynamic_cast<Skin*>(displayNode);

    if (m_displayRenderNode) {
        if (auto* armature = dynamic_cast<Armature*>(m_displayRenderNode)) {
            if (Bone* bone = m_bone.get()) {
                bone->setChildArmature(armature);
                armature->setParentBone(bone);
            }
        } else if (auto* particles = dynamic_cast<mica::ParticleSystemQuad*>(m_displayRenderNode)) {
            particles->resetSystem();
        }
        if (Bone* bone = m_bone.get()) {
            m_displayRenderNode->setColor(bone->getDisplayedColor());
            m_displayRenderNode->setOpacity(bone->getDisplayedOpacity());
        }
        m_displayRenderNode->setVisible(m_visible);
        m_displayRenderNodeType = display->getDisplayData() ? display->getDisplayData()->displayType : CS_DISPLAY_MAX;
        updateDrawingParent();
        // Shown by an armature in a physics scene: its bodies join that world where they are drawn.
        if (mica::g_physicsSceneCount != 0) {
            mica::Scene* scene = m_displayRenderNode->getDrawingScene();
            if (scene && scene->getPhysicsWorld()) {
                scene->addChildToPhysicsWorld(m_displayRenderNode);
                m_displayRenderNode->updatePhysicsBodyScale(scene);
                m_displayRenderNode->updatePhysicsBodyPosition(scene);
                m_displayRenderNode->updatePhysicsBodyRotation(scene);
            }
        }
    } else {
        m_displayRenderNodeType = CS_DISPLAY_MAX;
    }
}

DecorativeDisplay* DisplayManager::getDecorativeDisplayByIndex(int index) const
{
    if (index < 0 || index >= m_decorativeDisplayList.size())
        return nullptr;
    return m_decorativeDisplayList.at(index);
}

void DisplayManager::setVisible(bool visible)
{
    if (m_displayRenderNode == nullptr)
        return;
    m_visible = visible;
    m_displayRenderNode->setVisible(visible);
}

mica::Size DisplayManager::getContentSize() const
{
    return m_displayRenderNode ? m_displayRenderNode->getContentSize() : mica::Size(0, 0);
}

mica::Rect DisplayManager::getBoundingBox() const
{
    return m_displayRenderNode ? m_displayRenderNode->getBoundingBox() : mica::Rect(0, 0, 0, 0);
}

mica::Vec2 DisplayManager::getAnchorPoint() const
{
    return m_displayRenderNode ? m_displayRenderNode->getAnchorPoint() : mica::Vec2(0, 0);
}

mica::Vec2 DisplayManager::getAnchorPointInPoints() const
{
    return m_displayRenderNode ? m_displayRenderNode->getAnchorPointInPoints() : mica::Vec2(0, 0);
}

bool DisplayManager::containPoint(const mica::Vec2& point) const
{
    if (!m_visible || m_currentDisplayIndex < 0 || m_currentDecorativeDisplay == nullptr)
        return false;
    DisplayData* data = m_currentDecorativeDisplay->getDisplayData();
    if (data == nullptr || data->displayType != CS_DISPLAY_SPRITE)
        return false;
    // The skin itself is what shows: its quad is the area hit.
    auto* sprite = dynamic_cast<mica::Sprite*>(m_displayRenderNode);
    if (sprite == nullptr)
        return false;
    mica::Vec2 outPoint;
    return isSpriteContainPoint(sprite, point, outPoint);
}

bool DisplayManager::containPoint(float x, float y) const
{
    return containPoint(mica::Vec2(x, y));
}

} // namespace studio
