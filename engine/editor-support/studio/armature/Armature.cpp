#include "editor-support/studio/armature/Armature.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "core/base/Log.h"
#include "core/base/Settings.h"
#include "core/frame/Director.h"
#include "core/math/AffineTransform.h"
#include "editor-support/studio/armature/ArmatureDataManager.h"
#include "editor-support/studio/armature/BatchNode.h"
#include "editor-support/studio/armature/ColliderDetector.h"
#include "editor-support/studio/armature/DataReaderHelper.h"
#include "editor-support/studio/armature/DisplayManager.h"
#include "editor-support/studio/armature/Skin.h"
#include "editor-support/studio/armature/Tween.h"
#include "physics/PhysicsWorld.h"
#include "renderer/DrawPrimitives.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scene/Scene.h"

namespace studio {

namespace {

const char* const kNewArmatureName = "new_armature";
// Armatures shown one inside the other that are placed for a world question; armatures showing
// each other in a loop end the walk there.
constexpr int kMaxPlacedNesting = 64;

// The names of the armatures being built, outermost first (main thread only).
std::vector<std::string>& buildStack()
{
    static std::vector<std::string> stack;
    return stack;
}

struct BuildScope {
    explicit BuildScope(const std::string& name) { buildStack().push_back(name); }
    ~BuildScope() { buildStack().pop_back(); }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
};

// Every child is a bone but for what game code adds: the exact type is checked first, which
// costs far less than a cast through the hierarchy.
Bone* asBone(mica::Node* node)
{
    if (typeid(*node) == typeid(Bone))
        return static_cast<Bone*>(node);
    return dynamic_cast<Bone*>(node);
}

bool isDescendant(const Bone* bone, const Bone* ancestor)
{
    for (const Bone* b = bone; b != nullptr; b = b->getParentBone())
        if (b == ancestor)
            return true;
    return false;
}

/// Parent bones above the bone, counted up to one past `limit`.
int boneDepth(const Bone* bone, int limit)
{
    int depth = 0;
    for (const Bone* b = bone->getParentBone(); b != nullptr && depth <= limit; b = b->getParentBone())
        ++depth;
    return depth;
}

/// Levels of child bones below the bone, walked without recursion.
int boneHeight(const Bone* bone)
{
    int height = 0;
    std::vector<std::pair<const Bone*, int>> pending{{bone, 0}};
    while (!pending.empty()) {
        const auto [current, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (mica::Node* child : current->getChildBones())
            pending.emplace_back(static_cast<const Bone*>(child), level + 1);
    }
    return height;
}

/// Whether the bone, with what hangs below it, fits under the parent within the depth allowed.
bool fitsUnder(const Bone* parent, const Bone* bone)
{
    const int limit = Armature::maxBoneDepth();
    return boneDepth(parent, limit) + 1 + boneHeight(bone) <= limit;
}

} // namespace

bool Armature::isBeingBuilt(const std::string& name)
{
    const std::vector<std::string>& stack = buildStack();
    return std::find(stack.begin(), stack.end(), name) != stack.end();
}

int Armature::buildDepth()
{
    return static_cast<int>(buildStack().size());
}

Armature* Armature::create()
{
    auto* armature = new (std::nothrow) Armature();
    if (armature == nullptr)
        return nullptr;
    if (!armature->init()) {
        delete armature;
        return nullptr;
    }
    armature->autorelease();
    return armature;
}

Armature* Armature::create(const std::string& name)
{
    auto* armature = new (std::nothrow) Armature();
    if (armature == nullptr)
        return nullptr;
    if (!armature->init(name)) {
        delete armature;
        return nullptr;
    }
    armature->autorelease();
    return armature;
}

Armature* Armature::create(const std::string& name, Bone* parentBone)
{
    auto* armature = new (std::nothrow) Armature();
    if (armature == nullptr)
        return nullptr;
    if (!armature->init(name, parentBone)) {
        delete armature;
        return nullptr;
    }
    armature->autorelease();
    return armature;
}

Armature::~Armature()
{
    // Bones that a script still holds must not point back at a freed armature, nor particle
    // displays, which only get the armature as their parent pointer.
    for (const auto& entry : m_boneDic) {
        for (DecorativeDisplay* display : entry.second->getDisplayManager()->getDecorativeDisplayList()) {
            mica::Node* node = display->getDisplay();
            if (node && node->getParent() == this && !getChildren().contains(node))
                node->setParent(nullptr);
        }
        entry.second->setArmature(nullptr);
    }
    m_boneDic.clear();
    m_rootBones.clear();
    m_bonesLeftOut.clear();
    if (m_animation) {
        // Anything still holding the animation must not reach back to this armature.
        m_animation->m_armature.reset();
        m_animation->release();
    }
    if (m_armatureData) {
        // The loader thread counts references to registered records under this lock.
        DataReaderHelper::RegistryLock lock;
        m_armatureData->release();
    }
}

void Armature::setAnimation(ArmatureAnimation* animation)
{
    // Another armature's animation would be released twice and keep playing its old owner.
    if (animation == nullptr || animation == m_animation || animation->m_armature.get() != this) {
        mica::log("Armature: \"%s\" plays only an animation made for it", getName().c_str());
        return;
    }
    animation->retain();
    if (m_animation)
        m_animation->release();
    m_animation = animation;
    // The bones' tweens report their frame events to the animation playing them.
    for (const auto& entry : m_boneDic)
        if (Tween* tween = entry.second->getTween())
            tween->setAnimation(animation);
}

void Armature::setArmatureData(ArmatureData* data)
{
    if (data == m_armatureData)
        return;
    // The loader thread counts references to registered records under this lock.
    DataReaderHelper::RegistryLock lock;
    if (data)
        data->retain();
    if (m_armatureData)
        m_armatureData->release();
    m_armatureData = data;
}

bool Armature::init()
{
    return init("");
}

bool Armature::init(const std::string& name, Bone* parentBone)
{
    m_parentBone.reset(parentBone);
    return init(name);
}

bool Armature::init(const std::string& name)
{
    removeAllChildren();
    if (m_animation) {
        m_animation->m_armature.reset();
        m_animation->release();
    }
    m_animation = new (std::nothrow) ArmatureAnimation();
    if (m_animation == nullptr)
        return false;
    m_animation->init(this);

    m_boneDic.clear();
    m_rootBones.clear();
    m_blendFunc = mica::BlendFunc::ALPHA_PREMULTIPLIED;
    setName(name);

    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    if (!name.empty()) {
        AnimationData* animationData = manager->getAnimationData(name);
        ArmatureData* armatureData = manager->getArmatureData(name);
        if (animationData == nullptr || armatureData == nullptr) {
            mica::log("Armature: no armature data named \"%s\"", name.c_str());
            return false;
        }
        m_animation->setAnimationData(animationData);
        Armature::setArmatureData(armatureData);

        BuildScope scope(name);
        MovementData* firstMovement =
            animationData->movementNames.empty() ? nullptr : animationData->getMovement(animationData->movementNames.front());
        // The map is copied: creating a nested armature reaches the data manager again.
        const mica::Map<std::string, BoneData*> boneDatas = armatureData->boneDataMap;
        m_buildingBones = true;
        for (const auto& entry : boneDatas) {
            Bone* bone = createBone(entry.first);
            if (bone == nullptr || firstMovement == nullptr)
                continue;
            MovementBoneData* movementBoneData = firstMovement->getMovementBoneData(bone->getName());
            if (movementBoneData == nullptr || movementBoneData->frameList.empty())
                continue;
            FrameData* frame = movementBoneData->frameList.at(0);
            if (frame == nullptr)
                continue;
            bone->getTweenData()->copy(frame);
            bone->changeDisplayWithIndex(frame->displayIndex, false);
        }
        m_buildingBones = false;
        if (!m_bonesLeftOut.empty())
            mica::log("Armature: %zu bones of \"%s\" lie deeper than %d bones and are left out (setting \"%s\")",
                      m_bonesLeftOut.size(), name.c_str(), maxBoneDepth(), kMaxBoneDepthSetting);
        update(0);
        updateOffsetPoint();
    } else {
        setName(kNewArmatureName);
        ArmatureData* armatureData = ArmatureData::create();
        AnimationData* animationData = AnimationData::create();
        if (armatureData == nullptr || animationData == nullptr)
            return false;
        armatureData->name = kNewArmatureName;
        animationData->name = kNewArmatureName;
        manager->addArmatureData(kNewArmatureName, armatureData);
        manager->addAnimationData(kNewArmatureName, animationData);
        Armature::setArmatureData(armatureData);
        m_animation->setAnimationData(animationData);
    }

    setGLProgramState(mica::GLProgramState::getOrCreateWithGLProgramName(mica::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
    return true;
}

int Armature::maxBoneDepth()
{
    return std::max(0, mica::Settings::getInstance()->getInt(kMaxBoneDepthSetting, kDefaultMaxBoneDepth));
}

Bone* Armature::createBone(const std::string& boneName)
{
    if (Bone* existing = getBone(boneName))
        return existing;
    BoneData* boneData = m_armatureData ? m_armatureData->getBoneData(boneName) : nullptr;
    if (boneData == nullptr || m_bonesLeftOut.count(boneName) != 0)
        return nullptr;

    // The bones still to make, from this one up to a made bone or a root. Walked, not recursed:
    // the file sets how long the chain is.
    std::vector<BoneData*> chain{boneData};
    std::unordered_set<std::string> inChain{boneName};
    std::string topParent = boneData->parentName;
    while (!topParent.empty() && getBone(topParent) == nullptr) {
        if (m_bonesLeftOut.count(topParent) != 0) {
            // Below a bone left out: so is the whole chain.
            for (BoneData* data : chain)
                m_bonesLeftOut.insert(data->name);
            return nullptr;
        }
        BoneData* parentData = m_armatureData->getBoneData(topParent);
        if (parentData == nullptr)
            break;
        if (!inChain.insert(topParent).second) {
            // The parent chain comes back to a bone of this chain: the loop is cut here.
            mica::log("Armature: the parent of bone \"%s\" closes a loop: it becomes a root bone",
                      chain.back()->name.c_str());
            topParent.clear();
            break;
        }
        chain.push_back(parentData);
        topParent = parentData->parentName;
    }

    const Bone* top = topParent.empty() ? nullptr : getBone(topParent);
    const int limit = maxBoneDepth();
    int depth = top ? boneDepth(top, limit) + 1 : 0;
    Bone* bone = nullptr;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it, ++depth) {
        if (depth > limit) {
            for (; it != chain.rend(); ++it)
                m_bonesLeftOut.insert((*it)->name);
            if (!m_buildingBones)
                mica::log("Armature: bone \"%s\" would lie deeper than %d bones: left out (setting \"%s\")",
                          boneName.c_str(), limit, kMaxBoneDepthSetting);
            return nullptr;
        }
        BoneData* data = *it;
        bone = Bone::create(data->name);
        if (bone == nullptr)
            return nullptr;
        addBone(bone, it == chain.rbegin() ? topParent : data->parentName);
        bone->setBoneData(data);
        bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
    }
    return bone;
}

void Armature::addBone(Bone* bone, const std::string& parentName)
{
    if (bone == nullptr)
        return;
    Bone* parent = parentName.empty() ? nullptr : getBone(parentName);
    const bool under = parent && parent != bone && !isDescendant(parent, bone);
    if (under && !fitsUnder(parent, bone)) {
        mica::log("Armature: bone \"%s\" under \"%s\" would lie deeper than %d bones: not added (setting \"%s\")",
                  bone->getName().c_str(), parentName.c_str(), maxBoneDepth(), kMaxBoneDepthSetting);
        return;
    }
    if (under)
        parent->addChildBone(bone);
    else
        m_rootBones.pushBack(bone);
    bone->setArmature(this);
    m_boneDic.insert(bone->getName(), bone);
    addChild(bone);
}

Bone* Armature::getBone(const std::string& name) const
{
    return m_boneDic.at(name);
}

void Armature::removeBone(Bone* bone, bool recursion)
{
    if (bone == nullptr)
        return;
    // Held to the end: the map and the children list may hold the last references.
    bone->retain();
    // A playing movement must stop driving it (the bone may go with the removal).
    if (m_animation)
        m_animation->removeTween(bone->getTween());
    bone->setArmature(nullptr);
    bone->removeFromParent(recursion);
    m_rootBones.eraseObject(bone);
    m_boneDic.erase(bone->getName());
    removeChild(bone, true);
    bone->release();
}

void Armature::changeBoneParent(Bone* bone, const std::string& parentName)
{
    if (bone == nullptr)
        return;
    Bone* newParent = parentName.empty() ? nullptr : getBone(parentName);
    if (newParent && !isDescendant(newParent, bone) && !fitsUnder(newParent, bone)) {
        mica::log("Armature: bone \"%s\" under \"%s\" would lie deeper than %d bones: not moved (setting \"%s\")",
                  bone->getName().c_str(), parentName.c_str(), maxBoneDepth(), kMaxBoneDepthSetting);
        return;
    }
    if (Bone* oldParent = bone->getParentBone()) {
        oldParent->detachChildBone(bone);
        bone->setParentBone(nullptr);
    }
    Bone* parent = parentName.empty() ? nullptr : getBone(parentName);
    // A bone under itself or its own descendant would update forever.
    if (parent && !isDescendant(parent, bone)) {
        parent->addChildBone(bone);
        m_rootBones.eraseObject(bone);
    } else if (!m_rootBones.contains(bone)) {
        m_rootBones.pushBack(bone);
    }
}

Bone* Armature::getBoneAtPoint(float x, float y) const
{
    // Front-most as drawn: the bones in the order the next visit sorts them into.
    const_cast<Armature*>(this)->sortAllChildren();
    const mica::Vector<mica::Node*>& list = getChildren();
    for (long i = list.size() - 1; i >= 0; --i) {
        Bone* bone = asBone(list.at(i));
        if (bone && bone->getDisplayManager()->containPoint(x, y))
            return bone;
    }
    return nullptr;
}

Armature* Armature::getDrawingArmature() const
{
    auto outer = [](const Armature* armature) -> const Armature* {
        const Bone* bone = armature ? armature->getParentBone() : nullptr;
        return bone ? bone->getArmature() : nullptr;
    };
    // Two paces, so that armatures showing each other end the walk instead of looping.
    const Armature* slow = this;
    const Armature* fast = this;
    while (const Armature* next = outer(slow)) {
        slow = next;
        fast = outer(outer(fast));
        if (fast != nullptr && fast == slow)
            break;
    }
    return const_cast<Armature*>(slow);
}

void Armature::placeOnOuterBone()
{
    const Bone* outer = getParentBone();
    if (outer == nullptr)
        return;
    const mica::Mat4 armatureToOuter = outer->getNodeToArmatureTransform() * getNodeToParentTransform();
    for (const auto& entry : m_boneDic)
        entry.second->placeOnOuterBone(armatureToOuter);
}

void Armature::placeDrawnNodes()
{
    if (!isDrawnByABone())
        return;
    Armature* chain[kMaxPlacedNesting];
    int count = 0;
    for (Armature* a = this; a != nullptr && a->getParentBone() != nullptr && count < kMaxPlacedNesting;
         a = a->getParentBone()->getArmature())
        chain[count++] = a;
    for (int i = count - 1; i >= 0; --i)
        chain[i]->placeOnOuterBone();
}

const mica::Node* Armature::getOuterDrawingNode() const
{
    // Children other than bones are drawn in the outermost armature's space, not in this one's.
    // Armatures showing each other in a loop have no outermost one.
    const Armature* drawing = getDrawingArmature();
    return drawing != this && drawing->getParentBone() == nullptr ? drawing : nullptr;
}

bool Armature::isDrawnByABone() const
{
    return m_parent == nullptr && getOuterDrawingNode() != nullptr;
}

mica::Mat4 Armature::getNodeToWorldTransform() const
{
    // Its bones carry the outer bone's transform and its own; the node itself is drawn on that
    // bone. Outside a tree nothing else says where it is.
    if (isDrawnByABone()) {
        if (const Bone* bone = getParentBone())
            return mica::TransformConcat(bone->getNodeToWorldTransform(), getNodeToParentTransform());
    }
    return Node::getNodeToWorldTransform();
}

mica::AffineTransform Armature::getNodeToWorldAffineTransform() const
{
    if (!isDrawnByABone())
        return Node::getNodeToWorldAffineTransform();
    mica::AffineTransform t;
    mica::GLToCGAffine(getNodeToWorldTransform().m, &t);
    return t;
}

void Armature::releaseDrawnNode(mica::Node* node)
{
    DisplayManager::releaseToTree(node);
}

void Armature::setParent(mica::Node* parent)
{
    // Put into a tree while a bone shows it, the armature is that tree's.
    if (parent && m_parentBone.get())
        DisplayManager::releaseToTree(this);
    Node::setParent(parent);
}

void Armature::setParentBone(Bone* parentBone)
{
    m_parentBone.reset(parentBone);
    // Under another outer bone every world transform changes, moved or not.
    for (const auto& entry : m_boneDic) {
        entry.second->setArmature(this);
        entry.second->setTransformDirty(true);
    }
}

void Armature::setBatchNode(BatchNode* batchNode)
{
    m_batchNode.reset(batchNode);
}

void Armature::onEnter()
{
    Node::onEnter();
    scheduleUpdate();
}

void Armature::onExit()
{
    Node::onExit();
    unscheduleUpdate();
}

void Armature::update(float dt)
{
    m_animation->update(dt);
    for (long i = 0; i < m_rootBones.size(); ++i) {
        Bone* bone = m_rootBones.at(i);
        bone->retain();
        bone->update(dt);
        bone->release();
    }
    m_armatureTransformDirty = false;

    // The pose moves the nodes the bones show without moving them in their own trees: their
    // bodies are placed anew. Nested armatures are reached through their bones.
    if (mica::g_physicsSceneCount != 0 && m_parentBone.get() == nullptr)
        placeShownBodies();
}

void Armature::placeShownBodies()
{
    mica::Scene* scene = getDrawingScene();
    mica::PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    // The bodies on shown nodes are in that world: an empty one has none to place.
    if (world == nullptr || world->getAllBodies().empty())
        return;
    for (const auto& entry : m_boneDic) {
        Bone* bone = entry.second;
        mica::Node* shown = bone->getDisplayRenderNode();
        // Most displays are skins without a body or nodes under them: passed over before the
        // check of the display against loops.
        if (shown == nullptr || (shown->getPhysicsBody() == nullptr && shown->getChildrenCount() == 0))
            continue;
        if (bone->getDrawnRoot() == shown) {
            shown->updatePhysicsBodyScale(scene);
            shown->updatePhysicsBodyRotation(scene);
            shown->updatePhysicsBodyPosition(scene);
        }
    }
}

const mica::Mat4& Armature::getNodeToParentTransform() const
{
    if (m_transformDirty)
        m_armatureTransformDirty = true;
    return Node::getNodeToParentTransform();
}

void Armature::visit(mica::Renderer* renderer, const mica::Mat4& parentTransform, uint32_t parentFlags)
{
    if (!m_visible || !isVisitableByVisitingCamera())
        return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    mica::Director* director = mica::Director::getInstance();
    director->beginNodeModelView(&m_modelViewTransform);
    sortAllChildren();
    draw(renderer, m_modelViewTransform, flags);
    director->endNodeModelView();
}

void Armature::draw(mica::Renderer* renderer, const mica::Mat4& transform, uint32_t flags)
{
    // A nested armature is drawn by its bone's armature, not visited.
    markQueued();
    const mica::Vector<mica::Node*>& list = getChildren();
    for (long i = 0; i < list.size(); ++i) {
        mica::Node* child = list.at(i);
        if (child == nullptr)
            continue;
        Bone* bone = asBone(child);
        if (bone == nullptr) {
            child->visit(renderer, transform, flags);
            continue;
        }
        mica::Node* node = bone->getDisplayRenderNode();
        // A node shown by several bones is drawn once, by the one that took it up last.
        if (node == nullptr || bone->getDisplayManager()->isNodeShownElsewhere())
            continue;
        const int type = bone->getDisplayRenderNodeType();
        // A display holding this armature would draw it, and itself, without end.
        if (type != CS_DISPLAY_SPRITE && bone->getDrawnRoot() == nullptr) {
            if (!m_displayLoopLogged)
                mica::log("Armature: \"%s\": the display of bone \"%s\" holds the armature: not drawn",
                          getName().c_str(), bone->getName().c_str());
            m_displayLoopLogged = true;
            continue;
        }
        switch (type) {
        case CS_DISPLAY_SPRITE: {
            Skin* skin = bone->getDisplayManager()->getDisplayRenderSkin();
            if (skin == nullptr) {
                node->visit(renderer, transform, flags);
                break;
            }
            skin->updateTransform();
            const mica::BlendFunc func = bone->getBlendFunc();
            if (func != mica::BlendFunc::ALPHA_PREMULTIPLIED) {
                skin->setBlendFunc(func);
            } else if (m_blendFunc == mica::BlendFunc::ALPHA_PREMULTIPLIED && skin->getTexture()
                       && !skin->getTexture()->hasPremultipliedAlpha()) {
                skin->setBlendFunc(mica::BlendFunc::ALPHA_NON_PREMULTIPLIED);
            } else {
                skin->setBlendFunc(m_blendFunc);
            }
            skin->draw(renderer, transform, flags);
            break;
        }
        case CS_DISPLAY_ARMATURE:
            // Drawn in this armature's space: its bones carry the outer bone's transform, as the
            // bone and the armature stand now (the game may have turned or moved it since).
            if (auto* nested = dynamic_cast<Armature*>(node))
                nested->placeOnOuterBone();
            node->draw(renderer, transform, flags);
            break;
        default:
            node->visit(renderer, transform, flags);
            break;
        }
    }
}

mica::Rect Armature::getBoundingBox() const
{
    // Shown by a bone: its skins as the next draw places them.
    if (isDrawnByABone())
        const_cast<Armature*>(this)->placeDrawnNodes();
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (mica::Node* child : getChildren()) {
        auto* bone = dynamic_cast<Bone*>(child);
        if (bone == nullptr)
            continue;
        const mica::Rect r = bone->getDisplayManager()->getBoundingBox();
        if (r.equals(mica::Rect::ZERO))
            continue;
        if (first) {
            minX = r.getMinX();
            minY = r.getMinY();
            maxX = r.getMaxX();
            maxY = r.getMaxY();
            first = false;
        } else {
            minX = std::min(minX, r.getMinX());
            minY = std::min(minY, r.getMinY());
            maxX = std::max(maxX, r.getMaxX());
            maxY = std::max(maxY, r.getMaxY());
        }
    }
    const mica::Rect box(minX, minY, maxX - minX, maxY - minY);
    // Shown by a bone, its skins are placed in the outermost armature's space already, its own
    // transform included, as any display's box is.
    if (isDrawnByABone())
        return box;
    return mica::RectApplyTransform(box, getNodeToParentTransform());
}

void Armature::updateOffsetPoint()
{
    const mica::Rect rect = getBoundingBox();
    setContentSize(rect.size);
    m_offsetPoints.set(-rect.origin.x, -rect.origin.y);
    if (rect.size.width != 0 && rect.size.height != 0)
        setAnchorPoint(mica::Vec2(m_offsetPoints.x / rect.size.width, m_offsetPoints.y / rect.size.height));
}

void Armature::setAnchorPoint(const mica::Vec2& point)
{
    if (point.equals(m_anchorPoint))
        return;
    m_anchorPoint = point;
    m_anchorPointInPoints.set(m_contentSize.width * point.x - m_offsetPoints.x,
                              m_contentSize.height * point.y - m_offsetPoints.y);
    m_armatureAnchorInPoints.set(m_contentSize.width * point.x, m_contentSize.height * point.y);
    markTransformDirty();
}

void Armature::drawContour()
{
    for (const auto& entry : m_boneDic) {
        ColliderDetector* detector = entry.second->getColliderDetector();
        if (detector == nullptr)
            continue;
        for (ColliderBody* body : detector->getColliderBodyList()) {
            const std::vector<mica::Vec2>& vertices = body->getCalculatedVertexList();
            if (!vertices.empty())
                mica::DrawPrimitives::drawPoly(vertices.data(), static_cast<unsigned int>(vertices.size()), true);
        }
    }
}

} // namespace studio
