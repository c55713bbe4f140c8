/*
 * Builds autoreleased records of one callback and fires it through a pointer to member; the target
 * is not retained, so it must outlive each invoke.
 */
#include "controls/Invocation.h"

#include <new>

namespace mica::extension {

Invocation* Invocation::create(Ref* target, Control::Handler action, Control::EventType controlEvent)
{
    auto* invocation = new (std::nothrow) Invocation(target, action, controlEvent);
    if (invocation != nullptr)
        invocation->autorelease();
    return invocation;
}

void Invocation::invoke(Ref* sender)
{
    if (m_target != nullptr && m_action != nullptr)
        (m_target->*m_action)(sender, m_controlEvent);
}

} // namespace mica::extension
