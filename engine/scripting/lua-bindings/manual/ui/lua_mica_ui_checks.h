#pragma once

// What the generated "mcui" bindings call beyond the widgets' own methods.

namespace mica::luab {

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
