#pragma once

#include "controls/Control.h"

namespace mica {
class Sprite;
}

namespace mica::extension {

/**
 * @brief A ring on which a dragger chooses the hue by its angle. Its sprites are added to the
 * target node given at creation, measured from the start position in the target's space.
 */
class ControlHuePicker : public Control {
public:
    /// Null when a sprite frame of the ring is missing from the sprite-frame cache.
    static ControlHuePicker* create(Node* target, Vec2 pos);

    ~ControlHuePicker() override;

    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);
    virtual float getHue() const { return m_hue; }
    /// Moves the dragger; sends no event.
    virtual void setHue(float hueValue);
    virtual float getHuePercentage() const { return m_huePercentage; }
    virtual void setHuePercentage(float hueValueInPercent);
    virtual Sprite* getBackground() const { return m_background; }
    virtual void setBackground(Sprite* sprite);
    virtual Sprite* getSlider() const { return m_slider; }
    virtual void setSlider(Sprite* sprite);
    virtual Vec2 getStartPos() const { return m_startPos; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    /// Sets the hue from the location's angle about the ring's centre and sends VALUE_CHANGED.
    void updateSliderPosition(Vec2 location);
    /// Takes the location only when it lies on the ring; whether it did.
    bool checkSliderPosition(Vec2 location);

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlHuePicker() = default;

protected:

    Vec2 ringCentre() const;

    float m_hue{0};
    float m_huePercentage{0};
    Sprite* m_background{nullptr};
    Sprite* m_slider{nullptr};
    Vec2 m_startPos;
};

} // namespace mica::extension
