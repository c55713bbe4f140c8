#pragma once

#include <string>

#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "core/math/Mat4.h"
#include "editor-support/studio/armature/Datas.h"
#include "scene/Node.h"

namespace studio {

class Armature;
class ColliderDetector;
class DisplayManager;
class Tween;

/**
 * @brief One bone of an armature: a child node of the armature holding its set-up data, the
 * pose its tween writes and the resulting transform in armature space, and owning the display
 * manager that shows its current display.
 *
 * The node's children list (`getChildren`, `getChildrenCount`) holds the child bones, retained,
 * without the bone being their node parent: every bone's node parent is the armature. Nodes that
 * game code adds to a bone with `addChild` stay the node's own and are not listed there. The
 * armature, parent bone and outer bone are weak links (null once they are gone).
 */
class Bone : public mica::Node {
public:
    static Bone* create();
    static Bone* create(const std::string& name);
    ~Bone() override;

    bool init() override;
    virtual bool init(const std::string& name);

    void addDisplay(DisplayData* displayData, int index);
    void addDisplay(mica::Node* display, int index);
    void removeDisplay(int index);
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);

    /// Appends a child bone (once) and makes this bone its parent bone.
    void addChildBone(Bone* child);
    void removeChildBone(Bone* child, bool recursion);
    void removeFromParent(bool recursion);
    /// Takes the child out of the list only (its display and links stay).
    void detachChildBone(Bone* child) { m_childBones.eraseObject(child); }
    using mica::Node::removeFromParent;

    void setParentBone(Bone* parent) { m_parentBone.reset(parent); }
    Bone* getParentBone() const { return m_parentBone.get(); }
    /// The child bones (every entry is a `Bone`).
    const mica::Vector<mica::Node*>& getChildBones() const { return m_childBones; }
    mica::Vector<mica::Node*>& getChildren() override { return m_childBones; }
    const mica::Vector<mica::Node*>& getChildren() const override { return m_childBones; }
    ssize_t getChildrenCount() const override { return m_childBones.size(); }

    void update(float delta) override;
    void updateDisplayedColor(const mica::Color3B& parentColor) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateColor() override;
    void updateZOrder();
    void setLocalZOrder(int zOrder) override;
    mica::Mat4 getNodeToWorldTransform() const override;
    mica::AffineTransform getNodeToWorldAffineTransform() const override;
    /// The current display: its physics bodies come and go with the bone's.
    mica::Node* getDrawnRoot() const override;

    virtual void setTransformDirty(bool dirty) { m_poseDirty = dirty; }
    virtual bool isTransformDirty() const { return m_poseDirty; }
    virtual const mica::Mat4& getNodeToArmatureTransform() const { return m_boneToArmatureMatrix; }
    /**
     * @brief For a nested armature's bone: places its pose on `armatureToOuter` (its armature's
     * transform on the outer bone, in the outermost armature's space) and its display with it.
     * Does nothing for a bone no outer bone shows.
     */
    void placeOnOuterBone(const mica::Mat4& armatureToOuter);
    /// Where the bone is drawn in the outermost armature's space, with the outer bones and the
    /// nested armatures' own transforms as they stand now, before the next update or draw.
    mica::Mat4 currentToArmatureTransform() const;
    virtual ColliderDetector* getColliderDetector() const;
    virtual void setBoneData(BoneData* boneData);
    virtual BoneData* getBoneData() const { return m_boneData; }
    virtual void setArmature(Armature* armature);
    virtual Armature* getArmature() const { return m_armature.get(); }
    virtual void setChildArmature(Armature* childArmature);
    virtual Armature* getChildArmature() const { return m_childArmature; }
    virtual DisplayManager* getDisplayManager() const { return m_displayManager; }
    virtual void setIgnoreMovementBoneData(bool ignore) { m_ignoreMovementBoneData = ignore; }
    virtual bool isIgnoreMovementBoneData() const { return m_ignoreMovementBoneData; }
    virtual bool getIgnoreMovementBoneData() const { return m_ignoreMovementBoneData; }
    virtual void setBlendFunc(const mica::BlendFunc& blendFunc);
    virtual mica::BlendFunc getBlendFunc() const { return m_blendFunc; }
    virtual void setBlendDirty(bool dirty) { m_blendDirty = dirty; }
    virtual bool isBlendDirty() const { return m_blendDirty; }
    virtual FrameData* getTweenData() const { return m_tweenData; }
    /// The pose in the bone's own armature (a nested armature's bones: without the outer bone).
    virtual BaseData* getWorldInfo() const { return m_worldInfo; }

    Tween* getTween() const { return m_tween; }
    mica::Node* getDisplayRenderNode() const;
    int getDisplayRenderNodeType() const;
    float getDataVersion() const { return m_dataVersion; }

protected:
    // Its displays are drawn outside its tree: the physics walks must reach it.
    Bone() { keepInPhysicsWalks(); }
    void applyParentTransform(Bone* parent);

    BoneData* m_boneData{nullptr};
    // Weak, like the parent and outer bones: scripts link a bone to any armature or bone.
    mica::WeakRef<Armature> m_armature;
    Armature* m_childArmature{nullptr};
    DisplayManager* m_displayManager{nullptr};
    bool m_ignoreMovementBoneData{false};
    mica::BlendFunc m_blendFunc{mica::BlendFunc::ALPHA_PREMULTIPLIED};
    bool m_blendDirty{false};
    Tween* m_tween{nullptr};
    FrameData* m_tweenData{nullptr};
    mica::WeakRef<Bone> m_parentBone;
    // Apart from the node's own transform flag: the pose (or a parent's) changed.
    bool m_poseDirty{true};
    /// Where the bone is drawn, in the outermost armature's space.
    mica::Mat4 m_boneToArmatureMatrix;
    /// The pose in the bone's own armature's space (the same but for a nested armature's bones).
    mica::Mat4 m_boneToOwnArmatureMatrix;
    BaseData* m_worldInfo{nullptr};
    mica::WeakRef<Bone> m_outerBone;
    float m_dataVersion{0.0f};
    // Bones only: filled by addChildBone alone.
    mica::Vector<mica::Node*> m_childBones;
};

} // namespace studio
