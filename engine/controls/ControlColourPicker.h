#pragma once

#include "controls/Control.h"
#include "controls/ControlUtils.h"

namespace mica {
class Sprite;
}

namespace mica::extension {

class ControlHuePicker;
class ControlSaturationBrightnessPicker;

/**
 * @brief A colour panel: a hue ring and a saturation/brightness square over one sprite sheet
 * ("extensions/MCControlColourPickerSpriteSheet.plist"). It keeps the colour as HSV, shows it as
 * its own node colour and sends VALUE_CHANGED when a sub-picker moves.
 */
class ControlColourPicker : public Control {
public:
    /// Null when the sheet's frames cannot be found.
    static ControlColourPicker* create();

    ~ControlColourPicker() override;
    bool init() override;

    /// Sets the node colour and moves both sub-pickers to it; sends no event.
    void setColor(const Color3B& colour) override;
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;

    virtual ControlSaturationBrightnessPicker* getcolourPicker() const { return m_colourPicker; }
    virtual void setcolourPicker(ControlSaturationBrightnessPicker* picker);
    virtual ControlHuePicker* getHuePicker() const { return m_huePicker; }
    virtual void setHuePicker(ControlHuePicker* picker);
    virtual Sprite* getBackground() const { return m_background; }
    virtual void setBackground(Sprite* sprite);

    void hueSliderValueChanged(Ref* sender, EventType controlEvent);
    void colourSliderValueChanged(Ref* sender, EventType controlEvent);

    /// The colour kept as HSV (hue not a number for greys, -1 for black).
    const HSV& getHSV() const { return m_hsv; }

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlColourPicker() = default;

protected:

    void updateHueAndControlPicker();
    void showColour();

    HSV m_hsv;
    ControlSaturationBrightnessPicker* m_colourPicker{nullptr};
    ControlHuePicker* m_huePicker{nullptr};
    Sprite* m_background{nullptr};
};

} // namespace mica::extension
