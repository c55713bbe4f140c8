/*
 * Turns a horizontal touch into a float value and shows that value as a thumb position and a
 * progress width. The touch handlers reduce a touch to an x on the track, valueForLocation maps
 * that x to a value, and setValue clamps and stores it, lays out the sprites through needsLayout
 * and sends VALUE_CHANGED. The minimum and maximum setters end in setValue too, so they also move
 * the thumb and send the event. initWithSprites has to succeed before touches arrive, because the
 * drag methods need both thumbs.
 */
#include "controls/ControlSlider.h"

#include <cmath>
#include <new>

#include "controls/ControlUtils.h"
#include "core/base/Log.h"
#include "core/math/SafeFloat.h"
#include "scene/Sprite.h"

namespace mica::extension {

namespace {

// Retains the new sprite before releasing the old one, so assigning the sprite already held cannot
// drop its last reference in between. A null value just releases and clears the field.
void replaceRetained(Sprite*& field, Sprite* value)
{
    if (value != nullptr)
        value->retain();
    if (field != nullptr)
        field->release();
    field = value;
}

} // namespace

ControlSlider* ControlSlider::create(const std::string& bgFile, const std::string& progressFile,
                                     const std::string& thumbFile)
{
    return create(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile));
}

ControlSlider* ControlSlider::create(const std::string& bgFile, const std::string& progressFile,
                                     const std::string& thumbFile, const std::string& selectedThumbFile)
{
    return create(Sprite::create(bgFile), Sprite::create(progressFile), Sprite::create(thumbFile),
                  Sprite::create(selectedThumbFile));
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    return autoreleaseIfInit(new (std::nothrow) ControlSlider(), [&](ControlSlider* s) {
        return s->initWithSprites(backgroundSprite, progressSprite, thumbSprite);
    });
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                     Sprite* selectedThumbSprite)
{
    return autoreleaseIfInit(new (std::nothrow) ControlSlider(), [&](ControlSlider* s) {
        return s->initWithSprites(backgroundSprite, progressSprite, thumbSprite, selectedThumbSprite);
    });
}

ControlSlider::~ControlSlider()
{
    replaceRetained(m_thumbSprite, nullptr);
    replaceRetained(m_selectedThumbSprite, nullptr);
    replaceRetained(m_progressSprite, nullptr);
    replaceRetained(m_backgroundSprite, nullptr);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    // Checked here as well as in the four-sprite overload, because the grey copy below reads the
    // thumb's texture first.
    if (thumbSprite == nullptr)
        return false;
    Sprite* selected = Sprite::createWithTexture(thumbSprite->getTexture(), thumbSprite->getTextureRect(), false);
    if (selected == nullptr)
        return false;
    selected->setColor(Color3B::GRAY);
    return initWithSprites(backgroundSprite, progressSprite, thumbSprite, selected);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                    Sprite* selectedThumbSprite)
{
    if (backgroundSprite == nullptr || progressSprite == nullptr || thumbSprite == nullptr ||
        selectedThumbSprite == nullptr)
        return false;
    if (!Control::init())
        return false;
    ignoreAnchorPointForPosition(false);

    // The fields are filled before setValue runs at the end, since needsLayout returns early while
    // one of them is null.
    setBackgroundSprite(backgroundSprite);
    setProgressSprite(progressSprite);
    setThumbSprite(thumbSprite);
    setSelectedThumbSprite(selectedThumbSprite);

    // Measured before the sprites are moved below, so the union depends on the positions they
    // arrive with. With both centred on one point, a 200 by 10 track and a 30 by 30 thumb give a
    // 200 by 30 control.
    const Rect bounds = ControlUtils::RectUnion(backgroundSprite->getBoundingBox(), thumbSprite->getBoundingBox());
    setContentSize(bounds.size);
    const Size size = getContentSize();

    backgroundSprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    backgroundSprite->setPosition(Vec2(size.width / 2, size.height / 2));
    addChild(backgroundSprite);

    // Anchored at its left edge, so that a change of width in needsLayout moves only the right
    // end.
    progressSprite->setAnchorPoint(Vec2(0.0f, 0.5f));
    progressSprite->setPosition(Vec2(0.0f, size.height / 2));
    addChild(progressSprite);

    thumbSprite->setPosition(Vec2(0.0f, size.height / 2));
    addChild(thumbSprite);

    selectedThumbSprite->setPosition(Vec2(0.0f, size.height / 2));
    selectedThumbSprite->setVisible(false);
    addChild(selectedThumbSprite);

    // The range has to be set before setValue, which clamps to it and, through needsLayout,
    // divides by its span.
    m_minimumValue = 0.0f;
    m_maximumValue = 1.0f;
    m_minimumAllowedValue = 0.0f;
    m_maximumAllowedValue = 1.0f;
    setValue(0.0f);
    return true;
}

void ControlSlider::setValue(float value)
{
    // The value is stored and the sprites are placed before the event goes out, so a listener sees
    // the new state. The allowed limits are not applied here: they restrict drags only, in
    // valueForLocation.
    m_value = clampFloat(value, m_minimumValue, m_maximumValue);
    needsLayout();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSlider::setMinimumValue(float minimumValue)
{
    if (!std::isfinite(minimumValue)) {
        log("ControlSlider: a minimum that is not a finite number is ignored");
        return;
    }
    // The allowed minimum follows the new minimum, so a narrower limit has to be set again after
    // this call.
    m_minimumValue = minimumValue;
    m_minimumAllowedValue = minimumValue;
    // Keeps the span that needsLayout divides by from being zero or negative: with a maximum of 1,
    // a minimum of 5 moves the maximum to 6.
    if (m_minimumValue >= m_maximumValue)
        m_maximumValue = m_minimumValue + 1.0f;
    setValue(m_value);
}

void ControlSlider::setMaximumValue(float maximumValue)
{
    if (!std::isfinite(maximumValue)) {
        log("ControlSlider: a maximum that is not a finite number is ignored");
        return;
    }
    m_maximumValue = maximumValue;
    m_maximumAllowedValue = maximumValue;
    // The mirror case: with a minimum of 0, a maximum of -3 moves the minimum to -4.
    if (m_maximumValue <= m_minimumValue)
        m_minimumValue = m_maximumValue - 1.0f;
    setValue(m_value);
}

// These setters change only the held references. Adding the sprites as children and placing them
// is done in initWithSprites.
void ControlSlider::setThumbSprite(Sprite* sprite) { replaceRetained(m_thumbSprite, sprite); }
void ControlSlider::setSelectedThumbSprite(Sprite* sprite) { replaceRetained(m_selectedThumbSprite, sprite); }
void ControlSlider::setProgressSprite(Sprite* sprite) { replaceRetained(m_progressSprite, sprite); }
void ControlSlider::setBackgroundSprite(Sprite* sprite) { replaceRetained(m_backgroundSprite, sprite); }

void ControlSlider::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (m_thumbSprite != nullptr)
        m_thumbSprite->setOpacity(enabled ? 255 : 128);
}

void ControlSlider::needsLayout()
{
    if (m_thumbSprite == nullptr || m_selectedThumbSprite == nullptr || m_progressSprite == nullptr ||
        m_backgroundSprite == nullptr)
        return;
    // The share of the range becomes the same share of the track: in a range of 0 to 10, a value
    // of 2.5 on a 200-wide track puts both thumbs at x 50.
    const float percent = (m_value - m_minimumValue) / (m_maximumValue - m_minimumValue);
    Vec2 pos = m_thumbSprite->getPosition();
    pos.x = percent * m_backgroundSprite->getContentSize().width;
    m_thumbSprite->setPosition(pos);
    m_selectedThumbSprite->setPosition(pos);

    // The progress sprite is cropped to the thumb's x instead of scaled, so its image is not
    // squeezed at low values.
    Rect textureRect = m_progressSprite->getTextureRect();
    textureRect.size.width = pos.x;
    m_progressSprite->setTextureRect(textureRect, m_progressSprite->isTextureRectRotated(), textureRect.size);
}

bool ControlSlider::isTouchInside(Touch* touch)
{
    if (m_parent == nullptr || m_thumbSprite == nullptr)
        return false;
    Rect box = getBoundingBox();
    const float thumbWidth = m_thumbSprite->getContentSize().width;
    // The thumb's centre can reach either end of the track, where half of it hangs over. A 30-wide
    // thumb adds 15 on the left through the origin and leaves 15 on the right.
    box.size.width += thumbWidth;
    box.origin.x -= thumbWidth / 2;
    return touchHits(touch, [&](const Camera*, const Vec2& location) {
        return box.containsPoint(m_parent->convertToNodeSpace(location));
    });
}

Vec2 ControlSlider::locationFromTouch(Touch* touch)
{
    Vec2 location = convertToNodeSpace(touchWorldLocation(touch));
    const float width = m_backgroundSprite != nullptr ? m_backgroundSprite->getContentSize().width : 0.0f;
    if (location.x < 0)
        location.x = 0;
    else if (location.x > width)
        location.x = width;
    return location;
}

// The inverse of needsLayout: on a 200-wide track with a range of 0 to 10, x 150 gives 7.5, or 6
// if the allowed maximum is 6. The allowed minimum is applied last, so it wins if the two limits
// cross.
float ControlSlider::valueForLocation(Vec2 location) const
{
    const float width = m_backgroundSprite != nullptr ? m_backgroundSprite->getContentSize().width : 0.0f;
    // A track without width has no position to read: the value stays where it is.
    if (width <= 0)
        return m_value;
    const float percent = location.x / width;
    float value = m_minimumValue + percent * (m_maximumValue - m_minimumValue);
    if (value > m_maximumAllowedValue)
        value = m_maximumAllowedValue;
    if (value < m_minimumAllowedValue)
        value = m_minimumAllowedValue;
    return value;
}

void ControlSlider::sliderBegan(Vec2 location)
{
    setSelected(true);
    m_thumbSprite->setVisible(false);
    m_selectedThumbSprite->setVisible(true);
    setValue(valueForLocation(location));
}

void ControlSlider::sliderMoved(Vec2 location) { setValue(valueForLocation(location)); }

void ControlSlider::sliderEnded(Vec2)
{
    // The end value is read from the thumb, not from the argument, since onTouchEnded passes zero,
    // which would mean the left end. This sends a last VALUE_CHANGED while the slider still counts
    // as selected.
    if (isSelected())
        setValue(valueForLocation(m_thumbSprite->getPosition()));
    m_thumbSprite->setVisible(true);
    m_selectedThumbSprite->setVisible(false);
    setSelected(false);
}

bool ControlSlider::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    sliderBegan(locationFromTouch(touch));
    return true;
}

// A drag is not tested against the touch box: a finger beyond the track keeps the value at that
// end, because locationFromTouch holds x to the track.
void ControlSlider::onTouchMoved(Touch* touch, Event*) { sliderMoved(locationFromTouch(touch)); }

void ControlSlider::onTouchEnded(Touch*, Event*) { sliderEnded(Vec2::ZERO); }

} // namespace mica::extension
