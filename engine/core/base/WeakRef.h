#pragma once

#include <atomic>
#include <memory>

#include "core/base/Ref.h"

namespace mica {

namespace detail {
/// Shared by every WeakRef to one object; cleared when the object is destroyed.
struct WeakRefBlock {
    std::atomic<bool> alive{true};
};
/// The block of `object`, made on first use (marks the object so that its end clears it).
std::shared_ptr<WeakRefBlock> weakRefBlockFor(Ref* object);
/// Called by ~Ref of a marked object.
void expireWeakRefs(Ref* object);
} // namespace detail

/**
 * @brief A non-owning reference that reads as null once its object is destroyed.
 *
 * For links that must not keep an object alive but must never reach it after its end (timelines
 * naming nodes of a tree). The object is not retained.
 */
template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(T* object) { reset(object); }

    void reset(T* object = nullptr)
    {
        // A new object may reuse a dead one's address: only a live match keeps its block.
        if (object != nullptr && object == m_object && get() != nullptr)
            return;
        m_object = object;
        m_block = object ? detail::weakRefBlockFor(object) : nullptr;
    }

    /// The object, or null when none was set or it has been destroyed.
    T* get() const { return m_block && m_block->alive.load(std::memory_order_acquire) ? m_object : nullptr; }

private:
    T* m_object{nullptr};
    std::shared_ptr<detail::WeakRefBlock> m_block;
};

} // namespace mica
