#pragma once

#include <string>

#include "controls/Control.h"

namespace mica {
class ProgressTimer;
class Sprite;
} // namespace mica

namespace mica::extension {

/**
 * @brief A rotary knob over a float value: a track, a radial progress timer showing the value and
 * a thumb turned with it. Dragging round the centre turns the value by the angle swept, one full
 * turn for the whole range. Every value set sends VALUE_CHANGED.
 */
class ControlPotentiometer : public Control {
public:
    /// Null when a file cannot be loaded.
    static ControlPotentiometer* create(const std::string& backgroundFile, const std::string& progressFile,
                                        const std::string& thumbFile);

    ~ControlPotentiometer() override;

    /// False when a node is null.
    bool initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite, ProgressTimer* progressTimer,
                                                      Sprite* thumbSprite);

    virtual Sprite* getThumbSprite() const { return m_thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual ProgressTimer* getProgressTimer() const { return m_progressTimer; }
    virtual void setProgressTimer(ProgressTimer* timer);
    virtual Vec2 getPreviousLocation() const { return m_previousLocation; }
    virtual void setPreviousLocation(Vec2 location) { m_previousLocation = location; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;
    /// Inside the circle about the knob's centre inscribed in the content rectangle.
    bool isTouchInside(Touch* touch) override;

    /// Holds the value to the range, turns the thumb and the sweep; sends VALUE_CHANGED.
    void setValue(float value);
    float getValue() const { return m_value; }
    void setMinimumValue(float minimumValue);
    float getMinimumValue() const { return m_minimumValue; }
    void setMaximumValue(float maximumValue);
    float getMaximumValue() const { return m_maximumValue; }

    void potentiometerBegan(Vec2 location);
    void potentiometerMoved(Vec2 location);
    void potentiometerEnded(Vec2 location);

    float distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2) const;
    /// Clockwise from the second line to the first, in degrees (angles measured from straight up).
    float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(Vec2 beginLineA, Vec2 endLineA,
                                                                          Vec2 beginLineB, Vec2 endLineB) const;

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlPotentiometer() = default;

protected:

    float m_value{0};
    float m_minimumValue{0};
    float m_maximumValue{0};
    Sprite* m_thumbSprite{nullptr};
    ProgressTimer* m_progressTimer{nullptr};
    Vec2 m_previousLocation;
};

} // namespace mica::extension
