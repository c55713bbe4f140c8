/*
 * Gathers triangles into runs inside a Set and queues one command per run that points straight
 * into the Set's arrays. A draw calls begin, then reserve before each append of exactly the
 * reserved amounts, and queue after the last append. A Set is refilled only once its commands are
 * no longer pending, so a new draw never disturbs borrowed arrays.
 */
#include "renderer/TrianglesQueue.h"

#include "core/base/Ref.h"
#include "core/math/Mat4.h"
#include "renderer/Renderer.h"

namespace mica {

static_assert(TrianglesQueue::kRunVertices == static_cast<std::size_t>(Renderer::kVBOSize)
                  && TrianglesQueue::kRunIndices == static_cast<std::size_t>(Renderer::kIndexVBOSize),
              "a run fits the renderer's arrays");

void TrianglesQueue::begin(const Renderer& renderer)
{
    // What was lent before the renderer's last render is free again.
    if (m_render != renderer.getRenderCount()) {
        m_render = renderer.getRenderCount();
        m_used = 0;
    }
    // So is what was lent to render-texture passes drawn since: passes end in the reverse order
    // they began, so theirs are the last sets lent.
    while (m_used > 0 && !detail::isPendingMark(m_sets[m_used - 1]->mark))
        --m_used;
    // Sets are held by pointer, so growing this list leaves the arrays and commands of lent sets
    // where they are.
    if (m_used == m_sets.size())
        m_sets.push_back(std::make_unique<Set>());
    m_current = m_sets[m_used++].get();
    m_current->mark = detail::g_queueMark.load(std::memory_order_relaxed);
    // Clearing keeps the vectors' capacity for the next draw. The commands stay too, so init can
    // skip the hash when a run's material is unchanged.
    m_current->vertices.clear();
    m_current->indices.clear();
    m_current->runs.clear();
}

std::size_t TrianglesQueue::reserve(unsigned int texture, const BlendFunc& blend, std::size_t vertexCount,
                                    std::size_t indexCount)
{
    std::vector<Run>& runs = m_current->runs;
    const std::size_t vertices = m_current->vertices.size();
    const std::size_t indices = m_current->indices.size();
    // With 65000 vertices in the run, 536 more still fit, while 600 start a new run and the
    // returned base is 0. This keeps a run's indices within 16 bits.
    if (runs.empty() || runs.back().texture != texture || runs.back().blend.src != blend.src
        || runs.back().blend.dst != blend.dst || vertices - runs.back().firstVertex + vertexCount > kRunVertices
        || indices - runs.back().firstIndex + indexCount > kRunIndices)
        runs.push_back({texture, blend, vertices, indices});
    return vertices - runs.back().firstVertex;
}

void TrianglesQueue::queue(Renderer* renderer, float globalOrder, GLProgramState* glProgramState)
{
    Set& set = *m_current;
    // Sized before any is queued: a queued command never moves.
    if (set.commands.size() < set.runs.size())
        set.commands.resize(set.runs.size());
    for (std::size_t r = 0; r < set.runs.size(); ++r) {
        const Run& run = set.runs[r];
        const bool last = r + 1 == set.runs.size();
        // A run ends where the next begins: starts at 0 and 8 with 12 vertices in total give
        // counts of 8 and 4.
        const std::size_t vertexEnd = last ? set.vertices.size() : set.runs[r + 1].firstVertex;
        const std::size_t indexEnd = last ? set.indices.size() : set.runs[r + 1].firstIndex;
        if (indexEnd == run.firstIndex)
            continue;
        TrianglesCommand::Triangles triangles;
        // Pointers are taken only now because an earlier append could have reallocated the arrays.
        triangles.verts = set.vertices.data() + run.firstVertex;
        triangles.indices = set.indices.data() + run.firstIndex;
        triangles.vertCount = static_cast<int>(vertexEnd - run.firstVertex);
        triangles.indexCount = static_cast<int>(indexEnd - run.firstIndex);
        TrianglesCommand& command = set.commands[r];
        command.init(globalOrder, run.texture, glProgramState, run.blend, triangles, Mat4::IDENTITY);
        renderer->addCommand(&command);
    }
}

} // namespace mica
