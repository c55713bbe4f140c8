#include "editor-support/studio/armature/DisplayManager.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/base/Log.h"
#include "editor-support/studio/armature/Armature.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/DisplayFactory.h"
#include "editor-support/studio/armature/Skin.h"
#include "effects/ParticleSystemQuad.h"
#include "scene/Scene.h"

namespace studio {

namespace {

// The managers showing each node, in the order they took it up: a node has one place in the
// world, so only the last one draws and moves it. Each manager leaves its list as it lets go
// (main thread only).
std::unordered_map<const mica::Node*, std::vector<DisplayManager*>>& showers()
{
    static std::unordered_map<const mica::Node*, std::vector<DisplayManager*>> map;
    return map;
}

bool isShownByABone(const mica::Node* node)
{
    return showers().count(node) != 0;
}

// The kinds of display the bone places through the node's additional transform.
bool placedByAdditionalTransform(int displayType)
{
    return displayType != CS_DISPLAY_SPRITE && displayType != CS_DISPLAY_ARMATURE && displayType != CS_DISPLAY_PARTICLE;
}

} // namespace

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
    if (m_shownNode)
        letGo();
    if (m_displayRenderNode) {
        // Another bone still showing it, or the game's tree, keeps it where it is.
        if (!m_releasedToTree && !isShownByABone(m_displayRenderNode)) {
            m_displayRenderNode->removeFromPhysicsWorld();
            m_displayRenderNode->setDrawingParent(nullptr);
            m_displayRenderNode->removeFromParentAndCleanup(true);
        }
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
    updateShownNode();
}

void DisplayManager::updateShownNode()
{
    // Left in the game's tree until the bone is told to show it anew.
    if (m_releasedToTree)
        return;
    // Shown while the bone is in an armature, which draws it.
    Bone* bone = m_bone.get();
    mica::Node* node = bone && bone->getArmature() ? m_displayRenderNode : nullptr;
    if (node != m_shownNode) {
        if (m_shownNode)
            letGo();
        if (node)
            takeUp(node);
    } else if (node && !m_yielded) {
        // Another armature, or the same one moved: the node is drawn there now.
        applyShown();
    }
}

void DisplayManager::releaseToTree(mica::Node* node)
{
    auto found = showers().find(node);
    if (found == showers().end())
        return;
    const std::vector<DisplayManager*> list = std::move(found->second);
    showers().erase(found);
    for (DisplayManager* manager : list) {
        manager->m_shownNode = nullptr;
        manager->m_yielded = false;
        manager->m_releasedToTree = true;
        manager->m_nodeLeftInTree.reset(node);
        if (Bone* bone = manager->m_bone.get(); bone && bone->getChildArmature() == node)
            bone->setChildArmature(nullptr);
    }
    // Nothing of the bones stays on it: the tree's world takes its bodies.
    node->removeFromPhysicsWorld();
    if (auto* armature = dynamic_cast<Armature*>(node))
        armature->setParentBone(nullptr);
    else
        node->setDrawingParent(nullptr);
    if (!list.empty() && placedByAdditionalTransform(list.back()->m_displayRenderNodeType))
        node->setAdditionalTransform(nullptr);
}

void DisplayManager::takeUp(mica::Node* node)
{
    std::vector<DisplayManager*>& list = showers()[node];
    if (!list.empty())
        list.back()->m_yielded = true;
    list.push_back(this);
    m_shownNode = node;
    m_yielded = false;
    m_releasedToTree = false;
    if (m_nodeLeftInTree.get() == node)
        m_nodeLeftInTree.reset();
    applyShown();
}

void DisplayManager::letGo()
{
    mica::Node* node = m_shownNode;
    const bool drew = !m_yielded;
    m_shownNode = nullptr;
    m_yielded = false;
    auto found = showers().find(node);
    if (found == showers().end())
        return;
    std::vector<DisplayManager*>& list = found->second;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty()) {
        showers().erase(found);
        // No bone shows it any more: out of the world it was drawn in, and placed by its own
        // parent alone.
        node->removeFromPhysicsWorld();
        if (dynamic_cast<Armature*>(node) == nullptr)
            node->setDrawingParent(nullptr);
        if (placedByAdditionalTransform(m_displayRenderNodeType))
            node->setAdditionalTransform(nullptr);
    } else if (drew) {
        // The bone that showed it before this one draws it again.
        DisplayManager* next = list.back();
        next->m_yielded = false;
        next->applyShown();
    }
}

void DisplayManager::applyShown()
{
    Bone* bone = m_bone.get();
    mica::Node* node = m_shownNode;
    if (bone == nullptr || node == nullptr)
        return;
    // A node taken up from a tree of its own would be drawn there too, and moved by its world:
    // the bone takes it out. A particle display only points at its armature as its parent.
    if (mica::Node* parent = node->getParent(); parent && parent->getChildren().contains(node))
        node->removeFromParentAndCleanup(false);
    if (auto* armature = dynamic_cast<Armature*>(node)) {
        // A nested armature is drawn through its parent bone.
        if (armature->getParentBone() != bone) {
            bone->setChildArmature(armature);
            armature->setParentBone(bone);
        }
    } else {
        node->setDrawingParent(bone->getArmature());
        if (placedByAdditionalTransform(m_displayRenderNodeType)) {
            mica::Mat4 toArmature = bone->getNodeToArmatureTransform();
            node->setAdditionalTransform(&toArmature);
        }
    }
    // Its bodies join the world the armature is drawn in, where the node is drawn.
    if (mica::g_physicsSceneCount != 0) {
        mica::Scene* scene = node->getDrawingScene();
        if (scene && scene->getPhysicsWorld()) {
            scene->addChildToPhysicsWorld(node);
            node->updatePhysicsBodyScale(scene);
            node->updatePhysicsBodyPosition(scene);
            node->updatePhysicsBodyRotation(scene);
        } else {
            node->removeFromPhysicsWorld();
        }
    }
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
    // The current display left in a game's tree is shown anew when the game asks for it again;
    // an animation's key frames, which name the display they already show, leave it there.
    const bool showAnew = m_releasedToTree && index >= 0 && force;
    if ((index == m_currentDisplayIndex && !showAnew) || index >= m_decorativeDisplayList.size())
        return;
    m_currentDisplayIndex = index;
    if (index < 0) {
        // Taken out of its parent there, unless another bone still shows it.
        if (m_displayRenderNode)
            setCurrentDecorativeDisplay(nullptr);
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
        // Let go first: another bone showing it takes it over, else it leaves the world and
        // keeps nothing of the bone's placing.
        if (m_shownNode)
            letGo();
        if (Bone* bone = m_bone.get(); bone && dynamic_cast<Armature*>(m_displayRenderNode))
            bone->setChildArmature(nullptr);
        // Left in a game's tree, it is the game's: the bone only drops its entry's hold.
        if (!m_releasedToTree && !isShownByABone(m_displayRenderNode)) {
            m_displayRenderNode->removeFromPhysicsWorld();
            m_displayRenderNode->setDrawingParent(nullptr);
            m_displayRenderNode->removeFromParentAndCleanup(true);
        }
        m_displayRenderNode->release();
    }
    m_displayRenderNode = displayNode;
    m_displayRenderSkin = dynamic_cast<Skin*>(displayNode);
    // A key frame naming a display the game left in its tree leaves it there: only the game's
    // own call (a forced change) takes it back.
    m_releasedToTree = displayNode && !m_forceChangeDisplay && displayNode == m_nodeLeftInTree.get()
                       && displayNode->getParent() != nullptr;
    if (m_releasedToTree) {
        m_displayRenderNodeType = display->getDisplayData() ? display->getDisplayData()->displayType : CS_DISPLAY_MAX;
        return;
    }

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
        updateShownNode();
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
    if (!m_releasedToTree)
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
