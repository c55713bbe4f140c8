#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/WeakRef.h"
#include "editor-support/studio/armature/Datas.h"
#include "editor-support/studio/armature/ProcessBase.h"
#include "editor-support/studio/armature/Tween.h"

namespace studio {

class Armature;
class Bone;

/// The kind of a movement event: the movement started (its transition is over), completed, or
/// completed one loop.
enum MovementEventType { kMovementStart = 0, kMovementComplete = 1, kMovementLoopComplete = 2 };

struct FrameEvent {
    /// Held by the queued event (released with it): a callback may remove the bone.
    Bone* bone{nullptr};
    std::string eventName;
    int keyFrameIndex{0};
    int playedFrame{0};
};

struct MovementEvent {
    Armature* armature{nullptr};
    MovementEventType eventType{kMovementStart};
    std::string movementID;
};

/**
 * @brief Plays the movements of one armature: the movement clock, the bones' tweens, and the
 * delivery of frame and movement events after each update.
 *
 * Owned by its armature (a plain new, deleted by the armature). Main thread only.
 */
class ArmatureAnimation : public ProcessBase {
public:
    using MovementCallback = std::function<void(Armature*, MovementEventType, const std::string&)>;
    using FrameCallback = std::function<void(Bone*, const std::string&, int, int)>;

    static ArmatureAnimation* create(Armature* armature);
    ArmatureAnimation() = default;
    ~ArmatureAnimation() override;
    ArmatureAnimation(const ArmatureAnimation&) = delete;
    ArmatureAnimation& operator=(const ArmatureAnimation&) = delete;

    virtual bool init(Armature* armature);

    void pause() override;
    void resume() override;
    void stop() override;
    void update(float dt) override;

    virtual void setAnimationScale(float scale) { setSpeedScale(scale); }
    virtual float getAnimationScale() const { return getSpeedScale(); }
    virtual void setSpeedScale(float speedScale);
    virtual float getSpeedScale() const { return m_speedScale; }
    virtual void setAnimationInternal(float /*interval*/) {}

    /// Plays a movement by name: `durationTo` -1 takes the movement's transition length, a
    /// negative `loop` the movement's loop flag (0 plays once, other values loop).
    virtual void play(const std::string& movementName, int durationTo = -1, int loop = -1);
    using ProcessBase::play;
    virtual void playByIndex(int index, int durationTo = -1, int loop = -1) { playWithIndex(index, durationTo, loop); }
    virtual void playWithIndex(int index, int durationTo = -1, int loop = -1);
    /// Plays the movements one after the other, each once; `loop` starts the list over.
    virtual void playWithNames(const std::vector<std::string>& movementNames, int durationTo = -1, bool loop = true);
    virtual void playWithIndexes(const std::vector<int>& movementIndexes, int durationTo = -1, bool loop = true);
    /// Jumps to a frame of the current movement (frames passed raise no events).
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);

    virtual void setAnimationData(AnimationData* data);
    virtual AnimationData* getAnimationData() const { return m_animationData; }
    virtual mica::Ref* getUserObject() { return m_userObject; }
    virtual const mica::Ref* getUserObject() const { return m_userObject; }
    virtual void setUserObject(mica::Ref* userObject);

    long getMovementCount() const;
    std::string getCurrentMovementID() const;

    void setMovementEventCallFunc(MovementCallback callback) { m_movementCallback = std::move(callback); }
    void setFrameEventCallFunc(FrameCallback callback) { m_frameCallback = std::move(callback); }

    /// Queue an event for delivery at the end of the update; nothing is queued without a callback.
    void movementEvent(Armature* armature, MovementEventType type, const std::string& movementID);
    void frameEvent(Bone* bone, const std::string& eventName, int keyFrameIndex, int playedFrame);

    bool isIgnoreFrameEvent() const { return m_suppressFrameEvents; }
    const mica::Vector<Tween*>& getActiveTweens() const { return m_activeTweens; }
    /// Stops playing a tween (its bone leaves the armature).
    void removeTween(Tween* tween);

protected:
    friend class Armature;

    void updateHandler() override;
    void updateMovementList();

    AnimationData* m_animationData{nullptr};
    float m_speedScale{1.0f};
    // Held: the animation data may be replaced while the movement plays.
    MovementData* m_currentMovement{nullptr};
    // Weak: a script may make an animation for an armature that does not own it.
    mica::WeakRef<Armature> m_armature;
    std::string m_currentMovementID;
    mica::Vector<Tween*> m_activeTweens;
    bool m_suppressFrameEvents{false};
    struct FrameEventDeleter {
        void operator()(FrameEvent* event) const;
    };
    std::deque<std::unique_ptr<FrameEvent, FrameEventDeleter>> m_pendingFrameEvents;
    std::deque<std::unique_ptr<MovementEvent>> m_pendingMovementEvents;
    std::vector<std::string> m_playList;
    bool m_onPlayList{false};
    bool m_playListLoop{false};
    int m_playListIndex{0};
    int m_playListDurationTo{-1};
    mica::Ref* m_userObject{nullptr};
    MovementCallback m_movementCallback;
    FrameCallback m_frameCallback;
};

} // namespace studio
