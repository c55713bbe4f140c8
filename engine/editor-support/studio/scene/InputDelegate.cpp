/*
 * Keeps three kinds of input listener in step with their on/off flags. Each setter returns at once
 * if the value is unchanged; otherwise it stores the value and creates or removes the matching
 * listener on the Director's event dispatcher. The listeners' lambdas capture this and forward to
 * the virtual handlers, so a subclass only overrides what it needs. Because of that captured
 * pointer, a listener must not outlive the delegate, and the destructor removes whatever is still
 * registered.
 */
#include "editor-support/studio/scene/InputDelegate.h"

#include "core/event/EventDispatcher.h"
#include "core/event/EventListenerAcceleration.h"
#include "core/event/EventListenerKeyboard.h"
#include "core/event/EventListenerTouch.h"
#include "core/frame/Director.h"
#include "platform/linux/Device.h"

namespace studio {

namespace {
mica::EventDispatcher* dispatcher() { return mica::Director::getInstance()->getEventDispatcher(); }
} // namespace

InputDelegate::~InputDelegate()
{
    removeListener(m_touchListener);
    removeListener(m_keyboardListener);
    removeListener(m_accelerometerListener);
    // The device switch is shared: only the delegate that turned it on turns it off.
    if (m_accelerometerEnabled)
        mica::Device::setAccelerometerEnabled(false);
}

// Takes the pointer by reference so that it can be nulled: a second call for the same listener
// then does nothing. The pointer is cleared even when there is no dispatcher left to unregister
// from.
void InputDelegate::removeListener(mica::EventListener*& listener)
{
    if (listener != nullptr) {
        if (mica::EventDispatcher* d = dispatcher())
            d->removeEventListener(listener);
        listener = nullptr;
    }
}

void InputDelegate::setTouchEnabled(bool enabled)
{
    if (m_touchEnabled == enabled)
        return;
    m_touchEnabled = enabled;
    if (!enabled) {
        removeListener(m_touchListener);
        return;
    }
    // The mode is read only here, when the listener is created, so the listener's type is fixed
    // until touch is switched off and on again.
    if (m_touchMode == mica::Touch::DispatchMode::ONE_BY_ONE) {
        auto* listener = mica::EventListenerTouchOneByOne::create();
        listener->setSwallowTouches(true);
        // The handler's bool result is passed back to the listener, unlike those of the other
        // touch callbacks.
        listener->onTouchBegan = [this](mica::Touch* t, mica::Event* e) { return onTouchBegan(t, e); };
        listener->onTouchMoved = [this](mica::Touch* t, mica::Event* e) { onTouchMoved(t, e); };
        listener->onTouchEnded = [this](mica::Touch* t, mica::Event* e) { onTouchEnded(t, e); };
        listener->onTouchCancelled = [this](mica::Touch* t, mica::Event* e) { onTouchCancelled(t, e); };
        m_touchListener = listener;
    } else {
        auto* listener = mica::EventListenerTouchAllAtOnce::create();
        using Touches = const std::vector<mica::Touch*>&;
        listener->onTouchesBegan = [this](Touches t, mica::Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](Touches t, mica::Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](Touches t, mica::Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](Touches t, mica::Event* e) { onTouchesCancelled(t, e); };
        m_touchListener = listener;
    }
    dispatcher()->addEventListenerWithFixedPriority(m_touchListener, m_touchPriority);
}

void InputDelegate::setTouchMode(mica::Touch::DispatchMode mode)
{
    if (m_touchMode == mode)
        return;
    m_touchMode = mode;
    // Off and on again rebuilds the listener in the new mode. The first call is needed, because
    // setTouchEnabled(true) alone would return early with the flag already set. While touch is
    // off, the mode is just stored for later.
    if (m_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void InputDelegate::setTouchPriority(int priority)
{
    if (m_touchPriority == priority)
        return;
    m_touchPriority = priority;
    // The priority is handed over only at registration, so a live listener has to be registered
    // anew, as in setTouchMode().
    if (m_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void InputDelegate::setAccelerometerEnabled(bool enabled)
{
    if (m_accelerometerEnabled == enabled)
        return;
    m_accelerometerEnabled = enabled;
    // Does something only when switching off; when switching on, the pointer is still null.
    removeListener(m_accelerometerListener);
    mica::Device::setAccelerometerEnabled(enabled);
    if (enabled) {
        m_accelerometerListener = mica::EventListenerAcceleration::create(
            [this](mica::Acceleration* a, mica::Event* e) { onAcceleration(a, e); });
        // Registered at a fixed -1; m_touchPriority applies to touch alone.
        dispatcher()->addEventListenerWithFixedPriority(m_accelerometerListener, -1);
    }
}

void InputDelegate::setKeypadEnabled(bool enabled)
{
    if (m_keypadEnabled == enabled)
        return;
    m_keypadEnabled = enabled;
    removeListener(m_keyboardListener);
    if (enabled) {
        auto* listener = mica::EventListenerKeyboard::create();
        listener->onKeyPressed = [this](mica::EventKeyboard::KeyCode k, mica::Event* e) { onKeyPressed(k, e); };
        listener->onKeyReleased = [this](mica::EventKeyboard::KeyCode k, mica::Event* e) { onKeyReleased(k, e); };
        m_keyboardListener = listener;
        dispatcher()->addEventListenerWithFixedPriority(m_keyboardListener, -1);
    }
}

} // namespace studio
