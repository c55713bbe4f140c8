#pragma once

#include <unordered_map>

#include "3d/Animation3D.h"
#include "actions/ActionInterval.h"
#include "core/base/WeakRef.h"

namespace mica {

class Bone3D;
class Skeleton3D;
class Sprite3D;

/**
 * @brief Plays a skeletal animation on a 3D sprite. A second animation started on a sprite that
 * plays one cross-fades with it over `getTransitionTime` seconds of action time.
 */
class Animate3D : public ActionInterval {
public:
    enum class Animate3DState { FadeIn = 0, FadeOut = 1, Running = 2 };

    static Animate3D* create(Animation3D* animation);
    /// Null, with a log line, for a NaN duration or a start time that is not finite.
    static Animate3D* create(Animation3D* animation, float fromTime, float duration);
    /// Null, with a log line, for a frame rate of 0 or NaN.
    static Animate3D* createWithFrames(Animation3D* animation, int startFrame, int endFrame, float frameRate = 30.0f);

    Animate3D* clone() const override;
    Animate3D* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;

    float getSpeed() const { return m_reverse ? -m_absSpeed : m_absSpeed; }
    /// A speed that is not finite is ignored with a log line.
    void setSpeed(float speed);
    float getWeight() const { return m_weight; }
    /// A weight that is not finite is ignored with a log line.
    void setWeight(float weight);
    float getOriginInterval() const { return m_last; }
    float getStart() const { return m_start; }
    Animate3DState getState() const { return m_state; }

    static float getTransitionTime() { return _transTime; }

    /// The cross-fade bookkeeping, by sprite.
    static Animate3D* getRunningAnimate(const Sprite3D* sprite);
    static Animate3D* getFadeInAnimate(const Sprite3D* sprite);
    static Animate3D* getFadeOutAnimate(const Sprite3D* sprite);

protected:
    Animate3D() = default;
    ~Animate3D() override;

    bool init(Animation3D* animation);
    bool init(Animation3D* animation, float fromTime, float duration);
    void removeFromMap();

    Animate3DState m_state{Animate3DState::Running};
    Animation3D* m_animation{nullptr};
    float m_absSpeed{1.0f};
    float m_weight{1.0f};
    float m_start{0.0f};
    float m_last{1.0f};
    bool m_reverse{false};
    float m_accTransTime{0.0f};
    float m_lastTime{0.0f};
    std::unordered_map<Bone3D*, const Animation3D::Curve*> m_boneCurves;
    // The target as started: a script may start the action by hand and free the sprite, or
    // give the sprite another skeleton, before the action goes.
    WeakRef<Sprite3D> m_sprite;
    WeakRef<Skeleton3D> m_skeleton;

    static float _transTime;
    static std::unordered_map<const Sprite3D*, Animate3D*> s_runningAnimates;
    static std::unordered_map<const Sprite3D*, Animate3D*> s_fadeInAnimates;
    static std::unordered_map<const Sprite3D*, Animate3D*> s_fadeOutAnimates;
};

} // namespace mica
