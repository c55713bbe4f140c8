#pragma once

#include "controls/Control.h"
#include "controls/ControlUtils.h"

namespace mica {
class Sprite;
}

namespace mica::extension {

/**
 * @brief A square tinted with the current hue on which a dragger chooses saturation (across) and
 * brightness (up). Its sprites belong to the target node given at creation.
 */
class ControlSaturationBrightnessPicker : public Control {
public:
    /// Null when a sprite frame of the square is missing from the sprite-frame cache.
    static ControlSaturationBrightnessPicker* create(Node* target, Vec2 pos);

    ~ControlSaturationBrightnessPicker() override;

    virtual float getSaturation() const { return m_saturation; }
    virtual float getBrightness() const { return m_brightness; }
    virtual Sprite* getBackground() const { return m_background; }
    virtual Sprite* getOverlay() const { return m_overlay; }
    virtual Sprite* getShadow() const { return m_shadow; }
    virtual Sprite* getSlider() const { return m_slider; }
    virtual Vec2 getStartPos() const { return m_startPos; }
    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);
    /// Tints the square with the fully saturated, full-value colour of the hue.
    virtual void updateWithHSV(HSV hsv);
    virtual void updateDraggerWithHSV(HSV hsv);

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    /// Places the dragger (held to the circle round the square) and takes the values inside the square.
    void updateSliderPosition(Vec2 sliderPosition);
    /// Takes the location only within the circle round the square, then sends VALUE_CHANGED.
    bool checkSliderPosition(Vec2 location);

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlSaturationBrightnessPicker() = default;

protected:

    float m_saturation{0};
    float m_brightness{0};
    Sprite* m_background{nullptr};
    Sprite* m_overlay{nullptr};
    Sprite* m_shadow{nullptr};
    Sprite* m_slider{nullptr};
    Vec2 m_startPos;
    int m_boxPos{35};
    int m_boxSize{0};
};

} // namespace mica::extension
