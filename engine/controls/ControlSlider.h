#pragma once

#include <string>

#include "controls/Control.h"

namespace mica {
class Sprite;
}

namespace mica::extension {

/**
 * @brief A horizontal slider over a float value: a track, a progress sprite growing from the left
 * end to the thumb, a thumb, and a selected thumb shown while dragged. Every value set sends
 * VALUE_CHANGED.
 */
class ControlSlider : public Control {
public:
    /// Null when a file cannot be loaded.
    static ControlSlider* create(const std::string& bgFile, const std::string& progressFile,
                                 const std::string& thumbFile);
    static ControlSlider* create(const std::string& bgFile, const std::string& progressFile,
                                 const std::string& thumbFile, const std::string& selectedThumbFile);
    /// Null when a sprite is null.
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);

    ~ControlSlider() override;

    /// The selected thumb is the thumb's image in grey.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    /// False when a sprite is null.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);
    /// Moves the range up when it would become empty.
    virtual void setMaximumValue(float maximumValue);
    /// Holds the value to the range; sends VALUE_CHANGED even when nothing changed.
    virtual void setValue(float value);
    /// Moves the range down when it would become empty.
    virtual void setMinimumValue(float minimumValue);
    virtual float getValue() const { return m_value; }
    virtual float getMinimumValue() const { return m_minimumValue; }
    virtual float getMaximumValue() const { return m_maximumValue; }
    virtual float getMinimumAllowedValue() const { return m_minimumAllowedValue; }
    virtual void setMinimumAllowedValue(float value) { m_minimumAllowedValue = value; }
    virtual float getMaximumAllowedValue() const { return m_maximumAllowedValue; }
    virtual void setMaximumAllowedValue(float value) { m_maximumAllowedValue = value; }
    virtual Sprite* getThumbSprite() const { return m_thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Sprite* getSelectedThumbSprite() const { return m_selectedThumbSprite; }
    virtual void setSelectedThumbSprite(Sprite* sprite);
    virtual Sprite* getProgressSprite() const { return m_progressSprite; }
    virtual void setProgressSprite(Sprite* sprite);
    virtual Sprite* getBackgroundSprite() const { return m_backgroundSprite; }
    virtual void setBackgroundSprite(Sprite* sprite);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;
    void needsLayout() override;
    /// The bounding box widened by half the thumb's width on each side.
    bool isTouchInside(Touch* touch) override;

    /// The touch in the slider's space, x held to the track.
    Vec2 locationFromTouch(Touch* touch);

    /// An empty control for scripts' "new": unusable until one of its initialisers has run.
    ControlSlider() = default;

protected:

    void sliderBegan(Vec2 location);
    void sliderMoved(Vec2 location);
    void sliderEnded(Vec2 location);
    float valueForLocation(Vec2 location) const;

    float m_value{0};
    float m_minimumValue{0};
    float m_maximumValue{0};
    float m_minimumAllowedValue{0};
    float m_maximumAllowedValue{0};
    Sprite* m_thumbSprite{nullptr};
    Sprite* m_selectedThumbSprite{nullptr};
    Sprite* m_progressSprite{nullptr};
    Sprite* m_backgroundSprite{nullptr};
};

} // namespace mica::extension
