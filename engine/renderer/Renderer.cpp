#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Log.h"
#include "core/base/Ref.h"
#include "core/frame/Configuration.h"
#include "core/frame/Director.h"
#include "core/math/AffineTransform.h"
#include "core/math/Mat4.h"
#include "renderer/BatchCommand.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLFunctions.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/GroupCommandManager.h"
#include "renderer/MeshCommand.h"
#include "renderer/PrimitiveCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/Texture2D.h"
#include "renderer/TrianglesCommand.h"
#include "renderer/detail/FloatPairs.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace mica {
namespace {

// Draws the pending commands in runs that share one material; commands with material id 0
// never join a run. `lastMaterialID` tracks the material last put in use.
template <class Pending, class CountOf, class DrawRange>
void drawMaterialRuns(const std::vector<Pending>& pendings, uint32_t& lastMaterialID, CountOf countOf,
                      DrawRange drawRange)
{
    GLsizei start = 0;
    GLsizei count = 0;
    uint32_t previous = lastMaterialID;
    auto drawRun = [&] {
        if (count == 0)
            return;
        drawRange(start, count);
        start += count;
        count = 0;
    };
    for (const Pending& pending : pendings) {
        const uint32_t materialID = pending.command->getMaterialID();
        if (materialID != previous || materialID == 0) {
            drawRun();
            pending.command->useMaterial();
            lastMaterialID = materialID;
            previous = materialID;
        }
        count += countOf(pending);
    }
    drawRun();
}

// Whether x and y take nothing from z and z nothing from x and y (every 2D node's matrix): the
// bits of m2, m6, m8, m9 and m14 are those of +0 or -0.
bool isFlatTransform(const float* m)
{
    uint32_t bits[5];
    std::memcpy(&bits[0], &m[2], 4);
    std::memcpy(&bits[1], &m[6], 4);
    std::memcpy(&bits[2], &m[8], 8);
    std::memcpy(&bits[4], &m[14], 4);
    return ((bits[0] | bits[1] | bits[2] | bits[3] | bits[4]) << 1) == 0;
}

// Copies vertices whole, then moves their x and y through a flat matrix and scales z by m10
// (a node scaled evenly scales z too).
inline void copyFlat(const V3F_C4B_T2F* src, V3F_C4B_T2F* dst, uint32_t vertexCount, const float* m)
{
    std::memcpy(static_cast<void*>(dst), src, sizeof(V3F_C4B_T2F) * vertexCount);
    const float m0 = m[0], m1 = m[1], m4 = m[4], m5 = m[5], m12 = m[12], m13 = m[13];
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float x = src[i].vertices.x, y = src[i].vertices.y;
        dst[i].vertices.x = x * m0 + y * m4 + m12;
        dst[i].vertices.y = x * m1 + y * m5 + m13;
    }
    if (m[10] != 1) {
        const float m10 = m[10];
        for (uint32_t i = 0; i < vertexCount; ++i)
            dst[i].vertices.z = src[i].vertices.z * m10;
    }
}

// One quad through a flat matrix: copyFlat's products and sums, in the same order. Quads known
// to lie in the plane z = 0 (scaleZ false) keep their z: a flat matrix has no m14 to add to it.
inline void copyFlatQuad(const V3F_C4B_T2F* src, V3F_C4B_T2F* dst, const float* m, bool scaleZ = true)
{
#ifdef MICA_FLOAT_PAIRS
    // Two vertices per step: x and y of the first in lanes 0 and 1, of the second in 2 and 3.
    // Everything is read before the copy is written, so nothing is read twice for fear that
    // they overlap.
    using detail::Float2;
    using detail::Float4;
    using detail::pairTwice;
    using detail::twoPairs;
    const Float4 a = pairTwice(m);
    const Float4 b = pairTwice(m + 4);
    const Float4 t = pairTwice(m + 12);
    const Float4 first = twoPairs(&src[0].vertices.x, &src[1].vertices.x);
    const Float4 second = twoPairs(&src[2].vertices.x, &src[3].vertices.x);
    const Float4 r0 =
        __builtin_shufflevector(first, first, 0, 0, 2, 2) * a + __builtin_shufflevector(first, first, 1, 1, 3, 3) * b + t;
    const Float4 r1 = __builtin_shufflevector(second, second, 0, 0, 2, 2) * a
                      + __builtin_shufflevector(second, second, 1, 1, 3, 3) * b + t;
    std::memcpy(static_cast<void*>(dst), src, sizeof(V3F_C4B_T2F) * 4);
    const Float2 xy0 = __builtin_shufflevector(r0, r0, 0, 1);
    const Float2 xy1 = __builtin_shufflevector(r0, r0, 2, 3);
    const Float2 xy2 = __builtin_shufflevector(r1, r1, 0, 1);
    const Float2 xy3 = __builtin_shufflevector(r1, r1, 2, 3);
    std::memcpy(&dst[0].vertices.x, &xy0, sizeof(xy0));
    std::memcpy(&dst[1].vertices.x, &xy1, sizeof(xy1));
    std::memcpy(&dst[2].vertices.x, &xy2, sizeof(xy2));
    std::memcpy(&dst[3].vertices.x, &xy3, sizeof(xy3));
    if (scaleZ) {
        // Read after the writes: the matrix is the caller's, apart from dst in practice only.
        const float m10 = m[10];
        if (m10 != 1) {
            for (int i = 0; i < 4; ++i)
                dst[i].vertices.z *= m10;
        }
    }
#else
    (void)scaleZ;
    copyFlat(src, dst, 4, m);
#endif
}

// A quad through any matrix.
inline void copyTransformed(const V3F_C4B_T2F* src, V3F_C4B_T2F* dst, uint32_t vertexCount, const float* m)
{
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float x = src[i].vertices.x, y = src[i].vertices.y, z = src[i].vertices.z;
        dst[i].vertices.x = x * m[0] + y * m[4] + z * m[8] + m[12];
        dst[i].vertices.y = x * m[1] + y * m[5] + z * m[9] + m[13];
        dst[i].vertices.z = x * m[2] + y * m[6] + z * m[10] + m[14];
        dst[i].colors = src[i].colors;
        dst[i].texCoords = src[i].texCoords;
    }
}

// The smallest gap, in view units, between the boxes of two commands whose order may change:
// 0 when none may. Boxes are taken in the plane z = 0 of view space; the projection must map
// that plane to the window affinely (no w from x or y: the 2D and the default 3D projection do),
// so boxes apart stay apart, and the gap must stay half a pixel wide in the window. With the
// depth test on, the order is left alone.
float reorderGap()
{
    if (GL::depthTest())
        return 0;
    const float* p = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION).m;
    if (p[3] != 0 || p[7] != 0 || p[15] == 0)
        return 0;
    const GL::Box viewport = GL::viewportBox();
    const float toX = static_cast<float>(viewport.width) / 2 / p[15];
    const float toY = static_cast<float>(viewport.height) / 2 / p[15];
    const float a = p[0] * toX, b = p[4] * toX, c = p[1] * toY, d = p[5] * toY;
    // A gap of g units becomes at least g * |det| / |A|F pixels (the smallest singular value's
    // lower bound) whichever way it lies.
    const float det = std::fabs(a * d - b * c);
    const float norm = std::sqrt(a * a + b * b + c * c + d * d);
    if (!(det > 0) || !std::isfinite(det) || !std::isfinite(norm))
        return 0;
    constexpr float kPixelGap = 0.5f;
    return std::max(1.0f, kPixelGap * norm / det);
}

} // namespace

Renderer::Renderer()
{
    m_groupCommandManager = new GroupCommandManager(this);
    m_commandGroupStack.push_back(0);
    m_renderGroups.add();
    m_batchedCommands.reserve(64);
}

Renderer::~Renderer()
{
    m_renderGroups.clear();
    m_transparentRenderGroups.clear();
    // What was kept for the queues goes with them.
    detail::endPendingRender();
    m_groupCommandManager->detachRenderer();
    m_groupCommandManager->release();
}

void Renderer::initGLView()
{
    if (m_glViewAssigned)
        return;
    // Vertices (and the triangles' indices) are uploaded with each draw; only the quads' indices
    // stay, for every quad the array can hold.
    std::vector<uint16_t> quadIndices(kIndexVBOSize);
    fillQuadIndices(quadIndices.data(), kMaxQuads);
    m_triangleBuffers.create(nullptr, 0, nullptr, 0);
    m_quadBuffers.create(nullptr, 0, quadIndices.data(), static_cast<GLsizeiptr>(quadIndices.size() * sizeof(uint16_t)));
    m_glViewAssigned = true;
}

uint32_t Renderer::growQuadVerts(uint32_t quads)
{
    constexpr std::size_t kFirstQuads = 256;
    std::size_t capacity = std::max<std::size_t>(m_quadVerts.size() / 4, kFirstQuads);
    while (capacity < quads)
        capacity *= 2;
    capacity = std::min<std::size_t>(capacity, kMaxQuads);
    if (capacity * 4 > m_quadVerts.size())
        m_quadVerts.resize(capacity * 4);
    return static_cast<uint32_t>(m_quadVerts.size() / 4);
}

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (!command)
        return;
    if (command->isTransparent()) {
        m_transparentRenderGroups.push_back(command);
        return;
    }
    if (renderQueue < 0 || static_cast<std::size_t>(renderQueue) >= m_renderGroups.size()) {
        log("Renderer: no render queue %d, command dropped", renderQueue);
        return;
    }
    m_renderGroups[renderQueue].push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    m_commandGroupStack.push_back(renderQueueID);
    m_inDefaultGroup = renderQueueID == 0;
    if (renderQueueID <= 0 || static_cast<std::size_t>(renderQueueID) >= m_renderGroups.size())
        return;
    RenderQueue& queue = m_renderGroups[static_cast<std::size_t>(renderQueueID)];
    const uint32_t mark = detail::g_queueMark.load(std::memory_order_relaxed);
    if (m_refillingGroups) {
        queue.clear();
        queue.setMark(mark);
        return;
    }
    if (queue.getMark() == mark)
        return;
    // What waits there for a later queue is refilled by its node's revisit after this pass;
    // drawn in the pass too, it would land in the pass's target.
    if (queue.size() > 0 && detail::outlivesCurrentPass(queue.getMark()))
        queue.clear();
    queue.setMark(mark);
}

void Renderer::popGroup()
{
    if (m_commandGroupStack.size() > 1)
        m_commandGroupStack.pop_back();
    m_inDefaultGroup = m_commandGroupStack.back() == 0;
}

int Renderer::createRenderQueue()
{
    // A queue trimmed at the end of an earlier render comes back with the room it had grown.
    m_renderGroups.add();
    return static_cast<int>(m_renderGroups.size()) - 1;
}

void Renderer::render()
{
    // A group left open (a render texture begun and never ended) would take every later command
    // of every later frame into a queue nothing draws.
    if (m_commandGroupStack.size() > 1) {
        log("Renderer: %zu command groups were left open when the frame was drawn: closed",
            m_commandGroupStack.size() - 1);
        m_commandGroupStack.resize(1);
        m_inDefaultGroup = m_commandGroupStack.back() == 0;
    }
    ++m_renderDepth;
    const bool wasWalkingFrame = m_walkingFrame;
    m_walkingFrame = true;
    const bool outermost = m_walkMark == 0;
    if (m_glViewAssigned) {
        // The walk's own marks: a node queued for it that a callback visits again (a draw
        // handler's thumbnail) is kept, and put back once the callback returns. The render's
        // end closes them.
        if (outermost)
            m_walkMark = detail::openPassMarks();
        // A script may have used GL since the last draw.
        GL::restoreAfterDirectUse(true);
        for (auto& queue : m_renderGroups)
            queue.sort();
        visitRenderQueue(m_renderGroups[0]);
        flush();
        if (m_transparentRenderGroups.size() > 0) {
            m_transparentRenderGroups.sort();
            const bool depthTest = GL::depthTest();
            GL::setDepthTest(true);
            visitTransparentRenderQueue(m_transparentRenderGroups);
            GL::setDepthTest(depthTest);
        }
    }
    m_walkingFrame = wasWalkingFrame;
    clean();
    if (outermost)
        m_walkMark = 0;
    --m_renderDepth;
    if (m_renderDepth == 0)
        dropFreeQueues();
}

void Renderer::revisitAfterCallback()
{
    if (m_walkMark != 0)
        Node::revisitNodesKeptForPass(m_walkMark);
}

void Renderer::dropFreeQueues()
{
    // Queues whose ids went back to the manager past the last one in use (many render-texture
    // passes open at once) would be sorted and cleared every later frame.
    const std::size_t keep = m_groupCommandManager->trimFreeTail();
    if (keep >= m_renderGroups.size())
        return;
    // Their storage is kept (a pass drawn every frame gets its queue back as large as it was),
    // up to a bound.
    while (m_renderGroups.size() > keep)
        m_renderGroups.dropLast(kMaxSpareQueues);
    m_queueOnWalk.resize(std::min(m_queueOnWalk.size(), keep));
    m_queueSeen.resize(std::min(m_queueSeen.size(), keep));
}

void Renderer::collectQueueTree(int id)
{
    // Scratch kept by the renderer: a pass drawn every frame allocates nothing here. A queue
    // reached twice (a group queued twice) is taken once; ids of no queue are skipped.
    m_queueTree.clear();
    // Only the flags this walk sets are cleared again: the cost follows the tree, not the number
    // of queues (each of many nested passes ends with a walk of its own).
    if (m_queueSeen.size() < m_renderGroups.size())
        m_queueSeen.resize(m_renderGroups.size(), false);
    m_queueWalk.assign(1, id);
    while (!m_queueWalk.empty()) {
        const int current = m_queueWalk.back();
        m_queueWalk.pop_back();
        if (current <= 0 || static_cast<std::size_t>(current) >= m_renderGroups.size() || m_queueSeen[current])
            continue;
        m_queueSeen[current] = true;
        m_queueTree.push_back(current);
        const RenderQueue& queue = m_renderGroups[current];
        for (int part = 0; part < 3; ++part) {
            for (const RenderCommand* command : queue.part(part)) {
                if (command->getType() == RenderCommand::Kind::GROUP)
                    m_queueWalk.push_back(static_cast<const GroupCommand*>(command)->getRenderQueueID());
            }
        }
    }
    for (int seen : m_queueTree)
        m_queueSeen[static_cast<std::size_t>(seen)] = false;
}

void Renderer::renderGroup(int renderQueueID, std::size_t transparentFrom)
{
    ++m_renderDepth;
    collectQueueTree(renderQueueID);
    TransparentRenderQueue transparent;
    m_transparentRenderGroups.moveTail(transparentFrom, transparent);
    if (m_glViewAssigned && !m_queueTree.empty()) {
        GL::restoreAfterDirectUse(true);
        // Inside a render (a command's callback), what that render batched draws first.
        flush();
        for (int id : m_queueTree)
            m_renderGroups[id].sort();
        visitRenderQueue(m_renderGroups[renderQueueID]);
        flush();
        drawTransparent(transparent);
    }
    // Taken afresh: a callback in the walk may have queued into these queues, or used the scratch.
    collectQueueTree(renderQueueID);
    for (int id : m_queueTree)
        m_renderGroups[id].clear();
    --m_renderDepth;
}

void Renderer::dropGroupKeepingItsQueues(int renderQueueID, std::size_t transparentFrom)
{
    m_transparentRenderGroups.moveTail(transparentFrom, m_droppedTransparent);
    m_droppedTransparent.clear();
    if (renderQueueID <= 0 || static_cast<std::size_t>(renderQueueID) >= m_renderGroups.size())
        return;
    if (m_renderDepth > 0) {
        collectQueueTree(renderQueueID);
        for (int id : m_queueTree) {
            if (id != renderQueueID)
                m_renderGroups[static_cast<std::size_t>(id)].sort();
        }
    }
    m_renderGroups[static_cast<std::size_t>(renderQueueID)].clear();
}

void Renderer::takeTransparentTail(std::size_t transparentFrom, TransparentRenderQueue& into)
{
    m_transparentRenderGroups.moveTail(transparentFrom, into);
}

void Renderer::drawTransparent(TransparentRenderQueue& queue)
{
    if (m_glViewAssigned && queue.size() > 0) {
        // As the frame draws them; a render in progress may have the test on already.
        flush();
        const bool depthTest = GL::depthTest();
        queue.sort();
        GL::setDepthTest(true);
        visitTransparentRenderQueue(queue);
        GL::setDepthTest(depthTest);
    }
    queue.clear();
}

void Renderer::clean()
{
    for (auto& queue : m_renderGroups)
        queue.clear();
    m_transparentRenderGroups.clear();
    m_batchedCommands.clear();
    m_batchQuadCommands.clear();
    m_filledVertex = 0;
    m_filledIndex = 0;
    m_numberQuads = 0;
    m_lastMaterialID = 0;
    m_lastBatchedMeshCommand = nullptr;
    ++m_renderCount;
    // Last: the nodes released meanwhile may go now that nothing points into them.
    detail::endPendingRender();
    // So do nodes kept for passes the render dropped undrawn (a callback failed inside one).
    Node::revisitNodesKeptForPass(0);
}

void Renderer::flush()
{
    drawBatchedQuads();
    m_lastMaterialID = 0;
    drawBatchedTriangles();
    m_lastMaterialID = 0;
    closeMeshBatch();
}

void Renderer::closeMeshBatch()
{
    if (m_lastBatchedMeshCommand) {
        m_lastBatchedMeshCommand->postBatchDraw();
        m_lastBatchedMeshCommand = nullptr;
    }
}

void Renderer::visitRenderQueue(RenderQueue& queue)
{
    for (int part = 0; part < 3; ++part)
        visitCommands(queue.part(part));
}

std::size_t Renderer::reorderStretch(std::vector<RenderCommand*>& commands, std::size_t index, std::size_t end)
{
    if (!m_reorderingEnabled)
        return end;
    // A stretch that follows a flush starts its runs afresh; otherwise its first run may
    // continue one from before (after a group, in the next list of the queue).
    const bool fresh = m_numberQuads == 0 && m_filledIndex == 0 && m_lastMaterialID == 0;
    return m_reorder.reorder(commands, index, end, fresh, reorderGap);
}

void Renderer::visitCommands(std::vector<RenderCommand*>& commands)
{
    // Indexed afresh at every step, its size read once: a command that queues more while it is
    // drawn neither invalidates the walk nor extends it.
    const std::size_t size = commands.size();
    // Quads and triangles are reordered a stretch at a time, before the stretch is batched;
    // nothing in a stretch runs code that could change the list.
    std::size_t reordered = 0;
    for (std::size_t index = 0; index < size && index < commands.size(); ++index) {
        const RenderCommand::Kind kind = commands[index]->getType();
        if ((kind == RenderCommand::Kind::QUAD || kind == RenderCommand::Kind::TRIANGLES) && index >= reordered)
            reordered = reorderStretch(commands, index, std::min(size, commands.size()));
        RenderCommand* command = commands[index];
        switch (kind) {
        case RenderCommand::Kind::QUAD:
            processQuadCommand(static_cast<QuadCommand*>(command));
            // The sprites that follow: nothing but quads was batched since, and each has one.
            // Nothing runs meanwhile that could change the list.
            index = batchSingleQuads(commands.data(), index + 1, std::min(size, commands.size())) - 1;
            break;
        case RenderCommand::Kind::TRIANGLES:
            processTrianglesCommand(static_cast<TrianglesCommand*>(command));
            break;
        case RenderCommand::Kind::MESH:
            processMeshCommand(static_cast<MeshCommand*>(command));
            break;
        case RenderCommand::Kind::CUSTOM:
            flush();
            static_cast<CustomCommand*>(command)->execute();
            revisitAfterCallback();
            break;
        case RenderCommand::Kind::PRIMITIVE:
            flush();
            static_cast<PrimitiveCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::BATCH:
            flush();
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::GROUP: {
            flush();
            const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (id < 0 || static_cast<std::size_t>(id) >= m_renderGroups.size())
                break;
            // A node visited again inside its own group (a scene shown inside itself) queues its
            // group into itself: drawn once, not for ever.
            if (m_queueOnWalk.size() < m_renderGroups.size())
                m_queueOnWalk.resize(m_renderGroups.size(), false);
            if (m_queueOnWalk[id]) {
                log("Renderer: render queue %d holds itself: drawn once", id);
                break;
            }
            m_queueOnWalk[id] = true;
            visitRenderQueue(m_renderGroups[id]);
            m_queueOnWalk[id] = false;
            break;
        }
        default:
            break;
        }
    }
}

void Renderer::visitTransparentRenderQueue(const TransparentRenderQueue& queue)
{
    m_batchedCommands.clear();
    m_filledVertex = 0;
    m_filledIndex = 0;
    const std::size_t size = queue.size();
    for (std::size_t index = 0; index < size; ++index) {
        RenderCommand* command = queue[index];
        switch (command->getType()) {
        case RenderCommand::Kind::QUAD:
            processQuadCommand(static_cast<QuadCommand*>(command));
            drawBatchedQuads();
            break;
        case RenderCommand::Kind::TRIANGLES:
            processTrianglesCommand(static_cast<TrianglesCommand*>(command));
            drawBatchedTriangles();
            break;
        case RenderCommand::Kind::MESH:
            static_cast<MeshCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::CUSTOM:
            static_cast<CustomCommand*>(command)->execute();
            revisitAfterCallback();
            break;
        case RenderCommand::Kind::PRIMITIVE:
            static_cast<PrimitiveCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::BATCH:
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Kind::GROUP: {
            const int id = static_cast<GroupCommand*>(command)->getRenderQueueID();
            if (id >= 0 && static_cast<std::size_t>(id) < m_renderGroups.size())
                visitRenderQueue(m_renderGroups[id]);
            // What the group left batched is drawn here rather than discarded.
            flush();
            break;
        }
        default:
            break;
        }
    }
}

void Renderer::processQuadCommand(const QuadCommand* command)
{
    closeMeshBatch();
    if (m_filledIndex > 0) {
        drawBatchedTriangles();
        m_lastMaterialID = 0;
    }
    long remaining = command->getQuads() ? command->getQuadCount() : 0;
    if (remaining == 1 && m_numberQuads < static_cast<uint32_t>(kMaxQuads)) {
        // A sprite's quad with room left for it: no splitting to work out.
        if ((m_numberQuads + 1) * 4 > m_quadVerts.size())
            growQuadVerts(m_numberQuads + 1);
        batchQuads(command, 1);
        fillQuads(command, 0, 1);
        return;
    }
    long first = 0;
    // A command larger than the array is copied and drawn in parts.
    while (remaining > 0) {
        if (m_numberQuads + static_cast<uint64_t>(remaining) > static_cast<uint64_t>(kMaxQuads) && m_numberQuads > 0)
            drawBatchedQuads();
        const auto count = static_cast<uint32_t>(std::min<long>(remaining, kMaxQuads - m_numberQuads));
        growQuadVerts(m_numberQuads + count);
        batchQuads(command, count);
        fillQuads(command, first, count);
        first += count;
        remaining -= count;
    }
}

void Renderer::batchQuads(const QuadCommand* command, uint32_t count)
{
    // Sprites sharing a material extend the entry before them: the draw walks one entry per
    // run of a material, not one per sprite.
    const uint32_t materialID = command->getMaterialID();
    if (materialID != 0 && !m_batchQuadCommands.empty()
        && m_batchQuadCommands.back().command->getMaterialID() == materialID)
        m_batchQuadCommands.back().quadCount += count;
    else
        m_batchQuadCommands.push_back({command, count});
}

void Renderer::fillQuads(const QuadCommand* command, long first, uint32_t count)
{
    // Copied and transformed in one pass: this runs for every vertex of every quad.
    const auto* src = reinterpret_cast<const V3F_C4B_T2F*>(command->getQuads() + first);
    V3F_C4B_T2F* dst = &m_quadVerts[static_cast<std::size_t>(m_numberQuads) * 4];
    const float* m = command->getModelView().m;
    if (!command->isKnownFlat() && !isFlatTransform(m))
        copyTransformed(src, dst, count * 4, m);
    else if (count == 1)
        copyFlatQuad(src, dst, m, !command->areQuadsInPlane());
    else
        copyFlat(src, dst, count * 4, m);
    m_numberQuads += count;
}

std::size_t Renderer::batchSingleQuads(RenderCommand* const* commands, std::size_t index, std::size_t end)
{
    // batchQuads and fillQuads for one sprite after another, with the run being extended and
    // the fill position kept at hand rather than looked up for each.
    uint32_t filled = m_numberQuads;
    uint32_t room = static_cast<uint32_t>(m_quadVerts.size() / 4);
    V3F_C4B_T2F* dst = m_quadVerts.data() + static_cast<std::size_t>(filled) * 4;
    PendingQuads* run = m_batchQuadCommands.empty() ? nullptr : &m_batchQuadCommands.back();
    uint32_t runMaterial = run ? run->command->getMaterialID() : 0;
    end = std::min<std::size_t>(end, index + (static_cast<uint32_t>(kMaxQuads) - filled));
    // The array grows between stretches that fit it, not with a test per sprite.
    bool stopped = false;
    while (!stopped && index < end) {
        if (filled == room) {
            room = growQuadVerts(filled + 1);
            dst = m_quadVerts.data() + static_cast<std::size_t>(filled) * 4;
        }
        const std::size_t fits = std::min<std::size_t>(end, index + (room - filled));
        for (; index < fits; ++index) {
            const RenderCommand* command = commands[index];
            if (command->getType() != RenderCommand::Kind::QUAD) {
                stopped = true;
                break;
            }
            const auto* quadCommand = static_cast<const QuadCommand*>(command);
            const V3F_C4B_T2F_Quad* quad = quadCommand->getQuads();
            if (!quad || quadCommand->getQuadCount() != 1) {
                stopped = true;
                break;
            }
            const uint32_t materialID = quadCommand->getMaterialID();
            if (materialID != 0 && materialID == runMaterial) {
                ++run->quadCount;
            } else {
                m_batchQuadCommands.push_back({quadCommand, 1});
                run = &m_batchQuadCommands.back();
                runMaterial = materialID;
            }
            const auto* src = reinterpret_cast<const V3F_C4B_T2F*>(quad);
            const float* m = quadCommand->getModelView().m;
            if (quadCommand->isKnownFlat() || isFlatTransform(m))
                copyFlatQuad(src, dst, m, !quadCommand->areQuadsInPlane());
            else
                copyTransformed(src, dst, 4, m);
            dst += 4;
            ++filled;
        }
    }
    m_numberQuads = filled;
    return index;
}

void Renderer::processTrianglesCommand(const TrianglesCommand* command)
{
    closeMeshBatch();
    if (m_numberQuads > 0) {
        drawBatchedQuads();
        m_lastMaterialID = 0;
    }
    // 16-bit indices reach only the first kVBOSize vertices of a command.
    const auto vertexCount = static_cast<uint32_t>(std::min(command->getVertexCount(), kVBOSize));
    int remaining = command->getIndexCount();
    if (vertexCount == 0 || remaining <= 0)
        return;
    int first = 0;
    // A command with more indices than the array holds is drawn in parts of whole triangles.
    while (remaining > 0) {
        if (m_filledVertex + vertexCount > static_cast<uint32_t>(kVBOSize)
            || m_filledIndex + static_cast<uint32_t>(remaining) > static_cast<uint32_t>(kIndexVBOSize)) {
            if (m_filledIndex > 0 || m_filledVertex > 0)
                drawBatchedTriangles();
        }
        uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(remaining), kIndexVBOSize - m_filledIndex);
        if (count < static_cast<uint32_t>(remaining))
            count -= count % 3;
        m_batchedCommands.push_back({command, count});
        fillVerticesAndIndices(command, first, count);
        first += static_cast<int>(count);
        remaining -= static_cast<int>(count);
    }
}

void Renderer::fillVerticesAndIndices(const TrianglesCommand* command, int firstIndex, uint32_t indexCount)
{
    const auto vertexCount = static_cast<uint32_t>(std::min(command->getVertexCount(), kVBOSize));
    // Grown by doubling; the callers keep the totals within kVBOSize and kIndexVBOSize.
    if (m_filledVertex + vertexCount > m_verts.size())
        m_verts.resize(std::min<std::size_t>(
            std::max<std::size_t>({m_filledVertex + vertexCount, m_verts.size() * 2, 1024}), kVBOSize));
    if (m_filledIndex + indexCount > m_indices.size())
        m_indices.resize(std::min<std::size_t>(
            std::max<std::size_t>({m_filledIndex + indexCount, m_indices.size() * 2, 1536}), kIndexVBOSize));
    V3F_C4B_T2F* dst = &m_verts[m_filledVertex];
    std::memcpy(static_cast<void*>(dst), command->getVertices(), sizeof(V3F_C4B_T2F) * vertexCount);
    if (Texture2D::weighsVertexColours(command->getTextureID(), command->getBlendType()))
        detail::weighColoursByAlpha(dst, vertexCount);
    // Producers that place their vertices in view space themselves pass the identity.
    const Mat4& modelView = command->getModelView();
    if (!modelView.isIdentity()) {
        for (uint32_t i = 0; i < vertexCount; ++i)
            modelView.transformPoint(&dst[i].vertices);
    }
    const unsigned short* indices = command->getIndices() + firstIndex;
    for (uint32_t i = 0; i < indexCount; ++i)
        m_indices[m_filledIndex + i] = static_cast<uint16_t>(m_filledVertex + indices[i]);
    m_filledVertex += vertexCount;
    m_filledIndex += indexCount;
}

void Renderer::processMeshCommand(MeshCommand* command)
{
    drawBatchedQuads();
    m_lastMaterialID = 0;
    drawBatchedTriangles();
    m_lastMaterialID = 0;
    if (m_lastBatchedMeshCommand && m_lastBatchedMeshCommand->getMaterialID() == command->getMaterialID()) {
        command->batchDraw();
        return;
    }
    closeMeshBatch();
    command->preBatchDraw();
    command->batchDraw();
    m_lastBatchedMeshCommand = command;
}

void Renderer::bindVertexArray(bool quads)
{
    const BatchBuffers& buffers = quads ? m_quadBuffers : m_triangleBuffers;
    const void* data = quads ? static_cast<const void*>(m_quadVerts.data()) : m_verts.data();
    const GLsizeiptr size = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F))
                            * (quads ? static_cast<GLsizeiptr>(m_numberQuads) * 4 : m_filledVertex);
    // New storage with the data in one call: the driver need not wait for the last frame's
    // draws, nor clear the storage before it is written.
    GL::bindArrayBuffer(buffers.vertexBuffer());
    glCheck(glBufferData(GL_ARRAY_BUFFER, size, data, GL_DYNAMIC_DRAW));
    if (buffers.usesVAO()) {
        GL::bindVAOElementArrayBuffer(buffers.vao(), buffers.indexBuffer());
    } else {
        GL::enableVertexAttribs(7);
        BatchBuffers::setVertexAttribPointers();
        GL::bindElementArrayBuffer(buffers.indexBuffer());
    }
}

void Renderer::drawBatchedQuads()
{
    if (m_numberQuads == 0 || m_batchQuadCommands.empty()) {
        m_batchQuadCommands.clear();
        m_numberQuads = 0;
        return;
    }
    weighColoursOfPictures();
    bindVertexArray(true);

    drawMaterialRuns(
        m_batchQuadCommands, m_lastMaterialID,
        [](const PendingQuads& pending) { return static_cast<GLsizei>(pending.quadCount * 6); },
        [this](GLsizei start, GLsizei count) {
            // A material with attributes of its own switched to the default VAO.
            if (m_quadBuffers.usesVAO())
                GL::bindVAO(m_quadBuffers.vao());
            glCheck(glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                                   reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(start) * sizeof(uint16_t))));
            countDrawCall(count);
        });

    m_batchQuadCommands.clear();
    m_numberQuads = 0;
}

void Renderer::weighColoursOfPictures()
{
    // Once per run of a material, not per quad: nothing is weighed but a target's picture drawn
    // with SRC_ALPHA.
    std::size_t first = 0;
    for (const PendingQuads& pending : m_batchQuadCommands) {
        const std::size_t count = static_cast<std::size_t>(pending.quadCount) * 4;
        const QuadCommand* command = pending.command;
        if (Texture2D::weighsVertexColours(command->getTextureID(), command->getBlendType()))
            detail::weighColoursByAlpha(&m_quadVerts[first], count);
        first += count;
    }
}

void Renderer::drawBatchedTriangles()
{
    if (m_filledVertex == 0 || m_filledIndex == 0 || m_batchedCommands.empty()) {
        m_batchedCommands.clear();
        m_filledVertex = 0;
        m_filledIndex = 0;
        return;
    }
    bindVertexArray(false);
    glCheck(glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint16_t) * m_filledIndex),
                         m_indices.data(), GL_STATIC_DRAW));

    drawMaterialRuns(
        m_batchedCommands, m_lastMaterialID,
        [](const PendingTriangles& pending) { return static_cast<GLsizei>(pending.indexCount); },
        [this](GLsizei start, GLsizei count) {
            if (m_triangleBuffers.usesVAO())
                GL::bindVAO(m_triangleBuffers.vao());
            glCheck(glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT,
                                   reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(start) * sizeof(uint16_t))));
            countDrawCall(count);
        });

    m_batchedCommands.clear();
    m_filledVertex = 0;
    m_filledIndex = 0;
}

bool Renderer::checkVisibilityLookingUp(const Mat4& transform, const Size& size)
{
    Director* director = Director::getInstance();
    Scene* scene = director->getRunningScene();
    const Camera* camera = Camera::getVisitingCamera();
    if (scene && camera != scene->getDefaultCamera())
        return true;
    if (camera && !camera->showsWindow()) {
        m_passViewProjection = camera->getViewProjectionMatrix();
        return isInsideView(transform, size);
    }
    const Size& winSize = director->getWinSize();
    return isInsideWindow(transform, size, Size(winSize.width / 2.0f, winSize.height / 2.0f));
}

void Renderer::beginVisibilityPass()
{
    Director* director = Director::getInstance();
    Scene* scene = director->getRunningScene();
    const Camera* camera = Camera::getVisitingCamera();
    const bool culls = !scene || camera == scene->getDefaultCamera();
    const Size& winSize = director->getWinSize();
    m_passHalfWindow = Size(winSize.width / 2.0f, winSize.height / 2.0f);
    m_passCulling = culls ? PassCulling::CULLS : PassCulling::DOES_NOT_CULL;
    // A default camera the game moved (or one in a moved scene) shows another part of the world
    // than the window's rectangle: its pass culls by its view.
    if (culls && camera && !camera->showsWindow()) {
        m_passCulling = PassCulling::CULLS_BY_VIEW;
        m_passViewProjection = camera->getViewProjectionMatrix();
    }
    nameVisibilityPass();
}

void Renderer::nameVisibilityPass()
{
    for (const SeenPass& seen : m_seenPasses) {
        if (seen.context != 0 && seen.culling == m_passCulling && seen.halfWindow == m_passHalfWindow
            && (m_passCulling != PassCulling::CULLS_BY_VIEW || std::memcmp(seen.viewProjection.m, m_passViewProjection.m, sizeof(Mat4::m)) == 0)) {
            m_visibilityContext = seen.context;
            return;
        }
    }
    SeenPass& seen = m_seenPasses[m_nextSeenPass];
    m_nextSeenPass = (m_nextSeenPass + 1) % kSeenPasses;
    seen.culling = m_passCulling;
    seen.halfWindow = m_passHalfWindow;
    seen.viewProjection = m_passViewProjection;
    seen.context = nextVisibilityContext();
    m_visibilityContext = seen.context;
}

Renderer::VisibilityPass Renderer::beginTargetVisibilityPass(const Mat4& viewProjection)
{
    VisibilityPass outer;
    outer.culling = static_cast<uint8_t>(m_passCulling);
    outer.halfWindow = m_passHalfWindow;
    outer.viewProjection = m_passViewProjection;
    outer.context = m_visibilityContext;
    m_passCulling = PassCulling::CULLS_BY_VIEW;
    m_passViewProjection = viewProjection;
    nameVisibilityPass();
    return outer;
}

void Renderer::endTargetVisibilityPass(const VisibilityPass& outer)
{
    m_passCulling = static_cast<PassCulling>(outer.culling);
    m_passHalfWindow = outer.halfWindow;
    m_passViewProjection = outer.viewProjection;
    // Outside a camera's pass the answers follow the visiting camera, which may have changed
    // during the target's pass: a name of its own, as after a camera's pass.
    m_visibilityContext = m_passCulling == PassCulling::OUTSIDE_PASS ? nextVisibilityContext() : outer.context;
}

namespace {

// The part of the plane z = 0 under `toClip` inside the clip square: the node-space corners of
// the square, each where its ray meets the plane; false when a ray meets it behind the eye or
// never (the horizon is in view) or the plane is seen edge-on.
bool clipSquareOnPlane(const Mat4& toClip, Rect* rect)
{
    const float* m = toClip.m;
    // The plane's map to clip space: (x, y, 1) -> (X, Y, W), columns x, y and the origin.
    const double h[3][3] = {{m[0], m[4], m[12]}, {m[1], m[5], m[13]}, {m[3], m[7], m[15]}};
    const double c00 = h[1][1] * h[2][2] - h[1][2] * h[2][1];
    const double c01 = h[1][2] * h[2][0] - h[1][0] * h[2][2];
    const double c02 = h[1][0] * h[2][1] - h[1][1] * h[2][0];
    const double det = h[0][0] * c00 + h[0][1] * c01 + h[0][2] * c02;
    if (!(std::fabs(det) > 1e-30))
        return false;
    // The inverse, by cofactors.
    const double inv[3][3] = {
        {c00 / det, (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det, (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det},
        {c01 / det, (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det, (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det},
        {c02 / det, (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det, (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det},
    };
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int corner = 0; corner < 4; ++corner) {
        const double cx = (corner & 1) ? 1.0 : -1.0;
        const double cy = (corner & 2) ? 1.0 : -1.0;
        const double x = inv[0][0] * cx + inv[0][1] * cy + inv[0][2];
        const double y = inv[1][0] * cx + inv[1][1] * cy + inv[1][2];
        const double w = inv[2][0] * cx + inv[2][1] * cy + inv[2][2];
        // The point's own W is 1 / w: in front of the eye only when w is positive.
        if (!(w > 1e-12))
            return false;
        const double px = x / w, py = y / w;
        if (corner == 0) {
            minX = maxX = px;
            minY = maxY = py;
        } else {
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    }
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return false;
    *rect = Rect(static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(maxX - minX),
                 static_cast<float>(maxY - minY));
    return true;
}

} // namespace

bool Renderer::getVisibleRectInNode(const Mat4& transform, Rect* rect)
{
    PassCulling culling = m_passCulling;
    Size halfWindow = m_passHalfWindow;
    if (culling == PassCulling::OUTSIDE_PASS) {
        // As checkVisibilityLookingUp decides.
        Director* director = Director::getInstance();
        Scene* scene = director->getRunningScene();
        const Camera* camera = Camera::getVisitingCamera();
        if (scene && camera != scene->getDefaultCamera())
            return false;
        if (camera && !camera->showsWindow())
            return clipSquareOnPlane(camera->getViewProjectionMatrix() * transform, rect);
        const Size& winSize = director->getWinSize();
        culling = PassCulling::CULLS;
        halfWindow = Size(winSize.width / 2.0f, winSize.height / 2.0f);
    }
    switch (culling) {
    case PassCulling::CULLS:
        *rect = RectApplyTransform(Rect(0, 0, 2 * halfWindow.width, 2 * halfWindow.height), transform.getInversed());
        return true;
    case PassCulling::CULLS_BY_VIEW:
        return clipSquareOnPlane(m_passViewProjection * transform, rect);
    default:
        return false;
    }
}

bool Renderer::isInsideView(const Mat4& transform, const Size& size) const
{
    const Mat4 toClip = m_passViewProjection * transform;
    // Which sides of the clip volume every corner lies beyond.
    unsigned outside = 0x3f;
    for (int corner = 0; corner < 4; ++corner) {
        const float x = (corner & 1) ? size.width : 0.0f;
        const float y = (corner & 2) ? size.height : 0.0f;
        const float* m = toClip.m;
        const float cx = m[0] * x + m[4] * y + m[12];
        const float cy = m[1] * x + m[5] * y + m[13];
        const float cw = m[3] * x + m[7] * y + m[15];
        if (!(cw > 0.0f))
            return true;
        unsigned sides = 0;
        sides |= cx < -cw ? 1u : 0u;
        sides |= cx > cw ? 2u : 0u;
        sides |= cy < -cw ? 4u : 0u;
        sides |= cy > cw ? 8u : 0u;
        outside &= sides;
    }
    return outside == 0;
}

} // namespace mica
