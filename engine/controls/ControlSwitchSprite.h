#pragma once

#include <string>

#include "actions/ActionTween.h"
#include "scene/Sprite.h"

namespace mica {
class Label;
class Texture2D;
} // namespace mica

namespace mica::extension {

/**
 * @brief The look of a switch: an "on" sprite, a thumb and an "off" sprite side by side (with
 * optional labels), slid horizontally behind the mask image so that only the mask shape shows.
 */
class ControlSwitchSprite : public Sprite, public ActionTweenDelegate {
public:
    /// Null when the mask's texture cannot initialise the sprite or a part is missing.
    static ControlSwitchSprite* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                       Label* onLabel, Label* offLabel);

    ~ControlSwitchSprite() override;

    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);
    void needsLayout();

    /// Holds the offset to [off position, on position] and lays the strip out.
    void setSliderXPosition(float sliderXPosition);
    float getSliderXPosition() const { return m_sliderXPosition; }

    void updateTweenAction(float value, const std::string& key) override;
    virtual float getOnPosition() const { return m_onPosition; }
    virtual void setOnPosition(float position) { m_onPosition = position; }
    virtual float getOffPosition() const { return m_offPosition; }
    virtual void setOffPosition(float position) { m_offPosition = position; }
    virtual Texture2D* getMaskTexture() const { return m_maskTexture; }
    virtual void setMaskTexture(Texture2D* texture);
    virtual unsigned int getTextureLocation() const { return m_textureLocation; }
    virtual void setTextureLocation(unsigned int location) { m_textureLocation = location; }
    virtual unsigned int getMaskLocation() const { return m_maskLocation; }
    virtual void setMaskLocation(unsigned int location) { m_maskLocation = location; }
    virtual Sprite* getOnSprite() const { return m_onSprite; }
    virtual void setOnSprite(Sprite* sprite);
    virtual Sprite* getOffSprite() const { return m_offSprite; }
    virtual void setOffSprite(Sprite* sprite);
    virtual Sprite* getThumbSprite() const { return m_thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Label* getOnLabel() const { return m_onLabel; }
    virtual void setOnLabel(Label* label);
    virtual Label* getOffLabel() const { return m_offLabel; }
    virtual void setOffLabel(Label* label);

    /// Key the switch's tween drives.
    static constexpr const char* kSliderXPositionKey = "sliderXPosition";

protected:
    ControlSwitchSprite() = default;

    float m_sliderXPosition{0};
    float m_onPosition{0};
    float m_offPosition{0};
    Texture2D* m_maskTexture{nullptr};
    unsigned int m_textureLocation{0};
    unsigned int m_maskLocation{0};
    Sprite* m_onSprite{nullptr};
    Sprite* m_offSprite{nullptr};
    Sprite* m_thumbSprite{nullptr};
    Label* m_onLabel{nullptr};
    Label* m_offLabel{nullptr};
    Sprite* m_clipperStencil{nullptr};
};

} // namespace mica::extension
