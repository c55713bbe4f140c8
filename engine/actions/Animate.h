#pragma once

#include <vector>

#include "actions/ActionInterval.h"
#include "core/base/Value.h"

namespace mica {

class Animation;
class EventCustom;
class SpriteFrame;

/**
 * @brief Plays an animation on a sprite: shows each frame from its split time on, loop after loop,
 * and announces every frame that carries user information with the custom event
 * "MCAnimationFrameDisplayedNotification" (user data: a `FrameDisplayedEventInfo`).
 *
 * On any target other than a `Sprite` the frames change nothing. When the animation asks for it,
 * stopping (or finishing) puts back the frame the sprite showed at the start. The animation is
 * retained.
 */
class Animate : public ActionInterval {
public:
    /// The user data of the frame-displayed event; valid during the dispatch only.
    struct FrameDisplayedEventInfo {
        Node* target{nullptr};
        const ValueMap* userInfo{nullptr};
    };

    static Animate* create(Animation* animation);
    /// False for a null animation.
    bool initWithAnimation(Animation* animation);
    ~Animate() override;

    /// Retains the new animation and releases the old one. The split times stay those of the
    /// animation given at initialisation.
    void setAnimation(Animation* animation);
    Animation* getAnimation() const { return m_animation; }

    /// An Animate of a clone of the animation.
    Animate* clone() const override;
    /// The frames in reverse order, each with its own delay; same loops, delay per unit and
    /// restore flag.
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Animate() = default;

    std::vector<float> m_splitTimes;
    int m_nextFrame{0};
    SpriteFrame* m_origFrame{nullptr};
    unsigned int m_executedLoops{0};
    Animation* m_animation{nullptr};
    EventCustom* m_frameDisplayedEvent{nullptr};
    FrameDisplayedEventInfo m_frameDisplayedEventInfo;
};

} // namespace mica
