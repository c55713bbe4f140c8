/*
 * Moves a dragger over a round picture and reads saturation and brightness from a square box
 * inside it, saturation falling from left to right and brightness rising from bottom to top.
 * Touches go through checkSliderPosition(), which sends VALUE_CHANGED after updateSliderPosition()
 * has set both values. updateDraggerWithHSV() uses the same step without an event, so an owner can
 * place the dragger quietly, while updateWithHSV() only tints the background.
 */
#include "controls/ControlSaturationBrightnessPicker.h"

#include <cmath>
#include <new>

#include "scene/Sprite.h"

namespace mica::extension {

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, Vec2 pos)
{
    return autoreleaseIfInit(new (std::nothrow) ControlSaturationBrightnessPicker(),
                             [&](ControlSaturationBrightnessPicker* p) { return p->initWithTargetAndPos(target, pos); });
}

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker()
{
    removeAllChildrenWithCleanup(true);
    // No reference was taken on these sprites, so none is released; they belong to the target they
    // were added to.
    m_background = m_overlay = m_shadow = m_slider = nullptr;
}

bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    if (!Control::init())
        return false;
    m_background = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerBackground.png", target, pos, Vec2::ZERO);
    m_overlay = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerOverlay.png", target, pos, Vec2::ZERO);
    m_shadow = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerShadow.png", target, pos, Vec2::ZERO);
    m_slider = ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f));
    if (m_background == nullptr || m_overlay == nullptr || m_shadow == nullptr || m_slider == nullptr)
        return false;
    m_startPos = pos;
    // The box starts 35 in from the picture's corner and is half its width, cut to a whole number:
    // a width of 201 gives 100.
    m_boxPos = 35;
    m_boxSize = static_cast<int>(m_background->getContentSize().width * 0.5f);
    return true;
}

void ControlSaturationBrightnessPicker::updateWithHSV(HSV hsv)
{
    if (m_background == nullptr)
        return;
    // Saturation and brightness are forced to 1 so that the background shows the pure hue,
    // whatever the current s and v are.
    const RGBA rgb = ControlUtils::RGBfromHSV(HSV{hsv.h, 1, 1});
    m_background->setColor(Color3B(static_cast<uint8_t>(rgb.r * 255), static_cast<uint8_t>(rgb.g * 255),
                                   static_cast<uint8_t>(rgb.b * 255)));
}

void ControlSaturationBrightnessPicker::updateDraggerWithHSV(HSV hsv)
{
    // The reverse of the sums in updateSliderPosition(): with a start of (0, 0) and a size of 100,
    // s 0.25 and v 0.5 give (110, 85).
    const double x = m_startPos.x + m_boxPos + (1.0 - hsv.s) * m_boxSize;
    const double y = m_startPos.y + m_boxPos + hsv.v * m_boxSize;
    updateSliderPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
}

void ControlSaturationBrightnessPicker::updateSliderPosition(Vec2 p)
{
    if (m_background == nullptr || m_slider == nullptr || m_boxSize == 0)
        return;
    const Rect box = m_background->getBoundingBox();
    const Vec2 centre(m_startPos.x + box.size.width * 0.5f, m_startPos.y + box.size.height * 0.5f);
    const float dx = p.x - centre.x;
    const float dy = p.y - centre.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    const float angle = std::atan2(dy, dx);
    const float limit = box.size.width * 0.5f;
    if (distance > limit)
        p = Vec2(centre.x + limit * std::cos(angle), centre.y + limit * std::sin(angle));
    // Placed before the box limits are applied, so the dragger can lie outside the box while the
    // values stay at its edge: for a width of 200 from (0, 0), a touch at (10, 100) leaves the
    // dragger there but gives s 1 and v 0.65.
    m_slider->setPosition(p);

    const float left = m_startPos.x + static_cast<float>(m_boxPos);
    const float bottom = m_startPos.y + static_cast<float>(m_boxPos);
    if (p.x < left)
        p.x = left;
    else if (p.x > left + static_cast<float>(m_boxSize) - 1)
        p.x = left + static_cast<float>(m_boxSize) - 1;
    if (p.y < bottom)
        p.y = bottom;
    else if (p.y > bottom + static_cast<float>(m_boxSize))
        p.y = bottom + static_cast<float>(m_boxSize);
    // p has been held to the box by now, which keeps both results between 0 and 1. The right limit
    // is one unit short, so a size of 100 gives a lowest saturation of 0.01.
    m_saturation = 1.0f - std::fabs((left - p.x) / static_cast<float>(m_boxSize));
    m_brightness = std::fabs((bottom - p.y) / static_cast<float>(m_boxSize));
}

bool ControlSaturationBrightnessPicker::checkSliderPosition(Vec2 location)
{
    if (m_background == nullptr)
        return false;
    const Rect box = m_background->getBoundingBox();
    const Vec2 centre(m_startPos.x + box.size.width * 0.5f, m_startPos.y + box.size.height * 0.5f);
    if (location.distance(centre) <= box.size.width * 0.5f) {
        updateSliderPosition(location);
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
        return true;
    }
    return false;
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (m_slider != nullptr)
        m_slider->setOpacity(enabled ? 255 : 128);
}

bool ControlSaturationBrightnessPicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible())
        return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlSaturationBrightnessPicker::onTouchMoved(Touch* touch, Event*)
{
    // A move outside the circle is dropped, and the dragger waits at its last place until the
    // finger comes back.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace mica::extension
