/*
 * Turns a touch on a ring into a hue in degrees and keeps the dragger at the matching angle. A
 * touch passes through checkSliderPosition(), which accepts only the ring's band, then
 * updateSliderPosition(), which finds the angle and sends VALUE_CHANGED. That path and a hue set
 * from code both end in setHuePercentage(), which keeps m_hue and m_huePercentage in step.
 */
#include "controls/ControlHuePicker.h"

#include <cmath>
#include <new>

#include "controls/ControlUtils.h"
#include "scene/Sprite.h"

namespace mica::extension {

ControlHuePicker* ControlHuePicker::create(Node* target, Vec2 pos)
{
    return autoreleaseIfInit(new (std::nothrow) ControlHuePicker(),
                             [&](ControlHuePicker* p) { return p->initWithTargetAndPos(target, pos); });
}

ControlHuePicker::~ControlHuePicker()
{
    // The releases below drop only the picker's own references; the sprites were added to the
    // target, not to this node.
    removeAllChildrenWithCleanup(true);
    if (m_background != nullptr)
        m_background->release();
    if (m_slider != nullptr)
        m_slider->release();
}

bool ControlHuePicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    if (!Control::init())
        return false;
    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("huePickerBackground.png", target, pos, Vec2::ZERO));
    setSlider(ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f)));
    if (m_background == nullptr || m_slider == nullptr)
        return false;
    m_slider->setPosition(Vec2(pos.x, pos.y + m_background->getBoundingBox().size.height * 0.5f));
    m_startPos = pos;
    m_hue = 0;
    m_huePercentage = 0;
    return true;
}

void ControlHuePicker::setHue(float hueValue)
{
    m_hue = hueValue;
    setHuePercentage(m_hue / 360.0f);
}

Vec2 ControlHuePicker::ringCentre() const
{
    const Rect box = m_background->getBoundingBox();
    return Vec2(m_startPos.x + box.size.width * 0.5f, m_startPos.y + box.size.height * 0.5f);
}

// Hue 0 lies at the left of the ring and grows anticlockwise, hence the 180 taken off: hue 90 is
// 0.25, angle -90, straight below the centre. Finite values outside 0 to 1 are stored unchanged
// and wrap round the circle.
void ControlHuePicker::setHuePercentage(float hueValueInPercent)
{
    // The slider's place is a sine and cosine of it: NaN or infinity would lose the slider.
    m_huePercentage = std::isfinite(hueValueInPercent) ? hueValueInPercent : 0.0f;
    m_hue = m_huePercentage * 360.0f;
    if (m_background == nullptr || m_slider == nullptr)
        return;
    const Vec2 centre = ringCentre();
    const float radius = m_background->getBoundingBox().size.width * 0.5f - 15.0f;
    const float angle = (m_huePercentage * 360.0f - 180.0f) * 0.017453292f;
    m_slider->setPosition(Vec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)));
}

void ControlHuePicker::setBackground(Sprite* sprite)
{
    if (sprite != nullptr)
        sprite->retain();
    if (m_background != nullptr)
        m_background->release();
    m_background = sprite;
}

void ControlHuePicker::setSlider(Sprite* sprite)
{
    if (sprite != nullptr)
        sprite->retain();
    if (m_slider != nullptr)
        m_slider->release();
    m_slider = sprite;
}

void ControlHuePicker::updateSliderPosition(Vec2 location)
{
    if (m_background == nullptr)
        return;
    const Vec2 centre = ringCentre();
    // atan2 gives -180 to 180 degrees, so adding 180 undoes the shift made in setHuePercentage():
    // a touch straight above the centre is at 90 and becomes hue 270.
    const float angle = std::atan2(location.y - centre.y, location.x - centre.x);
    setHue(angle * 57.29578f + 180.0f);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlHuePicker::checkSliderPosition(Vec2 location)
{
    // The distance is taken from the fixed point (-10, 0), and both bounds are exclusive: (55, 0)
    // is 65 away and is taken, (45, 0) is 55 away and is refused.
    const float dx = location.x + 10.0f;
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(location.y) * location.y);
    if (distance > 59.0 && distance < 80.0) {
        updateSliderPosition(location);
        return true;
    }
    return false;
}

void ControlHuePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (m_slider != nullptr)
        m_slider->setOpacity(enabled ? 255 : 128);
}

bool ControlHuePicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible())
        return false;
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlHuePicker::onTouchMoved(Touch* touch, Event*)
{
    // The result is ignored: a finger that leaves the band leaves the hue where it was, and coming
    // back picks the drag up again.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace mica::extension
