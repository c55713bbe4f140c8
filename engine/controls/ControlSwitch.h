#pragma once

#include "controls/Control.h"

namespace mica {
class Label;
class Sprite;
} // namespace mica

namespace mica::extension {

class ControlSwitchSprite;

/**
 * @brief An on/off switch: a tap toggles it, a drag moves the strip with the finger and snaps on
 * or off at the release. Every setOn sends VALUE_CHANGED.
 */
class ControlSwitch : public Control {
public:
    /// Null when the switch sprite cannot initialise.
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                 Label* onLabel, Label* offLabel);

    ~ControlSwitch() override;

    /// Without labels.
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);

    void setOn(bool isOn);
    /// Animated: a 0.2-second tween of the strip; a tween already running is not stopped.
    void setOn(bool isOn, bool animated);
    bool isOn() const { return m_on; }
    bool hasMoved() const { return m_moved; }
    /// The touch in the switch's own space.
    Vec2 locationFromTouch(Touch* touch);
    ControlSwitchSprite* getSwitchSprite() const { return m_switchSprite; }

    /// Stores the flag only (the state stays), and dims the look.
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlSwitch() = default;

protected:

    ControlSwitchSprite* m_switchSprite{nullptr};
    float m_initialTouchXPosition{0};
    bool m_moved{false};
    bool m_on{false};
};

} // namespace mica::extension
