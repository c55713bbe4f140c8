#pragma once

#include "editor-support/studio/armature/Datas.h"
#include "editor-support/studio/armature/ProcessBase.h"

namespace studio {

class ArmatureAnimation;
class Bone;

/**
 * @brief Moves one bone through the key frames a movement holds for it, writing the bone's
 * tween data. Owned by its bone; does nothing until a movement is played.
 */
class Tween : public ProcessBase {
public:
    static Tween* create(Bone* bone);
    Tween() = default;
    ~Tween() override;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    virtual bool init(Bone* bone);

    void setAnimation(ArmatureAnimation* animation) { m_animation = animation; }
    ArmatureAnimation* getAnimation() const { return m_animation; }
    void setMovementBoneData(MovementBoneData* data) { m_movementBoneData = data; }
    MovementBoneData* getMovementBoneData() const { return m_movementBoneData; }

protected:
    MovementBoneData* m_movementBoneData{nullptr};
    FrameData* m_tweenData{nullptr};
    FrameData* m_startFrame{nullptr};
    FrameData* m_deltaFrame{nullptr};
    Bone* m_bone{nullptr};
    int m_keyFrameEasing{0};
    int m_spanLength{0};
    int m_spanStart{0};
    int m_spanFromIndex{0};
    int m_spanToIndex{0};
    ArmatureAnimation* m_animation{nullptr};
    bool m_pastLastFrame{false};
};

} // namespace studio
