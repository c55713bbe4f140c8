#pragma once

#include "core/base/WeakRef.h"
#include "editor-support/studio/armature/Datas.h"
#include "editor-support/studio/armature/ProcessBase.h"

namespace studio {

class ArmatureAnimation;
class Bone;

/**
 * @brief Moves one bone through the key frames a movement holds for it, writing the bone's
 * tween data. Owned by its bone; does nothing until a movement is played, nor once its bone is
 * gone.
 */
class Tween : public ProcessBase {
public:
    static Tween* create(Bone* bone);
    Tween() = default;
    ~Tween() override;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    virtual bool init(Bone* bone);
    /// Starts the bone's key frames of a movement (called by the armature animation).
    virtual void play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing);
    using ProcessBase::play;
    /// Jumps to a frame; the pose follows in the next update.
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    /// Called by the bone as it goes: the tween then writes nothing.
    void detachBone();

    void setAnimation(ArmatureAnimation* animation);
    ArmatureAnimation* getAnimation() const { return m_animation.get(); }
    void setMovementBoneData(MovementBoneData* data);
    MovementBoneData* getMovementBoneData() const { return m_movementBoneData; }

protected:
    void updateHandler() override;
    /// The eased progress within the current span of key frames (finding the span again, and
    /// raising the events of the key frames passed, when the played time left it).
    virtual float updateFrameData(float currentPercent);
    virtual void setBetween(FrameData* from, FrameData* to, bool limit = true);
    /// Writes the pose at `percent` of the current span into `node` (the tween data when null).
    virtual FrameData* tweenNodeTo(float percent, FrameData* node = nullptr);
    virtual void tweenColorTo(float percent, FrameData* node);
    virtual void arriveKeyFrame(FrameData* keyFrame);
    void finish();
    void clearSpan();

    // Held: a script may play frames of its own, or replace the animation data.
    MovementBoneData* m_movementBoneData{nullptr};
    // The bone's pose, held: a script may make a tween for a bone that does not own it.
    FrameData* m_tweenData{nullptr};
    FrameData* m_startFrame{nullptr};
    FrameData* m_deltaFrame{nullptr};
    // Weak, like the animation: scripts make tweens for any bone and set any animation.
    mica::WeakRef<Bone> m_bone;
    int m_keyFrameEasing{0};
    int m_spanLength{0};
    int m_spanStart{0};
    int m_spanFromIndex{0};
    int m_spanToIndex{0};
    mica::WeakRef<ArmatureAnimation> m_animation;
    bool m_pastLastFrame{false};
};

} // namespace studio
