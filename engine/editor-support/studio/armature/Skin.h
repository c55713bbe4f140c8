#pragma once

#include <string>

#include "core/base/WeakRef.h"
#include "core/math/Mat4.h"
#include "editor-support/studio/armature/Datas.h"
#include "renderer/QuadCommand.h"
#include "scene/Sprite.h"

namespace studio {

class Armature;
class Bone;

/**
 * @brief The sprite display of a bone: its quad is computed in armature space from the bone's
 * transform and the skin's own offset, and the armature draws it (a skin has no parent node).
 * The bone and armature are not retained.
 */
class Skin : public mica::Sprite {
public:
    static Skin* create();
    static Skin* createWithSpriteFrameName(const std::string& spriteFrameName);
    static Skin* create(const std::string& fileName);
    ~Skin() override = default;

    bool initWithSpriteFrameName(const std::string& spriteFrameName) override;
    bool initWithFile(const std::string& fileName) override;
    using mica::Sprite::initWithFile;

    /// Takes the offset transform inside the bone and applies it at once.
    virtual void setSkinData(const BaseData& data);
    virtual const BaseData& getSkinData() const { return m_skinData; }
    virtual void setBone(Bone* bone);
    virtual Bone* getBone() const { return m_bone.get(); }
    virtual const std::string& getDisplayName() const { return m_displayName; }

    /// Node-to-parent becomes the bone's armature-space transform after the skin's offset.
    void updateArmatureTransform();
    /// Computes the quad in armature space (all corners at the origin while hidden).
    void updateTransform() override;
    void draw(mica::Renderer* renderer, const mica::Mat4& transform, uint32_t flags) override;
    mica::Mat4 getNodeToWorldTransform() const override;
    mica::Mat4 getNodeToWorldTransformAR() const;

protected:
    Skin() = default;

    BaseData m_skinData;
    // Weak: a script may keep the skin, or hang it on any bone, past the bone's end.
    mica::WeakRef<Bone> m_bone;
    Armature* m_armature{nullptr};
    mica::Mat4 m_skinMatrix;
    std::string m_displayName;
    mica::QuadCommand m_skinCommand;
};

} // namespace studio
