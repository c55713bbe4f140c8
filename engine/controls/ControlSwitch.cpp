/*
 * Keeps an on/off state and slides a switch sprite to match it. A touch records where the strip
 * was grabbed, moves shift the strip by the same distance, and the release calls setOn, which
 * stores the state, tweens the strip to its end position and sends VALUE_CHANGED. The moved flag,
 * reset at each accepted touch, tells a drag from a tap.
 */
#include "controls/ControlSwitch.h"

#include <new>

#include "actions/ActionTween.h"
#include "controls/ControlSwitchSprite.h"

namespace mica::extension {

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return create(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                     Label* onLabel, Label* offLabel)
{
    return autoreleaseIfInit(new (std::nothrow) ControlSwitch(), [&](ControlSwitch* s) {
        return s->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    });
}

ControlSwitch::~ControlSwitch()
{
    // Gives back the reference taken in initWithMaskSprite, which is separate from the one held
    // through addChild.
    if (m_switchSprite != nullptr)
        m_switchSprite->release();
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite)
{
    return initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                       Label* onLabel, Label* offLabel)
{
    if (!Control::init())
        return false;
    m_on = true;
    m_switchSprite = ControlSwitchSprite::create(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    if (m_switchSprite == nullptr)
        return false;
    m_switchSprite->retain();
    m_switchSprite->setPosition(
        Vec2(m_switchSprite->getContentSize().width / 2, m_switchSprite->getContentSize().height / 2));
    addChild(m_switchSprite);
    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(m_switchSprite->getContentSize());
    return true;
}

void ControlSwitch::setOn(bool isOn) { setOn(isOn, false); }

void ControlSwitch::setOn(bool isOn, bool animated)
{
    // The state changes at once and the event below does not wait for the tween, so a listener
    // reads the new state while the strip is still moving.
    m_on = isOn;
    if (m_switchSprite != nullptr) {
        const float target = m_on ? m_switchSprite->getOnPosition() : m_switchSprite->getOffPosition();
        if (animated) {
            // Starts from the strip's present position, so a released drag carries on from where
            // the finger left it.
            m_switchSprite->runAction(ActionTween::create(0.2f, ControlSwitchSprite::kSliderXPositionKey,
                                                          m_switchSprite->getSliderXPosition(), target));
        } else {
            m_switchSprite->setSliderXPosition(target);
        }
    }
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSwitch::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_switchSprite != nullptr)
        m_switchSprite->setOpacity(enabled ? 255 : 128);
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch) { return convertToNodeSpace(touchWorldLocation(touch)); }

bool ControlSwitch::onTouchBegan(Touch* touch, Event*)
{
    if (!isTouchInside(touch) || !isEnabled() || !isVisible())
        return false;
    m_moved = false;
    const Vec2 location = locationFromTouch(touch);
    // Keeps the strip from jumping to the finger: a touch at x 50 with the strip at -10 stores 60,
    // and a move to x 45 then puts the strip at -15.
    m_initialTouchXPosition = location.x - m_switchSprite->getSliderXPosition();
    m_switchSprite->getThumbSprite()->setColor(Color3B::GRAY);
    m_switchSprite->needsLayout();
    return true;
}

void ControlSwitch::onTouchMoved(Touch* touch, Event*)
{
    const Vec2 location = locationFromTouch(touch);
    // One move event, however small, makes the touch a drag.
    m_moved = true;
    m_switchSprite->setSliderXPosition(location.x - m_initialTouchXPosition);
}

void ControlSwitch::onTouchEnded(Touch* touch, Event*)
{
    const Vec2 location = locationFromTouch(touch);
    m_switchSprite->getThumbSprite()->setColor(Color3B::WHITE);
    // After a drag the finger's side decides, not the strip's position: on an 80-wide switch, x 40
    // or more turns it on. A tap flips the state wherever it lands.
    if (m_moved)
        setOn(location.x >= m_switchSprite->getContentSize().width / 2, true);
    else
        setOn(!m_on, true);
}

// A cancelled touch settles like a release, so the strip does not stay halfway; it can change the
// state and sends the event.
void ControlSwitch::onTouchCancelled(Touch* touch, Event* event) { onTouchEnded(touch, event); }

} // namespace mica::extension
