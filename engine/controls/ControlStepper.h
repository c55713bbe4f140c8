#pragma once

#include "controls/Control.h"

namespace mica {
class Label;
class Sprite;
} // namespace mica

namespace mica::extension {

/**
 * @brief A minus/plus stepper over a double value. A tap steps once at the release; holding a
 * part repeats the step on the Scheduler, faster the longer it is held. Every value set sends
 * VALUE_CHANGED (held steps only when continuous).
 */
class ControlStepper : public Control {
public:
    enum class TouchedPart { MINUS, PLUS, NONE };

    /// Null when a sprite is null or initialisation fails.
    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);

    ~ControlStepper() override;

    virtual void setWraps(bool wraps);
    /// Stored without a check against the maximum.
    virtual void setMinimumValue(double minimumValue);
    virtual void setMaximumValue(double maximumValue);
    virtual void setValue(double value);
    virtual double getValue() const { return m_value; }
    virtual void setStepValue(double stepValue) { m_stepValue = stepValue; }
    /// Past an end the value stops there, or with wrapping jumps to the other end.
    virtual void setValueWithSendingEvent(double value, bool send);
    virtual bool isContinuous() const { return m_continuous; }
    virtual Sprite* getMinusSprite() const { return m_minusSprite; }
    virtual void setMinusSprite(Sprite* sprite);
    virtual Sprite* getPlusSprite() const { return m_plusSprite; }
    virtual void setPlusSprite(Sprite* sprite);
    virtual Label* getMinusLabel() const { return m_minusLabel; }
    virtual void setMinusLabel(Label* label);
    virtual Label* getPlusLabel() const { return m_plusLabel; }
    virtual void setPlusLabel(Label* label);

    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);
    /// Picks the pressed part from a location in the stepper's space; an end part cannot be pressed.
    void updateLayoutUsingTouchLocation(Vec2 location);
    void startAutorepeat();
    void stopAutorepeat();

    TouchedPart getTouchedPart() const { return m_touchedPart; }
    bool getWraps() const { return m_wraps; }
    double getMinimumValue() const { return m_minimumValue; }
    double getMaximumValue() const { return m_maximumValue; }
    double getStepValue() const { return m_stepValue; }

    /// Label colour of the end the value has reached, and of a usable direction.
    static const Color3B kDisabledLabelColour;
    static const Color3B kEnabledLabelColour;

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlStepper() = default;

protected:

    void releasePart();

    double m_value{0};
    bool m_continuous{false};
    bool m_autorepeat{false};
    bool m_wraps{false};
    double m_minimumValue{0};
    double m_maximumValue{0};
    double m_stepValue{0};
    bool m_touchInside{false};
    TouchedPart m_touchedPart{TouchedPart::NONE};
    int m_autorepeatCount{0};
    Sprite* m_minusSprite{nullptr};
    Sprite* m_plusSprite{nullptr};
    Label* m_minusLabel{nullptr};
    Label* m_plusLabel{nullptr};
};

} // namespace mica::extension
