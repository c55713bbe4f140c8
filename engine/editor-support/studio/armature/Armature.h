#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/Map.h"
#include "core/base/Vector.h"
#include "editor-support/studio/armature/ArmatureAnimation.h"
#include "editor-support/studio/armature/Bone.h"
#include "editor-support/studio/armature/Datas.h"
#include "renderer/TextureProtocol.h"
#include "scene/Node.h"

namespace studio {

class BatchNode;

/**
 * @brief The node that shows one skeletal armature: builds its bones from the armature data
 * registered under its name, owns the animation that plays its movements, updates both every
 * frame while running, and draws the bones' displays itself.
 *
 * The armature data is retained; the batch node and parent bone are weak links (null once they
 * are gone). Main thread only.
 */
class Armature : public mica::Node, public mica::BlendProtocol {
public:
    static Armature* create();
    /// Null when the data manager holds no armature or animation data of that name.
    static Armature* create(const std::string& name);
    static Armature* create(const std::string& name, Bone* parentBone);
    ~Armature() override;

    bool init() override;
    virtual bool init(const std::string& name);
    virtual bool init(const std::string& name, Bone* parentBone);

    /// Bones stacked below a root bone (the setting "armature.max_bone_depth", default 256): a
    /// bone updates and passes colours to its child bones in turn, so the depth is bounded.
    static constexpr int kDefaultMaxBoneDepth = 256;
    static constexpr const char* kMaxBoneDepthSetting = "armature.max_bone_depth";
    static int maxBoneDepth();

    /// Adds a bone under the named parent bone (a root bone when there is none of that name).
    /// Refused, with a log line, when it would lie deeper than `maxBoneDepth()`.
    virtual void addBone(Bone* bone, const std::string& parentName);
    virtual Bone* getBone(const std::string& name) const;
    /// Moves the bone under another parent bone; an empty or unknown name, or a parent that is
    /// the bone itself or one of its descendants, makes it a root bone. Refused, with a log line,
    /// when the bone or one below it would lie deeper than `maxBoneDepth()`.
    virtual void changeBoneParent(Bone* bone, const std::string& parentName);
    virtual void removeBone(Bone* bone, bool recursion);
    const mica::Map<std::string, Bone*>& getBoneDic() const { return m_boneDic; }
    const mica::Vector<Bone*>& getRootBones() const { return m_rootBones; }
    /// The front-most bone whose display contains the world point, or null.
    Bone* getBoneAtPoint(float x, float y) const;

    void setBlendFunc(const mica::BlendFunc& blendFunc) override { m_blendFunc = blendFunc; }
    const mica::BlendFunc& getBlendFunc() const override { return m_blendFunc; }

    virtual void updateOffsetPoint();
    virtual const mica::Vec2& getOffsetPoints() const { return m_offsetPoints; }
    void setAnchorPoint(const mica::Vec2& point) override;
    const mica::Vec2& getAnchorPointInPoints() const override { return m_armatureAnchorInPoints; }
    mica::Rect getBoundingBox() const override;

    /// Takes an animation made for this armature, which it then owns; any other is refused.
    virtual void setAnimation(ArmatureAnimation* animation);
    virtual ArmatureAnimation* getAnimation() const { return m_animation; }
    virtual bool getArmatureTransformDirty() const { return m_armatureTransformDirty; }
    /// Draws every collider body's vertex list as a closed polygon.
    virtual void drawContour();
    /// The record is held: the data manager may drop it while the armature still plays.
    virtual void setArmatureData(ArmatureData* data);
    virtual ArmatureData* getArmatureData() const { return m_armatureData; }
    /// Stores the outer bone and lets every bone take it (and the data version) again.
    virtual void setParentBone(Bone* parentBone);
    virtual Bone* getParentBone() const { return m_parentBone.get(); }
    /// The armature that draws this one: itself, or for an armature shown by another's bone, the
    /// outermost one. Its bones' transforms are in that armature's space.
    Armature* getDrawingArmature() const;
    /**
     * @brief Shown by another armature's bone: puts its bones where that bone and its own
     * transform put them now. The drawing armature calls it before drawing this one, so that a
     * turn, a move or another bone given since the update shows in the same frame.
     */
    void placeOnOuterBone();
    /// Shown by another armature's bone: places it, and the armatures that show it, on their
    /// outer bones as they stand now, outermost first.
    void placeDrawnNodes() override;
    virtual void setVersion(float version) { m_version = version; }
    virtual float getVersion() const { return m_version; }
    virtual void setBatchNode(BatchNode* batchNode);
    virtual BatchNode* getBatchNode() const { return m_batchNode.get(); }

    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void visit(mica::Renderer* renderer, const mica::Mat4& parentTransform, uint32_t parentFlags) override;
    using mica::Node::visit;
    void draw(mica::Renderer* renderer, const mica::Mat4& transform, uint32_t flags) override;
    using mica::Node::draw;
    const mica::Mat4& getNodeToParentTransform() const override;
    /// Shown by another armature's bone, where that bone draws it: its own transform (anchor
    /// included, which a body sets) on the bone. Its bones are drawn in that space, so its node
    /// space, bounding box and bodies answer where its skins are drawn.
    mica::Mat4 getNodeToWorldTransform() const override;
    mica::AffineTransform getNodeToWorldAffineTransform() const override;

    /// Whether an armature of that name is being built now (a nested display that names it
    /// would contain itself).
    static bool isBeingBuilt(const std::string& name);
    /// How many armatures are being built, one inside the other.
    static int buildDepth();

    void releaseDrawnNode(mica::Node* node) override;
    void setParent(mica::Node* parent) override;

protected:
    const mica::Node* getOuterDrawingNode() const override;
    /// Whether another armature's bone draws this one (out of any tree, under an outermost one).
    bool isDrawnByABone() const;
    Armature() = default;
    /// Places the physics bodies on the nodes the bones show where the pose draws them.
    void placeShownBodies();
    Bone* createBone(const std::string& boneName);

    ArmatureData* m_armatureData{nullptr};
    // Weak: scripts link an armature to any batch node or outer bone.
    mica::WeakRef<BatchNode> m_batchNode;
    mica::WeakRef<Bone> m_parentBone;
    float m_version{0.0f};
    mutable bool m_armatureTransformDirty{true};
    mica::Map<std::string, Bone*> m_boneDic;
    mica::Vector<Bone*> m_rootBones;
    mica::BlendFunc m_blendFunc{mica::BlendFunc::ALPHA_PREMULTIPLIED};
    mica::Vec2 m_offsetPoints;
    mica::Vec2 m_armatureAnchorInPoints;
    ArmatureAnimation* m_animation{nullptr};
    // Bones of the data left out for lying too deep: their descendants are left out with them.
    std::unordered_set<std::string> m_bonesLeftOut;
    // Set while init builds the bones: the bones left out are then told in one line at the end.
    bool m_buildingBones{false};
    // A display found holding this armature is told once.
    bool m_displayLoopLogged{false};
};

} // namespace studio
