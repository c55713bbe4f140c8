#include "core/base/Ref.h"

#include <atomic>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/WeakRef.h"

namespace mica {
namespace {
std::atomic<unsigned int> g_nextObjectId{0};
std::atomic<long> g_liveCount{0};

// Objects released for the last time while queued for the pending render, one reference each.
// Never destroyed: no object dies in a static destructor's order.
std::vector<Ref*>& heldUntilRendered()
{
    static auto* held = new std::vector<Ref*>();
    return *held;
}

// Blocks freed while their user was queued for the pending render; as above, never destroyed.
std::vector<void*>& freedUntilRendered()
{
    static auto* freed = new std::vector<void*>();
    return *freed;
}

// Per user that had a block kept for the pending render: g_queueStamp right after the last keeping.
// A user whose queue stamp is older was not queued since, so its present block is read by nothing.
std::unordered_map<const Ref*, uint32_t>& keptAt()
{
    static auto* kept = new std::unordered_map<const Ref*, uint32_t>();
    return *kept;
}
} // namespace

namespace detail {

std::atomic<uint32_t> g_pendingRender{1};
std::atomic<uint32_t> g_queueStamp{1};

void endPendingRender()
{
    const uint32_t next = g_pendingRender.load(std::memory_order_relaxed) + 1;
    g_pendingRender.store(next == 0 ? 1 : next, std::memory_order_relaxed);
    std::vector<void*>& freed = freedUntilRendered();
    for (void* block : freed)
        std::free(block);
    freed.clear();
    keptAt().clear();
    std::vector<Ref*>& held = heldUntilRendered();
    if (held.empty())
        return;
    // Taken out first: a destructor may release (and so hold) more, for the next render.
    std::vector<Ref*> released;
    released.swap(held);
    for (Ref* object : released)
        object->release();
}

bool mayBeReadByQueued(const Ref* user)
{
    if (!user || !user->isQueued())
        return false;
    const auto& kept = keptAt();
    const auto found = kept.find(user);
    // Wrapping difference: stamps only grow, one per kept block.
    return found == kept.end() || static_cast<int32_t>(user->getQueueStamp() - found->second) >= 0;
}

void freeAfterRender(const Ref* user, void* block)
{
    if (!block)
        return;
    if (!mayBeReadByQueued(user)) {
        std::free(block);
        return;
    }
    freedUntilRendered().push_back(block);
    const uint32_t next = g_queueStamp.load(std::memory_order_relaxed) + 1;
    g_queueStamp.store(next, std::memory_order_relaxed);
    keptAt()[user] = next;
}

} // namespace detail

Ref::Ref()
    : m_id(g_nextObjectId.fetch_add(1, std::memory_order_relaxed) + 1)
{
    g_liveCount.fetch_add(1, std::memory_order_relaxed);
}

Ref::~Ref()
{
    g_liveCount.fetch_sub(1, std::memory_order_relaxed);
    if (m_weaklyReferenced)
        detail::expireWeakRefs(this);
    // Objects that never reached a script skip the manager, so it is not created needlessly.
    // Lua states forget the object even when no engine is installed (a box left armed would hand
    // scripts a freed address), and handlers bound to an object that never reached a script go
    // too: a later object at the same address must not inherit them.
    if (m_luaID != 0 || m_hasScriptHandlers) {
        ScriptEngineManager::removeScriptObjectByObject(this);
    } else if (ScriptEngineManager::hasInstance()) {
        ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
        if (engine && engine->getScriptType() == kScriptTypeJavascript)
            engine->removeScriptObjectByObject(this);
    }
}

void Ref::retain() { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }

void Ref::release()
{
    // The thread that drops the last reference must see every write made under the others.
    if (m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Commands queued for the pending render point into it: it goes once they are drawn.
    if (isQueued()) {
        m_referenceCount.store(1, std::memory_order_relaxed);
        heldUntilRendered().push_back(this);
        return;
    }
    delete this;
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

long Ref::liveCount() { return g_liveCount.load(std::memory_order_relaxed); }

} // namespace mica
