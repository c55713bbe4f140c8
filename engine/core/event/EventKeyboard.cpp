/*
 * Tags the base event as KEYBOARD and stores key code and direction unchecked.
 */
#include "core/event/EventKeyboard.h"

namespace mica {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), m_keyCode(keyCode), m_isPressed(isPressed)
{
}

} // namespace mica
