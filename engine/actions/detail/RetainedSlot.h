#pragma once

namespace mica::detail {

/// Stores value in a slot that owns one reference. The new value is retained before the old one is
/// released: the old may be the new one's only owner.
template <typename T>
void replaceRetained(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->retain();
    if (slot)
        slot->release();
    slot = value;
}

} // namespace mica::detail
