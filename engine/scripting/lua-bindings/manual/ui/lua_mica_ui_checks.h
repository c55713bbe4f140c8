#pragma once

// What the generated "mcui" bindings call beyond the widgets' own methods.

#include <sys/types.h>

#include "widgets/ListView.h"

namespace mica::luab {

/// Insert positions of a list run from 0 to its item count; the list would silently move any
/// other index to the nearest end, which hides the script's mistake.
inline bool listInsertIndexFits(mica::ui::ListView* list, ssize_t index)
{
    return index >= 0 && index <= list->getItems().size();
}
inline bool listInsertIndexFits(mica::ui::ListView* list, mica::ui::Widget*, ssize_t index)
{
    return listInsertIndexFits(list, index);
}

/// "new" of a widget class: the object its create gives, initialised as create leaves it (a widget
/// used before its init has no renderer), owned once more because the binding autoreleases it.
template <class T>
T* newByCreate()
{
    T* object = T::create();
    if (object)
        object->retain();
    return object;
}

} // namespace mica::luab
