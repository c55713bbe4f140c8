/*
 * Steps a double value up or down from touches on two sprites lying side by side. A touch picks
 * the pressed part and starts a timer whose update calls repeat the step, and the release adds one
 * step of its own. After initialisation each change passes through setValueWithSendingEvent, which
 * applies the limits, recolours the labels and sends VALUE_CHANGED if asked. The pressed part, the
 * inside flag and the repeat count link the touch handlers to the timer.
 */
#include "controls/ControlStepper.h"

#include <cmath>
#include <new>

#include "controls/ControlUtils.h"
#include "core/base/Log.h"
#include "core/frame/Timer.h"
#include "scene/Sprite.h"
#include "text/Label.h"

namespace mica::extension {

const Color3B ControlStepper::kDisabledLabelColour(147, 147, 147);
const Color3B ControlStepper::kEnabledLabelColour(55, 55, 55);

namespace {

// Retains before releasing, so that assigning the object already held keeps it alive.
template <typename T>
void replaceRetained(T*& field, T* value)
{
    if (value != nullptr)
        value->retain();
    if (field != nullptr)
        field->release();
    field = value;
}

// Seconds before the first timer call, then seconds between later calls.
constexpr float kAutorepeatDelay = 0.45f;
constexpr float kAutorepeatInterval = 0.15f;

} // namespace

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite)
{
    return autoreleaseIfInit(new (std::nothrow) ControlStepper(), [&](ControlStepper* s) {
        return s->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite);
    });
}

ControlStepper::~ControlStepper()
{
    unscheduleAllCallbacks();
    // The type is spelled out because it cannot be deduced from a bare nullptr.
    replaceRetained<Sprite>(m_minusSprite, nullptr);
    replaceRetained<Sprite>(m_plusSprite, nullptr);
    replaceRetained<Label>(m_minusLabel, nullptr);
    replaceRetained<Label>(m_plusLabel, nullptr);
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite)
{
    if (minusSprite == nullptr || plusSprite == nullptr)
        return false;
    if (!Control::init())
        return false;
    m_autorepeat = true;
    m_continuous = true;
    m_minimumValue = 0;
    m_maximumValue = 100;
    m_value = 0;
    m_stepValue = 1;
    m_wraps = false;
    ignoreAnchorPointForPosition(false);

    const Size minus = minusSprite->getContentSize();
    const Size plus = plusSprite->getContentSize();
    setMinusSprite(minusSprite);
    minusSprite->setPosition(Vec2(minus.width / 2, minus.height / 2));
    addChild(minusSprite);

    // Starts in the disabled colour because the value 0 is also the minimum. The colours are set
    // by hand here, as initialisation does not go through setValue and so sends no event.
    setMinusLabel(Label::createWithSystemFont("-", "CourierNewPSMT", 40));
    m_minusLabel->setColor(kDisabledLabelColour);
    m_minusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_minusLabel->setPosition(Vec2(minus.width / 2, minus.height / 2));
    minusSprite->addChild(m_minusLabel);

    setPlusSprite(plusSprite);
    // The plus part starts where the minus part ends: widths of 40 and 50 put its centre at x 65
    // and make the control 90 wide.
    plusSprite->setPosition(Vec2(minus.width + plus.width / 2, minus.height / 2));
    addChild(plusSprite);

    setPlusLabel(Label::createWithSystemFont("+", "CourierNewPSMT", 40));
    m_plusLabel->setColor(kEnabledLabelColour);
    m_plusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_plusLabel->setPosition(Vec2(plus.width / 2, plus.height / 2));
    plusSprite->addChild(m_plusLabel);

    const Rect bounds = ControlUtils::RectUnion(minusSprite->getBoundingBox(), plusSprite->getBoundingBox());
    setContentSize(Size(minus.width + plus.width, bounds.size.height));
    return true;
}

void ControlStepper::setMinusSprite(Sprite* sprite) { replaceRetained(m_minusSprite, sprite); }
void ControlStepper::setPlusSprite(Sprite* sprite) { replaceRetained(m_plusSprite, sprite); }
void ControlStepper::setMinusLabel(Label* label) { replaceRetained(m_minusLabel, label); }
void ControlStepper::setPlusLabel(Label* label) { replaceRetained(m_plusLabel, label); }

void ControlStepper::setWraps(bool wraps)
{
    m_wraps = wraps;
    // While wrapping is on, setValueWithSendingEvent leaves the labels alone, so both get the
    // enabled colour here. When it is turned off, the setValue below recolours them by the value.
    if (m_wraps) {
        if (m_minusLabel != nullptr)
            m_minusLabel->setColor(kEnabledLabelColour);
        if (m_plusLabel != nullptr)
            m_plusLabel->setColor(kEnabledLabelColour);
    }
    setValue(m_value);
}

void ControlStepper::setMinimumValue(double minimumValue)
{
    if (!std::isfinite(minimumValue)) {
        log("ControlStepper: a minimum that is not a finite number is ignored");
        return;
    }
    m_minimumValue = minimumValue;
    setValue(m_value);
}

void ControlStepper::setMaximumValue(double maximumValue)
{
    if (!std::isfinite(maximumValue)) {
        log("ControlStepper: a maximum that is not a finite number is ignored");
        return;
    }
    m_maximumValue = maximumValue;
    setValue(m_value);
}

void ControlStepper::setValue(double value) { setValueWithSendingEvent(value, true); }

void ControlStepper::setValueWithSendingEvent(double value, bool send)
{
    // NaN is caught first because it compares false with both limits and would otherwise be
    // stored.
    if (std::isnan(value))
        value = m_minimumValue;
    else if (value < m_minimumValue)
        value = m_wraps ? m_maximumValue : m_minimumValue;
    else if (value > m_maximumValue)
        value = m_wraps ? m_minimumValue : m_maximumValue;
    m_value = value;
    if (!m_wraps) {
        if (m_minusLabel != nullptr)
            m_minusLabel->setColor(m_value == m_minimumValue ? kDisabledLabelColour : kEnabledLabelColour);
        if (m_plusLabel != nullptr)
            m_plusLabel->setColor(m_value == m_maximumValue ? kDisabledLabelColour : kEnabledLabelColour);
    }
    if (send)
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlStepper::startAutorepeat()
{
    // Starting at -1 makes the first timer call count 0, a multiple of 3, so that call already
    // steps.
    m_autorepeatCount = -1;
    schedule(static_cast<SEL_SCHEDULE>(&ControlStepper::update), kAutorepeatInterval, kRepeatForever,
             kAutorepeatDelay);
}

void ControlStepper::stopAutorepeat() { unschedule(static_cast<SEL_SCHEDULE>(&ControlStepper::update)); }

void ControlStepper::update(float)
{
    const int before = m_autorepeatCount;
    m_autorepeatCount++;
    // Early on only every third call steps, at counts 0, 3, 6, 9 and 12. From 12 on each call
    // does, as the count before it is then above 10. The pace goes from one step in 0.45 seconds
    // to one in 0.15.
    if (m_autorepeatCount % 3 != 0 && before <= 10)
        return;
    if (m_touchedPart == TouchedPart::PLUS)
        setValueWithSendingEvent(m_value + m_stepValue, m_continuous);
    else if (m_touchedPart == TouchedPart::MINUS)
        setValueWithSendingEvent(m_value - m_stepValue, m_continuous);
}

// Also runs on moves inside the control, so a finger sliding across the border turns a running
// repeat around without resetting its count. With a 40-wide minus part, x 39 is minus and x 40 is
// plus.
void ControlStepper::updateLayoutUsingTouchLocation(Vec2 location)
{
    const float minusWidth = m_minusSprite->getContentSize().width;
    if (location.x < minusWidth && m_value > m_minimumValue) {
        m_touchedPart = TouchedPart::MINUS;
        m_minusSprite->setColor(Color3B::GRAY);
        m_plusSprite->setColor(Color3B::WHITE);
    } else if (location.x >= minusWidth && m_value < m_maximumValue) {
        m_touchedPart = TouchedPart::PLUS;
        m_minusSprite->setColor(Color3B::WHITE);
        m_plusSprite->setColor(Color3B::GRAY);
    } else {
        m_touchedPart = TouchedPart::NONE;
        m_minusSprite->setColor(Color3B::WHITE);
        m_plusSprite->setColor(Color3B::WHITE);
    }
}

// Ends a press without a step, for a finger that leaves the control or a cancelled touch. Clearing
// the inside flag lets onTouchMoved start the repeat again if the finger returns.
void ControlStepper::releasePart()
{
    m_touchInside = false;
    m_touchedPart = TouchedPart::NONE;
    m_minusSprite->setColor(Color3B::WHITE);
    m_plusSprite->setColor(Color3B::WHITE);
    if (m_autorepeat)
        stopAutorepeat();
}

bool ControlStepper::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    // The part is chosen before the timer starts, because update reads it to find the direction.
    // No step is taken here: a short tap steps only at the release.
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    m_touchInside = true;
    if (m_autorepeat)
        startAutorepeat();
    return true;
}

void ControlStepper::onTouchMoved(Touch* touch, Event*)
{
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        // Restarts only on re-entry. Doing it on each move would reset the delay and the count,
        // and the repeat would never get going under a moving finger.
        if (!m_touchInside) {
            m_touchInside = true;
            if (m_autorepeat)
                startAutorepeat();
        }
    } else {
        releasePart();
    }
}

void ControlStepper::onTouchEnded(Touch* touch, Event*)
{
    m_minusSprite->setColor(Color3B::WHITE);
    m_plusSprite->setColor(Color3B::WHITE);
    if (m_autorepeat)
        stopAutorepeat();
    if (isTouchInside(touch)) {
        const Vec2 location = getTouchLocation(touch);
        // The side is taken from the release point, not from the pressed part, and the step is
        // added after a hold as well. Going through setValue sends the event even when the control
        // is not continuous. At 100 of 100 a plus tap asks for 101, which stays at 100 or wraps to
        // 0.
        setValue(m_value + (location.x < m_minusSprite->getContentSize().width ? -m_stepValue : m_stepValue));
    }
}

void ControlStepper::onTouchCancelled(Touch*, Event*) { releasePart(); }

} // namespace mica::extension
