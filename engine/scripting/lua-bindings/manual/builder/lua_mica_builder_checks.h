#pragma once

// Calls of the builder binding table that need a word before the engine sees them.

#include "controls/Control.h"
#include "core/base/Vector.h"
#include "editor-support/builder/MCBAnimationManager.h"
#include "editor-support/builder/MCBReader.h"
#include "editor-support/builder/MCBSequence.h"

namespace mica::luab {

/// A table that gave no sequence (sequences have no Lua class, so any table a script has) would
/// otherwise wipe the document's timelines.
inline void setSequencesGiven(builder::MCBAnimationManager* manager,
                              const mica::Vector<builder::MCBSequence*>& sequences)
{
    if (!sequences.empty())
        manager->setSequences(sequences);
}

/// The reader hands the events to its animation manager, which a script may have taken away.
inline void addDocumentCallbackControlEventsIfManaged(builder::MCBReader* reader,
                                                      mica::extension::Control::EventType events)
{
    if (reader->getAnimationManager())
        reader->addDocumentCallbackControlEvents(events);
}

/// Without a sequence to store into, the keyframes are not read: the cursor stays put.
inline bool readSoundKeyframesInto(builder::MCBReader* reader, builder::MCBSequence* sequence)
{
    return sequence && reader->readSoundKeyframesForSeq(sequence);
}

inline bool readCallbackKeyframesInto(builder::MCBReader* reader, builder::MCBSequence* sequence)
{
    return sequence && reader->readCallbackKeyframesForSeq(sequence);
}

} // namespace mica::luab
