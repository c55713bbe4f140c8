/*
 * Runs a knob whose value changes by the angle a drag sweeps round the progress timer's position.
 * A touch inside the circle stores its location; each move measures the turn since then, adds that
 * share of the range through setValue() and stores the new place. setValue() clamps the value,
 * updates the timer and thumb and sends VALUE_CHANGED, and an accepted change of either limit ends
 * there too. The initialiser must run first, since both limits start at 0.
 */
#include "controls/ControlPotentiometer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/base/Log.h"
#include "core/math/SafeFloat.h"
#include "scene/ProgressTimer.h"
#include "scene/Sprite.h"

namespace mica::extension {

namespace {

// Releasing first could destroy an object that is set over itself, if this field held its last
// reference.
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

ControlPotentiometer* ControlPotentiometer::create(const std::string& backgroundFile,
                                                   const std::string& progressFile, const std::string& thumbFile)
{
    Sprite* track = Sprite::create(backgroundFile);
    Sprite* progress = Sprite::create(progressFile);
    Sprite* thumb = Sprite::create(thumbFile);
    ProgressTimer* timer = progress != nullptr ? ProgressTimer::create(progress) : nullptr;
    return autoreleaseIfInit(new (std::nothrow) ControlPotentiometer(), [&](ControlPotentiometer* p) {
        return p->initWithTrackSprite_ProgressTimer_ThumbSprite(track, timer, thumb);
    });
}

ControlPotentiometer::~ControlPotentiometer()
{
    replaceRetained<Sprite>(m_thumbSprite, nullptr);
    replaceRetained<ProgressTimer>(m_progressTimer, nullptr);
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite,
                                                                         ProgressTimer* progressTimer,
                                                                         Sprite* thumbSprite)
{
    if (trackSprite == nullptr || progressTimer == nullptr || thumbSprite == nullptr)
        return false;
    if (!Control::init())
        return false;
    setProgressTimer(progressTimer);
    setThumbSprite(thumbSprite);
    thumbSprite->setPosition(progressTimer->getPosition());
    addChild(thumbSprite, 2);
    addChild(progressTimer, 1);
    addChild(trackSprite);
    setContentSize(trackSprite->getContentSize());
    // The limits are set directly and before setValue(): both start at 0, and a range of zero
    // width would make its percentage 0 / 0.
    m_minimumValue = 0.0f;
    m_maximumValue = 1.0f;
    setValue(0.0f);
    return true;
}

// Swaps the held reference only; adding the sprite as a child is left to the initialiser.
void ControlPotentiometer::setThumbSprite(Sprite* sprite) { replaceRetained(m_thumbSprite, sprite); }
void ControlPotentiometer::setProgressTimer(ProgressTimer* timer) { replaceRetained(m_progressTimer, timer); }

void ControlPotentiometer::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (m_thumbSprite != nullptr)
        m_thumbSprite->setOpacity(enabled ? 255 : 128);
}

void ControlPotentiometer::setValue(float value)
{
    m_value = clampFloat(value, m_minimumValue, m_maximumValue);
    // With a range of 10 to 30, a value of 15 gives 0.25: the timer shows 25 and the thumb stands
    // at 90 degrees.
    const float percent = (m_value - m_minimumValue) / (m_maximumValue - m_minimumValue);
    if (m_progressTimer != nullptr)
        m_progressTimer->setPercentage(percent * 100.0f);
    if (m_thumbSprite != nullptr)
        m_thumbSprite->setRotation(percent * 360.0f);
    // Sent on every call, even when the value did not change, so a listener that sets the value
    // comes back in here.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlPotentiometer::setMinimumValue(float minimumValue)
{
    // NaN would fail the comparison below and be stored as a limit, making later percentages NaN.
    if (!std::isfinite(minimumValue)) {
        log("ControlPotentiometer: a minimum that is not a finite number is ignored");
        return;
    }
    m_minimumValue = minimumValue;
    // Keeps the range from closing: over 0 to 1, a minimum of 5 moves the maximum to 6, and a
    // value of 0 is then clamped up to 5.
    if (m_minimumValue >= m_maximumValue)
        m_maximumValue = m_minimumValue + 1.0f;
    setValue(m_value);
}

void ControlPotentiometer::setMaximumValue(float maximumValue)
{
    if (!std::isfinite(maximumValue)) {
        log("ControlPotentiometer: a maximum that is not a finite number is ignored");
        return;
    }
    m_maximumValue = maximumValue;
    // The limit just set wins and the other one moves: a maximum of -3 over 0 to 1 gives -4 to -3.
    if (m_maximumValue <= m_minimumValue)
        m_minimumValue = m_maximumValue - 1.0f;
    setValue(m_value);
}

bool ControlPotentiometer::isTouchInside(Touch* touch)
{
    if (m_progressTimer == nullptr)
        return false;
    const Vec2 location = getTouchLocation(touch);
    const float distance = distanceBetweenPointAndPoint(m_progressTimer->getPosition(), location);
    return distance < std::min(getContentSize().width / 2, getContentSize().height / 2);
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    // The first move is measured from here, so pressing the knob does not change the value.
    m_previousLocation = getTouchLocation(touch);
    potentiometerBegan(m_previousLocation);
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*) { potentiometerMoved(getTouchLocation(touch)); }

void ControlPotentiometer::onTouchEnded(Touch* touch, Event*) { potentiometerEnded(getTouchLocation(touch)); }

float ControlPotentiometer::distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2) const
{
    const float dx = point1.x - point2.x;
    const float dy = point1.y - point2.y;
    return std::sqrt(dx * dx + dy * dy);
}

float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
    Vec2 beginLineA, Vec2 endLineA, Vec2 beginLineB, Vec2 endLineB) const
{
    // x is passed before y, so the angle is 0 straight up and grows clockwise: right is 90, left
    // is -90.
    const double a = std::atan2(static_cast<double>(endLineA.x - beginLineA.x),
                                static_cast<double>(endLineA.y - beginLineA.y));
    const double b = std::atan2(static_cast<double>(endLineB.x - beginLineB.x),
                                static_cast<double>(endLineB.y - beginLineB.y));
    return static_cast<float>((a - b) * 180.0 / M_PI);
}

void ControlPotentiometer::potentiometerBegan(Vec2)
{
    setSelected(true);
    if (m_thumbSprite != nullptr)
        m_thumbSprite->setColor(Color3B::GRAY);
}

void ControlPotentiometer::potentiometerMoved(Vec2 location)
{
    if (m_progressTimer == nullptr)
        return;
    const Vec2 centre = m_progressTimer->getPosition();
    // Angles jump from 180 to -180 at straight down: going from 170 to -170 gives -340, which the
    // correction makes 20.
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(centre, location, centre,
                                                                                     m_previousLocation);
    // The short way round: a step across straight-down is not nearly a whole turn.
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
    setValue(m_value + angle / 360.0f * (m_maximumValue - m_minimumValue));
    // Stored even when setValue() clamped the value, so after turning past the end, a turn back of
    // 36 degrees takes a tenth of the range off at once.
    m_previousLocation = location;
}

void ControlPotentiometer::potentiometerEnded(Vec2)
{
    if (m_thumbSprite != nullptr)
        m_thumbSprite->setColor(Color3B::WHITE);
    setSelected(false);
}

} // namespace mica::extension
