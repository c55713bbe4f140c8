/*
 * Builds an empty property: no name, type 0, no keyframes.
 */
#include "editor-support/builder/MCBSequenceProperty.h"

namespace builder {

MCBSequenceProperty::MCBSequenceProperty()
{
    init();
}

bool MCBSequenceProperty::init()
{
    return true;
}

} // namespace builder
