#include "core/base/Ref.h"

#include <algorithm>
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

// A pass drawn on its own before the pending render, and what waits for its drawing.
struct PassKeep {
    uint32_t mark;
    bool open;
    std::vector<void*> freed;
    std::vector<Ref*> held;
};

// The passes still pending, in the order they opened (their marks count up from the render's).
std::vector<PassKeep>& pendingPasses()
{
    static auto* passes = new std::vector<PassKeep>();
    return *passes;
}

// Set when a pass closed while one opened after it was still open: the queues no longer nest,
// so every pass keeps what it read until the render.
bool g_passesOutOfOrder = false;

// Marks of renders and passes come from one counter, never 0.
uint32_t nextMark()
{
    static uint32_t last = 1;
    last = last + 1 == 0 ? 1 : last + 1;
    return last;
}

// Marks of pending passes only grow from the render's: their distance from it orders them.
uint32_t distance(uint32_t mark) { return mark - detail::g_pendingRender.load(std::memory_order_relaxed); }

PassKeep* findPass(uint32_t mark)
{
    std::vector<PassKeep>& passes = pendingPasses();
    const auto at = std::lower_bound(passes.begin(), passes.end(), distance(mark),
                                     [](const PassKeep& pass, uint32_t d) { return distance(pass.mark) < d; });
    return at != passes.end() && at->mark == mark ? &*at : nullptr;
}

// The kept blocks and held objects of the queue `user` waits for (it is queued).
std::vector<void*>& freedFor(const Ref* user)
{
    PassKeep* pass = findPass(user->getQueueMark());
    return pass ? pass->freed : freedUntilRendered();
}

std::vector<Ref*>& heldFor(const Ref* user)
{
    PassKeep* pass = findPass(user->getQueueMark());
    return pass ? pass->held : heldUntilRendered();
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
std::atomic<uint32_t> g_queueMark{1};
std::atomic<uint32_t> g_pendingPasses{0};
std::atomic<uint32_t> g_queueStamp{1};

namespace {

// Frees the blocks and releases the objects, taken out first: a destructor may release (and
// so hold) more, for a later drawing.
void letGo(std::vector<void*> freed, std::vector<Ref*> held)
{
    for (void* block : freed)
        std::free(block);
    for (Ref* object : held)
        object->release();
}

// Visits go to the innermost pass still open, or to the render.
void pointQueueMark()
{
    const std::vector<PassKeep>& passes = pendingPasses();
    for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
        if (pass->open) {
            g_queueMark.store(pass->mark, std::memory_order_relaxed);
            return;
        }
    }
    g_queueMark.store(g_pendingRender.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

} // namespace

void endPendingRender()
{
    const uint32_t next = nextMark();
    std::vector<void*> freed;
    freed.swap(freedUntilRendered());
    std::vector<Ref*> held;
    held.swap(heldUntilRendered());
    // Passes still open lost their queues with this render: what they read goes too. The list
    // keeps its room: a frame with a pass opens one again.
    std::vector<PassKeep>& passes = pendingPasses();
    for (PassKeep& pass : passes) {
        freed.insert(freed.end(), pass.freed.begin(), pass.freed.end());
        held.insert(held.end(), pass.held.begin(), pass.held.end());
    }
    passes.clear();
    g_pendingPasses.store(0, std::memory_order_relaxed);
    g_passesOutOfOrder = false;
    g_pendingRender.store(next, std::memory_order_relaxed);
    g_queueMark.store(next, std::memory_order_relaxed);
    keptAt().clear();
    letGo(std::move(freed), std::move(held));
}

bool isPendingPass(uint32_t mark) { return findPass(mark) != nullptr; }

bool outlivesCurrentPass(uint32_t mark)
{
    if (mark == g_pendingRender.load(std::memory_order_relaxed))
        return true;
    if (!findPass(mark))
        return false;
    return g_passesOutOfOrder || distance(mark) < distance(g_queueMark.load(std::memory_order_relaxed));
}

uint32_t openPassMarks()
{
    const uint32_t mark = nextMark();
    pendingPasses().push_back(PassKeep{mark, true, {}, {}});
    g_pendingPasses.store(static_cast<uint32_t>(pendingPasses().size()), std::memory_order_relaxed);
    g_queueMark.store(mark, std::memory_order_relaxed);
    return mark;
}

void closePassMarks(uint32_t pass)
{
    PassKeep* found = findPass(pass);
    if (!found || !found->open)
        return;
    found->open = false;
    if (g_queueMark.load(std::memory_order_relaxed) != pass)
        g_passesOutOfOrder = true;
    pointQueueMark();
}

void endPassRender(uint32_t pass)
{
    std::vector<PassKeep>& passes = pendingPasses();
    // Only the last pass, closed in order, was drawn with nothing queued after it reading its
    // objects; otherwise they wait for the render.
    if (g_passesOutOfOrder || passes.empty() || passes.back().mark != pass || passes.back().open)
        return;
    PassKeep drawn = std::move(passes.back());
    passes.pop_back();
    g_pendingPasses.store(static_cast<uint32_t>(passes.size()), std::memory_order_relaxed);
    letGo(std::move(drawn.freed), std::move(drawn.held));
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
    freedFor(user).push_back(block);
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
        heldFor(this).push_back(this);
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
