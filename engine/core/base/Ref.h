#pragma once

#include <atomic>
#include <cstdint>

namespace mica {

class Ref;
namespace detail {
void markWeaklyReferenced(Ref* object);

/// The render that queued commands wait for: never 0, moved on by every render and clean.
extern std::atomic<uint32_t> g_pendingRender;
/// The queue a visit's commands go to now: the pending render's, or, inside a pass drawn on its
/// own before it (a render-texture pass), that pass's (`openPassMarks`).
extern std::atomic<uint32_t> g_queueMark;
/// Passes whose marks are still pending: opened and not yet drawn, or kept for the render.
extern std::atomic<uint32_t> g_pendingPasses;
/// Whether `mark` is that of a pass still pending.
bool isPendingPass(uint32_t mark);
/// Whether commands queued under `mark` (`g_queueMark` then) may still be waiting to be drawn.
inline bool isPendingMark(uint32_t mark)
{
    return mark != 0 && (mark == g_pendingRender.load(std::memory_order_relaxed) ||
                         (g_pendingPasses.load(std::memory_order_relaxed) != 0 && isPendingPass(mark)));
}
/// Inside a pass: whether `mark` waits for a queue drawn after the current pass's, so that a
/// visit in the pass keeps it.
bool outlivesCurrentPass(uint32_t mark);
/**
 * @brief Opens the marks of a pass whose queue is drawn on its own before the pending render:
 * objects queued from here on wait only for it. Returns the pass's mark. Main thread only.
 */
uint32_t openPassMarks();
/// Visits go back to the queue around the pass (before it is drawn, so that the drawing keeps
/// what it calls back alive). A pass closed out of order, or never drawn, keeps what it read
/// until the render.
void closePassMarks(uint32_t pass);
/// The closed pass has been drawn: the blocks replaced and the objects released meanwhile that
/// only it read go now.
void endPassRender(uint32_t pass);
/// Moved on each time `freeAfterRender` keeps a block: a `markQueued` taken after that keeping
/// is told from one before it.
extern std::atomic<uint32_t> g_queueStamp;
/// Ends the pending render: the objects whose last reference went while they were queued for it
/// are deleted now, and the blocks handed to `freeAfterRender` meanwhile are freed. Main thread only.
void endPendingRender();
/**
 * @brief Frees `block` (from malloc) now, or, when `user` is marked queued for the pending render,
 * once that render or clean has run: its commands may still read the block. A block that replaced
 * a kept one and was itself replaced before `user` was queued again is read by no command: it
 * goes at once, so that growing a queued node many times keeps only the block its commands read.
 * Main thread only.
 */
void freeAfterRender(const Ref* user, void* block);
/// Whether commands queued for the pending render may read the block `user` holds now: what
/// `freeAfterRender` would keep. A false answer lets the user reallocate the block in place.
bool mayBeReadByQueued(const Ref* user);
} // namespace detail

/**
 * @brief Reference-counted base of every engine object.
 *
 * The count starts at 1. `release` deletes the object when the count reaches 0; `autorelease`
 * hands one reference to the current autorelease pool, which releases it at the end of the frame.
 * The count is atomic: network requests are retained and released on their worker threads while
 * the main thread holds them too. The object-id counter is safe from any thread, because the
 * texture loader constructs objects too.
 */
class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    /// Deletes the object when the count reaches 0, unless it was marked queued for the render
    /// still pending (`markQueued`): then the delete waits until that render or clean has run.
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

    /// Unique per object: 1 for the first object of the process, then 2, 3 ...
    unsigned int getObjectId() const { return m_id; }

    /// Id under which the script side knows this object; 0 until it is pushed to a script.
    int getLuaId() const { return m_luaID; }
    void setLuaId(int id) { m_luaID = id; }
    void* getScriptObject() const { return m_scriptObject; }
    void setScriptObject(void* object) { m_scriptObject = object; }
    /// Set once script handlers were bound to this object, so that its end releases them even
    /// when it never reached a script itself.
    bool hasScriptHandlers() const { return m_hasScriptHandlers; }
    void setHasScriptHandlers() { m_hasScriptHandlers = true; }

    /**
     * @brief Marks the object as pointed into by render commands queued for the pending render
     * (a node's visit does it). Its last `release` before that render has run keeps it alive
     * until the render or clean that empties the queue, which then releases it. Main thread only.
     */
    void markQueued() { markQueuedKeeping(); }
    /// `markQueued`, telling whether the object was already marked for a queue drawn after the
    /// pass now open (the frame's, an enclosing pass's): that mark stays, and what the object
    /// queued there is still waiting. Always false outside a pass.
    bool markQueuedKeeping()
    {
        const uint32_t mark = detail::g_queueMark.load(std::memory_order_relaxed);
        bool kept = false;
        if (mark == detail::g_pendingRender.load(std::memory_order_relaxed))
            m_queuedRender = mark;
        else if (detail::outlivesCurrentPass(m_queuedRender))
            kept = true;
        else
            m_queuedRender = mark;
        m_queueStamp = detail::g_queueStamp.load(std::memory_order_relaxed);
        return kept;
    }
    /// Whether commands queued for the pending render, or for a pass not yet drawn, may point
    /// into the object (`markQueued`).
    bool isQueued() const { return detail::isPendingMark(m_queuedRender); }
    /// The queue the last `markQueued` marked the object for (`detail::g_queueMark`).
    uint32_t getQueueMark() const { return m_queuedRender; }
    /// `detail::g_queueStamp` as the last `markQueued` found it.
    uint32_t getQueueStamp() const { return m_queueStamp; }

    /// Number of Ref objects alive in the process (debug seam for leak checks).
    static long liveCount();

protected:
    Ref();

private:
    friend void detail::markWeaklyReferenced(Ref* object);

    std::atomic<unsigned int> m_referenceCount{1};
    unsigned int m_id{0};
    int m_luaID{0};
    // Fills the padding before the pointer: Ref keeps its size.
    uint32_t m_queueStamp{0};
    void* m_scriptObject{nullptr};
    bool m_hasScriptHandlers{false};
    /// Set once a WeakRef names this object, so that only those objects pay for expiring them.
    bool m_weaklyReferenced{false};
    // The pending render this object was last queued for; 0 never. Fits the padding after the flags.
    uint32_t m_queuedRender{0};
};

/// The end of a two-phase `create` whose `init` has run: the object handed to the autorelease
/// pool when `initialised`, else released (a failed `init` may have shared it already); null
/// then, and when allocation failed.
template <typename T>
T* autoreleaseIfInit(T* object, bool initialised)
{
    if (object && initialised) {
        object->autorelease();
        return object;
    }
    if (object)
        object->release();
    return nullptr;
}

/// The second phase of a two-phase `create`: runs `init` on a freshly allocated object and hands
/// it to the autorelease pool; when allocation or `init` failed the object is released and the
/// result is null.
template <typename T, typename Init>
T* autoreleaseIfInit(T* object, Init&& init)
{
    return autoreleaseIfInit(object, object && init(object));
}

} // namespace mica
