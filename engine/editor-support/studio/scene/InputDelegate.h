/*
 * Declares a mix-in that gives a class switchable touch, keypad and accelerometer input. For each
 * kind it holds a flag and a listener pointer that change together in the setter, and the
 * listeners call back into the virtual handlers, whose default bodies do nothing beyond returning
 * a value. Mode and priority may be set before or after touch is enabled, as a change rebuilds a
 * live touch listener.
 */
#pragma once

#include <vector>

#include "core/event/EventKeyboard.h"
#include "core/event/Touch.h"

namespace mica {
class Acceleration;
class Event;
class EventListener;
class __Set;
} // namespace mica

namespace studio {

/**
 * @brief Turns touch, keypad and accelerometer input on and off through listeners on the
 * Director's event dispatcher, calling the overridable handlers below.
 */
class InputDelegate {
public:
    virtual ~InputDelegate();

    virtual bool isTouchEnabled() const { return m_touchEnabled; }
    virtual void setTouchEnabled(bool enabled);
    virtual bool isAccelerometerEnabled() const { return m_accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    virtual bool isKeypadEnabled() const { return m_keypadEnabled; }
    virtual void setKeypadEnabled(bool enabled);
    virtual void setTouchMode(mica::Touch::DispatchMode mode);
    virtual mica::Touch::DispatchMode getTouchMode() const { return m_touchMode; }
    virtual void setTouchPriority(int priority);
    virtual int getTouchPriority() const { return m_touchPriority; }

    virtual void didAccelerate(mica::Acceleration*) {}
    virtual bool mcTouchBegan(mica::Touch*, mica::Event*) { return false; }
    virtual void mcTouchMoved(mica::Touch*, mica::Event*) {}
    virtual void mcTouchEnded(mica::Touch*, mica::Event*) {}
    virtual void mcTouchCancelled(mica::Touch*, mica::Event*) {}
    virtual void mcTouchesBegan(mica::__Set*, mica::Event*) {}
    virtual void mcTouchesMoved(mica::__Set*, mica::Event*) {}
    virtual void mcTouchesEnded(mica::__Set*, mica::Event*) {}
    virtual void mcTouchesCancelled(mica::__Set*, mica::Event*) {}
    // The listeners made by the setters call the handlers from here down. Which touch handlers run
    // depends on the mode: the single-touch ones for ONE_BY_ONE, the vector ones otherwise.
    virtual void onAcceleration(mica::Acceleration*, mica::Event*) {}
    virtual void onKeyPressed(mica::EventKeyboard::KeyCode, mica::Event*) {}
    virtual void onKeyReleased(mica::EventKeyboard::KeyCode, mica::Event*) {}
    virtual bool onTouchBegan(mica::Touch*, mica::Event*) { return true; }
    virtual void onTouchMoved(mica::Touch*, mica::Event*) {}
    virtual void onTouchEnded(mica::Touch*, mica::Event*) {}
    virtual void onTouchCancelled(mica::Touch*, mica::Event*) {}
    virtual void onTouchesBegan(const std::vector<mica::Touch*>&, mica::Event*) {}
    virtual void onTouchesMoved(const std::vector<mica::Touch*>&, mica::Event*) {}
    virtual void onTouchesEnded(const std::vector<mica::Touch*>&, mica::Event*) {}
    virtual void onTouchesCancelled(const std::vector<mica::Touch*>&, mica::Event*) {}

protected:
    // Protected, so the class can only be used as a base.
    InputDelegate() = default;

    bool m_touchEnabled{false};
    // Null while touch is off. This is a plain pointer without a retain of its own, and the same
    // goes for the other two listeners.
    mica::EventListener* m_touchListener{nullptr};
    bool m_accelerometerEnabled{false};
    mica::EventListener* m_accelerometerListener{nullptr};
    bool m_keypadEnabled{false};
    mica::EventListener* m_keyboardListener{nullptr};
    int m_touchPriority{-1};
    // Unless setTouchMode() is called, enabling touch leads to the onTouches... handlers.
    mica::Touch::DispatchMode m_touchMode{mica::Touch::DispatchMode::ALL_AT_ONCE};

private:
    // Unregisters the listener and nulls the caller's pointer; null is accepted.
    void removeListener(mica::EventListener*& listener);
};

} // namespace studio
