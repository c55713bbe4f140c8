#pragma once

#include "core/base/Clonable.h"
#include "core/base/Ref.h"
#include "core/base/Value.h"

namespace mica {

class SpriteFrame;

/**
 * @brief One frame of an animation: a sprite frame (retained), how many delay units it lasts and
 * the data the animate action announces when the frame is shown (when not empty).
 */
class AnimationFrame : public Ref, public Clonable {
public:
    static AnimationFrame* create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    ~AnimationFrame() override;
    bool initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo);

    SpriteFrame* getSpriteFrame() const { return m_spriteFrame; }
    void setSpriteFrame(SpriteFrame* frame);
    float getDelayUnits() const { return m_delayUnits; }
    void setDelayUnits(float delayUnits) { m_delayUnits = delayUnits; }
    const ValueMap& getUserInfo() const { return m_userInfo; }
    ValueMap& getUserInfo() { return m_userInfo; }
    void setUserInfo(const ValueMap& userInfo) { m_userInfo = userInfo; }

    /// A new autoreleased frame with a clone of the sprite frame.
    AnimationFrame* clone() const override;

protected:
    AnimationFrame() = default;

    SpriteFrame* m_spriteFrame{nullptr};
    float m_delayUnits{0};
    ValueMap m_userInfo;
};

} // namespace mica
