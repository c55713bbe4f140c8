#pragma once

namespace mica::detail {

/// Ends a two-phase create: the initialised object autoreleased, or null (and the object
/// deleted) when allocation or initialisation failed.
template <class T>
T* autoreleaseIfInitialised(T* object, bool initialised)
{
    if (object && initialised) {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

} // namespace mica::detail
