#include "core/base/Ref.h"

#include <atomic>

#include "core/base/PoolManager.h"
#include "core/base/ScriptEngineManager.h"
#include "core/base/ScriptEngineProtocol.h"
#include "core/base/WeakRef.h"

namespace mica {
namespace {
std::atomic<unsigned int> g_nextObjectId{0};
std::atomic<long> g_liveCount{0};
} // namespace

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
    if (m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

long Ref::liveCount() { return g_liveCount.load(std::memory_order_relaxed); }

} // namespace mica
