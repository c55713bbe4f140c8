#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/base/Types.h"
#include "core/math/Geometry.h"
#include "core/math/Mat4.h"
#include "renderer/BatchBuffers.h"
#include "renderer/RenderQueue.h"
#include "renderer/TransparentRenderQueue.h"
#include "renderer/detail/BatchReorder.h"

namespace mica {

class GroupCommandManager;
class MeshCommand;
class QuadCommand;
class RenderCommand;
class TrianglesCommand;

/**
 * @brief The command-queue renderer. Nodes queue commands while they are visited; `render`
 * sorts the queues, walks them in order and empties them. Owned by the Director; main thread only.
 *
 * Queue 0 is the default queue; group commands get further queues from the group manager, and
 * those are reached only through the group commands queued in their parent queue.
 *
 * Quads and triangles are copied into shared arrays in world space and drawn in one call per run
 * of equal material ids. The arrays grow with what a frame batches, up to kVBOSize vertices; a
 * command larger than that is drawn in several parts. Before a stretch of quads and triangles is
 * batched, a command may move earlier to join a run of its material where no pixel can tell
 * (detail::BatchReorder).
 */
class Renderer {
public:
    /// Most vertices of each shared vertex array (16,384 quads).
    static constexpr int kVBOSize = 65536;
    /// Indices of each shared index array (six per quad).
    static constexpr int kIndexVBOSize = kVBOSize / 4 * 6;
    static constexpr int kMaxQuads = kVBOSize / 4;

    Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    /// Called once when the GL view is set: creates the GL buffers with the quad indices.
    /// Until then `render` discards what was queued.
    void initGLView();
    bool isGLViewAssigned() const { return m_glViewAssigned; }

    /// Queues into the queue on top of the group stack.
    void addCommand(RenderCommand* command)
    {
        // Every drawing node comes here once a frame: the common case without the id checks.
        if (command && !command->isTransparent() && m_inDefaultGroup) {
            m_renderGroups.front().push_back(command);
            return;
        }
        addCommand(command, m_commandGroupStack.back());
    }
    /// Transparent commands go to the transparent queue whatever the id; others to queue
    /// `renderQueue`. An id without a queue is refused with a log line.
    void addCommand(RenderCommand* command, int renderQueue);

    /// A group queue still holding what was queued for a queue drawn after the pass now open
    /// (its node is visited again in the pass) starts empty: that node's revisit after the pass
    /// fills it again (`Node::revisitNodesKeptForPass`), as every group queue it pushes.
    void pushGroup(int renderQueueID);
    /// Around `Node::revisitNodesKeptForPass`: each group pushed meanwhile is refilled whole.
    void setRefillingGroups(bool refilling) { m_refillingGroups = refilling; }
    bool isRefillingGroups() const { return m_refillingGroups; }
    /// The default queue stays at the bottom of the group stack: popping it does nothing.
    void popGroup();
    int currentGroup() const { return m_commandGroupStack.back(); }
    /// Whether a command queued now would be dropped undrawn: queued from a callback of a render
    /// in progress (a draw handler, a save's or a capture's callback) into the frame's queue, which
    /// that render has walked already.
    bool wouldMissTheRender() const { return m_walkingFrame && m_inDefaultGroup; }

    /// Appends an empty queue and returns its id. Only the group manager calls it.
    int createRenderQueue();
    std::size_t getRenderQueueCount() const { return m_renderGroups.size(); }
    /// Commands waiting in queue `renderQueueID` (0 for an id without a queue): a group whose
    /// queue is empty has not been filled since the last render.
    std::size_t getRenderQueueSize(int renderQueueID) const
    {
        return renderQueueID >= 0 && static_cast<std::size_t>(renderQueueID) < m_renderGroups.size()
                   ? m_renderGroups[static_cast<std::size_t>(renderQueueID)].size()
                   : 0;
    }

    /// Sorts, draws and empties everything queued, then releases what was kept for it (see clean)
    /// and drops the queues past the last group id in use.
    void render();
    /// Commands waiting in the transparent queue: a group drawn on its own takes those queued
    /// after this point with it (renderGroup).
    std::size_t getTransparentQueueSize() const { return m_transparentRenderGroups.size(); }
    /**
     * @brief Draws queue `renderQueueID` now, with the queues its group commands reach and the
     * transparent commands queued from `transparentFrom` on, and empties them all. A pass that
     * draws at its end (a render texture's) thus leaves nothing queued that its nodes could change
     * or free afterwards. The queue must not be on the group stack. Queue 0, the frame's, is
     * never drawn here; without a GL view the commands are dropped, as `render` drops them.
     */
    void renderGroup(int renderQueueID, std::size_t transparentFrom);
    /**
     * @brief Empties queue `renderQueueID` without drawing it, with the transparent commands
     * queued from `transparentFrom` on, and leaves the queues its group commands reach to the
     * queues that hold those group commands (sorted again inside a render, which sorted them
     * before they were filled again).
     */
    void dropGroupKeepingItsQueues(int renderQueueID, std::size_t transparentFrom);
    /// Moves the transparent commands queued from `transparentFrom` on into `into`, for a pass
    /// that draws them itself (drawTransparent) rather than at the frame's end.
    void takeTransparentTail(std::size_t transparentFrom, TransparentRenderQueue& into);
    /// Draws `queue` now, sorted and depth-tested as the frame's transparent pass, then empties
    /// it (without a GL view it is only emptied).
    void drawTransparent(TransparentRenderQueue& queue);
    /**
     * @brief Empties every queue and the pending batches without drawing, and ends the pending
     * render: the objects released for the last time while marked queued for it (`Ref::markQueued`)
     * are deleted now. The renderers share the one pending render.
     */
    void clean();
    /// Draws what is batched so far.
    void flush();
    /// How many times the queues were emptied (each render and clean): a producer that lends its
    /// data to queued commands may reuse it once this has moved on.
    uint64_t getRenderCount() const { return m_renderCount; }

    /// Frame statistics: every draw adds one call and its vertex (or index) count.
    void countDrawCall(int64_t vertexCount)
    {
        ++m_drawnBatches;
        m_drawnVertices += vertexCount;
    }
    void resetDrawCounters()
    {
        m_drawnBatches = 0;
        m_drawnVertices = 0;
    }
    int64_t getDrawCallCount() const { return m_drawnBatches; }
    int64_t getDrawnVertexCount() const { return m_drawnVertices; }

    GroupCommandManager* getGroupCommandManager() const { return m_groupCommandManager; }

    /// Whether a quad or triangles command may move earlier to join an earlier run of its
    /// material when nothing it moves ahead of can show the difference (on by default; off,
    /// runs are only ever formed by consecutive commands).
    void setReorderingEnabled(bool enabled) { m_reorderingEnabled = enabled; }
    bool isReorderingEnabled() const { return m_reorderingEnabled; }

    /// Whether a node of `size` under `transform` can be on screen; true in every pass but the
    /// running scene's default camera's.
    bool checkVisibility(const Mat4& transform, const Size& size)
    {
        // Inside a camera's pass the answer to "does this pass cull" and the window are known.
        if (m_passCulling == PassCulling::CULLS)
            return isInsideWindow(transform, size, m_passHalfWindow);
        if (m_passCulling == PassCulling::CULLS_BY_VIEW)
            return isInsideView(transform, size);
        return m_passCulling == PassCulling::DOES_NOT_CULL || checkVisibilityLookingUp(transform, size);
    }
    /// What checkVisibility worked out for one node's size and the turning part of its matrix
    /// (m0, m1, m4, m5), kept by the node. Zeros are a valid start.
    struct VisibilityCache {
        uint64_t key[3]{};
        float offset[2]{};
        float extent[2]{};
    };
    /// checkVisibility for a node that keeps `cache`: while its size and the turning part of its
    /// matrix stay, a move is answered from the cache with the same sums (the same answers).
    bool checkVisibility(const Mat4& transform, const Size& size, VisibilityCache* cache)
    {
        if (m_passCulling != PassCulling::CULLS)
            return checkVisibility(transform, size);
        const float* m = transform.m;
        uint64_t turnX, turnY, box;
        static_assert(sizeof(Size) == sizeof(box), "a size is its width and height");
        std::memcpy(&turnX, &m[0], sizeof(turnX));
        std::memcpy(&turnY, &m[4], sizeof(turnY));
        std::memcpy(&box, &size, sizeof(box));
        if (turnX != cache->key[0] || turnY != cache->key[1] || box != cache->key[2]) {
            measureBox(m, size, cache->offset, cache->extent);
            cache->key[0] = turnX;
            cache->key[1] = turnY;
            cache->key[2] = box;
        }
        return reachesWindow(m, cache->offset, cache->extent, m_passHalfWindow);
    }
    /// Around the visit of a camera's pass (the visiting camera set): checkVisibility then takes
    /// the pass's culling decision and window size as they are at the start.
    void beginVisibilityPass();
    void endVisibilityPass()
    {
        m_passCulling = PassCulling::OUTSIDE_PASS;
        m_visibilityContext = nextVisibilityContext();
    }
    /// How checkVisibility culls at some point, to be put back after a pass inside it.
    struct VisibilityPass {
        uint8_t culling{0};
        Size halfWindow;
        Mat4 viewProjection;
        uint32_t context{0};
    };
    /// Around the visits of a render target's pass: what they queue is drawn through
    /// `viewProjection` (the target's), whichever pass or camera asked for the target, so
    /// checkVisibility culls by it. Returns what endTargetVisibilityPass puts back.
    VisibilityPass beginTargetVisibilityPass(const Mat4& viewProjection);
    void endTargetVisibilityPass(const VisibilityPass& outer);
    /**
     * The part of the plane of a flat node under `transform` that the current pass shows, as a
     * rectangle in the node's space; false when the pass does not cull, or shows the plane up to
     * its horizon (every part may be seen). Its answer depends on what getVisibilityContext names.
     */
    bool getVisibleRectInNode(const Mat4& transform, Rect* rect);
    /**
     * Names what checkVisibility's answers depend on besides the node's matrix and size: the
     * pass's culling, its window and the camera's view. Equal names give equal answers, so a
     * node may keep its answer while the name and its own matrix stay; passes that see alike
     * (the default camera frame after frame) share one. Outside a pass every visit has its own.
     */
    uint32_t getVisibilityContext() const { return m_visibilityContext; }

private:
    // 0 names no context: a node clears its answer's context to 0 when its matrix changes.
    uint32_t nextVisibilityContext()
    {
        if (++m_lastVisibilityContext == 0)
            ++m_lastVisibilityContext;
        return m_lastVisibilityContext;
    }
    bool checkVisibilityLookingUp(const Mat4& transform, const Size& size);
    // Gives the pass set in m_passCulling, m_passHalfWindow and m_passViewProjection the name of
    // an alike pass seen lately, or a new one.
    void nameVisibilityPass();
    // The node's box through the pass's view-projection: whether some of it lies inside the
    // clip volume's sides. Boxes reaching behind the eye count as seen.
    bool isInsideView(const Mat4& transform, const Size& size) const;
    // The centre of the box of `size` under the turning part of m (offset from m's origin) and
    // the box's half extents there: max(|a + b|, |a - b|) is |a| + |b|, rounded alike.
    static void measureBox(const float* m, const Size& size, float offset[2], float extent[2])
    {
        const float hx = size.width / 2.0f;
        const float hy = size.height / 2.0f;
        const float ax = hx * m[0], bx = hy * m[4];
        const float ay = hx * m[1], by = hy * m[5];
        offset[0] = ax + bx;
        offset[1] = ay + by;
        extent[0] = std::fabs(ax) + std::fabs(bx);
        extent[1] = std::fabs(ay) + std::fabs(by);
    }
    // Whether the measured box, moved by m's translation, overlaps the window whose half size is
    // `halfWindow`: its centre against the window's, less its half extents.
    static bool reachesWindow(const float* m, const float offset[2], const float extent[2], const Size& halfWindow)
    {
        return std::fabs(offset[0] + m[12] - halfWindow.width) - extent[0] < halfWindow.width
               && std::fabs(offset[1] + m[13] - halfWindow.height) - extent[1] < halfWindow.height;
    }
    static bool isInsideWindow(const Mat4& transform, const Size& size, const Size& halfWindow)
    {
        float offset[2], extent[2];
        measureBox(transform.m, size, offset, extent);
        return reachesWindow(transform.m, offset, extent, halfWindow);
    }

    // A command's share of one batch: a command larger than the arrays appears in several.
    struct PendingQuads {
        const QuadCommand* command;
        uint32_t quadCount;
    };
    struct PendingTriangles {
        const TrianglesCommand* command;
        uint32_t indexCount;
    };

    void visitRenderQueue(RenderQueue& queue);
    /// Drops the queues past the last group id in use, outside any walk.
    void dropFreeQueues();
    /// Fills m_queueTree with `id` and the ids of the queues its group commands reach, each once.
    void collectQueueTree(int id);
    void visitCommands(std::vector<RenderCommand*>& commands);
    /// Reorders the stretch of quads and triangles from `index`; returns where it ends.
    std::size_t reorderStretch(std::vector<RenderCommand*>& commands, std::size_t index, std::size_t end);
    void visitTransparentRenderQueue(const TransparentRenderQueue& queue);
    void processQuadCommand(const QuadCommand* command);
    void processTrianglesCommand(const TrianglesCommand* command);
    void processMeshCommand(MeshCommand* command);
    void closeMeshBatch();
    /// Adds `count` quads of the command to the pending draws, joining the run before it when
    /// the material is the same.
    void batchQuads(const QuadCommand* command, uint32_t count);
    void fillQuads(const QuadCommand* command, long first, uint32_t count);
    /// Batches and fills the single-quad commands from `index` on, up to `end` or the first
    /// other command; returns the index of the first command left.
    std::size_t batchSingleQuads(RenderCommand* const* commands, std::size_t index, std::size_t end);
    void fillVerticesAndIndices(const TrianglesCommand* command, int firstIndex, uint32_t indexCount);
    // Weighs the batched vertices of an off-screen picture drawn with SRC_ALPHA by their alpha.
    void weighColoursOfPictures();
    void drawBatchedQuads();
    void drawBatchedTriangles();
    void bindVertexArray(bool quads);
    // Room for `quads` quads in m_quadVerts (at most kMaxQuads); returns the array's quad count.
    uint32_t growQuadVerts(uint32_t quads);

    std::vector<int> m_commandGroupStack;
    std::vector<bool> m_queueOnWalk; // the group queues being drawn, against a queue drawn inside itself
    // The top of the group stack is queue 0.
    bool m_inDefaultGroup{true};
    // The render queues by id. Queues dropped past the last group id in use stay in the storage,
    // emptied with their room, and come back first: a pass that takes a new queue every frame
    // and gives it back at the render allocates nothing. A deque keeps the queue being walked in
    // place when a command creates a group meanwhile.
    class Queues {
    public:
        std::size_t size() const { return m_count; }
        RenderQueue& operator[](std::size_t id) { return m_storage[id]; }
        const RenderQueue& operator[](std::size_t id) const { return m_storage[id]; }
        RenderQueue& front() { return m_storage.front(); }
        std::deque<RenderQueue>::iterator begin() { return m_storage.begin(); }
        std::deque<RenderQueue>::iterator end() { return m_storage.begin() + static_cast<std::ptrdiff_t>(m_count); }
        void add()
        {
            if (m_count == m_storage.size())
                m_storage.emplace_back();
            ++m_count;
        }
        /// Drops the last queue, emptied, keeping at most `maxSpare` dropped ones.
        void dropLast(std::size_t maxSpare)
        {
            m_storage[--m_count].clear();
            while (m_storage.size() > m_count + maxSpare)
                m_storage.pop_back();
        }
        void clear()
        {
            m_storage.clear();
            m_count = 0;
        }

    private:
        std::deque<RenderQueue> m_storage;
        std::size_t m_count{0};
    };
    Queues m_renderGroups;
    // Dropped queues kept with their room, so that one burst of many passes does not hold its
    // room for ever.
    static constexpr std::size_t kMaxSpareQueues = 64;
    TransparentRenderQueue m_transparentRenderGroups;
    TransparentRenderQueue m_droppedTransparent; // scratch of dropGroupKeepingItsQueues
    bool m_refillingGroups{false};
    // The marks (`detail::openPassMarks`) of the frame's walk: a node its callbacks visit again
    // is kept and put back after each (Node::revisitNodesKeptForPass). 0 outside a render.
    uint32_t m_walkMark{0};
    void revisitAfterCallback();
    uint32_t m_lastMaterialID{0};
    MeshCommand* m_lastBatchedMeshCommand{nullptr};
    std::vector<PendingTriangles> m_batchedCommands;
    std::vector<PendingQuads> m_batchQuadCommands;

    std::vector<V3F_C4B_T2F> m_verts;
    std::vector<uint16_t> m_indices;
    uint32_t m_filledVertex{0};
    uint32_t m_filledIndex{0};
    // Sized by what was batched so far, not up front: a scene of a few hundred quads keeps a
    // few hundred vertices here rather than 1.5 MiB in each array and again in the driver.
    std::vector<V3F_C4B_T2F> m_quadVerts;
    uint32_t m_numberQuads{0};

    BatchBuffers m_triangleBuffers;
    BatchBuffers m_quadBuffers;
    bool m_glViewAssigned{false};
    int64_t m_drawnBatches{0};
    int64_t m_drawnVertices{0};
    uint64_t m_renderCount{0};
    GroupCommandManager* m_groupCommandManager{nullptr};
    detail::BatchReorder m_reorder;
    std::vector<int> m_queueTree;
    std::vector<int> m_queueWalk;
    std::vector<bool> m_queueSeen;
    bool m_reorderingEnabled{true};
    // render and renderGroup calls in progress: queues are dropped only outside them.
    int m_renderDepth{0};
    // Set while render walks the frame's queues, up to their cleaning.
    bool m_walkingFrame{false};
    // CULLS_BY_VIEW: a default camera the game moved, which no longer shows the window's
    // rectangle of the world.
    enum class PassCulling : uint8_t { OUTSIDE_PASS, CULLS, CULLS_BY_VIEW, DOES_NOT_CULL };
    PassCulling m_passCulling{PassCulling::OUTSIDE_PASS};
    Size m_passHalfWindow;
    Mat4 m_passViewProjection;
    // The passes seen lately, each with its name (see getVisibilityContext).
    struct SeenPass {
        PassCulling culling{PassCulling::OUTSIDE_PASS};
        Size halfWindow;
        Mat4 viewProjection;
        uint32_t context{0};
    };
    // A frame's cameras and the targets drawn in it, so that a still frame keeps every answer.
    static constexpr int kSeenPasses = 8;
    SeenPass m_seenPasses[kSeenPasses];
    int m_nextSeenPass{0};
    uint32_t m_visibilityContext{1};
    uint32_t m_lastVisibilityContext{1};
};

} // namespace mica
