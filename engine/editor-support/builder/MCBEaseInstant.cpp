/*
 * Holds the inner action at its end state for every time from 0 up; only a negative time gives its
 * start state.
 */
#include "editor-support/builder/MCBEaseInstant.h"

#include <new>

namespace builder {

MCBEaseInstant* MCBEaseInstant::create(mica::ActionInterval* inner)
{
    auto* ret = new (std::nothrow) MCBEaseInstant();
    return mica::autoreleaseIfInit(ret, ret && ret->initWithAction(inner));
}

MCBEaseInstant* MCBEaseInstant::clone() const
{
    mica::ActionInterval* inner = m_inner->clone();
    // A null clone yields null here and never reaches create.
    return inner ? create(inner) : nullptr;
}

MCBEaseInstant* MCBEaseInstant::reverse() const
{
    mica::ActionInterval* reversed = m_inner->reverse();
    return reversed ? create(reversed) : nullptr;
}

void MCBEaseInstant::update(float time)
{
    m_inner->update(time < 0 ? 0.0f : 1.0f);
}

} // namespace builder
