#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "renderer/RenderQueue.h"
#include "renderer/TransparentRenderQueue.h"

namespace mica {

class GroupCommandManager;
class RenderCommand;

/**
 * @brief The command-queue renderer. Nodes queue commands while they are visited; `render`
 * sorts the queues, walks them in order and empties them. Owned by the Director; main thread only.
 *
 * Queue 0 is the default queue; group commands get further queues from the group manager, and
 * those are reached only through the group commands queued in their parent queue.
 */
class Renderer {
public:
    Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer();

    /// Called once when the GL view is set; until then `render` discards what was queued.
    void initGLView();
    bool isGLViewAssigned() const { return m_glViewAssigned; }

    /// Queues into the queue on top of the group stack.
    void addCommand(RenderCommand* command);
    /// Transparent commands go to the transparent queue whatever the id; others to queue
    /// `renderQueue`. An id without a queue is refused with a log line.
    void addCommand(RenderCommand* command, int renderQueue);

    void pushGroup(int renderQueueID);
    /// The default queue stays at the bottom of the group stack: popping it does nothing.
    void popGroup();
    int currentGroup() const { return m_commandGroupStack.back(); }

    /// Appends an empty queue and returns its id. Only the group manager calls it.
    int createRenderQueue();
    std::size_t getRenderQueueCount() const { return m_renderGroups.size(); }

    /// Sorts, draws and empties everything queued.
    void render();
    /// Empties every queue and the pending batches without drawing.
    void clean();
    /// Draws what is batched so far.
    void flush();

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

private:
    void visitRenderQueue(const RenderQueue& queue);
    void visitTransparentRenderQueue(const TransparentRenderQueue& queue);

    std::vector<int> m_commandGroupStack;
    // A deque keeps the queue being walked in place when a command creates a group meanwhile.
    std::deque<RenderQueue> m_renderGroups;
    TransparentRenderQueue m_transparentRenderGroups;
    uint32_t m_lastMaterialID{0};
    bool m_glViewAssigned{false};
    int64_t m_drawnBatches{0};
    int64_t m_drawnVertices{0};
    GroupCommandManager* m_groupCommandManager{nullptr};
};

} // namespace mica
