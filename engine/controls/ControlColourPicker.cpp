/*
 * Joins a hue ring and a saturation/brightness square into one panel whose colour is held in
 * m_hsv. A dragged sub-picker sends VALUE_CHANGED to the panel, which copies the new parts into
 * m_hsv, shows them as its node colour and sends its own VALUE_CHANGED. A colour set from code
 * goes the other way: setColor() converts it to HSV and places both draggers. init() must run
 * first, because it creates the sheet that holds the sprites and connects the sub-pickers.
 */
#include "controls/ControlColourPicker.h"

#include <new>

#include "controls/ControlHuePicker.h"
#include "controls/ControlSaturationBrightnessPicker.h"
#include "scene/Sprite.h"
#include "scene/SpriteBatchNode.h"
#include "scene/SpriteFrameCache.h"

namespace mica::extension {

namespace {

// The new value is retained before the old one is released, so setting the object already held
// cannot destroy it half way.
template <typename T>
void replaceRetained(T*& field, T* value)
{
    if (value != nullptr)
        value->retain();
    if (field != nullptr)
        field->release();
    field = value;
}

} // namespace

ControlColourPicker* ControlColourPicker::create()
{
    return autoreleaseIfInit(new (std::nothrow) ControlColourPicker(),
                             [](ControlColourPicker* p) { return p->init(); });
}

ControlColourPicker::~ControlColourPicker()
{
    // A bare nullptr gives the template no type to deduce, so the type is named here.
    replaceRetained<Sprite>(m_background, nullptr);
    replaceRetained<ControlHuePicker>(m_huePicker, nullptr);
    replaceRetained<ControlSaturationBrightnessPicker>(m_colourPicker, nullptr);
}

bool ControlColourPicker::init()
{
    if (!Control::init())
        return false;
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("extensions/MCControlColourPickerSpriteSheet.plist");
    SpriteBatchNode* sheet = SpriteBatchNode::create("extensions/MCControlColourPickerSpriteSheet.png", 29);
    if (sheet == nullptr)
        return false;
    addChild(sheet);

    m_hsv = HSV{0, 0, 0};
    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("menuColourPanelBackground.png", sheet, Vec2::ZERO,
                                                                  Vec2(0.5f, 0.5f)));
    if (m_background == nullptr)
        return false;

    const Size panel = m_background->getContentSize();
    // The background is centred on its position, so half its size comes off to reach the
    // lower-left corner: a 200 by 200 panel at (0, 0) gives (-100, -100), a ring start of (-92,
    // -92) and a square start of (-72, -72).
    const Vec2 corner = m_background->getPosition() - Vec2(panel.width / 2, panel.height / 2);
    setHuePicker(ControlHuePicker::create(sheet, corner + Vec2(8, 8)));
    setcolourPicker(ControlSaturationBrightnessPicker::create(sheet, corner + Vec2(28, 28)));
    if (m_huePicker == nullptr || m_colourPicker == nullptr)
        return false;

    m_huePicker->addTargetWithActionForControlEvents(
        this, controlSelector(&ControlColourPicker::hueSliderValueChanged), EventType::VALUE_CHANGED);
    m_colourPicker->addTargetWithActionForControlEvents(
        this, controlSelector(&ControlColourPicker::colourSliderValueChanged), EventType::VALUE_CHANGED);

    updateHueAndControlPicker();
    addChild(m_huePicker);
    addChild(m_colourPicker);
    setContentSize(panel);
    return true;
}

void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker)
{
    replaceRetained(m_colourPicker, picker);
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker) { replaceRetained(m_huePicker, picker); }

void ControlColourPicker::setBackground(Sprite* sprite) { replaceRetained(m_background, sprite); }

// Calls the base setColor(), because the panel's own would turn the rounded bytes back into HSV
// and move the draggers. The casts drop the fraction: 0.5 gives 127.
void ControlColourPicker::showColour()
{
    const RGBA rgb = ControlUtils::RGBfromHSV(m_hsv);
    Node::setColor(Color3B(static_cast<uint8_t>(rgb.r * 255), static_cast<uint8_t>(rgb.g * 255),
                           static_cast<uint8_t>(rgb.b * 255)));
}

void ControlColourPicker::hueSliderValueChanged(Ref* sender, EventType)
{
    m_hsv.h = static_cast<ControlHuePicker*>(sender)->getHue();
    showColour();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
    // setHue() sends no event, so writing back to the ring that reported the change cannot loop.
    if (m_huePicker != nullptr)
        m_huePicker->setHue(static_cast<float>(m_hsv.h));
    if (m_colourPicker != nullptr)
        m_colourPicker->updateWithHSV(m_hsv);
}

// Takes over only s and v, so the hue chosen on the ring survives a drag down to black.
void ControlColourPicker::colourSliderValueChanged(Ref* sender, EventType)
{
    auto* picker = static_cast<ControlSaturationBrightnessPicker*>(sender);
    m_hsv.s = picker->getSaturation();
    m_hsv.v = picker->getBrightness();
    showColour();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlColourPicker::updateHueAndControlPicker()
{
    if (m_huePicker != nullptr)
        m_huePicker->setHue(static_cast<float>(m_hsv.h));
    if (m_colourPicker != nullptr) {
        m_colourPicker->updateWithHSV(m_hsv);
        m_colourPicker->updateDraggerWithHSV(m_hsv);
    }
}

void ControlColourPicker::setColor(const Color3B& colour)
{
    Node::setColor(colour);
    m_hsv = ControlUtils::HSVfromRGB(RGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, 1.0});
    updateHueAndControlPicker();
}

void ControlColourPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (m_huePicker != nullptr)
        m_huePicker->setEnabled(enabled);
    if (m_colourPicker != nullptr)
        m_colourPicker->setEnabled(enabled);
}

// The panel claims no touch itself; each sub-picker takes its own in its onTouchBegan().
bool ControlColourPicker::onTouchBegan(Touch*, Event*) { return false; }

} // namespace mica::extension
