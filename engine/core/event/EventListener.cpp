/*
 * Common setup of the listener kinds: init stores callback, type and id and resets the state
 * flags.
 */
#include "core/event/EventListener.h"

namespace mica {

EventListener::~EventListener() = default;

bool EventListener::init(Type type, const ListenerID& listenerID, const std::function<void(Event*)>& callback)
{
    m_onEvent = callback;
    m_type = type;
    m_listenerID = listenerID;
    m_isRegistered = false;
    // Priority, node and list index are not reset here.
    m_paused = true;
    m_isEnabled = true;
    return true;
}

bool EventListener::checkAvailable()
{
    return static_cast<bool>(m_onEvent);
}

} // namespace mica
