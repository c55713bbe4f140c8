/*
 * Keeps one shared block for each weakly referenced object. The first request makes the block and
 * marks the object; the object's end clears the flag and drops the entry, while references may
 * still hold the block.
 */
#include "core/base/WeakRef.h"

#include <mutex>
#include <unordered_map>

namespace mica::detail {
namespace {

// Objects may end on any thread (network requests), so the registry is locked.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<const Ref*, std::shared_ptr<WeakRefBlock>>& registry()
{
    static auto* map = new std::unordered_map<const Ref*, std::shared_ptr<WeakRefBlock>>();
    return *map;
}

} // namespace

void markWeaklyReferenced(Ref* object) { object->m_weaklyReferenced = true; }

std::shared_ptr<WeakRefBlock> weakRefBlockFor(Ref* object)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    // An unknown object gets an empty pointer here, so a null block means first use.
    std::shared_ptr<WeakRefBlock>& block = registry()[object];
    if (!block) {
        block = std::make_shared<WeakRefBlock>();
        markWeaklyReferenced(object);
    }
    return block;
}

void expireWeakRefs(Ref* object)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(object);
    if (it == registry().end())
        return;
    it->second->alive.store(false, std::memory_order_release);
    // Erased so that a new object at this address gets a fresh block.
    registry().erase(it);
}

} // namespace mica::detail
