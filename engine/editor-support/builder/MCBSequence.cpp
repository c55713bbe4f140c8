/*
 * Manages the two channels a timeline holds: the setters swap one retained channel for another,
 * and the destructor releases whichever is still set.
 */
#include "editor-support/builder/MCBSequence.h"

#include "actions/detail/RetainedSlot.h"

namespace builder {

MCBSequence::~MCBSequence()
{
    if (m_callbackChannel)
        m_callbackChannel->release();
    if (m_soundChannel)
        m_soundChannel->release();
}

void MCBSequence::setCallbackChannel(MCBSequenceProperty* channel)
{
    mica::detail::replaceRetained(m_callbackChannel, channel);
}

void MCBSequence::setSoundChannel(MCBSequenceProperty* channel)
{
    mica::detail::replaceRetained(m_soundChannel, channel);
}

} // namespace builder
