#pragma once

#include "core/event/Event.h"

namespace mica {

/// A key press or release. Only scripts create these; the key code is carried unchanged.
class EventKeyboard : public Event {
public:
    /// Any 32-bit value passes through; the engine itself gives meaning only to the named ones.
    enum class KeyCode : int {
        KEY_BACK = 7,
        KEY_MENU = 18,
        KEY_DPAD_LEFT = 159,
        KEY_DPAD_RIGHT = 160,
        KEY_DPAD_UP = 161,
        KEY_DPAD_DOWN = 162,
    };

    EventKeyboard(KeyCode keyCode, bool isPressed);

    KeyCode getKeyCode() const { return m_keyCode; }
    bool isPressed() const { return m_isPressed; }

private:
    KeyCode m_keyCode;
    bool m_isPressed;
};

} // namespace mica
